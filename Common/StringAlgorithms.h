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

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <string.h>
#include <strings.h>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// memcpy for the long unchanged runs between sparse occurrences. glibc copies runs of some
// kilobytes with `rep movsb`, which on the AMD processors of these machines runs at a quarter of
// its speed when the destination lies a few dozen bytes past the source modulo 4096, as a result
// allocated right after its text does, drifting with each occurrence; plain vector moves to an
// aligned destination keep their speed at every distance. The first and the last 64 bytes are
// moved unaligned, overlapping the aligned ones, so no loop handles the ragged ends.
inline void CopyRun(unsigned char* out, const unsigned char* in, size_t bytes) {
#if defined(__SSE2__)
    if (bytes >= 64) {
        const auto block = [](unsigned char* to, const unsigned char* at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48), d);
        };
        block(out, in);
        block(out + bytes - 64, in + bytes - 64);
        const size_t skip = 16 - (reinterpret_cast<uintptr_t>(out) & 15);
        for (size_t at = skip; at + 64 <= bytes; at += 64) {
            const unsigned char* from = in + at;
            __m128i* to = reinterpret_cast<__m128i*>(out + at);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
            _mm_store_si128(to, a);
            _mm_store_si128(to + 1, b);
            _mm_store_si128(to + 2, c);
            _mm_store_si128(to + 3, d);
        }
        return;
    }
#endif
    std::memcpy(out, in, bytes);
}

// memcpy for the pieces between occurrences: fixed-size moves that overlap inside the piece cost
// less than a library call when occurrences lie a few characters apart, and long runs go to
// CopyRun.
inline void CopyPiece(void* to, const void* from, size_t bytes) {
    unsigned char* out = static_cast<unsigned char*>(to);
    const unsigned char* in = static_cast<const unsigned char*>(from);
    if (bytes >= 64) {
        CopyRun(out, in, bytes);
    } else if (bytes >= 16) {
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

// What ReplaceMatches produced.
enum class Replacement {
    kNoMatch, // the text is unchanged: the caller copies it
    kEmpty,   // the result is empty (nothing left, or an allocation failed)
    kBuilt,   // *result holds a new buffer of *resultCapacity + 1 characters, *resultLength used
};

// Every occurrence that `finder` finds replaced, left to right, never overlapping.
// Rebuilding the whole string at each occurrence and searching again right after the inserted
// replacement looks at exactly the text's characters after the occurrence, so one pass over the
// text, searching on from the end of each occurrence, finds the same occurrences. The result is
// built in that same pass, each unchanged piece copied while the search has just brought it into
// the cache: listing the occurrences first and reading the text again to build cost a second
// read of texts larger than the cache. The buffer is allocated at the first occurrence (no
// occurrence, no allocation) and always holds what was written plus the rest of the text, so a
// replacement no longer than the pattern never grows it and the last piece always fits; a longer
// one grows it by half at the least. The buffer is thus at most 1.5 times the result when it
// grows, and for a shorter replacement it is the text's length less one pattern's worth; the
// caller decides whether that slack stays.
template <typename Char, typename Finder>
Replacement ReplaceMatches(const Char* text, size_t n, const Finder& finder,
                           const Char* replacement, size_t r, Char** result, size_t* resultLength,
                           size_t* resultCapacity) {
    *result = nullptr;
    *resultLength = 0;
    *resultCapacity = 0;
    const size_t m = finder.PatternSize();
    // m <= n, so only a replacement longer than the pattern can pass the largest size_t.
    const size_t growth = r > m ? r - m : 0;

    Char* built = nullptr;
    size_t capacity = 0;
    size_t written = 0;
    size_t from = 0;
    bool failed = false;
    // Pieces up to kShortPiece bytes long are moved as one block of that size wherever the
    // text and the buffer hold that many bytes from the piece on: the next piece overwrites what
    // lies past it, and no branch depends on a piece's length, which varies at random.
    constexpr size_t kShortPiece = 32;
    unsigned char replacementBlock[kShortPiece] = {};
    const size_t replacementBytes = r * sizeof(Char);
    const bool shortReplacement = replacementBytes <= kShortPiece;
    if (shortReplacement && r != 0)
        std::memcpy(replacementBlock, replacement, replacementBytes);
    const size_t textBytes = n * sizeof(Char);

    // Room for what is written, the next piece and replacement, and the rest of the text after
    // that occurrence: (written + n - from) + r - m, which only grows when r > m.
    const auto makeRoom = [&] {
        const size_t held = written + (n - from);
        if (growth > kNotFound - 1 - held)
            return false;
        const size_t needed = held - m + r;
        if (built != nullptr && needed <= capacity)
            return true;
        size_t grown = needed;
        if (built != nullptr && capacity / 2 < kNotFound - capacity)
            grown = std::max(needed, capacity + capacity / 2);
        Char* larger = AllocateText<Char>(grown);
        if (larger == nullptr && grown != needed) {
            grown = needed;
            larger = AllocateText<Char>(grown);
        }
        if (larger == nullptr)
            return false;
        if (written != 0)
            CopyRun(reinterpret_cast<unsigned char*>(larger),
                    reinterpret_cast<const unsigned char*>(built), written * sizeof(Char));
        delete[] built;
        built = larger;
        capacity = grown;
        return true;
    };

    finder.ForEachMatch(text, n, [&](size_t p) {
        if (!makeRoom()) {
            failed = true;
            return false;
        }
        Char* out = built + written;
        const size_t pieceBytes = (p - from) * sizeof(Char);
        const size_t roomBytes = (capacity + 1 - written) * sizeof(Char);
        if (pieceBytes <= kShortPiece && textBytes - from * sizeof(Char) >= kShortPiece &&
            roomBytes >= pieceBytes + kShortPiece) {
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
        written += p - from + r;
        from = p + m;
        return true;
    });
    if (failed) {
        delete[] built;
        return Replacement::kEmpty;
    }
    if (built == nullptr)
        return Replacement::kNoMatch;
    CopyPiece(built + written, text + from, (n - from) * sizeof(Char));
    written += n - from;
    if (written == 0) {
        delete[] built;
        return Replacement::kEmpty;
    }
    built[written] = Char(0);
    *result = built;
    *resultLength = written;
    *resultCapacity = capacity;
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
