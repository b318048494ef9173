// The plain shape of an XML property list, read by one pass over its bytes: the general
// reader's document walk (a parse, then a validating walk through about two nodes per value)
// cost twice a bare parse on every read of a new or changed preference file, where this scan
// leaves a flat table of texts and entries behind, and the dictionaries are views over it.
#include "CoreFoundation/CFPropertyListPlainReader.h"

#include "CoreFoundation/CFDictionaryInternal.h"
#include "CoreFoundation/CFDocumentDictionary.h"
#include "CoreFoundation/CFString.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zb::cf::kMaxPlainDepth;

// An entry of a dictionary: its key's text and its value, a string's text or a dictionary.
// Offsets are into PlainDocument::text.
struct PlainEntry {
    uint32_t keyAt;
    uint32_t keyLength;
    uint32_t valueAt;
    uint32_t valueLength;
    int32_t dict; // the index of the value's dictionary, or kStringValue
};
constexpr int32_t kStringValue = -1;

struct DictRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// What a scan leaves: the input with each text decoded in place (an entity only ever
// shortens its text), and the entries of each dictionary side by side, the root's in dicts[0].
struct PlainDocument {
    std::string text;
    std::vector<PlainEntry> entries;
    std::vector<DictRange> dicts;
};
using Document = std::shared_ptr<const PlainDocument>;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The bytes that end the plain run of a text: '<', '&' and the control bytes (tab and line
// feed among them, which the caller lets through; a carriage return, which XML readers turn
// into a line feed, and NUL, where pugixml's text ends, it does not).
bool IsSpecial(char c) {
    return c == '<' || c == '&' || static_cast<unsigned char>(c) < 0x20;
}

// The first special byte at or after `p`, or `end`. Eight bytes at a time: for each test the
// lowest flagged byte is exact (a false flag only ever sits above a true one).
const char* FindSpecial(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101;
        constexpr uint64_t kHighs = 0x8080808080808080;
        auto hasZero = [](uint64_t word) { return (word - kOnes) & ~word & kHighs; };
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const uint64_t found = ((word - kOnes * 0x20) & ~word & kHighs) |
                                   hasZero(word ^ (kOnes * '<')) | hasZero(word ^ (kOnes * '&'));
            if (found != 0)
                return p + (std::countr_zero(found) >> 3);
            p += 8;
        }
    }
    while (p < end && !IsSpecial(*p))
        ++p;
    return p;
}

// The character of a named entity at `p` (which is '&') and its length; 0 for anything else.
size_t EntityAt(const char* p, const char* end, char& character) {
    struct Named {
        std::string_view text;
        char character;
    };
    static constexpr Named kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    const size_t left = static_cast<size_t>(end - p);
    for (const Named& named : kNamed)
        if (left >= named.text.size() &&
            std::memcmp(p, named.text.data(), named.text.size()) == 0) {
            character = named.character;
            return named.text.size();
        }
    return 0;
}

class Scanner {
public:
    explicit Scanner(PlainDocument& document)
        : document_(document), base_(document.text.data()), p_(base_),
          end_(base_ + document.text.size()) {}

    // The whole input, prolog to end.
    bool Scan() {
        Literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        SkipSpace();
        if (Literal("<!DOCTYPE plist") && !SkipDoctype())
            return false;
        SkipSpace();
        if (!Literal("<plist version=\"1.0\">") && !Literal("<plist>"))
            return false;
        SkipSpace();
        int32_t root;
        if (Literal("<dict/>"))
            root = EmptyDict();
        else if (!Literal("<dict>") || !ScanDict(0, root))
            return false;
        SkipSpace();
        if (!Literal("</plist>"))
            return false;
        SkipSpace();
        return p_ == end_;
    }

private:
    bool Literal(std::string_view text) {
        if (static_cast<size_t>(end_ - p_) < text.size() ||
            std::memcmp(p_, text.data(), text.size()) != 0)
            return false;
        p_ += text.size();
        return true;
    }

    void SkipSpace() {
        while (p_ < end_ && IsSpace(*p_))
            ++p_;
    }

    // The rest of a document type declaration through its '>', which pugixml skips as a whole:
    // an external identifier only (no internal subset, no markup), '>' allowed inside quotes.
    bool SkipDoctype() {
        if (p_ == end_ || (*p_ != ' ' && *p_ != '>'))
            return false; // another name than "plist"
        char quote = 0;
        for (; p_ < end_; ++p_) {
            const char c = *p_;
            if ((c < 0x20 && !IsSpace(c)) || c > 0x7E || c == '[' || c == ']' || c == '<' ||
                c == '&')
                return false;
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                ++p_;
                return true;
            }
        }
        return false;
    }

    // The text of a <key> or <string> through the '<' that ends it (not consumed), decoded in
    // place.
    bool ScanText(uint32_t& at, uint32_t& length) {
        char* const start = p_;
        char* out = nullptr; // set once an entity has made the decoded text shorter than the raw
        for (;;) {
            char* stop = const_cast<char*>(FindSpecial(p_, end_));
            if (out != nullptr) {
                std::memmove(out, p_, static_cast<size_t>(stop - p_));
                out += stop - p_;
            }
            p_ = stop;
            if (p_ == end_)
                return false;
            const char c = *p_;
            if (c == '<')
                break;
            if (IsSpace(c)) {
                if (out != nullptr)
                    *out++ = c;
                ++p_;
                continue;
            }
            char character;
            const size_t entityLength = c == '&' ? EntityAt(p_, end_, character) : 0;
            if (entityLength == 0)
                return false;
            if (out == nullptr)
                out = p_;
            *out++ = character;
            p_ += entityLength;
        }
        at = static_cast<uint32_t>(start - base_);
        length = static_cast<uint32_t>((out != nullptr ? out : p_) - start);
        return true;
    }

    int32_t EmptyDict() {
        document_.dicts.emplace_back();
        return static_cast<int32_t>(document_.dicts.size() - 1);
    }

    // The entries of a <dict> after its open tag, through its </dict>. A dictionary's entries
    // gather in the buffer of its depth and join the document's table when it closes, so that
    // each dictionary's entries stay side by side however its values nest.
    bool ScanDict(int depth, int32_t& index) {
        index = EmptyDict();
        std::vector<PlainEntry>& gathered = levels_[depth];
        gathered.clear();
        for (;;) {
            SkipSpace();
            if (Literal("</dict>"))
                break;
            PlainEntry entry{};
            if (!Literal("<key>") || !ScanText(entry.keyAt, entry.keyLength) || !Literal("</key>"))
                return false;
            SkipSpace();
            entry.dict = kStringValue;
            if (Literal("<string>")) {
                if (!ScanText(entry.valueAt, entry.valueLength) || !Literal("</string>"))
                    return false;
            } else if (Literal("<string/>")) {
                // an empty text
            } else if (Literal("<dict/>")) {
                entry.dict = EmptyDict();
            } else if (depth == kMaxPlainDepth || !Literal("<dict>") ||
                       !ScanDict(depth + 1, entry.dict)) {
                return false;
            }
            gathered.push_back(entry);
        }
        DictRange& range = document_.dicts[static_cast<size_t>(index)];
        range.first = static_cast<uint32_t>(document_.entries.size());
        range.count = static_cast<uint32_t>(gathered.size());
        document_.entries.insert(document_.entries.end(), gathered.begin(), gathered.end());
        return true;
    }

    PlainDocument& document_;
    char* const base_;
    char* p_;
    char* const end_;
    std::vector<PlainEntry> levels_[kMaxPlainDepth + 1];
};

CFStringRef CreateString(std::string_view text) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// A dictionary of the document, a view over its entries in the document's table.
class PlainDictionary final : public zb::cf::DocumentDictionary {
public:
    PlainDictionary(Document document, int32_t index)
        : DocumentDictionary(document->dicts[static_cast<size_t>(index)].count),
          document_(std::move(document)),
          entries_(document_->entries.data() + document_->dicts[static_cast<size_t>(index)].first) {
    }

private:
    std::string_view KeyText(size_t entry) const override {
        return {document_->text.data() + entries_[entry].keyAt, entries_[entry].keyLength};
    }
    std::string_view ValueText(size_t entry) const {
        return {document_->text.data() + entries_[entry].valueAt, entries_[entry].valueLength};
    }
    bool StringText(size_t entry, std::string_view& text) const override {
        if (entries_[entry].dict != kStringValue)
            return false;
        text = ValueText(entry);
        return true;
    }
    CFTypeRef CreateValue(size_t entry) const override {
        if (entries_[entry].dict == kStringValue)
            return CreateString(ValueText(entry));
        return zb::cf::NewObject<PlainDictionary>(document_, entries_[entry].dict);
    }

    const Document document_;
    const PlainEntry* const entries_;
};

} // namespace

namespace zb::cf {

CFPropertyListRef CreateFromPlainPropertyList(const char* bytes, size_t size) {
    if (size > std::numeric_limits<uint32_t>::max())
        return nullptr;
    try {
        auto document = std::make_shared<PlainDocument>();
        document->text.assign(bytes, size);
        if (!Scanner(*document).Scan())
            return nullptr;
        return NewObject<PlainDictionary>(std::move(document), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

} // namespace zb::cf
