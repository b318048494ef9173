#include "Common/Mac/PreferencePlaces.h"

#include "Common/Mac/PreferenceFileCache.h"
#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceFolderLock.h"
#include "Common/Mac/RegistryHelper.h"

#include "Platform/Posix/SystemCalls.h"

#include "CoreFoundation/CFURLInternal.h"
#include "CoreServices/FoldersInternal.h"
#include <CoreServices/CoreServices.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace PreferencePlaces {
namespace {

constexpr char kVendorId[] = ZB_VENDOR_ID;
constexpr char kFileSuffix[] = ".plist";

// The one list of the places, in the search order.
enum class FolderOf { Scratch, User, Local };
struct PlaceDefinition {
    const char* name;
    FolderOf folder;
    const char* subfolder; // prefixed to the file name
    bool enumerated;
};
constexpr PlaceDefinition kPlaces[] = {
    {"scratch", FolderOf::Scratch, "", true},
    {"user", FolderOf::User, "", true},
    {"local", FolderOf::Local, "", true},
    {"network", FolderOf::Local, "Network/", false},
};
constexpr char kScratchFolder[] = "/tmp/";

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
    std::string folder;
    for (const PlaceDefinition& definition : kPlaces) {
        if (definition.folder == FolderOf::Scratch)
            folder = kScratchFolder;
        else if (!zb::coreservices::PreferencesFolderPath(DomainOf(definition.folder), folder))
            continue;
        const std::string path =
            zb::cf::AppendPathComponent(folder, std::string(definition.subfolder) + fileName);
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

FileRead ReadPath(const std::string& path) {
    if (path.empty() || path.size() >= PATH_MAX) {
        FileRead read;
        read.state = FileState::Unreadable;
        return read;
    }
    return PreferenceFileCache::Read(path);
}

std::vector<Place> SearchOrder(CFStringRef fileName) {
    std::vector<Place> places;
    ForEachPlace(fileName, [&places](const Place& place) {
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

FileRead ReadFile(CFURLRef folderURL, CFStringRef fileName) {
    if (folderURL == nullptr)
        return FileRead(); // NoFolder
    return ReadPath(FilePath(folderURL, fileName));
}

CFStringRef ValueIn(CFDictionaryRef dictionary, CFStringRef name) {
    if (dictionary == nullptr || name == nullptr)
        return nullptr;
    CFTypeRef entry = CFDictionaryGetValue(dictionary, name);
    return CFGetTypeID(entry) == CFStringGetTypeID() ? static_cast<CFStringRef>(entry) : nullptr;
}

CFDictionaryRef SubkeyIn(CFDictionaryRef dictionary, CFStringRef subkey) {
    if (dictionary == nullptr || subkey == nullptr)
        return nullptr;
    CFTypeRef entry = CFDictionaryGetValue(dictionary, subkey);
    return CFGetTypeID(entry) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(entry)
                                                         : nullptr;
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
    return FolderPath(fileURL.Get());
}

const char* KindOf(CFTypeRef value) {
    const CFTypeID type = CFGetTypeID(value);
    if (value == nullptr)
        return "unknown";
    if (type == CFStringGetTypeID())
        return "string";
    if (type == CFDictionaryGetTypeID())
        return "dict";
    if (type == CFArrayGetTypeID())
        return "array";
    if (type == CFNumberGetTypeID())
        return CFNumberIsFloatType(static_cast<CFNumberRef>(value)) ? "real" : "integer";
    if (type == CFBooleanGetTypeID())
        return "boolean";
    if (type == CFDateGetTypeID())
        return "date";
    if (type == CFDataGetTypeID())
        return "data";
    return "unknown";
}

bool KeyOfFileName(const std::string& fileName, std::string& normalizedKey) {
    const std::string prefix = std::string(kVendorId) + ".";
    const size_t suffixLength = sizeof kFileSuffix - 1;
    if (fileName.size() < prefix.size() + suffixLength ||
        fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(fileName.size() - suffixLength, suffixLength, kFileSuffix) != 0)
        return false;
    std::string key =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffixLength);
    // Only a name that the key gives back again is the key's file.
    char normalized[PreferenceFiles::kNameBufferSize];
    char madeName[PreferenceFiles::kNameBufferSize];
    RegistryHelper::Normalize(normalized, key.c_str());
    PreferenceFiles::MakeFileName(madeName, normalized);
    if (fileName != madeName)
        return false;
    normalizedKey = std::move(key);
    return true;
}

Removal RemoveFile(CFURLRef folderURL, CFStringRef fileName, const char* normalizedKey,
                   int* error) {
    const std::string folder = FolderPath(folderURL);
    const std::string path = FilePath(folderURL, fileName);
    if (folder.empty() || path.empty()) {
        if (error != nullptr)
            *error = ENOENT;
        return Removal::Missing;
    }
    Removal removal = Removal::Removed;
    {
        PreferenceFolderLock lock(folder.c_str());
        if (!lock.IsHeld())
            return Removal::Unlocked;
        if (zb::posix::Sys().unlink(path.c_str()) != 0) {
            if (error != nullptr)
                *error = errno;
            removal = errno == ENOENT || errno == ENOTDIR ? Removal::Missing : Removal::Failed;
        }
    }
    if (removal == Removal::Removed) {
        PreferenceFileCache::Forget(path);
        PreferenceFiles::FlushPreferencesCache(normalizedKey);
    }
    return removal;
}

} // namespace PreferencePlaces
