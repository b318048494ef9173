#include "DirectConnect/Source/HeldObject.h"

#include "DirectConnect/Source/ObjectLock.h"
#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace DCQV::internal {
namespace {

using zb::posix::Sys;

// Each attempt ends early only when another process removed the object meanwhile.
constexpr int kHoldAttempts = 16;

} // namespace

bool HoldObject(CSharedMemory& object, const std::string& name, unsigned int size, bool& created) {
    for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
        if (!object.InitSharedMemory(name, true, size))
            return false;
        const bool made = object.IsOwner();
        object.GiveUpOwnership();
        if (!LockWithinLimit(object.GetDescriptor(), LOCK_SH)) {
            // A process stuck while it removed the object holds the exclusive lock: the object
            // is its matter. Otherwise the system is out of lock records (ENOLCK), and an object
            // made for nothing goes again.
            const bool heldElsewhere =
                !zb::posix::TryLock(object.GetDescriptor(), LOCK_EX) && errno == EWOULDBLOCK;
            if (made && !heldElsewhere && object.NamesThisObject())
                object.RemoveName();
            object.FreeSharedMemory();
            return false;
        }
        if (object.NamesThisObject()) {
            created = made;
            return true;
        }
        // Removed while this call waited for its lock: the name leads elsewhere now.
        object.FreeSharedMemory();
    }
    return false;
}

void ReleaseHeldObject(CSharedMemory& object, bool removeWhenUnheld) {
    // Turning the shared lock into the exclusive one without waiting succeeds only when no other
    // process holds the object; a process that joins it meanwhile finds it gone and makes it anew.
    if (removeWhenUnheld && object.IsInited() &&
        zb::posix::TryLock(object.GetDescriptor(), LOCK_EX) && object.NamesThisObject())
        object.RemoveName();
    object.FreeSharedMemory();
}

Holding ProbeHolding(const std::string& name) {
    const std::string systemName = CSharedMemory::MakeSystemName(name);
    const zb::posix::ScopedFd descriptor(zb::posix::RetryAfterSignal(
        -1, [&] { return Sys().shm_open(systemName.c_str(), O_RDONLY | O_CLOEXEC, 0); }));
    if (!descriptor.IsValid())
        return errno == ENOENT ? Holding::kAbsent : Holding::kCannotTell;
    // Another user could plant an object nobody holds under the name: it proves nothing.
    struct stat info;
    if (Sys().fstat(descriptor.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != Sys().geteuid())
        return Holding::kCannotTell;
    if (zb::posix::TryLock(descriptor.Get(), LOCK_EX))
        return Holding::kAbandoned;
    return errno == EWOULDBLOCK ? Holding::kHeld : Holding::kCannotTell;
}

bool RemoveIfAbandoned(const std::string& name, unsigned int size) {
    CSharedMemory object;
    if (!object.InitSharedMemory(name, false, size))
        return false;
    return zb::posix::TryLock(object.GetDescriptor(), LOCK_EX) && object.NamesThisObject() &&
           object.RemoveName();
}

} // namespace DCQV::internal
