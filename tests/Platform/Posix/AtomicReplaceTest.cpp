#include "Platform/Posix/AtomicReplace.h"
#include "Support/ScratchFolder.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zb::posix::FileReplacement;
using zb::posix::ReplaceFile;
using zb::posix::ReplaceRules;
using zb::posix::ScopedSystemCallsForTesting;
using zb::test::FailCalls;
using zb::test::FailCallsAfterMaking;

// A file that can't be opened gives an empty string, so a missing target shows up as a mismatch
// with the expected bytes.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The iterator gives names in no set order, hence the sort. It does not skip names that begin with
// a dot, so a leftover replacement is listed too.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicReplaceTest : public testing::Test {
protected:
    bool Replace(const std::string& bytes) {
        return ReplaceFile(folder_.path(), "file", bytes.data(), bytes.size(), ReplaceRules{});
    }
    zb::test::ScratchFolder folder_{"AtomicReplace"};
};

TEST_F(AtomicReplaceTest, PutsTheNewBytesInPlaceWithTheFoldersModeAndNothingElse) {
    ASSERT_EQ(0, ::chmod(folder_.path().c_str(), 0755));
    EXPECT_TRUE(Replace("first"));
    // The explicit length of 7 keeps the NUL and what follows it. This second call also covers a
    // target that already exists.
    EXPECT_TRUE(Replace(std::string("sec\0ond", 7)));
    EXPECT_EQ(std::string("sec\0ond", 7), Contents(folder_ / "file"));
    EXPECT_EQ(fs::perms(0644), fs::status(folder_ / "file").permissions());
    EXPECT_EQ(std::vector<std::string>{"file"}, Entries(folder_.path()));
    ASSERT_EQ(0, ::chmod(folder_.path().c_str(), 0700));
}

TEST_F(AtomicReplaceTest, SweepsOnlyTheCallersAbandonedReplacementsOfTheSameFile) {
    // The age is set through the modification time, so an abandoned file needs no waiting.
    const auto plant = [&](const std::string& name, std::chrono::hours age) {
        std::ofstream(folder_ / name) << "left";
        fs::last_write_time(folder_ / name, fs::file_time_type::clock::now() - age);
    };
    // Only this one is swept: it carries the target's name, six letters or digits and an age of
    // two hours. Each of the other three differs in one point.
    plant(".file.Ab3xYz", std::chrono::hours(2));
    plant(".file.Recent", std::chrono::hours(0));
    plant(".file.ab-xyz", std::chrono::hours(2)); // not a replacement's name
    plant(".other.Ab3xYz", std::chrono::hours(2));
    EXPECT_TRUE(Replace("new"));
    EXPECT_EQ((std::vector<std::string>{".file.Recent", ".file.ab-xyz", ".other.Ab3xYz", "file"}),
              Entries(folder_.path()));
}

// Each failing step leaves the old file as it was, removes its replacement and closes every
// descriptor it opened; an interrupted step is made again and the replace succeeds.
TEST_F(AtomicReplaceTest, AFailingStepLeavesTheOldFileAndNoReplacementBehind) {
    using Calls = zb::posix::SystemCalls;
    struct Case {
        const char* name;
        std::function<void(Calls&)> inject;
        int error; // 0: the replace succeeds
    };
    const Case cases[] = {
        {"DiskFullOnWrite", [](Calls& c) { FailCalls(c.write, ssize_t(-1), ENOSPC); }, ENOSPC},
        {"IoErrorOnWrite", [](Calls& c) { FailCalls(c.write, ssize_t(-1), EIO); }, EIO},
        {"DiskFullAfterAShortWrite",
         [](Calls& c) {
             // The previous write is copied out first, because the replacement calls it. Each call
             // then passes on one byte, so "new" is written before the fourth call reports a full
             // disk.
             const auto passed = c.write;
             c.write = [passed](int fd, const void* bytes, size_t) { return passed(fd, bytes, 1); };
             FailCalls(c.write, ssize_t(-1), ENOSPC, 3);
         },
         ENOSPC},
        {"WriteOfNothing",
         [](Calls& c) { c.write = [](int, const void*, size_t) { return ssize_t(0); }; }, EIO},
        {"IoErrorOnFsync", [](Calls& c) { FailCalls(c.fsync, -1, EIO); }, EIO},
        {"IoErrorOnClose", [](Calls& c) { FailCallsAfterMaking(c.close, -1, EIO, 0, 1); }, EIO},
        {"RenameRefused", [](Calls& c) { FailCalls(c.rename, -1, EACCES); }, EACCES},
        {"RenameAcrossFileSystems", [](Calls& c) { FailCalls(c.rename, -1, EXDEV); }, EXDEV},
        {"OutOfDescriptors", [](Calls& c) { FailCalls(c.open, -1, EMFILE); }, EMFILE},
        {"EintrStorms",
         [](Calls& c) {
             FailCalls(c.open, -1, EINTR, 0, 10);
             FailCalls(c.write, ssize_t(-1), EINTR, 0, 10);
             FailCalls(c.fsync, -1, EINTR, 0, 10);
             // The descriptor is really closed before EINTR is reported, so here the replace has
             // to succeed without closing it again.
             FailCallsAfterMaking(c.close, -1, EINTR);
         },
         0},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        // No seam is in place yet, so each case starts from a target written with the system's own
        // calls.
        ASSERT_TRUE(Replace("old"));
        const int before = zb::test::OpenDescriptorCount();
        bool replaced;
        {
            ScopedSystemCallsForTesting seam;
            failure.inject(seam.Calls());
            // A write that returns 0 sets no errno. With errno cleared here, the EIO expected for
            // WriteOfNothing has to come from ReplaceFile itself.
            errno = 0;
            replaced = Replace("new contents");
            if (!replaced) {
                EXPECT_EQ(failure.error, errno);
            }
        }
        EXPECT_EQ(failure.error == 0, replaced);
        EXPECT_EQ(failure.error == 0 ? "new contents" : "old", Contents(folder_ / "file"));
        EXPECT_EQ(std::vector<std::string>{"file"}, Entries(folder_.path()));
        EXPECT_EQ(before, zb::test::OpenDescriptorCount());
    }
}

// Made ahead of its contents, the replacement leaves the old file alone until its commit and
// goes away when it is not committed; where it cannot be made, it says so at once.
TEST_F(AtomicReplaceTest, ReplacementMadeAheadChangesNothingUntilItsCommit) {
    ASSERT_TRUE(Replace("old"));
    {
        FileReplacement replacement(folder_.path(), "file");
        ASSERT_TRUE(replacement.IsReady());
        EXPECT_EQ(2u, Entries(folder_.path()).size());
        EXPECT_EQ("old", Contents(folder_ / "file"));
    }
    EXPECT_EQ(std::vector<std::string>{"file"}, Entries(folder_.path()));
    {
        FileReplacement replacement(folder_.path(), "file");
        ASSERT_TRUE(replacement.IsReady());
        EXPECT_TRUE(replacement.Commit("new", 3));
        EXPECT_FALSE(replacement.Commit("again", 5));
    }
    EXPECT_EQ("new", Contents(folder_ / "file"));
    EXPECT_EQ(std::vector<std::string>{"file"}, Entries(folder_.path()));

    errno = 0;
    const FileReplacement nowhere((folder_ / "no/such/folder").string(), "file");
    EXPECT_FALSE(nowhere.IsReady());
    EXPECT_EQ(ENOENT, errno);
}

} // namespace
