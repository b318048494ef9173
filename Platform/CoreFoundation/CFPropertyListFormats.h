// Internal to the platform layer and the preferences store: the two forms a property list is
// written in, and why a writing fails. Not part of the installed interface.
//
// XML is the form CFPropertyListCreateXMLData writes (see CFPropertyList.h); it cannot carry
// U+0000, the C0 controls other than tab, line feed and carriage return, U+FFFE or U+FFFF. The
// binary form ("bplist00", which the reader of CFPropertyListCreateFromXMLData, libplist and
// Python's plistlib read) carries every text but one holding U+0000, which the readers of the
// store leave out. Either form is refused for a dictionary key that is not a string, an object
// of another type and a list nested deeper than 512 levels.
#pragma once

#include "CoreFoundation/CFData.h"
#include "CoreFoundation/CFPropertyList.h"
#include "CoreFoundation/CFString.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zb::cf {

enum class PropertyListFormat { XML, Binary };

enum class WriteFailure {
    None,
    TextNotCarried, // a key or a string holds a character that the form cannot carry
    Other,          // anything else: a key that is not a string, an object of another type, the
                    // depth, memory
};

// The list in the form, as a new data object (the Create rule); null, with `*failure` (when
// not null) saying why, when it cannot be written. A binary list's dictionaries list their keys
// in the XML form's order; equal texts are not shared.
CFDataRef CreatePropertyListData(CFPropertyListRef propertyList, PropertyListFormat format,
                                 WriteFailure* failure);

// Whether the XML form carries every character of the string (false for null).
bool XMLCarriesString(CFStringRef string);

// A dictionary entry of a binary list that the reader leaves out, and so a rewrite drops.
struct LeftOutEntry {
    std::vector<std::string> within; // the names of the dictionaries it is in, outermost first
    std::string name;                // its name, unless that is what is left out
    bool nameLeftOut = false;
    std::string why;   // of the name, or else of the value: "holds the character U+0000", ...
    size_t offset = 0; // of the object that is left out (the name's, or else the value's)
};

// A dictionary entry of a binary list that the reader read: where its objects lie.
struct ReadEntry {
    std::vector<std::string> within; // as for LeftOutEntry
    std::string name;
    size_t nameOffset = 0;
    size_t valueOffset = 0;
};

// What a reading of a binary list tells beside the list: byte offsets count from the list's
// first byte.
struct BinaryListing {
    // In the order the reader met them; the entries of a dictionary that several entries share
    // are met once, within the first.
    std::vector<LeftOutEntry> leftOut;
    std::vector<ReadEntry> read;
    size_t topObjectAt = 0;
    // For a refused list: the object, the offset table's entry or the trailer found wrong.
    size_t refusedAt = 0;
};

// Reads a binary list as CFPropertyListCreateFromXMLData does (null for anything else, with
// `error` saying why), filling `listing`.
CFPropertyListRef CreateFromBinaryListing(const char* bytes, size_t size, BinaryListing& listing,
                                          std::string& error);

// Where the first character reference to U+0000 ("&#0;", "&#x00;") of an XML document is, outside
// comments, CDATA sections and processing instructions: the reader reads the text holding one as
// absent. npos when there is none.
size_t FirstNulReference(std::string_view document);

} // namespace zb::cf
