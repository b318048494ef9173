/*
 * Builds a null-terminated argument vector, then either hands it to the calling thread's test
 * runner or spawns the utility and waits for it. Arguments are checked before that choice, so a
 * test sees the same refusals as a real run. The strings are not copied for the spawn; the
 * caller's pointers need to last only for this blocking call.
 */
#include "Platform/Posix/RunUtility.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/SystemCalls.h"

#include <csignal>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <utility>

// Declared outside the namespace so that it names the C library's variable and not a new one in
// zb::posix.
extern char** environ;

namespace zb::posix {

namespace {

thread_local ScopedUtilityRunnerForTesting* currentTestRunner = nullptr;

// Spawn attributes owned for the length of one start.
class SpawnAttributes {
public:
    SpawnAttributes() : valid_(::posix_spawnattr_init(&attributes_) == 0) {}
    ~SpawnAttributes() {
        if (valid_)
            ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // An empty signal mask and default actions: a caller that blocks or ignores signals (a
    // process that takes its signals through signalfd, say) must not hand that on to cp or rm.
    bool ResetSignals() {
        if (!valid_)
            return false;
        sigset_t none, all;
        // Both flags are needed: posix_spawn ignores the mask and the default set in the
        // attributes unless the matching flag is on.
        return ::sigemptyset(&none) == 0 && ::sigfillset(&all) == 0 &&
               ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
               ::posix_spawnattr_setflags(&attributes_,
                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    const posix_spawnattr_t* Get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    bool valid_;
};

bool WaitForSuccess(pid_t child) {
    int status = 0;
    const pid_t ended =
        RetryAfterSignal(pid_t(-1), [&] { return Sys().waitpid(child, &status, 0); });
    // The exit status means something only after a normal exit, so WIFEXITED is tested first; a
    // failed wait leaves ended at -1 and counts as failure.
    return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

ScopedUtilityRunnerForTesting::ScopedUtilityRunnerForTesting(Runner runner)
    : runner_(std::move(runner)), previous_(currentTestRunner) {
    currentTestRunner = this;
}

ScopedUtilityRunnerForTesting::~ScopedUtilityRunnerForTesting() {
    currentTestRunner = previous_;
}

bool RunUtility(const char* utilityPath, std::initializer_list<const char*> arguments) {
    if (utilityPath == nullptr || utilityPath[0] != '/')
        return false;
    std::vector<char*> argv;
    // Two more than the arguments: the path in front and the null that ends the vector.
    argv.reserve(arguments.size() + 2);
    // posix_spawn takes char* const[]; the utility never writes through these pointers.
    argv.push_back(const_cast<char*>(utilityPath));
    for (const char* argument : arguments) {
        if (argument == nullptr)
            return false;
        argv.push_back(const_cast<char*>(argument));
    }
    argv.push_back(nullptr);

    if (currentTestRunner != nullptr) {
        // Calling an empty std::function would throw, so an instance without a runner reports
        // failure.
        if (!currentTestRunner->runner_)
            return false;
        // The closing null is left out, as a std::string cannot be made from a null pointer.
        return currentTestRunner->runner_(std::vector<std::string>(argv.begin(), argv.end() - 1));
    }

    SpawnAttributes attributes;
    if (!attributes.ResetSignals())
        return false;
    pid_t child = 0;
    // posix_spawn returns the error number itself rather than -1, so anything but 0 means that
    // there is no child to wait for.
    if (Sys().posix_spawn(&child, utilityPath, nullptr, attributes.Get(), argv.data(), environ) !=
        0)
        return false;
    return WaitForSuccess(child);
}

} // namespace zb::posix
