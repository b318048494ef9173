// Byte and wide text in a UTF-8 locale: multibyte text converts to the characters a reference
// decoder finds (or to nothing when it is not valid), wide text converts back to the same bytes,
// and UTF-16 in both byte orders decodes as the reference does and encodes back unchanged.
#include "FuzzCheck.h"
#include "WideText.h"

#include "Common/ZbString.h"
#include "Common/ZbUnicodeString.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zb::fuzz::DecodeLocaleUtf8;
using zb::fuzz::DecodeUtf16;
using zb::fuzz::EncodeLocaleUtf8;

std::vector<uint32_t> Characters(const ZbUnicodeString& wide) {
    std::vector<uint32_t> characters;
    for (size_t i = 0; i < wide.Size(); ++i)
        characters.push_back(static_cast<uint32_t>(wide[i]));
    return characters;
}

std::string Bytes(const ZbString& string) {
    return std::string(string.ConstData(), string.Size());
}

// Multibyte text to wide text, by both classes' conversions.
void CheckMultibyteText(const std::string& text) {
    const std::optional<std::vector<uint32_t>> expected = DecodeLocaleUtf8(text);
    const std::string upToNul(text.c_str());
    const ZbString bytes(text.data(), text.size());
    const ZbUnicodeString wide = bytes.GetUnicode();
    ZbUnicodeString filled;
    filled.FromUTF8(text.c_str(), ZbUnicodeString::maxLen);
    if (!expected || expected->empty()) {
        ZB_FUZZ_CHECK(wide.IsEmpty());
        ZB_FUZZ_CHECK(filled.IsEmpty());
        return;
    }
    ZB_FUZZ_CHECK(Characters(wide) == *expected);
    ZB_FUZZ_CHECK(Characters(filled) == *expected);
    ZB_FUZZ_CHECK(Characters(ZbUnicodeString(text.data(), text.size())) == *expected);
    // And back: the same bytes, by both classes.
    ZB_FUZZ_CHECK(Bytes(wide.ToUTF8()) == upToNul);
    ZB_FUZZ_CHECK(Bytes(ZbString(wide.Data(), wide.Size())) == upToNul);
}

// Wide text of any 32-bit values to multibyte text: the reference's bytes, or nothing for a
// value the locale cannot encode; GetMultibyteString cuts the same bytes after the last whole
// character within twice the length.
void CheckWideText(const std::vector<int32_t>& elements) {
    std::vector<wchar_t> text(elements.begin(), elements.end());
    const ZbUnicodeString wide(text.data(), text.size());
    std::vector<uint32_t> upToNul;
    for (const int32_t element : elements) {
        if (element == 0)
            break;
        upToNul.push_back(static_cast<uint32_t>(element));
    }
    const std::optional<std::string> expected = EncodeLocaleUtf8(upToNul);
    const ZbString multibyte = wide.ToUTF8();
    const ZbString limited = wide.GetMultibyteString();
    if (!expected || expected->empty()) {
        ZB_FUZZ_CHECK(multibyte.IsEmpty());
        ZB_FUZZ_CHECK(limited.IsEmpty());
        return;
    }
    ZB_FUZZ_CHECK(Bytes(multibyte) == *expected);
    const size_t limit = 2 * wide.Size();
    std::string cut;
    for (const uint32_t character : upToNul) {
        const std::string encoded = *EncodeLocaleUtf8({character});
        if (cut.size() + encoded.size() > limit)
            break;
        cut += encoded;
    }
    ZB_FUZZ_CHECK(Bytes(limited) == cut);
}

// UTF-16 bytes to wide text and back, with an explicit length and up to a 0x0000 unit.
void CheckUtf16(std::string bytes, bool bigEndian) {
    const std::vector<uint16_t> units = zb::fuzz::Utf16Units(bytes, bigEndian);
    const std::optional<std::vector<uint32_t>> expected = DecodeUtf16(units);
    ZbUnicodeString wide;
    wide.FromUTF16(bytes.data(), bigEndian, bytes.size());
    if (!expected || expected->empty()) {
        ZB_FUZZ_CHECK(wide.IsEmpty());
    } else {
        ZB_FUZZ_CHECK(Characters(wide) == *expected);
        ZB_FUZZ_CHECK(Bytes(wide.ToUTF16(bigEndian)) == bytes.substr(0, 2 * units.size()));
    }

    std::vector<uint16_t> terminated;
    for (const uint16_t unit : units) {
        if (unit == 0)
            break;
        terminated.push_back(unit);
    }
    const std::optional<std::vector<uint32_t>> expectedTerminated = DecodeUtf16(terminated);
    // Two zero bytes behind the text: the terminator that maxLen needs.
    bytes.resize(2 * units.size());
    bytes.append(2, '\0');
    wide.FromUTF16(bytes.data(), bigEndian, ZbUnicodeString::maxLen);
    if (!expectedTerminated || expectedTerminated->empty())
        ZB_FUZZ_CHECK(wide.IsEmpty());
    else
        ZB_FUZZ_CHECK(Characters(wide) == *expectedTerminated);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        std::fprintf(stderr, "wide_text_fuzzer: the C.UTF-8 locale is missing\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        CheckMultibyteText(input.ConsumeRemainingBytesAsString());
        break;
    case 1: {
        std::vector<int32_t> elements;
        while (input.remaining_bytes() >= sizeof(int32_t) && elements.size() < 512) {
            // Mostly characters of the ranges that matter, sometimes any 32-bit value.
            const uint32_t range = input.ConsumeIntegralInRange<uint32_t>(0, 4);
            const uint32_t limits[] = {0x7F, 0x10FFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xE000};
            elements.push_back(static_cast<int32_t>(
                range == 4 ? input.ConsumeIntegralInRange<uint32_t>(0xD700, 0xE000)
                           : input.ConsumeIntegralInRange<uint32_t>(0, limits[range])));
        }
        CheckWideText(elements);
        break;
    }
    default: {
        const bool bigEndian = input.ConsumeBool();
        CheckUtf16(input.ConsumeRemainingBytesAsString(), bigEndian);
        break;
    }
    }
    return 0;
}
