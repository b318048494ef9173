// A reference Base64 decoder for the harnesses, written from the rule of Common/Base64.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zb::fuzz {

// Every byte outside the alphabet (the pad included) is skipped; each run of four alphabet
// characters gives three bytes, a last run of three gives two, of two gives one, of one nothing.
inline std::vector<unsigned char> ReferenceDecode(const std::string& text) {
    std::vector<unsigned char> bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            continue;
        bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xFFFFFF;
        if (++count == 4) {
            bytes.push_back(static_cast<unsigned char>(bits >> 16));
            bytes.push_back(static_cast<unsigned char>(bits >> 8));
            bytes.push_back(static_cast<unsigned char>(bits));
            count = 0;
        }
    }
    if (count == 3) {
        bytes.push_back(static_cast<unsigned char>(bits >> 10));
        bytes.push_back(static_cast<unsigned char>(bits >> 2));
    } else if (count == 2) {
        bytes.push_back(static_cast<unsigned char>(bits >> 4));
    }
    return bytes;
}

} // namespace zb::fuzz
