// The preference watcher when a watch cannot be made, when the system refuses its kernel
// instance, and when events are lost or its timer cannot be set: a documented error at once,
// nothing left behind, and never a lost change.
#include "WatcherTestSupport.h"

#include "Support/ChildProcess.h"
#include "Support/OtherUser.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace registry_test;
using namespace watcher_test;
using Error = PreferenceWatcher::Error;
using zb::posix::ScopedSystemCallsForTesting;
using zb::test::FailCalls;

// Both helpers are static, so the lambdas kept in the case tables and the one run in a child
// process can use them without a fixture object. Ignore can stand in as the callback because the
// tests that pass it never get as far as dispatching a change to it.
class PreferenceWatcherFaults : public WatcherTest {
protected:
    static ZbString Name() { return Z("Name"); }
    static void Ignore(const PreferenceChange&) {}
};

// One watcher serves every case, so whatever a refused watch left behind would show in that case's
// count of kernel watches or in the last watch, which must succeed.
TEST_F(PreferenceWatcherFaults, AWatchThatCannotBeMadeSaysWhyAndLeavesNoKernelWatch) {
    const ZbString folder = Z((root_ / "folder").string());
    struct Case {
        const char* name;
        // A null fault means that the arguments alone must bring the refusal; the loop tests for
        // it before calling.
        std::function<void(zb::posix::SystemCalls&)> fault;
        std::function<PreferenceWatcher::WatchId(PreferenceWatcher&, PreferenceWatcher::Failure*)>
            watch;
        Error error;
        const char* textHolds;
    };
    // The returned closure holds copies of key and name, because it is stored in the table and
    // runs long after the temporaries passed here are gone.
    const auto value = [](const ZbString& key, const ZbString& name) {
        return [key, name](PreferenceWatcher& watcher, PreferenceWatcher::Failure* failure) {
            return watcher.Watch(key, name, Ignore, failure);
        };
    };
    // The first six cases are refused for their arguments, the last three by a failing
    // inotify_add_watch. The key of 300 letters is over the 255 bytes that Linux allows in a file
    // name, and the name with NUL is built with its length, 3, since a plain C string would end
    // after "a". In the faults with a trailing count, some kernel watches are made before the
    // refusal, and those are the ones that must be given back.
    const std::vector<Case> cases = {
        {"a key that names no file of its own", nullptr, value(Z(" ?! "), Name()), Error::NoPlace,
         "to name a file"},
        {"a key whose file name is too long", nullptr, value(Z(std::string(300, 'k')), Name()),
         Error::NoPlace, "longer than the system allows"},
        {"a name holding NUL", nullptr, value(Key(), ZbString("a\0b", 3)), Error::BadArgument,
         "NUL"},
        {"a name that is not UTF-8", nullptr, value(Key(), Z("\xff")), Error::BadArgument, "UTF-8"},
        {"a folder that is not absolute", nullptr,
         [&](PreferenceWatcher& watcher, PreferenceWatcher::Failure* failure) {
             return watcher.WatchKeyAtPath(Key(), Z("relative/folder"), Ignore, failure);
         },
         Error::BadArgument, "absolute"},
        {"no callback", nullptr,
         [&](PreferenceWatcher& watcher, PreferenceWatcher::Failure* failure) {
             return watcher.Watch(Key(), Name(), PreferenceWatcher::Callback(), failure);
         },
         Error::BadArgument, "callback"},
        {"the user's inotify watches used up at the second folder",
         [](zb::posix::SystemCalls& calls) { FailCalls(calls.inotify_add_watch, -1, ENOSPC, 1); },
         value(Key(), Name()), Error::WatchLimit, "max_user_watches"},
        {"a folder that may not be read",
         [](zb::posix::SystemCalls& calls) { FailCalls(calls.inotify_add_watch, -1, EACCES); },
         [&](PreferenceWatcher& watcher, PreferenceWatcher::Failure* failure) {
             return watcher.WatchAtPath(Key(), Name(), folder, Ignore, failure);
         },
         Error::Denied, "Permission denied"},
        {"any other refusal",
         [](zb::posix::SystemCalls& calls) { FailCalls(calls.inotify_add_watch, -1, ENOMEM, 2); },
         value(Key(), Name()), Error::Failed, "Cannot allocate memory"},
    };
    // Made outside the seam, so its own descriptors come from real system calls and only the
    // watches meet the faults.
    PreferenceWatcher watcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferenceWatcher::Failure failure;
        {
            // The faults last only for this block; the count of kernel watches below and the next
            // case run on the real calls again.
            ScopedSystemCallsForTesting seam;
            if (c.fault)
                c.fault(seam.Calls());
            EXPECT_EQ(c.watch(watcher, &failure), 0u);
        }
        EXPECT_EQ(failure.error, c.error);
        EXPECT_NE(S(failure.text).find(c.textHolds), std::string::npos) << S(failure.text);
        EXPECT_EQ(KernelWatchCount(), 0) << "a failed watch keeps none of its kernel watches";
    }
    // After nine refusals the same watcher must still make a watch, now with no fault in place.
    PreferenceWatcher::Failure failure;
    EXPECT_NE(watcher.Watch(Key(), Name(), Ignore, &failure), 0u) << "the watcher still works";
    EXPECT_EQ(failure.error, Error::None);
}

// The constructor meets the fault but has no result to return, so the refusal shows afterwards: no
// descriptor, a failed Dispatch and Start, and NotOpen from Watch with a text that names the call
// or the limit behind it.
TEST_F(PreferenceWatcherFaults, AWatcherThatTheSystemRefusesAnInstanceFailsEveryWatch) {
    struct Case {
        const char* call;
        std::function<void(zb::posix::SystemCalls&)> fault;
        const char* textHolds;
    };
    // An epoll_ctl failure can come only after epoll_create1 has given a descriptor, so that case
    // checks that a half-built watcher closes what it had already opened.
    const std::vector<Case> cases = {
        {"inotify_init1",
         [](zb::posix::SystemCalls& calls) { FailCalls(calls.inotify_init1, -1, EMFILE); },
         "max_user_instances"},
        {"timerfd_create",
         [](zb::posix::SystemCalls& calls) { FailCalls(calls.timerfd_create, -1, EMFILE); },
         "timerfd_create"},
        {"epoll_create1",
         [](zb::posix::SystemCalls& calls) { FailCalls(calls.epoll_create1, -1, ENFILE); },
         "epoll_create1"},
        {"epoll_ctl",
         [](zb::posix::SystemCalls& calls) { FailCalls(calls.epoll_ctl, -1, ENOMEM, 1); },
         "epoll_ctl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Counted afresh for each case before the watcher exists, and compared after the block has
        // destroyed it.
        const int descriptors = zb::test::OpenDescriptorCount();
        {
            ScopedSystemCallsForTesting seam;
            c.fault(seam.Calls());
            // Declared after the seam and so destroyed before it: the watcher's whole life,
            // cleaning up included, runs under the replaced calls.
            PreferenceWatcher watcher;
            EXPECT_EQ(watcher.Descriptor(), -1);
            PreferenceWatcher::Failure failure;
            EXPECT_EQ(watcher.Watch(Key(), Name(), Ignore, &failure), 0u);
            EXPECT_EQ(failure.error, Error::NotOpen);
            EXPECT_NE(S(failure.text).find(c.textHolds), std::string::npos) << S(failure.text);
            EXPECT_EQ(watcher.Dispatch(), -1);
            EXPECT_FALSE(watcher.Start());
        }
        EXPECT_EQ(zb::test::OpenDescriptorCount(), descriptors) << "nothing is left open";
    }
}

// Linux shows what a descriptor is in the target of its /proc link. The error_code form gives an
// empty path for a descriptor that cannot be looked up, so the answer is then false and nothing is
// thrown.
bool IsInotify(int fd) {
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string() ==
           "anon_inode:inotify";
}

// Two watches whose files both changed, one of them to the same content: whatever lost the
// events, the watcher reads both again and reports the one real difference.
TEST_F(PreferenceWatcherFaults, LostEventsAndATimerThatCannotBeSetLoseNoChange) {
    struct Case {
        const char* name;
        std::function<void(zb::posix::SystemCalls&)> fault;
    };
    // The inotify reads drain the real events and give what the case says instead.
    const auto losingEvents = [](bool asOverflow) {
        return [asOverflow](zb::posix::SystemCalls& calls) {
            // The read in place until now is kept, because the replacement needs it both to drain
            // the queue and to serve other descriptors; calling calls.read there would recurse
            // without end.
            const auto passed = calls.read;
            // Shared, because std::function may copy the closure and every copy must agree on
            // whether the loss has been told.
            auto first = std::make_shared<bool>(true);
            calls.read = [=](int fd, void* buffer, size_t size) -> ssize_t {
                // Other descriptors, such as a timer's, are read as usual; only the inotify queue
                // loses its events.
                if (!IsInotify(fd))
                    return passed(fd, buffer, size);
                std::vector<char> lost(size);
                // The real events are thrown away until a read gives no more. This needs a
                // non-blocking descriptor: on a blocking one the loop would hang at the empty
                // queue.
                while (passed(fd, lost.data(), lost.size()) > 0) {
                }
                // After the first read the queue looks empty, which a non-blocking read tells with
                // EAGAIN. Later events are drained too, so the change can be found only by reading
                // the files again.
                if (!*first) {
                    errno = EAGAIN;
                    return -1;
                }
                *first = false;
                if (!asOverflow) {
                    errno = EIO;
                    return -1;
                }
                // The zeroed len says that no name follows, so the record is exactly sizeof
                // overflow bytes; wd is -1 because an overflow belongs to no single watch.
                inotify_event overflow{};
                overflow.wd = -1;
                overflow.mask = IN_Q_OVERFLOW;
                std::memcpy(buffer, &overflow, sizeof overflow);
                return static_cast<ssize_t>(sizeof overflow);
            };
        };
    };
    const std::vector<Case> cases = {
        {"the kernel's queue overflowed", losingEvents(true)},
        {"a read of the events failed", losingEvents(false)},
        {"the timer cannot be set",
         [](zb::posix::SystemCalls& calls) { FailCalls(calls.timerfd_settime, -1, EINVAL); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Each case has files of its own, changed0 and same0 in the first round, so no value of an
        // earlier case is met.
        const ZbString changed = Z(key_ + "/changed" + std::to_string(i));
        const ZbString same = Z(key_ + "/same" + std::to_string(i));
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(changed, Name(), Z("before")));
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(same, Name(), Z("kept")));
        PreferenceWatcher watcher;
        Reports changedReports;
        Reports sameReports;
        ASSERT_NE(0u, watcher.Watch(changed, Name(), changedReports.Callback()));
        ASSERT_NE(0u, watcher.Watch(same, Name(), sameReports.Callback()));
        // Both files are written before the seam is set up, so their events already wait in the
        // queue when the fault begins.
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(changed, Name(), Z("after")));
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(same, Name(), Z("kept")));
        {
            ScopedSystemCallsForTesting seam;
            cases[i].fault(seam.Calls());
            EXPECT_TRUE(DispatchUntil(watcher, [&] { return changedReports.Count() > 0; }));
            // Time for a wrong second report, or one for the file whose value stayed "kept", to
            // arrive while the fault still holds.
            DispatchAWhile(watcher);
        }
        ASSERT_EQ(changedReports.Count(), 1u);
        EXPECT_EQ(changedReports.Last().value, "after");
        EXPECT_EQ(sameReports.Count(), 0u) << "a file rewritten with the same value";
        // Back on the real calls, the watch that had nothing to report must still notice a real
        // change.
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(same, Name(), Z("changed at last")));
        ASSERT_TRUE(DispatchUntil(watcher, [&] { return sameReports.Count() > 0; }))
            << "the watches go on";
        EXPECT_EQ(sameReports.Last().value, "changed at last");
    }
}

// A folder that the watching user may not read is refused when the watch is made, whether the
// folder exists or is missing below it; a folder that user may read is watched.
TEST_F(PreferenceWatcherFaults, AFolderThatMayNotBeReadIsRefusedWhenTheWatchIsMade) {
    if (!zb::test::CanActAsOtherUsers())
        GTEST_SKIP() << "needs root and the right to change users";
    const fs::path closed = root_ / "closed";
    const fs::path open = root_ / "open";
    // The modes are set explicitly after creation because create_directories applies the umask:
    // 0700 shuts the other user out, 0755 lets that user list and enter.
    fs::create_directories(closed);
    fs::create_directories(open);
    ::chmod(closed.c_str(), 0700);
    ::chmod(open.c_str(), 0755);
    const zb::test::OtherUser user = zb::test::PickOtherUser(0);
    const ZbString key = Key();
    struct Case {
        const char* name;
        fs::path folder;
        Error error;
    };
    const std::vector<Case> cases = {
        {"a folder closed to the user", closed, Error::Denied},
        {"a missing folder below one closed to the user", closed / "missing" / "deeper",
         Error::Denied},
        {"a folder open to the user", open, Error::None},
        {"a missing folder below one open to the user", open / "missing", Error::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user is changed in a child, so the test process keeps its rights for the remaining
        // cases. The exit status carries the result: 100 when the user could not be changed, 101
        // when the watch was made against expectation or refused against it, otherwise the error
        // itself.
        zb::test::ChildProcess child([&](const zb::test::ChildProcess::Link&) {
            if (!zb::test::BecomeUser(user))
                return 100;
            PreferenceWatcher watcher;
            PreferenceWatcher::Failure failure;
            const bool made =
                watcher.WatchAtPath(key, Z("Name"), Z(c.folder.string()), Ignore, &failure) != 0;
            if (made != (c.error == Error::None))
                return 101;
            return static_cast<int>(failure.error);
        });
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), static_cast<int>(c.error));
    }
}

} // namespace
