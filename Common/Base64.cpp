#include "Common/Base64.h"

#include "Common/Base64Paths.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

// Set by the build where the AVX2 kernels of Base64Avx2.cpp are compiled in (x86-64).
#ifndef ZB_BASE64_AVX2
#define ZB_BASE64_AVX2 0
#endif

namespace zb::base64 {
namespace {

constexpr bool kAvx2Built = ZB_BASE64_AVX2 != 0;
constexpr int kDefaultLineLength = 64;
constexpr size_t kMaxObjectSize = PTRDIFF_MAX;

// The encoding alphabet.
constexpr char cb64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The decoding table: the 6-bit value of each alphabet character, -1 for every other byte
// ("=" among them).
constexpr std::array<int8_t, 256> cd64 = [] {
    std::array<int8_t, 256> table{};
    for (auto& value : table)
        value = -1;
    for (int value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(cb64[value])] = static_cast<int8_t>(value);
    return table;
}();

// Two characters for every 12-bit half of a three-byte group, one lookup per two characters,
// each entry holding them in memory order.
constexpr std::array<uint16_t, 4096> kEncodePairs = [] {
    std::array<uint16_t, 4096> table{};
    for (unsigned bits = 0; bits < 4096; ++bits)
        table[bits] =
            std::bit_cast<uint16_t>(std::array<char, 2>{cb64[bits >> 6], cb64[bits & 0x3F]});
    return table;
}();

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The decoding table once per position in a group of four, each value already shifted to its
// place in the group's three bytes (byte 0 in bits 0-7, byte 1 in bits 8-15, byte 2 in bits
// 16-23), and bytes outside the alphabet marked by kNotInAlphabet, so that one OR of four lookups
// gives the group's bytes and whether all four characters were alphabet characters.
constexpr uint32_t kNotInAlphabet = 0x01000000;
constexpr std::array<std::array<uint32_t, 256>, 4> kDecodePlaced = [] {
    std::array<std::array<uint32_t, 256>, 4> tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (cd64[byte] < 0) {
            for (auto& table : tables)
                table[byte] = kNotInAlphabet;
            continue;
        }
        const uint32_t v = static_cast<uint32_t>(cd64[byte]);
        tables[0][byte] = v << 2;
        tables[1][byte] = (v >> 4) | ((v & 0x0F) << 12);
        tables[2][byte] = ((v >> 2) << 8) | ((v & 0x03) << 22);
        tables[3][byte] = v << 16;
    }
    return tables;
}();

bool ArgumentsValid(const void* input, size_t inputLength, const void* output,
                    const size_t* outputLength) {
    return outputLength != nullptr && (input != nullptr || inputLength == 0) &&
           (output != nullptr || *outputLength == 0) && inputLength <= kMaxObjectSize &&
           *outputLength <= kMaxObjectSize;
}

// ---------------------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------------------

[[gnu::always_inline]] inline void EncodeGroup(const unsigned char* input, char* output) {
    const uint32_t bits = uint32_t{input[0]} << 16 | uint32_t{input[1]} << 8 | input[2];
    std::memcpy(output, &kEncodePairs[bits >> 12], 2);
    std::memcpy(output + 2, &kEncodePairs[bits & 0xFFF], 2);
}

// Two groups, six bytes into eight characters, with one store where the byte order allows.
[[gnu::always_inline]] inline void EncodeTwoGroups(const unsigned char* input, char* output) {
    if constexpr (kLittleEndian) {
        const uint32_t first = uint32_t{input[0]} << 16 | uint32_t{input[1]} << 8 | input[2];
        const uint32_t second = uint32_t{input[3]} << 16 | uint32_t{input[4]} << 8 | input[5];
        const uint64_t characters = uint64_t{kEncodePairs[first >> 12]} |
                                    uint64_t{kEncodePairs[first & 0xFFF]} << 16 |
                                    uint64_t{kEncodePairs[second >> 12]} << 32 |
                                    uint64_t{kEncodePairs[second & 0xFFF]} << 48;
        std::memcpy(output, &characters, 8);
    } else {
        EncodeGroup(input, output);
        EncodeGroup(input + 3, output + 4);
    }
}

// The same from one eight-byte load, of which the first six bytes are the groups (little-endian
// machines only; all eight bytes must be readable).
[[gnu::always_inline]] inline void EncodeTwoGroupsLoadingEight(const unsigned char* input,
                                                               char* output) {
    uint64_t loaded;
    std::memcpy(&loaded, input, 8);
    const uint64_t bits = __builtin_bswap64(loaded); // the six bytes in bits 63-16, in order
    std::memcpy(output, &kEncodePairs[bits >> 52], 2);
    std::memcpy(output + 2, &kEncodePairs[(bits >> 40) & 0xFFF], 2);
    std::memcpy(output + 4, &kEncodePairs[(bits >> 28) & 0xFFF], 2);
    std::memcpy(output + 6, &kEncodePairs[(bits >> 16) & 0xFFF], 2);
}

// The last one or two bytes of the input: two characters and "==", or three and "=".
void EncodeFinalGroup(const unsigned char* input, size_t count, char* output) {
    const uint32_t bits = uint32_t{input[0]} << 16 | (count == 2 ? uint32_t{input[1]} << 8 : 0);
    output[0] = cb64[bits >> 18];
    output[1] = cb64[(bits >> 12) & 0x3F];
    output[2] = count == 2 ? cb64[(bits >> 6) & 0x3F] : '=';
    output[3] = '=';
}

// Encodes `groups` whole groups of three bytes; `inputEnd` bounds what may be read.
template <bool kVector>
[[gnu::always_inline]] inline void EncodeGroups(const unsigned char* input, size_t groups,
                                                const unsigned char* inputEnd, char* output) {
    if constexpr (kVector && kAvx2Built) {
        size_t blocks = groups / 8;
        // The kernel reads 4 bytes beyond its last block.
        if (blocks != 0 && blocks * 24 + 4 > static_cast<size_t>(inputEnd - input))
            --blocks;
        Base64EncodeBlocksAvx2(input, blocks, output);
        input += blocks * 24;
        output += blocks * 32;
        groups -= blocks * 8;
    }
    if constexpr (kLittleEndian) {
        const size_t readable = static_cast<size_t>(inputEnd - input);
        const size_t pairs = std::min(groups / 2, readable >= 8 ? (readable - 8) / 6 + 1 : 0);
        size_t pair = 0;
        for (; pair + 2 <= pairs; pair += 2, input += 12, output += 16) {
            EncodeTwoGroupsLoadingEight(input, output);
            EncodeTwoGroupsLoadingEight(input + 6, output + 8);
        }
        if (pair != pairs) {
            EncodeTwoGroupsLoadingEight(input, output);
            input += 6;
            output += 8;
        }
        groups -= pairs * 2;
    }
    for (; groups >= 2; groups -= 2, input += 6, output += 8)
        EncodeTwoGroups(input, output);
    if (groups != 0)
        EncodeGroup(input, output);
}

template <bool kVector>
bool Encode(const unsigned char* input, size_t inputLength, char* output, size_t* outputLength,
            int lineLength) {
    const size_t capacity = *outputLength;
    *outputLength = 0;
    const size_t groupsPerLine =
        static_cast<size_t>(lineLength >= 4 ? lineLength : kDefaultLineLength) / 4;
    const unsigned char* in = input;
    const unsigned char* const end = input + inputLength;
    char* out = output;
    size_t room = capacity;

    // Whole lines, each with its CR LF, for as long as they fit.
    const size_t lineInput = groupsPerLine * 3;
    const size_t lineSize = groupsPerLine * 4 + 2;
    size_t lines = std::min(inputLength / lineInput, room / lineSize);
    room -= lines * lineSize;
    if constexpr (kVector && kAvx2Built) {
        const size_t done = Base64EncodeLinesAvx2(in, inputLength, groupsPerLine, lines, out);
        in += done * lineInput;
        out += done * lineSize;
        lines -= done;
    }
    for (; lines != 0; --lines) {
        EncodeGroups<kVector>(in, groupsPerLine, end, out);
        in += lineInput;
        out += lineSize;
        out[-2] = '\r';
        out[-1] = '\n';
    }
    // Then the last line, shorter than the others, if it fits.
    const size_t remaining = static_cast<size_t>(end - in);
    const size_t wholeGroups = remaining / 3;
    const size_t lastLineGroups = wholeGroups + (remaining % 3 != 0);
    if (remaining != 0 && lastLineGroups <= groupsPerLine && lastLineGroups * 4 + 2 <= room) {
        EncodeGroups<kVector>(in, wholeGroups, end, out);
        in += wholeGroups * 3;
        out += wholeGroups * 4;
        if (in != end) {
            EncodeFinalGroup(in, static_cast<size_t>(end - in), out);
            in = end;
            out += 4;
        }
        *out++ = '\r';
        *out++ = '\n';
        room -= lastLineGroups * 4 + 2;
    }
    if (in == end) {
        *outputLength = static_cast<size_t>(out - output);
        return true;
    }

    // The next line does not fit, so the call fails; it writes what fits, group by group: each
    // character while there is room, a line end only whole, and it stops at the first group that
    // finds the buffer full.
    size_t groupsOnLine = 0;
    while (in != end && room != 0) {
        const size_t take = std::min<size_t>(3, static_cast<size_t>(end - in));
        char group[4];
        if (take == 3)
            EncodeGroup(in, group);
        else
            EncodeFinalGroup(in, take, group);
        in += take;
        const size_t fitting = std::min<size_t>(4, room);
        std::memcpy(out, group, fitting);
        out += fitting;
        room -= fitting;
        if (++groupsOnLine == groupsPerLine || in == end) {
            if (room >= 2) {
                *out++ = '\r';
                *out++ = '\n';
                room -= 2;
            }
            groupsOnLine = 0;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------------------------

[[gnu::always_inline]] inline uint32_t GroupBytes(const char* input) {
    return kDecodePlaced[0][static_cast<unsigned char>(input[0])] |
           kDecodePlaced[1][static_cast<unsigned char>(input[1])] |
           kDecodePlaced[2][static_cast<unsigned char>(input[2])] |
           kDecodePlaced[3][static_cast<unsigned char>(input[3])];
}

[[gnu::always_inline]] inline void StoreGroupBytes(uint32_t bytes, unsigned char* output) {
    output[0] = static_cast<unsigned char>(bytes);
    output[1] = static_cast<unsigned char>(bytes >> 8);
    output[2] = static_cast<unsigned char>(bytes >> 16);
}

// Decodes one group of four characters into `output` unless one of them is outside the alphabet.
[[gnu::always_inline]] inline bool DecodeGroup(const char* input, unsigned char* output) {
    const uint32_t bytes = GroupBytes(input);
    if (bytes & kNotInAlphabet)
        return false;
    StoreGroupBytes(bytes, output);
    return true;
}

// Where the byte order allows, the bytes of two groups go out in one eight-byte store: the last
// two bytes land behind the write position, where later bytes or the filling replace them, so
// the buffer must reach that far.
[[gnu::always_inline]] inline void StoreTwoGroupsOverFilling(uint32_t first, uint32_t second,
                                                             unsigned char* output) {
    const uint64_t bytes = uint64_t{first} | uint64_t{second} << 24 | uint64_t{0x2E2E} << 48;
    std::memcpy(output, &bytes, 8);
}

// Four groups at once, sixteen characters into twelve bytes, unless one of the characters is
// outside the alphabet; writes 14 bytes (little-endian machines only).
[[gnu::always_inline]] inline bool DecodeFourGroups(const char* input, unsigned char* output) {
    const uint32_t first = GroupBytes(input);
    const uint32_t second = GroupBytes(input + 4);
    const uint32_t third = GroupBytes(input + 8);
    const uint32_t fourth = GroupBytes(input + 12);
    if ((first | second | third | fourth) & kNotInAlphabet)
        return false;
    StoreTwoGroupsOverFilling(first, second, output);
    StoreTwoGroupsOverFilling(third, fourth, output + 6);
    return true;
}

// The fast path: decodes the run of whole groups of alphabet characters at the start of the input
// while their bytes fit into `room` (the vector kernel also steps over bytes outside the alphabet
// that lie between whole groups). Returns the number of characters consumed and adds the bytes
// written to `written`.
template <bool kVector>
[[gnu::always_inline]] inline size_t
DecodeRun(const char* input, size_t length, unsigned char* output, size_t room, size_t* written) {
    size_t consumed = 0;
    size_t produced = 0;
    for (;;) {
        if constexpr (kVector && kAvx2Built) {
            size_t kernelWritten = 0;
            consumed += Base64DecodeRunAvx2(input + consumed, length - consumed, output + produced,
                                            room - produced, &kernelWritten);
            produced += kernelWritten;
        }
        if constexpr (kLittleEndian) {
            const size_t free = room - produced;
            size_t quads =
                std::min((length - consumed) / 16, free >= 14 ? (free - 14) / 12 + 1 : 0);
            for (; quads != 0 && DecodeFourGroups(input + consumed, output + produced); --quads) {
                consumed += 16;
                produced += 12;
            }
        }
        // Bytes outside the alphabet between whole groups (a line end, say) are passed over
        // here; where they break a group, the byte-by-byte rule takes over.
        const size_t runStart = consumed;
        while (consumed != length && cd64[static_cast<unsigned char>(input[consumed])] < 0)
            ++consumed;
        if (consumed != runStart)
            continue;
        // The single groups left before the end of the input or of the buffer.
        while (length - consumed >= 4 && room - produced >= 3 &&
               DecodeGroup(input + consumed, output + produced)) {
            consumed += 4;
            produced += 3;
        }
        if (consumed == runStart)
            break;
    }
    *written += produced;
    return consumed;
}

template <bool kVector>
bool Decode(const char* input, size_t inputLength, unsigned char* output, size_t* outputLength) {
    const size_t capacity = *outputLength;
    *outputLength = 0;
    // Every byte of the buffer that receives no decoded byte is set to 0x2E. The decoded bytes
    // are written from the start, so filling what lies behind them at the end gives the same
    // buffer as filling it all first, without writing the bytes twice. (A failed call has filled
    // the buffer with decoded bytes up to its end.) Meanwhile the fast paths may store a few
    // bytes beyond the write position, within the buffer; the filling covers them.
    size_t written = 0;
    // Writes the first `count` of `bytes`; false when not all of them fit. Once a byte has been
    // dropped for want of room every later one is dropped too, so nothing the rest of the input
    // holds can change the buffer or the result any more, and the walk ends there.
    auto put = [&](const unsigned char* bytes, size_t count) {
        const size_t fitting = std::min(count, capacity - written);
        if (fitting != 0)
            std::memcpy(output + written, bytes, fitting);
        written += fitting;
        return fitting == count;
    };

    const char* in = input;
    const char* const end = input + inputLength;
    uint32_t bits = 0; // the characters of the group being collected, 6 bits each
    int collected = 0;
    while (in != end) {
        if (collected == 0) {
            in += DecodeRun<kVector>(in, static_cast<size_t>(end - in), output + written,
                                     capacity - written, &written);
            if (in == end)
                break;
        }
        // The byte-by-byte rule, where the run of alphabet groups breaks off.
        const int value = cd64[static_cast<unsigned char>(*in++)];
        if (value < 0)
            continue;
        bits = bits << 6 | static_cast<uint32_t>(value);
        if (++collected == 4) {
            const unsigned char bytes[3] = {static_cast<unsigned char>(bits >> 16),
                                            static_cast<unsigned char>(bits >> 8),
                                            static_cast<unsigned char>(bits)};
            if (!put(bytes, 3))
                return false;
            bits = 0;
            collected = 0;
        }
    }
    // A final group of three characters gives two bytes, of two one byte, of one nothing.
    if (collected >= 2) {
        const uint32_t groupBits = bits << (6 * (4 - collected));
        const unsigned char bytes[2] = {static_cast<unsigned char>(groupBits >> 16),
                                        static_cast<unsigned char>(groupBits >> 8)};
        if (!put(bytes, static_cast<size_t>(collected - 1)))
            return false;
    }
    if (written != capacity)
        std::memset(output + written, 0x2E, capacity - written);
    *outputLength = written;
    return true;
}

Base64Path BestPath() {
    static const Base64Path best =
        Base64PathAvailable(Base64Path::Avx2) ? Base64Path::Avx2 : Base64Path::Scalar;
    return best;
}

} // namespace

bool Base64PathAvailable(Base64Path path) {
    if (path == Base64Path::Scalar)
        return true;
#if ZB_BASE64_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

bool Base64EncodeDataOnPath(Base64Path path, const unsigned char* input, size_t inputLength,
                            char* output, size_t* outputLength, int lineLength) {
    if (!ArgumentsValid(input, inputLength, output, outputLength)) {
        if (outputLength != nullptr)
            *outputLength = 0;
        return false;
    }
    if (path == Base64Path::Avx2 && Base64PathAvailable(path))
        return Encode<true>(input, inputLength, output, outputLength, lineLength);
    return Encode<false>(input, inputLength, output, outputLength, lineLength);
}

bool Base64DecodeDataOnPath(Base64Path path, const char* input, size_t inputLength,
                            unsigned char* output, size_t* outputLength) {
    if (!ArgumentsValid(input, inputLength, output, outputLength)) {
        if (outputLength != nullptr)
            *outputLength = 0;
        return false;
    }
    if (path == Base64Path::Avx2 && Base64PathAvailable(path))
        return Decode<true>(input, inputLength, output, outputLength);
    return Decode<false>(input, inputLength, output, outputLength);
}

} // namespace zb::base64

size_t Base64EstimateEncodedDataSize(size_t inputLength, int lineLength) {
    if (inputLength == 0)
        return 0;
    // A line length below 1 would divide by zero or make no sense; the encoder then uses 64.
    // From 4 up a line holds whole groups, as the encoder writes them.
    size_t lineChars =
        static_cast<size_t>(lineLength < 1 ? zb::base64::kDefaultLineLength : lineLength);
    if (lineChars >= 4)
        lineChars -= lineChars % 4;
    const size_t groups = inputLength / 3 + (inputLength % 3 != 0);
    if (groups > SIZE_MAX / 4)
        return SIZE_MAX;
    const size_t chars = groups * 4;
    const size_t lines = chars / lineChars + (chars % lineChars != 0);
    if (lines > (SIZE_MAX - chars) / 2)
        return SIZE_MAX;
    return chars + lines * 2;
}

size_t Base64EstimateDecodedDataSize(size_t inputLength) {
    return (inputLength / 4 + (inputLength % 4 != 0)) * 3;
}

bool Base64EncodeData(const unsigned char* input, size_t inputLength, char* output,
                      size_t* outputLength, int lineLength) {
    return zb::base64::Base64EncodeDataOnPath(zb::base64::BestPath(), input, inputLength, output,
                                              outputLength, lineLength);
}

bool Base64DecodeData(const char* input, size_t inputLength, unsigned char* output,
                      size_t* outputLength) {
    return zb::base64::Base64DecodeDataOnPath(zb::base64::BestPath(), input, inputLength, output,
                                              outputLength);
}

namespace {

// Encodes into a container of char, sized from the estimate and cut to what was written.
std::string EncodeToString(const unsigned char* bytes, size_t length, int lineLength) {
    std::string text;
    try {
        text.resize(Base64EstimateEncodedDataSize(length, lineLength));
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    size_t written = text.size();
    if (!Base64EncodeData(bytes, length, text.data(), &written, lineLength))
        return {};
    text.resize(written);
    return text;
}

template <class Bytes>
Bytes DecodeInto(std::string_view text) {
    Bytes bytes;
    try {
        bytes.resize(Base64EstimateDecodedDataSize(text.size()));
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    size_t written = bytes.size();
    if (!Base64DecodeData(text.data(), text.size(), reinterpret_cast<unsigned char*>(bytes.data()),
                          &written))
        return {};
    bytes.resize(written);
    return bytes;
}

} // namespace

std::string Base64EncodeToString(const std::vector<unsigned char>& bytes, int lineLength) {
    return EncodeToString(bytes.data(), bytes.size(), lineLength);
}

std::string Base64EncodeToString(std::string_view bytes, int lineLength) {
    return EncodeToString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          lineLength);
}

std::vector<unsigned char> Base64DecodeToVector(std::string_view text) {
    return DecodeInto<std::vector<unsigned char>>(text);
}

std::string Base64DecodeToString(std::string_view text) {
    return DecodeInto<std::string>(text);
}
