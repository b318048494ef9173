// The checks of an engine bundle that run no code of it: its folders, its Info.plist, and its
// executable as a file (an ELF shared object that exports the factory with C linkage).
//
// The executable is found by the launcher's own rule (Contents/Info.plist CFBundleExecutable,
// else the bundle's name without extension). A missing Info.plist, or one without the key,
// passes with a note, because the launcher then takes the name of the bundle; under `strict`
// it fails. An Info.plist that is there but not an XML property list with a dictionary, or
// whose key is not a plain file name, fails: the launcher would silently look elsewhere.
// Each check after the first that fails is skipped, with the check it needed.
#pragma once

#include "CheckReport.h"

#include <string>

namespace engine_check {

struct BundleFacts {
    std::string executable; // the executable's path; empty when none could be named
    // The executable is found as the launcher finds it, is a shared object and exports the
    // factory: the engine may be loaded.
    bool readyToLoad = false;
};

BundleFacts CheckBundle(const std::string& bundle, bool strict, CheckReport& report);

} // namespace engine_check
