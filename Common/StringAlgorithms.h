// The algorithms that the byte string ZbString and the wide string ZbUnicodeString share,
// written once over the character type: buffer allocation, equality and ordering, the searches
// with their case-sensitive and case-folding finders, single-pass replacement, character
// replacement and case mapping.
//
// Internal to the library (not installed). Texts are a buffer and a length; a buffer may be null
// when its length is 0. Each class passes the comparison it is specified with: for bytes strncmp
// and strncasecmp, for wide text wcsncmp and an element-wise comparison after tolower (of the
// elements in its domain) that does not stop at a NUL. Allocations use the non-throwing form of
// array new and give null on failure; a length whose byte size does not fit in a size_t counts as a
// failed allocation.
#pragma once

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <string.h>
#include <strings.h>
#include <type_traits>

namespace StringLibrary::Detail {

inline constexpr size_t kNotFound = std::numeric_limits<size_t>::max();

// ---- Buffers -------------------------------------------------------------------------------

// A buffer of length + 1 characters, or null when it cannot be had.
template <typename Char>
Char* AllocateText(size_t length) {
    if (length >= std::numeric_limits<size_t>::max() / sizeof(Char))
        return nullptr;
    return new (std::nothrow) Char[length + 1];
}

// A new NUL-terminated copy of exactly `length` characters of `text` (NULs included), or null.
template <typename Char>
Char* CopyText(const Char* text, size_t length) {
    Char* copy = AllocateText<Char>(length);
    if (copy == nullptr)
        return nullptr;
    if (length != 0)
        std::memcpy(copy, text, length * sizeof(Char));
    copy[length] = Char(0);
    return copy;
}

// A new NUL-terminated buffer holding `first` followed by `second`, or null (also when the
// joined length would overflow).
template <typename Char>
Char* JoinTexts(const Char* first, size_t firstLength, const Char* second, size_t secondLength) {
    if (secondLength >= std::numeric_limits<size_t>::max() - firstLength)
        return nullptr;
    Char* joined = AllocateText<Char>(firstLength + secondLength);
    if (joined == nullptr)
        return nullptr;
    if (firstLength != 0)
        std::memcpy(joined, first, firstLength * sizeof(Char));
    if (secondLength != 0)
        std::memcpy(joined + firstLength, second, secondLength * sizeof(Char));
    joined[firstLength + secondLength] = Char(0);
    return joined;
}

// ---- Character primitives ------------------------------------------------------------------

template <typename Char>
struct Characters;

template <>
struct Characters<char> {
    static const char* Find(const char* text, char c, size_t count) {
        return static_cast<const char*>(std::memchr(text, c, count));
    }
    static bool Same(const char* a, const char* b, size_t count) {
        return std::memcmp(a, b, count) == 0;
    }
    // The first place in `text` (`span` characters) where the `key` characters of `pattern`
    // lie, or null.
    static const char* FindBlock(const char* text, size_t span, const char* pattern, size_t key) {
        return static_cast<const char*>(memmem(text, span, pattern, key));
    }
};

template <>
struct Characters<wchar_t> {
    static const wchar_t* Find(const wchar_t* text, wchar_t c, size_t count) {
        return std::wmemchr(text, c, count);
    }
    static bool Same(const wchar_t* a, const wchar_t* b, size_t count) {
        return std::wmemcmp(a, b, count) == 0;
    }
    static const wchar_t* FindBlock(const wchar_t* text, size_t span, const wchar_t* pattern,
                                    size_t key) {
        for (size_t p = 0; p + key <= span; ++p) {
            const wchar_t* hit = std::wmemchr(text + p, pattern[0], span - key + 1 - p);
            if (hit == nullptr)
                return nullptr;
            p = static_cast<size_t>(hit - text);
            if (std::wmemcmp(hit, pattern, key) == 0)
                return hit;
        }
        return nullptr;
    }
};

// ---- Equality and ordering -----------------------------------------------------------------

// Equal lengths, and either both 0 or `same(a, b, length)`; `same` only sees lengths above 0.
template <typename Char, typename Same>
bool EqualTexts(const Char* a, size_t aLength, const Char* b, size_t bLength, Same same) {
    return aLength == bLength && (aLength == 0 || same(a, b, aLength));
}

// The strings' ordering: equal non-zero lengths order by `compare` (below 0 means less);
// otherwise the longer string is the lesser, so the empty string orders after every other.
template <typename Char, typename Compare>
bool OrdersBefore(const Char* a, size_t aLength, const Char* b, size_t bLength, Compare compare) {
    if (bLength != 0 && bLength == aLength)
        return compare(a, b, aLength) < 0;
    return bLength < aLength;
}

// ---- Finders: a non-empty pattern found as the class's comparison finds it -----------------

// strncmp and wcsncmp over m characters stop at the pattern's first NUL whenever the text holds
// a NUL there too, so a pattern with a NUL at j matches exactly where the text holds its first
// j + 1 characters (that NUL included), provided all m characters fit. Without a NUL, the
// comparison over m characters is a plain comparison of m. Either way the match is a plain
// comparison of `key` characters, which lets a block search do the case-sensitive search.
template <typename Char>
size_t ComparedLength(const Char* pattern, size_t m) {
    const Char* nul = Characters<Char>::Find(pattern, Char(0), m);
    return nul != nullptr ? static_cast<size_t>(nul - pattern) + 1 : m;
}

// Finds a non-empty pattern as strncmp (wcsncmp) compares it.
template <typename Char>
class ExactFinder {
public:
    ExactFinder(const Char* patternText, size_t patternLength)
        : pattern(patternText), m(patternLength), key(ComparedLength(patternText, patternLength)) {}

    size_t PatternSize() const { return m; }

    // The first p >= start with p + m <= n whose m characters equal the pattern.
    size_t FindFirst(const Char* text, size_t n, size_t start) const {
        if (m > n || start > n - m)
            return kNotFound;
        const Char* at = text + start;
        const Char* const lastCandidate = text + (n - m);
        // A search for the first character skips quickly over text where that character is rare
        // (glibc's memmem walks short patterns byte by byte); when it keeps stopping at false
        // candidates, the block search, linear whatever the text, searches the rest.
        for (int misses = 0; misses < kMissesBeforeBlockSearch; ++misses) {
            const Char* candidate =
                Characters<Char>::Find(at, pattern[0], static_cast<size_t>(lastCandidate - at) + 1);
            if (candidate == nullptr)
                return kNotFound;
            if (MatchesAt(candidate))
                return static_cast<size_t>(candidate - text);
            if (candidate == lastCandidate)
                return kNotFound;
            at = candidate + 1;
        }
        // Candidates at .. lastCandidate, each compared over `key` characters.
        const size_t span = static_cast<size_t>(lastCandidate - at) + key;
        const Char* hit = Characters<Char>::FindBlock(at, span, pattern, key);
        return hit != nullptr ? static_cast<size_t>(hit - text) : kNotFound;
    }

    // Calls found(p) for every occurrence from the left, each search starting at the end of the
    // occurrence before; stops when found returns false. The result is what FindFirst from 0,
    // then from each occurrence's end, gives.
    template <typename Found>
    void ForEachMatch(const Char* text, size_t n, Found found) const {
        if (m > n)
            return;
        // One walk over the text from candidate to candidate, without FindFirst's set-up for
        // each occurrence; candidates that fail their comparison too often hand the rest over to
        // FindFirst, linear whatever the text.
        const Char* const lastCandidate = text + (n - m);
        const Char* at = text;
        size_t comparedInVain = 0;
        while (at <= lastCandidate) {
            const Char* candidate =
                Characters<Char>::Find(at, pattern[0], static_cast<size_t>(lastCandidate - at) + 1);
            if (candidate == nullptr)
                return;
            if (MatchesAt(candidate)) {
                if (!found(static_cast<size_t>(candidate - text)))
                    return;
                at = candidate + m;
                continue;
            }
            at = candidate + 1;
            comparedInVain += key;
            const size_t walked = static_cast<size_t>(at - text);
            if (comparedInVain > kVainComparisonsPerCharacter * walked + kVainComparisonsAllowed) {
                for (size_t p = FindFirst(text, n, walked); p != kNotFound;
                     p = FindFirst(text, n, p + m)) {
                    if (!found(p))
                        return;
                }
                return;
            }
        }
    }

    // The last p with p + m <= n whose m characters equal the pattern.
    size_t FindLast(const Char* text, size_t n) const {
        if (m > n)
            return kNotFound;
        const Char first = pattern[0];
        for (size_t p = n - m + 1; p-- > 0;) {
            if (text[p] == first && Characters<Char>::Same(text + p, pattern, key))
                return p;
        }
        return kNotFound;
    }

private:
    // The first and the last of the `key` characters decide most candidates without a call.
    bool MatchesAt(const Char* at) const {
        return at[0] == pattern[0] && at[key - 1] == pattern[key - 1] &&
               (key <= 2 || Characters<Char>::Same(at + 1, pattern + 1, key - 2));
    }

    static constexpr size_t kVainComparisonsPerCharacter = 4;
    static constexpr size_t kVainComparisonsAllowed = 4096;
    static constexpr int kMissesBeforeBlockSearch = 16;

    const Char* pattern;
    size_t m;
    size_t key;
};

// The byte string's case-insensitive comparison: strncasecmp, which folds each character as
// an unsigned char and stops at a NUL.
struct ByteCaseFolding {
    static constexpr bool kStopsAtNul = true;
    static int Fold(char c) { return std::tolower(static_cast<unsigned char>(c)); }
    static bool Same(const char* a, const char* b, size_t m) { return strncasecmp(a, b, m) == 0; }
};

// Case mapping of one wide element. tolower and toupper are defined only for the unsigned char
// values and EOF; glibc looks any value from -128 up in its tables, so -128..-2 would become
// 0x80..0xFE. Only elements 0..UCHAR_MAX are mapped; every other element is its own case.
inline wchar_t LowerWideElement(wchar_t c) {
    return c >= 0 && c <= UCHAR_MAX ? static_cast<wchar_t>(std::tolower(static_cast<int>(c))) : c;
}
inline wchar_t UpperWideElement(wchar_t c) {
    return c >= 0 && c <= UCHAR_MAX ? static_cast<wchar_t>(std::toupper(static_cast<int>(c))) : c;
}

// The wide string's case-insensitive comparison: every element, NULs included, after
// LowerWideElement.
struct WideCaseFolding {
    static constexpr bool kStopsAtNul = false;
    static int Fold(wchar_t c) { return static_cast<int>(LowerWideElement(c)); }
    static bool Same(const wchar_t* a, const wchar_t* b, size_t m) {
        for (size_t i = 0; i < m; ++i)
            if (Fold(a[i]) != Fold(b[i]))
                return false;
        return true;
    }
};

// Folding::Fold of every character, looked up in a table of the byte range (the only characters
// that case mapping changes) that is filled once, instead of a call of the C library's tolower
// per character.
template <typename Char, typename Folding>
class FoldingTable {
public:
    FoldingTable() {
        for (int value = 0; value < 256; ++value)
            folded[value] = Folding::Fold(static_cast<Char>(value));
    }

    int Of(Char c) const {
        const auto value = static_cast<std::make_unsigned_t<Char>>(c);
        return value < 256 ? folded[value] : static_cast<int>(c);
    }

    // Whether c is the only character that folds as c does: where the pattern holds c, a match
    // holds c itself.
    bool IsAlone(Char c) const {
        const int target = Of(c);
        const auto value = static_cast<std::make_unsigned_t<Char>>(c);
        int folders = value < 256 ? 0 : 1;
        for (int other = 0; other < 256; ++other)
            folders += folded[other] == target;
        return folders == 1;
    }

    // Folding::Same of m characters: for bytes strncasecmp's steps, which end after a NUL of
    // `a` that compared equal; for wide text every element.
    bool Same(const Char* a, const Char* b, size_t m) const {
        for (size_t i = 0; i < m; ++i) {
            if (a[i] != b[i] && Of(a[i]) != Of(b[i]))
                return false;
            if (Folding::kStopsAtNul && a[i] == Char(0))
                return true;
        }
        return true;
    }

private:
    int folded[256];
};

// Finds a non-empty pattern as Folding::Same compares it. A position can only match when its
// first character folds to the pattern's first character, so that cheap test guards each call
// of Folding::Same, which decides.
template <typename Char, typename Folding>
class FoldingFinder {
public:
    FoldingFinder(const Char* patternText, size_t patternLength)
        : pattern(patternText), m(patternLength), firstFolded(Folding::Fold(patternText[0])) {}

    size_t PatternSize() const { return m; }

    size_t FindFirst(const Char* text, size_t n, size_t start) const {
        if (m > n || start > n - m)
            return kNotFound;
        for (size_t p = start; p <= n - m; ++p) {
            if (Matches(text + p))
                return p;
        }
        return kNotFound;
    }

    size_t FindLast(const Char* text, size_t n) const {
        if (m > n)
            return kNotFound;
        for (size_t p = n - m + 1; p-- > 0;) {
            if (Matches(text + p))
                return p;
        }
        return kNotFound;
    }

    // As ExactFinder::ForEachMatch.
    template <typename Found>
    void ForEachMatch(const Char* text, size_t n, Found found) const {
        if (n < kTableFrom) {
            for (size_t p = FindFirst(text, n, 0); p != kNotFound; p = FindFirst(text, n, p + m)) {
                if (!found(p))
                    return;
            }
            return;
        }
        if (m > n)
            return;
        const FoldingTable<Char, Folding> fold;
        // Every match holds the pattern's characters up to its first NUL folded alike, so where
        // one of them folds alone (a slash, a digit) a match holds exactly that character, and a
        // search for it skips the text between candidates.
        const size_t key = Folding::kStopsAtNul ? ComparedLength(pattern, m) : m;
        size_t anchor = kNotFound;
        for (size_t j = 0; j < key && anchor == kNotFound; ++j) {
            if (fold.IsAlone(pattern[j]))
                anchor = j;
        }
        const Char* const lastCandidate = text + (n - m);
        const Char* at = text;
        while (at <= lastCandidate) {
            if (anchor != kNotFound) {
                const Char* hit = Characters<Char>::Find(
                    at + anchor, pattern[anchor], static_cast<size_t>(lastCandidate - at) + 1);
                if (hit == nullptr)
                    return;
                at = hit - anchor;
            }
            if (fold.Same(at, pattern, m)) {
                if (!found(static_cast<size_t>(at - text)))
                    return;
                at += m;
            } else {
                ++at;
            }
        }
    }

private:
    bool Matches(const Char* at) const {
        return Folding::Fold(*at) == firstFolded && Folding::Same(at, pattern, m);
    }

    // From this length on, a table of the folded byte range costs less than it saves.
    static constexpr size_t kTableFrom = 256;

    const Char* pattern;
    size_t m;
    int firstFolded;
};

// ---- Searches ------------------------------------------------------------------------------

// The first match at or after `start`, or kNotFound. An empty pattern is found at `start` when
// start < n; nothing is found in an empty text.
template <typename Finder, typename Char>
size_t IndexOf(const Char* text, size_t n, const Char* pattern, size_t m, size_t start) {
    if (start >= n || m > n || start > n - m)
        return kNotFound;
    if (m == 0)
        return start;
    return Finder(pattern, m).FindFirst(text, n, start);
}

// The last match, or kNotFound. An empty pattern is found at n. The candidate positions are
// size_t, so texts of any length are searched.
template <typename Finder, typename Char>
size_t IndexLastOf(const Char* text, size_t n, const Char* pattern, size_t m) {
    if (m > n)
        return kNotFound;
    if (m == 0)
        return n;
    return Finder(pattern, m).FindLast(text, n);
}

// ---- Replacement ---------------------------------------------------------------------------

// memcpy for the short pieces between occurrences: fixed-size moves that overlap inside the
// piece cost less than a library call when occurrences lie a few characters apart.
inline void CopyPiece(void* to, const void* from, size_t bytes) {
    unsigned char* out = static_cast<unsigned char*>(to);
    const unsigned char* in = static_cast<const unsigned char*>(from);
    if (bytes >= 16) {
        std::memcpy(out, in, bytes);
    } else if (bytes >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + bytes - 8, in + bytes - 8, 8);
    } else if (bytes >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + bytes - 4, in + bytes - 4, 4);
    } else {
        for (size_t i = 0; i < bytes; ++i)
            out[i] = in[i];
    }
}

// Positions of the matches that a replacement rewrites, in a non-throwing growable array.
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
        if (capacity > std::numeric_limits<size_t>::max() / 2 / sizeof(size_t))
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

// What ReplaceMatches produced.
enum class Replacement {
    kNoMatch, // the text is unchanged: the caller copies it
    kEmpty,   // the result is empty (nothing left, or an allocation failed)
    kBuilt,   // *result holds a new buffer of *resultLength + 1 characters
};

// Every occurrence that `finder` finds replaced, left to right, never overlapping.
// Rebuilding the whole string at each occurrence and searching again right after the inserted
// replacement looks at exactly the text's characters after the occurrence, so one pass over the
// text, searching on from the end of each occurrence, finds the same occurrences; the result is
// then built with one allocation. The strings hold buffers of exactly their length, so the
// occurrences are listed first and the text is read a second time to build the result: on a
// sparse text larger than the cache that second read is most of the difference to a single
// pass into a growing buffer.
template <typename Char, typename Finder>
Replacement ReplaceMatches(const Char* text, size_t n, const Finder& finder,
                           const Char* replacement, size_t r, Char** result, size_t* resultLength) {
    *result = nullptr;
    *resultLength = 0;
    const size_t m = finder.PatternSize();
    MatchList matches;
    bool listed = true;
    finder.ForEachMatch(text, n, [&](size_t p) { return listed = matches.Add(p); });
    if (!listed)
        return Replacement::kEmpty;
    const size_t count = matches.Count();
    if (count == 0)
        return Replacement::kNoMatch;

    // count * m <= n, so only the inserted text can overflow.
    const size_t kept = n - count * m;
    if (r != 0 && count > (kNotFound - 1 - kept) / r)
        return Replacement::kEmpty;
    const size_t total = kept + count * r;
    if (total == 0)
        return Replacement::kEmpty;
    Char* built = AllocateText<Char>(total);
    if (built == nullptr)
        return Replacement::kEmpty;
    // Pieces up to kShortPiece bytes long are moved as one block of that size wherever the
    // text and the result hold that many bytes from the piece on: the next piece overwrites what
    // lies past it, and no branch depends on a piece's length, which varies at random.
    constexpr size_t kShortPiece = 32;
    unsigned char replacementBlock[kShortPiece] = {};
    const size_t replacementBytes = r * sizeof(Char);
    const bool shortReplacement = replacementBytes <= kShortPiece;
    if (shortReplacement && r != 0)
        std::memcpy(replacementBlock, replacement, replacementBytes);
    const unsigned char* const textEnd = reinterpret_cast<const unsigned char*>(text + n);
    const unsigned char* const builtEnd = reinterpret_cast<const unsigned char*>(built + total);
    const auto bytesFrom = [](const void* at, const unsigned char* end) {
        return static_cast<size_t>(end - static_cast<const unsigned char*>(at));
    };
    Char* out = built;
    size_t from = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t p = matches[i];
        const size_t pieceBytes = (p - from) * sizeof(Char);
        if (pieceBytes <= kShortPiece && bytesFrom(text + from, textEnd) >= kShortPiece &&
            bytesFrom(out, builtEnd) >= pieceBytes + kShortPiece) {
            std::memcpy(out, text + from, kShortPiece);
            out += p - from;
            if (shortReplacement)
                std::memcpy(out, replacementBlock, kShortPiece);
            else
                std::memcpy(out, replacement, replacementBytes);
        } else {
            CopyPiece(out, text + from, pieceBytes);
            out += p - from;
            CopyPiece(out, replacement, replacementBytes);
        }
        out += r;
        from = p + m;
    }
    CopyPiece(out, text + from, (n - from) * sizeof(Char));
    built[total] = Char(0);
    *result = built;
    *resultLength = total;
    return Replacement::kBuilt;
}

// ---- Character replacement and case mapping ------------------------------------------------

// Writes `replacement` over every character of `text` that occurs in `set` (both non-empty).
template <typename Char>
void ReplaceCharacters(Char* text, size_t n, const Char* set, size_t setLength, Char replacement) {
    using Unsigned = std::make_unsigned_t<Char>;
    // A table for the byte range; wider characters of a wide string look through the set.
    bool inSet[256] = {};
    bool hasWide = false;
    for (size_t i = 0; i < setLength; ++i) {
        const Unsigned value = static_cast<Unsigned>(set[i]);
        if (value < 256)
            inSet[value] = true;
        else
            hasWide = true;
    }
    for (size_t i = 0; i < n; ++i) {
        const Unsigned value = static_cast<Unsigned>(text[i]);
        const bool found =
            value < 256 ? inSet[value]
                        : hasWide && Characters<Char>::Find(set, text[i], setLength) != nullptr;
        if (found)
            text[i] = replacement;
    }
}

// Replaces every character of `text` by `map` of it.
template <typename Char, typename Map>
void MapCharacters(Char* text, size_t n, Map map) {
    for (size_t i = 0; i < n; ++i)
        text[i] = map(text[i]);
}

} // namespace StringLibrary::Detail
