// An event counter (eventfd): a descriptor that becomes readable once it is signalled, for
// waking a thread that polls it, internal to the platform layer and the launcher.
//
// The counter is close-on-exec and non-blocking, so that signalling and draining never wait.
// Signalling adds one (a counter that is already non-zero stays readable, which is all a waiter
// needs); draining reads the count back to zero, so that one poll sees each signal once.
// Interrupted writes and reads are repeated; nothing else is reported.
#pragma once

#include "Platform/Posix/ScopedFd.h"

namespace zb::posix {

// A new counter at zero; owns nothing (errno set) when the system gives no descriptor.
ScopedFd MakeEventCounter();

// Makes `counter` readable; nothing for a negative one. Async-signal-safe once a counter has been
// made (MakeEventCounter prepares the layer's table), and errno is left as it was.
void SignalEventCounter(int counter) noexcept;

// Reads `counter` back to zero; nothing when it was not signalled.
void DrainEventCounter(int counter);

} // namespace zb::posix
