// ZbUnicodeString: the common library's wide string, the twin of the byte string ZbString over
// wchar_t (a signed 32-bit element holding one character each).
//
// A length and an owned NUL-terminated buffer of length + 1 elements (a Replace result may
// hold up to its length again, as ZbString's does), null while the string has never held text
// or has been emptied. Copies are deep; there is no sharing. The buffer may hold NUL elements
// before the end: text taken with an explicit length is copied element for element. A string is
// set when its length is above 0, empty otherwise; every member looks at the length only.
//
// The members behave as ZbString's (see Common/ZbString.h), with wcslen and wcsncmp in place
// of strlen and strncmp. They differ in:
// - EqualsIgnoreCase compares every element pairwise after the platform's tolower, so a NUL
//   inside the text does not end the comparison; the case-insensitive searches,
//   ContainsIgnoreCase and ReplaceIgnoreCase use it for each candidate.
// - ToLower and ToUpper apply tolower/toupper in the current locale (in the "C" locale only A-Z
//   and a-z change).
//   Case mapping, here and in the comparisons, applies only to elements 0 to 255, the domain of
//   tolower/toupper; every other element (negative ones included) is left as it is.
// - GetLong, GetULong, GetDouble parse with swscanf ("%ld", "%ud", "%lf"); FromDword, FromInt,
//   FromDouble format with swprintf into 30 elements, FromFormat with vswprintf into 512 with
//   the limit 511: text that does not fit leaves the receiver empty.
// - operator+ with a pointer is not const (it still leaves the receiver unchanged).
// - There is no StartsWith.
//
// Conversions between wide and byte text use the multibyte conversions of the process's
// current locale (wcrtomb, mbstowcs); the library never changes the locale. The byte text is
// UTF-8 exactly when the locale's encoding is UTF-8. A conversion that fails, also part-way
// (a character the locale cannot encode, bytes invalid in its encoding), gives an empty result,
// never the part converted before the failure; a character that the locale would silently
// drop (the C library's "C" locale drops the tag characters U+E0000-U+E007F) counts as one it
// cannot encode. No input makes a conversion abort. Conversions stop at the first NUL of their
// input.
//
// No member throws or reports an error: failed allocations, failed conversions and null
// pointers give empty strings, and the parse members return their defaults.
#pragma once

#include "Common/ZbExport.h"
#include "Common/ZbString.h"

#include <cstddef>

class ZB_EXPORT ZbUnicodeString {
public:
    // All bits set. As a length argument: measure the NUL-terminated text (wcslen). As a search
    // result: not found. As the count of Substr: up to the end.
    static constexpr size_t maxLen = static_cast<size_t>(-1);

    ZbUnicodeString() = default;
    // Null text gives an empty string; a length of maxLen takes the text up to its terminator;
    // any other length takes exactly that many elements, NULs included.
    ZbUnicodeString(const wchar_t* text, size_t length);
    ZbUnicodeString(wchar_t* text, size_t length);
    // Byte text (maxLen: NUL-terminated) up to its first NUL converted to wide text in the
    // current locale; null text, or bytes invalid in the locale's encoding, give an empty string
    // (never the part before them).
    ZbUnicodeString(const char* text, size_t length);
    ZbUnicodeString(const ZbUnicodeString& other);
    ZbUnicodeString(ZbUnicodeString&& other) noexcept;
    ZbUnicodeString& operator=(const ZbUnicodeString& other);
    // Exchanges the two strings' contents.
    ZbUnicodeString& operator=(ZbUnicodeString&& other) noexcept;
    virtual ~ZbUnicodeString();

    // Releases the buffer: empty, with a null buffer.
    void Clear();
    // Takes exactly `length` elements of `text` (NULs included; maxLen has no special meaning
    // here). Null text or length 0 empties the string; so does a failed allocation. `text` may
    // point into the receiver's own buffer.
    void init(const wchar_t* text, size_t length);

    size_t Size() const { return length; }
    wchar_t* Data() { return buffer; }
    const wchar_t* Data() const { return buffer; }
    // The buffer when the length is above 0, otherwise a static empty text; never null.
    const wchar_t* ConstData() const;
    bool IsSet() const { return length != 0; }
    bool IsEmpty() const { return length == 0; }
    bool HasOf(size_t index) const { return index < length; }
    // The element at `index`, NUL at or past the end.
    wchar_t operator[](size_t index) const { return index < length ? buffer[index] : L'\0'; }

    // Appends in place; appending a string to itself doubles it. A failed allocation leaves the
    // receiver unchanged.
    void Append(const ZbUnicodeString& other);
    ZbUnicodeString& operator+=(const ZbUnicodeString& other);
    // NUL-terminated text; a null pointer appends nothing.
    ZbUnicodeString& operator+=(const wchar_t* text);
    ZbUnicodeString operator+(const ZbUnicodeString& other) const;
    // A new string: the receiver followed by the NUL-terminated text (null appends nothing).
    // Not const, so it cannot be called on a constant string; the receiver is not changed.
    ZbUnicodeString operator+(const wchar_t* text);

    // Equal lengths and, unless both are 0, wcsncmp over the length gives 0 (which stops where
    // both texts hold NUL).
    bool Equals(const ZbUnicodeString& other) const;
    bool operator==(const ZbUnicodeString& other) const { return Equals(other); }
    // Equal lengths and every element equal after tolower (elements 0 to 255), NULs included.
    bool EqualsIgnoreCase(const ZbUnicodeString& other) const;
    // Longest first: a longer string orders before every shorter one, equal lengths order by
    // wcsncmp, the empty string orders after every other and two empty strings are equivalent.
    bool operator<(const ZbUnicodeString& other) const;
    // The receiver ends with `suffix`; an empty suffix is never found (false).
    bool EndsWith(const ZbUnicodeString& suffix) const;
    // IndexOf(pattern, 0) < Size(): an empty pattern is contained in every non-empty string.
    bool Contains(const ZbUnicodeString& pattern) const;
    bool ContainsIgnoreCase(const ZbUnicodeString& pattern) const;

    // The first match at or after `start`, maxLen when there is none. An empty pattern is found
    // at `start` when start < Size(); nothing is found in an empty string.
    size_t IndexOf(const ZbUnicodeString& pattern, size_t start) const;
    size_t IndexOfIgnoreCase(const ZbUnicodeString& pattern, size_t start) const;
    // The last match, maxLen when there is none. An empty pattern is found at Size().
    size_t IndexLastOf(const ZbUnicodeString& pattern) const;
    size_t IndexLastOfIgnoreCase(const ZbUnicodeString& pattern) const;

    // The min(count, Size() - start) elements from `start`; empty when start >= Size() or count
    // is 0.
    ZbUnicodeString Substr(size_t start, size_t count) const;
    // Every occurrence of `pattern`, left to right, not overlapping, replaced; the search goes on
    // after each inserted replacement. An empty pattern gives an unchanged copy.
    ZbUnicodeString Replace(const ZbUnicodeString& pattern,
                            const ZbUnicodeString& replacement) const;
    ZbUnicodeString ReplaceIgnoreCase(const ZbUnicodeString& pattern,
                                      const ZbUnicodeString& replacement) const;
    // Each element that occurs in `set` becomes `replacement`; a NUL replacement or an empty set
    // gives an unchanged copy.
    ZbUnicodeString ReplaceChars(const ZbUnicodeString& set, wchar_t replacement) const;
    ZbUnicodeString ToLower() const;
    ZbUnicodeString ToUpper() const;
    // StringLibrary::Trim: without leading and trailing tab, line feed, carriage return, space.
    ZbUnicodeString Trim() const;

    // swscanf "%ld": the low 32 bits of the number after optional white space and sign; the
    // default for an empty string or text that does not begin with a number.
    int GetLong(int defaultValue) const;
    // swscanf "%ud": an unsigned number (a minus sign negates it modulo 2^32), or the default.
    unsigned int GetULong(unsigned int defaultValue) const;
    // swscanf "%lf": the number, or the default.
    double GetDouble(double defaultValue) const;
    // Decimal text; FromDouble in fixed notation with six decimals. A double whose text is
    // longer than 29 elements (from 1e22 upwards, 1e21 for negative values) leaves the
    // receiver empty.
    ZbUnicodeString& FromDword(unsigned int value);
    ZbUnicodeString& FromInt(int value);
    ZbUnicodeString& FromDouble(double value);
    // vswprintf of the format's text and the further arguments (a wide "%s" takes byte text,
    // "%ls" wide text). An empty format leaves the receiver empty and reads no argument; output
    // longer than 510 elements, or one that fails, leaves it empty too. The receiver takes the
    // text up to its first NUL.
    ZbUnicodeString& FromFormat(ZbUnicodeString format, ...);

    // The text up to its first NUL as multibyte text of the current locale; empty when the
    // string is empty or a character cannot be encoded.
    ZbString ToUTF8() const;
    // As ToUTF8, limited to 2 x Size() bytes: longer multibyte text is cut after the last whole
    // character that fits.
    ZbString GetMultibyteString() const;
    // Replaces the receiver with the multibyte text of the current locale converted to wide
    // text. `text` must be NUL-terminated; `length` (maxLen: the text's byte length) bounds the
    // number of elements stored, not the bytes read. Null text, length 0 or above 2147483647,
    // and bytes invalid in the locale's encoding leave the receiver empty.
    void FromUTF8(const char* text, size_t length);

    // The whole string (NULs included) as UTF-16 bytes, without a byte-order mark and without a
    // terminating unit: two bytes per unit, little-endian, or big-endian when `bigEndian` is
    // true; characters above U+FFFF become surrogate pairs. The result's Size() is the byte
    // count (twice the unit count). Empty when the string is empty or holds an element that is
    // not a Unicode scalar value (negative, a surrogate, above U+10FFFF).
    ZbString ToUTF16(bool bigEndian) const;
    // Replaces the receiver with the UTF-16 text at `data`, `length` BYTES long (an odd last byte
    // is ignored), little-endian or, with `bigEndian`, big-endian; maxLen takes the units up to
    // the first 0x0000 unit. A byte-order mark is kept as the character U+FEFF. Null data,
    // length 0 and text that is not valid UTF-16 (a surrogate without its partner) leave the
    // receiver empty.
    void FromUTF16(void* data, bool bigEndian, size_t length);

private:
    // Construction, assignment, appending and joining (Common/StringStorage.h).
    friend class StringLibrary::Detail::TextStorage<ZbUnicodeString, wchar_t>;

    template <class Finder>
    ZbUnicodeString ReplaceAll(const Finder& finder, const ZbUnicodeString& replacement) const;

    size_t length = 0;
    wchar_t* buffer = nullptr;
};
