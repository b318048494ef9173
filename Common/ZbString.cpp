#include "Common/ZbString.h"

#include "Common/StringLibrary.h"

#include <cctype>
#include <cstring>
#include <new>
#include <strings.h>
#include <utility>

namespace {

constexpr size_t kNotFound = ZbString::maxLen;

// A buffer of length + 1 characters, or null when that cannot be had.
char* AllocateText(size_t length) {
    if (length == ZbString::maxLen) // length + 1 would wrap to 0
        return nullptr;
    return new (std::nothrow) char[length + 1];
}

// strncmp over m characters stops at the pattern's first NUL whenever the text holds a NUL there
// too, so a pattern with a NUL at j matches exactly where the text holds its first j + 1
// characters (that NUL included), provided all m characters fit. Without a NUL, strncmp over m
// characters is memcmp over m. Either way the match is a plain byte comparison of `key` bytes,
// which lets memmem do the case-sensitive search.
size_t ComparedLength(const char* pattern, size_t m) {
    const void* nul = std::memchr(pattern, '\0', m);
    return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - pattern) + 1 : m;
}

// Finds a non-empty pattern as strncmp compares it.
class ExactFinder {
public:
    ExactFinder(const char* pattern, size_t m)
        : pattern(pattern), m(m), key(ComparedLength(pattern, m)) {}

    size_t PatternSize() const { return m; }

    // The first p >= start with p + m <= n whose m characters equal the pattern.
    size_t FindFirst(const char* text, size_t n, size_t start) const {
        if (m > n || start > n - m)
            return kNotFound;
        const char* at = text + start;
        const char* const lastCandidate = text + (n - m);
        // memchr of the first character skips quickly over text where that character is rare
        // (glibc's memmem walks short patterns byte by byte); when it keeps stopping at false
        // candidates, memmem, linear whatever the text, searches the rest.
        for (int misses = 0; misses < kMissesBeforeMemmem; ++misses) {
            const void* hit =
                std::memchr(at, pattern[0], static_cast<size_t>(lastCandidate - at) + 1);
            if (hit == nullptr)
                return kNotFound;
            const char* candidate = static_cast<const char*>(hit);
            if (std::memcmp(candidate + 1, pattern + 1, key - 1) == 0)
                return static_cast<size_t>(candidate - text);
            if (candidate == lastCandidate)
                return kNotFound;
            at = candidate + 1;
        }
        // Candidates at .. lastCandidate, each compared over `key` bytes.
        const size_t span = static_cast<size_t>(lastCandidate - at) + key;
        const void* hit = memmem(at, span, pattern, key);
        return hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - text)
                              : kNotFound;
    }

    // The last p with p + m <= n whose m characters equal the pattern.
    size_t FindLast(const char* text, size_t n) const {
        if (m > n)
            return kNotFound;
        const char first = pattern[0];
        for (size_t p = n - m + 1; p-- > 0;) {
            if (text[p] == first && std::memcmp(text + p, pattern, key) == 0)
                return p;
        }
        return kNotFound;
    }

private:
    static constexpr int kMissesBeforeMemmem = 16;

    const char* pattern;
    size_t m;
    size_t key;
};

// Finds a non-empty pattern as strncasecmp compares it. A position can only match when its
// first character folds to the pattern's first character, so that cheap test guards each call
// of strncasecmp, which decides.
class FoldingFinder {
public:
    FoldingFinder(const char* pattern, size_t m)
        : pattern(pattern), m(m), firstFolded(Fold(pattern[0])) {}

    size_t PatternSize() const { return m; }

    size_t FindFirst(const char* text, size_t n, size_t start) const {
        if (m > n || start > n - m)
            return kNotFound;
        for (size_t p = start; p <= n - m; ++p) {
            if (Matches(text + p))
                return p;
        }
        return kNotFound;
    }

    size_t FindLast(const char* text, size_t n) const {
        if (m > n)
            return kNotFound;
        for (size_t p = n - m + 1; p-- > 0;) {
            if (Matches(text + p))
                return p;
        }
        return kNotFound;
    }

private:
    // strncasecmp folds each character as an unsigned char.
    static int Fold(char c) { return std::tolower(static_cast<unsigned char>(c)); }

    bool Matches(const char* at) const {
        return Fold(*at) == firstFolded && strncasecmp(at, pattern, m) == 0;
    }

    const char* pattern;
    size_t m;
    int firstFolded;
};

// tolower / toupper of the character taken as a signed char widened to int. The C library
// defines these only for EOF and the unsigned char values; glibc's tables give every other
// negative char the mapping of its unsigned byte, and -1 is EOF, which maps to itself. Passing the
// unsigned byte, with 0xFF kept as it is, gives the same characters without the undefined call.
char LowerCase(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte == 0xFF ? c : static_cast<char>(std::tolower(byte));
}

char UpperCase(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte == 0xFF ? c : static_cast<char>(std::toupper(byte));
}

// memcpy for the short pieces between occurrences: fixed-size moves that overlap inside the
// piece cost less than a library call when occurrences lie a few characters apart.
void CopyPiece(char* to, const char* from, size_t count) {
    if (count >= 16) {
        std::memcpy(to, from, count);
    } else if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else {
        for (size_t i = 0; i < count; ++i)
            to[i] = from[i];
    }
}

// Positions of the matches that Replace rewrites, in a non-throwing growable array.
class MatchList {
public:
    MatchList() = default;
    MatchList(const MatchList&) = delete;
    MatchList& operator=(const MatchList&) = delete;
    ~MatchList() {
        if (positions != inlinePositions)
            delete[] positions;
    }

    // False when the list cannot grow.
    bool Add(size_t position) {
        if (count == capacity && !Grow())
            return false;
        positions[count++] = position;
        return true;
    }
    size_t Count() const { return count; }
    size_t operator[](size_t index) const { return positions[index]; }

private:
    bool Grow() {
        if (capacity > ZbString::maxLen / 2 / sizeof(size_t))
            return false;
        const size_t newCapacity = capacity * 2;
        size_t* grown = new (std::nothrow) size_t[newCapacity];
        if (grown == nullptr)
            return false;
        std::memcpy(grown, positions, count * sizeof(size_t));
        if (positions != inlinePositions)
            delete[] positions;
        positions = grown;
        capacity = newCapacity;
        return true;
    }

    static constexpr size_t kInlineCapacity = 32;
    size_t inlinePositions[kInlineCapacity];
    size_t* positions = inlinePositions;
    size_t count = 0;
    size_t capacity = kInlineCapacity;
};

} // namespace

// ---- Construction, assignment, destruction -------------------------------------------------

ZbString::ZbString(const char* text, size_t length) {
    if (text == nullptr)
        return;
    init(text, length == maxLen ? std::strlen(text) : length);
}

ZbString::ZbString(char* text, size_t length) : ZbString(static_cast<const char*>(text), length) {}

ZbString::ZbString(const ZbString& other) {
    if (other.buffer != nullptr)
        init(other.buffer, other.length);
}

ZbString::ZbString(ZbString&& other) noexcept
    : length(std::exchange(other.length, 0)), buffer(std::exchange(other.buffer, nullptr)) {}

ZbString& ZbString::operator=(const ZbString& other) {
    if (this != &other)
        init(other.buffer, other.length);
    return *this;
}

ZbString& ZbString::operator=(ZbString&& other) noexcept {
    std::swap(length, other.length);
    std::swap(buffer, other.buffer);
    return *this;
}

ZbString::~ZbString() {
    delete[] buffer;
}

void ZbString::Clear() {
    Adopt(nullptr, 0);
}

void ZbString::init(const char* text, size_t newLength) {
    if (text == nullptr || newLength == 0) {
        Clear();
        return;
    }
    char* copy = AllocateText(newLength);
    if (copy == nullptr) {
        Clear();
        return;
    }
    // Copied before the old buffer goes: text may lie inside it.
    std::memcpy(copy, text, newLength);
    copy[newLength] = '\0';
    Adopt(copy, newLength);
}

void ZbString::Adopt(char* newBuffer, size_t newLength) {
    delete[] buffer;
    buffer = newBuffer;
    length = newBuffer != nullptr ? newLength : 0;
}

// ---- Concatenation -------------------------------------------------------------------------

void ZbString::AppendBytes(const char* text, size_t count) {
    if (count == 0 || count >= maxLen - length)
        return;
    char* joined = AllocateText(length + count);
    if (joined == nullptr)
        return;
    if (buffer != nullptr)
        std::memcpy(joined, buffer, length);
    // Read before the old buffer goes: text may be the receiver's own.
    std::memcpy(joined + length, text, count);
    joined[length + count] = '\0';
    Adopt(joined, length + count);
}

ZbString ZbString::Concatenated(const char* text, size_t count) const {
    ZbString result;
    if (count >= maxLen - length)
        return result;
    const size_t total = length + count;
    if (total == 0)
        return result;
    char* joined = AllocateText(total);
    if (joined == nullptr)
        return result;
    if (length != 0)
        std::memcpy(joined, buffer, length);
    if (count != 0)
        std::memcpy(joined + length, text, count);
    joined[total] = '\0';
    result.Adopt(joined, total);
    return result;
}

void ZbString::Append(const ZbString& other) {
    AppendBytes(other.buffer, other.length);
}

ZbString& ZbString::operator+=(const ZbString& other) {
    Append(other);
    return *this;
}

ZbString& ZbString::operator+=(const char* text) {
    if (text != nullptr)
        AppendBytes(text, std::strlen(text));
    return *this;
}

ZbString ZbString::operator+(const ZbString& other) const {
    return Concatenated(other.buffer, other.length);
}

ZbString ZbString::operator+(const char* text) const {
    return Concatenated(text, text != nullptr ? std::strlen(text) : 0);
}

// ---- Comparison ----------------------------------------------------------------------------

bool ZbString::Equals(const ZbString& other) const {
    return length == other.length &&
           (length == 0 || std::strncmp(buffer, other.buffer, length) == 0);
}

bool ZbString::EqualsIgnoreCase(const ZbString& other) const {
    return length == other.length &&
           (length == 0 || strncasecmp(buffer, other.buffer, length) == 0);
}

bool ZbString::operator<(const ZbString& other) const {
    if (other.length != 0 && other.length == length)
        return std::strncmp(buffer, other.buffer, length) < 0;
    return other.length < length;
}

bool ZbString::StartsWith(const ZbString& prefix) const {
    if (length == 0)
        return prefix.length == 0;
    if (prefix.length > length)
        return false;
    return prefix.length == 0 || std::strncmp(buffer, prefix.buffer, prefix.length) == 0;
}

bool ZbString::EndsWith(const ZbString& suffix) const {
    // n - m in unsigned arithmetic: a longer suffix starts far past the end, an empty one at the
    // end itself, and neither position is ever searched.
    return IndexOf(suffix, length - suffix.length) != maxLen;
}

bool ZbString::Contains(const ZbString& pattern) const {
    return IndexOf(pattern, 0) < length;
}

bool ZbString::ContainsIgnoreCase(const ZbString& pattern) const {
    return IndexOfIgnoreCase(pattern, 0) < length;
}

// ---- Search --------------------------------------------------------------------------------

size_t ZbString::IndexOf(const ZbString& pattern, size_t start) const {
    if (start >= length || pattern.length > length || start > length - pattern.length)
        return maxLen;
    if (pattern.length == 0)
        return start;
    return ExactFinder(pattern.buffer, pattern.length).FindFirst(buffer, length, start);
}

size_t ZbString::IndexOfIgnoreCase(const ZbString& pattern, size_t start) const {
    if (start >= length || pattern.length > length || start > length - pattern.length)
        return maxLen;
    if (pattern.length == 0)
        return start;
    return FoldingFinder(pattern.buffer, pattern.length).FindFirst(buffer, length, start);
}

// The last candidate position is a size_t, so strings of any length are searched.
size_t ZbString::IndexLastOf(const ZbString& pattern) const {
    if (pattern.length > length)
        return maxLen;
    if (pattern.length == 0)
        return length;
    return ExactFinder(pattern.buffer, pattern.length).FindLast(buffer, length);
}

size_t ZbString::IndexLastOfIgnoreCase(const ZbString& pattern) const {
    if (pattern.length > length)
        return maxLen;
    if (pattern.length == 0)
        return length;
    return FoldingFinder(pattern.buffer, pattern.length).FindLast(buffer, length);
}

// ---- New strings ---------------------------------------------------------------------------

ZbString ZbString::Substr(size_t start, size_t count) const {
    ZbString result;
    if (start < length)
        result.init(buffer + start, count < length - start ? count : length - start);
    return result;
}

// Rebuilding the whole string at each occurrence and searching again right after the inserted
// replacement looks at exactly the receiver's characters after the occurrence, so one pass over
// the receiver, searching on from the end of each occurrence, finds the same occurrences; the
// result is then built with one allocation.
template <class Finder>
ZbString ZbString::ReplaceAll(const Finder& finder, const ZbString& replacement) const {
    const size_t m = finder.PatternSize();
    MatchList matches;
    for (size_t p = finder.FindFirst(buffer, length, 0); p != kNotFound;
         p = finder.FindFirst(buffer, length, p + m)) {
        if (!matches.Add(p))
            return ZbString();
    }
    const size_t count = matches.Count();
    if (count == 0)
        return *this;

    // count * m <= length, so only the inserted text can overflow.
    const size_t r = replacement.length;
    const size_t kept = length - count * m;
    if (r != 0 && count > (maxLen - 1 - kept) / r)
        return ZbString();
    const size_t total = kept + count * r;
    ZbString result;
    if (total == 0)
        return result;
    char* text = AllocateText(total);
    if (text == nullptr)
        return result;
    char* out = text;
    size_t from = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t p = matches[i];
        CopyPiece(out, buffer + from, p - from);
        out += p - from;
        CopyPiece(out, replacement.buffer, r);
        out += r;
        from = p + m;
    }
    CopyPiece(out, buffer + from, length - from);
    text[total] = '\0';
    result.Adopt(text, total);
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
    if (result.length == 0 || replacement == '\0' || set.length == 0)
        return result;
    bool inSet[256] = {};
    for (size_t i = 0; i < set.length; ++i)
        inSet[static_cast<unsigned char>(set.buffer[i])] = true;
    for (size_t i = 0; i < result.length; ++i) {
        if (inSet[static_cast<unsigned char>(result.buffer[i])])
            result.buffer[i] = replacement;
    }
    return result;
}

ZbString ZbString::ToLower() const {
    ZbString result(*this);
    for (size_t i = 0; i < result.length; ++i)
        result.buffer[i] = LowerCase(result.buffer[i]);
    return result;
}

ZbString ZbString::ToUpper() const {
    ZbString result(*this);
    for (size_t i = 0; i < result.length; ++i)
        result.buffer[i] = UpperCase(result.buffer[i]);
    return result;
}

ZbString ZbString::Trim() const {
    return StringLibrary::Trim(*this);
}
