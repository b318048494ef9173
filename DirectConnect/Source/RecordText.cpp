#include "DirectConnect/Source/RecordText.h"

#include "Common/SharedMemory.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace DCQV::internal {
namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal integer at `position`, after any white space and with an optional sign, and
// moves past it; false (with `position` unchanged) when none can be read there or it lies
// outside the signed 32-bit range.
bool ReadNumber(std::string_view text, size_t& position, int& value) {
    size_t at = position;
    while (at < text.size() && IsWhiteSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const size_t firstDigit = at;
    std::int64_t magnitude = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > std::int64_t{INT32_MAX} + 1)
            return false;
        ++at;
    }
    if (at == firstDigit || (!negative && magnitude > INT32_MAX))
        return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    position = at;
    return true;
}

void AppendNumber(std::string& text, int value) {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, written.ptr);
}

} // namespace

SourceList GetAvailableDataFromString(const char* text) {
    SourceList sources;
    if (text == nullptr)
        return sources;
    const std::string_view record(text);
    size_t position = 0;
    const auto skipOneCharacter = [&] {
        if (position < record.size())
            ++position;
    };
    while (position < record.size()) {
        std::pair<int, std::vector<int>> entry;
        if (!ReadNumber(record, position, entry.first))
            break;
        skipOneCharacter();
        while (position < record.size() && record[position] != '\n') {
            int channel;
            if (!ReadNumber(record, position, channel))
                return sources;
            skipOneCharacter();
            entry.second.push_back(channel);
        }
        skipOneCharacter();
        if (entry.first != 0 && !entry.second.empty())
            sources.push_back(std::move(entry));
    }
    return sources;
}

std::string MakeRecordText(const SourceList& sources) {
    std::string text;
    for (const auto& [port, channels] : sources) {
        AppendNumber(text, port);
        text += ';';
        for (const int channel : channels) {
            AppendNumber(text, channel);
            text += ',';
        }
        text += '\n';
    }
    return text;
}

std::string CopyRecordText(const CSharedMemory& record) {
    const char* bytes = record.GetBuffer();
    if (bytes == nullptr)
        return std::string();
    const void* end = std::memchr(bytes, '\0', record.GetCurrentSize());
    const size_t length =
        end != nullptr ? static_cast<const char*>(end) - bytes : record.GetCurrentSize();
    return std::string(bytes, length);
}

void StoreRecordText(CSharedMemory& record, const std::string& text) {
    char* bytes = record.GetBuffer();
    const size_t size = record.GetCurrentSize();
    if (bytes == nullptr || size == 0)
        return;
    if (text.empty()) {
        bytes[0] = '\0';
        return;
    }
    const size_t copied = std::min(text.size(), size - 1);
    std::memcpy(bytes, text.data(), copied);
    std::memset(bytes + copied, 0, size - copied);
}

} // namespace DCQV::internal
