// Base64: decoding any text agrees with a reference decoder of the rule, on every code path and
// for every output capacity; encoding any bytes gives well-formed lines that decode back.
#include "Base64Reference.h"
#include "FuzzCheck.h"

#include "Common/Base64.h"
#include "Common/Base64Paths.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using zb::base64::Base64Path;
using zb::fuzz::ReferenceDecode;

// The value CheckDecode requires in the output bytes past the decoded data after a successful
// decode. It differs from the 0xA5 the buffer starts with, so a tail the decoder left untouched
// fails the check.
constexpr unsigned char kFiller = '.';

// Leaves out the pad '=', which CheckEncode accepts separately and only on the last line.
bool IsAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

void CheckDecode(Base64Path path, const std::string& text, size_t capacity,
                 const std::vector<unsigned char>& expected) {
    // Exact-size heap buffer, so that AddressSanitizer sees a write beyond the capacity.
    std::vector<unsigned char> output(capacity, 0xA5);
    // Passes the capacity in and takes the decoded size back, or 0 when the output does not fit.
    size_t length = capacity;
    const bool ok =
        zb::base64::Base64DecodeDataOnPath(path, text.data(), text.size(), output.data(), &length);
    // Even a failed decode must leave the right prefix: with 10 expected bytes and a capacity of
    // 7, the first 7 are still compared.
    const size_t decoded = expected.size() <= capacity ? expected.size() : capacity;
    ZB_FUZZ_CHECK(std::equal(
        expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(decoded), output.begin()));
    if (expected.size() <= capacity) {
        ZB_FUZZ_CHECK(ok);
        ZB_FUZZ_CHECK(length == expected.size());
        for (size_t i = decoded; i < capacity; ++i)
            ZB_FUZZ_CHECK(output[i] == kFiller);
    } else {
        ZB_FUZZ_CHECK(!ok);
        ZB_FUZZ_CHECK(length == 0);
    }
}

void CheckEncode(Base64Path path, const std::string& bytes, int lineLength) {
    const auto* input = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t size = Base64EstimateEncodedDataSize(bytes.size(), lineLength);
    std::vector<char> text(size);
    ZB_FUZZ_CHECK(zb::base64::Base64EncodeDataOnPath(path, input, bytes.size(), text.data(), &size,
                                                     lineLength));
    // The estimate is exact for line lengths of 4 and more and for those below 1.
    if (lineLength >= 4 || lineLength < 1)
        ZB_FUZZ_CHECK(size == text.size());
    // A line holds whole groups of four characters: a length of 10 gives 2 groups, so 8
    // characters, and a length below 4 falls back to 16 groups, so 64.
    const size_t groupsPerLine = lineLength < 4 ? 16 : static_cast<size_t>(lineLength) / 4;
    const std::string encoded(text.data(), size);
    size_t lineStart = 0;
    while (lineStart < encoded.size()) {
        // Every line must end in CR LF, the last one included; only that last line may be shorter
        // than the full width or hold padding.
        const size_t end = encoded.find("\r\n", lineStart);
        ZB_FUZZ_CHECK(end != std::string::npos);
        const size_t characters = end - lineStart;
        ZB_FUZZ_CHECK(characters % 4 == 0 && characters != 0);
        const bool lastLine = end + 2 == encoded.size();
        ZB_FUZZ_CHECK(lastLine ? characters <= 4 * groupsPerLine : characters == 4 * groupsPerLine);
        for (size_t i = lineStart; i < end; ++i)
            ZB_FUZZ_CHECK(IsAlphabet(encoded[i]) || (encoded[i] == '=' && lastLine));
        lineStart = end + 2;
    }
    // The reference skips line breaks and pads, so the encoded text goes in whole.
    const std::vector<unsigned char> decoded = ReferenceDecode(encoded);
    ZB_FUZZ_CHECK(std::string(decoded.begin(), decoded.end()) == bytes);

    // One byte short: the encoder fails rather than write past the buffer.
    if (size != 0) {
        // Empty input can encode to nothing, and size - 1 would then wrap around, hence the guard.
        std::vector<char> shortText(size - 1);
        size_t shortSize = shortText.size();
        ZB_FUZZ_CHECK(!zb::base64::Base64EncodeDataOnPath(
            path, input, bytes.size(), shortText.data(), &shortSize, lineLength));
        ZB_FUZZ_CHECK(shortSize == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int lineLength = input.ConsumeIntegralInRange<int>(-1, 100);
    // 0 tests an exact fit, 1 to 5 a buffer that is too small.
    const size_t shortfall = input.ConsumeIntegralInRange<size_t>(0, 5);
    const std::string text = input.ConsumeRemainingBytesAsString();

    const std::vector<unsigned char> expected = ReferenceDecode(text);
    const size_t estimate = Base64EstimateDecodedDataSize(text.size());
    // This bound means the first CheckDecode below always has enough room and takes the success
    // branch.
    ZB_FUZZ_CHECK(estimate >= expected.size());
    for (const Base64Path path : {Base64Path::Scalar, Base64Path::Avx2}) {
        if (!zb::base64::Base64PathAvailable(path))
            continue;
        CheckDecode(path, text, estimate, expected);
        // Clamped at 0 because the subtraction is unsigned: 10 expected bytes less 3 give 7, while
        // 2 less 5 give 0.
        CheckDecode(path, text, expected.size() >= shortfall ? expected.size() - shortfall : 0,
                    expected);
        CheckEncode(path, text, lineLength);
    }
    return 0;
}
