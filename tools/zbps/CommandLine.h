// The command line of zbps.
//
//   zbps [list] [--all] [--only] [--app NAME [--sub SUBNAME]]...
//   zbps clean [--dry-run] [--all] [--only] [--app NAME [--sub SUBNAME]]...
//   zbps --help | --version
//
// Options may stand before or after the command. Each --sub belongs to the --app before it,
// at most once; --dry-run belongs to clean. Anything else is a usage error, described in one
// line without the tool's name.
#pragma once

#include "tools/zbps/KnownNames.h"

#include <string>
#include <vector>

namespace zbps {

enum class Command { kList, kClean };

struct Options {
    Command command = Command::kList;
    bool all = false;       // also every other object of a marker's or a record's size
    bool knownNames = true; // false with --only: the known names are left out
    bool dryRun = false;
    std::vector<ApplicationNames> names; // from --app and --sub, in order
};

struct CommandLine {
    enum class Action { kRun, kHelp, kVersion, kUsageError };
    Action action = Action::kRun;
    Options options;
    std::string error; // for kUsageError
};

CommandLine ParseCommandLine(int argc, char* argv[]);

// The text of --help.
extern const char kHelpText[];

} // namespace zbps
