// What the example engines say on standard error: one short line for each thing they are asked
// to do, begun with the engine's name, so that a user who runs the launcher from a shell sees
// what happened. Each line goes out in one write, so that lines said on different threads never
// mix. Built into each engine beside Include/QuorvelInterfaces.h; needs nothing else.
#pragma once

#include <cstdint>

namespace examples {

class EngineMessages {
public:
    // `engineName` is kept, not copied: a literal.
    explicit EngineMessages(const char* engineName) : engineName_(engineName) {}

    // A line "<engine name>: <formatted text>"; a text longer than 1000 bytes is cut.
    void Say(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    const char* engineName_;
};

// The keyword of an output device number as the launcher's -OUTPUTDEVICE takes it ("NDI" for
// 4), "unknown" for a number outside 0 to 6.
const char* OutputDeviceName(int32_t device);

// The number of milliseconds in the environment variable `name`, or `fallback` when it is
// unset, empty, not a whole number or negative.
long MillisecondsFromEnvironment(const char* name, long fallback);

} // namespace examples
