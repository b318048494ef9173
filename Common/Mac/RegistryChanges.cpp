// RegistryHelper: the changes of values and subkeys.
#include "Common/Mac/RegistryHelper.h"

#include "Common/Mac/AutoRef.h"
#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/RegistryTexts.h"

#include <CoreServices/CoreServices.h>

namespace {

// Gives an owned reference that the caller must release, here through AutoRelease. The result is
// null when the bytes are not valid UTF-8 or no string can be made, so each caller tests it before
// use.
CFStringRef CreateUTF8String(const char* text) {
    return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

using PreferenceFiles::CheckNewText;
using PreferenceNames::KeyFile;
using RegistryTexts::Accept;
using RegistryTexts::Name;

// Sets `name` to `value` in the root, replacing any entry of that name whatever its kind.
PreferenceFiles::Edit SetValue(CFStringRef name, CFStringRef value) {
    // The edit captures bare references and retains nothing. It must run while the caller's
    // AutoRelease objects are alive, which holds as long as it is used up within the ChangeFile
    // call it is passed to.
    return [name, value](CFMutableDictionaryRef root) {
        CFDictionarySetValue(root, name, value);
        // CFDictionarySetValue reports no failure, so the entry is read back. Comparing the
        // pointers is enough, because retaining a CF object gives the same object.
        return CFDictionaryGetValue(root, name) == value;
    };
}

// Sets `name` to `value` in the subkey's dictionary (a new one when the entry is missing or
// is not a dictionary) and puts that dictionary in the root under the subkey's name.
PreferenceFiles::Edit SetSubkeyValue(CFStringRef subkey, CFStringRef name, CFStringRef value) {
    return [subkey, name, value](CFMutableDictionaryRef root) {
        CFTypeRef entry = CFDictionaryGetValue(root, subkey);
        // The entry found in the root may be immutable, so the change is made in a mutable copy.
        // The copy carries over the subkey's other names: setting B in a subkey that holds A=1
        // leaves A=1 beside the new B.
        AutoRelease<CFMutableDictionaryRef> values(
            CFGetTypeID(entry) == CFDictionaryGetTypeID()
                ? CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0,
                                                static_cast<CFDictionaryRef>(entry))
                : CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks));
        // Giving up here leaves the root as it was, since nothing has been put in it yet.
        if (!values)
            return false;
        CFDictionarySetValue(values.Get(), name, value);
        // Checked before the root is touched, so a dictionary that did not take the value never
        // replaces the subkey's present one.
        if (CFDictionaryGetValue(values.Get(), name) != value)
            return false;
        CFDictionarySetValue(root, subkey, values.Get());
        return CFDictionaryGetValue(root, subkey) == values.Get();
    };
}

} // namespace

// Changes the user domain only. The texts are judged here, while their lengths are still known:
// the overload for C strings sees each one only up to its first NUL.
bool RegistryHelper::SetRegistryKey(const ZbString& key, const ZbString& name,
                                    const ZbString& value) {
    // Comes ahead of every return, so that whatever refusal is on record after this call does not
    // stem from an earlier change.
    PreferenceFiles::ClearChangeRefusal();
    if (!Accept({Name("key", key), Name("name", name), Name("value", value)}))
        return false;
    return SetRegistryKey(key.ConstData(), name.ConstData(), value.ConstData(), kUserDomain);
}

// Does the work for the overload above and for FullSetRegistryKey. It makes CF strings of the
// texts, checks the name and the value, and passes an edit to ChangeFileAtDomain, whose result is
// the answer. Direct callers skip Accept, so their texts meet only the checks made here.
bool RegistryHelper::SetRegistryKey(const char* key, const char* name, const char* value,
                                    int16_t domain) {
    PreferenceFiles::ClearChangeRefusal();
    // Must outlive the change: its fileName and normalizedKey are both read from it below.
    KeyFile file(key);
    AutoRelease<CFStringRef> fileName(CreateUTF8String(file.fileName));
    AutoRelease<CFStringRef> valueName(CreateUTF8String(name));
    AutoRelease<CFStringRef> valueText(CreateUTF8String(value));
    // The null tests stand first, so CheckNewText is never handed a null string. A failure here
    // returns before any file is changed.
    if (!fileName || !valueName || !valueText || !CheckNewText(valueName.Get(), "name") ||
        !CheckNewText(valueText.Get(), "value"))
        return false;
    return PreferenceFiles::ChangeFileAtDomain(domain, fileName.Get(), file.normalizedKey,
                                               SetValue(valueName.Get(), valueText.Get()));
}

// As SetRegistryKey for these texts, but the value lands one level deeper, in the subkey's
// dictionary, and the caller chooses the domain.
bool RegistryHelper::SetRegistrySubkey(const ZbString& key, const ZbString& subkey,
                                       const ZbString& name, const ZbString& value,
                                       int16_t domain) {
    PreferenceFiles::ClearChangeRefusal();
    if (!Accept(
            {Name("key", key), Name("subkey", subkey), Name("name", name), Name("value", value)}))
        return false;
    return SetRegistrySubkey(key.ConstData(), subkey.ConstData(), name.ConstData(),
                             value.ConstData(), domain);
}

bool RegistryHelper::SetRegistrySubkey(const char* key, const char* subkey, const char* name,
                                       const char* value, int16_t domain) {
    PreferenceFiles::ClearChangeRefusal();
    KeyFile file(key);
    AutoRelease<CFStringRef> fileName(CreateUTF8String(file.fileName));
    AutoRelease<CFStringRef> subkeyName(CreateUTF8String(subkey));
    AutoRelease<CFStringRef> valueName(CreateUTF8String(name));
    AutoRelease<CFStringRef> valueText(CreateUTF8String(value));
    // The subkey is checked like the name, since it too becomes a key in the file's dictionary.
    if (!fileName || !subkeyName || !valueName || !valueText ||
        !CheckNewText(subkeyName.Get(), "subkey") || !CheckNewText(valueName.Get(), "name") ||
        !CheckNewText(valueText.Get(), "value"))
        return false;
    // The file is found from the key alone; the subkey only selects a dictionary inside it.
    // Several subkeys of one key therefore share one file.
    return PreferenceFiles::ChangeFileAtDomain(
        domain, fileName.Get(), file.normalizedKey,
        SetSubkeyValue(subkeyName.Get(), valueName.Get(), valueText.Get()));
}

bool RegistryHelper::SetRegistryKeyAtPath(const ZbString& key, const ZbString& name,
                                          const ZbString& value, const ZbString& folder) {
    PreferenceFiles::ClearChangeRefusal();
    // An empty key or name is turned away before Accept runs, so the call then gives false with
    // the refusal still cleared. An empty value or folder is left for Accept to judge.
    if (key.IsEmpty() || name.IsEmpty() ||
        !Accept(
            {Name("key", key), Name("name", name), Name("value", value), Name("folder", folder)}))
        return false;
    return SetRegistryKeyAtPath(key.ConstData(), name.ConstData(), value.ConstData(),
                                folder.ConstData());
}

// Writes to the file in the given folder instead of in a domain. The test for an empty key or name
// is in the overload above and is not repeated here.
bool RegistryHelper::SetRegistryKeyAtPath(const char* key, const char* name, const char* value,
                                          const char* folder) {
    PreferenceFiles::ClearChangeRefusal();
    KeyFile file(key);
    AutoRelease<CFStringRef> fileName(CreateUTF8String(file.fileName));
    AutoRelease<CFStringRef> valueName(CreateUTF8String(name));
    AutoRelease<CFStringRef> valueText(CreateUTF8String(value));
    AutoRelease<CFStringRef> folderPath(CreateUTF8String(folder));
    // The folder has only to convert to a CF string here; CheckNewText is for the texts that go
    // into the file.
    if (!fileName || !valueName || !valueText || !folderPath ||
        !CheckNewText(valueName.Get(), "name") || !CheckNewText(valueText.Get(), "value"))
        return false;
    return PreferenceFiles::ChangeFileAtPath(folderPath.Get(), fileName.Get(), file.normalizedKey,
                                             SetValue(valueName.Get(), valueText.Get()));
}

// Combines the nested edit of SetRegistrySubkey with the folder of SetRegistryKeyAtPath. No Accept
// runs on this path.
bool RegistryHelper::SetRegistrySubkeyAtPath(const char* key, const char* subkey, const char* name,
                                             const char* value, const char* folder) {
    PreferenceFiles::ClearChangeRefusal();
    KeyFile file(key);
    AutoRelease<CFStringRef> fileName(CreateUTF8String(file.fileName));
    AutoRelease<CFStringRef> subkeyName(CreateUTF8String(subkey));
    AutoRelease<CFStringRef> valueName(CreateUTF8String(name));
    AutoRelease<CFStringRef> valueText(CreateUTF8String(value));
    AutoRelease<CFStringRef> folderPath(CreateUTF8String(folder));
    if (!fileName || !subkeyName || !valueName || !valueText || !folderPath ||
        !CheckNewText(subkeyName.Get(), "subkey") || !CheckNewText(valueName.Get(), "name") ||
        !CheckNewText(valueText.Get(), "value"))
        return false;
    return PreferenceFiles::ChangeFileAtPath(
        folderPath.Get(), fileName.Get(), file.normalizedKey,
        SetSubkeyValue(subkeyName.Get(), valueName.Get(), valueText.Get()));
}

bool RegistryHelper::FullSetRegistryKey(const ZbString& key, const ZbString& name,
                                        const ZbString& value) {
    PreferenceFiles::ClearChangeRefusal();
    if (!Accept({Name("key", key), Name("name", name), Name("value", value)}))
        return false;
    // The result of the local domain is dropped on purpose of the flow: the user domain is written
    // even when this fails. With a failed local change and a good user change, the call gives
    // true.
    SetRegistryKey(key.ConstData(), name.ConstData(), value.ConstData(), kLocalDomain);
    // Runs last because each SetRegistryKey clears the refusal as it starts, so the one a caller
    // finds afterwards belongs to the same change as the result.
    return SetRegistryKey(key.ConstData(), name.ConstData(), value.ConstData(), kUserDomain);
}

// Writes an empty text over the value in the user domain. The edit sets the entry and does not
// take the name out of the dictionary, and a value in the local domain stays as it is.
bool RegistryHelper::RemoveRegistryKeyValue(const ZbString& key, const ZbString& name) {
    return SetRegistryKey(key, name, ZbString());
}
