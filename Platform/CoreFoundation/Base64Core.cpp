/*
 * Converts between bytes and Base64 text by shifting groups through a 24-bit value. Both functions
 * append to the caller's string and keep nothing between calls, so each decoding starts a new
 * group.
 */
#include "CoreFoundation/Base64Core.h"

namespace zb::base64core {

void AppendBase64Text(const unsigned char* bytes, size_t size, std::string& out) {
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve(out.size() + (size + 2) / 3 * 4);
    size_t i = 0;
    for (; size - i >= 3; i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        const uint32_t bits = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        const char group[4] = {cb64[bits >> 18], cb64[(bits >> 12) & 0x3F],
                               cb64[(bits >> 6) & 0x3F], cb64[bits & 0x3F]};
        out.append(group, 4);
    }
    if (i == size)
        return;
    const bool two = size - i == 2;
    // Missing bytes count as zero bits: "M" alone gives 19 and 16, then two pads, "TQ==".
    const uint32_t bits = uint32_t{bytes[i]} << 16 | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
    const char group[4] = {cb64[bits >> 18], cb64[(bits >> 12) & 0x3F],
                           two ? cb64[(bits >> 6) & 0x3F] : kPad, kPad};
    out.append(group, 4);
}

void AppendDecodedBase64(std::string_view text, std::string& out) {
    // The extra 2 covers a final group of three characters.
    out.reserve(out.size() + text.size() / 4 * 3 + 2);
    uint32_t bits = 0; // the characters of the group being collected, 6 bits each
    int collected = 0;
    for (char c : text) {
        const int value = cd64[static_cast<unsigned char>(c)];
        if (value < 0)
            continue;
        bits = bits << 6 | static_cast<uint32_t>(value);
        if (++collected == 4) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8);
            out += static_cast<char>(bits);
            bits = 0;
            collected = 0;
        }
    }
    // A final group of three characters holds 18 bits (two bytes), of two 12 bits (one byte).
    if (collected == 3) {
        // The lowest 2 of the 18 bits are filler and are dropped.
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
    } else if (collected == 2) {
        out += static_cast<char>(bits >> 4);
    }
}

} // namespace zb::base64core
