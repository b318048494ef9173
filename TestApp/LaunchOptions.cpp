#include "TestApp/LaunchOptions.h"

namespace {

bool IsOptionName(const char* argument) {
    return ZbString(argument, ZbString::maxLen).StartsWith(ZbString("-", ZbString::maxLen));
}

// Hands `value` to the parser of the option `name`; false when `name` is none of the three.
bool ApplyOption(const char* name, const char* value, LaunchOptions& options) {
    const ZbString option(name, ZbString::maxLen);
    if (option.EqualsIgnoreCase(ZbString("-PROJECTFILE", ZbString::maxLen)))
        options.projectPath = ParseProjectFilePath(value);
    else if (option.EqualsIgnoreCase(ZbString("-OUTPUTDEVICE", ZbString::maxLen)))
        options.outputDevice = ParseOutputDevice(value);
    else if (option.EqualsIgnoreCase(ZbString("-SHOWUI", ZbString::maxLen)))
        options.showUI = ParseShowUIParam(value);
    else
        return false;
    return true;
}

} // namespace

LaunchOptions InitialLaunchOptions(const char* inputFileName) {
    LaunchOptions options;
    if (inputFileName != nullptr)
        options.projectPath = ZbString(inputFileName, ZbString::maxLen);
    options.showUI = true;
    options.outputDevice = {false, 0};
    return options;
}

void ScanCommandLine(int argc, char* const* argv, LaunchOptions& options) {
    if (argc < 2 || !IsOptionName(argv[1]))
        return;
    for (int i = 1; i < argc;) {
        if (IsOptionName(argv[i]) && i + 1 < argc && ApplyOption(argv[i], argv[i + 1], options))
            i += 2;
        else
            i += 1;
    }
}
