// How fast the launcher starts the engine and how fast it ends on a quit request, with the
// reference engine of the build tree (named by QUORVEL_ENGINE_BUNDLE: the launcher's own costs,
// not those of the titling engine's libraries). Each benchmark times many launcher runs and reports
// the median beside the median of a baseline measured in the same run:
//   StartToInitialize: from spawning the launcher to the engine's first message (written in
//     Initialize), against spawning /bin/true until it has ended;
//   QuitToExit: from SIGTERM to the launcher's end (target: under 20 ms), against SIGTERM to
//     the end of /bin/sleep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 40;

// A child process whose standard error is read through a pipe.
class Child {
public:
    Child(std::vector<std::string> argv, std::vector<std::string> environment) {
        std::vector<std::string> envStorage = std::move(environment);
        for (char** variable = environ; *variable != nullptr; ++variable)
            envStorage.emplace_back(*variable);
        std::vector<char*> args, envp;
        for (std::string& argument : argv)
            args.push_back(argument.data());
        for (std::string& variable : envStorage)
            envp.push_back(variable.data());
        args.push_back(nullptr);
        envp.push_back(nullptr);
        int errors[2];
        if (pipe2(errors, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(errors[1]);
        errors_ = errors[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (errors_ >= 0)
            close(errors_);
    }

    // Reads standard error until `text` appears in it; false at its end or after 10 s.
    bool WaitForText(const std::string& text) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (seen_.find(text) == std::string::npos) {
            pollfd descriptor = {errors_, POLLIN, 0};
            const int ready = poll(&descriptor, 1, 100);
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready > 0) {
                char buffer[4096];
                const ssize_t got = read(errors_, buffer, sizeof buffer);
                if (got <= 0)
                    return false;
                seen_.append(buffer, static_cast<size_t>(got));
            }
            if (Clock::now() > deadline)
                return false;
        }
        return true;
    }

    void Signal(int signalNumber) const { kill(pid_, signalNumber); }
    void Wait() {
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int errors_ = -1;
    std::string seen_;
};

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::vector<std::string> Launcher() {
    return {ZB_LAUNCHER_PATH, "-SHOWUI", "0"};
}

// The environment of a launcher run with the reference engine and `closing` (its delay).
std::vector<std::string> ReferenceEngine(const char* closing) {
    return {"QUORVEL_ENGINE_BUNDLE=" ZB_REFERENCE_ENGINE_BUNDLE, closing};
}

void Report(benchmark::State& state, double launcher, double baseline, bool failed) {
    if (failed)
        state.SkipWithError("a run did not reach its mark");
    state.counters["launcher_ms"] = launcher;
    state.counters["baseline_ms"] = baseline;
    state.counters["ratio"] = baseline > 0 ? launcher / baseline : 0.0;
}

void StartToInitialize(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> launcher, baseline;
        bool failed = false;
        for (int run = 0; run < kRuns; ++run) {
            auto start = Clock::now();
            {
                Child child(Launcher(), ReferenceEngine("QUORVEL_REFERENCE_ENGINE_CLOSE_MS=0"));
                failed |= !child.Started() || !child.WaitForText("initialised");
                launcher.push_back(Milliseconds(Clock::now() - start));
                child.Wait();
            }
            start = Clock::now();
            Child trivial({"/bin/true"}, {});
            trivial.Wait();
            baseline.push_back(Milliseconds(Clock::now() - start));
        }
        state.SetIterationTime(Median(launcher) / 1000.0);
        Report(state, Median(launcher), Median(baseline), failed);
    }
}

void QuitToExit(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> launcher, baseline;
        bool failed = false;
        for (int run = 0; run < kRuns; ++run) {
            {
                Child child(Launcher(),
                            ReferenceEngine("QUORVEL_REFERENCE_ENGINE_CLOSE_MS=600000"));
                // "UI shown" would need -SHOWUI 1; the last step before the wait here is Start.
                failed |= !child.Started() || !child.WaitForText("closes in");
                const auto start = Clock::now();
                child.Signal(SIGTERM);
                child.Wait();
                launcher.push_back(Milliseconds(Clock::now() - start));
            }
            Child sleeper({"/bin/sleep", "600"}, {});
            const auto start = Clock::now();
            sleeper.Signal(SIGTERM);
            sleeper.Wait();
            baseline.push_back(Milliseconds(Clock::now() - start));
        }
        state.SetIterationTime(Median(launcher) / 1000.0);
        Report(state, Median(launcher), Median(baseline), failed);
    }
}

BENCHMARK(StartToInitialize)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(QuitToExit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
