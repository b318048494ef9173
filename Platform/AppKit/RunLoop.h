// RunLoop: the run loop of one thread, which waits for its sources to fire.
//
// Each thread has its own, RunLoop::Current(), used only by that thread. A source is a
// descriptor that becomes readable when it fires, such as a QuitRequest's wake-up source; the
// pass drains it (eventfd semantics) so that it fires once per signal. A source is held for the
// life of a RunLoop::Source object.
//
// RunUntil(deadline) is one pass: it returns true after a source fired or when the deadline
// came, and false at once when the run loop has no source (there is nothing to run), or when
// the system refused to wait. A signal that interrupts the wait does not end the pass early.
#pragma once

#include <chrono>
#include <vector>

namespace zb::appkit {

class RunLoop {
public:
    using Clock = std::chrono::steady_clock;

    static RunLoop& Current();

    bool RunUntil(Clock::time_point deadline);

    // Holds `descriptor` as a source of `runLoop` while it lives. A negative descriptor adds
    // nothing.
    class Source {
    public:
        Source(RunLoop& runLoop, int descriptor);
        ~Source();
        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;

    private:
        RunLoop& runLoop_;
        int descriptor_;
    };

    RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    std::vector<int> sources_;
};

} // namespace zb::appkit
