// The Base64 codec's AVX2 kernels: 24 bytes to 32 characters and back per step.
//
// This file alone is compiled for AVX2 and runs only where the processor has it
// (Base64PathAvailable). It therefore includes nothing with inline functions that other files
// share, so that no AVX2 copy of them can stand in for the portable one at link time.
#include "Common/Base64Paths.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace zb::base64 {
namespace {

// Spreads 24 input bytes (12 per 128-bit lane, loaded from offsets 0 and 12) over eight 32-bit
// words, one three-byte group in each, and splits every group into its four 6-bit values, one
// per byte.
__m256i SplitGroups(const unsigned char* input) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 12));
    __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    // Each word takes the bytes b1 b0 b2 b1 of its group, so that its 16-bit halves hold b0b1
    // and b1b2 and every 6-bit value can be moved into place by a multiplication.
    bytes = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9,
                                                        11, 10, 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7,
                                                        10, 9, 11, 10));
    // Values 0 and 2 (top six bits of b0; low four of b1 with top two of b2) shifted down into
    // bytes 0 and 2; values 1 and 3 shifted up into bytes 1 and 3.
    const __m256i values02 = _mm256_mulhi_epu16(
        _mm256_and_si256(bytes, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i values13 = _mm256_mullo_epi16(
        _mm256_and_si256(bytes, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(values02, values13);
}

// Maps 6-bit values to the alphabet by adding, per range of values, the distance from the value
// to its character: "A"-"Z" (0-25), "a"-"z" (26-51), "0"-"9" (52-61), "+" (62), "/" (63).
__m256i ValuesToCharacters(__m256i values) {
    // Range index: 0 for 26-51, 1-10 for the digits, 11 for "+", 12 for "/", 13 for 0-25.
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i upperCase = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
    range = _mm256_or_si256(range, _mm256_and_si256(upperCase, _mm256_set1_epi8(13)));
    const __m256i offsets =
        _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                         'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

// Classifies 32 characters by their nibbles: a byte is outside the alphabet exactly when the
// class bits of its low nibble and of its high nibble meet. High nibbles 0, 1 and 8-15 carry bit
// 0x10, which every low nibble has, so control and non-ASCII bytes are always outside. Returns
// per byte zero for an alphabet character, non-zero for any other byte.
__m256i Classify(__m256i characters) {
    const __m256i nibbleMask = _mm256_set1_epi8(0x0F);
    const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(characters, 4), nibbleMask);
    const __m256i lowNibbles = _mm256_and_si256(characters, nibbleMask);
    const __m256i lowClasses =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highClasses =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    return _mm256_and_si256(_mm256_shuffle_epi8(lowClasses, lowNibbles),
                            _mm256_shuffle_epi8(highClasses, highNibbles));
}

// One bit per byte, set for the bytes outside the alphabet.
uint32_t OutsideAlphabet(__m256i classes) {
    return ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256())));
}

// The 6-bit value of each alphabet character (other bytes give meaningless values): the offset
// from character to value by high nibble; "/" shares its high nibble with "+" and is told apart
// by stepping its index down by one.
__m256i CharacterValues(__m256i characters) {
    const __m256i highNibbles =
        _mm256_and_si256(_mm256_srli_epi32(characters, 4), _mm256_set1_epi8(0x0F));
    const __m256i isSlash = _mm256_cmpeq_epi8(characters, _mm256_set1_epi8('/'));
    const __m256i offsets =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    return _mm256_add_epi8(characters,
                           _mm256_shuffle_epi8(offsets, _mm256_add_epi8(isSlash, highNibbles)));
}

// Packs the four 6-bit values of every 32-bit word into its three bytes and stores the 24 bytes
// of the block followed by four bytes of 0x2E, which later bytes or the decoder's filling
// replace; the buffer must reach them.
void StoreGroups(__m256i values, unsigned char* output) {
    // Pairs of values into 12-bit halves, then pairs of halves into 24-bit groups.
    const __m256i halves = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(halves, _mm256_set1_epi32(0x00011000));
    // The three bytes of each group, most significant first, packed at the start of each lane,
    // the lane's last four bytes set to the filling.
    const __m256i packed = _mm256_or_si256(
        _mm256_shuffle_epi8(groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1,
                                                     -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
                                                     -1, -1, -1, -1)),
        _mm256_setr_epi32(0, 0, 0, 0x2E2E2E2E, 0, 0, 0, 0x2E2E2E2E));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 12), _mm256_extracti128_si256(packed, 1));
}

} // namespace

void Base64EncodeBlocksAvx2(const unsigned char* input, size_t blocks, char* output) {
    for (; blocks != 0; --blocks, input += 24, output += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output),
                            ValuesToCharacters(SplitGroups(input)));
}

size_t Base64EncodeLinesAvx2(const unsigned char* input, size_t inputLength, size_t groupsPerLine,
                             size_t lines, char* output) {
    const size_t blocks = groupsPerLine / 8;
    const unsigned partialGroups = static_cast<unsigned>(groupsPerLine % 8);
    const size_t lineInput = groupsPerLine * 3;
    // How far past its start a line reads: the last block reads 4 bytes beyond its 24.
    const size_t lineReach = partialGroups != 0 ? blocks * 24 + 28 : blocks * 24 + 4;
    // The words of a partial block's groups, one per group.
    const __m256i partialMask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(partialGroups)),
                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    size_t done = 0;
    for (size_t offset = 0; done != lines && offset + lineReach <= inputLength;
         ++done, offset += lineInput) {
        const unsigned char* in = input + offset;
        for (size_t block = 0; block != blocks; ++block, in += 24, output += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(output),
                                ValuesToCharacters(SplitGroups(in)));
        if (partialGroups != 0) {
            _mm256_maskstore_epi32(reinterpret_cast<int*>(output), partialMask,
                                   ValuesToCharacters(SplitGroups(in)));
            output += partialGroups * 4;
        }
        output[0] = '\r';
        output[1] = '\n';
        output += 2;
    }
    return done;
}

size_t Base64DecodeRunAvx2(const char* input, size_t length, unsigned char* output, size_t room,
                           size_t* written) {
    size_t consumed = 0;
    size_t produced = 0;
    while (length - consumed >= 32 && room - produced >= 28) {
        const __m256i characters =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + consumed));
        const __m256i classes = Classify(characters);
        if (_mm256_testz_si256(classes, classes)) {
            StoreGroups(CharacterValues(characters), output + produced);
            consumed += 32;
            produced += 24;
            continue;
        }
        const uint32_t outside = OutsideAlphabet(classes);
        const unsigned prefix = static_cast<unsigned>(__builtin_ctz(outside));
        if (prefix == 0) {
            // A run of bytes outside the alphabet between whole groups. A line end, two bytes,
            // is by far the most common: stepping over it by a constant lets the processor start
            // on the next block before this one's classification is known.
            const uint32_t inside = ~outside;
            if ((inside & 0x7) == 0x4)
                consumed += 2;
            else
                consumed += inside == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(inside));
            continue;
        }
        if (prefix < 4)
            break; // a group broken by such bytes: the byte-by-byte rule takes it
        // The whole groups before the first byte outside the alphabet.
        const unsigned groups = prefix / 4;
        unsigned char bytes[28];
        StoreGroups(CharacterValues(characters), bytes);
        std::memcpy(output + produced, bytes, groups * 3);
        consumed += groups * 4;
        produced += groups * 3;
    }
    *written = produced;
    return consumed;
}

} // namespace zb::base64
