// Reading a whole regular file: the one rule of the layer for every file that is read in one
// piece (a preference file, a bundle's Info.plist, the user's user-dirs.dirs, a library
// caller's file).
//
// Only a regular file is read: the path is opened without blocking, close-on-exec and never as
// a controlling terminal, then judged by fstat on the opened descriptor, so a FIFO, a device
// or a folder at the path is refused at once and never hangs the caller. A file larger than
// the caller's cap (`longest` bytes) is refused unread. The file is then read to its end: bytes
// it gained while being read are part of the result as long as the whole stays within the cap
// (past it the read is refused), and a file that shrank gives what it held at its end. Reads
// that a signal interrupts are repeated. Every descriptor is closed before the call returns.
#pragma once

#include "Platform/Posix/ScopedFd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace zb::posix {

// Opens `path` for reading as above (without following a symbolic link in its last component
// when `followLink` is false) and fstats it into `status`. An owner of nothing, errno set by
// the failed open or fstat, when either fails. The kind and size are for the caller to judge.
ScopedFd OpenForReading(const std::string& path, bool followLink, struct stat& status);

// Reads `fd` to its end into `bytes`; `sizeHint` is the size fstat reported. False, with errno
// EFBIG, when the file holds more than `longest` bytes; ENOMEM when the bytes cannot be held;
// else errno of the failed read. `bytes` is unspecified after a failure.
bool ReadToEnd(int fd, size_t sizeHint, size_t longest, std::string& bytes);

// The bytes of the regular file at `path` (followed through links), or nullopt when it cannot
// be opened or read, is not a regular file, or holds more than `longest` bytes. `*error` (when
// not null) is then errno of the failed call, EINVAL for an entry that is not a regular file or
// EFBIG for a file over the cap; 0 after a read.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t longest,
                                           int* error = nullptr);

} // namespace zb::posix
