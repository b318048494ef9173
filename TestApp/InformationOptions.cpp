/*
 * Answers the command lines that ask for help or the version, so that the caller can end without
 * an engine run. AnswerInformationOption() chooses the answer from the first argument, and its
 * result tells the caller whether to stop. The help is two fixed texts with a computed list of
 * bundle places between them. That list comes from EngineBundlePlaces(), which RunEngine() also
 * calls.
 */
#include "TestApp/InformationOptions.h"

#include "AppKit/MainBundle.h"
#include "Common/Mac/AutoRef.h"
#include "TestApp/EngineBundle.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Ends with an empty line because the list of bundle places is printed straight after it.
constexpr char kUsage[] =
    "Usage: quorvel [-PROJECTFILE path] [-OUTPUTDEVICE device] [-SHOWUI 0|1] [document]\n"
    "       quorvel --help | -h | --version\n"
    "\n"
    "Runs the titling engine Host.bundle as an application.\n"
    "\n"
    "Options (read only when the first argument begins with \"-\"; names in any case):\n"
    "  -PROJECTFILE path    open this project (an existing regular file; otherwise a warning,\n"
    "                       and the run goes on without a project)\n"
    "  -OUTPUTDEVICE name   None, DeckLink, DirectConnection, HDMI, NDI, Tricaster or\n"
    "                       WatchFolder (the value begins with the name, in any case)\n"
    "  -SHOWUI 0            keep the engine's user interface hidden at start\n"
    "A plain argument is opened as a document.\n"
    "\n";

// Plain text that nothing ties to the code: the numbers restate EngineRunOutcome,
// kHungEngineExitStatus and kGracePeriod, so a change there needs one here. The signal examples
// are 128 + 6 = 134 and 128 + 11 = 139.
constexpr char kEnvironmentAndStatus[] =
    "\n"
    "Environment:\n"
    "  QUORVEL_ENGINE_BUNDLE=path   load this Host.bundle instead of looking in the places\n"
    "                               above (engine development)\n"
    "  QUORVEL_LAUNCHER_DEBUG=1     tell each step of the run on standard error\n"
    "\n"
    "SIGINT, SIGTERM and SIGHUP quit the engine in order.\n"
    "\n"
    "Exit status:\n"
    "  0       the engine ran (and for --help, -h and --version)\n"
    "  3       no engine bundle at the places tried\n"
    "  4       the engine bundle names no executable, or its executable does not load\n"
    "  5       the executable exports no function QuorvelCreateInstance\n"
    "  6       the host object gave no reference to hand to the factory\n"
    "  7       the factory returned no engine\n"
    "  124     the engine did not let the launcher end within 5 s of a quit request\n"
    "  128+N   ended by signal N, as a shell reports it: an engine that crashes\n"
    "          (134 for SIGABRT, 139 for SIGSEGV)\n"
    "With 3 to 7, one line on standard error says what was missing and where the launcher\n"
    "looked; an engine that ends the process itself gives its own status.\n";

void PrintUsage(std::FILE* out) {
    std::fputs(kUsage, out);
    std::fputs("The engine bundle, looked for in this order:\n", out);
    // The holder owns the copied URL and must outlive the loop below, which passes it on without
    // giving it up.
    const AutoRelease<CFURLRef> launcherBundle(zb::appkit::CopyMainBundleURL());
    int number = 1;
    for (const EngineBundlePlace& place : EngineBundlePlaces(launcherBundle.Get(), ""))
        std::fprintf(out, "  %d. %s: %s\n", number++, place.what, place.path.c_str());
    // A variable that is set but empty counts as unset. A value that gives no usable place leaves
    // the loop with nothing to print.
    if (const char* variable = std::getenv("QUORVEL_ENGINE_BUNDLE");
        variable != nullptr && *variable != '\0')
        for (const EngineBundlePlace& place : EngineBundlePlaces(nullptr, "", variable))
            std::fprintf(out, "QUORVEL_ENGINE_BUNDLE is set: %s is the only place tried.\n",
                         place.path.c_str());
    std::fputs(kEnvironmentAndStatus, out);
}

} // namespace

bool AnswerInformationOption(int argc, char* const* argv, std::FILE* out) {
    // Must come before the comparisons: strcmp() may not be given a null pointer.
    if (argc < 2 || argv[1] == nullptr)
        return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
        PrintUsage(out);
    else if (std::strcmp(argv[1], "--version") == 0)
        std::fprintf(out, "Korvane Quorvel %s\n", ZB_QUORVEL_VERSION);
    else
        return false;
    std::fflush(out);
    return true;
}
