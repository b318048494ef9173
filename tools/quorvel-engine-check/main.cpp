// quorvel-engine-check: the validator of titling engine bundles, for engine authors and their
// continuous integration.
//
//   quorvel-engine-check [--strict] [--timeout SECONDS] [--wait MILLISECONDS]
//                        [--display NAME] [--junit FILE] [--engine-output] BUNDLE
//
// It checks the bundle's layout and Info.plist and that its executable is a shared object
// exporting the factory with C linkage, without running its code; then it runs the launcher's
// call sequence against the engine in child processes with a checking host: the full run
// (load, create, run, references, threads, teardown), a hidden start, each output device, a
// project that does not exist and, where an X display is at hand, its user interface (a window
// mapped, and closed by the window manager's close request). One line per check, then a
// summary line.
//
// Exit status: 0 when every check passed (the user-interface check may be skipped for want of
// a display), 1 when one failed or was skipped, 2 for a wrong command line or a JUnit file that
// cannot be written.
#include "BundleChecks.h"
#include "CheckReport.h"
#include "ChildCheck.h"
#include "ScenarioRun.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace engine_check;

constexpr char kUsage[] =
    "Usage: quorvel-engine-check [--strict] [--timeout SECONDS] [--wait MILLISECONDS]\n"
    "                            [--display NAME] [--junit FILE] [--engine-output] BUNDLE\n"
    "       quorvel-engine-check --help | --version\n"
    "Checks the titling engine bundle BUNDLE (a Host.bundle folder) as the launcher would run\n"
    "it. Exit status 0 when every check passed, 1 otherwise, 2 for a wrong command line.\n"
    "  --strict           also fail what the launcher tolerates (see the manual)\n"
    "  --timeout SECONDS  time limit of each step of the engine (default 5)\n"
    "  --wait MS          how long the engine runs before it is asked to quit (default 200)\n"
    "  --display NAME     the X display of the engine and of the user-interface check\n"
    "                     (default $DISPLAY; without one that check is skipped)\n"
    "  --junit FILE       also write the report as JUnit XML\n"
    "  --engine-output    let the engine's output through to standard error\n";

constexpr const char* kOutputDevices[] = {"None", "DeckLink",  "DirectConnection", "HDMI",
                                          "NDI",  "Tricaster", "WatchFolder"};

struct Options {
    RunSettings settings;
    std::string junit;
};

bool ParseNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && value > 0 && value < 86400;
}

// 0 to go on, else the exit status.
int ParseCommandLine(int argc, char** argv, Options& options) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return -1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorvel-engine-check %s\n", ZB_QUORVEL_VERSION);
        return -1;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        double number = 0;
        if (argument == "--strict") {
            options.settings.strict = true;
        } else if (argument == "--engine-output") {
            options.settings.engineOutput = true;
        } else if (argument == "--timeout" && hasValue && ParseNumber(argv[i + 1], number)) {
            options.settings.stepSeconds = number;
            ++i;
        } else if (argument == "--wait" && hasValue && ParseNumber(argv[i + 1], number)) {
            options.settings.waitMilliseconds = static_cast<int>(number);
            ++i;
        } else if (argument == "--display" && hasValue && argv[i + 1][0] != '\0') {
            options.settings.display = argv[++i];
        } else if (argument == "--junit" && hasValue && argv[i + 1][0] != '\0') {
            options.junit = argv[++i];
        } else if (argument.rfind("--", 0) != 0 && options.settings.bundle.empty() &&
                   !argument.empty()) {
            options.settings.bundle = argument;
        } else {
            std::fprintf(stderr, "quorvel-engine-check: unexpected argument \"%s\"\n%s",
                         argument.c_str(), kUsage);
            return 2;
        }
    }
    if (options.settings.bundle.empty()) {
        std::fprintf(stderr, "quorvel-engine-check: no bundle given\n%s", kUsage);
        return 2;
    }
    return 0;
}

std::vector<Scenario> FurtherScenarios() {
    std::vector<Scenario> scenarios;
    Scenario hidden;
    hidden.check = "hidden-start";
    hidden.showUI = false;
    scenarios.push_back(hidden);
    for (const char* device : kOutputDevices) {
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
    return scenarios;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = ParseCommandLine(argc, argv, options); status != 0)
        return status < 0 ? 0 : status;

    CheckReport report;
    const BundleFacts bundle =
        CheckBundle(options.settings.bundle, options.settings.strict, report);
    Scenario fullRun;
    fullRun.check = "run";
    fullRun.full = true;
    const std::vector<Scenario> further = FurtherScenarios();
    if (!bundle.readyToLoad) {
        for (const std::string& check : ChecksOf(fullRun))
            report.Add({check, Outcome::Skipped, "needs the factory"});
    }
    if (bundle.readyToLoad)
        RunInChild(fullRun, options.settings, report);
    // The further runs repeat the sequence with other options: worth it once it completes.
    const bool ran = report.Passed("run");
    for (const Scenario& scenario : further) {
        if (ran)
            RunInChild(scenario, options.settings, report);
        else
            report.Add({scenario.check, Outcome::Skipped, "needs the full run"});
    }
    Scenario userInterface;
    userInterface.check = "user-interface";
    userInterface.userInterface = true;
    if (!ran) {
        report.Add({userInterface.check, Outcome::Skipped, "needs the full run"});
    } else if (const DisplayFinding display = FindDisplay(options.settings); !display.usable) {
        // Only a display that was asked for and cannot be had fails the run.
        report.Add({userInterface.check, display.asked ? Outcome::Skipped : Outcome::Unavailable,
                    display.reason});
    } else {
        RunInChild(userInterface, options.settings, report);
    }

    report.Print(stdout, options.settings.bundle);
    if (!options.junit.empty() && !report.WriteJUnit(options.junit, options.settings.bundle)) {
        std::fprintf(stderr, "quorvel-engine-check: cannot write %s\n", options.junit.c_str());
        return 2;
    }
    return report.AllPassed() ? 0 : 1;
}
