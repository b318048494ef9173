// The presence marker and the server record when the system fails them: each failure that
// matters, injected through the platform layer's system-call table, gives the documented result
// (false, "not running", an empty list), leaves no object that the call made once its instance
// is gone, leaves other instances' objects as they were, and leaks no descriptor.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "Platform/Posix/SystemCalls.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DCQV::ServerPortAndChannels;
using DCQV::StandaloneApplication;
using zb::posix::ScopedSystemCallsForTesting;
using zb::posix::SystemCalls;
using zb::test::FailCalls;
using zb::test::OpenDescriptorCount;
using Sources = std::list<std::pair<int, std::vector<int>>>;

using Injection = std::function<void(SystemCalls&)>;

const Injection kTooManyOpenFiles = [](SystemCalls& calls) {
    FailCalls(calls.shm_open, -1, EMFILE);
};
// mmap reports failure with MAP_FAILED, not with a null pointer.
const Injection kNoMemoryToMap = [](SystemCalls& calls) {
    FailCalls(calls.mmap, MAP_FAILED, ENOMEM);
};
// posix_fallocate returns the error number itself instead of setting errno, so the result has to
// be ENOSPC rather than -1.
const Injection kNoSpaceToAllocate = [](SystemCalls& calls) {
    FailCalls(calls.posix_fallocate, ENOSPC, ENOSPC);
};
const Injection kNoLocks = [](SystemCalls& calls) { FailCalls(calls.flock, -1, ENOLCK); };
// EINTR is worth a retry: once the 100 interrupted calls are over the real one goes through, and
// the tests expect success.
const Injection kInterruptedOpens = [](SystemCalls& calls) {
    FailCalls(calls.shm_open, -1, EINTR, 0, 100);
};
const Injection kInterruptedAllocations = [](SystemCalls& calls) {
    FailCalls(calls.posix_fallocate, EINTR, EINTR, 0, 100);
};
// Fewer than the others: a lock tried within a limit backs off between interrupted tries.
const Injection kInterruptedLocks = [](SystemCalls& calls) {
    FailCalls(calls.flock, -1, EINTR, 0, 12);
};

// `succeeds` is the outcome expected under the fault: false for a lasting error, true for
// interruptions that end. `inject` is a reference, so it must name something that outlives the
// array, as the constants above do.
struct Fault {
    const char* what;
    const Injection& inject;
    bool succeeds;
};

// Asks the file system, not the marker or record class under test; on Linux the object named N is
// the file /dev/shm/N.
bool ObjectExists(const std::string& name) {
    struct stat info;
    return ::stat(("/dev/shm/" + CSharedMemory::MakeSystemName(name)).c_str(), &info) == 0;
}

class CrossProcessFaultsTest : public testing::Test {
protected:
    // The tests of one process share one application name, so an object left by a failed test
    // would be found by the next. Unlinking a name that is already gone just fails, which is
    // ignored.
    void TearDown() override {
        ::shm_unlink(CSharedMemory::MakeSystemName(MarkerName()).c_str());
        ::shm_unlink(CSharedMemory::MakeSystemName(RecordName()).c_str());
    }
    // Null as the second argument matches the markers made below with null there; another value
    // could name another object.
    std::string MarkerName() const {
        return DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kMarkerGuidText);
    }
    std::string RecordName() const {
        return DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kRecordGuidText);
    }

    // Must stay declared before app_, which points into it: members are initialized in declaration
    // order.
    const std::string application_ = "zb-xproc-faults-" + std::to_string(::getpid());
    const char* const app_ = application_.c_str();
};

TEST_F(CrossProcessFaultsTest, AMarkerThatCannotBeMadeFailsAndLeavesNone) {
    const Fault faults[] = {
        {"EMFILE from shm_open", kTooManyOpenFiles, false},
        {"ENOMEM from mmap", kNoMemoryToMap, false},
        {"ENOSPC from posix_fallocate", kNoSpaceToAllocate, false},
        {"ENOLCK from flock", kNoLocks, false},
        {"an EINTR storm on shm_open", kInterruptedOpens, true},
        {"an EINTR storm on posix_fallocate", kInterruptedAllocations, true},
        {"an EINTR storm on flock", kInterruptedLocks, true},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        // Counted before the marker exists and again after it is destroyed, so descriptors that a
        // live marker holds do not matter.
        const int descriptors = OpenDescriptorCount();
        {
            // Optional, so that the marker can be constructed under the fault and still live on
            // when the seam is gone and the checks use the real system calls.
            std::optional<StandaloneApplication> marker;
            // Starts as the opposite of what is expected, so a constructor that does not report
            // its result fails the test.
            bool succeeded = !fault.succeeds;
            {
                ScopedSystemCallsForTesting seam;
                fault.inject(seam.Calls());
                marker.emplace(app_, nullptr, &succeeded);
            }
            EXPECT_EQ(fault.succeeds, succeeded);
            EXPECT_EQ(fault.succeeds, StandaloneApplication::IsLaunched(app_));
            // For a failed marker the object must already be gone here, while the instance still
            // lives.
            EXPECT_EQ(fault.succeeds, ObjectExists(MarkerName())) << "a failed marker stayed";
        }
        // Holds for the successful cases too: the marker takes the object with it when it is
        // destroyed.
        EXPECT_FALSE(ObjectExists(MarkerName()));
        EXPECT_EQ(descriptors, OpenDescriptorCount());
    }
}

TEST_F(CrossProcessFaultsTest, JoiningAHeldMarkerFailsLeavingItHeld) {
    const Fault faults[] = {
        {"EMFILE from shm_open", kTooManyOpenFiles, false},
        {"ENOMEM from mmap", kNoMemoryToMap, false},
        {"ENOLCK from flock", kNoLocks, false},
        {"an EINTR storm on flock", kInterruptedLocks, true},
    };
    // Holds the marker through all the faults, so each joiner meets one that exists already.
    const StandaloneApplication holder(app_);
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const int descriptors = OpenDescriptorCount();
        {
            bool succeeded = !fault.succeeds;
            ScopedSystemCallsForTesting seam;
            fault.inject(seam.Calls());
            // Declared after the seam and so destroyed before it: the joiner also leaves while the
            // calls are still replaced.
            const StandaloneApplication joiner(app_, nullptr, &succeeded);
            EXPECT_EQ(fault.succeeds, succeeded);
        }
        EXPECT_TRUE(StandaloneApplication::IsLaunched(app_));
        EXPECT_EQ(descriptors, OpenDescriptorCount());
    }
}

TEST_F(CrossProcessFaultsTest, AMarkerThatCannotBeProbedIsNotRunning) {
    const Fault faults[] = {
        {"EMFILE from shm_open", kTooManyOpenFiles, false},
        {"ENOMEM from mmap", kNoMemoryToMap, false},
        {"ENOLCK from flock", kNoLocks, false},
        {"an EINTR storm on shm_open", kInterruptedOpens, true},
        {"an EINTR storm on flock", kInterruptedLocks, true},
    };
    const StandaloneApplication holder(app_);
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const int descriptors = OpenDescriptorCount();
        {
            ScopedSystemCallsForTesting seam;
            fault.inject(seam.Calls());
            // The holder is there all along, so false here means that a probe that cannot look
            // answers "not running", not that the marker went away.
            EXPECT_EQ(fault.succeeds, StandaloneApplication::IsLaunched(app_));
        }
        EXPECT_TRUE(ObjectExists(MarkerName()));
        EXPECT_EQ(descriptors, OpenDescriptorCount());
    }
}

TEST_F(CrossProcessFaultsTest, APublicationThatFailsLeavesTheRecordAsItWas) {
    // A record that exists already has its full length: nothing is allocated for it.
    const struct {
        // `fault.succeeds` applies when the record has still to be made, the field below when it
        // is already there. They differ just for ENOSPC.
        Fault fault;
        bool succeedsOnExistingRecord;
    } cases[] = {
        {{"EMFILE from shm_open", kTooManyOpenFiles, false}, false},
        {{"ENOMEM from mmap", kNoMemoryToMap, false}, false},
        {{"ENOSPC from posix_fallocate", kNoSpaceToAllocate, false}, true},
        {{"ENOLCK from flock", kNoLocks, false}, false},
        {{"an EINTR storm on shm_open", kInterruptedOpens, true}, true},
        {{"an EINTR storm on flock", kInterruptedLocks, true}, true},
    };
    for (const bool recordExists : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.fault.what) + (recordExists ? ", record exists" : ""));
            const bool succeeds = recordExists ? c.succeedsOnExistingRecord : c.fault.succeeds;
            const int descriptors = OpenDescriptorCount();
            {
                // Declared before the publisher and so destroyed after it: its entry keeps the
                // record in place until the publisher has withdrawn.
                std::optional<ServerPortAndChannels> other;
                if (recordExists) {
                    other.emplace(app_);
                    ASSERT_TRUE(other->SetPortAndChannels({9000, {1}}));
                }
                const Sources before = ServerPortAndChannels::GetAvailableSources(app_);
                // With a record this becomes {9000, {1}} followed by {9100, {2}}; without one,
                // {9100, {2}} stands alone.
                Sources published = before;
                published.push_back({9100, {2}});
                ServerPortAndChannels publisher(app_);
                {
                    // Covers the publication alone; the reads before and after it and the
                    // publisher's withdrawal use the real calls.
                    ScopedSystemCallsForTesting seam;
                    c.fault.inject(seam.Calls());
                    EXPECT_EQ(succeeds, publisher.SetPortAndChannels({9100, {2}}));
                }
                EXPECT_EQ(succeeds ? published : before,
                          ServerPortAndChannels::GetAvailableSources(app_));
                // The failed publication is made afresh once the system works again.
                EXPECT_TRUE(publisher.SetPortAndChannels({9100, {2}}));
                // In the cases that had already succeeded, the repeated call must not add a second
                // 9100 entry.
                EXPECT_EQ(published, ServerPortAndChannels::GetAvailableSources(app_));
            }
            EXPECT_FALSE(ObjectExists(RecordName())) << "the last withdrawal left the record";
            EXPECT_EQ(descriptors, OpenDescriptorCount());
        }
    }
}

TEST_F(CrossProcessFaultsTest, ARecordThatCannotBeReadListsNoSources) {
    const Fault faults[] = {
        {"EMFILE from shm_open", kTooManyOpenFiles, false},
        {"ENOMEM from mmap", kNoMemoryToMap, false},
        {"ENOLCK from flock", kNoLocks, false},
        {"an EINTR storm on shm_open", kInterruptedOpens, true},
        {"an EINTR storm on flock", kInterruptedLocks, true},
    };
    ServerPortAndChannels publisher(app_);
    ASSERT_TRUE(publisher.SetPortAndChannels({9000, {1, 2}}));
    const Sources published = {{9000, {1, 2}}};
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const int descriptors = OpenDescriptorCount();
        {
            ScopedSystemCallsForTesting seam;
            fault.inject(seam.Calls());
            // An unreadable record and an absent one both give an empty list, so the read below,
            // with the real calls, shows that the record is still there.
            EXPECT_EQ(fault.succeeds ? published : Sources{},
                      ServerPortAndChannels::GetAvailableSources(app_));
        }
        EXPECT_EQ(published, ServerPortAndChannels::GetAvailableSources(app_));
        EXPECT_EQ(descriptors, OpenDescriptorCount());
    }
}

} // namespace
