/*
 * Drains a descriptor through a fixed stack buffer, appending each chunk to the caller's string,
 * with failures of read and of allocation both reported through errno.
 */
#include "Platform/Posix/ReadAll.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <new>
#include <stdexcept>

namespace zb::posix {

bool ReadAll(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t got =
            RetryAfterSignal(ssize_t(-1), [&] { return Sys().read(fd, buffer, sizeof buffer); });
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // A throwing append leaves the string as it was, so earlier chunks survive, but the chunk
        // just read is already consumed from `fd`.
        try {
            bytes.append(buffer, static_cast<size_t>(got));
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return false;
        } catch (const std::length_error&) {
            errno = ENOMEM;
            return false;
        }
    }
}

} // namespace zb::posix
