// zbprefs: the preferences store from a shell. The subcommand comes first, then its options
// and arguments; each subcommand accepts only its own options.
#include "Command.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zbprefs {
namespace {

// Printed as it stands, for the general help and for a subcommand's --help alike. The options a
// command really accepts come from the table in Commands(), so a change there needs the same
// change here.
constexpr char kHelp[] =
    R"(Usage: zbprefs COMMAND [OPTIONS] ARGUMENTS
Reads and changes the preferences store: one property-list file per key, read from the places
scratch (/tmp), user, local and network, in that order.

Commands:
  get KEY NAME               print the value that the search order finds
      --subkey SUBKEY          a value of a subkey
      --folder DIR             read the key's file in DIR only
      --binary                 decode a binary value to standard output
      --hex                    print a binary value's bytes as hexadecimal
      --json                   print a JSON document
  set KEY NAME VALUE         store a value in the user domain
  set --binary FILE|- KEY NAME
                             store the bytes of FILE (- for standard input)
      --local                  in the machine-wide (local) domain instead
      --folder DIR             in the folder DIR instead
      --subkey SUBKEY          in a subkey
  delete KEY NAME            store the empty text, which hides the value of later places
  delete KEY                 remove the key's whole file in one place
      --local, --folder DIR, --subkey SUBKEY   as for set
  reset KEY NAME             remove the user's value, then print the place and the value that
                             answer instead ("none" when no place does)
      --json                   print a JSON document
  list [KEY]                 every key in each place, or a key's names with their kinds
      --json                   print a JSON document
  which KEY NAME             every place in the search order, and which one answers
      --json                   print a JSON document
  export KEY                 print the key's file as an XML property list
      --local, --folder DIR    the local domain's or DIR's file (default: the user's)
  import KEY FILE|-          replace the key's file from an XML or binary property list
      --local, --folder DIR    the local domain's or DIR's file (default: the user's)
  lint [KEY|FILE]            check a key's files (or a file, or every key) and report each
                             problem (up to 100 a file) with its line and column, or byte offset
  watch KEY [NAME]           print each change of the value (or of any name of the key) that
                             a read sees, one line each, until SIGINT or SIGTERM
      --folder DIR             the key's file in DIR only (DIR may not exist yet)
      --once                   end after the first change
      --json                   one JSON object a line

  -h, --help                 print this help
  -V, --version              print the version

Exit status: 0 success, 1 when what was asked for does not exist, a check finds a problem or a
change cannot be written, 2 for a usage error; a watch ended by SIGINT or SIGTERM ends by that
signal (130, 143). See zbprefs(1).
)";

// The numbers start above every character code, so that they cannot collide with 'h', ':' or '?'
// in the switch of ParseOptions.
enum OptionId { kJson = 1000, kBinary, kHex, kLocal, kFolder, kSubkey, kOnce, kHelpOption };

// One subcommand: its name, the function whose result becomes the exit status, and the options it
// accepts, without --help, which ParseOptions adds. binaryTakesFile must be true only where
// "binary" is declared with an argument, since optarg is null for a plain flag.
struct CommandEntry {
    const char* name;
    int (*run)(const Invocation&);
    std::vector<option> options;
    bool binaryTakesFile;
};

option Flag(const char* name, int id) {
    // The null third member makes getopt_long return the id instead of storing it in a variable.
    return option{name, no_argument, nullptr, id};
}
option WithArgument(const char* name, int id) {
    return option{name, required_argument, nullptr, id};
}

const std::vector<CommandEntry>& Commands() {
    // Built at the first call and kept until the program ends, so the pointers that FindCommand
    // gives out stay valid.
    static const std::vector<CommandEntry> commands = {
        {"get",
         Get,
         {Flag("json", kJson), Flag("binary", kBinary), Flag("hex", kHex),
          WithArgument("folder", kFolder), WithArgument("subkey", kSubkey)},
         false},
        {"set",
         Set,
         {Flag("local", kLocal), WithArgument("folder", kFolder), WithArgument("subkey", kSubkey),
          WithArgument("binary", kBinary)},
         true},
        {"delete",
         Delete,
         {Flag("local", kLocal), WithArgument("folder", kFolder), WithArgument("subkey", kSubkey)},
         false},
        {"reset", Reset, {Flag("json", kJson)}, false},
        {"list", List, {Flag("json", kJson)}, false},
        {"which", Which, {Flag("json", kJson)}, false},
        {"export", Export, {Flag("local", kLocal), WithArgument("folder", kFolder)}, false},
        {"import", Import, {Flag("local", kLocal), WithArgument("folder", kFolder)}, false},
        {"lint", Lint, {}, false},
        {"watch",
         Watch,
         {Flag("json", kJson), Flag("once", kOnce), WithArgument("folder", kFolder)},
         false},
    };
    return commands;
}

// "get, set, ... or lint".
std::string CommandNames() {
    std::string names;
    for (const CommandEntry& command : Commands()) {
        if (!names.empty())
            names += &command == &Commands().back() ? " or " : ", ";
        names += command.name;
    }
    return names;
}

const CommandEntry* FindCommand(const char* name) {
    // Names must match in full and in case; a null result means that there is no such command.
    for (const CommandEntry& command : Commands())
        if (std::strcmp(command.name, name) == 0)
            return &command;
    return nullptr;
}

int PrintHelp() {
    // Help that could not be written is a failure, so a script sees status 1.
    return WriteOut(kHelp) ? kSuccess : kFailure;
}

int PrintVersion() {
    return WriteOut(std::string("zbprefs ") + ZB_TOOL_VERSION + "\n") ? kSuccess : kFailure;
}

// Parses the subcommand's options (argv[0] is the subcommand); false after a usage message, or
// with `help` set for --help.
bool ParseOptions(const CommandEntry& entry, int argc, char** argv, Invocation& invocation,
                  bool& help) {
    // A copy, so that the shared table stays as it is. The entry of nulls marks the end for
    // getopt_long and has to be the last one.
    std::vector<option> options = entry.options;
    options.push_back(Flag("help", kHelpOption));
    options.push_back(option{nullptr, 0, nullptr, 0});
    // Silences getopt's own messages; UsageError reports the faults instead.
    opterr = 0;
    optind = 0; // a fresh scan (GNU getopt)
    int id;
    // The leading ":" makes a missing argument come back as ':' and not as '?', so the two get
    // different messages. GNU getopt by default moves words behind the options, so "get KEY NAME
    // --json" works; a value that starts with "-" needs "--" before it.
    while ((id = getopt_long(argc, argv, ":h", options.data(), nullptr)) != -1) {
        switch (id) {
        case kJson:
            invocation.json = true;
            break;
        case kBinary:
            invocation.binary = true;
            // For set the option carries a file name; for get it is a bare flag and optarg holds
            // nothing.
            if (entry.binaryTakesFile)
                invocation.binaryFile = optarg;
            break;
        case kHex:
            invocation.hex = true;
            break;
        case kLocal:
            invocation.local = true;
            break;
        case kOnce:
            invocation.once = true;
            break;
        case kFolder:
            // Catches --folder "", as a shell passes for an empty variable, before it is taken as
            // a folder's name.
            if (*optarg == '\0') {
                UsageError(invocation, "--folder needs a folder");
                return false;
            }
            invocation.folder = optarg;
            break;
        case kSubkey:
            invocation.subkey = optarg;
            // Keeps an empty subkey that was given apart from no subkey at all.
            invocation.subkeyGiven = true;
            break;
        case 'h':
        case kHelpOption:
            // Ends the parse at once: "get --help --other" prints the help, while in "get --other
            // --help" the unknown option is met first and is an error.
            help = true;
            return true;
        case ':':
            // getopt has already moved past the option that lacks its argument, so it is the
            // element before optind.
            UsageError(invocation, std::string(argv[optind - 1]) + " needs an argument");
            return false;
        default:
            UsageError(invocation, std::string("unknown option ") + argv[optind - 1]);
            return false;
        }
    }
    // What remains from optind on are the words in their given order. Their number is not checked
    // here.
    for (int i = optind; i < argc; ++i)
        invocation.words.emplace_back(argv[i]);
    return true;
}

} // namespace
} // namespace zbprefs

int main(int argc, char** argv) {
    using namespace zbprefs;
    if (argc < 2)
        return Fail(kUsage, "a command is needed: " + CommandNames() + " (see zbprefs --help)");
    // Help and version are handled before the search for a command, so they work without one;
    // "help" is accepted as a word too.
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help")
        return PrintHelp();
    if (first == "--version" || first == "-V")
        return PrintVersion();
    const CommandEntry* entry = FindCommand(argv[1]);
    // A search backwards from index 0 can match only the first character, so this tests for a
    // leading "-" and words the message to suit.
    if (entry == nullptr)
        return Fail(kUsage, (first.rfind('-', 0) == 0 ? "unknown option " : "unknown command ") +
                                Quoted(first) + " (see zbprefs --help)");
    Invocation invocation;
    invocation.command = entry->name;
    bool help = false;
    // Shifting by one puts the subcommand in the place of the program name, which getopt skips.
    if (!ParseOptions(*entry, argc - 1, argv + 1, invocation, help))
        return kUsage;
    // ParseOptions also returns true for --help, with the invocation only partly filled, so this
    // test must come before the command runs.
    if (help)
        return PrintHelp();
    return entry->run(invocation);
}
