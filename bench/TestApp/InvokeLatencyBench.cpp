// How long a call that a worker thread hands to the main loop with g_main_context_invoke waits
// before it runs on the main thread, as an engine's user-interface work does: through the
// launcher's own application loop (zb::appkit::Application::Run, its worker a
// zb::appkit::Thread) beside a bare GLib loop (g_main_loop_run on the default context, its
// worker a plain pthread), in the same run.
//
// The application's Run is once per process, and how fast an idle processor wakes changes with
// the machine's load, so the two are measured in turns: each round runs this program again as a
// child that runs one of the two loops on its main thread while its worker hands kCallsPerRound
// calls to it, one at a time, each to an idle loop (the worker waits a little between calls),
// and sends back how long each waited; the rounds alternate which loop goes first, and every
// child keeps its two threads on the same two processors (StayOnProcessor). The benchmark
// reports the median and the 99th percentile of all the waits of each loop in microseconds
// (application_median_us, application_p99_us, bare_median_us, bare_p99_us) and the application's
// over the bare loop's (ratio_median, ratio_p99; goal: at most 1.5).
#include "AppKit/Application.h"
#include "AppKit/Thread.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 20;
constexpr int kCallsPerRound = 1000;
// The first calls of a fresh process meet cold caches and lazy set-up; they are not counted.
constexpr int kWarmUpCalls = 100;
// Long enough for the main thread to be back in the loop's poll before the next call.
constexpr auto kIdleBetweenCalls = std::chrono::microseconds(100);
constexpr char kBareOption[] = "--measure-bare-loop";
constexpr char kApplicationOption[] = "--measure-application-loop";
// A child's exit status when a call ran on its worker: nobody owned the main context.
constexpr int kRanOnWorker = 3;

// ---- In the child: one loop, one worker ------------------------------------------------------

// Which processor the calling thread runs on: `index` 0 for the main thread, 1 for the worker,
// counted from the end of the processors the program may use. Every child puts its two threads
// on the same two, since a wake-up costs more or less with where the scheduler happens to place
// them, and that would weigh more than what the loops differ in.
void StayOnProcessor(int index) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    int seen = 0;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &allowed) || seen++ != index)
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

struct Call {
    Clock::time_point ran;
    bool onMainThread = false;
    std::atomic<bool> done{false};
};

gboolean RunCall(gpointer data) {
    auto& call = *static_cast<Call*>(data);
    call.ran = Clock::now();
    call.onMainThread = syscall(SYS_gettid) == getpid();
    call.done.store(true, std::memory_order_release);
    call.done.notify_one();
    return G_SOURCE_REMOVE;
}

// On the worker: hands the calls to the main loop and writes each wait (microseconds, as
// doubles) to standard output. False when a call ran elsewhere than on the main thread.
bool HandCallsToTheMainLoop() {
    StayOnProcessor(1);
    std::vector<double> waits;
    waits.reserve(kCallsPerRound);
    bool onMainThread = true;
    for (int i = 0; i < kWarmUpCalls + kCallsPerRound; ++i) {
        Call call;
        const Clock::time_point handed = Clock::now();
        g_main_context_invoke(nullptr, &RunCall, &call);
        call.done.wait(false, std::memory_order_acquire);
        onMainThread = onMainThread && call.onMainThread;
        if (i >= kWarmUpCalls)
            waits.push_back(std::chrono::duration<double, std::micro>(call.ran - handed).count());
        std::this_thread::sleep_for(kIdleBetweenCalls);
    }
    const char* bytes = reinterpret_cast<const char*>(waits.data());
    size_t left = waits.size() * sizeof(double);
    while (left > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        bytes += written;
        left -= static_cast<size_t>(written);
    }
    return onMainThread;
}

gboolean QuitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

int MeasureBareLoop() {
    StayOnProcessor(0);
    GMainLoop* const loop = g_main_loop_new(nullptr, FALSE);
    struct Run {
        GMainLoop* loop;
        pthread_t worker{};
        bool onMainThread = false;
    } run{loop};
    // Started from inside the running loop, so that the loop owns the default context before
    // the first call is handed to it.
    g_idle_add(
        [](gpointer data) -> gboolean {
            pthread_create(
                &static_cast<Run*>(data)->worker, nullptr,
                [](void* started) -> void* {
                    auto& self = *static_cast<Run*>(started);
                    self.onMainThread = HandCallsToTheMainLoop();
                    g_main_context_invoke(nullptr, &QuitLoop, self.loop);
                    return nullptr;
                },
                data);
            return G_SOURCE_REMOVE;
        },
        &run);
    g_main_loop_run(loop);
    pthread_join(run.worker, nullptr);
    g_main_loop_unref(loop);
    return run.onMainThread ? 0 : kRanOnWorker;
}

class MeasuringThread final : public zb::appkit::Thread, public zb::appkit::ApplicationDelegate {
public:
    bool OpenFile(const char*) override { return false; }
    void DidFinishLaunching() override {
        if (!Start())
            zb::appkit::Application::Shared().Terminate(this);
    }
    bool OnMainThread() const { return onMainThread_; }

protected:
    void Main() override {
        onMainThread_ = HandCallsToTheMainLoop();
        zb::appkit::Application::Shared().Terminate(this);
    }

private:
    bool onMainThread_ = false;
};

int MeasureApplicationLoop(char* program) {
    StayOnProcessor(0);
    MeasuringThread worker;
    zb::appkit::Application& application = zb::appkit::Application::Shared();
    application.SetDelegate(&worker);
    char* argv[] = {program, nullptr};
    application.Run(1, argv);
    return worker.OnMainThread() ? 0 : kRanOnWorker;
}

// ---- In the benchmark: the rounds --------------------------------------------------------------

// Runs this program as a child that measures one loop; appends its waits to `waits`. False
// when the child could not run or did not measure.
bool MeasureInChild(const char* option, std::vector<double>& waits) {
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return false;
    std::string self = "/proc/self/exe", argument = option;
    char* argv[] = {self.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t child = -1;
    const bool spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    std::vector<char> bytes;
    char buffer[1 << 16];
    for (ssize_t got; spawned && (got = read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close(output[0]);
    int status = -1;
    while (spawned && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!spawned || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        bytes.size() != kCallsPerRound * sizeof(double))
        return false;
    const size_t before = waits.size();
    waits.resize(before + kCallsPerRound);
    std::memcpy(waits.data() + before, bytes.data(), bytes.size());
    return true;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(fraction * double(values.size())));
    return values[std::max<size_t>(rank, 1) - 1];
}

void InvokeToMainThread(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> application, bare;
        bool measured = true;
        for (int round = 0; round < kRounds && measured; ++round) {
            // Each loop goes first in every other round.
            if (round % 2 == 0)
                measured = MeasureInChild(kBareOption, bare) &&
                           MeasureInChild(kApplicationOption, application);
            else
                measured = MeasureInChild(kApplicationOption, application) &&
                           MeasureInChild(kBareOption, bare);
        }
        if (!measured) {
            state.SkipWithError("a child did not measure (or a call ran on its worker)");
            return;
        }
        const double applicationMedian = Percentile(application, 0.5);
        const double applicationP99 = Percentile(application, 0.99);
        const double bareMedian = Percentile(bare, 0.5);
        const double bareP99 = Percentile(bare, 0.99);
        state.SetIterationTime(applicationMedian / 1e6);
        state.counters["application_median_us"] = applicationMedian;
        state.counters["application_p99_us"] = applicationP99;
        state.counters["bare_median_us"] = bareMedian;
        state.counters["bare_p99_us"] = bareP99;
        state.counters["ratio_median"] = bareMedian > 0 ? applicationMedian / bareMedian : 0.0;
        state.counters["ratio_p99"] = bareP99 > 0 ? applicationP99 / bareP99 : 0.0;
    }
}

BENCHMARK(InvokeToMainThread)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kBareOption) == 0)
        return MeasureBareLoop();
    if (argc == 2 && std::strcmp(argv[1], kApplicationOption) == 0)
        return MeasureApplicationLoop(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
