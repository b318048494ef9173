// Writing a whole buffer to a descriptor.
//
// WriteAll writes all `size` bytes, going on after a short write and repeating a write that a
// signal interrupts. True when every byte was written (at once for a size of 0); false, with
// errno of the failed write, otherwise: ENOSPC for a full disk, and EIO for a write that wrote
// nothing, which would otherwise be repeated for ever. Some bytes may have been written then.
#pragma once

#include <cstddef>

namespace zb::posix {

bool WriteAll(int fd, const void* bytes, size_t size);

} // namespace zb::posix
