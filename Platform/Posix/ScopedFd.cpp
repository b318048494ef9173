/*
 * Makes the one close call that ScopedFd relies on; errno is read only after it fails.
 */
#include "Platform/Posix/ScopedFd.h"

#include "Platform/Posix/SystemCalls.h"

#include <cerrno>

namespace zb::posix {

bool CloseDescriptor(int fd) {
    return Sys().close(fd) == 0 || errno == EINTR;
}

} // namespace zb::posix
