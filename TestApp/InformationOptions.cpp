/*
 * Writes fixed help or version text to the caller's stream when the first argument asks for it;
 * main() calls this before it installs the quit signals and creates the worker, so a true result
 * ends the process with no engine run.
 */
#include "TestApp/InformationOptions.h"

#include <cstring>

namespace {

// Printed with fputs(), not as a format string, so a percent sign added here would need no
// doubling.
constexpr char kUsage[] =
    "Usage: quorvel [-PROJECTFILE path] [-OUTPUTDEVICE device] [-SHOWUI 0|1] [document]\n"
    "       quorvel --help | --version\n"
    "\n"
    "Runs the titling engine Host.bundle as an application.\n"
    "\n"
    "Options (read only when the first argument begins with \"-\"; names in any case):\n"
    "  -PROJECTFILE path    open this project (an existing regular file)\n"
    "  -OUTPUTDEVICE name   None, DeckLink, DirectConnection, HDMI, NDI, Tricaster or\n"
    "                       WatchFolder (the value begins with the name, in any case)\n"
    "  -SHOWUI 0            keep the engine's user interface hidden at start\n"
    "A plain argument is opened as a document.\n"
    "\n"
    "The engine is Quorvel.bundle/Contents/MacOS/Host.bundle beside the launcher's application\n"
    "bundle, else\n"
    "/Library/Application Support/Korvane/Quorvel/Quorvel.bundle/Contents/MacOS/Host.bundle.\n"
    "\n"
    "Environment:\n"
    "  QUORVEL_ENGINE_BUNDLE=path   load this Host.bundle instead (engine development)\n"
    "  QUORVEL_LAUNCHER_DEBUG=1     tell each step of the run on standard error\n"
    "\n"
    "SIGINT, SIGTERM and SIGHUP quit the engine in order. The exit status is 0.\n";

} // namespace

bool AnswerInformationOption(int argc, char* const* argv, std::FILE* out) {
    // Without arguments argv[1] is the null that ends the vector, which strcmp() must not be
    // given.
    if (argc < 2 || argv[1] == nullptr)
        return false;
    if (std::strcmp(argv[1], "--help") == 0)
        std::fputs(kUsage, out);
    else if (std::strcmp(argv[1], "--version") == 0)
        std::fprintf(out, "Korvane Quorvel %s\n", ZB_QUORVEL_VERSION);
    else
        return false;
    // Both answers meet here; every false result has returned earlier with nothing written.
    std::fflush(out);
    return true;
}
