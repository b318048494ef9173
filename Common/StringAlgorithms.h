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

#if defined(__x86_64__)
#include <immintrin.h>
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

// ---- Copies -------------------------------------------------------------------------------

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

// ---- Searching while copying --------------------------------------------------------------
//
// FindCopying*(at, c, count, out): the first `c` in at[0 .. count), or null, as
// Characters<Char>::Find gives, while the text it passes over is copied to `out`: at[0 .. hit]
// (all `count` characters when there is none) lands in out[0 ..], and out may receive further
// characters of at up to out[count - 1], never more. A replacement's unchanged runs are thus read
// once, for the search and the copy together, instead of once by the search and again by a copy.
// The kernels give identical results; FindCopyingKernel chooses one for the processor.

template <typename Char>
using FindCopyingFunction = const Char* (*)(const Char*, Char, size_t, Char*);

// The C library's search, then a copy of what it passed over: the choice where no vector kernel
// beats glibc's own search (bytes without AVX2).
template <typename Char>
const Char* FindCopyingPlain(const Char* at, Char c, size_t count, Char* out) {
    const Char* hit = Characters<Char>::Find(at, c, count);
    const size_t copied = hit != nullptr ? static_cast<size_t>(hit - at) + 1 : count;
    CopyRun(reinterpret_cast<unsigned char*>(out), reinterpret_cast<const unsigned char*>(at),
            copied * sizeof(Char));
    return hit;
}

#if defined(__SSE2__)
#define ZB_FIND_COPYING_SSE2 1
// Blocks of 64 bytes, each stored as loaded and compared in four vectors.
template <typename Char>
const Char* FindCopyingSse2(const Char* at, Char c, size_t count, Char* out) {
    static_assert(sizeof(Char) == 1 || sizeof(Char) == 4);
    constexpr size_t kBlock = 64 / sizeof(Char);
    const __m128i key = sizeof(Char) == 1 ? _mm_set1_epi8(static_cast<char>(c))
                                          : _mm_set1_epi32(static_cast<int>(c));
    const auto equal = [&key](__m128i v) {
        const __m128i same = sizeof(Char) == 1 ? _mm_cmpeq_epi8(v, key) : _mm_cmpeq_epi32(v, key);
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(same)));
    };
    size_t i = 0;
    // Dense occurrences lie within the first vector: one move before the blocks of four.
    constexpr size_t kVector = 16 / sizeof(Char);
    if (count >= kVector) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        const uint64_t found = equal(v);
        if (found != 0)
            return at + static_cast<size_t>(__builtin_ctzll(found)) / sizeof(Char);
        i = kVector;
    }
    for (; i + kBlock <= count; i += kBlock) {
        const __m128i* from = reinterpret_cast<const __m128i*>(at + i);
        __m128i* to = reinterpret_cast<__m128i*>(out + i);
        const __m128i v0 = _mm_loadu_si128(from);
        const __m128i v1 = _mm_loadu_si128(from + 1);
        const __m128i v2 = _mm_loadu_si128(from + 2);
        const __m128i v3 = _mm_loadu_si128(from + 3);
        _mm_storeu_si128(to, v0);
        _mm_storeu_si128(to + 1, v1);
        _mm_storeu_si128(to + 2, v2);
        _mm_storeu_si128(to + 3, v3);
        const uint64_t found = equal(v0) | equal(v1) << 16 | equal(v2) << 32 | equal(v3) << 48;
        if (found != 0)
            return at + i + static_cast<size_t>(__builtin_ctzll(found)) / sizeof(Char);
    }
    for (; i < count; ++i) {
        out[i] = at[i];
        if (at[i] == c)
            return at + i;
    }
    return nullptr;
}
#else
#define ZB_FIND_COPYING_SSE2 0
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZB_FIND_COPYING_AVX2 1
// Blocks of 128 bytes in four 32-byte vectors; only a block that holds `c` is looked into.
template <typename Char>
__attribute__((target("avx2"))) const Char* FindCopyingAvx2(const Char* at, Char c, size_t count,
                                                            Char* out) {
    static_assert(sizeof(Char) == 1 || sizeof(Char) == 4);
    constexpr size_t kBlock = 128 / sizeof(Char);
    const __m256i key = sizeof(Char) == 1 ? _mm256_set1_epi8(static_cast<char>(c))
                                          : _mm256_set1_epi32(static_cast<int>(c));
    const auto equal = [&key](__m256i v) __attribute__((target("avx2"))) {
        return sizeof(Char) == 1 ? _mm256_cmpeq_epi8(v, key) : _mm256_cmpeq_epi32(v, key);
    };
    const auto bits = [](__m256i same) __attribute__((target("avx2"))) {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(same)));
    };
    size_t i = 0;
    // Dense occurrences lie within the first vector: one move before the blocks of four.
    constexpr size_t kVector = 32 / sizeof(Char);
    if (count >= kVector) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
        const uint64_t found = bits(equal(v));
        if (found != 0)
            return at + static_cast<size_t>(__builtin_ctzll(found)) / sizeof(Char);
        i = kVector;
    }
    for (; i + kBlock <= count; i += kBlock) {
        const __m256i* from = reinterpret_cast<const __m256i*>(at + i);
        __m256i* to = reinterpret_cast<__m256i*>(out + i);
        const __m256i v0 = _mm256_loadu_si256(from);
        const __m256i v1 = _mm256_loadu_si256(from + 1);
        const __m256i v2 = _mm256_loadu_si256(from + 2);
        const __m256i v3 = _mm256_loadu_si256(from + 3);
        _mm256_storeu_si256(to, v0);
        _mm256_storeu_si256(to + 1, v1);
        _mm256_storeu_si256(to + 2, v2);
        _mm256_storeu_si256(to + 3, v3);
        const __m256i e0 = equal(v0), e1 = equal(v1), e2 = equal(v2), e3 = equal(v3);
        if (_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e2, e3)),
                               _mm256_set1_epi8(-1)))
            continue;
        const uint64_t low = bits(e0) | bits(e1) << 32;
        const size_t byte =
            low != 0 ? static_cast<size_t>(__builtin_ctzll(low))
                     : 64 + static_cast<size_t>(__builtin_ctzll(bits(e2) | bits(e3) << 32));
        return at + i + byte / sizeof(Char);
    }
    for (; i < count; ++i) {
        out[i] = at[i];
        if (at[i] == c)
            return at + i;
    }
    return nullptr;
}

// The processor's features are read here, not left to libgcc's start-up code, so that a string
// replaced while other objects are constructed before main sees them too.
inline bool ProcessorHasAvx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}
#else
#define ZB_FIND_COPYING_AVX2 0
#endif

// AVX2 where the processor has it; else for bytes glibc's memchr, which outruns the SSE2 kernel,
// and for wide text the SSE2 kernel, which outruns wmemchr and a copy.
template <typename Char>
FindCopyingFunction<Char> FindCopyingKernel() {
#if ZB_FIND_COPYING_AVX2
    if (ProcessorHasAvx2())
        return FindCopyingAvx2<Char>;
#endif
#if ZB_FIND_COPYING_SSE2
    if constexpr (sizeof(Char) != 1)
        return FindCopyingSse2<Char>;
#endif
    return FindCopyingPlain<Char>;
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

    // Calls found(p) for every occurrence from the left, each search starting at the end of the
    // occurrence before; stops when found returns false. The result is what FindFirst from 0,
    // then from each occurrence's end, gives. Candidates are sought with find(at, c, count), which
    // gives what Characters<Char>::Find does (a replacement passes one that copies the text it
    // passes over); the searches go left to right, each from the end of the one before or past
    // it. Positions found otherwise are handed to found(p) alone.
    template <typename Find, typename Found>
    void ForEachMatch(const Char* text, size_t n, Find find, Found found) const {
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
                find(at, pattern[0], static_cast<size_t>(lastCandidate - at) + 1);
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
    template <typename Find, typename Found>
    void ForEachMatch(const Char* text, size_t n, Find find, Found found) const {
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
                const Char* hit =
                    find(at + anchor, pattern[anchor], static_cast<size_t>(lastCandidate - at) + 1);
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

// The search calls back for each candidate and occurrence; in the one loop they cost no call and
// keep the result's state in registers.
#if defined(__GNUC__) || defined(__clang__)
#define ZB_INLINE_LAMBDA __attribute__((always_inline))
#else
#define ZB_INLINE_LAMBDA
#endif

// What ReplaceMatches produced.
enum class Replacement {
    kEmpty, // the result is empty (nothing left, or an allocation failed)
    kBuilt, // *result holds a new buffer of *resultCapacity + 1 characters, *resultLength used
};

// Every occurrence that `finder` finds replaced, left to right, never overlapping.
// Rebuilding the whole string at each occurrence and searching again right after the inserted
// replacement looks at exactly the text's characters after the occurrence, so one pass over the
// text, searching on from the end of each occurrence, finds the same occurrences. The result is
// built in that same pass: the search for candidates copies the text it passes over into the
// result (FindCopying), so each unchanged run is read once; listing the occurrences first and
// reading the text again to build, or copying each run after the search has passed it, costs a
// second read of texts larger than the cache. Without an occurrence the result is the text's
// copy.
//
// The buffer always holds what was written plus the rest of the text, which is where the
// search's copies land: a replacement no longer than the pattern never grows it (it is the
// text's length), a longer one grows it by half at the least, so it is at most 1.5 times the
// result then. The caller decides whether the slack stays.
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
    size_t capacity = n;
    Char* built = AllocateText<Char>(capacity);
    if (built == nullptr)
        return Replacement::kEmpty;

    // The text before `from` is done: `written` characters of the result. Text from `from` to
    // `copied` is in the buffer already, at written + (its position - from).
    size_t written = 0;
    size_t from = 0;
    size_t copied = 0;
    bool failed = false;
    const FindCopyingFunction<Char> findKernel = FindCopyingKernel<Char>();
    const auto copyRest = [&](size_t upTo) ZB_INLINE_LAMBDA {
        if (copied < upTo)
            CopyPiece(built + written + (copied - from), text + copied,
                      (upTo - copied) * sizeof(Char));
    };
    const auto findCopying = [&](const Char* at, Char c, size_t count) ZB_INLINE_LAMBDA {
        const size_t start = static_cast<size_t>(at - text);
        copyRest(start);
        const Char* hit = findKernel(at, c, count, built + written + (start - from));
        copied = hit != nullptr ? static_cast<size_t>(hit - text) + 1 : start + count;
        return hit;
    };
    // Room for what is written, the piece, the replacement and the rest of the text after the
    // occurrence: (written + n - from) + r - m, which only grows when r > m.
    const auto makeRoom = [&] {
        const size_t held = written + (n - from);
        if (growth > kNotFound - 1 - held)
            return false;
        const size_t needed = held - m + r;
        if (needed <= capacity)
            return true;
        size_t grown = needed;
        if (capacity / 2 < kNotFound - capacity)
            grown = std::max(needed, capacity + capacity / 2);
        Char* larger = AllocateText<Char>(grown);
        if (larger == nullptr && grown != needed) {
            grown = needed;
            larger = AllocateText<Char>(grown);
        }
        if (larger == nullptr)
            return false;
        // What the search copied past `from` moves along.
        const size_t kept = written + (copied - from);
        CopyRun(reinterpret_cast<unsigned char*>(larger),
                reinterpret_cast<const unsigned char*>(built), kept * sizeof(Char));
        delete[] built;
        built = larger;
        capacity = grown;
        return true;
    };

    finder.ForEachMatch(text, n, findCopying, [&](size_t p) ZB_INLINE_LAMBDA {
        if (growth != 0 && !makeRoom()) {
            failed = true;
            return false;
        }
        copyRest(p);
        CopyPiece(built + written + (p - from), replacement, r * sizeof(Char));
        written += p - from + r;
        from = p + m;
        copied = from;
        return true;
    });
    if (failed) {
        delete[] built;
        return Replacement::kEmpty;
    }
    copyRest(n);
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
