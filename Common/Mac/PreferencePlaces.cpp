#include "Common/Mac/PreferencePlaces.h"

#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceFolderLock.h"
#include "Common/Mac/RegistryHelper.h"

#include "Platform/Posix/SystemCalls.h"

#include <CoreServices/CoreServices.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace PreferencePlaces {
namespace {

constexpr char kVendorId[] = ZB_VENDOR_ID;
constexpr char kFileSuffix[] = ".plist";

CFStringRef CreateNetworkFileName(CFStringRef fileName) {
    const char* name = CFStringGetCStringPtr(fileName, kCFStringEncodingUTF8);
    if (name == nullptr)
        return nullptr;
    return CFStringCreateWithCString(kCFAllocatorDefault, ("Network/" + std::string(name)).c_str(),
                                     kCFStringEncodingUTF8);
}

std::string TextOf(CFStringRef text) {
    const char* bytes = CFStringGetCStringPtr(text, kCFStringEncodingUTF8);
    return bytes != nullptr ? bytes : "";
}

Place MakePlace(const char* name, CFURLRef folderURL, CFStringRef fileName, bool enumerated) {
    Place place;
    place.name = name;
    place.folderURL = folderURL;
    place.fileName = fileName;
    place.enumerated = enumerated;
    return place;
}

} // namespace

CFURLRef CreateDomainFolderURL(SInt16 domain) {
    FSRef folder;
    if (FSFindFolder(domain, kPreferencesFolderType, kDontCreateFolder, &folder) != noErr)
        return nullptr;
    return CFURLCreateFromFSRef(kCFAllocatorDefault, &folder);
}

bool ForEachPlace(CFStringRef fileName, const std::function<bool(const Place&)>& visit) {
    if (fileName == nullptr)
        return false;
    Place scratch = MakePlace("scratch",
                              CFURLCreateWithFileSystemPath(kCFAllocatorDefault, CFSTR("/tmp/"),
                                                            kCFURLPOSIXPathStyle, true),
                              CFStringRef(CFRetain(fileName)), true);
    if (visit(scratch))
        return true;
    Place user = MakePlace("user", CreateDomainFolderURL(kUserDomain),
                           CFStringRef(CFRetain(fileName)), true);
    if (visit(user))
        return true;
    Place local = MakePlace("local", CreateDomainFolderURL(kLocalDomain),
                            CFStringRef(CFRetain(fileName)), true);
    if (visit(local))
        return true;
    CFURLRef localFolder = local.folderURL.Get();
    Place network =
        MakePlace("network", localFolder != nullptr ? CFURLRef(CFRetain(localFolder)) : nullptr,
                  CreateNetworkFileName(fileName), false);
    return visit(network);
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
    FileRead read;
    if (folderURL == nullptr)
        return read;
    read.state = FileState::Unreadable;
    if (fileName == nullptr)
        return read;
    AutoRelease<CFURLRef> fileURL(
        CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, folderURL, fileName, false));
    if (!fileURL)
        return read;
    CFDataRef rawData = nullptr;
    SInt32 errorCode = 0;
    if (!CFURLCreateDataAndPropertiesFromResource(kCFAllocatorDefault, fileURL.Get(), &rawData,
                                                  nullptr, nullptr, &errorCode)) {
        if (errorCode == kCFURLResourceNotFoundError)
            read.state = FileState::Missing;
        else if (errorCode == kCFURLResourceAccessViolationError)
            read.state = FileState::Refused;
        return read;
    }
    AutoRelease<CFDataRef> data(rawData);
    CFStringRef rawProblem = nullptr;
    AutoRelease<CFTypeRef> list(CFPropertyListCreateFromXMLData(
        kCFAllocatorDefault, data.Get(), kCFPropertyListImmutable, &rawProblem));
    AutoRelease<CFStringRef> problem(rawProblem);
    if (!list) {
        read.state = FileState::Unparsable;
        read.problem = TextOf(problem.Get());
        return read;
    }
    if (CFGetTypeID(list.Get()) != CFDictionaryGetTypeID()) {
        read.state = FileState::NotDictionary;
        return read;
    }
    read.state = FileState::Read;
    read.root = static_cast<CFDictionaryRef>(list.Detach());
    return read;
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
        if (zb::posix::Sys().unlink(path.c_str()) != 0) {
            if (error != nullptr)
                *error = errno;
            removal = errno == ENOENT || errno == ENOTDIR ? Removal::Missing : Removal::Failed;
        }
    }
    if (removal == Removal::Removed)
        PreferenceFiles::FlushPreferencesCache(normalizedKey);
    return removal;
}

} // namespace PreferencePlaces
