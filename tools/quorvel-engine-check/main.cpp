// quorvel-engine-check: the validator of titling engine bundles, for engine authors and their
// continuous integration (the command line: CommandLine.h).
//
// It checks the bundle's layout and Info.plist and that its executable is a shared object
// exporting the factory with C linkage, without running its code; then it runs the launcher's
// call sequence against the engine in child processes with a checking host: the full run
// (load, create, run, references, threads, teardown), a hidden start, each output device, a
// project that does not exist and, where an X display is at hand, its user interface (a window
// mapped, and closed by the window manager's close request). The calls come in the launcher's
// own order; a seed other than 0 shuffles the optional calls of each run and the output devices
// tried, so that an engine that would break in another order is found, and the seed given again
// makes the same order. One line per check (or one
// JSON document), then a summary line.
//
// Exit status: 0 when every check chosen passed (the user-interface check may be skipped for
// want of a display), 1 when one failed or was skipped, 2 for a wrong command line or a JUnit
// file that cannot be written (found before any check runs).
#include "BundleChecks.h"
#include "CheckReport.h"
#include "ChildCheck.h"
#include "CommandLine.h"
#include "ScenarioRun.h"

#include "Platform/Posix/AtomicReplace.h"
#include "Platform/Posix/SystemCalls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace engine_check;

// The order of a run's calls and devices: Fisher and Yates over the generator's own numbers,
// which the standard fixes, so a seed makes the same order wherever it is given again.
template <typename T>
void Shuffle(std::vector<T>& items, std::mt19937_64& order) {
    for (size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[static_cast<size_t>(order() % i)]);
}

// The scenarios of one repetition, in the order they run, each with its optional calls in the
// launcher's order or, with `order`, shuffled by it: the full run, the further runs (the output
// devices among them shuffled too), the user-interface run.
std::vector<Scenario> Scenarios(std::mt19937_64* order) {
    std::vector<Scenario> scenarios;
    Scenario fullRun;
    fullRun.check = "run";
    fullRun.full = true;
    scenarios.push_back(fullRun);
    Scenario hidden;
    hidden.check = "hidden-start";
    hidden.showUI = false;
    scenarios.push_back(hidden);
    std::vector<const char*> devices(std::begin(kOutputDevices), std::end(kOutputDevices));
    if (order != nullptr)
        Shuffle(devices, *order);
    for (const char* device : devices) {
        Scenario output;
        output.check = std::string("output-device-") + device;
        output.outputDevice = ParseOutputDevice(device);
        scenarios.push_back(output);
    }
    Scenario missingProject;
    missingProject.check = "missing-project";
    missingProject.projectPath =
        (std::filesystem::temp_directory_path() /
         ("quorvel-engine-check-" + std::to_string(::getpid())) / "missing.qvproj")
            .string();
    scenarios.push_back(missingProject);
    Scenario userInterface;
    userInterface.check = "user-interface";
    userInterface.userInterface = true;
    scenarios.push_back(userInterface);
    if (order != nullptr) {
        for (Scenario& scenario : scenarios)
            Shuffle(scenario.optionalCalls, *order);
    }
    return scenarios;
}

// One repetition of the runs of the engine that `options` chooses. The further runs repeat the
// sequence with other options: worth it once the full run completes, when that is chosen too.
CheckReport RunEngine(const Options& options, const BundleFacts& bundle,
                      const std::string& bundleFailure, std::mt19937_64* order) {
    CheckReport report;
    const std::vector<Scenario> scenarios = Scenarios(order);
    const CheckSelection& selection = options.selection;
    bool ran = true;
    for (const Scenario& scenario : scenarios) {
        const std::vector<std::string> checks = ChecksOf(scenario);
        if (!selection.ChoosesAnyOf(checks))
            continue;
        if (!bundle.readyToLoad) {
            for (const std::string& check : checks)
                report.Add({check, Outcome::Skipped, "needs the factory", 0, bundleFailure});
            continue;
        }
        if (!ran) {
            report.Add({scenario.check, Outcome::Skipped, "needs the full run", 0, "run"});
            continue;
        }
        if (scenario.userInterface) {
            if (const DisplayFinding display = FindDisplay(options.settings); !display.usable) {
                // Only a display that was asked for and cannot be had fails the run.
                report.Add({scenario.check, display.asked ? Outcome::Skipped : Outcome::Unavailable,
                            display.reason});
                continue;
            }
        }
        RunInChild(scenario, options.settings, report);
        if (scenario.full)
            ran = report.Passed("run");
    }
    return report;
}

// The JUnit file's replacement, made before anything runs; "" when it is ready, else why not.
std::string PrepareJUnit(const std::string& path,
                         std::optional<zb::posix::FileReplacement>& replacement) {
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..")
        return "names no file";
    struct stat status;
    if (zb::posix::Sys().stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return "is a folder";
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    replacement.emplace(folder, name);
    if (!replacement->IsReady())
        return std::string("cannot be written: ") + std::strerror(errno);
    return "";
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.action == CommandLine::Action::Answered)
        return 0;
    if (line.action == CommandLine::Action::UsageError)
        return kUsageStatus;
    const Options& options = line.options;

    std::optional<zb::posix::FileReplacement> junit;
    if (!options.junit.empty()) {
        if (const std::string problem = PrepareJUnit(options.junit, junit); !problem.empty()) {
            std::fprintf(stderr, "quorvel-engine-check: --junit \"%s\": %s\n",
                         options.junit.c_str(), problem.c_str());
            return kUsageStatus;
        }
    }
    // Seed 0, the default, is the launcher's own order.
    const RunFacts facts{options.settings.bundle, options.seed ? *options.seed : 0u,
                         options.repeat};
    std::mt19937_64 order(facts.seed);
    std::mt19937_64* const shuffle = facts.seed != 0 ? &order : nullptr;

    CheckReport bundleReport;
    const BundleFacts bundle =
        CheckBundle(options.settings.bundle, options.settings.strict, bundleReport);
    std::vector<CheckReport> repetitions;
    for (int repetition = 0; repetition < options.repeat; ++repetition)
        repetitions.push_back(RunEngine(options, bundle, bundleReport.FirstFailure(), shuffle));
    const CheckReport report = CheckReport::Combine(bundleReport, repetitions, options.selection);

    if (options.json)
        std::fputs(report.Json(facts).c_str(), stdout);
    else
        report.Print(stdout, facts);
    std::fflush(stdout);
    if (junit) {
        const std::string document = report.JUnit(facts);
        if (!junit->Commit(document.data(), document.size())) {
            std::fprintf(stderr, "quorvel-engine-check: --junit \"%s\": cannot be written: %s\n",
                         options.junit.c_str(), std::strerror(errno));
            return kUsageStatus;
        }
    }
    return report.AllPassed() ? 0 : 1;
}
