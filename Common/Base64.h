// Base64 with line breaks, between buffers that the caller provides.
//
// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding the last group), with the encoder's
// output broken into lines that all end in CR LF, the last one included, and a decoder that skips
// every byte outside the alphabet. The four buffer functions allocate nothing and NUL-terminate
// nothing; the container forms at the end allocate their result.
//
// Calling pattern: estimate the size, allocate a buffer of that size, set the in/out length to
// it, convert, and take the in/out length as the size of the result.
//
//   size_t size = Base64EstimateEncodedDataSize(length, 64);
//   std::vector<char> text(size);
//   bool ok = Base64EncodeData(bytes, length, text.data(), &size, 64); // size: bytes written
//
// Both converters take the output length as an in/out value: on entry the capacity of the output
// buffer, on return the number of bytes written when the call succeeds and 0 when it fails. Their
// only failure on valid arguments is an output buffer too small for the result; the buffer then
// holds what had been written before the space ran out. Invalid arguments fail the same way
// (false, output length 0) before anything is written: a null `outputLength`, a null input with a
// non-zero length, a null output with a non-zero capacity, or a length or capacity above
// PTRDIFF_MAX (no object can be that large, so such a value is a caller's mistake, not a size).
// Input and output must not overlap.
#pragma once

#include "Common/ZbExport.h"
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The size of the encoder's output for `inputLength` bytes: 0 for no bytes, else the characters,
// 4 for every 3 bytes or part of 3, plus CR LF for every line of `lineLength` characters or part
// of one. Exact for every line length of 4 or more (a line holds whole four-character groups, so a
// length that is not a multiple of 4 counts as the multiple of 4 below it) and for a line length
// below 1, which counts as 64, the length the encoder then uses. Line lengths 1 to 3 count lines
// of that many characters, more than the encoder needs. A size beyond size_t gives SIZE_MAX.
ZB_EXPORT size_t Base64EstimateEncodedDataSize(size_t inputLength, int lineLength);

// A size that is always enough for the decoder's output of `inputLength` text bytes:
// 3 for every 4 bytes or part of 4 (0 for no text).
ZB_EXPORT size_t Base64EstimateDecodedDataSize(size_t inputLength);

// Encodes `inputLength` bytes into lines of `lineLength` characters (any value below 4 means 64;
// a line holds lineLength / 4 whole groups of four characters), each line ending in CR LF.
// Empty input succeeds with output length 0 and writes nothing. When the buffer is too small the
// encoder stops at the first group that finds it full and fails; a line end that no longer fits
// whole is not written.
ZB_EXPORT bool Base64EncodeData(const unsigned char* input, size_t inputLength, char* output,
                                size_t* outputLength, int lineLength);

// Decodes Base64 text. The whole output buffer, all of its capacity, is written: the decoded
// bytes from its start and 0x2E ('.') in every byte behind them. Every byte outside the alphabet is
// skipped, "=" included, so decoding goes on after a pad: two texts joined together decode as one
// stream. Alphabet characters form groups of four (three bytes); a final group of three gives two
// bytes, of two gives one byte, of one gives nothing. Text without any alphabet character succeeds
// with output length 0. A too small buffer receives the decoded bytes that fit, and the call fails.
ZB_EXPORT bool Base64DecodeData(const char* input, size_t inputLength, unsigned char* output,
                                size_t* outputLength);

// ---- The same codec into standard containers, allocated here from the estimates. -------------
// Each one gives the empty result when memory runs out (it throws nothing), as it does for empty
// input.

// Base64EncodeData of the bytes into lines of `lineLength` characters, each ending in CR LF.
ZB_EXPORT std::string Base64EncodeToString(const std::vector<unsigned char>& bytes,
                                           int lineLength = 64);
ZB_EXPORT std::string Base64EncodeToString(std::string_view bytes, int lineLength = 64);

// Base64DecodeData of the text: every byte outside the alphabet skipped, "=" included.
ZB_EXPORT std::vector<unsigned char> Base64DecodeToVector(std::string_view text);
ZB_EXPORT std::string Base64DecodeToString(std::string_view text);
