#include "Common/Mac/PreferenceNames.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace PreferenceNames {
namespace {

constexpr char kVendorId[] = ZB_VENDOR_ID;
constexpr char kFileSuffix[] = ".plist";
// The longest name kept: 258 bytes and the terminator, where names have always been cut.
constexpr size_t kLongestName = kNameBufferSize - 2;

// What each byte of a key becomes in its normalised text ('\0': left out). A table, as every
// read normalises its key.
constexpr auto kNormalized = [] {
    std::array<char, 256> table{};
    for (size_t c = 0; c < table.size(); ++c) {
        if (c >= 'A' && c <= 'Z')
            table[c] = static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_')
            table[c] = static_cast<char>(c);
        else if (c == '/' || c == '\\')
            table[c] = '.';
    }
    return table;
}();

// `out` (kNameBufferSize bytes) gets "<vendor id>.<normalised key><suffix>", cut to
// kLongestName bytes. Built by hand rather than formatted: every read of a key makes its name.
void MakeName(char* out, const char* normalizedKey, const char* suffix) {
    size_t length = 0;
    const auto append = [&](const char* text) {
        const size_t size = std::min(std::strlen(text), kLongestName - length);
        std::memcpy(out + length, text, size);
        length += size;
    };
    append(kVendorId);
    append(".");
    append(normalizedKey != nullptr ? normalizedKey : "");
    append(suffix);
    out[length] = '\0';
}

} // namespace

void Normalize(char* output, const char* key) {
    constexpr size_t kMaxNormalizedLength = kNameBufferSize - 1;
    size_t length = 0;
    if (key != nullptr) {
        for (const char* in = key; *in != '\0' && length < kMaxNormalizedLength; ++in) {
            const char out = kNormalized[static_cast<unsigned char>(*in)];
            if (out != '\0')
                output[length++] = out;
        }
    }
    output[length] = '\0';
}

void MakeFileName(char* fileName, const char* normalizedKey) {
    MakeName(fileName, normalizedKey, kFileSuffix);
}

void MakeApplicationId(char* applicationId, const char* normalizedKey) {
    MakeName(applicationId, normalizedKey, "");
}

KeyFile::KeyFile(const char* key) {
    Normalize(normalizedKey, key);
    MakeFileName(fileName, normalizedKey);
}

bool KeyOfFileName(const std::string& fileName, std::string& normalizedKey) {
    const std::string prefix = std::string(kVendorId) + ".";
    const size_t suffixLength = sizeof kFileSuffix - 1;
    if (fileName.size() < prefix.size() + suffixLength ||
        fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(fileName.size() - suffixLength, suffixLength, kFileSuffix) != 0)
        return false;
    std::string key =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffixLength);
    // Only a name that the key gives back again is the key's file.
    char normalized[kNameBufferSize];
    char madeName[kNameBufferSize];
    Normalize(normalized, key.c_str());
    MakeFileName(madeName, normalized);
    if (fileName != madeName)
        return false;
    normalizedKey = std::move(key);
    return true;
}

} // namespace PreferenceNames
