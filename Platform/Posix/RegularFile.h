// Reading a small file that the platform layer consults (a bundle's Info.plist, the user's
// user-dirs.dirs), internal to the platform layer.
//
// Only a regular file is read: the path is opened without blocking and judged by fstat on the
// opened descriptor, so a FIFO or a device at the path never hangs the caller. The descriptor
// is close-on-exec and closed before the call returns.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace zb::posix {

// The file's bytes; nullopt when it cannot be opened, is not a regular file or is larger than
// `longest` bytes.
std::optional<std::string> ReadRegularFile(const std::string& path, off_t longest);

} // namespace zb::posix
