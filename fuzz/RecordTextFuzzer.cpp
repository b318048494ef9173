// The server record's text: any text reads as a reference parser of the line rule reads it, and
// the entries written back as record text read back as the same entries.
#include "FuzzCheck.h"

#include "DirectConnect/Source/RecordText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using DCQV::internal::SourceList;

// Reads the record line by line: a number is white space, an optional sign and digits within
// the signed 32-bit range; one character (whatever it is) follows each number; a line's
// channels end at a line feed or at the end of the text, also after white space. Where a
// number is expected and none stands, reading ends with the entries completed before.
class ReferenceRecordReader {
public:
    explicit ReferenceRecordReader(const std::string& text) : text_(text) {}

    SourceList Entries() {
        SourceList entries;
        while (!AtEnd()) {
            int port;
            if (!Number(port))
                return entries;
            Skip();
            std::vector<int> channels;
            while (!AtEnd() && text_[at_] != '\n') {
                SkipWhiteSpace();
                if (AtEnd())
                    break;
                int channel;
                if (!Number(channel))
                    return entries;
                Skip();
                channels.push_back(channel);
            }
            Skip();
            if (port != 0 && !channels.empty())
                entries.emplace_back(port, std::move(channels));
        }
        return entries;
    }

private:
    bool AtEnd() const { return at_ >= text_.size(); }
    void Skip() {
        if (!AtEnd())
            ++at_;
    }
    void SkipWhiteSpace() {
        while (!AtEnd() && std::string_view(" \t\n\v\f\r").find(text_[at_]) != std::string::npos)
            ++at_;
    }
    bool Number(int& value) {
        SkipWhiteSpace();
        bool negative = false;
        if (!AtEnd() && (text_[at_] == '-' || text_[at_] == '+'))
            negative = text_[at_++] == '-';
        const size_t first = at_;
        int64_t magnitude = 0;
        for (; !AtEnd() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_) {
            magnitude = magnitude * 10 + (text_[at_] - '0');
            if (magnitude > int64_t{1} << 31)
                return false;
        }
        const int64_t signedValue = negative ? -magnitude : magnitude;
        if (at_ == first || signedValue > INT32_MAX || signedValue < INT32_MIN)
            return false;
        value = static_cast<int>(signedValue);
        return true;
    }

    std::string text_;
    size_t at_ = 0;
};

SourceList KeptEntries(const SourceList& entries) {
    SourceList kept;
    for (const auto& entry : entries)
        if (entry.first != 0 && !entry.second.empty())
            kept.push_back(entry);
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        // Any text, read up to its first NUL as the record is.
        const std::string text = input.ConsumeRemainingBytesAsString();
        const std::string record(text.c_str());
        const SourceList entries = DCQV::internal::GetAvailableDataFromString(text.c_str());
        ZB_FUZZ_CHECK(entries == ReferenceRecordReader(record).Entries());
        ZB_FUZZ_CHECK(DCQV::internal::GetAvailableDataFromString(
                          DCQV::internal::MakeRecordText(entries).c_str()) == entries);
    } else {
        // Any entries: their text reads back as the entries that readers keep.
        SourceList entries;
        while (input.remaining_bytes() > 0 && entries.size() < 64) {
            std::vector<int> channels(input.ConsumeIntegralInRange<size_t>(0, 8));
            for (int& channel : channels)
                channel = input.ConsumeIntegral<int>();
            entries.emplace_back(input.ConsumeIntegral<int>(), std::move(channels));
        }
        const std::string text = DCQV::internal::MakeRecordText(entries);
        ZB_FUZZ_CHECK(DCQV::internal::GetAvailableDataFromString(text.c_str()) ==
                      KeptEntries(entries));
        ZB_FUZZ_CHECK(ReferenceRecordReader(text).Entries() == KeptEntries(entries));
    }
    return 0;
}
