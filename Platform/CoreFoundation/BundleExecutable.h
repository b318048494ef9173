// Where a bundle folder keeps its executable: the rule shared by bundle loading and by the
// starting of applications (internal to the platform layer).
//
// A bundle is a folder; its executable is Contents/MacOS/<name>, where <name> is the
// CFBundleExecutable string of Contents/Info.plist, a property list read as
// CFPropertyListCreateFromXMLData reads one (XML or binary; of a key given twice the last
// counts; a text that is not UTF-8 reads as absent), or, when there is no such key (no
// Info.plist, one that is not a regular file or not a property list, a root that is not a
// dictionary, a key absent from it), the bundle folder's name without its extension. A name
// that is not a plain file name (empty, holding "/", "." or "..") or a key whose value is not a
// string names no executable; nor does an Info.plist that is there but cannot be read at the
// time (out of descriptors or memory, an I/O error), whose name could differ from the folder's.
#pragma once

#include <string>

namespace zb::cf {

// The executable's path ("<bundle>/Contents/MacOS/<name>", trailing "/" of the bundle path
// dropped), or empty when the bundle names none. Whether the file exists is not checked.
std::string BundleExecutablePath(const std::string& bundlePath);

// What the bundle's Contents/Info.plist says of its executable, as BundleExecutablePath reads
// it, for tools that explain a bundle to its author.
enum class ExecutableEntry {
    Named,            // CFBundleExecutable is a plain file name, in `name`
    NoInfoPlist,      // no regular file Info.plist of up to 1 MiB: the bundle's name is taken
    NotAPropertyList, // not a property list, or a root that is no dictionary: the bundle's name
    NoKey,            // no CFBundleExecutable: the bundle's name is taken
    NotAString,       // the key's value is not a string: no executable
    NotAPlainName,    // the string (in `name`) is not a plain file name: no executable
    Unreadable,       // there but not readable now (out of descriptors or memory, I/O): none
};
struct InfoPlistExecutable {
    ExecutableEntry entry = ExecutableEntry::NoInfoPlist;
    std::string name;
};
InfoPlistExecutable ReadExecutableEntry(const std::string& bundlePath);

} // namespace zb::cf
