// Reading XML property lists: pugixml parses the document once, then dictionaries are views
// over it that build a value only when it is asked for (the preferences store re-reads its
// file at every call, so the parse must be the whole cost of reading one value).
#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFDataInternal.h"
#include "CoreFoundation/CFDate.h"
#include "CoreFoundation/CFDictionaryInternal.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CFNumberInternal.h"
#include "CoreFoundation/CFPropertyListInternal.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Document = std::shared_ptr<const pugi::xml_document>;

enum class Kind { Key, String, Dict, Array, Integer, Real, True, False, Date, Data, Unknown };

Kind KindOf(pugi::xml_node node) {
    if (node.type() != pugi::node_element)
        return Kind::Unknown;
    const char* name = node.name();
    switch (name[0]) {
    case 'k':
        return std::strcmp(name, "key") == 0 ? Kind::Key : Kind::Unknown;
    case 's':
        return std::strcmp(name, "string") == 0 ? Kind::String : Kind::Unknown;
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

bool IsText(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The next element at or after `node` (whitespace-only text between elements is skipped).
pugi::xml_node NextElement(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node;
}

// The text of a leaf element. Usually its single text child, read in place; text split by a
// comment or a CDATA section is joined into `joined`.
std::string_view TextOf(pugi::xml_node element, std::string& joined) {
    pugi::xml_node first = element.first_child();
    if (!first)
        return {};
    if (!first.next_sibling())
        return first.value();
    joined.clear();
    for (pugi::xml_node child = first; child; child = child.next_sibling())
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

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time: most preference text is ASCII.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        size_t extra;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) <= extra || p[1] < low || p[1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return false;
        p += extra + 1;
    }
    return true;
}

// A <key> or <string>: text only, and UTF-8.
bool IsValidText(pugi::xml_node element) {
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (!IsText(child) || !IsUtf8(child.value()))
            return false;
    return true;
}

CFStringRef CreateString(std::string_view text) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// Checks the whole tree once at parse time, so that a malformed list is refused as a whole
// rather than found out value by value.
bool Validate(pugi::xml_node element, int depth, std::string& error) {
    if (depth > zb::cf::kMaxPropertyListDepth) {
        error = "property list nested too deep";
        return false;
    }
    const Kind kind = KindOf(element);
    auto onlyText = [&]() {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            if (!IsText(child))
                return false;
        return true;
    };
    std::string joined;
    switch (kind) {
    case Kind::String:
        if (IsValidText(element))
            return true;
        break;
    case Kind::Dict:
        for (pugi::xml_node child = NextElement(element.first_child()); child;) {
            if (KindOf(child) != Kind::Key) {
                error = "a <dict> entry without a <key>";
                return false;
            }
            if (!IsValidText(child)) {
                error = "a <key> holds markup or text that is not UTF-8";
                return false;
            }
            pugi::xml_node value = NextElement(child.next_sibling());
            if (!value || KindOf(value) == Kind::Key) {
                error = "a <key> without a value";
                return false;
            }
            if (!Validate(value, depth + 1, error))
                return false;
            child = NextElement(value.next_sibling());
        }
        return true;
    case Kind::Array:
        for (pugi::xml_node child = NextElement(element.first_child()); child;
             child = NextElement(child.next_sibling()))
            if (!Validate(child, depth + 1, error))
                return false;
        return true;
    case Kind::Integer: {
        int64_t value;
        bool isUnsigned;
        if (onlyText() && ParseInteger(TrimmedTextOf(element, joined), value, isUnsigned))
            return true;
        break;
    }
    case Kind::Real: {
        double value;
        if (onlyText() && ParseReal(TrimmedTextOf(element, joined), value))
            return true;
        break;
    }
    case Kind::True:
    case Kind::False:
        if (!NextElement(element.first_child()))
            return true;
        break;
    case Kind::Date: {
        double value;
        if (onlyText() && zb::cf::ParsePropertyListDate(
                              std::string(TrimmedTextOf(element, joined)).c_str(), value))
            return true;
        break;
    }
    case Kind::Data: {
        if (!onlyText())
            break;
        std::string_view text = TextOf(element, joined);
        bool valid = true;
        for (char c : text) {
            const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                  (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
            if (!alphabet && c != ' ' && c != '\t' && c != '\r' && c != '\n')
                valid = false;
        }
        if (valid)
            return true;
        break;
    }
    case Kind::Key:
    case Kind::Unknown:
        break;
    }
    error = std::string("not a property-list value: <") + element.name() + ">";
    return false;
}

CFTypeRef CreateObject(const Document& document, pugi::xml_node element, bool mutableContainers);

// A dictionary of the document: its entries are the <key> and value elements of `element`.
// Objects are built on first use and kept for the dictionary's life (the Get rule lends
// them out); a mutex guards that cache, so the dictionary is safe to read from many threads.
class XMLDictionary final : public __CFDictionary {
public:
    XMLDictionary(Document document, pugi::xml_node element)
        : document_(std::move(document)), element_(element) {}
    ~XMLDictionary() override {
        for (const auto& [node, object] : objects_)
            CFRelease(object);
    }

    CFIndex Count() const override {
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            return static_cast<CFIndex>(Entries().size());
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }

    const CFDictionaryKeyCallBacks& KeyCallBacks() const override {
        return kCFTypeDictionaryKeyCallBacks;
    }
    const CFDictionaryValueCallBacks& ValueCallBacks() const override {
        return kCFTypeDictionaryValueCallBacks;
    }

    // Out of memory, an entry reads as absent and an enumeration stops short.
    const void* Find(const void* key, bool* found) const override {
        *found = false;
        try {
            return FindEntry(key, found);
        } catch (const std::bad_alloc&) {
            *found = false;
            return nullptr;
        }
    }

    void Apply(CFDictionaryApplierFunction applier, void* context) const override {
        std::vector<std::pair<const void*, const void*>> pairs;
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& [keyNode, valueNode] : Entries()) {
                const void* key = Materialize(keyNode);
                const void* value = Materialize(valueNode);
                if (key != nullptr && value != nullptr)
                    pairs.emplace_back(key, value);
            }
        } catch (const std::bad_alloc&) {
            return;
        }
        for (const auto& [key, value] : pairs)
            applier(key, value, context);
    }

private:
    const void* FindEntry(const void* key, bool* found) const {
        if (CFGetTypeID(key) != CFStringGetTypeID())
            return nullptr;
        const char* wanted =
            CFStringGetCStringPtr(static_cast<CFStringRef>(key), kCFStringEncodingUTF8);
        if (wanted == nullptr)
            return nullptr;
        const size_t wantedSize = std::strlen(wanted);
        // The last entry of a name wins, as when the entries are added one by one.
        pugi::xml_node match;
        std::string joined;
        for (pugi::xml_node child = NextElement(element_.first_child()); child;) {
            pugi::xml_node value = NextElement(child.next_sibling());
            const std::string_view name = TextOf(child, joined);
            if (name.size() == wantedSize && std::memcmp(name.data(), wanted, wantedSize) == 0)
                match = value;
            child = NextElement(value.next_sibling());
        }
        if (!match)
            return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        const void* object = Materialize(match);
        *found = object != nullptr;
        return object;
    }

    // The entries without the earlier ones of a repeated name (mutex held).
    const std::vector<std::pair<pugi::xml_node, pugi::xml_node>>& Entries() const {
        if (entriesReady_)
            return entries_;
        entries_.clear(); // a build cut short by memory leaves nothing half done
        std::unordered_map<std::string, size_t> indexOfName;
        std::string joined;
        for (pugi::xml_node child = NextElement(element_.first_child()); child;) {
            pugi::xml_node value = NextElement(child.next_sibling());
            auto [slot, added] =
                indexOfName.try_emplace(std::string(TextOf(child, joined)), entries_.size());
            if (added)
                entries_.emplace_back(child, value);
            else
                entries_[slot->second] = {child, value};
            child = NextElement(value.next_sibling());
        }
        entriesReady_ = true;
        return entries_;
    }

    // The object of a key or value element, built once (mutex held); null when it cannot be.
    const void* Materialize(pugi::xml_node node) const {
        auto cached = objects_.find(node.internal_object());
        if (cached != objects_.end())
            return cached->second;
        CFTypeRef object = KindOf(node) == Kind::Key ? CFTypeRef(CreateStringOf(node))
                                                     : CreateObject(document_, node, false);
        if (object != nullptr)
            objects_.emplace(node.internal_object(), object);
        return object;
    }

    static CFStringRef CreateStringOf(pugi::xml_node node) {
        std::string joined;
        return CreateString(TextOf(node, joined));
    }

    const Document document_;
    const pugi::xml_node element_;
    mutable std::mutex mutex_;
    mutable std::unordered_map<const void*, CFTypeRef> objects_;
    mutable std::vector<std::pair<pugi::xml_node, pugi::xml_node>> entries_;
    mutable bool entriesReady_ = false;
};

CFTypeRef CreateArray(const Document& document, pugi::xml_node element, bool mutableContainers) {
    std::vector<CFTypeRef> items;
    bool failed = false;
    for (pugi::xml_node child = NextElement(element.first_child()); child && !failed;
         child = NextElement(child.next_sibling())) {
        CFTypeRef item = CreateObject(document, child, mutableContainers);
        if (item == nullptr)
            failed = true;
        else
            items.push_back(item);
    }
    CFArrayRef array =
        failed ? nullptr
               : CFArrayCreate(nullptr, items.data(), static_cast<CFIndex>(items.size()),
                               &kCFTypeArrayCallBacks);
    for (CFTypeRef item : items)
        CFRelease(item);
    return array;
}

CFTypeRef CreateObject(const Document& document, pugi::xml_node element, bool mutableContainers) {
    std::string joined;
    switch (KindOf(element)) {
    case Kind::Key:
    case Kind::String:
        return CreateString(TextOf(element, joined));
    case Kind::Dict: {
        CFDictionaryRef view = zb::cf::NewObject<XMLDictionary>(document, element);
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
        if (!zb::cf::DecodePropertyListData(text.data(), text.size(), bytes))
            return nullptr;
        return zb::cf::CreateDataTakingBytes(std::move(bytes));
    }
    case Kind::Unknown:
        break;
    }
    return nullptr;
}

} // namespace

namespace zb::cf {

CFPropertyListRef CreateFromXMLPropertyList(const char* bytes, size_t size, std::string& error) {
    auto document = std::make_shared<pugi::xml_document>();
    // Whitespace-only text is kept where it is an element's whole content (a value of spaces),
    // and dropped between elements (indentation).
    const unsigned options =
        pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata_single;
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
    if (!Validate(root, 0, error))
        return nullptr;
    CFTypeRef object = CreateObject(document, root, false);
    if (object == nullptr)
        error = "a text is not valid UTF-8";
    return object;
}

} // namespace zb::cf
