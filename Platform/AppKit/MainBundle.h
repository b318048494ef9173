// The main bundle: the location of the running application's own bundle.
//
// The executable is found through realpath("/proc/self/exe"). When it lies at
// X.app/Contents/MacOS/<exe>, the bundle is X.app; otherwise it is the folder that holds the
// executable.
#pragma once

#include <CoreFoundation/CFURL.h>

#include <string>
#include <string_view>

namespace zb::appkit {

// A folder URL of the main bundle (the Create rule); null when the executable's path cannot
// be found.
CFURLRef CopyMainBundleURL();

// The bundle location for an absolute, resolved executable path.
std::string MainBundlePathForExecutable(std::string_view executablePath);

} // namespace zb::appkit
