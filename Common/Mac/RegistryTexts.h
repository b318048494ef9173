// RegistryTexts: the check of the texts that a caller of RegistryHelper gives in a counted
// string (internal to the store; not installed).
//
// A ZbString or ZbUnicodeString may hold NUL, where every conversion to the store's texts would
// end it: a key "good\0/../evil" would read and write the key "good". Such a call is refused
// instead, for the price of one scan over the length the string already has.
#pragma once

#include "Common/Mac/PreferenceFiles.h"
#include "Common/ZbString.h"
#include "Common/ZbUnicodeString.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace RegistryTexts {

inline bool HoldsNul(const ZbString& text) {
    return text.Size() != 0 && std::memchr(text.ConstData(), '\0', text.Size()) != nullptr;
}

inline bool HoldsNul(const ZbUnicodeString& text) {
    return text.Size() != 0 && std::wmemchr(text.ConstData(), L'\0', text.Size()) != nullptr;
}

// A caller's text of a change, by its name ("key", "name", "value", "subkey", "folder").
struct Named {
    const char* what;
    bool holdsNul;
};
template <typename Text>
Named Name(const char* what, const Text& text) {
    return {what, HoldsNul(text)};
}

// For a change: true when no text holds NUL; else the refusal is noted (EmbeddedNul, naming the
// first text that does), and the change must write nothing.
inline bool Accept(std::initializer_list<Named> texts) {
    for (const Named& text : texts) {
        if (text.holdsNul) {
            PreferenceFiles::NoteChangeRefusal(PreferenceFiles::Refusal::EmbeddedNul, text.what);
            return false;
        }
    }
    return true;
}

// For a read: true when any text holds NUL (the read gives its empty result).
template <typename... Texts>
bool AnyHoldsNul(const Texts&... texts) {
    return (HoldsNul(texts) || ...);
}

} // namespace RegistryTexts
