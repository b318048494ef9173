// Writing the XML form of a property list, laid out as the platform's own writer does: tab
// indentation, one element per line, dictionary keys in byte order; and the entries of a
// dictionary as both writers take them.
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

using zb::cf::PropertyListFormat;
using zb::cf::WriteFailure;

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
bool XMLCarries(std::string_view text) {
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

// Whether the form carries the whole of a text that is UTF-8: the binary form all but U+0000
// (which the readers of the store leave out), XML what XMLCarries says.
bool Carries(std::string_view text, PropertyListFormat format) {
    if (IsPlainAscii(text))
        return true;
    return format == PropertyListFormat::XML ? XMLCarries(text) : !zb::cf::HoldsNul(text);
}

// What a text taken from a document makes of its entry: absent unless it is UTF-8 (as the
// string that the dictionary would make of it would be missing), and a failed write unless the
// form can carry it.
enum class DocumentText { Absent, NotCarried, Carried };

DocumentText FormOf(std::string_view text, PropertyListFormat format) {
    if (IsPlainAscii(text))
        return DocumentText::Carried;
    if (zb::cf::Utf16LengthOfUtf8(text) < 0)
        return DocumentText::Absent;
    return Carries(text, format) ? DocumentText::Carried : DocumentText::NotCarried;
}

void AppendText(std::string& out, std::string_view text) {
    if (IsPlainAscii(text))
        out.append(text);
    else
        AppendEscaped(out, text);
}

void WriteString(std::string& out, std::string_view text) {
    out += "<string>";
    AppendText(out, text);
    out += "</string>\n";
}

bool WriteElement(std::string& out, CFTypeRef value, int depth, WriteFailure& failure);

bool WriteDictionary(std::string& out, CFDictionaryRef dict, int depth, WriteFailure& failure) {
    std::vector<zb::cf::EntryForWriting> entries;
    if (!zb::cf::ListEntriesToWrite(dict, PropertyListFormat::XML, entries, failure))
        return false;
    if (entries.empty()) {
        out += "<dict/>\n";
        return true;
    }
    // Room for the usual entries (a key and a string) in one allocation.
    size_t room = out.size();
    for (const zb::cf::EntryForWriting& entry : entries)
        room += entry.keyText.size() + entry.valueText.size() + 2 * static_cast<size_t>(depth) + 32;
    out.reserve(room);
    out += "<dict>\n";
    for (const zb::cf::EntryForWriting& entry : entries) {
        Indent(out, depth + 1);
        out += "<key>";
        AppendText(out, entry.keyText);
        out += "</key>\n";
        if (entry.value != nullptr) {
            if (!WriteElement(out, entry.value, depth + 1, failure))
                return false;
        } else {
            Indent(out, depth + 1);
            WriteString(out, entry.valueText);
        }
    }
    Indent(out, depth);
    out += "</dict>\n";
    return true;
}

bool WriteArray(std::string& out, CFArrayRef array, int depth, WriteFailure& failure) {
    const CFIndex count = CFArrayGetCount(array);
    if (count == 0) {
        out += "<array/>\n";
        return true;
    }
    out += "<array>\n";
    for (CFIndex i = 0; i < count; ++i)
        if (!WriteElement(out, CFArrayGetValueAtIndex(array, i), depth + 1, failure))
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

bool WriteElement(std::string& out, CFTypeRef value, int depth, WriteFailure& failure) {
    if (depth > zb::cf::kMaxPropertyListDepth) {
        failure = WriteFailure::Other;
        return false;
    }
    Indent(out, depth);
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        std::string_view text;
        if (!zb::cf::StringTextToWrite(static_cast<CFStringRef>(value), PropertyListFormat::XML,
                                       text, failure))
            return false;
        WriteString(out, text);
    } else if (type == CFDictionaryGetTypeID()) {
        return WriteDictionary(out, static_cast<CFDictionaryRef>(value), depth, failure);
    } else if (type == CFArrayGetTypeID()) {
        return WriteArray(out, static_cast<CFArrayRef>(value), depth, failure);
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
        failure = WriteFailure::Other;
        return false;
    }
    return true;
}

bool WriteXML(CFPropertyListRef propertyList, std::string& out, WriteFailure& failure) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n";
    if (!WriteElement(out, propertyList, 0, failure))
        return false;
    out += "</plist>\n";
    return true;
}

} // namespace

namespace zb::cf {

bool XMLCarriesString(CFStringRef string) {
    return Carries(TextOfString(string), PropertyListFormat::XML);
}

bool StringTextToWrite(CFStringRef string, PropertyListFormat format, std::string_view& text,
                       WriteFailure& failure) {
    text = TextOfString(string);
    if (Carries(text, format))
        return true;
    failure = WriteFailure::TextNotCarried;
    return false;
}

bool ListEntriesToWrite(CFDictionaryRef dict, PropertyListFormat format,
                        std::vector<EntryForWriting>& entries, WriteFailure& failure) {
    entries.clear();
    dict->ListForWriting(entries);
    for (EntryForWriting& entry : entries) {
        if (entry.key == nullptr)
            continue;
        if (CFGetTypeID(entry.key) != CFStringGetTypeID()) {
            failure = WriteFailure::Other;
            return false;
        }
        entry.keyText = TextOfString(static_cast<CFStringRef>(entry.key));
    }
    // string_view compares as unsigned bytes, as strcmp does. A dictionary read from a file
    // that was written here lists its entries in order already, and a copy changed in a few
    // entries lists those last: only they are sorted, then merged in. Both steps are stable, so
    // of one key the last listed stays last.
    const auto before = [](const EntryForWriting& a, const EntryForWriting& b) {
        return a.keyText < b.keyText;
    };
    const auto sorted = std::is_sorted_until(entries.begin(), entries.end(), before);
    std::stable_sort(sorted, entries.end(), before);
    std::inplace_merge(entries.begin(), sorted, entries.end(), before);
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntryForWriting& entry = entries[i];
        if ((i + 1 < entries.size() && entries[i + 1].keyText == entry.keyText) || entry.absent)
            continue;
        // An object key is a string, UTF-8 whatever it holds; a document's text is unchecked.
        const DocumentText key = entry.key != nullptr
                                     ? (Carries(entry.keyText, format) ? DocumentText::Carried
                                                                       : DocumentText::NotCarried)
                                     : FormOf(entry.keyText, format);
        const DocumentText text =
            entry.value == nullptr ? FormOf(entry.valueText, format) : DocumentText::Carried;
        if (key == DocumentText::Absent || text == DocumentText::Absent)
            continue;
        if (key == DocumentText::NotCarried || text == DocumentText::NotCarried) {
            failure = WriteFailure::TextNotCarried;
            return false;
        }
        entries[kept++] = entry;
    }
    entries.resize(kept);
    return true;
}

bool WriteXMLPropertyList(CFPropertyListRef propertyList, std::string& out, WriteFailure* failure) {
    WriteFailure why = WriteFailure::None;
    const bool written = WriteXML(propertyList, out, why);
    if (failure != nullptr)
        *failure = why;
    return written;
}

} // namespace zb::cf
