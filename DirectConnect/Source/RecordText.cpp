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

enum class NumberRead { kRead, kEndOfText, kNoNumber };

// Reads a decimal integer at `position`, after any white space and with an optional sign, and
// moves past it. kEndOfText (with `position` at the end) when only white space is left;
// kNoNumber (with `position` unchanged) when something else stands there or the value lies
// outside the signed 32-bit range.
NumberRead ReadNumber(std::string_view text, size_t& position, int& value) {
    size_t at = position;
    while (at < text.size() && IsWhiteSpace(text[at]))
        ++at;
    if (at == text.size()) {
        position = at;
        return NumberRead::kEndOfText;
    }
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
            return NumberRead::kNoNumber;
        ++at;
    }
    if (at == firstDigit || (!negative && magnitude > INT32_MAX))
        return NumberRead::kNoNumber;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    position = at;
    return NumberRead::kRead;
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
        if (ReadNumber(record, position, entry.first) != NumberRead::kRead)
            break;
        skipOneCharacter();
        while (position < record.size() && record[position] != '\n') {
            // White space up to the end of the text ends the last line's channels, as the end
            // itself does; anything else that is not a number ends the reading.
            int channel;
            const NumberRead read = ReadNumber(record, position, channel);
            if (read == NumberRead::kEndOfText)
                break;
            if (read == NumberRead::kNoNumber)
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

void AppendRecordLine(std::string& text, const std::pair<int, std::vector<int>>& entry) {
    AppendNumber(text, entry.first);
    text += ';';
    for (const int channel : entry.second) {
        AppendNumber(text, channel);
        text += ',';
    }
    text += '\n';
}

std::string MakeRecordText(const SourceList& sources) {
    std::string text;
    for (const auto& entry : sources)
        AppendRecordLine(text, entry);
    return text;
}

std::string CopyRecordText(const CSharedMemory& record) {
    const char* bytes = record.GetBuffer();
    if (bytes == nullptr)
        return std::string();
    const void* end = std::memchr(bytes, '\0', record.GetCurrentSize());
    const size_t length = end != nullptr
                              ? static_cast<size_t>(static_cast<const char*>(end) - bytes)
                              : record.GetCurrentSize();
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
