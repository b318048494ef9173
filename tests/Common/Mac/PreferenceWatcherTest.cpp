// The preference watcher: every way of changing a value is reported once, with what a read then
// gives and the place that answers, and what no read can see is not; whole keys and single
// folders, bursts, an overflowing kernel queue, changes within one timestamp tick, cancels from
// callbacks, and the watcher's own thread.
#include "WatcherTestSupport.h"

#include "Common/Mac/PreferencesCache.h"
#include "Platform/Posix/ScopedFd.h"
#include "Support/ChildProcess.h"
#include "Support/OneSecondFileSystem.h"
#include "Support/ProgramRun.h"
#include "Support/SystemCallFaults.h"

#include <CoreServices/CoreServices.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace registry_test;
using namespace watcher_test;

class PreferenceWatcherTest : public WatcherTest {
protected:
    // The limit belongs to the store, not to the fixture. Restoring it here keeps a test that ends
    // early with the cache switched off from changing how later tests read.
    void TearDown() override {
        RegistryHelper::SetReadCacheLimit(PreferencesCache::kDefaultLimit);
        WatcherTest::TearDown();
    }

    static ZbString Name() { return Z("Name"); }
    bool SetUser(const std::string& value) const {
        return RegistryHelper::SetRegistryKey(Key(), Name(), Z(value));
    }
    // Writes to the machine domain, whose value a read gives only while no user value hides it.
    bool SetLocal(const std::string& value) const {
        return RegistryHelper::SetRegistryKey(key_.c_str(), "Name", value.c_str(), kLocalDomain);
    }
    // Another process changes the value through the store.
    bool SetUserFromAnotherProcess(const std::string& value) const {
        const ZbString key = Key();
        zb::test::ChildProcess child([&](const zb::test::ChildProcess::Link&) {
            return RegistryHelper::SetRegistryKey(key, Name(), Z(value)) ? 0 : 1;
        });
        // Started is asked first, so Wait is called only for a child that runs; the child's status
        // 0 means that the store accepted the value.
        return child.Started() && child.Wait() == 0;
    }
};

// One step of a way of changing a value: what is done, and the report it gives, if any.
struct Step {
    // An ASSERT inside this function ends only the function, not the test, so the loop goes on to
    // check the reports.
    std::function<void()> act;
    // When false, the loop checks only that the count of reports stays the same and does not look
    // at the fields below.
    bool reported = false;
    Kind kind = Kind::Absent;
    std::string value;
    std::string place;
    fs::path folder; // the file's folder, when not the place's usual one
};

// Leaving folder empty makes the loop expect the place's usual path; a folder given here is joined
// with the key's file name instead.
Step Reported(std::function<void()> act, const std::string& value, const std::string& place,
              const fs::path& folder = fs::path()) {
    return Step{std::move(act), true, Kind::Value, value, place, folder};
}
// An absent value is answered by no place, so value and place are both expected to be empty.
Step ReportedAbsent(std::function<void()> act) {
    return Step{std::move(act), true, Kind::Absent, "", "", ""};
}
// Kind and the strings only fill the aggregate; nothing compares them for a silent step.
Step NotReported(std::function<void()> act) {
    return Step{std::move(act), false, Kind::Absent, "", "", ""};
}

// Each way prepares its files, starts a fresh watch and then runs its steps in order. A reported
// step must add exactly one report that agrees with a read made right after it; a silent step must
// add none.
TEST_F(PreferenceWatcherTest, EveryWayOfChangingAValueIsReportedOnceAsAReadThenGivesIt) {
    // The loop below gives key_ a new value for every way, so the original is kept to build each
    // one from.
    const std::string baseKey = key_;
    // None of these three folders exists when the watch is made, so the watcher has to follow them
    // as they appear one below another.
    const fs::path lateFolder = root_ / "later" / "deeper" / "user";
    struct Way {
        const char* name;
        // Runs before the watch is made, so what it stores is the value that the first change is
        // compared with. It gets the environment in order to move folders for this way alone.
        std::function<void(zb::test::ScopedEnvironment&)> before;
        std::vector<Step> steps;
    };
    const std::vector<Way> ways = {
        {"through the library in another process",
         [&](zb::test::ScopedEnvironment&) { ASSERT_TRUE(SetUser("old")); },
         {Reported([&] { ASSERT_TRUE(SetUserFromAnotherProcess("new")); }, "new", "user"),
          NotReported([&] { ASSERT_TRUE(SetUserFromAnotherProcess("new")); })}},
#ifdef ZBPREFS_PATH
        {"with zbprefs set",
         [](zb::test::ScopedEnvironment&) {},
         {Reported(
             [&] {
                 zb::test::ProgramRun run(root_, ZBPREFS_PATH, {"set", key_, "Name", "tool"});
                 ASSERT_EQ(run.Finish().status, 0);
             },
             "tool", "user")}},
#endif
        {"by an atomic rename of a new file",
         [&](zb::test::ScopedEnvironment&) { ASSERT_TRUE(SetUser("old")); },
         {Reported([&] { ASSERT_TRUE(Replace(UserFile(), ListWith("renamed"))); }, "renamed",
                   "user")}},
        {"by a rewrite in place",
         [&](zb::test::ScopedEnvironment&) { ASSERT_TRUE(SetUser("old")); },
         {Reported([&] { ASSERT_TRUE(WriteInPlace(UserFile(), ListWith("in place"))); }, "in place",
                   "user"),
          NotReported([&] { ASSERT_TRUE(WriteInPlace(UserFile(), ListWith("in place"))); })}},
        {"by deleting the file",
         [&](zb::test::ScopedEnvironment&) { ASSERT_TRUE(SetUser("old")); },
         {ReportedAbsent([&] { ASSERT_TRUE(fs::remove(UserFile())); })}},
        {"by making the folders and the file after the watch began, then again",
         [&](zb::test::ScopedEnvironment& environment) {
             // Set before the watch, so the watcher and the store both look for the user's folder
             // in a place that does not exist yet. The second step removes the whole tree again,
             // and the third shows that the watch outlives the loss of its folders.
             environment.Set("XDG_CONFIG_HOME", lateFolder.string());
         },
         {Reported([&] { ASSERT_TRUE(SetUser("late")); }, "late", "user", lateFolder),
          ReportedAbsent([&] { fs::remove_all(root_ / "later"); }),
          Reported([&] { ASSERT_TRUE(SetUser("again")); }, "again", "user", lateFolder)}},
        {"in the machine domain, hidden by the user's value, then revealed",
         [&](zb::test::ScopedEnvironment&) {
             // With both stored, a read gives "mine". Changing the machine's value to "machine-2"
             // alters no read; removing the user's file then reveals it, and the report names
             // "local" as the place.
             ASSERT_TRUE(SetLocal("machine-1"));
             ASSERT_TRUE(SetUser("mine"));
         },
         {NotReported([&] { ASSERT_TRUE(SetLocal("machine-2")); }),
          Reported([&] { ASSERT_TRUE(fs::remove(UserFile())); }, "machine-2", "local"),
          // The same value from another place: what a read gives has not changed.
          NotReported([&] { ASSERT_TRUE(SetUser("machine-2")); })}},
        {"in the scratch place, trusted and then open to others",
         [&](zb::test::ScopedEnvironment&) { ASSERT_TRUE(SetUser("mine")); },
         {Reported([&] { ASSERT_TRUE(Replace(ScratchFile(), ListWith("scratch"))); }, "scratch",
                   "scratch"),
          Reported(
              [&] {
                  // Only the mode changes here, not the content. A scratch file that others may
                  // write no longer answers, so the read falls back to the user's "mine", and the
                  // watcher must notice the change of permissions itself.
                  fs::permissions(ScratchFile(), fs::perms::others_write, fs::perm_options::add);
              },
              "mine", "user")}},
        {"in the network place, under a folder made for it",
         [](zb::test::ScopedEnvironment&) {},
         {Reported([&] { WriteFile(NetworkFile(), ListWith("network")); }, "network", "network")}},
    };
    // All ways run twice, because with the cache a stale entry could hide a change, while without
    // it every read goes to the file.
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "with the read cache" : "without the read cache");
        RegistryHelper::SetReadCacheLimit(cached ? PreferencesCache::kDefaultLimit : 0);
        for (size_t w = 0; w < ways.size(); ++w) {
            const Way& way = ways[w];
            SCOPED_TRACE(way.name);
            // Gives each run its own key, for example base/3c with the cache and base/3u without
            // it, so that files left by one run are not seen by the next. The steps use key_ only
            // when they run, so they follow this change.
            key_ = baseKey + "/" + std::to_string(w) + (cached ? "c" : "u");
            zb::test::ScopedEnvironment environment;
            way.before(environment);
            PreferenceWatcher watcher;
            Reports reports;
            PreferenceWatcher::Failure failure;
            ASSERT_NE(0u, watcher.Watch(Key(), Name(), reports.Callback(), &failure))
                << S(failure.text);
            // The number of reports so far. Comparing with it shows a missing report as well as
            // one made twice.
            size_t expected = 0;
            for (const Step& step : way.steps) {
                step.act();
                if (!step.reported) {
                    // That nothing is reported can only be shown by dispatching for a while and
                    // finding the count unchanged.
                    DispatchAWhile(watcher);
                    EXPECT_EQ(reports.Count(), expected) << "no read sees this change";
                    continue;
                }
                // Waits for more than expected rather than for an exact count, so two reports
                // arriving together end the wait and then fail the equality check below.
                ASSERT_TRUE(DispatchUntil(watcher, [&] { return reports.Count() > expected; }))
                    << "no report of " << step.value;
                ++expected;
                ASSERT_EQ(reports.Count(), expected);
                const Seen& seen = reports.Last();
                EXPECT_EQ(seen.kind, step.kind);
                EXPECT_EQ(seen.name, "Name");
                EXPECT_EQ(seen.value, step.value);
                EXPECT_EQ(seen.place, step.place);
                EXPECT_EQ(seen.path, step.folder.empty() ? PathOf(step.place)
                                                         : (step.folder / FileName()).string());
                ExpectReadGives(seen, Key(), Name());
            }
            // Catches a late duplicate of the last step, which no following step would notice.
            DispatchAWhile(watcher);
            EXPECT_EQ(reports.Count(), expected) << "each change is reported once";
            std::error_code ignored;
            // The error_code form keeps the cleanup from throwing, and a way that made no scratch
            // file simply has nothing to remove.
            fs::remove(ScratchFile(), ignored);
        }
    }
}

// Both watches are for the same key in one watcher, so each change also tests that it does not
// reach the other watch.
TEST_F(PreferenceWatcherTest, AKeyWatchReportsEachNameAndAFolderWatchOnlyItsFolder) {
    const fs::path folder = root_ / "elsewhere";
    fs::create_directories(folder);
    PreferenceWatcher watcher;
    Reports keyReports;
    Reports folderReports;
    ASSERT_NE(0u, watcher.WatchKey(Key(), keyReports.Callback()));
    ASSERT_NE(0u, watcher.WatchKeyAtPath(Key(), Z(folder.string()), folderReports.Callback()));

    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("A"), Z("1")));
    ASSERT_TRUE(DispatchUntil(watcher, [&] { return keyReports.Count() == 1; }));
    EXPECT_EQ(keyReports.Last().name, "A");
    EXPECT_EQ(keyReports.Last().value, "1");

    // A subkey is stored under one name and reported as a whole map, here Width with 640. "A" lies
    // in the same file, and its unchanged value must not be reported again.
    ASSERT_TRUE(
        RegistryHelper::SetRegistrySubkey(Key(), Z("Window"), Z("Width"), Z("640"), kUserDomain));
    ASSERT_TRUE(DispatchUntil(watcher, [&] { return keyReports.Count() == 2; }));
    EXPECT_EQ(keyReports.Last().name, "Window") << "only the name that changed";
    EXPECT_EQ(keyReports.Last().kind, Kind::Subkey);
    EXPECT_EQ(keyReports.Last().subkey, (std::map<std::string, std::string>{{"Width", "640"}}));

    ASSERT_TRUE(RegistryHelper::SetRegistryKeyAtPath(Key(), Z("A"), Z("2"), Z(folder.string())));
    ASSERT_TRUE(DispatchUntil(watcher, [&] { return folderReports.Count() == 1; }));
    EXPECT_EQ(folderReports.Last().value, "2");
    EXPECT_EQ(folderReports.Last().place, "folder");
    EXPECT_EQ(folderReports.Last().path, (folder / FileName()).string());

    // The file held both "A" and "Window", so removing it makes two names absent and takes the
    // count from 2 to 4.
    ASSERT_TRUE(fs::remove(UserFile()));
    ASSERT_TRUE(DispatchUntil(watcher, [&] { return keyReports.Count() == 4; }));
    // Leaves time for a fifth report on the key, or a second on the folder, before the counts are
    // checked.
    DispatchAWhile(watcher);
    ASSERT_EQ(keyReports.Count(), 4u) << "the folder's value is no part of the search order";
    EXPECT_EQ(folderReports.Count(), 1u) << "nor the user's file of the folder's watch";
    // ZbString's order: the longer name first.
    EXPECT_EQ(keyReports.All()[2].name, "Window");
    EXPECT_EQ(keyReports.All()[3].name, "A");
    EXPECT_EQ(keyReports.All()[2].kind, Kind::Absent);
    EXPECT_EQ(keyReports.All()[3].kind, Kind::Absent);
}

// Checks three things about a burst: the last value arrives, far fewer reports than writes are
// made, and none goes back to an earlier value.
TEST_F(PreferenceWatcherTest, FiftyQuickChangesCoalesceToTheLastValue) {
    ASSERT_TRUE(SetUser("start"));
    PreferenceWatcher watcher;
    Reports reports;
    ASSERT_NE(0u, watcher.Watch(Key(), Name(), reports.Callback()));
    const ZbString key = Key();
    // The writer is a separate process, so the changes keep coming while this one dispatches.
    zb::test::ChildProcess writer([&](const zb::test::ChildProcess::Link&) {
        for (int i = 1; i <= 50; ++i)
            if (!RegistryHelper::SetRegistryKey(key, Name(), Z("value-" + std::to_string(i))))
                return 1;
        return 0;
    });
    ASSERT_TRUE(writer.Started());
    // Waits for the last value and not for a number of reports, since how many writes fall into
    // one report depends on timing.
    EXPECT_TRUE(DispatchUntil(
        watcher, [&] { return reports.Count() > 0 && reports.Last().value == "value-50"; }));
    EXPECT_EQ(writer.Wait(), 0);
    DispatchAWhile(watcher);
    ASSERT_GT(reports.Count(), 0u);
    EXPECT_EQ(reports.Last().value, "value-50");
    EXPECT_LT(reports.Count(), 10u) << "a burst gives its final value, not every step";
    // "value-" has six characters, so substr(6) turns "value-37" into 37. Each number must be
    // above the one before, which rules out repeats as well as a wrong order; starting from 0
    // allows "value-1" to come first.
    int previous = 0;
    for (const Seen& seen : reports.All()) {
        const int index = std::stoi(seen.value.substr(6));
        EXPECT_GT(index, previous) << "reports follow the changes' order";
        previous = index;
    }
}

// The watcher is not dispatched while a flood of other entries' events fills its queue past the
// kernel's limit, so the events of the value's own change are lost.
TEST_F(PreferenceWatcherTest, AnOverflowOfTheKernelsQueueEndsWithTheRightValue) {
    // If the file cannot be read, limit stays 0 and the test is skipped below.
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    limitFile >> limit;
    // The flood grows with the limit, so a very high one is skipped as well: at 1048576 about half
    // a million files would have to be made.
    if (limit <= 0 || limit > (1L << 20))
        GTEST_SKIP() << "max_queued_events is " << limit;
    ASSERT_TRUE(SetUser("before"));
    PreferenceWatcher watcher;
    Reports reports;
    ASSERT_NE(0u, watcher.Watch(Key(), Name(), reports.Callback()));
    // A second inotify instance on the same folder, left unread until the end. The kernel's limit
    // holds for each instance, so this one shows whether the flood was large enough without
    // touching the watcher's queue.
    const zb::posix::ScopedFd witness(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(witness.Get(), UserFolder().c_str(),
                                  IN_CREATE | IN_CLOSE_WRITE | IN_DELETE),
              0);

    // With a limit of 16384 this makes 8208 files and 24624 events. Creating, closing and deleting
    // give different events and each file has its own name, so the kernel cannot merge them into
    // fewer.
    for (long i = 0; i < limit / 2 + 16; ++i) { // three events each
        const fs::path flood = UserFolder() / ("flood-" + std::to_string(i));
        const int fd = ::open(flood.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ::unlink(flood.c_str());
    }
    // Written once the queue is already full, so the watcher can learn of it only by reading the
    // value again after the overflow.
    ASSERT_TRUE(SetUser("after"));

    ASSERT_TRUE(DispatchUntil(watcher, [&] { return reports.Count() > 0; }));
    DispatchAWhile(watcher);
    // The flood's files are not the key's own, so reading again after the overflow must find one
    // change, from "before" to "after".
    ASSERT_EQ(reports.Count(), 1u) << "only the real difference";
    EXPECT_EQ(reports.Last().value, "after");
    bool overflowed = false;
    std::vector<char> events(1 << 16);
    // The witness does not block, so the read fails with EAGAIN once its queue is empty and ends
    // the loop.
    for (ssize_t got; (got = ::read(witness.Get(), events.data(), events.size())) > 0;)
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            // Copied out because a record inside a byte buffer need not be aligned for the struct.
            std::memcpy(&event, events.data() + at, sizeof event);
            overflowed = overflowed || (event.mask & IN_Q_OVERFLOW) != 0;
            // A record is the fixed header followed by len bytes of name, so the next one starts
            // after both; stepping by the header alone would read a name as an event.
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    EXPECT_TRUE(overflowed) << "the flood overflowed a queue like the watcher's";
}

// The store's read cache does not trust a file changed within two seconds (its rule for racily
// clean files); the watcher's reads after each event go through it, and so see every rewrite in
// place even where the file's times do not change.
TEST_F(PreferenceWatcherTest, RewritesInPlaceWithinOneTimestampTickAreEachReported) {
    // Declared outside the loop, so it outlives the watchers made in each round.
    zb::test::OneSecondFileSystem seconds(root_);
    for (const bool coarse : {false, true}) {
        SCOPED_TRACE(coarse ? "one-second timestamps" : "this folder's timestamps");
        // Without the mount only the round on the ordinary folder runs, and the line printed says
        // so, since the test still passes.
        if (coarse && !seconds.Mounted()) {
            std::printf(
                "(no file system of one-second timestamps: needs root and a loop device)\n");
            continue;
        }
        zb::test::ScopedEnvironment place;
        // Points the user's folder at the mounted file system for this round only, before the
        // watch is made.
        if (coarse)
            place.Set("XDG_CONFIG_HOME", seconds.Folder().string());
        const fs::path file = (coarse ? seconds.Folder() : UserFolder()) / FileName();
        WriteFile(file, ListWith("round-0"));
        PreferenceWatcher watcher;
        Reports reports;
        ASSERT_NE(0u, watcher.Watch(Key(), Name(), reports.Callback()));
        // The names stop at "round-9" because "round-10" would be one character longer and the
        // changed size would give the rewrite away.
        for (int round = 1; round <= 9; ++round) { // values of one size: the size never tells
            const std::string next = "round-" + std::to_string(round);
            ASSERT_TRUE(WriteInPlace(file, ListWith(next)));
            // Each value must arrive before the next is written; otherwise two rewrites could
            // coalesce and one would go unreported.
            ASSERT_TRUE(DispatchUntil(watcher, [&] {
                return reports.Count() > 0 && reports.Last().value == next;
            })) << next;
        }
    }
}

TEST_F(PreferenceWatcherTest, CallbacksCancelTheirOwnWatchAndOthersAndCancelsFreeKernelWatches) {
    // Taken before the watcher is made, to be compared after its block has ended and its
    // destructor has run.
    const int descriptors = zb::test::OpenDescriptorCount();
    const std::string otherKey = key_ + "/other";
    {
        PreferenceWatcher watcher;
        int firstCalls = 0, secondCalls = 0, otherCalls = 0;
        PreferenceWatcher::WatchId first = 0, second = 0;
        // The callback takes first and second by reference because neither id is known yet. Both
        // are set by the time it runs, since without Start callbacks come only from the
        // dispatching further down.
        first = watcher.Watch(Key(), Name(), [&](const PreferenceChange&) {
            ++firstCalls;
            EXPECT_TRUE(watcher.Cancel(first));
            EXPECT_TRUE(watcher.Cancel(second));
        });
        second = watcher.Watch(Key(), Name(), [&](const PreferenceChange&) { ++secondCalls; });
        const PreferenceWatcher::WatchId other =
            watcher.WatchKey(Z(otherKey), [&](const PreferenceChange&) { ++otherCalls; });
        // All three ids are checked before any change is made, because the callback expects its
        // two cancels to succeed.
        ASSERT_TRUE(first != 0 && second != 0 && other != 0);
        EXPECT_GT(KernelWatchCount(), 0);

        // Both keys change before any dispatching, so the first callback cancels a second watch
        // whose change is already waiting to be reported.
        ASSERT_TRUE(SetUser("one"));
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Z(otherKey), Name(), Z("one")));
        // The other key's watch is not cancelled, so its count shows that dispatching went on
        // after the cancels.
        ASSERT_TRUE(DispatchUntil(watcher, [&] { return otherCalls == 1; }));
        DispatchAWhile(watcher);
        EXPECT_EQ(firstCalls, 1);
        EXPECT_EQ(secondCalls, 0) << "cancelled by an earlier callback of the same dispatch";

        ASSERT_TRUE(SetUser("two"));
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Z(otherKey), Name(), Z("two")));
        ASSERT_TRUE(DispatchUntil(watcher, [&] { return otherCalls == 2; }));
        DispatchAWhile(watcher);
        EXPECT_EQ(firstCalls, 1);
        // An id that is already cancelled gives false, so a second cancel does no harm and can be
        // told from a first.
        EXPECT_FALSE(watcher.Cancel(first));
        EXPECT_TRUE(watcher.Cancel(other));
        EXPECT_EQ(KernelWatchCount(), 0) << "the last cancel frees the last kernel watch";
        // With no watches left the watcher is still open: Dispatch gives 0, not the -1 of a
        // watcher that cannot dispatch.
        EXPECT_EQ(watcher.Dispatch(), 0);
    }
    EXPECT_EQ(zb::test::OpenDescriptorCount(), descriptors);
}

// ---- The watcher's own thread (also under ThreadSanitizer) ----------------------------------

class PreferenceWatcherThread : public PreferenceWatcherTest {
protected:
    // Reports made on the watcher's thread, waited for on the test's.
    struct Shared {
        // Guards values and threads, which grow together: the entry at one index of threads is the
        // thread that reported the value at the same index.
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> values;
        std::vector<std::thread::id> threads;

        // Called on the thread that dispatches. The lock is released before notify_all, so a woken
        // waiter does not at once block on the mutex again.
        void Add(const PreferenceChange& change) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                values.push_back(S(change.value));
                threads.push_back(std::this_thread::get_id());
            }
            changed.notify_all();
        }
        // Searches all values so far, not just the last, because a newer report may already have
        // followed. The condition is tested before waiting, so a report that came earlier is found
        // too; after ten seconds without it the answer is false.
        bool AwaitValue(const std::string& value) {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, 10s, [&] {
                return std::find(values.begin(), values.end(), value) != values.end();
            });
        }
        size_t Count() {
            std::lock_guard<std::mutex> lock(mutex);
            return values.size();
        }
    };
};

// First checks where callbacks run and what Cancel waits for, then makes and cancels watches while
// the watcher's thread is busy with changes to the same value.
TEST_F(PreferenceWatcherThread, CallbacksComeOnTheWatchersThreadAndACancelWaitsForTheirEnd) {
    PreferenceWatcher watcher;
    Shared shared;
    // Atomic because the callback sets them on the watcher's thread while the test reads them on
    // its own.
    std::atomic<bool> slowStarted{false}, slowEnded{false};
    const PreferenceWatcher::WatchId watch =
        watcher.Watch(Key(), Name(), [&](const PreferenceChange& change) {
            shared.Add(change);
            if (S(change.value) == "slow") {
                slowStarted = true;
                std::this_thread::sleep_for(300ms);
                slowEnded = true;
            }
        });
    ASSERT_NE(watch, 0u);
    ASSERT_TRUE(watcher.Start());
    EXPECT_FALSE(watcher.Start()) << "one thread at a time";
    // While the thread runs, dispatching belongs to it, so a call from elsewhere is refused with
    // -1 instead of competing for the same events.
    EXPECT_EQ(watcher.Dispatch(), -1) << "the thread dispatches";

    ASSERT_TRUE(SetUser("first"));
    ASSERT_TRUE(shared.AwaitValue("first"));
    {
        // The thread is still running and may add a report at any moment, so even this single look
        // takes the lock.
        std::lock_guard<std::mutex> lock(shared.mutex);
        EXPECT_NE(shared.threads.back(), std::this_thread::get_id());
    }

    ASSERT_TRUE(SetUser("slow"));
    ASSERT_TRUE(shared.AwaitValue("slow"));
    // The value is added to shared before slowStarted is set, so seeing "slow" does not yet mean
    // that the long part has begun. This loop closes that gap, so the cancel below falls in or
    // after the sleep of 300 ms.
    while (!slowStarted)
        std::this_thread::yield();
    EXPECT_TRUE(watcher.Cancel(watch));
    // Were Cancel to return during the sleep, slowEnded would still be false. The wait matters to
    // callers, who may destroy what a callback uses as soon as Cancel returns.
    EXPECT_TRUE(slowEnded) << "a cancel returns once the watch's running callback has";
    const size_t before = shared.Count();
    ASSERT_TRUE(SetUser("after the cancel"));
    // Longer than the time a change may be held back for coalescing, so a report still to come
    // would have arrived by now.
    std::this_thread::sleep_for(PreferenceWatcher::kCoalescingLimit + 200ms);
    EXPECT_EQ(shared.Count(), before);

    // Watches made and cancelled while the thread dispatches another one's changes.
    std::atomic<PreferenceWatcher::WatchId> self{0};
    std::atomic<int> selfCalls{0};
    // The id is atomic because the test's thread sets it and the callback reads it. The next
    // change is made only after it is set. This Cancel runs inside the very callback it would
    // otherwise wait for, so waiting here would never end.
    self = watcher.Watch(Key(), Name(), [&](const PreferenceChange&) {
        ++selfCalls;
        watcher.Cancel(self);
    });
    ASSERT_NE(self.load(), 0u);
    // Stays through all the rounds and shows that watches coming and going beside it do not cost
    // it the final value.
    const PreferenceWatcher::WatchId steady =
        watcher.Watch(Key(), Name(), [&](const PreferenceChange& change) { shared.Add(change); });
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(SetUser("round-" + std::to_string(round)));
        const PreferenceWatcher::WatchId passing =
            watcher.Watch(Key(), Name(), [](const PreferenceChange&) {});
        // Cancelled straight after the write, perhaps while the thread is handling that change, so
        // making and removing watches overlaps with dispatching.
        EXPECT_TRUE(watcher.Cancel(passing));
    }
    // Only the last value is waited for, since quick rounds may coalesce and skip those between.
    ASSERT_TRUE(shared.AwaitValue("round-19"));
    EXPECT_EQ(selfCalls, 1) << "a watch that cancelled itself is called no more";
    EXPECT_TRUE(watcher.Cancel(steady));
    // The second call checks that stopping a watcher whose thread has already ended does no harm.
    watcher.Stop();
    watcher.Stop();
    // Counted while the watcher still exists, so the kernel watches must have been freed by the
    // cancels, including the one made from a callback, and not by the destructor.
    EXPECT_EQ(KernelWatchCount(), 0);
}

} // namespace
