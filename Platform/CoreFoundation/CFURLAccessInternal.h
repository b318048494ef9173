// Internal to the platform layer, the library's file caches, their tests and benchmarks: the
// largest file that is read, the rule that judges a file before it is read, the read itself by
// path, the age of an abandoned replacement, and whether a file replacement is flushed to disk
// before it is renamed into place (true unless a benchmark measures the cost of the flush). Not
// part of the installed interface.
#pragma once

#include "CoreFoundation/CFURLAccess.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/stat.h>

namespace zb::cf {

// CFURLCreateDataAndPropertiesFromResource refuses a file larger than this, unread: 8 MiB, more
// than ten times a preference file of 10,000 values (0.75 MB), so that a huge file planted where a
// reader looks costs it neither the memory nor the time.
inline constexpr size_t kMaximumResourceSize = size_t(8) << 20;

// How long a replacement left behind by a writer (killed between creating it and renaming it
// into place) stays before the next replacement of the same file removes it: one hour after its
// last write, far beyond the flush and rename that follow the last write of a live writer.
inline constexpr std::chrono::hours kAbandonedReplacementAge{1};

void SetFileReplacementFlushesToDisk(bool flush);

// Whether a file path lies directly in the scratch folder ("/tmp"), where every user can write:
// a file there is read only when it is not a symbolic link, belongs to the caller or to root and
// others may not write it.
bool IsInScratchFolder(const std::string& path);

// The judgement of a file's status before a read (0 when the file may be read, otherwise
// kCFURLResourceAccessViolationError): a regular file, trusted when in the scratch folder, no
// larger than kMaximumResourceSize. Made on the descriptor that is read, and by a cache of read
// files on the status of its check, so that both judge alike.
SInt32 JudgeResourceStatus(const struct stat& status, bool inScratchFolder);

// The status of the file at `path` as a read would judge it, without opening it: lstat in the
// scratch folder (where a link is refused), stat elsewhere, then JudgeResourceStatus. 0 when a
// read would go ahead, kCFURLResourceNotFoundError for a missing file (ENOENT, ENOTDIR), else
// another error code (errno set when the status could not be had: the read itself tells then).
// For a cache of read files, which compares `status` with what it kept.
SInt32 StatResource(const std::string& path, struct stat& status);

// Reads the whole file at `path` as CFURLCreateDataAndPropertiesFromResource does, into `bytes`
// (when not null); `status` is then the fstat of the descriptor that was read, taken before the
// read. 0 on success, else the error code that the function reports.
SInt32 ReadResource(const std::string& path, std::string* bytes, struct stat& status);

} // namespace zb::cf
