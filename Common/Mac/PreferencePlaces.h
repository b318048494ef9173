// PreferencePlaces: the places a key's file is read from, in the search order, as folders and
// paths (internal to the preferences store and its command-line tool; not installed).
//
// The store's own reads (PreferenceFiles) walk this one list, so a tool that shows the places
// can never disagree with what a read does. The order is scratch ("/tmp/"), user, local and
// network (the local folder's "Network/" subfolder); enumeration unites the first three. Places
// are names and paths only: nothing here reads a file (the store's files read each path through
// the preferences cache), and only CreateDomainFolderURL with `create` makes a folder.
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

// Calls `visit` with the four places for a key's file name (PreferenceNames::MakeFileName), in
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

// The file-system path of a folder, or of the file in it; empty when it cannot be made.
std::string FolderPath(CFURLRef folderURL);
std::string FilePath(CFURLRef folderURL, CFStringRef fileName);

} // namespace PreferencePlaces
