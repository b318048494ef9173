// PreferencePlaces: the places a key's file is read from, in the search order, and what each
// of them holds (internal to the preferences store and its command-line tool; not installed).
//
// The store's own reads (PreferenceFiles) walk this one list, so a tool that shows the places
// can never disagree with what a read does. The order is scratch ("/tmp/"), user, local and
// network (the local folder's "Network/" subfolder); enumeration unites the first three.
// Reading a place's file goes through the platform's whole-file read, which refuses a file in
// /tmp that the scratch rule does not trust, and through the property-list reader.
#pragma once

#include "Common/Mac/AutoRef.h"

#include <CoreFoundation/CoreFoundation.h>

#include <functional>
#include <string>
#include <vector>

namespace PreferencePlaces {

struct Place {
    const char* name = "";           // "scratch", "user", "local" or "network"
    AutoRelease<CFURLRef> folderURL; // null when the place has no folder (a missing domain folder)
    AutoRelease<CFStringRef> fileName; // within the folder: "Network/<file>" for network
    bool enumerated = false;           // whether enumeration of names reads this place
};

// A domain's preferences folder (user, local), or null when it does not exist; with `create`
// (for a change, never for a read) a missing folder is made first, and null means it could not
// be.
CFURLRef CreateDomainFolderURL(SInt16 domain, bool create = false);

// Calls `visit` with the four places for a key's file name (PreferenceFiles::MakeFileName), in
// the search order, until it returns true; the result is whether it did. A place's folder is
// looked up only when the walk reaches it, so a read that an early place answers costs no
// lookups of the later ones. Nothing is visited for a null name.
bool ForEachPlace(CFStringRef fileName, const std::function<bool(const Place&)>& visit);
// The files of the four places as paths, in the search order, for the store's reads: `visit`
// gets each path and whether enumeration reads it, until it returns true; the result is
// whether it did. The folders are neither looked up on disk nor created (a missing folder
// reads as a missing file, as a missing place does), so a read costs a stat of each file it
// reaches and no more; a place whose folder has no path (no home for the user's) is left
// out. Each path is the one ForEachPlace's folder and file name give. Nothing is visited for
// a null or empty name.
bool ForEachPlacePath(const char* fileName,
                      const std::function<bool(const std::string& path, bool enumerated)>& visit);
// As ForEachPlacePath, with each place's name ("scratch", "user", "local", "network"), for code
// that tells which place answers a read (the store's watches of values).
bool ForEachNamedPlacePath(
    const char* fileName,
    const std::function<bool(const char* place, const std::string& path, bool enumerated)>& visit);
// All four places, in the search order; empty for a null name.
std::vector<Place> SearchOrder(CFStringRef fileName);

enum class FileState {
    NoFolder,      // the place has no folder
    Missing,       // no file at the path
    Refused,       // the read was refused: in /tmp, a file the scratch rule does not trust;
                   // elsewhere a file the caller may not read, or not a regular file
    Unreadable,    // any other failure of the read
    Unparsable,    // not a property list (`problem` holds the reader's reason)
    NotDictionary, // a property list whose root is not a dictionary
    Read,          // `root` holds the root dictionary
};

struct FileRead {
    FileState state = FileState::NoFolder;
    AutoRelease<CFDictionaryRef> root;
    std::string problem;
};

// Reads the file `fileName` in the folder as the store does; only the state Read counts as a
// file, every other state reads as absent.
FileRead ReadFile(CFURLRef folderURL, CFStringRef fileName);

// The file at `path` read as ReadFile reads it (through the preferences file cache); a path
// that is empty or too long for the system is Unreadable.
FileRead ReadPath(const std::string& path);

// The entry that a read takes from a root dictionary (or from a subkey's dictionary): the value
// `name` when that entry is a string, the subkey when it is a dictionary; null for an absent
// entry or one of another kind, and for a null dictionary or name. Not retained.
CFStringRef ValueIn(CFDictionaryRef dictionary, CFStringRef name);
CFDictionaryRef SubkeyIn(CFDictionaryRef dictionary, CFStringRef subkey);

// The file-system path of a folder, or of the file in it; empty when it cannot be made.
std::string FolderPath(CFURLRef folderURL);
std::string FilePath(CFURLRef folderURL, CFStringRef fileName);

// The property-list kind of an entry: "string", "dict", "array", "integer", "real",
// "boolean", "date", "data"; "unknown" for anything else (null included). A store's value is a
// "string" entry, a subkey a "dict" entry; every other kind is ignored by its reads.
const char* KindOf(CFTypeRef value);

// The normalised key of a file name of the store ("<vendor id>.<key>.plist"), or false for a
// name that is not one (the folder lock, a temporary file, another vendor's file).
bool KeyOfFileName(const std::string& fileName, std::string& normalizedKey);

enum class Removal { Removed, Missing, Failed, Unlocked };

// Removes a key's whole file from the folder while holding the folder's lock, so that no
// change of another process writes it back from a copy read before; then tells the
// preferences cache. `error` (when not null) gets errno for Failed. Unlocked: the folder's lock
// could not be had (PreferenceFolderLock, whose Why() tells why) and nothing was removed.
Removal RemoveFile(CFURLRef folderURL, CFStringRef fileName, const char* normalizedKey, int* error);

} // namespace PreferencePlaces
