// Where a bundle's executable lies.
//
// A bundle is a folder. Its Contents/Info.plist names the executable with the key
// CFBundleExecutable, a plain file name (no "/", not "." or "..") in Contents/MacOS/; any other
// value counts as no executable. Without the key, or without a readable Info.plist, the
// executable is Contents/MacOS/<bundle name without its extension>.
#pragma once

#include <string>
#include <string_view>

namespace zb::cf {

// The executable's path for the bundle at `bundlePath` (no trailing "/"), whether or not a
// file is there; empty when Info.plist names no usable executable or the bundle has no name.
std::string BundleExecutablePath(std::string_view bundlePath);

} // namespace zb::cf
