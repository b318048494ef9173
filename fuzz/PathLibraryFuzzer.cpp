// Path texts from outside: each path operation agrees with a reference of its rule, collapsing
// a collapsed path changes nothing, and splitting a path into folder and file name and joining
// them again gives the path back.
#include "FuzzCheck.h"

#include "Common/PathLibrary.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

namespace {

std::string Text(const ZbString& string) {
    return std::string(string.ConstData(), string.Size());
}

ZbString Path(const std::string& text) {
    return ZbString(text.data(), text.size());
}

// Resolves "/../" after a name, first occurrence first, until the first one stands at the very
// start or has no separator before it.
std::string ReferenceCollapse(std::string path) {
    for (;;) {
        const size_t segment = path.find("/../");
        if (segment == std::string::npos || segment == 0)
            return path;
        const size_t nameStart = path.rfind('/', segment - 1);
        if (nameStart == std::string::npos)
            return path;
        path.erase(nameStart + 1, segment + 4 - (nameStart + 1));
    }
}

// Each "//" becomes "/" in one pass that does not look at what it wrote.
std::string ReferenceNormalize(const std::string& path) {
    std::string normalized;
    for (size_t i = 0; i < path.size(); ++i) {
        normalized += path[i];
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/')
            ++i;
    }
    return normalized;
}

// Each unsafe character in table order (the table's NUL last) replaced throughout, each pass on
// the previous pass's result, then one final "." dropped.
std::string ReferenceSafeFileName(std::string name, const std::string& replacement) {
    if (name.empty())
        return name;
    static const char kUnsafe[] = {'<', '>', ':', '"', '/', '\\', '|', '?', '*', '\0'};
    for (const char unsafe : kUnsafe) {
        std::string replaced;
        for (const char c : name)
            replaced += c == unsafe ? replacement : std::string(1, c);
        name = replaced;
    }
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

std::string ReferenceFileName(const std::string& path) {
    const size_t last = path.rfind('/');
    return last == std::string::npos || last + 1 == path.size() ? path : path.substr(last + 1);
}

std::string ReferenceDirectory(const std::string& path) {
    const size_t last = path.rfind('/');
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string WithoutLastSlash(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string replacement = input.ConsumeRandomLengthString(4);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const ZbString path = Path(text);

    const ZbString collapsed = PathLibrary::CollapsePath(path, kPathSeparator);
    ZB_FUZZ_CHECK(Text(collapsed) == ReferenceCollapse(text));
    ZB_FUZZ_CHECK(Text(PathLibrary::CollapsePath(collapsed, kPathSeparator)) == Text(collapsed));

    ZB_FUZZ_CHECK(Text(PathLibrary::NormalizePath(path)) == ReferenceNormalize(text));
    ZB_FUZZ_CHECK(Text(PathLibrary::GetSafeFileName(path, Path(replacement))) ==
                  ReferenceSafeFileName(text, replacement));

    const std::string fileName = Text(PathLibrary::GetFileNameFromPath(path, kPathSeparator));
    const std::string directory = Text(PathLibrary::GetDirectoryWithoutFile(path, kPathSeparator));
    ZB_FUZZ_CHECK(fileName == ReferenceFileName(text));
    ZB_FUZZ_CHECK(directory == ReferenceDirectory(text));
    // A path with a file name after its last separator splits and joins back into itself.
    if (!directory.empty() && fileName != text)
        ZB_FUZZ_CHECK(Text(PathLibrary::GetDirectoryWithFile(Path(directory), Path(fileName),
                                                             kPathSeparator)) == text);
    ZB_FUZZ_CHECK(Text(PathLibrary::GetDirectoryPathWithoutLastSlash(path, kPathSeparator)) ==
                  WithoutLastSlash(text));
    ZB_FUZZ_CHECK(Text(PathLibrary::GetParentDir(path, kPathSeparator)) ==
                  WithoutLastSlash(ReferenceDirectory(WithoutLastSlash(text))));

    const size_t firstDot = text.find('.');
    const size_t lastDot = text.rfind('.');
    ZB_FUZZ_CHECK(Text(PathLibrary::RemoveExtension(path)) == text.substr(0, firstDot));
    ZB_FUZZ_CHECK(Text(PathLibrary::GetExtension(path)) ==
                  (lastDot == std::string::npos ? std::string() : text.substr(lastDot + 1)));
    ZB_FUZZ_CHECK(Text(PathLibrary::GetFileNameWithoutExtensionFromPath(path, kPathSeparator)) ==
                  fileName.substr(0, fileName.find('.')));
    return 0;
}
