// Internal to the property-list readers: a dictionary read from a document, shared by the
// document reader (pugixml) and the plain reader so that no caller can tell which one read a
// file.
//
// The dictionary is a view over its entries in document order: each a key's text and a value
// that is built on first use and kept for the dictionary's life (the Get rule lends it out). Of
// entries with the same name the last wins, in the place of the first; an entry whose key or
// value cannot be made (text that is not UTF-8) is left out of lookups, counts and
// enumeration. The first lookup scans the entries (a dictionary read for one value is the
// common case); from the second on, a dictionary kept for more reads looks names up in an
// index. A mutex guards what is built, so that several threads may read one dictionary; out of
// memory, an entry reads as absent, a count is 0 and an enumeration stops short. Mutable copies
// share its entries (CopiesShareEntries).
#pragma once

#include "CoreFoundation/CFDictionaryInternal.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zb::cf {

class DocumentDictionary : public __CFDictionary {
public:
    ~DocumentDictionary() override;

    CFIndex Count() const final;
    const void* Find(const void* key, bool* found) const final;
    void Apply(CFDictionaryApplierFunction applier, void* context) const final;
    const CFDictionaryKeyCallBacks& KeyCallBacks() const final;
    const CFDictionaryValueCallBacks& ValueCallBacks() const final;
    bool CopiesShareEntries() const final { return true; }
    // Keys, and the string values a reader holds as text, as their text in document order: the
    // writer drops the earlier entries of a repeated name and those whose text is not UTF-8 as
    // the enumeration does, without an object for each.
    void ListForWriting(std::vector<EntryForWriting>& entries) const final;

protected:
    explicit DocumentDictionary(size_t entryCount) : count_(entryCount) {}

    // The text of an entry's key (0 <= entry < the count given to the constructor).
    virtual std::string_view KeyText(size_t entry) const = 0;
    // A new object for an entry's value, or null when it cannot be made; called once per entry,
    // with the mutex held.
    virtual CFTypeRef CreateValue(size_t entry) const = 0;
    // Whether an entry's value is a string that the reader holds as text, and that text.
    virtual bool StringText(size_t entry, std::string_view& text) const = 0;

private:
    const void* ValueAt(size_t entry) const;
    const void* KeyAt(size_t entry) const;
    const std::vector<uint32_t>& Entries() const;
    size_t FindEntry(std::string_view wanted) const;

    const size_t count_;
    mutable std::mutex mutex_;
    mutable std::vector<CFTypeRef> keys_;   // by entry; null until built
    mutable std::vector<CFTypeRef> values_; // by entry; null until built
    mutable std::vector<uint32_t> unique_;
    mutable bool entriesReady_ = false;
    mutable std::unordered_map<std::string_view, uint32_t> entryOfName_;
    mutable bool nameIndexReady_ = false;
    mutable unsigned lookups_ = 0;
};

} // namespace zb::cf
