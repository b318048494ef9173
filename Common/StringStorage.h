// The storage of the library's two string classes (internal to the library; not installed).
//
// ZbString and ZbUnicodeString hold a length and an owned buffer of at least length + 1
// characters, NUL at buffer[length], the buffer null while the string is empty. A buffer holds
// more only when a result built in one pass (Replace) keeps its spare room, at most the length
// again; no member relies on the room, each change of a string allocates what it needs. Their
// construction, assignment, copy, move, appending and joining follow one rule, written once here
// over the class and its character type; each class makes TextStorage its friend and calls it from
// its members.
//
// Contract: nothing throws. A null text or a length of 0 empties the string. A failed
// allocation, or a length that would pass the largest size_t, empties the string for Assign,
// leaves it unchanged for Append, and gives an empty string from Joined. A text passed in may lie
// inside the receiver's own buffer: it is copied before the old buffer goes.
#pragma once

#include "Common/StringAlgorithms.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <utility>

namespace StringLibrary::Detail {

template <typename String, typename Char>
class TextStorage {
public:
    // As a length: measure the text up to its terminator (both classes' maxLen).
    static constexpr size_t kMeasure = static_cast<size_t>(-1);

    // The length rule of the classes' constructors: kMeasure means strlen / wcslen of the text,
    // any other length is taken as it is.
    static size_t LengthOf(const Char* text, size_t length) noexcept {
        if (length != kMeasure)
            return length;
        if constexpr (std::is_same_v<Char, wchar_t>)
            return std::wcslen(text);
        else
            return std::strlen(text);
    }

    // Construction from a pointer and a length: null text gives the empty string.
    static void Construct(String& string, const Char* text, size_t length) noexcept {
        if (text != nullptr)
            Assign(string, text, LengthOf(text, length));
    }

    // Exactly `length` characters of `text`, NULs included (the classes' init).
    static void Assign(String& string, const Char* text, size_t length) noexcept {
        Adopt(string, text == nullptr || length == 0 ? nullptr : CopyText(text, length), length);
    }

    // Copy assignment: a string assigned to itself stays as it is.
    static void Copy(String& string, const String& other) noexcept {
        if (&string != &other)
            Assign(string, other.buffer, other.length);
    }

    // Move construction: `string` (new, empty) takes other's text and other is left empty.
    static void Take(String& string, String& other) noexcept {
        string.length = std::exchange(other.length, 0);
        string.buffer = std::exchange(other.buffer, nullptr);
    }

    // Move assignment: the two strings exchange their texts.
    static void Exchange(String& string, String& other) noexcept {
        std::swap(string.length, other.length);
        std::swap(string.buffer, other.buffer);
    }

    // Makes `string` own `buffer` (at least length + 1 characters from array new, NUL at
    // buffer[length]); null empties it. The old buffer is released.
    static void Adopt(String& string, Char* buffer, size_t length) noexcept {
        delete[] string.buffer;
        string.buffer = buffer;
        string.length = buffer != nullptr ? length : 0;
    }

    static void Release(String& string) noexcept { Adopt(string, nullptr, 0); }

    // As Adopt, for a buffer of `capacity` + 1 characters (capacity >= length) built in one pass
    // without knowing its length beforehand. The string keeps it while the spare room is at most
    // its length (the buffer at most twice the text, so a string built in place costs no copy
    // for the slack); with more, an exact copy takes its place, so that a small result of a large
    // text does not hold on to the text's size. Should that copy fail, the larger buffer stays.
    static void AdoptBuilt(String& string, Char* buffer, size_t length, size_t capacity) noexcept {
        if (buffer != nullptr && capacity - length > length) {
            Char* exact = CopyText(buffer, length);
            if (exact != nullptr) {
                delete[] buffer;
                buffer = exact;
            }
        }
        Adopt(string, buffer, length);
    }

    // Appends `count` characters of `text` in place; unchanged when count is 0 or on failure.
    static void Append(String& string, const Char* text, size_t count) noexcept {
        if (count == 0)
            return;
        Char* joined = JoinTexts(string.buffer, string.length, text, count);
        if (joined != nullptr)
            Adopt(string, joined, string.length + count);
    }

    // A new string: `string` followed by `count` characters of `text`, in one allocation, so a
    // failure gives the empty string, never the first part alone.
    static String Joined(const String& string, const Char* text, size_t count) noexcept {
        String result;
        if (string.length != 0 || count != 0)
            Adopt(result, JoinTexts(string.buffer, string.length, text, count),
                  string.length + count);
        return result;
    }
};

} // namespace StringLibrary::Detail
