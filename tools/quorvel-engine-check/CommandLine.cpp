#include "CommandLine.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace engine_check {
namespace {

constexpr char kUsage[] =
    "Usage: quorvel-engine-check [--strict] [--timeout SECONDS] [--wait MILLISECONDS]\n"
    "                            [--display NAME] [--junit FILE] [--json] [--engine-output]\n"
    "                            [--repeat N] [--seed N] [--only CHECK]... [--skip CHECK]...\n"
    "                            BUNDLE\n"
    "       quorvel-engine-check --list | --help | --version\n"
    "Checks the titling engine bundle BUNDLE (a Host.bundle folder) as the launcher would run\n"
    "it. Exit status 0 when every check passed, 1 otherwise, 2 for a wrong command line.\n"
    "  --strict           also fail what the launcher tolerates (see the manual)\n"
    "  --timeout SECONDS  time limit of each step of the engine, above 0 and below 86400\n"
    "                     (default 5)\n"
    "  --wait MS          how long the engine runs before it is asked to quit, a whole number\n"
    "                     from 1 to 86399 (default 200)\n"
    "  --display NAME     the X display of the engine and of the user-interface check\n"
    "                     (default $DISPLAY; without one that check is skipped)\n"
    "  --junit FILE       also write the report as JUnit XML (checked before any check runs)\n"
    "  --json             print the report as one JSON document instead of lines\n"
    "  --engine-output    let the engine's output through to standard error\n"
    "  --repeat N         make each run of the engine N times, 1 to 1000 (default 1)\n"
    "  --seed N           shuffle the optional calls and the output devices tried by N,\n"
    "                     1 to 4294967295 (default 0: the launcher's own order)\n"
    "  --only CHECK       report and judge only this check (repeatable)\n"
    "  --skip CHECK       leave this check out (repeatable)\n"
    "  --list             list the checks, one line each\n";

enum OptionId {
    kStrict = 1000,
    kTimeout,
    kWait,
    kDisplay,
    kJUnit,
    kJson,
    kEngineOutput,
    kRepeat,
    kSeed,
    kOnly,
    kSkip,
    kList,
    kHelp,
    kVersion,
};

const option kLongOptions[] = {
    {"strict", no_argument, nullptr, kStrict},
    {"timeout", required_argument, nullptr, kTimeout},
    {"wait", required_argument, nullptr, kWait},
    {"display", required_argument, nullptr, kDisplay},
    {"junit", required_argument, nullptr, kJUnit},
    {"json", no_argument, nullptr, kJson},
    {"engine-output", no_argument, nullptr, kEngineOutput},
    {"repeat", required_argument, nullptr, kRepeat},
    {"seed", required_argument, nullptr, kSeed},
    {"only", required_argument, nullptr, kOnly},
    {"skip", required_argument, nullptr, kSkip},
    {"list", no_argument, nullptr, kList},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

void TellUsageError(const std::string& message) {
    std::fprintf(stderr,
                 "quorvel-engine-check: %s\n"
                 "quorvel-engine-check --help tells the options, --list the checks.\n",
                 message.c_str());
}

// "--timeout \"abc\": ".
std::string About(const char* option, const char* value) {
    return std::string("--") + option + " \"" + value + "\": ";
}

// A decimal number, all of the text; false for anything else (blanks included).
bool ReadNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value) && text[0] != ' ' &&
           text[0] != '\t';
}

// A whole number from `lowest` to `highest`; digits alone.
bool ReadWholeNumber(const char* text, unsigned long long lowest, unsigned long long highest,
                     unsigned long long& value) {
    if (text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= lowest && value <= highest;
}

// "" when the value is taken, else what is wrong with it.
std::string TakeValue(int id, const char* value, Options& options) {
    double number = 0;
    unsigned long long whole = 0;
    switch (id) {
    case kTimeout:
        if (!ReadNumber(value, number))
            return About("timeout", value) + "not a number of seconds";
        if (number <= 0 || number >= 86400)
            return About("timeout", value) +
                   "the time limit must be above 0 and below 86400 seconds";
        options.settings.stepSeconds = number;
        return "";
    case kWait:
        if (!ReadWholeNumber(value, 1, 86399, whole))
            return About("wait", value) + "not a whole number of milliseconds from 1 to 86399";
        options.settings.waitMilliseconds = static_cast<int>(whole);
        return "";
    case kRepeat:
        if (!ReadWholeNumber(value, 1, 1000, whole))
            return About("repeat", value) + "not a whole number from 1 to 1000";
        options.repeat = static_cast<int>(whole);
        return "";
    case kSeed:
        if (!ReadWholeNumber(value, 0, UINT32_MAX, whole))
            return About("seed", value) + "not a whole number from 0 to 4294967295";
        options.seed = static_cast<uint32_t>(whole);
        return "";
    case kDisplay:
        if (value[0] == '\0')
            return "--display \"\": an empty display name";
        options.settings.display = value;
        return "";
    case kJUnit:
        if (value[0] == '\0')
            return "--junit \"\": an empty file name";
        options.junit = value;
        return "";
    case kOnly:
    case kSkip:
        if (!IsCheck(value))
            return About(id == kOnly ? "only" : "skip", value) + "no such check; the checks are " +
                   CheckNames();
        if (id == kOnly)
            options.selection.Only(value);
        else
            options.selection.Skip(value);
        return "";
    default:
        return "";
    }
}

void PrintChecks() {
    size_t width = 0;
    for (const CheckInfo& check : AllChecks())
        width = std::max(width, check.name.size());
    for (const CheckInfo& check : AllChecks())
        std::printf("%-*s  %s\n", static_cast<int>(width), check.name.c_str(),
                    check.summary.c_str());
}

} // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    Options& options = line.options;
    auto usageError = [&](const std::string& message) {
        TellUsageError(message);
        line.action = CommandLine::Action::UsageError;
        return line;
    };
    opterr = 0; // the messages are ours, without the program's path
    optind = 1;
    for (;;) {
        const int id = getopt_long(argc, argv, ":", kLongOptions, nullptr);
        if (id == -1)
            break;
        // getopt has stepped over the option it complains of (and over any bundle before it).
        if (id == ':')
            return usageError(std::string(argv[optind - 1]) + " needs a value");
        if (id == '?')
            return usageError("unknown option " + std::string(argv[optind - 1]));
        switch (id) {
        case kStrict:
            options.settings.strict = true;
            break;
        case kJson:
            options.json = true;
            break;
        case kEngineOutput:
            options.settings.engineOutput = true;
            break;
        case kList:
            PrintChecks();
            line.action = CommandLine::Action::Answered;
            return line;
        case kHelp:
            std::fputs(kUsage, stdout);
            line.action = CommandLine::Action::Answered;
            return line;
        case kVersion:
            std::printf("quorvel-engine-check %s\n", ZB_QUORVEL_VERSION);
            line.action = CommandLine::Action::Answered;
            return line;
        default:
            if (const std::string wrong = TakeValue(id, optarg, options); !wrong.empty())
                return usageError(wrong);
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (argv[i][0] == '\0')
            return usageError("an empty bundle path");
        if (!options.settings.bundle.empty())
            return usageError("a second bundle \"" + std::string(argv[i]) + "\": give one bundle");
        options.settings.bundle = argv[i];
    }
    if (options.settings.bundle.empty())
        return usageError("no bundle given");
    return line;
}

} // namespace engine_check
