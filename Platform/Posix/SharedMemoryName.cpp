/*
 * Runs lstat on a shared-memory object's path; a leading slash in the name only doubles the
 * separator.
 */
#include "Platform/Posix/SharedMemoryName.h"

#include "Platform/Posix/SystemCalls.h"

namespace zb::posix {

int LstatSharedMemoryName(const std::string& systemName, struct stat* status) {
    return Sys().lstat(("/dev/shm/" + systemName).c_str(), status);
}

} // namespace zb::posix
