/*
 * Loops until nothing is left, each pass offering the unwritten rest to Sys().write. If the first
 * write takes 4 of 10 bytes, the next pass offers 6 bytes from offset 4.
 */
#include "Platform/Posix/WriteAll.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <sys/types.h>

namespace zb::posix {

bool WriteAll(int fd, const void* bytes, size_t size) {
    const unsigned char* next = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t written =
            RetryAfterSignal(ssize_t(-1), [&] { return Sys().write(fd, next, size); });
        if (written < 0)
            return false;
        // A write that returns 0 sets no errno, so one is supplied for the caller.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace zb::posix
