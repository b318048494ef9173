#include "CoreFoundation/CFDocumentDictionary.h"

#include "CoreFoundation/CFString.h"
#include "CoreFoundation/CFStringInternal.h"

#include <algorithm>
#include <new>
#include <utility>

namespace zb::cf {

// The derived reader is already destroyed at this point, so this releases only what the caches
// hold and calls none of its virtual members.
DocumentDictionary::~DocumentDictionary() {
    for (CFTypeRef object : keys_)
        if (object != nullptr)
            CFRelease(object);
    for (CFTypeRef object : values_)
        if (object != nullptr)
            CFRelease(object);
}

CFIndex DocumentDictionary::Count() const {
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<CFIndex>(Entries().size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

const CFDictionaryKeyCallBacks& DocumentDictionary::KeyCallBacks() const {
    return kCFTypeDictionaryKeyCallBacks;
}

const CFDictionaryValueCallBacks& DocumentDictionary::ValueCallBacks() const {
    return kCFTypeDictionaryValueCallBacks;
}

const void* DocumentDictionary::Find(const void* key, bool* found) const {
    *found = false;
    if (CFGetTypeID(key) != CFStringGetTypeID())
        return nullptr;
    // The whole text: a name holding U+0000 is none of a document's (whose texts hold none),
    // never the name its C string ends with.
    const std::string_view wanted = TextOfString(static_cast<CFStringRef>(key));
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t entry = FindEntry(wanted);
        if (entry == count_)
            return nullptr;
        const void* object = ValueAt(entry);
        *found = object != nullptr;
        return object;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void DocumentDictionary::Apply(CFDictionaryApplierFunction applier, void* context) const {
    // The pairs are collected under the lock and handed out after it, because an applier that
    // reads this same dictionary would otherwise deadlock. Built objects stay until the
    // destructor, so they remain valid without the lock.
    std::vector<std::pair<const void*, const void*>> pairs;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint32_t entry : Entries())
            pairs.emplace_back(KeyAt(entry), ValueAt(entry));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (const auto& [key, value] : pairs)
        applier(key, value, context);
}

void DocumentDictionary::ListForWriting(std::vector<EntryForWriting>& entries) const {
    entries.reserve(entries.size() + count_);
    for (size_t index = 0; index < count_; ++index) {
        EntryForWriting entry;
        entry.keyText = KeyText(index);
        if (!StringText(index, entry.valueText)) {
            std::lock_guard<std::mutex> lock(mutex_);
            entry.value = ValueAt(index);
            // A null `value` otherwise tells the writer to use `valueText`, so a failure needs its
            // own mark.
            entry.absent = entry.value == nullptr;
        }
        entries.push_back(entry);
    }
}

// The value of an entry, built once; null when it cannot be; mutex held.
const void* DocumentDictionary::ValueAt(size_t entry) const {
    if (values_.empty())
        values_.assign(count_, nullptr);
    // Null also stands for "not built yet", so an entry that failed is tried again at the next
    // request.
    if (values_[entry] == nullptr)
        values_[entry] = CreateValue(entry);
    return values_[entry];
}

const void* DocumentDictionary::KeyAt(size_t entry) const {
    if (keys_.empty())
        keys_.assign(count_, nullptr);
    if (keys_[entry] == nullptr) {
        const std::string_view text = KeyText(entry);
        keys_[entry] = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                               static_cast<CFIndex>(text.size()),
                                               kCFStringEncodingUTF8, false);
    }
    return keys_[entry];
}

// The entries in the order of each name's first appearance, each with the last entry of its
// name, without those whose key or value cannot be made; mutex held.
const std::vector<uint32_t>& DocumentDictionary::Entries() const {
    if (entriesReady_)
        return unique_;
    unique_.clear(); // a build cut short by memory leaves nothing half done
    std::unordered_map<std::string_view, size_t> indexOfName;
    for (uint32_t entry = 0; entry < count_; ++entry) {
        // The map holds positions in `unique_`, not entries: for the names a, b, a the result is
        // 2, 1, so a keeps its first place with its last value.
        auto [slot, added] = indexOfName.try_emplace(KeyText(entry), unique_.size());
        if (added)
            unique_.push_back(entry);
        else
            unique_[slot->second] = entry;
    }
    std::erase_if(unique_, [this](uint32_t entry) {
        return KeyAt(entry) == nullptr || ValueAt(entry) == nullptr;
    });
    entriesReady_ = true;
    return unique_;
}

// The last entry of the name, or count_; mutex held.
size_t DocumentDictionary::FindEntry(std::string_view wanted) const {
    // Counting stops once the index is ready. Filling it in ascending order lets a later entry
    // overwrite an earlier one, which matches the backward scan below.
    if (!nameIndexReady_ && ++lookups_ > 1) {
        for (uint32_t entry = 0; entry < count_; ++entry)
            entryOfName_[KeyText(entry)] = entry;
        nameIndexReady_ = true;
    }
    if (nameIndexReady_) {
        auto found = entryOfName_.find(wanted);
        return found != entryOfName_.end() ? found->second : count_;
    }
    for (size_t entry = count_; entry-- > 0;)
        if (KeyText(entry) == wanted)
            return entry;
    return count_;
}

} // namespace zb::cf
