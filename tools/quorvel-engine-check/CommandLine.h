// The validator's command line:
//
//   quorvel-engine-check [--strict] [--timeout SECONDS] [--wait MILLISECONDS] [--display NAME]
//                        [--junit FILE] [--json] [--engine-output] [--repeat N] [--seed N]
//                        [--only CHECK]... [--skip CHECK]... BUNDLE
//   quorvel-engine-check --list | --help | --version
//
// (getopt_long: "--timeout=5" works too, and options may follow the bundle.) Every value is
// judged before anything runs: a value that is not what its option takes (a time limit of 0,
// a number that is not one, a check that does not exist), an option without its value, an
// unknown option, no bundle or two are usage errors, told on one line of standard error that
// says what is wrong with what, and exit with status 2.
#pragma once

#include "CheckList.h"
#include "ScenarioRun.h"

#include <cstdint>
#include <optional>
#include <string>

namespace engine_check {

inline constexpr int kUsageStatus = 2;

struct Options {
    RunSettings settings;
    std::string junit;            // "" for none
    bool json = false;            // the report as one JSON document
    int repeat = 1;               // how often each run of the engine is made
    std::optional<uint32_t> seed; // none: one is chosen
    CheckSelection selection;
};

// What the command line asks for: a run with `options`, an answer that has been printed
// (--help, --version, --list), or a usage error that has been told.
struct CommandLine {
    enum class Action { Run, Answered, UsageError } action = Action::Run;
    Options options;
};

CommandLine ParseCommandLine(int argc, char** argv);

} // namespace engine_check
