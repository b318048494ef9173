// The Base64 codec's code paths (internal to the library; not installed).
//
// The public functions of Common/Base64.h run on the fastest path this machine offers: the AVX2
// kernels where the processor has them, else the portable scalar code. Both paths give identical
// results, buffer contents included, on every input; tests and benchmarks pick a path here to
// check and measure each of them.
#pragma once

#include <cstddef>

namespace zb::base64 {

enum class Base64Path {
    Scalar, // portable table-driven code, on every machine
    Avx2,   // 32-character blocks, on x86-64 processors with AVX2
};

// Whether `path` can run on this machine.
bool Base64PathAvailable(Base64Path path);

// Base64EncodeData and Base64DecodeData on the given path; a path that is not available runs
// the scalar code.
bool Base64EncodeDataOnPath(Base64Path path, const unsigned char* input, size_t inputLength,
                            char* output, size_t* outputLength, int lineLength);
bool Base64DecodeDataOnPath(Base64Path path, const char* input, size_t inputLength,
                            unsigned char* output, size_t* outputLength);

// AVX2 kernels (Base64Avx2.cpp, compiled for AVX2; call only when the path is available).
//
// Encodes up to `lines` whole lines of `groupsPerLine` groups from the start of the input, each
// line's characters followed by CR LF, and returns the number of lines written. Stops early
// before a line whose blocks would read beyond `inputLength` (a block reads 28 bytes).
size_t Base64EncodeLinesAvx2(const unsigned char* input, size_t inputLength, size_t groupsPerLine,
                             size_t lines, char* output);
// Encodes `blocks` blocks of 24 bytes into 32 characters each, without line breaks. Reads 4
// bytes beyond the last block, which must be readable.
void Base64EncodeBlocksAvx2(const unsigned char* input, size_t blocks, char* output);
// Decodes the whole groups of alphabet characters at the start of the input, skipping runs of
// other bytes that lie between whole groups, while 32 characters remain and `room` holds 28 more
// bytes (each step stores 24 bytes and 4 more behind them, for the caller to overwrite). Returns
// the number of input bytes consumed and sets `written` to the bytes written. It stops where bytes
// outside the alphabet break a group; the byte-by-byte rule goes on from there.
size_t Base64DecodeRunAvx2(const char* input, size_t length, unsigned char* output, size_t room,
                           size_t* written);

} // namespace zb::base64
