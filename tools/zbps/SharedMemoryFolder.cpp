/*
 * Opens the shared-memory folder once and does each later look, listing and removal relative to
 * that descriptor. Open first judges a name by its owner and type, then opens it and checks the
 * opened object again before handing it out as an ObjectFile. RemoveIfUnheld needs that
 * ObjectFile, since it locks the object through its descriptor and compares the name with the
 * device and inode recorded at opening. Locks are held only within a single call.
 */
#include "tools/zbps/SharedMemoryFolder.h"

#include "Platform/Posix/AdvisoryLock.h"
#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>

namespace zbps {
namespace {

using zb::posix::RetryAfterSignal;
using zb::posix::ScopedFd;
using zb::posix::Sys;
using zb::posix::TryLock;
using zb::posix::Unlock;

// The longest system name: 2^64 - 1 has twenty digits.
constexpr size_t kLongestSystemName = 20;

bool CanBeSystemName(const char* name) {
    size_t length = 0;
    // The length test comes before the count grows, so twenty digits pass and a twenty-first is
    // refused. Values are not compared with 2^64 - 1: twenty nines pass too.
    for (; name[length] != '\0'; ++length)
        if (name[length] < '0' || name[length] > '9' || length == kLongestSystemName)
            return false;
    // Refuses the empty string, for which the loop never runs.
    return length > 0;
}

// An inode number is unique only within its device, so both must match.
bool SameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool ObjectFile::IsHeld() const {
    if (!TryLock(Descriptor(), LOCK_EX))
        return true;
    // The probe itself took the lock, so it must be given back, or others would see the object as
    // held.
    Unlock(Descriptor());
    return false;
}

std::optional<std::string> ObjectFile::ReadText(size_t longest) const {
    if (!TryLock(Descriptor(), LOCK_SH))
        return std::nullopt;
    struct stat now;
    std::optional<std::string> text;
    if (Sys().fstat(Descriptor(), &now) == 0) {
        // Read no further than the object reaches now, whatever size it had when it was opened.
        std::string bytes(std::min(static_cast<size_t>(std::max<off_t>(now.st_size, 0)), longest),
                          '\0');
        // pread may return fewer bytes than asked, so the loop goes on from `got`; a zero means
        // the object has shrunk since fstat.
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t read = RetryAfterSignal(ssize_t{-1}, [&] {
                return Sys().pread(Descriptor(), bytes.data() + got, bytes.size() - got,
                                   static_cast<off_t>(got));
            });
            if (read <= 0)
                break;
            got += static_cast<size_t>(read);
        }
        // Drops the zero filling that no read replaced. With no NUL among the bytes, find gives
        // npos and substr keeps them all.
        bytes.resize(got);
        text = bytes.substr(0, bytes.find('\0'));
    }
    Unlock(Descriptor());
    return text;
}

SharedMemoryFolder::SharedMemoryFolder()
    : descriptor_(RetryAfterSignal(
          -1, [] { return Sys().open(kPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); })) {
    if (!descriptor_.IsValid())
        error_ = errno;
}

std::optional<std::vector<std::string>> SharedMemoryFolder::SystemNames() {
    if (!IsOpen())
        return std::nullopt;
    // A descriptor of its own: readdir owns and closes it, and starts at the beginning.
    ScopedFd listing(RetryAfterSignal(-1, [&] {
        return Sys().openat(descriptor_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    }));
    DIR* folder = listing.IsValid() ? Sys().fdopendir(listing.Get()) : nullptr;
    if (folder == nullptr) {
        error_ = errno;
        return std::nullopt;
    }
    // After fdopendir succeeds, closedir closes the descriptor; without the release ScopedFd would
    // close it a second time.
    listing.Release(); // the folder's now
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    while (const dirent* entry = Sys().readdir(folder)) {
        if (CanBeSystemName(entry->d_name))
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    const int readError = errno;
    Sys().closedir(folder);
    if (readError != 0) {
        error_ = readError;
        return std::nullopt;
    }
    // Without leading zeros a shorter number is the smaller one, and equal lengths compare digit
    // by digit: "9" comes before "10", which plain string order would reverse.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

SharedMemoryFolder::Lookup SharedMemoryFolder::Open(const std::string& systemName) const {
    Lookup lookup;
    if (!IsOpen()) {
        lookup.found = Found::kFailed;
        lookup.error = error_;
        return lookup;
    }
    struct stat named;
    // Looks at the name itself, so a link is judged as a link and ends as kNotAFile. The owner is
    // tested before the type: another user's FIFO is reported as kOtherUsers.
    if (Sys().fstatat(descriptor_.Get(), systemName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        lookup.found = errno == ENOENT ? Found::kAbsent : Found::kFailed;
        lookup.error = errno;
        return lookup;
    }
    lookup.owner = named.st_uid;
    if (named.st_uid != Sys().geteuid()) {
        lookup.found = Found::kOtherUsers;
        return lookup;
    }
    if (!S_ISREG(named.st_mode)) {
        lookup.found = Found::kNotAFile;
        return lookup;
    }
    ScopedFd descriptor(RetryAfterSignal(-1, [&] {
        return Sys().openat(descriptor_.Get(), systemName.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    }));
    if (!descriptor.IsValid()) {
        // The object may have been removed since fstatat, which counts as absent and not as a
        // failure.
        lookup.found = errno == ENOENT ? Found::kAbsent : Found::kFailed;
        lookup.error = errno;
        return lookup;
    }
    struct stat opened;
    if (Sys().fstat(descriptor.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != Sys().geteuid()) {
        // Replaced between the look and the open by something that is not to be looked at.
        lookup.found = Found::kNotAFile;
        return lookup;
    }
    lookup.found = Found::kOpened;
    lookup.owner = opened.st_uid;
    // Keeps the fstat result of the opened object, not the earlier look at the name, because
    // RemoveIfUnheld later takes it as the identity of what the descriptor locks.
    lookup.file.emplace(std::move(descriptor), opened);
    return lookup;
}

SharedMemoryFolder::Removal SharedMemoryFolder::RemoveIfUnheld(const std::string& systemName,
                                                               const ObjectFile& file,
                                                               bool dryRun) {
    if (!TryLock(file.Descriptor(), LOCK_EX))
        return Removal::kHeld;
    Removal removal;
    struct stat named;
    // The lock belongs to the object, not to its name. If the name was removed and made again
    // since Open, it leads to another inode that this lock doesn't cover, and unlinking would take
    // away someone else's new object.
    if (Sys().fstatat(descriptor_.Get(), systemName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameObject(named, file.Info())) {
        removal = Removal::kReplaced;
    } else if (dryRun) {
        removal = Removal::kWouldRemove;
    } else if (Sys().unlinkat(descriptor_.Get(), systemName.c_str(), 0) == 0) {
        removal = Removal::kRemoved;
    } else {
        // ENOENT means the name vanished after the check, so nothing is left to remove. errno is
        // read here, before Unlock can change it.
        removal = errno == ENOENT ? Removal::kReplaced : Removal::kFailed;
        error_ = errno;
    }
    Unlock(file.Descriptor());
    return removal;
}

} // namespace zbps
