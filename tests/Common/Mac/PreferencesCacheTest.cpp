// The cache of parsed preference files: a read through it gives what reading the file gives at
// that moment, whoever changed the file and however; it is shared by threads, keeps within its
// limit and can be turned off.
#include "Common/Mac/PreferencesCache.h"

#include "Common/Mac/RegistryTestSupport.h"
#include "Support/ChildProcess.h"
#include "Support/OneSecondFileSystem.h"
#include "Support/ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace registry_test;
using namespace std::chrono_literals;

class PreferencesCacheTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        PreferencesCache::Clear();
        PreferencesCache::SetLimit(PreferencesCache::kDefaultLimit);
    }
    void TearDown() override {
        PreferencesCache::SetTimestampGranularityForTesting(
            PreferencesCache::kTimestampGranularity);
        PreferencesCache::SetLimit(PreferencesCache::kDefaultLimit);
        PreferencesCache::Clear();
        RegistryTest::TearDown();
    }

    std::string Read() const { return S(RegistryHelper::GetRegistryKey(Key(), Z("Name"))); }
    size_t Hits() const { return PreferencesCache::Counts().hits; }

    // For tests of the checks other than the racily-clean rule: a file is trusted as soon as
    // its times lie in the past, and each step waits out a tick of the file system's clock so
    // that every change shows in the times.
    static void TrustEveryPastChange() { PreferencesCache::SetTimestampGranularityForTesting(0ns); }
    static void NextTick() { std::this_thread::sleep_for(25ms); }
};

// Each change comes after the file's root was kept and a read was answered from it.
TEST_F(PreferencesCacheTest, EveryChangeOfTheFileIsSeenByTheNextRead) {
    TrustEveryPastChange();
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> change;
        const char* expected; // the value read after the change; "" for absent
    };
    const std::vector<Case> cases = {
        {"replaced by rename", [](const fs::path& f) { Replace(f, ListWith("renamed")); },
         "renamed"},
        {"same size, in place", [](const fs::path& f) { WriteInPlace(f, ListWith("value-B")); },
         "value-B"},
        {"grown in place", [](const fs::path& f) { WriteInPlace(f, ListWith("value-A-longer")); },
         "value-A-longer"},
        {"no longer a list", [](const fs::path& f) { WriteInPlace(f, "<plist><dict>"); }, ""},
        {"removed", [](const fs::path& f) { fs::remove(f); }, ""},
        {"a folder in its place",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(UserFile(), ignored);
        WriteFile(UserFile(), ListWith("value-A"));
        NextTick();
        ASSERT_EQ(Read(), "value-A");
        const size_t hits = Hits();
        ASSERT_EQ(Read(), "value-A");
        ASSERT_EQ(Hits(), hits + 1) << "an unchanged file is read from the cache";
        NextTick();
        c.change(UserFile());
        EXPECT_EQ(Read(), c.expected);
    }
}

// The scratch place's rule of owner and mode is judged on every read, from the same stat.
TEST_F(PreferencesCacheTest, AScratchFileThatLosesTrustReadsAsAbsentAtOnce) {
    TrustEveryPastChange();
    struct Case {
        const char* name;
        std::function<bool(const fs::path& file)> change;
        bool needsRoot;
    };
    const std::vector<Case> cases = {
        {"writable by its group", [](const fs::path& f) { return ::chmod(f.c_str(), 0664) == 0; },
         false},
        {"writable by others", [](const fs::path& f) { return ::chmod(f.c_str(), 0646) == 0; },
         false},
        {"a link in its place",
         [](const fs::path& f) {
             const fs::path target = f.string() + ".target";
             fs::rename(f, target);
             fs::create_symlink(target, f);
             return true;
         },
         false},
        {"given to another user",
         [](const fs::path& f) { return ::chown(f.c_str(), 4242, static_cast<gid_t>(-1)) == 0; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a file away
        std::error_code ignored;
        fs::remove(ScratchFile(), ignored);
        fs::remove(ScratchFile().string() + ".target", ignored);
        WriteFile(ScratchFile(), ListWith("scratch"));
        ::chmod(ScratchFile().c_str(), 0644);
        NextTick();
        ASSERT_EQ(Read(), "scratch");
        ASSERT_EQ(Read(), "scratch");
        NextTick();
        ASSERT_TRUE(c.change(ScratchFile()));
        EXPECT_EQ(Read(), "") << "an untrusted scratch file is never used";
        fs::remove(ScratchFile().string() + ".target", ignored);
    }
}

// Writes in place within one tick of the file system's clock leave the file's times as they
// were; only the rule for racily clean files tells that the kept root may be stale. On a file
// system of fine timestamps the kernel may give a fine time to a change after a stat; on one of
// whole seconds nothing but the rule can.
TEST_F(PreferencesCacheTest, AChangeInPlaceWithinOneTimestampTickIsNeverMissed) {
    zb::test::OneSecondFileSystem seconds(root_);
    for (const bool coarse : {false, true}) {
        SCOPED_TRACE(coarse ? "one-second timestamps" : "this folder's timestamps");
        if (coarse && !seconds.Mounted()) {
            std::printf(
                "(no file system of one-second timestamps: needs root and a loop device)\n");
            continue;
        }
        zb::test::ScopedEnvironment place;
        if (coarse)
            place.Set("XDG_CONFIG_HOME", seconds.Folder().string());
        const fs::path file = (coarse ? seconds.Folder() : UserFolder()) / FileName();
        WriteFile(file, ListWith("round-0"));
        for (int round = 1; round <= 9; ++round) { // values of one size: the size never tells
            SCOPED_TRACE(round);
            ASSERT_EQ(Read(), "round-" + std::to_string(round - 1));
            const std::string next = "round-" + std::to_string(round);
            ASSERT_TRUE(WriteInPlace(file, ListWith(next)));
            ASSERT_EQ(Read(), next);
        }
    }
}

// Another process changes the key through the store, or writes the file in place, while this
// one holds the file's parsed root; the very next read here gives the new value.
TEST_F(PreferencesCacheTest, AReadRightAfterAnotherProcessesChangeSeesTheNewValue) {
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("Name"), Z("parent-0")));
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "written in place" : "changed through the store");
        for (int round = 1; round <= 10; ++round) {
            const std::string before = Read();
            ASSERT_EQ(Read(), before);
            const std::string next = "child-" + std::to_string(round) + (inPlace ? "p" : "s");
            const fs::path file = UserFile();
            const ZbString key = Key();
            zb::test::ChildProcess child([&](const zb::test::ChildProcess::Link&) {
                const bool changed = inPlace
                                         ? WriteInPlace(file, ListWith(next))
                                         : RegistryHelper::SetRegistryKey(key, Z("Name"), Z(next));
                return changed ? 0 : 1;
            });
            ASSERT_TRUE(child.Started());
            ASSERT_EQ(child.Wait(), 0);
            EXPECT_EQ(Read(), next);
        }
    }
}

// Readers in several threads share kept roots while a writer changes the files and a small
// limit makes the cache drop roots all the time.
TEST_F(PreferencesCacheTest, ThreadsShareTheCacheWhileFilesChangeAndRootsAreDropped) {
    TrustEveryPastChange();
    PreferencesCache::SetLimit(2 * PreferencesCache::kEntryCost);
    const std::vector<std::string> keys = {key_ + "/a", key_ + "/b", key_ + "/c"};
    for (const std::string& key : keys)
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Z(key), Z("Name"), Z("0")));
    std::atomic<bool> done{false};
    std::atomic<int> wrongReads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            while (!done.load()) {
                const std::string value = S(RegistryHelper::GetRegistryKey(
                    Z(keys[static_cast<size_t>(t) % keys.size()]), Z("Name")));
                if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                    ++wrongReads;
            }
        });
    }
    for (int i = 1; i <= 60; ++i) {
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Z(keys[static_cast<size_t>(i) % keys.size()]),
                                                   Z("Name"), Z(std::to_string(i))));
        if (i % 20 == 0)
            NextTick(); // let the readers use kept roots for a while
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrongReads.load(), 0);
    // Changes a tick apart, as the store's renames come, were all seen only when the rule for
    // racily clean files is in force again (a new inode may take the number of the old).
    PreferencesCache::SetTimestampGranularityForTesting(PreferencesCache::kTimestampGranularity);
    EXPECT_LE(PreferencesCache::Counts().bytes, 2 * PreferencesCache::kEntryCost);
    for (size_t k = 0; k < keys.size(); ++k)
        EXPECT_EQ(S(RegistryHelper::GetRegistryKey(Z(keys[k]), Z("Name"))),
                  std::to_string(k == 0 ? 60 : 60 - 3 + k));
}

TEST_F(PreferencesCacheTest, TheLeastRecentlyUsedFileGoesFirstAndZeroTurnsTheCacheOff) {
    TrustEveryPastChange();
    const std::vector<std::string> keys = {key_ + "/a", key_ + "/b", key_ + "/c", key_ + "/d"};
    for (const std::string& key : keys)
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Z(key), Z("Name"), Z(key)));
    NextTick();
    auto read = [&](size_t k) {
        EXPECT_EQ(S(RegistryHelper::GetRegistryKey(Z(keys[k]), Z("Name"))), keys[k]);
    };
    RegistryHelper::SetReadCacheLimit(3 * PreferencesCache::kEntryCost);
    read(0);
    read(1);
    read(2);
    read(0); // "a" used again: "b" is now the least recently used
    read(3); // "b" goes
    EXPECT_EQ(PreferencesCache::Counts().entries, 3u);
    size_t parses = PreferencesCache::Counts().parses;
    read(0);
    read(2);
    read(3);
    EXPECT_EQ(PreferencesCache::Counts().parses, parses) << "kept files are not parsed again";
    read(1);
    EXPECT_EQ(PreferencesCache::Counts().parses, parses + 1) << "the dropped file is parsed";

    RegistryHelper::SetReadCacheLimit(0);
    EXPECT_EQ(PreferencesCache::Counts().entries, 0u);
    const size_t hits = Hits();
    read(0);
    read(0);
    EXPECT_EQ(Hits(), hits) << "a limit of 0 turns the cache off";
}

// The environment sets the limit of a process, read at its first read: the test program runs
// itself with the variables set and the child below reports the limit it finds.
TEST(PreferencesCacheEnvironment, TheEnvironmentSetsTheLimitOrTurnsTheCacheOff) {
    struct Case {
        std::vector<std::string> environment;
        size_t limit;
    };
    const std::vector<Case> cases = {
        {{}, PreferencesCache::kDefaultLimit},
        {{"ZB_PREFERENCES_CACHE=0"}, 0},
        {{"ZB_PREFERENCES_CACHE=0", "ZB_PREFERENCES_CACHE_LIMIT=50000"}, 0},
        {{"ZB_PREFERENCES_CACHE_LIMIT=50000"}, 50000},
        {{"ZB_PREFERENCES_CACHE_LIMIT=0"}, 0},
        {{"ZB_PREFERENCES_CACHE_LIMIT=lots"}, PreferencesCache::kDefaultLimit},
        {{"ZB_PREFERENCES_CACHE_LIMIT=-1"}, PreferencesCache::kDefaultLimit},
    };
    zb::test::ScratchFolder folder("cache-environment");
    for (const Case& c : cases) {
        std::vector<std::string> environment = c.environment;
        environment.push_back("ZB_TEST_EXPECTED_CACHE_LIMIT=" + std::to_string(c.limit));
        if (c.environment.empty())
            environment.push_back("ZB_PREFERENCES_CACHE_LIMIT=");
        zb::test::ProgramRun run(
            folder.path(), "/proc/self/exe",
            {"--gtest_filter=PreferencesCacheEnvironment.ChildReportsItsLimit"}, environment);
        const zb::test::ProgramRun::Result result = run.Finish(60s);
        EXPECT_EQ(result.status, 0) << (c.environment.empty() ? "" : c.environment[0]) << "\n"
                                    << result.output;
    }
}

TEST(PreferencesCacheEnvironment, ChildReportsItsLimit) {
    const char* expected = std::getenv("ZB_TEST_EXPECTED_CACHE_LIMIT");
    if (expected == nullptr)
        GTEST_SKIP() << "run by TheEnvironmentSetsTheLimitOrTurnsTheCacheOff";
    EXPECT_EQ(std::to_string(PreferencesCache::Limit()), expected);
}

} // namespace
