#include "Lint.h"

#include "Command.h"
#include "KeyTarget.h"

#include "Common/Mac/PreferencePlaces.h"

#include "CoreFoundation/CFPropertyListFormats.h"
#include <CoreFoundation/CoreFoundation.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zbprefs {
namespace {

constexpr char kBinaryMagic[] = "bplist00";
// The options of the store's XML reader that change what is well-formed or what a text holds
// (the reader keeps whitespace-only text as this does wherever it can be part of a text).
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;

bool IsBinary(const std::string& bytes) {
    return bytes.compare(0, sizeof kBinaryMagic - 1, kBinaryMagic) == 0;
}

int LineAt(const std::string& bytes, ptrdiff_t offset) {
    if (offset < 0)
        return 0;
    const auto end =
        bytes.begin() + std::min<ptrdiff_t>(offset, static_cast<ptrdiff_t>(bytes.size()));
    return 1 + static_cast<int>(std::count(bytes.begin(), end, '\n'));
}

std::string TextOfElement(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

// The first fault of a text: bytes that are not UTF-8, or a character outside XML's set
// (controls other than tab, line feed and carriage return; U+FFFE and U+FFFF).
struct Fault {
    std::string text; // empty for none
    Problem::Kind kind = Problem::Fault;
};

Fault TextFault(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned codePoint = *p;
        int extra = 0;
        if (codePoint >= 0xF0 && codePoint <= 0xF4)
            extra = 3, codePoint &= 0x07;
        else if (codePoint >= 0xE0 && codePoint <= 0xEF)
            extra = 2, codePoint &= 0x0F;
        else if (codePoint >= 0xC2 && codePoint <= 0xDF)
            extra = 1, codePoint &= 0x1F;
        else if (codePoint >= 0x80)
            return {"is not valid UTF-8", Problem::LeftOut};
        if (end - p <= extra)
            return {"is not valid UTF-8", Problem::LeftOut};
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return {"is not valid UTF-8", Problem::LeftOut};
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        const unsigned smallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return {"is not valid UTF-8", Problem::LeftOut};
        if ((codePoint < 0x20 && codePoint != '\t' && codePoint != '\n' && codePoint != '\r') ||
            codePoint == 0xFFFE || codePoint == 0xFFFF) {
            char character[16];
            std::snprintf(character, sizeof character, "U+%04X", codePoint);
            return {std::string("holds the character ") + character + ", which XML cannot carry",
                    Problem::NotCarriedByXML};
        }
        p += extra + 1;
    }
    return {};
}

std::string Article(const std::string& kind) {
    return !kind.empty() && std::strchr("aeiou", kind[0]) != nullptr ? "an " : "a ";
}

std::string IgnoredKindText(const std::string& name, const std::string& subkey,
                            const std::string& kind) {
    return "the entry " + Quoted(name) +
           (subkey.empty() ? std::string() : " in subkey " + Quoted(subkey)) + " is " +
           Article(kind) + "<" + kind + ">, which the store ignores (" +
           (subkey.empty() ? "values are strings, subkeys dictionaries of strings"
                           : "a subkey holds strings") +
           ")";
}

std::string Within(const std::string& subkey) {
    return subkey.empty() ? std::string() : " in subkey " + Quoted(subkey);
}

class XMLWalk {
public:
    XMLWalk(const std::string& bytes, std::vector<Problem>& problems)
        : bytes_(bytes), problems_(problems) {}

    void Dictionary(pugi::xml_node dict, const std::string& subkey) {
        std::string name;
        for (pugi::xml_node child = dict.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (std::strcmp(child.name(), "key") == 0) {
                name = TextOfElement(child);
                Text(child, "the name " + Quoted(name) + Within(subkey), name);
                continue;
            }
            Entry(child, name, subkey);
        }
    }

private:
    void Add(pugi::xml_node at, std::string text, Problem::Kind kind) {
        problems_.push_back({LineAt(bytes_, at.offset_debug()), std::move(text), kind});
    }

    void Text(pugi::xml_node element, const std::string& what, const std::string& text) {
        const Fault fault = TextFault(text);
        if (!fault.text.empty())
            Add(element, what + " " + fault.text, fault.kind);
    }

    void Entry(pugi::xml_node value, const std::string& name, const std::string& subkey) {
        const std::string kind = value.name();
        if (kind == "string") {
            Text(value, "the value of " + Quoted(name) + Within(subkey), TextOfElement(value));
        } else if (kind == "dict" && subkey.empty()) {
            Dictionary(value, name);
        } else {
            Add(value, IgnoredKindText(name, subkey, kind), Problem::IgnoredKind);
        }
    }

    const std::string& bytes_;
    std::vector<Problem>& problems_;
};

// The element of a list's value: the child of <plist>, or the document element itself.
pugi::xml_node ValueElement(const pugi::xml_document& document) {
    pugi::xml_node root = document.document_element();
    if (root && std::strcmp(root.name(), "plist") == 0) {
        root = root.first_child();
        while (root && root.type() != pugi::node_element)
            root = root.next_sibling();
    }
    return root;
}

// The first element, in document order, that is not one of a property list's.
pugi::xml_node FirstForeignElement(pugi::xml_node node) {
    static const char* const kNames[] = {"plist", "dict", "key",   "string", "array", "integer",
                                         "real",  "true", "false", "date",   "data"};
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (std::none_of(std::begin(kNames), std::end(kNames),
                         [&](const char* name) { return std::strcmp(name, child.name()) == 0; }))
            return child;
        if (pugi::xml_node found = FirstForeignElement(child))
            return found;
    }
    return pugi::xml_node();
}

// Where a list that the reader refused went wrong: pugixml's offset for XML that is not
// well-formed, else the first element that is not one of a property list's, else the value.
int RefusalLine(const std::string& bytes) {
    if (IsBinary(bytes))
        return 0;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), kParseOptions);
    if (!parsed)
        return LineAt(bytes, parsed.offset);
    if (pugi::xml_node foreign = FirstForeignElement(document))
        return LineAt(bytes, foreign.offset_debug());
    const pugi::xml_node value = ValueElement(document);
    return value ? LineAt(bytes, value.offset_debug()) : 0;
}

void BinaryText(const std::string& what, const std::string& text, std::vector<Problem>& problems) {
    const Fault fault = TextFault(text);
    if (!fault.text.empty())
        problems.push_back({0, what + " " + fault.text, fault.kind});
}

// A binary list has no lines: the kinds of its entries and their texts.
void BinaryEntries(CFDictionaryRef dictionary, const std::string& subkey, bool inSubkey,
                   std::vector<Problem>& problems) {
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> names(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, names.data(), values.data());
    std::vector<std::pair<std::string, const void*>> entries;
    for (size_t i = 0; i < names.size(); ++i)
        entries.emplace_back(CFGetTypeID(names[i]) == CFStringGetTypeID()
                                 ? TextOf(static_cast<CFStringRef>(names[i]))
                                 : std::string(),
                             values[i]);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, value] : entries) {
        const std::string kind = PreferencePlaces::KindOf(value);
        BinaryText("the name " + Quoted(name) + Within(subkey), name, problems);
        if (kind == "string") {
            BinaryText("the value of " + Quoted(name) + Within(subkey),
                       TextOf(static_cast<CFStringRef>(value)), problems);
            continue;
        }
        if (kind == "dict" && !inSubkey)
            BinaryEntries(static_cast<CFDictionaryRef>(value), name, true, problems);
        else
            problems.push_back({0, IgnoredKindText(name, subkey, kind), Problem::IgnoredKind});
    }
}

} // namespace

std::string LintText(const Problem& problem) {
    switch (problem.kind) {
    case Problem::NotCarriedByXML:
        return problem.text + ": the store writes this file in the binary form at its next change";
    case Problem::LeftOut:
        return problem.text + ": the store reads that entry as absent, and its next change of the "
                              "file drops it";
    case Problem::Fault:
    case Problem::IgnoredKind:
        break;
    }
    return problem.text;
}

std::string FirstUncarriedCharacter(const std::string& text) {
    const Fault fault = TextFault(text);
    if (fault.kind != Problem::NotCarriedByXML)
        return std::string();
    const size_t at = fault.text.find("U+");
    return fault.text.substr(at, fault.text.find(',', at) - at);
}

std::vector<Problem> ContentProblems(const std::string& bytes) {
    std::vector<Problem> problems;
    AutoRelease<CFDataRef> data(CFDataCreate(kCFAllocatorDefault,
                                             reinterpret_cast<const UInt8*>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
    CFStringRef rawReason = nullptr;
    AutoRelease<CFTypeRef> list(CFPropertyListCreateFromXMLData(
        kCFAllocatorDefault, data.Get(), kCFPropertyListImmutable, &rawReason));
    AutoRelease<CFStringRef> reason(rawReason);
    if (!list) {
        problems.push_back(
            {RefusalLine(bytes),
             "not a property list: " + (reason ? TextOf(reason.Get()) : std::string("no data"))});
        return problems;
    }
    if (CFGetTypeID(list.Get()) != CFDictionaryGetTypeID()) {
        const std::string kind = PreferencePlaces::KindOf(list.Get());
        problems.push_back({RefusalLine(bytes), "the root is " + Article(kind) + kind +
                                                    ", not a dictionary: the store reads the file "
                                                    "as absent"});
        return problems;
    }
    if (IsBinary(bytes)) {
        std::vector<zb::cf::LeftOutEntry> leftOut;
        std::string error;
        AutoRelease<CFTypeRef> listed(
            zb::cf::CreateFromBinaryListingLeftOut(bytes.data(), bytes.size(), leftOut, error));
        for (const zb::cf::LeftOutEntry& entry : leftOut) {
            std::string where;
            for (const std::string& outer : entry.within)
                where += " in subkey " + Quoted(outer);
            problems.push_back({0,
                                entry.nameLeftOut
                                    ? "an entry" + where + " whose name " + entry.why
                                    : "the entry " + Quoted(entry.name) + where + " " + entry.why,
                                Problem::LeftOut});
        }
        BinaryEntries(static_cast<CFDictionaryRef>(list.Get()), std::string(), false, problems);
        return problems;
    }
    const size_t nulReference = zb::cf::FirstNulReference(bytes);
    if (nulReference != std::string::npos)
        problems.push_back({LineAt(bytes, static_cast<ptrdiff_t>(nulReference)),
                            "a text refers to the character U+0000, which no text of a property "
                            "list may hold",
                            Problem::LeftOut});
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size(), kParseOptions))
        return problems;
    XMLWalk(bytes, problems).Dictionary(ValueElement(document), std::string());
    return problems;
}

} // namespace zbprefs
