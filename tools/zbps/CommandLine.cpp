#include "tools/zbps/CommandLine.h"

#include <getopt.h>

namespace zbps {
namespace {

// Values start above the range of a char, so a long-only option cannot collide with a short
// option's letter; the unknown-option branch also uses kApp as the upper bound for a letter.
enum LongOnly { kApp = 256, kSub };

CommandLine UsageError(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::kUsageError;
    line.error = std::move(error);
    return line;
}

} // namespace

const char kHelpText[] =
    "Usage: zbps [list] [--all] [--only] [--app NAME [--sub SUBNAME]]...\n"
    "       zbps clean [--dry-run] [--all] [--only] [--app NAME [--sub SUBNAME]]...\n"
    "\n"
    "Lists the presence markers and server records of the applications it knows by name\n"
    "(Quorvel and the companion applications) and of those named with --app: whether each\n"
    "is running, stale (left by a process that ended) or absent, the process ids holding it,\n"
    "and a record's entries (port and channels; 'dead' when the publisher ended without\n"
    "withdrawing it). 'clean' removes the caller's stale markers and the dead entries of\n"
    "the named records.\n"
    "\n"
    "  -a, --all           also every other object of the caller in /dev/shm of a marker's\n"
    "                      size (1 byte) or a record's (65536 bytes), by system name\n"
    "  -o, --only          leave out the known names: only --app names (and --all objects)\n"
    "      --app NAME      also the marker and record of application NAME\n"
    "      --sub SUBNAME   the sub-name of the --app before it\n"
    "  -n, --dry-run       with clean: show what would be removed, remove nothing\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status: 0 on success; 1 when a name given with --app has neither marker nor\n"
    "record, when /dev/shm cannot be read, a stale marker cannot be removed or a record\n"
    "cannot be cleaned; 2 on a usage error.\n";

CommandLine ParseCommandLine(int argc, char* argv[]) {
    static const option kOptions[] = {
        {"all", no_argument, nullptr, 'a'},        {"only", no_argument, nullptr, 'o'},
        {"app", required_argument, nullptr, kApp}, {"sub", required_argument, nullptr, kSub},
        {"dry-run", no_argument, nullptr, 'n'},    {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},    {nullptr, 0, nullptr, 0},
    };
    CommandLine line;
    Options& options = line.options;
    bool subGiven = false;
    // Silences getopt's own messages. Together with the leading ':' in the option string, which
    // makes a missing value come back as ':' instead of '?', this leaves the wording to
    // UsageError.
    opterr = 0;
    // Restarts the scan at the first argument, so a second call in one process does not continue
    // where the last one stopped.
    optind = 1;
    for (;;) {
        const int option = ::getopt_long(argc, argv, ":aonhV", kOptions, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case 'a':
            options.all = true;
            break;
        case 'o':
            options.knownNames = false;
            break;
        case kApp:
            options.names.push_back({optarg, ""});
            // A new --app may take its own --sub: "--app A --sub x --app B --sub y" passes, while
            // "--app A --sub x --sub y" is refused.
            subGiven = false;
            break;
        case kSub:
            if (options.names.empty())
                return UsageError("--sub must follow the --app it belongs to");
            if (subGiven)
                return UsageError("one --sub for each --app");
            options.names.back().subName = optarg;
            // A flag is needed because an explicit --sub "" leaves the sub-name empty, yet still
            // counts as given.
            subGiven = true;
            break;
        case 'n':
            options.dryRun = true;
            break;
        case 'h':
            line.action = CommandLine::Action::kHelp;
            // Returns at once, so what follows is not checked: "--help --bogus" shows the help,
            // "--bogus --help" is a usage error.
            return line;
        case 'V':
            line.action = CommandLine::Action::kVersion;
            return line;
        case ':':
            return UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            // A short option may stand in a cluster ("-ax"): name the letter itself.
            if (optopt > 0 && optopt < kApp)
                return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) +
                                  "'");
            return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    // GNU getopt_long moves non-option arguments to the end by default, so in "clean --all" the
    // command is found here as well.
    if (optind < argc) {
        const std::string command = argv[optind];
        if (command == "clean")
            options.command = Command::kClean;
        else if (command != "list")
            return UsageError("unknown command '" + command + "' (commands: list, clean)");
        if (optind + 1 < argc)
            return UsageError(std::string("unexpected argument '") + argv[optind + 1] + "'");
    }
    // Can only be judged now, since "--dry-run clean" names the command after the option.
    if (options.dryRun && options.command != Command::kClean)
        return UsageError("--dry-run belongs to the clean command");
    return line;
}

} // namespace zbps
