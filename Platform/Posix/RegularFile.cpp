/*
 * Opens a path, judges the kind and size of what was opened, then reads it into a string under a
 * cap. The size from fstat only sets the first buffer, so the read loop applies the cap again in
 * case the file has grown. Failures travel through errno to the outermost function, which turns
 * them into an empty result and an error number.
 */
#include "Platform/Posix/RegularFile.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/types.h>

namespace zb::posix {

ScopedFd OpenForReading(const std::string& path, bool followLink, struct stat& status) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
    ScopedFd file(RetryAfterSignal(-1, [&] { return Sys().open(path.c_str(), flags, 0); }));
    if (file.IsValid() && Sys().fstat(file.Get(), &status) != 0) {
        // Closing the descriptor may change errno, and the caller needs the one fstat left.
        const int error = errno;
        file.Reset();
        errno = error;
    }
    return file;
}

bool ReadToEnd(int fd, size_t sizeHint, size_t longest, std::string& bytes) {
    try {
        // One byte more than the size fstat gave shows whether the file grew.
        bytes.resize(std::min(sizeHint, longest) + 1);
        size_t filled = 0;
        for (;;) {
            // A regular file gives less than asked only at its end: no read is spent to see it.
            if (filled != 0 && filled < bytes.size())
                break;
            if (filled > longest) {
                errno = EFBIG;
                return false;
            }
            // The buffer stops at one byte over the cap, enough to prove an excess. With sizeHint
            // 4 and longest 10 it grows 5, 10, 11: a file of 10 bytes gets a zero read at the end
            // and passes, while an 11th byte makes filled 11 and gives EFBIG.
            if (filled == bytes.size())
                bytes.resize(std::min(bytes.size() * 2, longest + 1));
            const ssize_t got = RetryAfterSignal(ssize_t(-1), [&] {
                return Sys().read(fd, bytes.data() + filled, bytes.size() - filled);
            });
            if (got < 0)
                return false;
            if (got == 0)
                break;
            filled += static_cast<size_t>(got);
        }
        bytes.resize(filled);
        return true;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    } catch (const std::length_error&) {
        errno = ENOMEM;
        return false;
    }
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t longest, int* error) {
    int ignored;
    int& failure = error != nullptr ? *error : ignored;
    failure = 0;
    struct stat status;
    const ScopedFd file = OpenForReading(path, true, status);
    if (!file.IsValid()) {
        failure = errno;
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        failure = EINVAL;
        return std::nullopt;
    }
    if (static_cast<unsigned long long>(status.st_size) > longest) {
        failure = EFBIG;
        return std::nullopt;
    }
    std::string bytes;
    if (!ReadToEnd(file.Get(), static_cast<size_t>(status.st_size), longest, bytes)) {
        failure = errno;
        return std::nullopt;
    }
    return bytes;
}

} // namespace zb::posix
