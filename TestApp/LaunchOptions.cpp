/*
 * Turns the command line into the settings of one engine run. InitialLaunchOptions() gives the
 * starting values and ScanCommandLine() overwrites them in place, so it has to come second. For
 * each dash argument with a follower, ApplyOption() says whether it used the pair, which decides
 * how far the scan moves on.
 */
#include "TestApp/LaunchOptions.h"

#include "TestApp/Diagnostics.h"

#include <string>

namespace {

bool IsOptionName(const char* argument) {
    return ZbString(argument, ZbString::maxLen).StartsWith(ZbString("-", ZbString::maxLen));
}

// Hands `value` to the parser of the option `name`; false when `name` is none of the three.
bool ApplyOption(const char* name, const char* value, LaunchOptions& options) {
    const ZbString option(name, ZbString::maxLen);
    if (option.EqualsIgnoreCase(ZbString("-PROJECTFILE", ZbString::maxLen))) {
        // Assigned before the test, so a bad path also clears a project set by the open-file
        // event.
        options.projectPath = ParseProjectFilePath(value);
        if (options.projectPath.IsSet())
            zb::launcher::Diagnose("option %s \"%s\": project to open", name, value);
        else
            // A mistyped path would otherwise look like an engine that ignores its project.
            zb::launcher::Tell(std::string(name) + " \"" + value +
                               "\" names no regular file: the run goes on without a project");
    } else if (option.EqualsIgnoreCase(ZbString("-OUTPUTDEVICE", ZbString::maxLen))) {
        // Replaced even when no keyword matches: "HDMI" followed by a second, unknown value ends
        // with no device chosen.
        options.outputDevice = ParseOutputDevice(value);
        if (options.outputDevice.valid)
            zb::launcher::Diagnose("option %s \"%s\": output device %d", name, value,
                                   options.outputDevice.device);
        else
            zb::launcher::Diagnose("option %s \"%s\": no device keyword, output device left alone",
                                   name, value);
    } else if (option.EqualsIgnoreCase(ZbString("-SHOWUI", ZbString::maxLen))) {
        options.showUI = ParseShowUIParam(value);
        zb::launcher::Diagnose("option %s \"%s\": UI %s", name, value,
                               options.showUI ? "shown" : "hidden at start");
    } else {
        // Nothing has been changed here, so the caller may step over the name alone.
        return false;
    }
    return true;
}

} // namespace

LaunchOptions InitialLaunchOptions(const char* inputFileName) {
    LaunchOptions options;
    if (inputFileName != nullptr)
        options.projectPath = ZbString(inputFileName, ZbString::maxLen);
    options.showUI = true;
    // The flag is what counts: device 0 is also the number of None, which when chosen is {true,
    // 0}.
    options.outputDevice = {false, 0};
    return options;
}

void ScanCommandLine(int argc, char* const* argv, LaunchOptions& options) {
    if (argc < 2 || !IsOptionName(argv[1])) {
        if (argc >= 2)
            zb::launcher::Diagnose("options not read: the first argument \"%s\" has no \"-\"",
                                   argv[1]);
        return;
    }
    for (int i = 1; i < argc;) {
        // The bound is tested before argv[i + 1] is read. The value may itself begin with a dash:
        // in "-PROJECTFILE -SHOWUI 0" the path is "-SHOWUI", and "0" is then passed over.
        if (IsOptionName(argv[i]) && i + 1 < argc && ApplyOption(argv[i], argv[i + 1], options)) {
            i += 2;
        } else {
            zb::launcher::Diagnose("argument \"%s\": %s", argv[i],
                                   !IsOptionName(argv[i]) ? "passed over, not an option"
                                   : i + 1 < argc         ? "ignored, not an option of the launcher"
                                                          : "ignored, an option without a value");
            i += 1;
        }
    }
}
