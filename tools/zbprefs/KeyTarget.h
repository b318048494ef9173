// zbprefs: a key as the store names its file, and the one place that a change, an export, an
// import or a removal addresses.
#pragma once

#include "Command.h"

#include "Common/Mac/AutoRef.h"
#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceNames.h"

#include <CoreFoundation/CoreFoundation.h>

#include <string>

namespace zbprefs {

// A UTF-8 Core Foundation string; null for bytes that are not valid UTF-8.
AutoRelease<CFStringRef> MakeString(const std::string& text);
// The UTF-8 text of a string; empty for null.
std::string TextOf(CFStringRef string);

// A value as the tool shows it: a binary value (a text in the store's form of one, see
// RegistryBinaryText::IsStoredForm) as its Base64 on one line, without the CR LF line ends;
// any other text as it is.
struct ShownValue {
    std::string text;
    bool binary = false;
    const char* Type() const { return binary ? "binary" : "string"; }
};
ShownValue ShowValue(const std::string& stored);
// "binary" or "string": the type of a value that is a string entry of a file.
const char* ValueType(CFStringRef value);

// A key's normalised text and its file name, as the store makes them.
struct KeyName {
    explicit KeyName(const std::string& key);
    std::string given;
    PreferenceNames::KeyFile file;
    AutoRelease<CFStringRef> fileName;
    // A key with nothing the normalisation keeps names no file of its own.
    bool IsEmpty() const { return file.normalizedKey[0] == '\0'; }
};

// The place a change addresses: the user domain by default, the local domain with --local, an
// explicit folder (made absolute) with --folder.
struct Target {
    enum Kind { User, Local, Folder } kind = User;
    std::string folder;              // the explicit folder
    AutoRelease<CFURLRef> folderURL; // null when the folder does not exist
    std::string Name() const;        // "user", "local" or the folder
    SInt16 Domain() const;
};

// False (after a usage message) when --local and --folder are both given.
bool TargetOf(const Invocation& invocation, Target& target);

// Why a change of a file in the target failed, for the message: a missing folder, one the
// caller may not write, a lock that could not be had, or a text that is not valid UTF-8.
std::string WhyNotWritten(const Target& target);
// Why the folder's lock cannot be had now ("the lock file ... is a FIFO, not a plain file"), or
// empty when it can.
std::string WhyNotLocked(const std::string& folder);

// A subkey is named with --subkey, never in the key: "My App/Settings/Window" is a key of its
// own (the file of "myapp.settings.window"). For a key (the invocation's first word) that a
// command found nothing of, when a shorter key up to one of its "/", "\" or "." has a subkey
// named by the rest (in the search order, or with `place` in that one place alone), a line on
// standard error names both and gives the command that reads them; nothing otherwise.
void HintSubkeyPath(const Invocation& invocation, const Target* place = nullptr);
// Fail(kFailure, message) for what the invocation found nothing of, with HintSubkeyPath's line.
int NotFound(const Invocation& invocation, const std::string& message,
             const Target* place = nullptr);

// The texts of a change by the names the store's refusals give them ("key", "name", ...).
struct ChangeTexts {
    std::string key, subkey, name, value, folder;
    const std::string& Named(const std::string& what) const;
};

// The message and status of a change that the store refused for one of its texts (see
// PreferenceFiles::LastChangeRefusal): a text holding NUL is a usage error; one holding a
// character a preference file cannot carry fails (status 1) with `failed` ("cannot store ...")
// and the character. -1 when the last change was not refused for its texts.
int ReportRefusedText(const Invocation& invocation, const std::string& failed,
                      const ChangeTexts& texts);

} // namespace zbprefs
