// Reading XML property lists: pugixml parses the document once, then dictionaries are views
// over it that build a value only when it is asked for (the preferences store re-reads its
// file at every call, so the parse must be the whole cost of reading one value).
#include "CoreFoundation/Base64Core.h"
#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFDataInternal.h"
#include "CoreFoundation/CFDate.h"
#include "CoreFoundation/CFDictionaryInternal.h"
#include "CoreFoundation/CFDocumentDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CFNumberInternal.h"
#include "CoreFoundation/CFPropertyListInternal.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using Document = std::shared_ptr<const pugi::xml_document>;

enum class Kind { Key, String, Dict, Array, Integer, Real, True, False, Date, Data, Unknown };

Kind KindOfName(const char* name) {
    switch (name[0]) {
    case 'k': // the two names of nearly every element, compared without a call
        return name[1] == 'e' && name[2] == 'y' && name[3] == '\0' ? Kind::Key : Kind::Unknown;
    case 's':
        return name[1] == 't' && name[2] == 'r' && name[3] == 'i' && name[4] == 'n' &&
                       name[5] == 'g' && name[6] == '\0'
                   ? Kind::String
                   : Kind::Unknown;
    case 'd':
        if (std::strcmp(name, "dict") == 0)
            return Kind::Dict;
        if (std::strcmp(name, "date") == 0)
            return Kind::Date;
        return std::strcmp(name, "data") == 0 ? Kind::Data : Kind::Unknown;
    case 'a':
        return std::strcmp(name, "array") == 0 ? Kind::Array : Kind::Unknown;
    case 'i':
        return std::strcmp(name, "integer") == 0 ? Kind::Integer : Kind::Unknown;
    case 'r':
        return std::strcmp(name, "real") == 0 ? Kind::Real : Kind::Unknown;
    case 't':
        return std::strcmp(name, "true") == 0 ? Kind::True : Kind::Unknown;
    case 'f':
        return std::strcmp(name, "false") == 0 ? Kind::False : Kind::Unknown;
    default:
        return Kind::Unknown;
    }
}

Kind KindOf(pugi::xml_node node) {
    return node.type() == pugi::node_element ? KindOfName(node.name()) : Kind::Unknown;
}

bool IsText(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The next element at or after `node` (whitespace-only text between elements is skipped).
pugi::xml_node NextElement(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node;
}

// The text of a leaf element. The document embeds an element's first text in the element
// itself (parse_embed_pcdata, which halves the nodes of a preference file), so the text is
// usually that value, read in place; text split by a comment or a CDATA section is joined
// into `joined`.
std::string_view TextOf(pugi::xml_node element, std::string& joined) {
    pugi::xml_node child = element.first_child();
    if (!child)
        return element.value();
    joined = element.value();
    for (; child; child = child.next_sibling())
        if (IsText(child))
            joined += child.value();
    return joined;
}

std::string_view TrimmedTextOf(pugi::xml_node element, std::string& joined) {
    std::string_view text = TextOf(element, joined);
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool ParseInteger(std::string_view text, int64_t& value, bool& isUnsigned) {
    isUnsigned = false;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc() && stop == end)
        return true;
    uint64_t unsignedValue;
    auto [ustop, uerror] = std::from_chars(text.data(), end, unsignedValue);
    if (uerror != std::errc() || ustop != end)
        return false;
    value = static_cast<int64_t>(unsignedValue);
    isUnsigned = true;
    return true;
}

bool ParseReal(std::string_view text, double& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto equalsIgnoringCase = [&](const char* word) {
        const size_t n = std::strlen(word);
        if (text.size() != n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if ((text[i] | 0x20) != word[i])
                return false;
        return true;
    };
    if (equalsIgnoringCase("inf") || equalsIgnoringCase("infinity")) {
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    if (equalsIgnoringCase("nan")) {
        value = std::nan("");
        return true;
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return false;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
        return false;
    if (negative)
        value = -value;
    return true;
}

// A <key> or <string>: text only. Whether the text is UTF-8 is found when its string is
// made (CFStringCreateWithBytes refuses anything else): such an entry reads as absent.
bool IsValidText(pugi::xml_node element) {
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (!IsText(child))
            return false;
    return true;
}

CFStringRef CreateString(std::string_view text) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// The entries of a <dict> element in document order, each with its key's text (which points
// into the document, or into `joinedKeys` for a key split by a comment or CDATA section).
struct DictEntry {
    const char* key; // NUL-terminated: XML text holds no NUL
    pugi::xml_node value;
};
struct DictIndex {
    std::vector<DictEntry> entries;
    std::vector<std::unique_ptr<std::string>> joinedKeys;
};

bool Validate(pugi::xml_node element, int depth, std::string& error);

// Lists the entries of a <dict>; with `validate`, checks the pairing of keys and values and
// every value (recursively) on the way, so that a malformed list is refused as a whole at
// parse time rather than found out value by value. One walk does both: it is most of the
// cost of reading a value beyond the parse itself.
bool IndexDictionary(pugi::xml_node dict, int depth, bool validate, DictIndex& index,
                     std::string& error) {
    // Written for few calls into pugixml per entry: this walk runs at every read.
    auto skipToElement = [](pugi::xml_node node) {
        pugi::xml_node_type type;
        while ((type = node.type()) != pugi::node_element && type != pugi::node_null)
            node = node.next_sibling();
        return node;
    };
    for (pugi::xml_node child = skipToElement(dict.first_child());
         child.type() != pugi::node_null;) {
        pugi::xml_node value = skipToElement(child.next_sibling());
        const bool hasValue = value.type() != pugi::node_null;
        // Usually a key's text is embedded in its element whole; otherwise it is joined.
        const bool plainKey = child.first_child().type() == pugi::node_null;
        const char* key;
        if (plainKey) {
            key = child.value();
        } else {
            std::string joined;
            TextOf(child, joined);
            index.joinedKeys.push_back(std::make_unique<std::string>(std::move(joined)));
            key = index.joinedKeys.back()->c_str();
        }
        if (validate) {
            if (KindOfName(child.name()) != Kind::Key) {
                error = "a <dict> entry without a <key>";
                return false;
            }
            if (!plainKey && !IsValidText(child)) {
                error = "a <key> holds markup";
                return false;
            }
            const Kind kind = hasValue ? KindOfName(value.name()) : Kind::Key;
            if (kind == Kind::Key) {
                error = "a <key> without a value";
                return false;
            }
            // The common value, a string whose text is embedded whole, needs no more check.
            const bool plainString =
                kind == Kind::String && value.first_child().type() == pugi::node_null;
            if (!plainString && !Validate(value, depth + 1, error))
                return false;
        }
        index.entries.push_back({key, value});
        if (!hasValue)
            break;
        child = skipToElement(value.next_sibling());
    }
    return true;
}

// Whether the text of a <data> element is Base64 as property lists write it: alphabet
// characters, pads and whitespace.
bool IsDataText(std::string_view text) {
    for (char c : text)
        if (!zb::base64core::IsAlphabetCharacter(c) && c != zb::base64core::kPad && c != ' ' &&
            c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

// Whether a leaf element (one that holds no value elements) is well formed: text only, and
// text that its kind can read; <true/> and <false/> hold no element.
bool IsWellFormedLeaf(pugi::xml_node element, Kind kind) {
    std::string joined;
    switch (kind) {
    case Kind::String:
        return IsValidText(element);
    case Kind::Integer: {
        int64_t value;
        bool isUnsigned;
        return IsValidText(element) &&
               ParseInteger(TrimmedTextOf(element, joined), value, isUnsigned);
    }
    case Kind::Real: {
        double value;
        return IsValidText(element) && ParseReal(TrimmedTextOf(element, joined), value);
    }
    case Kind::True:
    case Kind::False:
        return !NextElement(element.first_child());
    case Kind::Date: {
        double value;
        return IsValidText(element) &&
               zb::cf::ParsePropertyListDate(std::string(TrimmedTextOf(element, joined)).c_str(),
                                             value);
    }
    case Kind::Data:
        return IsValidText(element) && IsDataText(TextOf(element, joined));
    case Kind::Dict:
    case Kind::Array:
    case Kind::Key:
    case Kind::Unknown:
        break;
    }
    return false;
}

// Checks every element of an <array>, one level deeper.
bool ValidateArray(pugi::xml_node array, int depth, std::string& error) {
    for (pugi::xml_node child = NextElement(array.first_child()); child;
         child = NextElement(child.next_sibling()))
        if (!Validate(child, depth + 1, error))
            return false;
    return true;
}

// Checks an element and everything in it.
bool Validate(pugi::xml_node element, int depth, std::string& error) {
    if (depth > zb::cf::kMaxPropertyListDepth) {
        error = "property list nested too deep";
        return false;
    }
    const Kind kind = KindOf(element);
    if (kind == Kind::Dict) {
        DictIndex index;
        return IndexDictionary(element, depth, true, index, error);
    }
    if (kind == Kind::Array)
        return ValidateArray(element, depth, error);
    if (IsWellFormedLeaf(element, kind))
        return true;
    error = std::string("not a property-list value: <") + element.name() + ">";
    return false;
}

CFTypeRef CreateObject(const Document& document, pugi::xml_node element, bool mutableContainers);

// A dictionary of the document: its entries are the <key> and value elements of a <dict>.
class XMLDictionary final : public zb::cf::DocumentDictionary {
public:
    XMLDictionary(Document document, DictIndex index)
        : DocumentDictionary(index.entries.size()), document_(std::move(document)),
          index_(std::move(index)) {}

private:
    std::string_view KeyText(size_t entry) const override { return index_.entries[entry].key; }
    CFTypeRef CreateValue(size_t entry) const override {
        return CreateObject(document_, index_.entries[entry].value, false);
    }
    // The usual string value: its text embedded whole in the element.
    bool StringText(size_t entry, std::string_view& text) const override {
        const pugi::xml_node value = index_.entries[entry].value;
        if (value.type() != pugi::node_element || KindOfName(value.name()) != Kind::String ||
            value.first_child().type() != pugi::node_null)
            return false;
        text = value.value();
        return true;
    }

    const Document document_;
    const DictIndex index_;
};

CFTypeRef CreateArray(const Document& document, pugi::xml_node element, bool mutableContainers) {
    zb::cf::ObjectList items;
    for (pugi::xml_node child = NextElement(element.first_child()); child;
         child = NextElement(child.next_sibling())) {
        CFTypeRef item = CreateObject(document, child, mutableContainers);
        if (item == nullptr)
            return nullptr;
        items.objects.push_back(item);
    }
    return items.CreateArray();
}

CFTypeRef CreateObject(const Document& document, pugi::xml_node element, bool mutableContainers) {
    std::string joined;
    switch (KindOf(element)) {
    case Kind::Key:
    case Kind::String:
        return CreateString(TextOf(element, joined));
    case Kind::Dict: {
        DictIndex index;
        std::string unused;
        IndexDictionary(element, 0, false, index, unused); // validated with the whole list
        CFDictionaryRef view = zb::cf::NewObject<XMLDictionary>(document, std::move(index));
        if (view == nullptr || !mutableContainers)
            return view;
        CFTypeRef copy = zb::cf::CreateMutableContainersCopy(view);
        CFRelease(view);
        return copy;
    }
    case Kind::Array:
        return CreateArray(document, element, mutableContainers);
    case Kind::Integer: {
        int64_t value = 0;
        bool isUnsigned = false;
        ParseInteger(TrimmedTextOf(element, joined), value, isUnsigned);
        if (isUnsigned)
            return zb::cf::CreateUnsignedNumber(static_cast<uint64_t>(value));
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
    }
    case Kind::Real: {
        double value = 0;
        ParseReal(TrimmedTextOf(element, joined), value);
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
    }
    case Kind::True:
        return CFRetain(kCFBooleanTrue);
    case Kind::False:
        return CFRetain(kCFBooleanFalse);
    case Kind::Date: {
        double at = 0;
        zb::cf::ParsePropertyListDate(std::string(TrimmedTextOf(element, joined)).c_str(), at);
        return CFDateCreate(nullptr, at);
    }
    case Kind::Data: {
        std::string_view text = TextOf(element, joined);
        std::string bytes;
        zb::cf::DecodePropertyListData(text, bytes);
        return zb::cf::CreateDataTakingBytes(std::move(bytes));
    }
    case Kind::Unknown:
        break;
    }
    return nullptr;
}

// pugixml decodes a character reference to U+0000 ("&#0;", "&#x00;") into a NUL byte, where
// the text's C string then ends: keys "a&#0;b" and "a&#0;c" both read as "a", and a rewrite
// cuts a value short. XML 1.0 allows no such reference. Each one is replaced by the byte 0xFF,
// which is never UTF-8, so that its key or string reads as absent like any text that is not
// UTF-8. The length of such a reference at `at` (which starts "&#"), else 0.
size_t NulReferenceLength(std::string_view text, size_t at) {
    size_t i = at + 2;
    if (i < text.size() && text[i] == 'x')
        ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] == '0')
        ++i;
    return i > digits && i < text.size() && text[i] == ';' ? i + 1 - at : 0;
}

bool HasNulReference(std::string_view text) {
    for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2))
        if (NulReferenceLength(text, at) != 0)
            return true;
    return false;
}

// Comments, CDATA sections and processing instructions hold no references: they are copied
// as they are.
std::string ReplaceNulReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    auto copyThrough = [&](std::string_view end) {
        size_t stop = text.find(end, i);
        stop = stop == std::string_view::npos ? text.size() : stop + end.size();
        out.append(text.substr(i, stop - i));
        i = stop;
    };
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        size_t length;
        if (rest.starts_with("<!--")) {
            copyThrough("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            copyThrough("]]>");
        } else if (rest.starts_with("<?")) {
            copyThrough("?>");
        } else if (rest.starts_with("&#") && (length = NulReferenceLength(text, i)) != 0) {
            out += '\xFF';
            i += length;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Whether the document holds a CDATA section, a comment or a processing instruction (other than
// a declaration at its very start): markup that may split an element's text.
bool SplitsTexts(std::string_view document) {
    return document.find("<![CDATA[") != std::string_view::npos ||
           document.find("<!--") != std::string_view::npos ||
           document.find("<?", 1) != std::string_view::npos;
}

} // namespace

namespace zb::cf {

size_t FirstNulReference(std::string_view document) {
    for (size_t i = 0; i < document.size();) {
        const std::string_view rest = document.substr(i);
        auto skipThrough = [&](std::string_view end) {
            const size_t stop = document.find(end, i);
            i = stop == std::string_view::npos ? document.size() : stop + end.size();
        };
        if (rest.starts_with("<!--"))
            skipThrough("-->");
        else if (rest.starts_with("<![CDATA["))
            skipThrough("]]>");
        else if (rest.starts_with("<?"))
            skipThrough("?>");
        else if (rest.starts_with("&#") && NulReferenceLength(document, i) != 0)
            return i;
        else
            ++i;
    }
    return std::string_view::npos;
}

CFPropertyListRef CreateFromXMLPropertyListDocument(const char* bytes, size_t size,
                                                    std::string& error) {
    std::string replaced;
    if (HasNulReference(std::string_view(bytes, size))) {
        replaced = ReplaceNulReferences(std::string_view(bytes, size));
        bytes = replaced.data();
        size = replaced.size();
    }
    auto document = std::make_shared<pugi::xml_document>();
    // An element's text is all of its character data, whitespace included. pugixml drops text
    // that is whitespace alone unless told to keep it; kept everywhere, the indentation between
    // elements doubles the parse, and it can only be a text's part beside a CDATA section, a
    // comment or a processing instruction (which split a text into pieces): so a document with
    // none of them keeps it only as an element's whole content (a value of spaces).
    const unsigned options =
        pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_embed_pcdata |
        (SplitsTexts(std::string_view(bytes, size)) ? pugi::parse_ws_pcdata
                                                    : pugi::parse_ws_pcdata_single);
    pugi::xml_parse_result parsed = document->load_buffer(bytes, size, options);
    if (!parsed) {
        error = std::string("not well-formed XML: ") + parsed.description();
        return nullptr;
    }
    pugi::xml_node root = document->document_element();
    if (root && std::strcmp(root.name(), "plist") == 0) {
        root = NextElement(root.first_child());
        if (root && NextElement(root.next_sibling())) {
            error = "<plist> holds more than one value";
            return nullptr;
        }
    }
    if (!root) {
        error = "no property-list value";
        return nullptr;
    }
    // The root dictionary (the usual case) is indexed by the validating walk itself.
    CFTypeRef object;
    if (KindOf(root) == Kind::Dict) {
        DictIndex index;
        if (!IndexDictionary(root, 0, true, index, error))
            return nullptr;
        object = NewObject<XMLDictionary>(std::move(document), std::move(index));
    } else {
        if (!Validate(root, 0, error))
            return nullptr;
        object = CreateObject(document, root, false);
    }
    if (object == nullptr)
        error = "a text is not valid UTF-8, or memory ran out";
    return object;
}

} // namespace zb::cf
