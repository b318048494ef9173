// References for the harnesses of the byte and wide text conversions: the UTF-8 of the
// platform's UTF-8 locales and UTF-16, each decoded from the rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zb::fuzz {

// UTF-8 as the C library's UTF-8 locales read it: the original form of up to six bytes for
// values up to 0x7FFFFFFF (so four-byte sequences above U+10FFFF and five- and six-byte ones
// are accepted), with overlong forms and the surrogates U+D800 to U+DFFF refused. The text ends
// at its first NUL. nullopt for text that is not such UTF-8.
inline std::optional<std::vector<uint32_t>> DecodeLocaleUtf8(const std::string& text) {
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    std::vector<uint32_t> characters;
    for (size_t at = 0; at < text.size() && text[at] != '\0';) {
        const auto lead = static_cast<unsigned char>(text[at]);
        int length;
        uint32_t value;
        if (lead < 0x80) {
            length = 1, value = lead;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2, value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4, value = lead & 0x07;
        } else if (lead >= 0xF8 && lead < 0xFC) {
            length = 5, value = lead & 0x03;
        } else if (lead >= 0xFC && lead < 0xFE) {
            length = 6, value = lead & 0x01;
        } else {
            return std::nullopt;
        }
        if (text.size() - at < static_cast<size_t>(length))
            return std::nullopt;
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<size_t>(i)]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            value = value << 6 | (next & 0x3F);
        }
        if (value < kSmallest[length] || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        characters.push_back(value);
        at += static_cast<size_t>(length);
    }
    return characters;
}

// The encoder matching DecodeLocaleUtf8; nullopt for a value it cannot write.
inline std::optional<std::string> EncodeLocaleUtf8(const std::vector<uint32_t>& characters) {
    std::string text;
    for (const uint32_t value : characters) {
        if (value > 0x7FFFFFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        if (value < 0x80) {
            text += static_cast<char>(value);
            continue;
        }
        int length = 2;
        while (length < 6 && value >= (uint32_t{1} << (5 * length + 1)))
            ++length;
        text += static_cast<char>((0xFF00 >> length) | (value >> (6 * (length - 1))));
        for (int i = length - 2; i >= 0; --i)
            text += static_cast<char>(0x80 | ((value >> (6 * i)) & 0x3F));
    }
    return text;
}

// UTF-16 units, little- or big-endian; a surrogate must be a high one followed by a low one.
// nullopt for text that breaks that rule.
inline std::optional<std::vector<uint32_t>> DecodeUtf16(const std::vector<uint16_t>& units) {
    std::vector<uint32_t> characters;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            characters.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00u));
        } else {
            characters.push_back(unit);
        }
    }
    return characters;
}

inline std::vector<uint16_t> Utf16Units(const std::string& bytes, bool bigEndian) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(
            static_cast<uint16_t>(bigEndian ? first << 8 | second : second << 8 | first));
    }
    return units;
}

} // namespace zb::fuzz
