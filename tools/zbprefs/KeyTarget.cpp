#include "KeyTarget.h"

#include "Lint.h"

#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceFolderLock.h"
#include "Common/Mac/PreferencePlaces.h"
#include "Common/Mac/RegistryBinaryText.h"

#include <CoreServices/CoreServices.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zbprefs {

AutoRelease<CFStringRef> MakeString(const std::string& text) {
    return AutoRelease<CFStringRef>(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

std::string TextOf(CFStringRef string) {
    const char* text = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
    return text != nullptr ? text : "";
}

ShownValue ShowValue(const std::string& stored) {
    ShownValue shown{stored, RegistryBinaryText::IsStoredForm(ZbString(stored.data(), stored.size()))};
    if (shown.binary)
        std::erase_if(shown.text, [](char c) { return c == '\r' || c == '\n'; });
    return shown;
}

const char* ValueType(CFStringRef value) {
    return ShowValue(TextOf(value)).Type();
}

KeyName::KeyName(const std::string& key)
    : given(key), file(key.c_str()), fileName(MakeString(file.fileName)) {}

std::string Target::Name() const {
    switch (kind) {
    case User:
        return "user";
    case Local:
        return "local";
    case Folder:
        break;
    }
    return folder;
}

SInt16 Target::Domain() const {
    return kind == Local ? kLocalDomain : kUserDomain;
}

bool TargetOf(const Invocation& invocation, Target& target) {
    if (invocation.local && !invocation.folder.empty()) {
        UsageError(invocation, "--local and --folder name two places; give one");
        return false;
    }
    if (!invocation.folder.empty()) {
        target.kind = Target::Folder;
        std::error_code ignored;
        target.folder = std::filesystem::absolute(invocation.folder, ignored).lexically_normal();
        if (target.folder.size() > 1 && target.folder.back() == '/')
            target.folder.pop_back();
        struct stat status;
        AutoRelease<CFStringRef> path(MakeString(target.folder));
        if (path && ::stat(target.folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            target.folderURL = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path.Get(),
                                                             kCFURLPOSIXPathStyle, true);
        return true;
    }
    target.kind = invocation.local ? Target::Local : Target::User;
    target.folderURL = PreferencePlaces::CreateDomainFolderURL(target.Domain());
    return true;
}

std::string WhyNotWritten(const Target& target) {
    std::string folder = target.kind == Target::Folder
                             ? target.folder
                             : PreferencePlaces::FolderPath(target.folderURL.Get());
    if (folder.empty())
        return target.kind == Target::Folder
                   ? "the folder " + Quoted(target.folder) + " does not exist"
                   : "the " + target.Name() + " preferences folder cannot be made";
    if (::access(folder.c_str(), W_OK) != 0)
        return "cannot write in " + Quoted(folder) + ": " + std::strerror(errno);
    const std::string lock = WhyNotLocked(folder);
    if (!lock.empty())
        return lock;
    return "the file in " + Quoted(folder) + " could not be replaced";
}

std::string WhyNotLocked(const std::string& folder) {
    // Tried once: the change that failed has waited already.
    PreferenceFolderLock lock(folder.c_str(), std::chrono::milliseconds(0));
    if (lock.IsHeld())
        return std::string();
    return "the lock file " + Quoted(lock.Path()) + " " + lock.Why();
}

const std::string& ChangeTexts::Named(const std::string& what) const {
    if (what == "key")
        return key;
    if (what == "subkey")
        return subkey;
    if (what == "name")
        return name;
    if (what == "folder")
        return folder;
    return value;
}

int ReportRefusedText(const Invocation& invocation, const std::string& failed,
                      const ChangeTexts& texts) {
    const PreferenceFiles::ChangeRefusal refusal = PreferenceFiles::LastChangeRefusal();
    const std::string what = refusal.text;
    switch (refusal.reason) {
    case PreferenceFiles::Refusal::EmbeddedNul:
        return UsageError(invocation, "the " + (what.empty() ? std::string("text") : what) + " " +
                                          Quoted(what.empty() ? "" : texts.Named(what)) +
                                          " holds a NUL character, which the store refuses in a "
                                          "key, a name, a value or a folder");
    case PreferenceFiles::Refusal::TextNotCarried: {
        if (what.empty())
            return Fail(kFailure, failed + ": a text it brings in holds a character that a "
                                           "preference file cannot carry");
        const std::string& text = texts.Named(what);
        return Fail(kFailure, failed + ": the " + what + " " + Quoted(text) +
                                  " holds the character " + FirstUncarriedCharacter(text) +
                                  ", which a preference file cannot carry");
    }
    case PreferenceFiles::Refusal::None:
        break;
    }
    return -1;
}

} // namespace zbprefs
