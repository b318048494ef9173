// Writing the XML form of a property list, laid out as the platform's own writer does: tab
// indentation, one element per line, dictionary keys in byte order.
#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFData.h"
#include "CoreFoundation/CFDate.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CFNumberInternal.h"
#include "CoreFoundation/CFPropertyListInternal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

void Indent(std::string& out, int depth) {
    out.append(static_cast<size_t>(depth), '\t');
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

// The text of a string, when XML 1.0 can carry all of it. It has no form, not even a character
// reference, for U+0000, the C0 controls other than tab, line feed and carriage return, U+FFFE
// and U+FFFF: a file holding one is refused whole by strict readers, so such a text is not
// written. A string may hold U+0000, where its C string ends early: its UTF-16 length tells.
bool StringText(CFTypeRef string, std::string_view& text) {
    const auto cfString = static_cast<CFStringRef>(string);
    const char* bytes = CFStringGetCStringPtr(cfString, kCFStringEncodingUTF8);
    if (bytes == nullptr)
        return false;
    text = bytes;
    CFIndex units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return false;
        if (byte == 0xEF && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
            return false;          // U+FFFE, U+FFFF
        if ((byte & 0xC0) != 0x80) // a lead byte: one UTF-16 unit, two from four UTF-8 bytes
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units == CFStringGetLength(cfString);
}

bool WriteElement(std::string& out, CFTypeRef value, int depth);

bool WriteDictionary(std::string& out, CFDictionaryRef dict, int depth) {
    struct Entry {
        std::string_view key;
        CFTypeRef value;
    };
    struct Collect {
        std::vector<Entry> entries;
        bool failed = false;
    } collect;
    collect.entries.reserve(static_cast<size_t>(CFDictionaryGetCount(dict)));
    CFDictionaryApplyFunction(
        dict,
        [](const void* key, const void* value, void* context) {
            auto* c = static_cast<Collect*>(context);
            std::string_view text;
            if (CFGetTypeID(key) != CFStringGetTypeID() || !StringText(key, text))
                c->failed = true;
            else
                c->entries.push_back({text, value});
        },
        &collect);
    if (collect.failed)
        return false;
    if (collect.entries.empty()) {
        out += "<dict/>\n";
        return true;
    }
    // string_view compares as unsigned bytes, as strcmp does.
    std::sort(collect.entries.begin(), collect.entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    out += "<dict>\n";
    for (const Entry& entry : collect.entries) {
        Indent(out, depth + 1);
        out += "<key>";
        AppendEscaped(out, entry.key);
        out += "</key>\n";
        if (!WriteElement(out, entry.value, depth + 1))
            return false;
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
        out += "<string>";
        AppendEscaped(out, text);
        out += "</string>\n";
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
