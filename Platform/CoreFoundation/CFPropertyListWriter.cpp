// Writing the XML form of a property list, laid out as the platform's own writer does: tab
// indentation, one element per line, dictionary keys in byte order.
#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFData.h"
#include "CoreFoundation/CFDate.h"
#include "CoreFoundation/CFDictionaryInternal.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CFNumberInternal.h"
#include "CoreFoundation/CFPropertyListInternal.h"
#include "CoreFoundation/CFStringInternal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

void Indent(std::string& out, int depth) {
    out.append(static_cast<size_t>(depth), '\t');
}

// Tests of eight bytes at once (exact: no byte is reported that is not there).
constexpr uint64_t kEachByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

uint64_t HasByteBelow(uint64_t bytes, uint8_t limit) { // bytes below 0x80
    return (bytes - kEachByte * limit) & ~bytes & kHighBits;
}

uint64_t HasByte(uint64_t bytes, uint8_t byte) {
    return HasByteBelow(bytes ^ (kEachByte * byte), 1);
}

uint64_t Load8(const char* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Whether the text is ASCII from space on, with nothing to escape: the usual key and value,
// which is UTF-8, can be written, and is written as it is.
bool IsPlainAscii(std::string_view text) {
    const char* bytes = text.data();
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const uint64_t word = Load8(bytes + i);
        if (((word & kHighBits) | HasByteBelow(word, 0x20) | HasByte(word, '&') |
             HasByte(word, '<') | HasByte(word, '>')) != 0)
            return false;
    }
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80 || byte < 0x20 || byte == '&' || byte == '<' || byte == '>')
            return false;
    }
    return true;
}

// "&", "<" and ">" as entities; a carriage return as a character reference, since an XML
// reader turns a raw one (and CR LF) into a line feed.
void AppendEscaped(std::string& out, std::string_view text) {
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '\r':
            entity = "&#13;";
            break;
        default:
            continue;
        }
        out.append(text.substr(plain, i - plain));
        out.append(entity);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

// Whether XML 1.0 can carry all of a text (UTF-8). It has no form, not even a character
// reference, for U+0000, the C0 controls other than tab, line feed and carriage return, U+FFFE
// and U+FFFF: a file holding one is refused whole by strict readers, so such a text is not
// written.
bool IsWritable(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return false;
        if (byte == 0xEF && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
            return false; // U+FFFE, U+FFFF
    }
    return true;
}

void AppendText(std::string& out, std::string_view text) {
    if (IsPlainAscii(text))
        out.append(text);
    else
        AppendEscaped(out, text);
}

// The text of a string, when it is writable. A string may hold U+0000, where its C string ends
// early: its UTF-16 length tells.
bool StringText(CFTypeRef string, std::string_view& text) {
    const auto cfString = static_cast<CFStringRef>(string);
    const char* bytes = CFStringGetCStringPtr(cfString, kCFStringEncodingUTF8);
    if (bytes == nullptr)
        return false;
    text = bytes;
    if (IsPlainAscii(text))
        return static_cast<CFIndex>(text.size()) == CFStringGetLength(cfString);
    if (!IsWritable(text))
        return false;
    CFIndex units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) // a lead byte: one UTF-16 unit, two from four UTF-8 bytes
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units == CFStringGetLength(cfString);
}

bool WriteElement(std::string& out, CFTypeRef value, int depth);

// An entry to write: its key's text, and the value object or a string's text.
struct Entry {
    std::string_view key;
    std::string_view text; // when `value` is null
    CFTypeRef value;
    size_t order;   // in the dictionary's list: of one key, the last is the entry
    bool keyIsText; // `key` is a document's text, not yet checked
    bool absent;
};

// What a text taken from a document makes of its entry: absent unless it is UTF-8 (as the
// string that the dictionary would make of it would be missing), and a failed write unless
// XML can carry it.
enum class DocumentText { Absent, Unwritable, Writable };

DocumentText FormOf(std::string_view text) {
    if (IsPlainAscii(text))
        return DocumentText::Writable;
    if (zb::cf::Utf16LengthOfUtf8(text) < 0)
        return DocumentText::Absent;
    return IsWritable(text) ? DocumentText::Writable : DocumentText::Unwritable;
}

void WriteString(std::string& out, std::string_view text) {
    out += "<string>";
    AppendText(out, text);
    out += "</string>\n";
}

bool WriteDictionary(std::string& out, CFDictionaryRef dict, int depth) {
    std::vector<zb::cf::EntryForWriting> listed;
    dict->ListForWriting(listed);
    std::vector<Entry> entries;
    entries.reserve(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        const zb::cf::EntryForWriting& item = listed[i];
        Entry entry{item.keyText, item.valueText, item.value, i, item.key == nullptr, item.absent};
        if (item.key != nullptr &&
            (CFGetTypeID(item.key) != CFStringGetTypeID() || !StringText(item.key, entry.key)))
            return false;
        entries.push_back(entry);
    }
    // string_view compares as unsigned bytes, as strcmp does. A dictionary read from a file
    // that was written here lists its entries in order already, and a copy changed in a few
    // entries lists those last: only they are sorted, then merged in.
    const auto before = [](const Entry& a, const Entry& b) {
        const int order = a.key.compare(b.key);
        return order < 0 || (order == 0 && a.order < b.order);
    };
    const auto sorted = std::is_sorted_until(entries.begin(), entries.end(), before);
    std::sort(sorted, entries.end(), before);
    std::inplace_merge(entries.begin(), sorted, entries.end(), before);
    // Room for the usual entries (a key and a string) in one allocation.
    size_t room = out.size();
    for (const Entry& entry : entries)
        room += entry.key.size() + entry.text.size() + 2 * static_cast<size_t>(depth) + 32;
    out.reserve(room);
    bool empty = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if ((i + 1 < entries.size() && entries[i + 1].key == entry.key) || entry.absent)
            continue;
        const DocumentText key = entry.keyIsText ? FormOf(entry.key) : DocumentText::Writable;
        const DocumentText text =
            entry.value == nullptr ? FormOf(entry.text) : DocumentText::Writable;
        if (key == DocumentText::Absent || text == DocumentText::Absent)
            continue;
        if (key == DocumentText::Unwritable || text == DocumentText::Unwritable)
            return false;
        if (empty)
            out += "<dict>\n";
        empty = false;
        Indent(out, depth + 1);
        out += "<key>";
        AppendText(out, entry.key);
        out += "</key>\n";
        if (entry.value != nullptr) {
            if (!WriteElement(out, entry.value, depth + 1))
                return false;
        } else {
            Indent(out, depth + 1);
            WriteString(out, entry.text);
        }
    }
    if (empty) {
        out += "<dict/>\n";
        return true;
    }
    Indent(out, depth);
    out += "</dict>\n";
    return true;
}

bool WriteArray(std::string& out, CFArrayRef array, int depth) {
    const CFIndex count = CFArrayGetCount(array);
    if (count == 0) {
        out += "<array/>\n";
        return true;
    }
    out += "<array>\n";
    for (CFIndex i = 0; i < count; ++i)
        if (!WriteElement(out, CFArrayGetValueAtIndex(array, i), depth + 1))
            return false;
    Indent(out, depth);
    out += "</array>\n";
    return true;
}

void WriteNumber(std::string& out, CFNumberRef number) {
    char text[64];
    if (!CFNumberIsFloatType(number)) {
        uint64_t unsignedValue;
        int64_t value = 0;
        char* end;
        if (zb::cf::IsUnsignedNumber(number, &unsignedValue)) {
            end = std::to_chars(text, text + sizeof text, unsignedValue).ptr;
        } else {
            CFNumberGetValue(number, kCFNumberSInt64Type, &value);
            end = std::to_chars(text, text + sizeof text, value).ptr;
        }
        out += "<integer>";
        out.append(text, end);
        out += "</integer>\n";
        return;
    }
    double value = 0;
    CFNumberGetValue(number, kCFNumberFloat64Type, &value);
    out += "<real>";
    if (std::isnan(value))
        out += "nan";
    else if (std::isinf(value))
        out += value > 0 ? "+infinity" : "-infinity";
    else
        out.append(text, std::to_chars(text, text + sizeof text, value).ptr); // shortest exact
    out += "</real>\n";
}

bool WriteElement(std::string& out, CFTypeRef value, int depth) {
    if (depth > zb::cf::kMaxPropertyListDepth)
        return false;
    Indent(out, depth);
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        std::string_view text;
        if (!StringText(value, text))
            return false;
        WriteString(out, text);
    } else if (type == CFDictionaryGetTypeID()) {
        return WriteDictionary(out, static_cast<CFDictionaryRef>(value), depth);
    } else if (type == CFArrayGetTypeID()) {
        return WriteArray(out, static_cast<CFArrayRef>(value), depth);
    } else if (type == CFNumberGetTypeID()) {
        WriteNumber(out, static_cast<CFNumberRef>(value));
    } else if (type == CFBooleanGetTypeID()) {
        out += CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "<true/>\n" : "<false/>\n";
    } else if (type == CFDateGetTypeID()) {
        out += "<date>";
        zb::cf::FormatPropertyListDate(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value)), out);
        out += "</date>\n";
    } else if (type == CFDataGetTypeID()) {
        const auto data = static_cast<CFDataRef>(value);
        std::string indent(static_cast<size_t>(depth), '\t');
        out += "<data>\n";
        zb::cf::EncodePropertyListData(CFDataGetBytePtr(data),
                                       static_cast<size_t>(CFDataGetLength(data)), indent, out);
        out += indent;
        out += "</data>\n";
    } else {
        return false;
    }
    return true;
}

} // namespace

namespace zb::cf {

bool WriteXMLPropertyList(CFPropertyListRef propertyList, std::string& out) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n";
    if (!WriteElement(out, propertyList, 0))
        return false;
    out += "</plist>\n";
    return true;
}

} // namespace zb::cf
