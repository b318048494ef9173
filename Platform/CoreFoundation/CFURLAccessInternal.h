// Internal to the platform layer and its benchmarks: whether a file replacement is flushed to
// disk before it is renamed into place (true unless a benchmark measures the cost of the
// flush). Not part of the installed interface.
#pragma once

namespace zb::cf {

void SetFileReplacementFlushesToDisk(bool flush);

} // namespace zb::cf
