// Internal to the platform layer: the dictionary object model.
//
// __CFDictionary is abstract so that a parsed property list can hand out dictionaries that
// are views over its document (see CFPropertyList.cpp) beside the ordinary hash-table
// dictionaries of CFDictionary.cpp; the public calls dispatch to these members.
#pragma once

#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFRuntime.h"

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

    bool EqualsSameType(const zb::cf::CFObject& other) const override;
    CFHashCode Hash() const override { return static_cast<CFHashCode>(Count()); }
};
