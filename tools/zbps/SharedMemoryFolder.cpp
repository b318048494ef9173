/*
 * Gives access to the shared-memory folder through one directory descriptor, opened in the
 * constructor and used for each later lookup and removal. Open returns a Lookup, which carries an
 * ObjectFile owning its own descriptor when the object is a regular file of the caller; IsHeld,
 * ReadText and RemoveIfUnheld then work on that descriptor with non-blocking flock calls. For a
 * removal, the ObjectFile obtained from Open is passed back in, so that the name can be checked
 * against the object that was judged. Failures are kept as errno values, not thrown.
 */
#include "tools/zbps/SharedMemoryFolder.h"

#include "Platform/Posix/Eintr.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zbps {
namespace {

// The longest system name: 2^64 - 1 has twenty digits.
constexpr size_t kLongestSystemName = 20;

// Goes through RetryAfterSignal so that an interrupted call is not mistaken for a refused lock.
int RetryFlock(int descriptor, int operation) {
    return zb::posix::RetryAfterSignal(-1, [&] { return ::flock(descriptor, operation); });
}

// Accepts one to twenty digits, so "." and ".." drop out along with other names. A digit at index
// 20 would be the twenty-first and is refused; the numeric value itself is not checked against
// 2^64 - 1.
bool CanBeSystemName(const char* name) {
    size_t length = 0;
    for (; name[length] != '\0'; ++length)
        if (name[length] < '0' || name[length] > '9' || length == kLongestSystemName)
            return false;
    return length > 0;
}

bool SameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

ObjectFile::~ObjectFile() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

ObjectFile::ObjectFile(ObjectFile&& other) noexcept
    : descriptor_(other.descriptor_), info_(other.info_) {
    // The moved-from object gives up the descriptor, so it is closed once only.
    other.descriptor_ = -1;
}

bool ObjectFile::IsHeld() const {
    // An exclusive lock conflicts with a shared or exclusive lock taken through any other open of
    // the file. Any other failure also counts as held, so an error never makes a marker look
    // stale.
    if (RetryFlock(descriptor_, LOCK_EX | LOCK_NB) != 0)
        return true;
    // The probe really takes the lock; until this release, another process's non-blocking attempt
    // would fail.
    RetryFlock(descriptor_, LOCK_UN);
    return false;
}

std::optional<std::string> ObjectFile::ReadText(size_t longest) const {
    // A shared lock coexists with other readers and is refused only while a writer holds an
    // exclusive one, so the bytes are not read in the middle of a change by a writer that locks.
    if (RetryFlock(descriptor_, LOCK_SH | LOCK_NB) != 0)
        return std::nullopt;
    struct stat now;
    std::optional<std::string> text;
    if (::fstat(descriptor_, &now) == 0) {
        // Read no further than the object reaches now, whatever size it had when it was opened.
        std::string bytes(std::min(static_cast<size_t>(std::max<off_t>(now.st_size, 0)), longest),
                          '\0');
        size_t got = 0;
        // pread may return fewer bytes than asked, hence the loop. It stops early at the end of
        // the file or on an error and keeps what it has. The explicit offset leaves the file
        // position alone, so repeated calls start from the beginning.
        while (got < bytes.size()) {
            const ssize_t read = zb::posix::RetryAfterSignal(ssize_t{-1}, [&] {
                return ::pread(descriptor_, bytes.data() + got, bytes.size() - got,
                               static_cast<off_t>(got));
            });
            if (read <= 0)
                break;
            got += static_cast<size_t>(read);
        }
        bytes.resize(got);
        // The text ends at the first NUL; without one, find gives npos and all the bytes are kept.
        text = bytes.substr(0, bytes.find('\0'));
    }
    RetryFlock(descriptor_, LOCK_UN);
    return text;
}

SharedMemoryFolder::SharedMemoryFolder() {
    descriptor_ = ::open(kPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Construction does not fail; the saved errno is what Open later reports for each name.
    if (descriptor_ < 0)
        error_ = errno;
}

SharedMemoryFolder::~SharedMemoryFolder() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::optional<std::vector<std::string>> SharedMemoryFolder::SystemNames() {
    if (!IsOpen())
        return std::nullopt;
    // A descriptor of its own: readdir owns and closes it, and starts at the beginning.
    const int listing = ::openat(descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (folder == nullptr) {
        // Saved before close, which may overwrite errno.
        error_ = errno;
        if (listing >= 0)
            ::close(listing);
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (CanBeSystemName(entry->d_name))
            names.emplace_back(entry->d_name);
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
    }
    const int readError = errno;
    ::closedir(folder);
    // A partial list is discarded, so that callers do not take it for the complete one.
    if (readError != 0) {
        error_ = readError;
        return std::nullopt;
    }
    // Shorter names first, then by text, which is numeric order for numbers without leading zeros:
    // "9" comes before "10".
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
    // Examines the entry itself, not a link's target, so the caller's own symbolic link ends up as
    // kNotAFile.
    if (::fstatat(descriptor_, systemName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        lookup.found = errno == ENOENT ? Found::kAbsent : Found::kFailed;
        lookup.error = errno;
        return lookup;
    }
    lookup.owner = named.st_uid;
    if (named.st_uid != ::geteuid()) {
        lookup.found = Found::kOtherUsers;
        return lookup;
    }
    if (!S_ISREG(named.st_mode)) {
        lookup.found = Found::kNotAFile;
        return lookup;
    }
    // O_NOFOLLOW and O_NONBLOCK cover an entry swapped since the look: a link is refused, and a
    // FIFO does not block the open.
    const int descriptor = zb::posix::RetryAfterSignal(-1, [&] {
        return ::openat(descriptor_, systemName.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (descriptor < 0) {
        lookup.found = errno == ENOENT ? Found::kAbsent : Found::kFailed;
        lookup.error = errno;
        return lookup;
    }
    struct stat opened;
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid()) {
        // Replaced between the look and the open by something that is not to be looked at.
        ::close(descriptor);
        lookup.found = Found::kNotAFile;
        return lookup;
    }
    lookup.found = Found::kOpened;
    lookup.owner = opened.st_uid;
    // From here the ObjectFile owns the descriptor. It stores the stat of the opened file, not of
    // the name, and RemoveIfUnheld compares against that.
    lookup.file.emplace(descriptor, opened);
    return lookup;
}

SharedMemoryFolder::Removal SharedMemoryFolder::RemoveIfUnheld(const std::string& systemName,
                                                               const ObjectFile& file,
                                                               bool dryRun) {
    // The exclusive lock stays held through the comparison and the unlink, so no process can take
    // a lock on this object in between. A dry run takes it too and so reports the same obstacles.
    if (RetryFlock(file.Descriptor(), LOCK_EX | LOCK_NB) != 0)
        return Removal::kHeld;
    Removal removal;
    struct stat named;
    // The name may be gone or lead to a newer object by now. If inode 50 was judged stale but the
    // name now leads to inode 51, the new object is left alone.
    if (::fstatat(descriptor_, systemName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameObject(named, file.Info())) {
        removal = Removal::kReplaced;
    } else if (dryRun) {
        removal = Removal::kWouldRemove;
    } else if (::unlinkat(descriptor_, systemName.c_str(), 0) == 0) {
        removal = Removal::kRemoved;
    } else {
        // ENOENT means the name vanished after the comparison, which counts as replaced and not as
        // a failure.
        removal = errno == ENOENT ? Removal::kReplaced : Removal::kFailed;
        error_ = errno;
    }
    RetryFlock(file.Descriptor(), LOCK_UN);
    return removal;
}

} // namespace zbps
