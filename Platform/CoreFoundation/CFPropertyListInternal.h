// Internal to the platform layer: the readers and the writer behind CFPropertyList.h.
#pragma once

#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFDictionaryInternal.h"
#include "CoreFoundation/CFPropertyList.h"
#include "CoreFoundation/CFPropertyListFormats.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zb::cf {

// A list of new objects that releases every one it holds: the readers collect the items of an
// array or dictionary here, so an item that fails leaves nothing behind.
class ObjectList {
public:
    ObjectList() = default;
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    ~ObjectList() {
        for (CFTypeRef object : objects)
            CFRelease(object);
    }
    // An array that retains the items (the list still releases its own references).
    CFArrayRef CreateArray() {
        return CFArrayCreate(nullptr, objects.data(), static_cast<CFIndex>(objects.size()),
                             &kCFTypeArrayCallBacks);
    }

    std::vector<CFTypeRef> objects;
};

// Property lists nest at most this deep; deeper input is refused rather than risk the stack.
constexpr int kMaxPropertyListDepth = 512;

// The readers. CFPropertyListCreateFromXMLData alone chooses among them (CFPropertyList.cpp):
// the binary form by its magic, an XML list of the plain shape by the plain reader
// (CFPropertyListPlainReader.h), every other by the document reader. Each gives a new object
// (the Create rule), or null with `error` set.
//
// The document reader, through pugixml's document, reads every shape of XML list.
CFPropertyListRef CreateFromXMLPropertyListDocument(const char* bytes, size_t size,
                                                    std::string& error);
// With `listing`, the binary reader says there where each dictionary entry lies, which ones it
// leaves out, and where a refused list went wrong.
CFPropertyListRef CreateFromBinaryPropertyList(const char* bytes, size_t size, std::string& error,
                                               BinaryListing* listing = nullptr);

// Append the XML or the binary form of `propertyList` to `out`; false for a list they cannot
// write, with `*failure` (when not null) saying why. May throw std::bad_alloc.
bool WriteXMLPropertyList(CFPropertyListRef propertyList, std::string& out,
                          WriteFailure* failure = nullptr);
bool WriteBinaryPropertyList(CFPropertyListRef propertyList, std::string& out,
                             WriteFailure* failure = nullptr);

// What both writers take of a dictionary: its entries in `entries`, each key as `keyText`,
// sorted by their bytes (as strcmp), the last of a repeated key only, those whose text is not
// UTF-8 (which read as absent) left out. False, with `failure` set, for a key that is not a
// string or a text that the form cannot carry. May throw std::bad_alloc.
bool ListEntriesToWrite(CFDictionaryRef dict, PropertyListFormat format,
                        std::vector<EntryForWriting>& entries, WriteFailure& failure);
// The whole text of a string, when the form can carry it; else false with `failure` set.
bool StringTextToWrite(CFStringRef string, PropertyListFormat format, std::string_view& text,
                       WriteFailure& failure);

// A mutable deep copy: every dictionary mutable, everything else shared.
CFPropertyListRef CreateMutableContainersCopy(CFPropertyListRef propertyList, int depth = 0);

// Base64 of <data> elements; decoding skips whitespace (every byte outside the alphabet),
// encoding writes lines of 76 characters, each after `indent` and before a line feed.
void DecodePropertyListData(std::string_view text, std::string& bytes);
void EncodePropertyListData(const unsigned char* bytes, size_t size, const std::string& indent,
                            std::string& out);

// Dates as "YYYY-MM-DDTHH:MM:SSZ" (UTC).
bool ParsePropertyListDate(const char* text, double& absoluteTime);
void FormatPropertyListDate(double absoluteTime, std::string& out);

} // namespace zb::cf
