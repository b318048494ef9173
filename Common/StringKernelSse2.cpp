// The SSE2 kernel of Replace: blocks of 16-byte vectors, on every x86-64 processor (SSE2 is part
// of the instruction set every x86-64 build assumes, so the unit needs no flags of its own). Its
// walk is instantiated over a type of this unit alone.
#include "Common/StringKernelBlocks.h"

#include <emmintrin.h>

namespace StringLibrary::Detail {
namespace {

template <typename Char>
struct Sse2Vectors {
    static_assert(sizeof(Char) == 1 || sizeof(Char) == 4);
    using Vector = __m128i;
    static constexpr size_t kLanes = 16 / sizeof(Char);

    static Vector Load(const Char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static void Store(Char* at, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
    static Vector Splat(Char c) {
        if constexpr (sizeof(Char) == 1)
            return _mm_set1_epi8(c);
        else
            return _mm_set1_epi32(c);
    }
    static Vector Equal(Vector a, Vector b) {
        if constexpr (sizeof(Char) == 1)
            return _mm_cmpeq_epi8(a, b);
        else
            return _mm_cmpeq_epi32(a, b);
    }
    static Vector And(Vector a, Vector b) { return _mm_and_si128(a, b); }
    static Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static bool None(Vector v) { return _mm_movemask_epi8(v) == 0; }
    static uint64_t Lanes(Vector v) {
        if constexpr (sizeof(Char) == 1)
            return static_cast<uint32_t>(_mm_movemask_epi8(v));
        else
            return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(v)));
    }
};

} // namespace

ReplaceStop ReplaceSse2(ReplaceRun<char>& run) {
    return ReplaceWithVectors<Sse2Vectors<char>>(run);
}

ReplaceStop ReplaceSse2(ReplaceRun<wchar_t>& run) {
    return ReplaceWithVectors<Sse2Vectors<wchar_t>>(run);
}

} // namespace StringLibrary::Detail
