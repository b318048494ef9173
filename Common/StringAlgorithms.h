// The algorithms that the byte string ZbString and the wide string ZbUnicodeString share,
// written once over the character type: buffer allocation, equality and ordering, the searches
// with their case-sensitive and case-folding finders, single-pass replacement (run by the
// kernels of StringKernels.h), character replacement and case mapping.
//
// Internal to the library (not installed). Texts are a buffer and a length; a buffer may be null
// when its length is 0. Each class passes the comparison it is specified with: for bytes strncmp
// and strncasecmp, for wide text wcsncmp and an element-wise comparison after tolower (of the
// elements in its domain) that does not stop at a NUL. Allocations use the non-throwing form of
// array new and give null on failure; a length whose byte size does not fit in a size_t counts as a
// failed allocation.
#pragma once

#include "Common/StringKernels.h"

#include <algorithm>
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

// ---- Copies -------------------------------------------------------------------------------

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

    // A replacement runs on a kernel whatever the text's length.
    struct KernelTable {};
    bool ReplacesWithKernel(size_t) const { return true; }

    // What a kernel needs to find the occurrences: `key` characters compared exactly, the
    // candidates told by the first and the last of them.
    void Describe(ReplaceRun<Char>& run, const KernelTable&) const {
        run.pattern = pattern;
        run.key = key;
        run.folded = nullptr;
        run.filtered = true;
        run.firstAt = 0;
        run.lastAt = key - 1;
        run.firstChars[0] = run.firstChars[1] = pattern[0];
        run.lastChars[0] = run.lastChars[1] = pattern[key - 1];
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
        // tolower maps the byte range into itself, so the folded values index the counts.
        for (int value = 0; value < 256; ++value) {
            const int target = folded[value];
            if (target < 0 || target > 255)
                continue;
            if (folders[target] < 2)
                firstFolders[target][folders[target]] = static_cast<Char>(value);
            ++folders[target];
        }
    }

    // Folding::Fold of every character of the byte range, in the order of their unsigned values.
    const int* Values() const { return folded; }

    // How many characters fold as c does (c included), the first two of them in `alike` (c
    // first); more than 2 where that cannot be told. Only characters of the byte range fold to
    // another; every other one is alone.
    size_t Alike(Char c, Char (&alike)[2]) const {
        alike[0] = alike[1] = c;
        const auto value = static_cast<std::make_unsigned_t<Char>>(c);
        if (value >= 256)
            return 1;
        const int target = folded[value];
        if (target < 0 || target > 255)
            return 3;
        if (folders[target] >= 2)
            alike[1] = firstFolders[target][firstFolders[target][0] == c ? 1 : 0];
        return folders[target];
    }

private:
    int folded[256];
    // For each folded value, how many characters of the byte range fold to it, and the first two.
    size_t folders[256] = {};
    Char firstFolders[256][2] = {};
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

    // A replacement runs on a kernel from kTableFrom characters on, with the table of the folded
    // byte range; a shorter text is searched with FindFirst.
    using KernelTable = FoldingTable<Char, Folding>;
    bool ReplacesWithKernel(size_t n) const { return n >= kTableFrom; }

    // What a kernel needs to find the occurrences: the pattern's characters up to its first NUL
    // (for bytes; all of them for wide text), compared folded. Where one of them folds alone (a
    // slash, a digit) a match holds exactly that character, and where one folds as one other
    // does, one of the two: the first and the last such characters of the key tell the
    // candidates, those folding alone preferred.
    void Describe(ReplaceRun<Char>& run, const KernelTable& fold) const {
        const size_t key = Folding::kStopsAtNul ? ComparedLength(pattern, m) : m;
        run.pattern = pattern;
        run.key = key;
        run.folded = fold.Values();
        const auto choose = [&](size_t j, size_t& at, Char(&chars)[2], size_t& count) {
            Char alike[2];
            const size_t folders = fold.Alike(pattern[j], alike);
            if (folders <= 2 && folders < count) {
                at = j;
                chars[0] = alike[0];
                chars[1] = alike[1];
                count = folders;
            }
        };
        size_t firstCount = 3;
        for (size_t j = 0; j < key && firstCount != 1; ++j)
            choose(j, run.firstAt, run.firstChars, firstCount);
        run.filtered = firstCount <= 2;
        if (!run.filtered)
            return;
        run.lastAt = run.firstAt;
        run.lastChars[0] = run.firstChars[0];
        run.lastChars[1] = run.firstChars[1];
        size_t lastCount = 3;
        for (size_t j = key; j-- > run.firstAt + 1 && lastCount != 1;)
            choose(j, run.lastAt, run.lastChars, lastCount);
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
//
// Every occurrence replaced, left to right, never overlapping. Rebuilding the whole string at
// each occurrence and searching again right after the inserted replacement looks at exactly the
// text's characters after the occurrence, so one pass over the text, searching on from the end
// of each occurrence, finds the same occurrences. The result is built in that same pass, by the
// kernel that StringKernels.h describes: it copies each unchanged run as it reads it, so the
// text is read once; listing the occurrences first and reading the text again to build, or
// copying each run after the search has passed it, costs a second read of texts larger than the
// cache. Without an occurrence the result is the text's copy.
//
// The buffer always holds what was written plus the rest of the text, which is where the
// kernel's copies land: a replacement no longer than the pattern never grows it (it is the
// text's length), a longer one grows it by half at the least, so it is at most 1.5 times the
// result then. The caller decides whether the slack stays.

// Whether the occurrence about to be placed needs more room than the buffer has.
template <typename Char>
bool NeedsRoom(const ReplaceRun<Char>& run) {
    return run.r > run.m && run.r - run.m > run.capacity - (run.written + (run.n - run.from));
}

// Grows the buffer for the occurrence about to be placed, by half at the least, keeping what
// was written and copied; false when the size would pass the largest size_t or memory runs out.
template <typename Char>
bool MakeRoom(ReplaceRun<Char>& run) {
    const size_t held = run.written + (run.n - run.from);
    const size_t growth = run.r - run.m;
    if (growth > kNotFound - 1 - held)
        return false;
    const size_t needed = held + growth;
    size_t grown = needed;
    if (run.capacity / 2 < kNotFound - run.capacity)
        grown = std::max(needed, run.capacity + run.capacity / 2);
    Char* larger = AllocateText<Char>(grown);
    if (larger == nullptr && grown != needed) {
        grown = needed;
        larger = AllocateText<Char>(grown);
    }
    if (larger == nullptr)
        return false;
    CopyRun(larger, run.out, (run.written + (run.copied - run.from)) * sizeof(Char));
    delete[] run.out;
    run.out = larger;
    run.capacity = grown;
    return true;
}

// Places the occurrence at p (room made): the unchanged text before it that is not in the buffer
// yet, then the replacement.
template <typename Char>
void PlaceOccurrence(ReplaceRun<Char>& run, size_t p) {
    Char* const at = run.out + run.written;
    if (run.copied < p)
        CopyPiece(at + (run.copied - run.from), run.text + run.copied,
                  (p - run.copied) * sizeof(Char));
    CopyPiece(at + (p - run.from), run.replacement, run.r * sizeof(Char));
    run.written += p - run.from + run.r;
    run.from = p + run.m;
    run.copied = run.from;
}

// Copies the rest of the text after the last occurrence.
template <typename Char>
void FinishRun(ReplaceRun<Char>& run) {
    if (run.copied < run.n)
        CopyPiece(run.out + run.written + (run.copied - run.from), run.text + run.copied,
                  (run.n - run.copied) * sizeof(Char));
    run.written += run.n - run.from;
    run.from = run.n;
    run.copied = run.n;
}

// The rest of the replacement with the finder's own search, from `scan` on: what a kernel hands
// over when its candidates fail too often, and the whole replacement of a text too short for
// one. False when memory runs out.
template <typename Char, typename Finder>
bool ReplaceFound(ReplaceRun<Char>& run, const Finder& finder) {
    for (size_t p = finder.FindFirst(run.text, run.n, std::max(run.scan, run.from)); p != kNotFound;
         p = finder.FindFirst(run.text, run.n, run.from)) {
        if (NeedsRoom(run) && !MakeRoom(run))
            return false;
        PlaceOccurrence(run, p);
    }
    FinishRun(run);
    return true;
}

// The whole replacement on the chosen kernel. False when memory runs out.
template <typename Char, typename Finder>
bool ReplaceWithKernel(ReplaceRun<Char>& run, const Finder& finder) {
    const ReplaceKernel<Char> kernel = ChosenReplaceKernel<Char>();
    for (;;) {
        switch (kernel(run)) {
        case ReplaceStop::kDone:
            return true;
        case ReplaceStop::kNeedsRoom:
            if (!MakeRoom(run))
                return false;
            break;
        case ReplaceStop::kFalseCandidates:
            return ReplaceFound(run, finder);
        }
    }
}

// What ReplaceMatches produced.
enum class Replacement {
    kEmpty, // the result is empty (nothing left, or an allocation failed)
    kBuilt, // *result holds a new buffer of *resultCapacity + 1 characters, *resultLength used
};

// Every occurrence that `finder` finds in the n characters of `text` replaced by the r of
// `replacement`.
template <typename Char, typename Finder>
Replacement ReplaceMatches(const Char* text, size_t n, const Finder& finder,
                           const Char* replacement, size_t r, Char** result, size_t* resultLength,
                           size_t* resultCapacity) {
    *result = nullptr;
    *resultLength = 0;
    *resultCapacity = 0;
    ReplaceRun<Char> run{};
    run.text = text;
    run.n = n;
    run.m = finder.PatternSize();
    run.replacement = replacement;
    run.r = r;
    run.capacity = n;
    run.out = AllocateText<Char>(run.capacity);
    if (run.out == nullptr)
        return Replacement::kEmpty;

    bool built = true;
    if (run.m > n) {
        FinishRun(run);
    } else if (finder.ReplacesWithKernel(n)) {
        const typename Finder::KernelTable table;
        finder.Describe(run, table);
        built = ReplaceWithKernel(run, finder);
    } else {
        built = ReplaceFound(run, finder);
    }
    if (!built || run.written == 0) {
        delete[] run.out;
        return Replacement::kEmpty;
    }
    run.out[run.written] = Char(0);
    *result = run.out;
    *resultLength = run.written;
    *resultCapacity = run.capacity;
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
