#include "Common/Mac/PreferenceFiles.h"

#include "Common/Mac/AutoRef.h"
#include "Common/Mac/PreferenceFolderLock.h"
#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/PreferencePlaces.h"
#include "Common/Mac/PreferencesCache.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/FolderOwnership.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SystemCalls.h"

#include "CoreFoundation/CFPropertyListFormats.h"
#include "CoreFoundation/CFStringInternal.h"
#include <CoreServices/CoreServices.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace PreferenceFiles {
namespace {

using PreferencesCache::FileRead;
using PreferencesCache::FileState;

thread_local ChangeRefusal lastRefusal;

// The URL is marked as a folder, so that a file name appended to it lands inside the folder.
CFURLRef CreateFolderURL(CFStringRef folder) {
    return CFURLCreateWithFileSystemPath(kCFAllocatorDefault, folder, kCFURLPOSIXPathStyle, true);
}

// The store's reads and changes see a file exactly as the tool's ReadFile does.
CFDictionaryRef ReadDictionary(CFURLRef folderURL, CFStringRef fileName) {
    return ReadFile(folderURL, fileName).root.Detach();
}

// The pointer belongs to `fileName` and is valid only as long as that string. Null makes
// ForEachPlacePath visit no place at all.
const char* NameOf(CFStringRef fileName) {
    return fileName != nullptr ? CFStringGetCStringPtr(fileName, kCFStringEncodingUTF8) : nullptr;
}

// The entry of a root dictionary that a read takes (ValueIn, SubkeyIn), retained; else null.
CFStringRef CopyValue(CFDictionaryRef root, CFStringRef name) {
    CFStringRef value = ValueIn(root, name);
    return value != nullptr ? static_cast<CFStringRef>(CFRetain(value)) : nullptr;
}

CFDictionaryRef CopySubkey(CFDictionaryRef root, CFStringRef subkey) {
    CFDictionaryRef found = SubkeyIn(root, subkey);
    return found != nullptr ? static_cast<CFDictionaryRef>(CFRetain(found)) : nullptr;
}

// The places of the read search order, each as a root dictionary read on demand.
template <typename Found>
CFTypeRef SearchPlaces(const char* fileName, const Found& lookUp) {
    CFTypeRef found = nullptr;
    PreferencePlaces::ForEachPlacePath(fileName, [&](const std::string& path, bool) {
        found = lookUp(PreferencesCache::Read(path).root.Get());
        return found != nullptr;
    });
    return found;
}

// The URL's path; false for a null URL or a path longer than any the system accepts (PATH_MAX
// bytes with the terminator), which no system call could be given.
bool PathOf(CFURLRef url, std::string& path) {
    // The size includes the terminator, so the longest path that fits has PATH_MAX - 1 bytes.
    std::string buffer(PATH_MAX, '\0');
    if (url == nullptr ||
        !CFURLGetFileSystemRepresentation(url, false, reinterpret_cast<UInt8*>(buffer.data()),
                                          static_cast<CFIndex>(buffer.size())))
        return false;
    // The conversion leaves a C string in a buffer of PATH_MAX bytes; without the cut the path
    // would carry the zero bytes behind it.
    buffer.resize(std::strlen(buffer.c_str()));
    path = std::move(buffer);
    return !path.empty();
}

// The bytes of the changed root: XML, or the binary form where XML cannot carry a text of the
// file that was read (`read`, the root before the edit). Null when neither may be written: a new
// text that XML cannot carry is refused (noted), as is anything neither form can write.
CFDataRef CreateFileData(CFDictionaryRef changed, CFDictionaryRef read) {
    using zb::cf::PropertyListFormat;
    using zb::cf::WriteFailure;
    WriteFailure failure = WriteFailure::None;
    CFDataRef data = zb::cf::CreatePropertyListData(changed, PropertyListFormat::XML, &failure);
    if (data != nullptr || failure != WriteFailure::TextNotCarried)
        return data;
    // Only the failure path asks whether the file read was the cause: the usual change costs
    // the one XML write.
    WriteFailure readFailure = WriteFailure::None;
    AutoRelease<CFDataRef> readAsXML(
        zb::cf::CreatePropertyListData(read, PropertyListFormat::XML, &readFailure));
    if (readAsXML || readFailure != WriteFailure::TextNotCarried) {
        NoteChangeRefusal(Refusal::TextNotCarried, "");
        return nullptr;
    }
    return zb::cf::CreatePropertyListData(changed, PropertyListFormat::Binary, nullptr);
}

bool WriteDictionary(CFURLRef folderURL, CFStringRef fileName, const char* normalizedKey,
                     CFDictionaryRef root, CFDictionaryRef read) {
    AutoRelease<CFURLRef> fileURL(
        CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, folderURL, fileName, false));
    AutoRelease<CFDataRef> data(CreateFileData(root, read));
    SInt32 errorCode = 0;
    const bool written =
        fileURL && data &&
        CFURLWriteDataAndPropertiesToResource(fileURL.Get(), data.Get(), nullptr, &errorCode);
    // A written file took its folder's owner and mode on the replacement's descriptor, before
    // the rename (CFURLWriteDataAndPropertiesToResource): opening it again by its path would
    // only repeat that.
    if (!written)
        FixPermissions(fileURL.Get());
    FlushPreferencesCache(normalizedKey);
    return written;
}

bool ChangeFile(CFURLRef folderURL, CFStringRef fileName, const char* normalizedKey,
                const Edit& edit) {
    // A change never goes ahead unlocked: it could undo another process's change.
    std::string folderPath;
    if (fileName == nullptr || !PathOf(folderURL, folderPath))
        return false;
    PreferenceFolderLock lock(folderPath.c_str());
    if (!lock.IsHeld())
        return false;

    // A file that is there but cannot be read now (out of descriptors or memory, an I/O
    // error) is never rewritten: the change would replace every other value with nothing.
    FileRead read = ReadFile(folderURL, fileName);
    if (read.state == FileState::Unreadable)
        return false;
    AutoRelease<CFDictionaryRef> root(read.root.Detach());
    if (!root)
        root = CFDictionaryCreate(kCFAllocatorDefault, nullptr, nullptr, 0,
                                  &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (!root)
        return false;
    AutoRelease<CFMutableDictionaryRef> changed(
        CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, root.Get()));
    if (!changed || !edit(changed.Get()))
        return false;
    return WriteDictionary(folderURL, fileName, normalizedKey, changed.Get(), root.Get());
}

} // namespace

FileRead ReadFile(CFURLRef folderURL, CFStringRef fileName) {
    if (folderURL == nullptr)
        return FileRead(); // NoFolder
    const std::string path = PreferencePlaces::FilePath(folderURL, fileName);
    return PreferencesCache::Read(path);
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

CFDictionaryRef GetDictionaryAtDomain(SInt16 domain, CFStringRef fileName) {
    // A folder that is not found gives a null URL, which the reader answers with no root.
    AutoRelease<CFURLRef> folder(PreferencePlaces::CreateDomainFolderURL(domain));
    return ReadDictionary(folder.Get(), fileName);
}

CFDictionaryRef GetDictionaryAtPath(CFStringRef folder, CFStringRef fileName) {
    AutoRelease<CFURLRef> folderURL(CreateFolderURL(folder));
    return ReadDictionary(folderURL.Get(), fileName);
}

CFStringRef GetRegistryKeyAtDomain(SInt16 domain, CFStringRef fileName, CFStringRef name) {
    AutoRelease<CFDictionaryRef> root(GetDictionaryAtDomain(domain, fileName));
    // The copy holds its own reference; the root is released on return and could take the string
    // with it.
    return CopyValue(root.Get(), name);
}

CFStringRef GetRegistryKeyAtPath(CFStringRef folder, CFStringRef fileName, CFStringRef name) {
    AutoRelease<CFDictionaryRef> root(GetDictionaryAtPath(folder, fileName));
    return CopyValue(root.Get(), name);
}

CFDictionaryRef GetRegistrySubkeyAtDomain(SInt16 domain, CFStringRef fileName, CFStringRef subkey) {
    AutoRelease<CFDictionaryRef> root(GetDictionaryAtDomain(domain, fileName));
    return CopySubkey(root.Get(), subkey);
}

CFDictionaryRef GetRegistrySubkeyAtPath(CFStringRef folder, CFStringRef fileName,
                                        CFStringRef subkey) {
    AutoRelease<CFDictionaryRef> root(GetDictionaryAtPath(folder, fileName));
    return CopySubkey(root.Get(), subkey);
}

CFStringRef FindRegistryKey(CFStringRef fileName, CFStringRef name) {
    return FindRegistryKey(NameOf(fileName), name);
}

CFStringRef FindRegistryKey(const char* fileName, CFStringRef name) {
    return static_cast<CFStringRef>(SearchPlaces(
        fileName, [name](CFDictionaryRef root) -> CFTypeRef { return CopyValue(root, name); }));
}

CFDictionaryRef FindRegistrySubkey(CFStringRef fileName, CFStringRef subkey) {
    return FindRegistrySubkey(NameOf(fileName), subkey);
}

CFDictionaryRef FindRegistrySubkey(const char* fileName, CFStringRef subkey) {
    return static_cast<CFDictionaryRef>(
        SearchPlaces(fileName, [subkey](CFDictionaryRef root) -> CFTypeRef {
            return CopySubkey(root, subkey);
        }));
}

void ForEachEnumeratedRoot(const char* fileName,
                           const std::function<void(CFDictionaryRef)>& visit) {
    PreferencePlaces::ForEachPlacePath(fileName, [&](const std::string& path, bool enumerated) {
        if (!enumerated)
            return false;
        FileRead read = PreferencesCache::Read(path);
        if (read.root)
            visit(read.root.Get());
        return false;
    });
}

bool ChangeFileAtDomain(SInt16 domain, CFStringRef fileName, const char* normalizedKey,
                        const Edit& edit) {
    ClearChangeRefusal();
    AutoRelease<CFURLRef> folder(PreferencePlaces::CreateDomainFolderURL(domain, true));
    return folder && ChangeFile(folder.Get(), fileName, normalizedKey, edit);
}

bool ChangeFileAtPath(CFStringRef folder, CFStringRef fileName, const char* normalizedKey,
                      const Edit& edit) {
    ClearChangeRefusal();
    if (zb::cf::HoldsNul(zb::cf::TextOfString(folder))) {
        NoteChangeRefusal(Refusal::EmbeddedNul, "folder");
        return false;
    }
    AutoRelease<CFURLRef> folderURL(CreateFolderURL(folder));
    return folderURL && ChangeFile(folderURL.Get(), fileName, normalizedKey, edit);
}

ChangeRefusal LastChangeRefusal() {
    return lastRefusal;
}

void ClearChangeRefusal() {
    lastRefusal = ChangeRefusal();
}

void NoteChangeRefusal(Refusal reason, const char* text) {
    lastRefusal.reason = reason;
    lastRefusal.text = text != nullptr ? text : "";
}

bool CheckNewText(CFStringRef string, const char* text) {
    if (zb::cf::XMLCarriesString(string))
        return true;
    NoteChangeRefusal(zb::cf::HoldsNul(zb::cf::TextOfString(string)) ? Refusal::EmbeddedNul
                                                                     : Refusal::TextNotCarried,
                      text);
    return false;
}

Removal RemoveFile(CFURLRef folderURL, CFStringRef fileName, const char* normalizedKey,
                   int* error) {
    const std::string folder = PreferencePlaces::FolderPath(folderURL);
    const std::string path = PreferencePlaces::FilePath(folderURL, fileName);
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
    if (removal == Removal::Removed)
        FlushPreferencesCache(normalizedKey);
    return removal;
}

void FixPermissions(CFURLRef fileURL) {
    if (fileURL == nullptr)
        return;
    AutoRelease<CFURLRef> folderURL(
        CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, fileURL));
    if (!folderURL)
        return;
    std::string folderPath;
    std::string filePath;
    if (!PathOf(folderURL.Get(), folderPath) || !PathOf(fileURL, filePath))
        return;
    // Through a descriptor opened without following a link: chown and chmod on the path would
    // change whatever a link planted there points to.
    const zb::posix::ScopedFd file(zb::posix::RetryAfterSignal(-1, [&] {
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and
        // O_NOCTTY keeps a terminal there from becoming the controlling one.
        return zb::posix::Sys().open(filePath.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    }));
    if (file.IsValid())
        zb::posix::TakeFolderOwnerAndMode(file.Get(), folderPath);
}

void FlushPreferencesCache(const char* normalizedKey) {
    char fileName[PreferenceNames::kNameBufferSize];
    PreferenceNames::MakeFileName(fileName, normalizedKey);
    PreferencesCache::ForgetFile(fileName);
    char applicationId[PreferenceNames::kNameBufferSize];
    PreferenceNames::MakeApplicationId(applicationId, normalizedKey);
    AutoRelease<CFStringRef> application(
        CFStringCreateWithCString(kCFAllocatorDefault, applicationId, kCFStringEncodingUTF8));
    if (application)
        CFPreferencesAppSynchronize(application.Get());
}

} // namespace PreferenceFiles
