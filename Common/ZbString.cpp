/*
 * Implements an owned, counted byte string as a thin layer over templates shared with the wide
 * class. Buffer changes go through TextStorage, while comparing, searching and replacing go to the
 * Detail templates, which receive the byte-specific parts from here: C library comparisons, case
 * mapping and two finders. Members that give a new text build it in a separate string and leave
 * the receiver as it was. A failed allocation is not reported: it shows as an empty string, or as
 * unchanged text after an append. Because an empty string has a null buffer, lengths are tested
 * before a pointer reaches the C library.
 */
#include "Common/ZbString.h"

#include "Common/StringAlgorithms.h"
#include "Common/StringLibrary.h"
#include "Common/StringStorage.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace Detail = StringLibrary::Detail;

namespace {

using Storage = Detail::TextStorage<ZbString, char>;

using ExactFinder = Detail::ExactFinder<char>;
using FoldingFinder = Detail::FoldingFinder<char, Detail::ByteCaseFolding>;

// strncmp ends at a NUL found in both texts, so bytes after such a NUL take no part in the result.
bool SameBytes(const char* a, const char* b, size_t count) {
    return std::strncmp(a, b, count) == 0;
}

// Case is folded by strncasecmp under the current C locale.
bool SameBytesIgnoringCase(const char* a, const char* b, size_t count) {
    return strncasecmp(a, b, count) == 0;
}

// Only the sign of the result carries meaning. strncmp compares as unsigned char, so byte 0xC3
// orders after 'z' (0x7A) even where char is signed.
int CompareBytes(const char* a, const char* b, size_t count) {
    return std::strncmp(a, b, count);
}

// tolower / toupper of the character taken as a signed char widened to int. The C library
// defines these only for EOF and the unsigned char values; glibc's tables give every other
// negative char the mapping of its unsigned byte, and -1 is EOF, which maps to itself. Passing the
// unsigned byte, with 0xFF kept as it is, gives the same characters without the undefined call.
char LowerCase(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // For example, a signed char of -28 is byte 0xE4 and reaches tolower as 228, inside the range
    // it accepts.
    return byte == 0xFF ? c : static_cast<char>(std::tolower(byte));
}

char UpperCase(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte == 0xFF ? c : static_cast<char>(std::toupper(byte));
}

} // namespace

// ---- Construction, assignment, destruction -------------------------------------------------

ZbString::ZbString(const char* text, size_t textLength) {
    // Assign ends by deleting the string's old buffer, even during construction, so the members
    // must already be null and 0 when this body runs.
    Storage::Construct(*this, text, textLength);
}

// The cast selects the const overload; without it the constructor would delegate to itself.
ZbString::ZbString(char* text, size_t textLength)
    : ZbString(static_cast<const char*>(text), textLength) {}

// maxLen asks for the length to be measured, so the text must end in NUL; a null pointer gives the
// empty string.
ZbString::ZbString(const char* text) : ZbString(text, maxLen) {}

ZbString::ZbString(const ZbString& other) {
    Storage::Assign(*this, other.buffer, other.length);
}

ZbString::ZbString(ZbString&& other) noexcept {
    Storage::Take(*this, other);
}

ZbString& ZbString::operator=(const ZbString& other) {
    Storage::Copy(*this, other);
    return *this;
}

// The buffers are swapped, so the right-hand string holds this one's former text until it is
// changed or destroyed. Moving a string onto itself changes nothing.
ZbString& ZbString::operator=(ZbString&& other) noexcept {
    Storage::Exchange(*this, other);
    return *this;
}

ZbString::~ZbString() {
    Storage::Release(*this);
}

void ZbString::Clear() {
    Storage::Release(*this);
}

void ZbString::init(const char* text, size_t newLength) {
    Storage::Assign(*this, text, newLength);
}

// ---- Concatenation -------------------------------------------------------------------------

void ZbString::Append(const ZbString& other) {
    // A string may be appended to itself: the joined text is built before the old buffer is
    // released, so "ab" becomes "abab" with length 4.
    Storage::Append(*this, other.buffer, other.length);
}

ZbString& ZbString::operator+=(const ZbString& other) {
    Append(other);
    return *this;
}

ZbString& ZbString::operator+=(const char* text) {
    if (text != nullptr)
        Storage::Append(*this, text, std::strlen(text));
    return *this;
}

ZbString ZbString::operator+(const ZbString& other) const {
    return Storage::Joined(*this, other.buffer, other.length);
}

// Null text counts as length 0 and gives a copy of this string. Unlike +=, a failed allocation
// gives an empty result, not the original text.
ZbString ZbString::operator+(const char* text) const {
    return Storage::Joined(*this, text, text != nullptr ? std::strlen(text) : 0);
}

// ---- Comparison ----------------------------------------------------------------------------

bool ZbString::Equals(const ZbString& other) const {
    return Detail::EqualTexts(buffer, length, other.buffer, other.length, SameBytes);
}

bool ZbString::EqualsIgnoreCase(const ZbString& other) const {
    return Detail::EqualTexts(buffer, length, other.buffer, other.length, SameBytesIgnoringCase);
}

bool ZbString::operator<(const ZbString& other) const {
    return Detail::OrdersBefore(buffer, length, other.buffer, other.length, CompareBytes);
}

bool ZbString::StartsWith(const ZbString& prefix) const {
    // An empty string starts only with the empty prefix; returning here keeps its null buffer away
    // from strncmp.
    if (length == 0)
        return prefix.length == 0;
    if (prefix.length > length)
        return false;
    return prefix.length == 0 || std::strncmp(buffer, prefix.buffer, prefix.length) == 0;
}

// The search begins at the one position where the suffix would end exactly at the end of the text:
// for "abcde" and "de" that is 5 - 2 = 3, so any match found there is a match at the end.
bool ZbString::EndsWith(const ZbString& suffix) const {
    // n - m in unsigned arithmetic: a longer suffix starts far past the end, an empty one at the
    // end itself, and neither position is ever searched.
    return IndexOf(suffix, length - suffix.length) != maxLen;
}

// Not found is maxLen, the largest size_t, which is never below length; an empty string therefore
// contains nothing, not even the empty pattern.
bool ZbString::Contains(const ZbString& pattern) const {
    return IndexOf(pattern, 0) < length;
}

bool ZbString::ContainsIgnoreCase(const ZbString& pattern) const {
    return IndexOfIgnoreCase(pattern, 0) < length;
}

// ---- Search --------------------------------------------------------------------------------

size_t ZbString::IndexOf(const ZbString& pattern, size_t start) const {
    return Detail::IndexOf<ExactFinder>(buffer, length, pattern.buffer, pattern.length, start);
}

size_t ZbString::IndexOfIgnoreCase(const ZbString& pattern, size_t start) const {
    return Detail::IndexOf<FoldingFinder>(buffer, length, pattern.buffer, pattern.length, start);
}

// The last candidate position is a size_t, so strings of any length are searched.
size_t ZbString::IndexLastOf(const ZbString& pattern) const {
    return Detail::IndexLastOf<ExactFinder>(buffer, length, pattern.buffer, pattern.length);
}

size_t ZbString::IndexLastOfIgnoreCase(const ZbString& pattern) const {
    return Detail::IndexLastOf<FoldingFinder>(buffer, length, pattern.buffer, pattern.length);
}

// ---- New strings ---------------------------------------------------------------------------

ZbString ZbString::Substr(size_t start, size_t count) const {
    ZbString result;
    // The count is compared with what remains, since start + count could overflow. With length 5
    // and start 3, a count of maxLen is cut to 2; a start at or past the end gives the empty
    // string.
    if (start < length)
        result.init(buffer + start, count < length - start ? count : length - start);
    return result;
}

// Callers must rule out an empty text and an empty pattern first. The finder carries the pattern
// and the case rule, so both public forms share this body.
template <class Finder>
ZbString ZbString::ReplaceAll(const Finder& finder, const ZbString& replacement) const {
    char* text = nullptr;
    size_t textLength = 0;
    size_t textCapacity = 0;
    switch (Detail::ReplaceMatches(buffer, length, finder, replacement.buffer, replacement.length,
                                   &text, &textLength, &textCapacity)) {
    case Detail::Replacement::kEmpty:
        return ZbString();
    case Detail::Replacement::kBuilt:
        break;
    }
    ZbString result;
    // Ownership of text passes to result here, so it must not be freed afterwards. A length of 10
    // in a capacity of 20 keeps its buffer; a capacity of 25 leaves 15 spare and is copied down.
    Storage::AdoptBuilt(result, text, textLength, textCapacity);
    return result;
}

// An empty pattern would match at every position without end; it gives an unchanged copy.
ZbString ZbString::Replace(const ZbString& pattern, const ZbString& replacement) const {
    if (length == 0 || pattern.length == 0)
        return *this;
    return ReplaceAll(ExactFinder(pattern.buffer, pattern.length), replacement);
}

ZbString ZbString::ReplaceIgnoreCase(const ZbString& pattern, const ZbString& replacement) const {
    if (length == 0 || pattern.length == 0)
        return *this;
    return ReplaceAll(FoldingFinder(pattern.buffer, pattern.length), replacement);
}

ZbString ZbString::ReplaceChars(const ZbString& set, char replacement) const {
    ZbString result(*this);
    // The copy's own length is tested because the copy may have failed and be empty. A NUL
    // replacement or an empty set returns the copy unchanged.
    if (result.length != 0 && replacement != '\0' && set.length != 0)
        Detail::ReplaceCharacters(result.buffer, result.length, set.buffer, set.length,
                                  replacement);
    return result;
}

// Each byte maps to one byte, so the copy is rewritten in place and its length stays the same.
ZbString ZbString::ToLower() const {
    ZbString result(*this);
    Detail::MapCharacters(result.buffer, result.length, LowerCase);
    return result;
}

ZbString ZbString::ToUpper() const {
    ZbString result(*this);
    Detail::MapCharacters(result.buffer, result.length, UpperCase);
    return result;
}

// " ab " becomes Substr(1, 2). For two spaces the start is 2, equal to the length, so Substr
// returns the empty string without allocating.
ZbString ZbString::Trim() const {
    return StringLibrary::Trim(*this);
}
