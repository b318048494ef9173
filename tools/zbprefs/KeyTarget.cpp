#include "KeyTarget.h"

#include "Lint.h"

#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceFolderLock.h"
#include "Common/Mac/PreferencePlaces.h"
#include "Common/Mac/RegistryBinaryText.h"
#include "Platform/Posix/SystemCalls.h"

#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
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
    ShownValue shown{stored,
                     RegistryBinaryText::IsStoredForm(ZbString(stored.data(), stored.size()))};
    if (shown.binary)
        std::erase_if(shown.text, [](char c) { return c == '\r' || c == '\n'; });
    return shown;
}

const char* ValueType(CFStringRef value) {
    return ShowValue(TextOf(value)).Type();
}

// The file name is made from file, so file has to stay declared before fileName in the class:
// members are initialised in the order of their declaration.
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

// A Folder target yields the user domain too, so callers must look at kind first, as Import does.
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
        if (path && zb::posix::Sys().stat(target.folder.c_str(), &status) == 0 &&
            S_ISDIR(status.st_mode))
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

namespace {

// A word as a shell reads it back: bare when it holds nothing a shell treats specially, else in
// single quotes.
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./:@%+=,", c);
    });
    if (plain && word[0] != '-')
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Whether the key's file holds a subkey of that name: in the search order, or in `place`.
bool HoldsSubkey(const Target* place, const std::string& key, const std::string& subkey) {
    const KeyName name(key);
    AutoRelease<CFStringRef> subkeyName(MakeString(subkey));
    if (name.IsEmpty() || !subkeyName)
        return false;
    AutoRelease<CFDictionaryRef> found;
    if (place == nullptr) {
        found = PreferenceFiles::FindRegistrySubkey(name.fileName.Get(), subkeyName.Get());
    } else if (place->kind == Target::Folder) {
        AutoRelease<CFStringRef> folder(MakeString(place->folder));
        if (folder)
            found = PreferenceFiles::GetRegistrySubkeyAtPath(folder.Get(), name.fileName.Get(),
                                                             subkeyName.Get());
    } else {
        found = PreferenceFiles::GetRegistrySubkeyAtDomain(place->Domain(), name.fileName.Get(),
                                                           subkeyName.Get());
    }
    return static_cast<bool>(found);
}

} // namespace

void HintSubkeyPath(const Invocation& invocation, const Target* place) {
    if (invocation.words.empty() || invocation.subkeyGiven)
        return;
    const std::string& given = invocation.words[0];
    // The longest key first: a subkey's name is one level.
    for (size_t at = given.find_last_of("/\\."); at != std::string::npos && at > 0;
         at = given.find_last_of("/\\.", at - 1)) {
        const std::string key = given.substr(0, at);
        const std::string subkey = given.substr(at + 1);
        if (subkey.empty() || !HoldsSubkey(place, key, subkey))
            continue;
        std::string where;
        if (place != nullptr && place->kind == Target::Folder)
            where = " --folder " + ShellWord(place->folder);
        else if (place != nullptr && place->kind == Target::Local)
            where = " --local";
        std::string example;
        if (invocation.command == "get" || invocation.command == "which")
            example = "zbprefs get" + where + " --subkey " + ShellWord(subkey) + " " +
                      ShellWord(key) + " " +
                      ShellWord(invocation.words.size() > 1 ? invocation.words[1] : "NAME");
        else
            example = "zbprefs list " + ShellWord(key);
        std::fprintf(stderr,
                     "zbprefs: hint: the key %s has a subkey %s, which is named with --subkey: "
                     "%s\n",
                     Quoted(key).c_str(), Quoted(subkey).c_str(), example.c_str());
        return;
    }
}

int NotFound(const Invocation& invocation, const std::string& message, const Target* place) {
    Fail(kFailure, message);
    HintSubkeyPath(invocation, place);
    return kFailure;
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
