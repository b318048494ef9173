// Byte and wide text in the "C" locale, where a program starts before it calls setlocale: the
// multibyte encoding is ASCII, so ASCII text converts to the same values and back, and any byte
// or character beyond it makes the conversion give nothing (never part of the text).
#include "FuzzCheck.h"

#include "Common/ZbString.h"
#include "Common/ZbUnicodeString.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The values of ASCII text up to its first NUL; false when a byte beyond ASCII comes first.
bool AsciiValues(const std::vector<uint32_t>& values, std::vector<uint32_t>& upToNul) {
    for (const uint32_t value : values) {
        if (value == 0)
            break;
        if (value > 0x7F)
            return false;
        upToNul.push_back(value);
    }
    return true;
}

std::vector<uint32_t> Characters(const ZbUnicodeString& wide) {
    std::vector<uint32_t> characters;
    for (size_t i = 0; i < wide.Size(); ++i)
        characters.push_back(static_cast<uint32_t>(wide[i]));
    return characters;
}

std::vector<uint32_t> Characters(const ZbString& bytes) {
    std::vector<uint32_t> characters;
    for (size_t i = 0; i < bytes.Size(); ++i)
        characters.push_back(static_cast<unsigned char>(bytes[i]));
    return characters;
}

void CheckMultibyteText(const std::string& text) {
    std::vector<uint32_t> values;
    for (const char c : text)
        values.push_back(static_cast<unsigned char>(c));
    std::vector<uint32_t> expected;
    const bool ascii = AsciiValues(values, expected);
    const ZbString bytes(text.data(), text.size());
    const ZbUnicodeString wide = bytes.GetUnicode();
    ZbUnicodeString filled;
    filled.FromUTF8(text.c_str(), ZbUnicodeString::maxLen);
    ZB_FUZZ_CHECK(Characters(wide) == (ascii ? expected : std::vector<uint32_t>()));
    ZB_FUZZ_CHECK(Characters(filled) == Characters(wide));
    ZB_FUZZ_CHECK(Characters(wide.ToUTF8()) == Characters(wide));
}

void CheckWideText(const std::vector<uint32_t>& elements) {
    std::vector<wchar_t> text;
    for (const uint32_t element : elements)
        text.push_back(static_cast<wchar_t>(element));
    std::vector<uint32_t> expected;
    const bool ascii = AsciiValues(elements, expected);
    const ZbUnicodeString wide(text.data(), text.size());
    const std::vector<uint32_t> nothing;
    ZB_FUZZ_CHECK(Characters(wide.ToUTF8()) == (ascii ? expected : nothing));
    ZB_FUZZ_CHECK(Characters(wide.GetMultibyteString()) == (ascii ? expected : nothing));
    ZB_FUZZ_CHECK(Characters(ZbString(wide.Data(), wide.Size())) == (ascii ? expected : nothing));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        CheckMultibyteText(input.ConsumeRemainingBytesAsString());
    } else {
        std::vector<uint32_t> elements;
        while (input.remaining_bytes() >= sizeof(uint32_t) && elements.size() < 512)
            elements.push_back(input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0, 0xFF)
                                                   : input.ConsumeIntegral<uint32_t>());
        CheckWideText(elements);
    }
    return 0;
}
