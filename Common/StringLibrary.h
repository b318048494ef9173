// StringLibrary: operations shared by the library's string classes (ZbString, ZbUnicodeString).
//
// Trim<T> returns the text without its leading and trailing blanks. The blanks are exactly tab
// 0x09, line feed 0x0A, carriage return 0x0D and space 0x20, compared as unsigned values of the
// character's own width, so vertical tab, form feed, NUL and every value above 0x20 (0x120 in a
// wide string, a byte above 0x7F in a byte string) stay. Blanks inside the text stay; text of
// blanks only, and the empty text, trim to an empty string with a null buffer.
//
// T needs only a copy constructor, Size(), Data(), Substr(start, count), construction from a
// pointer and a length, and move assignment.
#pragma once

#include <cstddef>
#include <type_traits>

namespace StringLibrary {

template <class T>
T Trim(const T& text) {
    using Character = std::remove_cv_t<std::remove_pointer_t<decltype(text.Data())>>;
    using Unsigned = std::make_unsigned_t<Character>;
    const auto isBlank = [](Character c) {
        const Unsigned value = static_cast<Unsigned>(c);
        return value == 0x09 || value == 0x0A || value == 0x0D || value == 0x20;
    };

    const size_t size = text.Size();
    if (size == 0)
        return T(text);
    const Character* characters = text.Data();
    size_t first = 0;
    while (first < size && isBlank(characters[first]))
        ++first;
    size_t end = size;
    while (end > first && isBlank(characters[end - 1]))
        --end;
    // One copy of the kept characters, the same text as dropping one blank at a time from either
    // end; an all-blank text gives a count of 0, which is the empty string.
    return text.Substr(first, end - first);
}

} // namespace StringLibrary
