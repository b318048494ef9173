// Core Foundation property lists: parsing and XML serialisation.
//
// CFPropertyListCreateFromXMLData reads both forms of a property list: XML (version 1.0,
// parsed with pugixml; entities other than the five predefined ones and character references
// are never expanded; a text is all of its element's character data, the whitespace beside a
// CDATA section, a comment or a processing instruction included) and binary ("bplist00", read
// by a bounded reader of our own). The result
// is a string, dictionary, array, number, boolean, date or data object; null, with a
// description in `*errorString` (when not null; the caller releases it), when the data is null
// or empty, is neither form, is not well-formed, holds an element or a text that is not a
// valid property list value, or nests deeper than 512 levels. Keys given twice in one
// dictionary keep the last value. A key or string whose text is not valid UTF-8, and in a
// binary list one that holds U+0000 or a keyed-archive identifier (UID) value, reads as absent
// (and is left out of copies and rewrites); a root value or an array holding one is refused.
// Binary integers of 16 bytes from 2^63 to 2^64-1 read as unsigned, as the same text does in
// XML. A binary list is refused when its references form a cycle, or when its objects would
// cover more bytes than it holds or, with each shared reference expanded, weigh more than 4
// times its size plus 1 MiB (a node weighs 1 plus its text or data bytes): so the objects
// built, and any copy or rewrite of them, stay proportional to the input.
//
// With kCFPropertyListImmutable, dictionaries of an XML list are views over the parsed
// document: a lookup builds only the value asked for, so reading one value of a large file
// costs little more than the parse. The other options give mutable dictionaries (all levels).
//
// CFPropertyListCreateXMLData writes the XML form: the XML declaration and DOCTYPE, a
// <plist version="1.0"> element, tab indentation, dictionary keys sorted by their UTF-8 bytes
// (as strcmp), "&", "<" and ">" escaped and a carriage return written as "&#13;" (XML readers
// turn a raw one into a line feed), so that every text reads back byte for byte. Null when the
// list holds a dictionary key that is not a string, an object that is not a property-list
// type, or a key or string with a character that XML 1.0 cannot carry (U+0000, the C0
// controls other than tab, line feed and carriage return, U+FFFE, U+FFFF): strict readers
// would refuse the whole file. Such texts read from elsewhere still read; the binary form, which
// carries them, is written by an internal call (CFPropertyListFormats.h).
#pragma once

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFData.h"
#include "CoreFoundation/CFString.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef CFTypeRef CFPropertyListRef;

typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2,
};

ZB_EXPORT CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator,
                                                            CFDataRef xmlData,
                                                            CFOptionFlags mutabilityOption,
                                                            CFStringRef* errorString);
ZB_EXPORT CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator,
                                                CFPropertyListRef propertyList);

#ifdef __cplusplus
}
#endif
