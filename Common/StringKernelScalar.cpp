// The scalar kernel of Replace, on every machine: the C library's memchr or wmemchr skips to the
// candidates, and the text it passed over is copied after it. The vector kernels hand it the end
// of the text, where their vectors would read past it. Also the copy of long runs that every
// kernel shares.
#include "Common/StringAlgorithms.h"
#include "Common/StringKernels.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace StringLibrary::Detail {

void CopyRun(void* to, const void* from, size_t bytes) {
    unsigned char* out = static_cast<unsigned char*>(to);
    const unsigned char* in = static_cast<const unsigned char*>(from);
#if defined(__SSE2__)
    // The first and the last 64 bytes are moved unaligned, overlapping the aligned ones, so no
    // loop handles the ragged ends.
    if (bytes >= 64) {
        const auto block = [](unsigned char* at, const unsigned char* source) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 48), d);
        };
        block(out, in);
        block(out + bytes - 64, in + bytes - 64);
        const size_t skip = 16 - (reinterpret_cast<uintptr_t>(out) & 15);
        for (size_t at = skip; at + 64 <= bytes; at += 64) {
            const unsigned char* source = in + at;
            __m128i* target = reinterpret_cast<__m128i*>(out + at);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 48));
            _mm_store_si128(target, a);
            _mm_store_si128(target + 1, b);
            _mm_store_si128(target + 2, c);
            _mm_store_si128(target + 3, d);
        }
        return;
    }
#endif
    if (bytes != 0)
        std::memcpy(out, in, bytes);
}

namespace {

struct ScalarKernel {};

template <typename Char>
bool IsOneOf(Char c, const Char (&chars)[2]) {
    return c == chars[0] || c == chars[1];
}

template <typename Char>
ReplaceStop ReplaceWithTheLibrary(ReplaceRun<Char>& run) {
    const Char* const text = run.text;
    const size_t lastCandidate = run.n - run.m;
    // A filter of one character at its first place is sought with memchr / wmemchr.
    const bool seeks = run.filtered && run.firstChars[0] == run.firstChars[1];
    for (size_t p = run.scan > run.from ? run.scan : run.from; p <= lastCandidate;) {
        if (seeks) {
            const Char* hit = Characters<Char>::Find(text + p + run.firstAt, run.firstChars[0],
                                                     lastCandidate - p + 1);
            if (hit == nullptr)
                break;
            p = static_cast<size_t>(hit - text) - run.firstAt;
        }
        if (run.filtered && (!IsOneOf(text[p + run.firstAt], run.firstChars) ||
                             !IsOneOf(text[p + run.lastAt], run.lastChars))) {
            ++p;
            continue;
        }
        if (!KeyMatches<ScalarKernel>(run, text + p)) {
            if (run.folded == nullptr) {
                run.comparedInVain += run.key;
                if (run.comparedInVain > 4 * (p + 1) + 4096) {
                    run.scan = p + 1;
                    return ReplaceStop::kFalseCandidates;
                }
            }
            ++p;
            continue;
        }
        if (NeedsRoom(run)) {
            run.scan = p;
            return ReplaceStop::kNeedsRoom;
        }
        PlaceOccurrence(run, p);
        p = run.from;
    }
    FinishRun(run);
    return ReplaceStop::kDone;
}

} // namespace

ReplaceStop ReplaceScalar(ReplaceRun<char>& run) {
    return ReplaceWithTheLibrary(run);
}

ReplaceStop ReplaceScalar(ReplaceRun<wchar_t>& run) {
    return ReplaceWithTheLibrary(run);
}

} // namespace StringLibrary::Detail
