// zbprefs get, set, delete and reset: one value, read through the store's search order and
// changed through the store's own change path.
#include "Command.h"
#include "KeyTarget.h"

#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferencePlaces.h"
#include "Common/Mac/PreferencesCache.h"
#include "Common/Mac/RegistryBinaryText.h"
#include "Common/Mac/RegistryHelper.h"

#include <CoreServices/CoreServices.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace zbprefs {
namespace {

using Json = nlohmann::ordered_json;

ZbString Z(const std::string& text) {
    // Hands over the length, so the text does not depend on a terminating zero. Get passes raw
    // decoded bytes through here, and those may contain zeros.
    return ZbString(text.data(), text.size());
}

// The key's file must have a name of its own: a key of only dropped bytes would share the
// vendor's empty-named file with every other such key.
bool CheckKey(const Invocation& invocation, const KeyName& key) {
    if (!key.IsEmpty())
        return true;
    // The message is given here, so callers return kUsage and print nothing more. They test the
    // key before the target, and a bad key therefore yields one message.
    UsageError(invocation,
               "the key " + Quoted(key.given) +
                   " has no letter, digit, \"-\", \".\", \"_\", \"/\" or \"\\\" to name "
                   "its file");
    return false;
}

// A name, subkey or value as the store keeps it; null (after a message) when it is not UTF-8.
AutoRelease<CFStringRef> StoreText(const char* what, const std::string& text) {
    AutoRelease<CFStringRef> string = MakeString(text);
    // The result of Fail is dropped because this function returns a string; a caller that gets
    // null must return kFailure itself.
    if (!string)
        Fail(kFailure, std::string("the ") + what + " " + Quoted(text) +
                           " is not valid UTF-8; the store keeps only UTF-8 texts");
    return string;
}

// The string entry `name` of a subkey's dictionary, retained; null when absent or not a string.
CFStringRef CopyStringEntry(CFDictionaryRef dictionary, CFStringRef name) {
    CFStringRef value = PreferenceFiles::ValueIn(dictionary, name);
    // ValueIn's result belongs to the dictionary, which FindValue releases when it returns.
    // Without the retain the caller would be left with a freed string.
    return value != nullptr ? static_cast<CFStringRef>(CFRetain(value)) : nullptr;
}

// The value as a read finds it: the search order, or the explicit folder alone.
CFStringRef FindValue(const Target& target, const KeyName& key, CFStringRef name,
                      CFStringRef subkey) {
    // Only a folder target narrows the read. A target of another kind, User included, goes through
    // the whole search order. Each path has to hand back a reference that the caller owns, as Get
    // puts the result in an AutoRelease.
    if (target.kind == Target::Folder) {
        AutoRelease<CFStringRef> folder(MakeString(target.folder));
        if (subkey == nullptr)
            return PreferenceFiles::GetRegistryKeyAtPath(folder.Get(), key.fileName.Get(), name);
        AutoRelease<CFDictionaryRef> values(
            PreferenceFiles::GetRegistrySubkeyAtPath(folder.Get(), key.fileName.Get(), subkey));
        return CopyStringEntry(values.Get(), name);
    }
    if (subkey == nullptr)
        return PreferenceFiles::FindRegistryKey(key.fileName.Get(), name);
    AutoRelease<CFDictionaryRef> values(
        PreferenceFiles::FindRegistrySubkey(key.fileName.Get(), subkey));
    return CopyStringEntry(values.Get(), name);
}

std::string WhatValue(const Invocation& invocation, const KeyName& key, const std::string& name) {
    std::string what = "value " + Quoted(name);
    // Follows subkeyGiven and not the text, so a subkey given as the empty name is still
    // mentioned.
    if (invocation.subkeyGiven)
        what += " of subkey " + Quoted(invocation.subkey);
    return what + " in key " + Quoted(key.given);
}

// Stores `value` in the target with the store's change of a value or of a subkey's value.
int StoreValue(const Invocation& invocation, const Target& target, const KeyName& key,
               const std::string& name, const std::string& value) {
    // The converted strings are thrown away: this only checks that the texts are UTF-8 before
    // anything is changed. || stops at the first bad one, so one message appears.
    if (!StoreText("name", name) || !StoreText("value", value) ||
        (invocation.subkeyGiven && !StoreText("subkey", invocation.subkey)))
        return kFailure;
    const char* subkey = invocation.subkey.c_str();
    bool stored;
    // The order of the tests matters. A folder target is settled first, then a subkey, so the
    // removal for an empty value applies only to a plain value in the user's place. In the other
    // cases the empty value is passed on as it is, and Delete relies on that path.
    if (target.kind == Target::Folder)
        stored =
            invocation.subkeyGiven
                ? RegistryHelper::SetRegistrySubkeyAtPath(key.given.c_str(), subkey, name.c_str(),
                                                          value.c_str(), target.folder.c_str())
                : RegistryHelper::SetRegistryKeyAtPath(key.given.c_str(), name.c_str(),
                                                       value.c_str(), target.folder.c_str());
    else if (invocation.subkeyGiven)
        stored = RegistryHelper::SetRegistrySubkey(key.given.c_str(), subkey, name.c_str(),
                                                   value.c_str(), target.Domain());
    else if (target.kind == Target::User && value.empty())
        stored = RegistryHelper::RemoveRegistryKeyValue(Z(key.given), Z(name));
    else
        stored = RegistryHelper::SetRegistryKey(key.given.c_str(), name.c_str(), value.c_str(),
                                                target.Domain());
    if (stored)
        return kSuccess;
    const std::string failed =
        "cannot store the " + WhatValue(invocation, key, name) + " (" + target.Name() + ")";
    // A negative result means that no text was to blame; only then is the cause looked for in the
    // folder. Otherwise the message is already out and its exit code is returned.
    const int refused = ReportRefusedText(
        invocation, failed, {key.given, invocation.subkey, name, value, target.folder});
    if (refused >= 0)
        return refused;
    Target after;
    TargetOf(invocation, after); // the folder may have been made by the attempt
    // WhyNotWritten gets the target as it stands after the attempt, because the one resolved
    // earlier could still say that the folder is absent.
    return Fail(kFailure, failed + ": " + WhyNotWritten(after));
}

// The value that a read of the name finds, and the place it finds it in; no place when none
// holds it.
struct Answer {
    // Tells "not found" from an empty value: text is empty in both cases, place only in the first.
    std::string place;
    std::string text;
};
// Walks the places itself, because the lookup in FindValue returns a value without saying where it
// came from.
Answer FindAnswer(const KeyName& key, CFStringRef name) {
    for (const PreferencePlaces::Place& place : PreferencePlaces::SearchOrder(key.fileName.Get())) {
        const PreferencesCache::FileRead read =
            PreferenceFiles::ReadFile(place.folderURL.Get(), place.fileName.Get());
        if (CFStringRef value = PreferenceFiles::ValueIn(read.root.Get(), name))
            return {place.name, TextOf(value)};
    }
    return {};
}

// The kind of the entry of the name that reset finds in the user's file: empty for none, "string"
// for a value.
std::string EntryKind(CFDictionaryRef root, CFStringRef name) {
    // A file that is absent or not usable gives a null root, which CFDictionaryGetValue does not
    // accept.
    const CFTypeRef entry = root != nullptr ? CFDictionaryGetValue(root, name) : nullptr;
    return entry != nullptr ? PreferenceFiles::KindOf(entry) : "";
}

} // namespace

int Get(const Invocation& invocation) {
    if (invocation.words.size() != 2)
        return UsageError(invocation, "needs KEY NAME");
    // Raw bytes can be neither hex digits nor part of a JSON document, so the mix is turned down
    // before anything is read.
    if (invocation.binary && (invocation.hex || invocation.json))
        return UsageError(invocation, "--binary writes the bytes themselves; it does not go with "
                                      "--hex or --json");
    KeyName key(invocation.words[0]);
    Target target;
    if (!CheckKey(invocation, key) || !TargetOf(invocation, target))
        return kUsage;
    const std::string& nameText = invocation.words[1];
    AutoRelease<CFStringRef> name(MakeString(nameText));
    // Made even when no subkey was given; invocation.subkeyGiven then decides whether it is used,
    // so an empty subkey name stays different from none.
    AutoRelease<CFStringRef> subkey(MakeString(invocation.subkey));
    // Tested before the lookup, so that a missing folder is reported as such and not as a missing
    // value.
    if (target.kind == Target::Folder && !target.folderURL)
        return Fail(kFailure, "the folder " + Quoted(target.folder) + " does not exist");
    AutoRelease<CFStringRef> value;
    // A name or subkey that is not UTF-8 cannot be in the store, so the lookup is skipped and the
    // result is the ordinary "not found".
    if (name && subkey)
        value = FindValue(target, key, name.Get(), invocation.subkeyGiven ? subkey.Get() : nullptr);
    if (!value)
        return NotFound(invocation,
                        "no " + WhatValue(invocation, key, nameText) +
                            (target.kind == Target::Folder ? " in " + Quoted(target.folder)
                                                           : " in any place (see zbprefs which)"),
                        target.kind == Target::Folder ? &target : nullptr);
    const std::string stored = TextOf(value.Get());
    ShownValue shown = ShowValue(stored);
    if (invocation.binary || invocation.hex) {
        const ZbMemoryBuffer bytes = RegistryBinaryText::Decode(Z(stored));
        // No bytes from a text that is not empty means that the decoding failed. An empty stored
        // value also gives no bytes, but that is a valid empty result and goes on.
        if (bytes.Size() == 0 && !stored.empty())
            return Fail(kFailure, "the " + WhatValue(invocation, key, nameText) +
                                      " is not a binary value (Base64)");
        const std::string raw(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
        // The bytes go out alone. The newline that the text output adds would change the data for
        // a program that reads them.
        if (invocation.binary)
            return WriteOut(raw) ? kSuccess : kFailure;
        // From here on shown.text holds the hex digits, so the JSON and plain output below serve
        // both forms.
        const ZbString hex = RegistryHelper::EncodeToHex(Z(raw));
        shown.text.assign(hex.ConstData(), hex.Size());
    }
    if (invocation.json) {
        nlohmann::ordered_json document = {
            {"key", key.given}, {"file", key.file.fileName}, {"name", nameText}};
        if (invocation.subkeyGiven)
            document["subkey"] = invocation.subkey;
        document["type"] = shown.Type();
        // The field's name tells a script which form it got: "hex" with --hex, otherwise "value".
        document[invocation.hex ? "hex" : "value"] = shown.text;
        return WriteOut(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
                        "\n")
                   ? kSuccess
                   : kFailure;
    }
    return WriteOut(shown.text + "\n") ? kSuccess : kFailure;
}

int Set(const Invocation& invocation) {
    // With --binary the value comes from the option's file, so KEY NAME is complete at two words;
    // without it VALUE is the third.
    const size_t words = invocation.binary ? 2 : 3;
    if (invocation.words.size() != words)
        return UsageError(invocation, invocation.binary ? "--binary FILE needs KEY NAME"
                                                        : "needs KEY NAME VALUE");
    KeyName key(invocation.words[0]);
    Target target;
    if (!CheckKey(invocation, key) || !TargetOf(invocation, target))
        return kUsage;
    std::string value;
    if (invocation.binary) {
        std::string bytes;
        if (!ReadInput(invocation.binaryFile, bytes))
            return kFailure;
        ZbMemoryBuffer buffer;
        buffer.init(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        ZbString text;
        // The size is compared because init returns nothing that is checked here: a buffer that
        // did not get all the bytes would otherwise be encoded and stored cut short.
        if (buffer.Size() != bytes.size() || !RegistryBinaryText::Encode(buffer, text))
            return Fail(kFailure, "out of memory encoding " + Quoted(invocation.binaryFile));
        value.assign(text.ConstData(), text.Size());
    } else {
        value = invocation.words[2];
    }
    // An empty VALUE makes the same call as Delete does for KEY NAME, so setting a name to "" and
    // deleting it do the same.
    return StoreValue(invocation, target, key, invocation.words[1], value);
}

int Delete(const Invocation& invocation) {
    if (invocation.words.empty() || invocation.words.size() > 2)
        return UsageError(invocation, "needs KEY NAME, or KEY alone to remove its file");
    KeyName key(invocation.words[0]);
    Target target;
    if (!CheckKey(invocation, key) || !TargetOf(invocation, target))
        return kUsage;
    // With a NAME, a delete is a store of the empty value, and StoreValue picks the call that
    // suits the target.
    if (invocation.words.size() == 2)
        return StoreValue(invocation, target, key, invocation.words[1], std::string());
    // Reached only with KEY alone. Without this stop, a forgotten NAME would cost the whole file
    // and not one subkey value.
    if (invocation.subkeyGiven)
        return UsageError(invocation, "--subkey needs a NAME: a key's file is removed whole");
    // The code below builds a path from the folder URL and removes a file there, so a null URL has
    // to end here.
    if (!target.folderURL)
        return NotFound(invocation,
                        "no file of key " + Quoted(key.given) + " (" + target.Name() +
                            "): the folder does not exist",
                        &target);
    const std::string path = PreferencePlaces::FilePath(target.folderURL.Get(), key.fileName.Get());
    // Filled in by RemoveFile and read only for the Failed outcome at the end.
    int error = 0;
    switch (PreferenceFiles::RemoveFile(target.folderURL.Get(), key.fileName.Get(),
                                        key.file.normalizedKey, &error)) {
    case PreferenceFiles::Removal::Removed:
        return kSuccess;
    case PreferenceFiles::Removal::Missing:
        return NotFound(invocation,
                        "no file of key " + Quoted(key.given) + ": " + Quoted(path) +
                            " does not exist",
                        &target);
    case PreferenceFiles::Removal::Unlocked: {
        // Asked after the fact: when the folder itself shows no reason why it could not be locked,
        // what remains is that another process held the lock.
        const std::string why = WhyNotLocked(PreferencePlaces::FolderPath(target.folderURL.Get()));
        return Fail(kFailure,
                    "cannot remove " + Quoted(path) + ": " +
                        (why.empty() ? "the folder's lock was held by another process" : why));
    }
    case PreferenceFiles::Removal::Failed:
        break;
    }
    return Fail(kFailure, "cannot remove " + Quoted(path) + ": " + std::strerror(error));
}

int Reset(const Invocation& invocation) {
    if (invocation.words.size() != 2)
        return UsageError(invocation, "needs KEY NAME");
    KeyName key(invocation.words[0]);
    // No target is resolved here, since reset works on the user's place alone.
    if (!CheckKey(invocation, key))
        return kUsage;
    const std::string& nameText = invocation.words[1];
    AutoRelease<CFStringRef> name = StoreText("name", nameText);
    if (!name)
        return kFailure;
    const std::string what = "the value " + Quoted(nameText) + " of key " + Quoted(key.given);

    // Read first: a reset of a name the user's file does not hold writes nothing, and makes no
    // folder. The change reads again under the folder's lock.
    AutoRelease<CFURLRef> userFolder(PreferencePlaces::CreateDomainFolderURL(kUserDomain));
    const PreferencesCache::FileRead read =
        PreferenceFiles::ReadFile(userFolder.Get(), key.fileName.Get());
    // kind carries the state through the rest of the function: empty for no entry, "string" for a
    // value, anything else for an entry that reset leaves alone.
    std::string kind = EntryKind(read.root.Get(), name.Get());
    bool removed = false;
    if (kind == "string") {
        removed = PreferenceFiles::ChangeFileAtDomain(
            kUserDomain, key.fileName.Get(), key.file.normalizedKey,
            [&](CFMutableDictionaryRef root) {
                // The file may have changed since the first read, so the kind is taken again under
                // the lock, and only a string is removed. The outcome goes back into the outer
                // kind for the tests below.
                kind = EntryKind(root, name.Get());
                if (kind == "string")
                    CFDictionaryRemoveValue(root, name.Get());
                return kind == "string";
            });
        // Two causes of a false result are kept apart. If the value vanished before the lock was
        // taken, kind is now empty and the reset goes on with nothing to remove. If kind is still
        // "string", the change itself failed.
        if (!removed && kind == "string") {
            Target user;
            TargetOf(invocation, user);
            return Fail(kFailure, "cannot reset " + what + " (user): " + WhyNotWritten(user));
        }
    }
    // Covers both a first read that found another kind and an entry that turned into one before
    // the lock was taken.
    if (!kind.empty() && kind != "string")
        return Fail(kFailure, "the user's entry " + Quoted(nameText) + " of key " +
                                  Quoted(key.given) + " is " +
                                  (kind == "dict" ? std::string("a subkey") : "a <" + kind + ">") +
                                  ", not a value: reset removes values only, and changed nothing");

    // Looked up after the removal, so it shows what a read finds now, for example the local
    // place's value once the user's is gone.
    const Answer answer = FindAnswer(key, name.Get());
    const ShownValue shown = ShowValue(answer.text);
    if (invocation.json) {
        // Judged by the place, so a place that holds an empty value gives "" in the JSON, while no
        // holder at all gives null.
        const bool answers = !answer.place.empty();
        nlohmann::ordered_json document = {{"key", key.given},
                                           {"file", key.file.fileName},
                                           {"name", nameText},
                                           {"removed", removed},
                                           {"answer", answers ? Json(answer.place) : Json()},
                                           {"type", answers ? Json(shown.Type()) : Json()},
                                           {"value", answers ? Json(shown.text) : Json()}};
        return WriteOut(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
                        "\n")
                   ? kSuccess
                   : kFailure;
    }
    // Finding no value anywhere is a success here, unlike in Get: the user's value is gone, which
    // is what a reset is for.
    if (answer.place.empty())
        return WriteOut("none\n") ? kSuccess : kFailure;
    return WriteOut(answer.place + "  " + shown.text + "\n") ? kSuccess : kFailure;
}

} // namespace zbprefs
