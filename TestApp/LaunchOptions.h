// The launch options of one engine run and the command-line scan that sets them.
//
// They start as: the project path from the open-file event (empty without one), the UI shown,
// no output device chosen. ScanCommandLine() reads options only when argv[1] begins with "-";
// then each of "-PROJECTFILE", "-OUTPUTDEVICE" and "-SHOWUI" (whole argument, any case) that
// has a further argument takes it as its value through its parser, replacing the earlier value,
// and the scan goes on after the value. Everything else (a word without the dash, an option
// name that is the last argument, an unknown dash argument) is passed over by itself. The dash
// test is case-sensitive; an empty argument does not begin with it. A "-PROJECTFILE" value that
// names no regular file leaves no project, and the scan tells so on standard error (one line).
#pragma once

#include "Common/ZbString.h"
#include "TestApp/OptionParsers.h"

struct LaunchOptions {
    ZbString projectPath; // empty: no project
    OutputDeviceChoice outputDevice;
    bool showUI = true;
};

// The options before the scan. `inputFileName` (UTF-8, may be null) is the file name of the
// open-file event; it is taken as it is, without the regular-file test.
LaunchOptions InitialLaunchOptions(const char* inputFileName);

void ScanCommandLine(int argc, char* const* argv, LaunchOptions& options);
