// ZbString: the common library's byte string.
//
// A length and an owned buffer of at least length + 1 signed 8-bit characters, NUL at
// buffer[length]; the buffer is null while the string is empty. Only a result of Replace or
// ReplaceIgnoreCase may hold more, at most its length again, the room left by building it in one
// pass; nothing relies on that room. Text taken with an explicit length is copied byte for byte,
// NULs included. Copies are deep. Every allocation is non-throwing: when one fails, a member that
// builds a string yields an empty string and Append leaves the receiver unchanged.
//
// Comparisons and searches compare texts with strncmp / strncasecmp over the length, which stop
// where both texts hold NUL: two strings of equal length that agree up to a NUL in the same place
// are equal, whatever follows it.
//
// maxLen (all bits set) means "measure up to the terminator" as a constructor's length, "not
// found" as the result of a search, and "up to the end" as the count of Substr.
//
// Nothing here throws, and nothing reports an error: positions past the end give an empty Substr,
// NUL from operator[], false from HasOf and maxLen from the searches; a null pointer to
// NUL-terminated text is taken as empty text.
#pragma once

#include "Common/ZbExport.h"
#include "Include/PlatformMac.h"

#include <CoreFoundation/CFString.h>

#include <cstddef>

class ZbUnicodeString;

namespace StringLibrary::Detail {
template <typename String, typename Char>
class TextStorage;
} // namespace StringLibrary::Detail

class ZB_EXPORT ZbString {
public:
    static constexpr size_t maxLen = static_cast<size_t>(-1);

    // ---- Construction, assignment, destruction -------------------------------------------

    // The empty string (null buffer).
    ZbString() = default;
    // Null text gives the empty string; a length of maxLen takes the text up to its terminator;
    // any other length takes exactly that many bytes, NULs included.
    ZbString(const char* text, size_t length);
    ZbString(char* text, size_t length);
    // NUL-terminated text, as ZbString(text, maxLen); null text gives the empty string. Not
    // explicit, as std::string is not: a literal may stand wherever a const ZbString& is taken.
    ZbString(const char* text);
    ZbString(const ZbString& other);
    // Takes other's text; other is left empty with a null buffer.
    ZbString(ZbString&& other) noexcept;
    // Assigning a string to itself leaves it unchanged.
    ZbString& operator=(const ZbString& other);
    // Exchanges the texts: other ends up holding the receiver's former text.
    ZbString& operator=(ZbString&& other) noexcept;
    virtual ~ZbString();

    // Releases the buffer: the string is empty with a null buffer.
    void Clear();
    // Sets the text to exactly `length` bytes of `text` (NULs included; maxLen means nothing
    // special here). Null text or length 0 empties the string, as does a failed allocation.
    // `text` may point into the receiver's own buffer: it is copied before the old buffer goes.
    void init(const char* text, size_t length);

    // ---- Access ---------------------------------------------------------------------------

    size_t Size() const { return length; }
    // The buffer itself: null for a string that holds none.
    char* Data() { return buffer; }
    const char* Data() const { return buffer; }
    // NUL-terminated text, never null: a lone NUL when the string is empty.
    const char* ConstData() const { return length != 0 ? buffer : ""; }
    bool IsSet() const { return length != 0; }
    bool IsEmpty() const { return length == 0; }
    bool HasOf(size_t index) const { return index < length; }
    // The character at index (bytes 0x80 to 0xFF are negative), NUL at or past the end.
    char operator[](size_t index) const { return index < length ? buffer[index] : '\0'; }

    // ---- Concatenation --------------------------------------------------------------------

    // Appends in place (a string appended to itself doubles); unchanged if allocation fails.
    void Append(const ZbString& other);
    ZbString& operator+=(const ZbString& other);
    // Appends NUL-terminated text; a null pointer appends nothing.
    ZbString& operator+=(const char* text);
    ZbString operator+(const ZbString& other) const;
    ZbString operator+(const char* text) const;

    // ---- Comparison -----------------------------------------------------------------------

    // Equal lengths, and the texts agree as strncmp (or strncasecmp) compares them.
    bool Equals(const ZbString& other) const;
    bool operator==(const ZbString& other) const { return Equals(other); }
    bool operator!=(const ZbString& other) const { return !Equals(other); }
    bool EqualsIgnoreCase(const ZbString& other) const;
    // Longest first: a longer string orders before every shorter one, strings of one length
    // order as strncmp compares them, and the empty string orders after every non-empty one.
    // This is the order of sorted containers keyed by ZbString.
    bool operator<(const ZbString& other) const;
    // True for an empty prefix, also on an empty string.
    bool StartsWith(const ZbString& prefix) const;
    // False for an empty suffix, also on an empty string, and for a suffix longer than the text.
    bool EndsWith(const ZbString& suffix) const;
    // Whether IndexOf(pattern, 0) finds it: an empty pattern is contained in every non-empty
    // string and in no empty one.
    bool Contains(const ZbString& pattern) const;
    bool ContainsIgnoreCase(const ZbString& pattern) const;

    // ---- Search (maxLen when not found) ---------------------------------------------------

    // The first match at or after start. An empty pattern is found at start when start < Size();
    // nothing is found in an empty string, nor at a start past Size() minus the pattern's length.
    size_t IndexOf(const ZbString& pattern, size_t start) const;
    size_t IndexOfIgnoreCase(const ZbString& pattern, size_t start) const;
    // The last match. An empty pattern is found at Size() (0 for an empty string).
    size_t IndexLastOf(const ZbString& pattern) const;
    size_t IndexLastOfIgnoreCase(const ZbString& pattern) const;

    // ---- New strings (the receiver is unchanged) ------------------------------------------

    // The min(count, Size() - start) characters from start; empty when start >= Size().
    ZbString Substr(size_t start, size_t count) const;
    // Every occurrence of pattern replaced, left to right, never overlapping. The search resumes
    // right after each inserted replacement, so neither the replacement nor characters joined at
    // the seam are looked at again ("///" with "//" replaced by "/" gives "//"). An empty pattern
    // gives an unchanged copy.
    ZbString Replace(const ZbString& pattern, const ZbString& replacement) const;
    // As Replace, finding the pattern without regard to case; the replacement goes in unchanged.
    ZbString ReplaceIgnoreCase(const ZbString& pattern, const ZbString& replacement) const;
    // Each character that occurs in set written as replacement; the length never changes. A NUL
    // replacement or an empty set gives an unchanged copy.
    ZbString ReplaceChars(const ZbString& set, char replacement) const;
    // Case-mapped copies, by tolower / toupper of the current locale (in the POSIX locale only
    // A to Z and a to z change).
    ZbString ToLower() const;
    ZbString ToUpper() const;
    // Without leading and trailing tab, line feed, carriage return and space
    // (StringLibrary::Trim).
    ZbString Trim() const;

    // ---- Conversions to and from numbers, GUID text, formatted text, UTF-8 and platform
    // strings, and between byte and wide text, are declared in the sections below and
    // implemented in source files of their own. ----------------------------------------------

    // ---- Conversions to and from numbers, GUID text, formatted text, UTF-8 and Core
    // Foundation strings (ZbStringConversions.cpp). Members that fill the receiver replace its
    // text and return it; members that read it leave it unchanged. -------------------------

    // sscanf "%ld": the low 32 bits of the number after optional white space and sign, read as
    // a signed 32-bit integer (anything after the number is ignored); the default for an empty
    // string or text that does not begin with a number.
    int GetLong(int defaultValue) const;
    // sscanf "%ud": an unsigned number, a leading minus sign negating it modulo 2^32 (the d
    // need not be there); the default when there is no number.
    unsigned int GetULong(unsigned int defaultValue) const;
    // sscanf "%lf": the number, or the default when there is none.
    double GetDouble(double defaultValue) const;
    // The GUID written as "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x" (36 characters,
    // upper- or lower-case digits, sscanf's rules: leading white space allowed, anything after
    // the last group ignored, a leading brace or a missing hyphen failing). On failure, also
    // part-way, the null GUID. `success`, when not null, receives whether parsing succeeded.
    GUID GetGUID(bool* success) const;
    // A copy (byte strings hold UTF-8; nothing is checked).
    ZbString ToUTF8() const;
    // A new Core Foundation string of the text up to its first NUL (an empty string gives an
    // empty one), owned by the caller; null when the text is not valid UTF-8.
    CFStringRef CreateCFString() const;

    // Decimal text.
    ZbString& FromDword(unsigned int value);
    ZbString& FromInt(int value);
    // Fixed notation with six decimals, always the whole number (1e300 included).
    ZbString& FromDouble(double value);
    // The 36-character lower-case text form, without braces.
    ZbString& FromGUID(const GUID& guid);
    // vsnprintf of the format's text and the further arguments, cut to its first 510
    // characters; the receiver takes the text up to its first NUL. An empty format leaves the
    // receiver empty and reads no argument, as does a formatting that fails. An argument may
    // point into the receiver's own text.
    ZbString& FromFormat(ZbString format, ...);
    // Replaces the receiver with `length` bytes of `text` (maxLen: up to its terminator),
    // copied unchecked; null text leaves it empty. `text` may lie in the receiver's own text.
    void FromUTF8(const char* text, size_t length);
    // The string's UTF-8 text (up to a NUL inside it); a null or empty string, or a failed
    // conversion, leaves the receiver empty.
    ZbString& FromCFString(CFStringRef string);

    // ---- Conversions between byte and wide text in the current locale (multibyte text is
    // UTF-8 exactly when the locale's encoding is; see Common/ZbUnicodeString.h)
    // (ZbStringConversions.cpp). ---------------------------------------------------------

    // The wide text (maxLen: NUL-terminated) converted with ZbUnicodeString::ToUTF8; null text,
    // or a character the locale cannot encode, gives an empty string.
    ZbString(const wchar_t* text, size_t length);
    // The text up to its first NUL converted to wide text, as ZbUnicodeString(ConstData(),
    // maxLen) converts it; empty when the string is empty or holds bytes that are invalid in the
    // locale's encoding (never the part before them).
    ZbUnicodeString GetUnicode() const;

private:
    // Construction, assignment, appending and joining (Common/StringStorage.h).
    friend class StringLibrary::Detail::TextStorage<ZbString, char>;

    template <class Finder>
    ZbString ReplaceAll(const Finder& finder, const ZbString& replacement) const;

    size_t length = 0;
    char* buffer = nullptr;
};

// The null GUID: every field zero.
ZB_EXPORT const GUID& GetNullGuid();
