// CSharedMemory when the system fails it: each failure that matters, injected through the
// platform layer's system-call table, gives false with the instance empty, leaves no object
// that the call created, leaves another instance's object as it was, and leaks no descriptor.
#include "Common/SharedMemory.h"

#include "Platform/Posix/SystemCalls.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zb::posix::ScopedSystemCallsForTesting;
using zb::posix::SystemCalls;
using zb::test::FailCalls;
using zb::test::ForEachFault;
using zb::test::OpenDescriptorCount;
using zb::test::SystemCallFault;
using zb::test::UnderFault;

// A missing object gives -1, which no existing object can have as its size, so one comparison
// checks both existence and length.
off_t ObjectSize(const std::string& name) {
    struct stat info;
    const std::string path = "/dev/shm/" + CSharedMemory::MakeSystemName(name);
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

const SystemCallFault kFaults[] = {
    {"EMFILE from shm_open", [](SystemCalls& calls) { FailCalls(calls.shm_open, -1, EMFILE); },
     false},
    {"ENOMEM from mmap", [](SystemCalls& calls) { FailCalls(calls.mmap, MAP_FAILED, ENOMEM); },
     false},
    {"ENOSPC from posix_fallocate",
     [](SystemCalls& calls) { FailCalls(calls.posix_fallocate, ENOSPC, ENOSPC); }, false},
    {"EIO from fstat", [](SystemCalls& calls) { FailCalls(calls.fstat, -1, EIO); }, false},
    {"an EINTR storm on shm_open",
     [](SystemCalls& calls) { FailCalls(calls.shm_open, -1, EINTR, 0, 100); }, true},
    {"an EINTR storm on posix_fallocate",
     [](SystemCalls& calls) { FailCalls(calls.posix_fallocate, EINTR, EINTR, 0, 100); }, true},
};

class SharedMemoryFaultsTest : public testing::Test {
protected:
    // Removes the name directly, without an instance, so the next test starts clean even if this
    // one stopped at a failed assertion.
    void TearDown() override { ::shm_unlink(CSharedMemory::MakeSystemName(name_).c_str()); }
    const std::string name_ = "zb-shm-faults-" + std::to_string(::getpid());
};

TEST_F(SharedMemoryFaultsTest, CreatingFailsWithNothingMadeOrSucceedsAfterInterruptions) {
    ForEachFault(kFaults, [&](const SystemCallFault& fault) {
        {
            CSharedMemory memory;
            EXPECT_EQ(fault.succeeds, UnderFault(fault, [&] {
                          return memory.InitSharedMemory(name_, true, 4096);
                      }));
            EXPECT_EQ(fault.succeeds, memory.IsInited());
            EXPECT_EQ(fault.succeeds ? 4096 : -1, ObjectSize(name_));
        }
        EXPECT_EQ(-1, ObjectSize(name_)) << "the creator's object stayed behind";
    });
}

TEST_F(SharedMemoryFaultsTest, OpeningFailsLeavingTheExistingObjectAsItWas) {
    ForEachFault(kFaults, [&](const SystemCallFault& fault) {
        CSharedMemory holder;
        ASSERT_TRUE(holder.InitSharedMemory(name_, true, 16));
        holder.GetBuffer()[15] = 'h';
        // Counted again once the holder is open: an opener that closed the holder's descriptor
        // would go unseen after the holder is gone.
        const int descriptors = OpenDescriptorCount();
        {
            // Larger than the object, so the opener has to grow it.
            CSharedMemory memory;
            EXPECT_EQ(fault.succeeds, UnderFault(fault, [&] {
                          return memory.InitSharedMemory(name_, false, 4096);
                      }));
            EXPECT_FALSE(memory.IsOwner());
        }
        // It may have been grown before the failure, never shrunk or removed.
        EXPECT_LE(16, ObjectSize(name_)) << "an opener removed the holder's object";
        EXPECT_TRUE(holder.NamesThisObject());
        EXPECT_EQ('h', holder.GetBuffer()[15]);
        EXPECT_EQ(descriptors, OpenDescriptorCount());
    });
}

TEST_F(SharedMemoryFaultsTest, AnOwnerWhoseResizeFailsIsEmptyAndLeavesNoObject) {
    ForEachFault(kFaults, [&](const SystemCallFault& fault) {
        if (fault.succeeds)
            return;
        const int descriptors = OpenDescriptorCount();
        CSharedMemory owner;
        ASSERT_TRUE(owner.InitSharedMemory(name_, true, 16));
        EXPECT_FALSE(UnderFault(fault, [&] { return owner.ResizeBuffer(4096); }));
        EXPECT_FALSE(owner.IsInited());
        EXPECT_EQ(-1, ObjectSize(name_));
        // Counted while the owner lives: an empty one holds no descriptor.
        EXPECT_EQ(descriptors, OpenDescriptorCount());
    });
}

TEST_F(SharedMemoryFaultsTest, ACreatorThatFailsRemovesOnlyItsOwnObjectAndOnlyWhileUnheld) {
    const std::string systemName = CSharedMemory::MakeSystemName(name_);
    // What another process does between the creation and the failed mapping, and whether an
    // object stands under the name afterwards.
    const struct {
        const char* what;
        std::function<int()> meanwhile; // the descriptor it keeps open, -1 for none
        bool objectStays;
    } cases[] = {
        {"nothing", [] { return -1; }, false},
        {"took the object over and made its own under the name",
         [&] {
             ::shm_unlink(systemName.c_str());
             const int made = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             return made >= 0 && ::ftruncate(made, 16) == 0 ? made : -1;
         },
         true},
        {"joined the object and holds its lock",
         [&] {
             const int joined = ::shm_open(systemName.c_str(), O_RDWR, 0);
             return joined >= 0 && ::flock(joined, LOCK_SH) == 0 ? joined : -1;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int kept = -1;
        CSharedMemory memory;
        {
            ScopedSystemCallsForTesting seam;
            seam.Calls().mmap = [&](void*, size_t, int, int, int, off_t) {
                kept = c.meanwhile();
                errno = ENOMEM;
                return MAP_FAILED;
            };
            EXPECT_FALSE(memory.InitSharedMemory(name_, true, 4096));
        }
        EXPECT_EQ(c.objectStays, ObjectSize(name_) >= 0);
        if (kept >= 0)
            ::close(kept);
        ::shm_unlink(systemName.c_str());
    }
}

} // namespace
