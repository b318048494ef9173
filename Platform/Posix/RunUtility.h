// Runs one of the system's standard utilities and waits for it.
//
// The utility is started directly (posix_spawn) from its absolute path, never through a command
// shell or PATH, with argv[0] set to that path and then the arguments, each handed over as one
// argument of its own, so no character in an argument can change what is run. The utility
// inherits standard input, output and error and the environment; it starts with an empty signal
// mask and every signal at its default action, as a utility started from a terminal would.
//
// RunUtility returns true exactly when the utility was started and exited normally with status
// 0. A null or relative utility path, a null argument, a failure to start, an end by a signal or
// any other exit status gives false. The call blocks until the utility has ended (the wait is
// repeated when a signal interrupts it) and may be made from any thread.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace zb::posix {

bool RunUtility(const char* utilityPath, std::initializer_list<const char*> arguments);

// Test seam. While an instance lives, RunUtility calls on the thread that made it start nothing
// and hand their argument vector (the utility's path first) to `runner`, whose result they return.
// Instances nest; each restores the runner that was in place before it.
class ScopedUtilityRunnerForTesting {
public:
    using Runner = std::function<bool(const std::vector<std::string>& argv)>;

    explicit ScopedUtilityRunnerForTesting(Runner runner);
    ~ScopedUtilityRunnerForTesting();
    ScopedUtilityRunnerForTesting(const ScopedUtilityRunnerForTesting&) = delete;
    ScopedUtilityRunnerForTesting& operator=(const ScopedUtilityRunnerForTesting&) = delete;

private:
    friend bool RunUtility(const char*, std::initializer_list<const char*>);
    Runner runner_;
    ScopedUtilityRunnerForTesting* previous_;
};

} // namespace zb::posix
