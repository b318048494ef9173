/*
 * Turns the bytes of a property list into a list of problems, each with its position, and words
 * them for a report. ContentProblems chooses the binary or the XML path by the leading bytes; on
 * both paths the store's own reader judges the list first, and a refused list or a root that is no
 * dictionary ends the check with one problem. An accepted list is then walked entry by entry, to
 * the depth of one subkey, with TextFault judging each name and string value met on the way. Both
 * paths append to one vector as they go and sort it by position at the end.
 */
#include "Lint.h"

#include "Command.h"
#include "KeyTarget.h"

#include "Common/Mac/PreferenceFiles.h"

#include "CoreFoundation/CFPropertyListFormats.h"
#include <CoreFoundation/CoreFoundation.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>
#include <tuple>

namespace zbprefs {
namespace {

constexpr char kBinaryMagic[] = "bplist00";
// The options of the store's XML reader that change what is well-formed or what a text holds
// (the reader keeps whitespace-only text as this does wherever it can be part of a text).
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;

// The terminating NUL of the constant is left out of the comparison. Bytes shorter than the magic,
// an empty file among them, compare unequal and so take the XML path.
bool IsBinary(const std::string& bytes) {
    return bytes.compare(0, sizeof kBinaryMagic - 1, kBinaryMagic) == 0;
}

// The line and column of an offset into an XML list; no position for a negative offset.
Position PositionAt(const std::string& bytes, ptrdiff_t offset) {
    Position at;
    if (offset < 0)
        return at;
    // An offset past the end is clamped to the end, so the searches below stay inside the bytes.
    const auto end =
        bytes.begin() + std::min<ptrdiff_t>(offset, static_cast<ptrdiff_t>(bytes.size()));
    const auto lineStart = std::find(std::make_reverse_iterator(end), bytes.rend(), '\n').base();
    at.line = 1 + static_cast<int>(std::count(bytes.begin(), end, '\n'));
    // Characters, not bytes: the bytes that do not continue a UTF-8 character.
    at.column = 1 + static_cast<int>(std::count_if(lineStart, end, [](char c) {
                    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                }));
    return at;
}

// Line and column stay 0, which is how Located tells a binary position from one in XML.
Position ByteAt(size_t offset) {
    Position at;
    at.byte = static_cast<ptrdiff_t>(offset);
    return at;
}

// Where an element starts: its "<", one byte before the name that pugixml points to.
ptrdiff_t ElementOffset(pugi::xml_node element) {
    const ptrdiff_t name = element.offset_debug();
    // A negative offset, pugixml's answer when it knows none, passes through unchanged, and
    // PositionAt then gives no position.
    return name > 0 && element.type() == pugi::node_element ? name - 1 : name;
}

// A CDATA section splits an element's text into several nodes, so they are joined:
// "a<![CDATA[b]]>c" gives "abc". Only direct children count; text inside a nested element is not
// taken.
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

// Decodes by length, not up to a NUL, so a U+0000 inside the text is found too. The first fault
// ends the scan, and its kind tells the caller whether the entry is lost (LeftOut) or only forces
// the binary form (NotCarriedByXML).
Fault TextFault(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        unsigned codePoint = *p;
        int extra = 0;
        // The lead byte gives the number of bytes to follow and the top bits of the character.
        // Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 cannot start a character and fall
        // to the last branch; plain ASCII passes all of them with no extra bytes.
        if (codePoint >= 0xF0 && codePoint <= 0xF4)
            extra = 3, codePoint &= 0x07;
        else if (codePoint >= 0xE0 && codePoint <= 0xEF)
            extra = 2, codePoint &= 0x0F;
        else if (codePoint >= 0xC2 && codePoint <= 0xDF)
            extra = 1, codePoint &= 0x1F;
        else if (codePoint >= 0x80)
            return {"is not valid UTF-8", Problem::LeftOut};
        // A sequence cut off by the end of the text must be caught here, before the loop reads the
        // bytes after the lead.
        if (end - p <= extra)
            return {"is not valid UTF-8", Problem::LeftOut};
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return {"is not valid UTF-8", Problem::LeftOut};
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends
            // as 0x20AC.
            codePoint = (codePoint << 6) | (p[i] & 0x3F);
        }
        // The smallest character that needs each number of extra bytes; a lower one is an overlong
        // form, as E0 80 80, which decodes to 0 where 0x800 is the least. The same test refuses
        // surrogates and F4 90 80 80, which decodes to 0x110000.
        const unsigned smallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return {"is not valid UTF-8", Problem::LeftOut};
        if ((codePoint < 0x20 && codePoint != '\t' && codePoint != '\n' && codePoint != '\r') ||
            codePoint == 0xFFFE || codePoint == 0xFFFF) {
            // The characters that get here are at most U+FFFF, so the text is six characters and
            // its NUL.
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
    // The test for empty comes first because strchr also matches the terminating NUL, which is
    // what kind[0] is for an empty kind.
    return !kind.empty() && std::strchr("aeiou", kind[0]) != nullptr ? "an " : "a ";
}

std::string IgnoredKindText(const std::string& name, const std::string& subkey,
                            const std::string& kind) {
    // An empty subkey selects the wording for the root, where dictionaries are allowed as well as
    // strings. An integer in a subkey is "an <integer>", with the rule that a subkey holds
    // strings.
    return "the entry " + Quoted(name) +
           (subkey.empty() ? std::string() : " in subkey " + Quoted(subkey)) + " is " +
           Article(kind) + "<" + kind + ">, which the store ignores (" +
           (subkey.empty() ? "values are strings, subkeys dictionaries of strings"
                           : "a subkey holds strings") +
           ")";
}

std::string Within(const std::string& subkey) {
    // The text starts with a space so that callers can append it directly to a quoted name.
    return subkey.empty() ? std::string() : " in subkey " + Quoted(subkey);
}

// Walks the pugixml tree of a list that the store's reader has already accepted. It keeps
// references to the bytes and the vector, so both must outlive it; the bytes must be those the
// tree was parsed from, since positions are counted in them.
class XMLWalk {
public:
    XMLWalk(const std::string& bytes, std::vector<Problem>& problems)
        : bytes_(bytes), problems_(problems) {}

    void Dictionary(pugi::xml_node dict, const std::string& subkey) {
        std::string name;
        for (pugi::xml_node child = dict.first_child(); child; child = child.next_sibling()) {
            // Whitespace between elements is kept as text nodes under kParseOptions and has to be
            // skipped.
            if (child.type() != pugi::node_element)
                continue;
            if (std::strcmp(child.name(), "key") == 0) {
                // The name is held until the value element that follows it. This pairing leans on
                // the reader's acceptance of the list; nothing here checks that names and values
                // alternate.
                name = TextOfElement(child);
                Text(child, "the name " + Quoted(name) + Within(subkey), name);
                continue;
            }
            Entry(child, name, subkey);
        }
    }

private:
    void Add(pugi::xml_node at, std::string text, Problem::Kind kind) {
        // The position is the start of the element, not of the faulty character within its text.
        problems_.push_back({PositionAt(bytes_, ElementOffset(at)), std::move(text), kind});
    }

    void Text(pugi::xml_node element, const std::string& what, const std::string& text) {
        const Fault fault = TextFault(text);
        if (!fault.text.empty())
            Add(element, what + " " + fault.text, fault.kind);
    }

    void Entry(pugi::xml_node value, const std::string& name, const std::string& subkey) {
        // The element's own name is the kind, so a boolean is reported as "true" or "false".
        const std::string kind = value.name();
        if (kind == "string") {
            Text(value, "the value of " + Quoted(name) + Within(subkey), TextOfElement(value));
        } else if (kind == "dict" && subkey.empty()) {
            // The entry's name becomes the subkey, so a dictionary found inside it fails the test
            // above and is reported as ignored. The walk thus goes one level down at most, and the
            // contents of arrays and deeper dictionaries are not looked at.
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
        // Whitespace may come before the value inside <plist>. An empty <plist> leaves a null
        // node, which callers have to expect.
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
        // An element is tested before its children, so an unknown parent is found ahead of an
        // unknown element inside it.
        if (std::none_of(std::begin(kNames), std::end(kNames),
                         [&](const char* name) { return std::strcmp(name, child.name()) == 0; }))
            return child;
        if (pugi::xml_node found = FirstForeignElement(child))
            return found;
    }
    return pugi::xml_node();
}

// Where an XML list that the reader refused went wrong: pugixml's offset for XML that is not
// well-formed, else the first element that is not one of a property list's, else the value.
Position RefusalPosition(const std::string& bytes) {
    // Also called for a list that the reader accepted but whose root is no dictionary; that one
    // normally passes the first two tests and gets the position of its value.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), kParseOptions);
    if (!parsed)
        return PositionAt(bytes, parsed.offset);
    if (pugi::xml_node foreign = FirstForeignElement(document))
        return PositionAt(bytes, ElementOffset(foreign));
    const pugi::xml_node value = ValueElement(document);
    return value ? PositionAt(bytes, ElementOffset(value)) : Position();
}

// The objects of a binary list's entries, by the names of their dictionaries and their own.
class BinaryOffsets {
public:
    // The map points into the given vector, which must stay alive and unchanged for as long as
    // this object is used.
    explicit BinaryOffsets(const std::vector<zb::cf::ReadEntry>& read) {
        for (const zb::cf::ReadEntry& entry : read) {
            std::vector<std::string> path = entry.within;
            path.push_back(entry.name);
            // The path is the key, so equal names at different depths stay apart: {"Size"} at the
            // root and {"Window", "Size"} in a subkey.
            entries_[std::move(path)] = &entry; // a name met twice: the reader keeps the last
        }
    }
    // The position of an entry's name or of its value (an entry the reader kept is listed).
    Position Of(const std::string& subkey, bool inSubkey, const std::string& name,
                bool ofName) const {
        std::vector<std::string> path;
        // The flag, not the text, decides the depth: a subkey with an empty name gives {"",
        // "Size"}, which differs from the root's {"Size"}.
        if (inSubkey)
            path.push_back(subkey);
        path.push_back(name);
        const auto found = entries_.find(path);
        // An entry that is not listed still gets its problem reported, only without a position.
        if (found == entries_.end())
            return Position();
        return ByteAt(ofName ? found->second->nameOffset : found->second->valueOffset);
    }

private:
    std::map<std::vector<std::string>, const zb::cf::ReadEntry*> entries_;
};

void BinaryText(const Position& at, const std::string& what, const std::string& text,
                std::vector<Problem>& problems) {
    const Fault fault = TextFault(text);
    if (!fault.text.empty())
        problems.push_back({at, what + " " + fault.text, fault.kind});
}

// The kinds of a binary list's entries and their texts.
void BinaryEntries(CFDictionaryRef dictionary, const std::string& subkey, bool inSubkey,
                   const BinaryOffsets& offsets, std::vector<Problem>& problems) {
    const CFIndex count = CFDictionaryGetCount(dictionary);
    // Core Foundation writes exactly this many pointers into each array, so both must have their
    // full size beforehand. The pointers are borrowed from the dictionary and need no release.
    std::vector<const void*> names(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, names.data(), values.data());
    std::vector<std::pair<std::string, const void*>> entries;
    // Names and values are matched by index. TextOf takes a string only, so a name of another type
    // becomes the empty text.
    for (size_t i = 0; i < names.size(); ++i)
        entries.emplace_back(CFGetTypeID(names[i]) == CFStringGetTypeID()
                                 ? TextOf(static_cast<CFStringRef>(names[i]))
                                 : std::string(),
                             values[i]);
    // A dictionary hands out its entries in no fixed order. Sorting by name makes the output
    // repeatable, also where several entries share one object and so one offset, since the later
    // sort by offset is stable.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, value] : entries) {
        const std::string kind = PreferenceFiles::KindOf(value);
        const Position valueAt = offsets.Of(subkey, inSubkey, name, false);
        BinaryText(offsets.Of(subkey, inSubkey, name, true),
                   "the name " + Quoted(name) + Within(subkey), name, problems);
        if (kind == "string") {
            BinaryText(valueAt, "the value of " + Quoted(name) + Within(subkey),
                       TextOf(static_cast<CFStringRef>(value)), problems);
            continue;
        }
        // Only a dictionary at the root is entered, so the recursion is one level deep at most.
        if (kind == "dict" && !inSubkey)
            BinaryEntries(static_cast<CFDictionaryRef>(value), name, true, offsets, problems);
        else
            problems.push_back(
                {valueAt, IgnoredKindText(name, subkey, kind), Problem::IgnoredKind});
    }
}

std::string NotADictionary(CFTypeRef list) {
    const std::string kind = PreferenceFiles::KindOf(list);
    return "the root is " + Article(kind) + kind +
           ", not a dictionary: the store reads the file "
           "as absent";
}

std::vector<Problem> BinaryProblems(const std::string& bytes) {
    // The store's own binary reader, which says where its objects lie.
    std::vector<Problem> problems;
    // Filled in by the read below, also when it refuses the list: refusedAt is then the only
    // position there is.
    zb::cf::BinaryListing listing;
    std::string error;
    AutoRelease<CFTypeRef> list(
        zb::cf::CreateFromBinaryListing(bytes.data(), bytes.size(), listing, error));
    if (!list) {
        problems.push_back({ByteAt(listing.refusedAt), "not a property list: " + error});
        return problems;
    }
    if (CFGetTypeID(list.Get()) != CFDictionaryGetTypeID()) {
        problems.push_back({ByteAt(listing.topObjectAt), NotADictionary(list.Get())});
        return problems;
    }
    // These entries are reported from the listing because the reader leaves them out of the
    // dictionary, where BinaryEntries would not meet them.
    for (const zb::cf::LeftOutEntry& entry : listing.leftOut) {
        std::string where;
        // The enclosing names are added from the first in the path to the last.
        for (const std::string& outer : entry.within)
            where += " in subkey " + Quoted(outer);
        problems.push_back({ByteAt(entry.offset),
                            entry.nameLeftOut
                                ? "an entry" + where + " whose name " + entry.why
                                : "the entry " + Quoted(entry.name) + where + " " + entry.why,
                            Problem::LeftOut});
    }
    // The lookup built here lives until the call returns, and the listing it points into lives
    // longer.
    BinaryEntries(static_cast<CFDictionaryRef>(list.Get()), std::string(), false,
                  BinaryOffsets(listing.read), problems);
    // Puts the left-out entries, added first, among the others. Problems without an offset have -1
    // and come first.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return a.at.byte < b.at.byte; });
    return problems;
}

std::vector<Problem> XMLProblems(const std::string& bytes) {
    std::vector<Problem> problems;
    AutoRelease<CFDataRef> data(CFDataCreate(kCFAllocatorDefault,
                                             reinterpret_cast<const UInt8*>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
    // The reader hands over a reason that the caller must release; the wrapper takes it right
    // after the call so that every return below frees it.
    CFStringRef rawReason = nullptr;
    AutoRelease<CFTypeRef> list(CFPropertyListCreateFromXMLData(
        kCFAllocatorDefault, data.Get(), kCFPropertyListImmutable, &rawReason));
    AutoRelease<CFStringRef> reason(rawReason);
    if (!list) {
        problems.push_back(
            {RefusalPosition(bytes),
             "not a property list: " + (reason ? TextOf(reason.Get()) : std::string("no data"))});
        return problems;
    }
    if (CFGetTypeID(list.Get()) != CFDictionaryGetTypeID()) {
        problems.push_back({RefusalPosition(bytes), NotADictionary(list.Get())});
        return problems;
    }
    // Every reference to U+0000; the scan starts again after each one found.
    for (size_t from = 0; from < bytes.size();) {
        // The result counts from the start of the rest, so `from` is added to get the offset in
        // the whole list. With `from` at 10 and a result of 5 the reference lies at 15, and the
        // next scan starts at 16.
        const size_t found = zb::cf::FirstNulReference(std::string_view(bytes).substr(from));
        if (found == std::string_view::npos)
            break;
        problems.push_back({PositionAt(bytes, static_cast<ptrdiff_t>(from + found)),
                            "a text refers to the character U+0000, which no text of a property "
                            "list may hold",
                            Problem::LeftOut});
        from += found + 1;
    }
    // The bytes are parsed a second time because the Core Foundation objects do not say where they
    // came from, while pugixml's nodes have offsets. If this parse fails, the references already
    // found are returned; they are in order as they stand.
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size(), kParseOptions))
        return problems;
    XMLWalk(bytes, problems).Dictionary(ValueElement(document), std::string());
    // References to U+0000 were added before the walk, so the two groups have to be merged by
    // position.
    std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
        return std::tie(a.at.line, a.at.column) < std::tie(b.at.line, b.at.column);
    });
    return problems;
}

} // namespace

std::string LintText(const Problem& problem) {
    // Two kinds need the effect of the next change added to their text; for the others the text
    // already says everything.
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
    // A text without a fault has the default kind, Fault, so the one test below covers it as well
    // as text that is not UTF-8.
    const Fault fault = TextFault(text);
    if (fault.kind != Problem::NotCarriedByXML)
        return std::string();
    // Cuts the character out of TextFault's message: from "holds the character U+0001, which ..."
    // it takes "U+0001". The "U+" and the comma after the number in that message must therefore
    // stay.
    const size_t at = fault.text.find("U+");
    return fault.text.substr(at, fault.text.find(',', at) - at);
}

std::string Located(const std::string& path, const Position& at) {
    // Lines count from 1, so 0 means that there is no line; byte 0 is a real offset, which is why
    // its test admits zero.
    if (at.line > 0)
        return path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
    if (at.byte >= 0)
        return path + ": byte " + std::to_string(at.byte);
    return path;
}

std::vector<Problem> ContentProblems(const std::string& bytes) {
    return IsBinary(bytes) ? BinaryProblems(bytes) : XMLProblems(bytes);
}

} // namespace zbprefs
