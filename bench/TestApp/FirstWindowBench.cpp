// How long it takes from starting the launcher to the titling engine's first window, on an X
// server of the benchmark's own (Debian's Xvfb), beside a bare GTK 4 program that shows one
// empty window (BareGtkWindow), measured in turn in the same run:
//   StartToFirstWindow: from spawning the program to its first mapped window (the X server's
//     view, polled every millisecond), median over the runs with the fastest and the slowest;
//     for the launcher also to the first picture of the window that shows the lower third.
// The ratio is the launcher's median over the baseline's. A report, not a target.
#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"
#include "Support/XServer.h"
#include "TitlingEngine/LowerThirdStyle.h"
#include "X11Windows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using zb::test::ProgramRun;
constexpr int kRuns = 20;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Spread {
    double median = 0, fastest = 0, slowest = 0;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

bool ShowsTheNameBar(const zb::x11::WindowImage& image) {
    for (const uint32_t pixel : image.pixels)
        if (pixel == titling::kNameBarColour)
            return true;
    return false;
}

// Spawns `program` on `display` and times it to its first mapped window (and, when `drawn` is
// given, to the first picture of it that shows the name bar); false when it got none in 20 s.
bool TimeFirstWindow(zb::x11::X11Connection& x11, const zb::test::XServer& server,
                     const std::filesystem::path& folder, const std::string& program,
                     const std::vector<std::string>& arguments, double* mapped, double* drawn) {
    const auto start = Clock::now();
    ProgramRun run(folder, program, arguments, {server.Variable(), "WAYLAND_DISPLAY="});
    const auto deadline = start + std::chrono::seconds(20);
    zb::x11::WindowId window = 0;
    while (window == 0 && Clock::now() < deadline) {
        const auto windows = x11.MappedWindowsOf(run.Pid());
        if (!windows.empty())
            window = windows.back();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *mapped = Milliseconds(Clock::now() - start);
    bool shown = window != 0;
    if (shown && drawn != nullptr) {
        shown = false;
        while (!shown && Clock::now() < deadline)
            shown = ShowsTheNameBar(x11.Capture(window));
        *drawn = Milliseconds(Clock::now() - start);
    }
    run.Signal(SIGTERM);
    run.Wait(std::chrono::seconds(20));
    return shown;
}

void StartToFirstWindow(benchmark::State& state) {
    const zb::test::XServer server;
    const auto x11 =
        server.IsRunning() ? zb::x11::X11Connection::Open(server.Name().c_str()) : nullptr;
    if (x11 == nullptr) {
        state.SkipWithError(zb::test::XServer::SkipReason());
        return;
    }
    const zb::test::ScratchFolder scratch("FirstWindowBench");
    for (auto _ : state) {
        std::vector<double> launcherMapped, launcherDrawn, baselineMapped;
        bool failed = false;
        for (int run = 0; run < kRuns; ++run) {
            double mapped = 0, drawn = 0;
            failed |= !TimeFirstWindow(*x11, server, scratch.path(), ZB_LAUNCHER_PATH,
                                       {"-PROJECTFILE", ZB_SAMPLE_PROJECT}, &mapped, &drawn);
            launcherMapped.push_back(mapped);
            launcherDrawn.push_back(drawn);
            failed |= !TimeFirstWindow(*x11, server, scratch.path(), ZB_BARE_GTK_WINDOW, {},
                                       &mapped, nullptr);
            baselineMapped.push_back(mapped);
        }
        const Spread launcher = SpreadOf(launcherMapped), baseline = SpreadOf(baselineMapped),
                     drawnSpread = SpreadOf(launcherDrawn);
        state.SetIterationTime(launcher.median / 1000.0);
        if (failed)
            state.SkipWithError("a run showed no window in time");
        state.counters["launcher_ms"] = launcher.median;
        state.counters["launcher_fastest_ms"] = launcher.fastest;
        state.counters["launcher_slowest_ms"] = launcher.slowest;
        state.counters["drawn_ms"] = drawnSpread.median;
        state.counters["baseline_ms"] = baseline.median;
        state.counters["baseline_fastest_ms"] = baseline.fastest;
        state.counters["baseline_slowest_ms"] = baseline.slowest;
        state.counters["ratio"] = baseline.median > 0 ? launcher.median / baseline.median : 0.0;
    }
}

BENCHMARK(StartToFirstWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
