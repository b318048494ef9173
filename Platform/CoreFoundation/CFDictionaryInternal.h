// Internal to the platform layer: the dictionary object model.
//
// __CFDictionary is abstract so that a parsed property list can hand out dictionaries that
// are views over its document (see CFPropertyList.cpp) beside the ordinary hash-table
// dictionaries of CFDictionary.cpp; the public calls dispatch to these members.
#pragma once

#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFRuntime.h"

#include <string_view>
#include <vector>

namespace zb::cf {

// One entry as the XML writer takes it (CFPropertyListWriter.cpp): the key and the value each
// as an object, or, where a dictionary read from a document holds them as text, as that text
// (the key's, and a string value's) unchecked: text that is not UTF-8 makes the entry absent,
// as the dictionary's own enumeration leaves it out. `absent` marks an entry whose value
// cannot be made; it still hides an earlier entry of its name.
struct EntryForWriting {
    CFTypeRef key = nullptr; // null: `keyText`
    std::string_view keyText;
    CFTypeRef value = nullptr; // null: `valueText`, the text of a string (unless `absent`)
    std::string_view valueText;
    bool absent = false;
};

} // namespace zb::cf

struct __CFDictionary : zb::cf::CFObject {
    __CFDictionary() : CFObject(zb::cf::kTypeIdDictionary) {}

    virtual CFIndex Count() const = 0;
    // Borrowed; null when absent.
    virtual const void* Find(const void* key, bool* found) const = 0;
    virtual void Apply(CFDictionaryApplierFunction applier, void* context) const = 0;
    // The callbacks a copy of this dictionary takes.
    virtual const CFDictionaryKeyCallBacks& KeyCallBacks() const = 0;
    virtual const CFDictionaryValueCallBacks& ValueCallBacks() const = 0;

    // Only mutable dictionaries change; the others ignore these calls.
    virtual bool IsMutable() const { return false; }
    virtual void Set(const void*, const void*, bool /*replace*/) {}
    virtual void Remove(const void*) {}
    virtual void RemoveAll() {}

    // Whether a mutable copy may keep this (immutable) dictionary as the source of the
    // entries it has not changed rather than copy each one: a view over a document, whose
    // every entry a copy would otherwise build as an object.
    virtual bool CopiesShareEntries() const { return false; }
    // Appends the entries for the XML writer; of entries with the same key, the last one
    // appended is the one the dictionary holds. Borrowed; the dictionary must outlive them.
    // May throw std::bad_alloc.
    virtual void ListForWriting(std::vector<zb::cf::EntryForWriting>& entries) const;

    bool EqualsSameType(const zb::cf::CFObject& other) const override;
    CFHashCode Hash() const override { return static_cast<CFHashCode>(Count()); }
};
