// Internal to the platform layer, its tests and its benchmarks: the largest file that is read,
// the age of an abandoned replacement, and whether a file replacement is flushed to disk before it
// is renamed into place (true unless a benchmark measures the cost of the flush). Not part of the
// installed interface.
#pragma once

#include <chrono>
#include <cstddef>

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

} // namespace zb::cf
