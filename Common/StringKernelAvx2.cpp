// The AVX2 kernel of Replace: blocks of 32-byte vectors (compiled for AVX2; the choice of
// kernel runs it only where the processor has it). Everything here is the unit's own: its walk
// is instantiated over a type of this unit alone, so no code compiled for AVX2 is shared with
// the rest of the library.
#include "Common/StringKernelBlocks.h"

#include <immintrin.h>

namespace StringLibrary::Detail {
namespace {

template <typename Char>
struct Avx2Vectors {
    static_assert(sizeof(Char) == 1 || sizeof(Char) == 4);
    using Vector = __m256i;
    static constexpr size_t kLanes = 32 / sizeof(Char);

    static Vector Load(const Char* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    static void Store(Char* at, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
    }
    static Vector Splat(Char c) {
        if constexpr (sizeof(Char) == 1)
            return _mm256_set1_epi8(c);
        else
            return _mm256_set1_epi32(c);
    }
    static Vector Equal(Vector a, Vector b) {
        if constexpr (sizeof(Char) == 1)
            return _mm256_cmpeq_epi8(a, b);
        else
            return _mm256_cmpeq_epi32(a, b);
    }
    static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static bool None(Vector v) { return _mm256_testz_si256(v, v) != 0; }
    static uint64_t Lanes(Vector v) {
        if constexpr (sizeof(Char) == 1)
            return static_cast<uint32_t>(_mm256_movemask_epi8(v));
        else
            return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
    }
};

} // namespace

ReplaceStop ReplaceAvx2(ReplaceRun<char>& run) {
    return ReplaceWithVectors<Avx2Vectors<char>>(run);
}

ReplaceStop ReplaceAvx2(ReplaceRun<wchar_t>& run) {
    return ReplaceWithVectors<Avx2Vectors<wchar_t>>(run);
}

} // namespace StringLibrary::Detail
