#include "Common/SharedMemory.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SharedMemoryName.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

using zb::posix::RetryAfterSignal;
using zb::posix::ScopedFd;
using zb::posix::Sys;

enum class NameLeads { kToThisObject, kElsewhere, kCannotTell };

// Whether `systemName` leads to the object open at `descriptor` (same device and inode, the name
// not being a link), looked at without a descriptor of its own.
NameLeads WhereNameLeads(const std::string& systemName, int descriptor) {
    struct stat held;
    if (Sys().fstat(descriptor, &held) != 0)
        return NameLeads::kCannotTell;
    struct stat named;
    if (zb::posix::LstatSharedMemoryName(systemName, &named) != 0)
        return errno == ENOENT || errno == ENOTDIR ? NameLeads::kElsewhere : NameLeads::kCannotTell;
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino ? NameLeads::kToThisObject
                                                                      : NameLeads::kElsewhere;
}

// Removes the name of an object that this call has just created and cannot use, and only that
// object: not when another process holds a lock on it already (it joined the object and uses it
// now, by the same rule as every remover of these names), nor when the name leads to another
// object by now (the object was taken over and made afresh meanwhile). A check that cannot be
// made at all leaves the removal to go ahead, as the object is this call's own a moment ago.
// The exclusive lock taken for it goes with the descriptor.
void RemoveCreatedObject(const std::string& systemName, int descriptor) {
    const bool lockedElsewhere =
        RetryAfterSignal(-1, [&] { return Sys().flock(descriptor, LOCK_EX | LOCK_NB); }) != 0 &&
        errno == EWOULDBLOCK;
    if (!lockedElsewhere && WhereNameLeads(systemName, descriptor) != NameLeads::kElsewhere)
        Sys().shm_unlink(systemName.c_str());
}

// Opens the object, repeating while interrupted. A descriptor 0 (standard input was closed)
// is moved to a higher number, since 0 marks an instance with nothing open; owns nothing, with
// errno set, on failure. When the move fails, an object this exclusive open created is removed
// again.
ScopedFd OpenObject(const std::string& systemName, int flags, mode_t mode) {
    ScopedFd descriptor(RetryAfterSignal(
        -1, [&] { return Sys().shm_open(systemName.c_str(), flags | O_CLOEXEC, mode); }));
    if (descriptor.Get() != 0)
        return descriptor;
    ScopedFd moved(Sys().fcntl(descriptor.Get(), F_DUPFD_CLOEXEC, 1));
    const int savedErrno = errno;
    if (!moved.IsValid() && (flags & O_EXCL) != 0)
        RemoveCreatedObject(systemName, descriptor.Get());
    descriptor.Reset();
    errno = savedErrno;
    return moved;
}

// Object names are the same for every user of the machine, so anyone can make an object under
// a name that others use, readable and writable by all, and then lock, shrink or fill it at
// will. Only an object of the calling user's own is ever taken; root is no exception.
bool BelongsToCaller(const struct stat& object) {
    return S_ISREG(object.st_mode) && object.st_uid == Sys().geteuid();
}

// Makes the object at least `size` bytes long and never shorter: growing allocates the bytes
// (zero-filled) at once, so two processes sizing the same object cannot cut each other's
// mapping short, and a failure shows here rather than as SIGBUS when the bytes are touched.
bool GrowObject(int descriptor, const struct stat& object, unsigned int size, bool created) {
    if (!created && object.st_size >= static_cast<off_t>(size))
        return true;
    return zb::posix::RetryWhileInterrupted(
               [&] { return Sys().posix_fallocate(descriptor, 0, static_cast<off_t>(size)); }) == 0;
}

} // namespace

CSharedMemory::~CSharedMemory() {
    FreeSharedMemory();
}

std::string CSharedMemory::MakeSystemName(const std::string& name) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : name) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return std::to_string(hash);
}

bool CSharedMemory::InitSharedMemory(const std::string& name, bool create, unsigned int size) {
    FreeSharedMemory();

    int flags = create ? (O_RDWR | O_CREAT | O_EXCL) : O_RDWR;
    const mode_t mode = create ? 0600 : 0;
    std::string systemName = MakeSystemName(name);

    ScopedFd descriptor = OpenObject(systemName, flags, mode);
    if (!descriptor.IsValid() && create && errno == EEXIST) {
        flags &= ~O_EXCL;
        descriptor = OpenObject(systemName, flags, mode);
    }
    if (!descriptor.IsValid())
        return false;

    const bool created = (flags & O_EXCL) != 0;
    void* mapping = MAP_FAILED;
    struct stat object;
    if (size != 0 && Sys().fstat(descriptor.Get(), &object) == 0 && BelongsToCaller(object) &&
        GrowObject(descriptor.Get(), object, size, created))
        mapping =
            Sys().mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor.Get(), 0);
    if (mapping == MAP_FAILED || mapping == nullptr) {
        if (created)
            RemoveCreatedObject(systemName, descriptor.Get());
        return false;
    }

    descriptor_ = descriptor.Release();
    buffer_ = static_cast<char*>(mapping);
    name_ = name;
    currentSize_ = size;
    owner_ = created;
    systemName_ = std::move(systemName);
    return true;
}

void CSharedMemory::FreeSharedMemory() {
    if (buffer_ != nullptr)
        Sys().munmap(buffer_, currentSize_);
    if (descriptor_ != 0) {
        zb::posix::CloseDescriptor(descriptor_);
        if (owner_)
            Sys().shm_unlink(systemName_.c_str());
    }
    descriptor_ = 0;
    buffer_ = nullptr;
    name_.clear();
    currentSize_ = 0;
    owner_ = false;
    systemName_.clear();
}

bool CSharedMemory::ResizeBuffer(unsigned int newSize) {
    if (!IsInited())
        return false;
    if (newSize <= currentSize_)
        return true;
    const std::string name = name_;
    const bool owner = owner_;
    FreeSharedMemory();
    return InitSharedMemory(name, owner, newSize);
}

bool CSharedMemory::NamesThisObject() const {
    return IsInited() && WhereNameLeads(systemName_, descriptor_) == NameLeads::kToThisObject;
}

bool CSharedMemory::HasMappedLength() const {
    if (!IsInited())
        return false;
    struct stat info;
    return Sys().fstat(descriptor_, &info) == 0 && info.st_size >= static_cast<off_t>(currentSize_);
}

bool CSharedMemory::RemoveName() {
    if (!IsInited())
        return false;
    owner_ = false;
    return Sys().shm_unlink(systemName_.c_str()) == 0;
}
