// Internal to the library (not installed): the path rule of file URLs, for code that builds
// the paths of many files and would otherwise make a URL object for each.
#pragma once

#include <string>
#include <string_view>

namespace zb::cf {

// The path of the URL that a folder's URL (CFURLCreateWithFileSystemPath, CFURLCreateFromFSRef)
// and CFURLCreateCopyAppendingPathComponent with `component` make: the folder without the
// separators at its end, one separator, the component without those at its start, and no
// separator at the end (a lone "/" stays). Empty for an empty folder.
std::string AppendPathComponent(std::string_view folder, std::string_view component);
// The same path into `path`, whose storage is used again (a loop over many files makes no
// new string for each).
void AppendPathComponent(std::string_view folder, std::string_view component, std::string& path);

} // namespace zb::cf
