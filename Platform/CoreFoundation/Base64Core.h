// The Base64 alphabet and a plain codec over it (internal to the library; not installed).
//
// The one place that says which characters Base64 uses: the platform layer's property lists
// write and read <data> elements with the plain codec here, and the library's own codec
// (Common/Base64.cpp) builds its faster tables and kernels from the same two tables, so the
// platform layer needs nothing from above itself.
//
// Standard Base64 (A-Z a-z 0-9 + /, "=" padding the last group). The decoder's rule is the
// library's: every byte outside the alphabet is skipped, "=" included, so decoding goes on after
// a pad; alphabet characters form groups of four (three bytes), and a final group of three gives
// two bytes, of two one byte, of one nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zb::base64core {

// The encoding alphabet, in standard order.
inline constexpr char cb64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kPad = '=';

// The decoding table: the 6-bit value of each alphabet character, -1 for every other byte
// ("=" among them).
inline constexpr std::array<int8_t, 256> cd64 = [] {
    std::array<int8_t, 256> table{};
    for (auto& value : table)
        value = -1;
    for (int value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(cb64[value])] = static_cast<int8_t>(value);
    return table;
}();

constexpr bool IsAlphabetCharacter(char c) {
    return cd64[static_cast<unsigned char>(c)] >= 0;
}

// Appends the text of `size` bytes as one run of characters, without line breaks: four for
// every three bytes or part of three. Nothing for no bytes. Throws std::bad_alloc as `out` does.
void AppendBase64Text(const unsigned char* bytes, size_t size, std::string& out);

// Appends the bytes that `text` decodes to, by the rule above; nothing for text without an
// alphabet character. Throws std::bad_alloc as `out` does.
void AppendDecodedBase64(std::string_view text, std::string& out);

} // namespace zb::base64core
