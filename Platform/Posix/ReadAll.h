// Reading a descriptor to its end: a pipe, a terminal or a file of any kind.
//
// ReadAll appends to `bytes` what reads of `fd` give until one gives nothing (the end of the
// input), repeating a read that a signal interrupts; a short read is no end, as a pipe gives
// what has been written so far. True at the end; false, with errno of the failed read (ENOMEM
// when the bytes cannot be held), otherwise, `bytes` then holding what was read before. For a
// regular file whose size is known, RegularFile.h reads in fewer calls.
#pragma once

#include <string>

namespace zb::posix {

bool ReadAll(int fd, std::string& bytes);

} // namespace zb::posix
