// Writing the binary form of a property list ("bplist00"): a header, the objects, a table of
// their offsets and a 32-byte trailer, as the binary reader (CFPropertyListBinaryReader.cpp)
// expects them. The store writes it only for a file whose texts XML cannot carry, so the writer
// aims at plainness rather than size: every object is written once in the order it is met (the
// root first), nothing is shared, integers take the fewest bytes the reader reads them from.
#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFData.h"
#include "CoreFoundation/CFDate.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CFNumberInternal.h"
#include "CoreFoundation/CFPropertyListInternal.h"
#include "CoreFoundation/CFStringInternal.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zb::cf::PropertyListFormat;
using zb::cf::WriteFailure;

constexpr char kHeader[] = "bplist00";

// Markers of the objects (the high half; the low half holds a count, a width or the value).
constexpr unsigned char kFalse = 0x08;
constexpr unsigned char kTrue = 0x09;
constexpr unsigned char kInteger = 0x10;
constexpr unsigned char kReal = 0x20;
constexpr unsigned char kDate = 0x33;
constexpr unsigned char kData = 0x40;
constexpr unsigned char kAsciiString = 0x50;
constexpr unsigned char kUtf16String = 0x60;
constexpr unsigned char kArray = 0xA0;
constexpr unsigned char kDictionary = 0xD0;

// An object of the list: a value, or a text (a key, or a string that a document holds as text);
// a container's references to its items are `count` (twice that for a dictionary: its keys,
// then its values) entries of the writer's reference list from `first`.
struct Node {
    CFTypeRef value = nullptr; // null: `text` is a string's text
    std::string_view text;
    size_t first = 0;
    size_t count = 0;
};

void AppendBigEndian(std::string& out, uint64_t value, size_t width) {
    for (size_t i = width; i-- > 0;)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The fewest of 1, 2, 4 and 8 bytes that hold `value`.
size_t WidthOf(uint64_t value) {
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFF)
        return 4;
    return 8;
}

unsigned char Log2OfWidth(size_t width) {
    return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : 4;
}

// An integer object of the fewest bytes; 1, 2 and 4 bytes read as unsigned, 8 as signed.
void AppendUnsignedInteger(std::string& out, uint64_t value) {
    size_t width = WidthOf(value);
    if (width == 8 && value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        // 16 bytes, signed: the high half zero.
        out += static_cast<char>(kInteger | 4);
        AppendBigEndian(out, 0, 8);
        AppendBigEndian(out, value, 8);
        return;
    }
    out += static_cast<char>(kInteger | Log2OfWidth(width));
    AppendBigEndian(out, value, width);
}

// A marker with its count: in the low half below 15, else 15 and an integer object.
void AppendMarker(std::string& out, unsigned char marker, uint64_t count) {
    if (count < 15) {
        out += static_cast<char>(marker | count);
        return;
    }
    out += static_cast<char>(marker | 0x0F);
    AppendUnsignedInteger(out, count);
}

void AppendDouble(std::string& out, unsigned char marker, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out += static_cast<char>(marker);
    AppendBigEndian(out, bits, 8);
}

// A string: ASCII as its bytes, anything else as UTF-16 (big-endian), which the format counts
// in units. The text is UTF-8, checked by its string or by the writers' listing of entries.
void AppendString(std::string& out, std::string_view text) {
    bool ascii = true;
    for (char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        AppendMarker(out, kAsciiString, text.size());
        out.append(text);
        return;
    }
    std::u16string units;
    units.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (code >> 10));
            units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
    }
    AppendMarker(out, kUtf16String, units.size());
    for (char16_t unit : units)
        AppendBigEndian(out, unit, 2);
}

// A real as 8 bytes; an integer as AppendUnsignedInteger does unless it is negative (8 bytes,
// signed).
void AppendNumber(std::string& out, CFNumberRef number) {
    if (CFNumberIsFloatType(number)) {
        double real = 0;
        CFNumberGetValue(number, kCFNumberFloat64Type, &real);
        AppendDouble(out, kReal | 3, real);
        return;
    }
    uint64_t unsignedValue;
    if (zb::cf::IsUnsignedNumber(number, &unsignedValue)) {
        AppendUnsignedInteger(out, unsignedValue);
        return;
    }
    int64_t value = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &value);
    if (value >= 0) {
        AppendUnsignedInteger(out, static_cast<uint64_t>(value));
        return;
    }
    out += static_cast<char>(kInteger | 3);
    AppendBigEndian(out, static_cast<uint64_t>(value), 8);
}

class BinaryWriter {
public:
    explicit BinaryWriter(WriteFailure& failure) : failure_(failure) {}

    bool Write(CFPropertyListRef propertyList, std::string& out) {
        if (!Add(propertyList, 0))
            return false;
        const size_t refSize = WidthOf(nodes_.size() - 1);
        const size_t start = out.size();
        out += kHeader;
        std::vector<uint64_t> offsets;
        offsets.reserve(nodes_.size());
        for (const Node& node : nodes_) {
            offsets.push_back(out.size() - start);
            if (!AppendNode(out, node, refSize))
                return false;
        }
        const uint64_t tableOffset = out.size() - start;
        const size_t offsetSize = WidthOf(tableOffset);
        for (uint64_t offset : offsets)
            AppendBigEndian(out, offset, offsetSize);
        out.append(6, '\0'); // unused, and the sort version
        out += static_cast<char>(offsetSize);
        out += static_cast<char>(refSize);
        AppendBigEndian(out, nodes_.size(), 8);
        AppendBigEndian(out, 0, 8); // the top object: the root, written first
        AppendBigEndian(out, tableOffset, 8);
        return true;
    }

private:
    bool Fail(WriteFailure why) {
        failure_ = why;
        return false;
    }

    size_t AddText(std::string_view text) {
        nodes_.push_back(Node{nullptr, text});
        return nodes_.size() - 1;
    }

    // Adds the value and everything in it; its node is the first added.
    bool Add(CFTypeRef value, int depth) {
        if (depth > zb::cf::kMaxPropertyListDepth)
            return Fail(WriteFailure::Other);
        const CFTypeID type = CFGetTypeID(value);
        const size_t index = nodes_.size();
        nodes_.push_back(Node{value, {}});
        if (type == CFStringGetTypeID())
            return zb::cf::StringTextToWrite(static_cast<CFStringRef>(value),
                                             PropertyListFormat::Binary, nodes_[index].text,
                                             failure_);
        if (type == CFArrayGetTypeID()) {
            const auto array = static_cast<CFArrayRef>(value);
            const auto count = static_cast<size_t>(CFArrayGetCount(array));
            std::vector<uint64_t> items;
            items.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                items.push_back(nodes_.size());
                if (!Add(CFArrayGetValueAtIndex(array, static_cast<CFIndex>(i)), depth + 1))
                    return false;
            }
            nodes_[index].first = refs_.size();
            nodes_[index].count = count;
            refs_.insert(refs_.end(), items.begin(), items.end());
            return true;
        }
        if (type == CFDictionaryGetTypeID()) {
            std::vector<zb::cf::EntryForWriting> entries;
            if (!zb::cf::ListEntriesToWrite(static_cast<CFDictionaryRef>(value),
                                            PropertyListFormat::Binary, entries, failure_))
                return false;
            std::vector<uint64_t> keys, values;
            keys.reserve(entries.size());
            values.reserve(entries.size());
            for (const zb::cf::EntryForWriting& entry : entries) {
                keys.push_back(AddText(entry.keyText));
                if (entry.value == nullptr) {
                    values.push_back(AddText(entry.valueText));
                    continue;
                }
                values.push_back(nodes_.size());
                if (!Add(entry.value, depth + 1))
                    return false;
            }
            nodes_[index].first = refs_.size();
            nodes_[index].count = entries.size();
            refs_.insert(refs_.end(), keys.begin(), keys.end());
            refs_.insert(refs_.end(), values.begin(), values.end());
            return true;
        }
        if (type == CFNumberGetTypeID() || type == CFBooleanGetTypeID() ||
            type == CFDateGetTypeID() || type == CFDataGetTypeID())
            return true;
        return Fail(WriteFailure::Other);
    }

    bool AppendNode(std::string& out, const Node& node, size_t refSize) const {
        const CFTypeID type = node.value != nullptr ? CFGetTypeID(node.value) : 0;
        if (node.value == nullptr || type == CFStringGetTypeID()) {
            AppendString(out, node.text);
        } else if (type == CFArrayGetTypeID() || type == CFDictionaryGetTypeID()) {
            const bool array = type == CFArrayGetTypeID();
            AppendMarker(out, array ? kArray : kDictionary, node.count);
            const size_t refs = array ? node.count : 2 * node.count;
            for (size_t i = 0; i < refs; ++i)
                AppendBigEndian(out, refs_[node.first + i], refSize);
        } else if (type == CFNumberGetTypeID()) {
            AppendNumber(out, static_cast<CFNumberRef>(node.value));
        } else if (type == CFBooleanGetTypeID()) {
            out += static_cast<char>(
                CFBooleanGetValue(static_cast<CFBooleanRef>(node.value)) ? kTrue : kFalse);
        } else if (type == CFDateGetTypeID()) {
            AppendDouble(out, kDate, CFDateGetAbsoluteTime(static_cast<CFDateRef>(node.value)));
        } else if (type == CFDataGetTypeID()) {
            const auto data = static_cast<CFDataRef>(node.value);
            const auto size = static_cast<size_t>(CFDataGetLength(data));
            AppendMarker(out, kData, size);
            out.append(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size);
        } else {
            return false;
        }
        return true;
    }

    WriteFailure& failure_;
    std::vector<Node> nodes_;
    std::vector<uint64_t> refs_;
};

} // namespace

namespace zb::cf {

bool WriteBinaryPropertyList(CFPropertyListRef propertyList, std::string& out,
                             WriteFailure* failure) {
    WriteFailure why = WriteFailure::None;
    const bool written = BinaryWriter(why).Write(propertyList, out);
    if (!written && why == WriteFailure::None)
        why = WriteFailure::Other;
    if (failure != nullptr)
        *failure = why;
    return written;
}

} // namespace zb::cf
