/*
 * Lets callers visit a fixed table of places in search order, in two forms. ForEachPlace hands out
 * Core Foundation objects and also visits a place whose folder cannot be found, with a null URL;
 * ForEachPlacePath and ForEachNamedPlacePath share WalkPlacePaths, which builds plain path strings
 * and passes over such a place. In both forms a visitor that returns true ends the walk and makes
 * it return true. The path walk reuses strings kept per thread.
 */
#include "Common/Mac/PreferencePlaces.h"

#include "CoreFoundation/CFURLInternal.h"
#include "CoreServices/FoldersInternal.h"
#include <CoreServices/CoreServices.h>

#include <climits>
#include <string_view>

namespace PreferencePlaces {
namespace {

// The one list of the places, in the search order.
enum class FolderOf { Scratch, User, Local };
struct PlaceDefinition {
    const char* name;
    FolderOf folder;
    const char* subfolder; // prefixed to the file name
    bool enumerated;
};
// The order is the precedence: a visitor that stops at its first match prefers scratch to user,
// user to local and local to network. Network has no folder of its own: it is the local folder
// with a prefix on the file name.
constexpr PlaceDefinition kPlaces[] = {
    {"scratch", FolderOf::Scratch, "", true},
    {"user", FolderOf::User, "", true},
    {"local", FolderOf::Local, "", true},
    {"network", FolderOf::Local, "Network/", false},
};
// Must name the same folder as the literal in CreatePlaceFolderURL, or the two walks would
// disagree about scratch.
constexpr char kScratchFolder[] = "/tmp/";

// Scratch would come out as the local domain, so callers deal with it before asking.
SInt16 DomainOf(FolderOf folder) {
    return folder == FolderOf::User ? kUserDomain : kLocalDomain;
}

// The folder URL of a place as the tool shows it: a domain's folder only when it exists.
CFURLRef CreatePlaceFolderURL(FolderOf folder) {
    if (folder == FolderOf::Scratch)
        return CFURLCreateWithFileSystemPath(kCFAllocatorDefault, CFSTR("/tmp/"),
                                             kCFURLPOSIXPathStyle, true);
    return CreateDomainFolderURL(DomainOf(folder));
}

CFStringRef CreatePlaceFileName(const PlaceDefinition& place, CFStringRef fileName) {
    // Both branches give the caller a reference to release, hence the retain of the unchanged
    // name. For network, "a.plist" becomes "Network/a.plist".
    if (place.subfolder[0] == '\0')
        return CFStringRef(CFRetain(fileName));
    const char* name = CFStringGetCStringPtr(fileName, kCFStringEncodingUTF8);
    if (name == nullptr)
        return nullptr;
    return CFStringCreateWithCString(
        kCFAllocatorDefault, (place.subfolder + std::string(name)).c_str(), kCFStringEncodingUTF8);
}

// The one walk of the places' paths, for ForEachPlacePath and ForEachNamedPlacePath.
template <typename Visit>
bool WalkPlacePaths(const char* fileName, const Visit& visit) {
    if (fileName == nullptr || fileName[0] == '\0')
        return false;
    // The strings of a walk keep their storage on the thread, so that a read makes none: a
    // walk begun from within another one's visit uses strings of its own.
    struct Strings {
        std::string folder, component, path;
        bool inUse = false;
    };
    thread_local Strings kept;
    Strings own;
    // A nested walk finds inUse set and falls back to its own strings, so it cannot overwrite the
    // path that the outer visitor is still reading.
    Strings& strings = kept.inUse ? own : kept;
    strings.inUse = true;
    // Clears the flag on an early return or an exception from the visitor too; left set, it would
    // keep later walks off the kept storage.
    struct Release {
        Strings& strings;
        ~Release() { strings.inUse = false; }
    } release{strings};
    std::string& folder = strings.folder;
    std::string& component = strings.component;
    std::string& path = strings.path;
    for (const PlaceDefinition& definition : kPlaces) {
        if (definition.folder == FolderOf::Scratch)
            folder = kScratchFolder;
        else if (!zb::coreservices::PreferencesFolderPath(DomainOf(definition.folder), folder))
            continue;
        std::string_view name = fileName;
        if (definition.subfolder[0] != '\0') {
            component.assign(definition.subfolder).append(fileName);
            name = component;
        }
        // The path is overwritten for the next place and by later walks, so a visitor that needs
        // it after returning must copy it.
        zb::cf::AppendPathComponent(folder, name, path);
        if (visit(definition, path))
            return true;
    }
    return false;
}

} // namespace

CFURLRef CreateDomainFolderURL(SInt16 domain, bool create) {
    FSRef folder;
    if (FSFindFolder(domain, kPreferencesFolderType, create ? kCreateFolder : kDontCreateFolder,
                     &folder) != noErr)
        return nullptr;
    return CFURLCreateFromFSRef(kCFAllocatorDefault, &folder);
}

bool ForEachPlace(CFStringRef fileName, const std::function<bool(const Place&)>& visit) {
    if (fileName == nullptr)
        return false;
    for (const PlaceDefinition& definition : kPlaces) {
        Place place;
        place.name = definition.name;
        place.folderURL = CreatePlaceFolderURL(definition.folder);
        place.fileName = CreatePlaceFileName(definition, fileName);
        place.enumerated = definition.enumerated;
        if (visit(place))
            return true;
    }
    return false;
}

bool ForEachPlacePath(const char* fileName,
                      const std::function<bool(const std::string& path, bool enumerated)>& visit) {
    return WalkPlacePaths(fileName, [&](const PlaceDefinition& place, const std::string& path) {
        return visit(path, place.enumerated);
    });
}

bool ForEachNamedPlacePath(
    const char* fileName,
    const std::function<bool(const char* place, const std::string& path, bool enumerated)>& visit) {
    return WalkPlacePaths(fileName, [&](const PlaceDefinition& place, const std::string& path) {
        return visit(place.name, path, place.enumerated);
    });
}

std::vector<Place> SearchOrder(CFStringRef fileName) {
    std::vector<Place> places;
    ForEachPlace(fileName, [&places](const Place& place) {
        // The visited place gives up its objects when its turn ends, so the copy takes a reference
        // of its own to each; CFRetain must not be given null, hence the tests.
        Place copy;
        copy.name = place.name;
        copy.folderURL =
            place.folderURL.Get() != nullptr ? CFURLRef(CFRetain(place.folderURL.Get())) : nullptr;
        copy.fileName =
            place.fileName.Get() != nullptr ? CFStringRef(CFRetain(place.fileName.Get())) : nullptr;
        copy.enumerated = place.enumerated;
        places.push_back(std::move(copy));
        return false;
    });
    return places;
}

std::string FolderPath(CFURLRef folderURL) {
    char path[PATH_MAX];
    if (folderURL == nullptr || !CFURLGetFileSystemRepresentation(
                                    folderURL, false, reinterpret_cast<UInt8*>(path), sizeof path))
        return std::string();
    return path;
}

std::string FilePath(CFURLRef folderURL, CFStringRef fileName) {
    if (folderURL == nullptr || fileName == nullptr)
        return std::string();
    AutoRelease<CFURLRef> fileURL(
        CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, folderURL, fileName, false));
    // A URL that could not be made is null and comes out as the empty string through FolderPath's
    // own test, as does a path too long for its buffer.
    return FolderPath(fileURL.Get());
}

} // namespace PreferencePlaces
