// SharedMemoryName: where a shared-memory object's name lives, for the checks that must not need
// a descriptor.
//
// On Linux the object that shm_open names N is the file N of /dev/shm (it is opened there without
// following a link), so whether a name still leads to an object can be looked at with lstat
// alone: a check that needs no descriptor cannot fail for want of one, as it would under a low
// descriptor limit. LstatSharedMemoryName() is lstat of that file through Sys(): 0, or -1 with
// errno (ENOENT when no object has the name).
#pragma once

#include <string>
#include <sys/stat.h>

namespace zb::posix {

int LstatSharedMemoryName(const std::string& systemName, struct stat* status);

} // namespace zb::posix
