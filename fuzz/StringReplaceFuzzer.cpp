// Search and replacement in byte and wide strings: Replace and ReplaceIgnoreCase on every kernel
// the processor runs, and the searches, agree with a small reference of the rule: occurrences
// compared as strncmp / strncasecmp (wcsncmp / elements after tolower of the byte range) compare
// them, replaced from the left, each search going on at the end of the occurrence before.
//
// Input: the pattern and the replacement (random-length strings from the front), then a piece of
// text taken as many times as the last bytes ask, so that short inputs make texts long enough
// for the vector kernels' blocks.
#include "FuzzCheck.h"

#include "Common/StringKernels.h"
#include "Common/ZbString.h"
#include "Common/ZbUnicodeString.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <strings.h>

namespace {

namespace Detail = StringLibrary::Detail;

constexpr size_t kNotFound = ZbString::maxLen;
constexpr size_t kLongestText = 4096;

bool SameBytes(const char* a, const char* b, size_t m) {
    return std::strncmp(a, b, m) == 0;
}

bool SameBytesIgnoringCase(const char* a, const char* b, size_t m) {
    return strncasecmp(a, b, m) == 0;
}

bool SameElements(const wchar_t* a, const wchar_t* b, size_t m) {
    return std::wcsncmp(a, b, m) == 0;
}

bool SameElementsIgnoringCase(const wchar_t* a, const wchar_t* b, size_t m) {
    const auto fold = [](wchar_t c) { return c >= 0 && c <= 255 ? std::tolower(c) : c; };
    for (size_t i = 0; i < m; ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

template <typename Text, typename Same>
Text ReferenceReplace(const Text& text, const Text& pattern, const Text& replacement, Same same) {
    if (pattern.empty())
        return text;
    Text result;
    const size_t n = text.size(), m = pattern.size();
    for (size_t p = 0; p < n;) {
        if (m <= n - p && same(text.data() + p, pattern.data(), m)) {
            result += replacement;
            p += m;
        } else {
            result += text[p++];
        }
    }
    return result;
}

template <typename Text, typename Same>
size_t ReferenceIndexOf(const Text& text, const Text& pattern, size_t start, Same same) {
    const size_t n = text.size(), m = pattern.size();
    if (start >= n || m > n || start > n - m)
        return kNotFound;
    for (size_t p = start; p <= n - m; ++p) {
        if (m == 0 || same(text.data() + p, pattern.data(), m))
            return p;
    }
    return kNotFound;
}

template <typename Text, typename Same>
size_t ReferenceIndexLastOf(const Text& text, const Text& pattern, Same same) {
    const size_t n = text.size(), m = pattern.size();
    if (m > n)
        return kNotFound;
    for (size_t p = n - m + 1; p-- > 0;) {
        if (m == 0 || same(text.data() + p, pattern.data(), m))
            return p;
    }
    return kNotFound;
}

template <typename Text, typename String>
Text Contents(const String& string) {
    ZB_FUZZ_CHECK(string.ConstData()[string.Size()] == 0);
    return Text(string.ConstData(), string.Size());
}

// One class's searches and replacements against the reference, the replacements on each kernel.
template <typename String, typename Text, typename Same, typename SameIgnoringCase>
void Check(const Text& text, const Text& pattern, const Text& replacement, size_t start, Same same,
           SameIgnoringCase sameIgnoringCase) {
    const String ours(text.data(), text.size());
    const String ourPattern(pattern.data(), pattern.size());
    const String ourReplacement(replacement.data(), replacement.size());
    ZB_FUZZ_CHECK(ours.IndexOf(ourPattern, start) == ReferenceIndexOf(text, pattern, start, same));
    ZB_FUZZ_CHECK(ours.IndexOfIgnoreCase(ourPattern, start) ==
                  ReferenceIndexOf(text, pattern, start, sameIgnoringCase));
    ZB_FUZZ_CHECK(ours.IndexLastOf(ourPattern) == ReferenceIndexLastOf(text, pattern, same));
    ZB_FUZZ_CHECK(ours.IndexLastOfIgnoreCase(ourPattern) ==
                  ReferenceIndexLastOf(text, pattern, sameIgnoringCase));

    const Text replaced = ReferenceReplace(text, pattern, replacement, same);
    const Text replacedIgnoringCase =
        ReferenceReplace(text, pattern, replacement, sameIgnoringCase);
    for (const Detail::StringKernel kernel :
         {Detail::StringKernel::kScalar, Detail::StringKernel::kSse2,
          Detail::StringKernel::kAvx2}) {
        if (!Detail::StringKernelAvailable(kernel))
            continue;
        const Detail::ScopedStringKernelForTesting choice(kernel);
        ZB_FUZZ_CHECK(Contents<Text>(ours.Replace(ourPattern, ourReplacement)) == replaced);
        ZB_FUZZ_CHECK(Contents<Text>(ours.ReplaceIgnoreCase(ourPattern, ourReplacement)) ==
                      replacedIgnoringCase);
    }
}

// Bytes widened element by element; with `beyond`, the bytes from 0xF0 up stand for elements
// outside the byte range, above it and below 0, which fold to themselves.
std::wstring Widen(const std::string& bytes, bool beyond) {
    std::wstring wide;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (beyond && byte >= 0xF8)
            wide += static_cast<wchar_t>(0x100 + byte);
        else if (beyond && byte >= 0xF0)
            wide += static_cast<wchar_t>(-static_cast<int>(byte));
        else
            wide += static_cast<wchar_t>(byte);
    }
    return wide;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool beyond = input.ConsumeBool();
    const size_t times = input.ConsumeIntegralInRange<size_t>(1, 64);
    const size_t start = input.ConsumeIntegralInRange<size_t>(0, 64);
    const std::string pattern = input.ConsumeRandomLengthString(80);
    const std::string replacement = input.ConsumeRandomLengthString(80);
    const std::string piece = input.ConsumeRemainingBytesAsString();
    std::string text;
    for (size_t i = 0; i < times && text.size() + piece.size() <= kLongestText; ++i)
        text += piece;

    Check<ZbString>(text, pattern, replacement, start, SameBytes, SameBytesIgnoringCase);
    Check<ZbUnicodeString>(Widen(text, beyond), Widen(pattern, beyond), Widen(replacement, beyond),
                           start, SameElements, SameElementsIgnoringCase);
    return 0;
}
