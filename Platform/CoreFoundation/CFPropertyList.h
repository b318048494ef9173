// Core Foundation property lists: parsing and XML serialisation.
//
// CFPropertyListCreateFromXMLData reads both forms of a property list: XML (version 1.0,
// parsed with pugixml; entities other than the five predefined ones and character references
// are never expanded) and binary ("bplist00", read with libplist). The result is a string,
// dictionary, array, number, boolean, date or data object; null, with a description in
// `*errorString` (when not null; the caller releases it), when the data is null or empty, is
// neither form, is not well-formed, holds an element or a text that is not a valid property
// list value, or nests deeper than 512 levels. Keys given twice in one dictionary keep the
// last value. A key or string of an XML list whose text is not valid UTF-8 reads as absent
// (and is left out of copies); a root string or array holding one is refused.
//
// With kCFPropertyListImmutable, dictionaries of an XML list are views over the parsed
// document: a lookup builds only the value asked for, so reading one value of a large file
// costs little more than the parse. The other options give mutable dictionaries (all levels).
//
// CFPropertyListCreateXMLData writes the XML form: the XML declaration and DOCTYPE, a
// <plist version="1.0"> element, tab indentation, dictionary keys sorted by their UTF-8 bytes
// (as strcmp), "&", "<" and ">" escaped and a carriage return written as "&#13;" (XML readers
// turn a raw one into a line feed), so that every text reads back byte for byte. Null when the
// list holds a dictionary key that is not a string, or an object that is not a property-list
// type.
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
