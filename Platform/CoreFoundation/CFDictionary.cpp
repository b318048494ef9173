/*
 * Serves the C dictionary calls from two classes behind the __CFDictionary interface.
 * HashDictionary keeps the entries in a hash table and runs the caller's callbacks on them;
 * SharingCopy lays a HashDictionary of changes over an immutable source. The C functions obtain
 * the object through AsDictionary, or through AsMutable when they write, and then use Find, Set,
 * Remove or Apply without knowing which class answers. Set may throw std::bad_alloc, and its
 * callers catch it before it can cross the C boundary.
 */
#include "CoreFoundation/CFDictionary.h"

#include "CoreFoundation/CFDictionaryInternal.h"

#include <functional>
#include <new>
#include <unordered_map>

namespace {

// These four adapt the CF calls to the callback signatures; the allocator is ignored.
const void* RetainObject(CFAllocatorRef, const void* value) {
    return CFRetain(value);
}
void ReleaseObject(CFAllocatorRef, const void* value) {
    CFRelease(value);
}
Boolean EqualObjects(const void* first, const void* second) {
    return CFEqual(first, second);
}
CFHashCode HashObject(const void* value) {
    return CFHash(value);
}

// Hashes with the caller's callback, or by address when there is none. Keys that the equal
// callback finds equal must also hash equal, or a lookup searches the wrong bucket and misses
// them.
struct KeyHash {
    const CFDictionaryKeyCallBacks* callBacks;
    size_t operator()(const void* key) const {
        return callBacks->hash != nullptr ? callBacks->hash(key) : std::hash<const void*>{}(key);
    }
};

// Identical pointers match without a callback. With no equal callback that is the only match, so
// two separate strings with the same text are then two keys.
struct KeyEqual {
    const CFDictionaryKeyCallBacks* callBacks;
    bool operator()(const void* first, const void* second) const {
        if (first == second)
            return true;
        return callBacks->equal != nullptr && callBacks->equal(first, second);
    }
};

// The ordinary dictionary: a hash table whose entries the callbacks keep.
class HashDictionary final : public __CFDictionary {
public:
    // Null callbacks become all-null structs, so the methods test single functions and never the
    // struct pointer. The structs are copied, so the caller's need not outlive this call. The
    // table's functors point at the copy in this object, which therefore must stay at its address.
    HashDictionary(const CFDictionaryKeyCallBacks* keyCallBacks,
                   const CFDictionaryValueCallBacks* valueCallBacks, bool isMutable,
                   CFIndex capacity)
        : keyCallBacks_(keyCallBacks != nullptr ? *keyCallBacks : CFDictionaryKeyCallBacks{}),
          valueCallBacks_(valueCallBacks != nullptr ? *valueCallBacks
                                                    : CFDictionaryValueCallBacks{}),
          isMutable_(isMutable), entries_(capacity > 0 ? static_cast<size_t>(capacity) : 0,
                                          KeyHash{&keyCallBacks_}, KeyEqual{&keyCallBacks_}) {}
    // Runs while the callbacks and the table still exist, so each held key and value is released
    // before the members go.
    ~HashDictionary() override { RemoveAll(); }

    CFIndex Count() const override { return static_cast<CFIndex>(entries_.size()); }
    // A stored value may itself be null, so only `found` tells a null value from a missing key.
    // Nothing is retained for the caller.
    const void* Find(const void* key, bool* found) const override {
        auto entry = entries_.find(key);
        *found = entry != entries_.end();
        return *found ? entry->second : nullptr;
    }
    // Walks the live table, so the applier must not add or remove entries: an insertion can rehash
    // the table and an erase can invalidate the current position.
    void Apply(CFDictionaryApplierFunction applier, void* context) const override {
        for (const auto& [key, value] : entries_)
            applier(key, value, context);
    }
    const CFDictionaryKeyCallBacks& KeyCallBacks() const override { return keyCallBacks_; }
    const CFDictionaryValueCallBacks& ValueCallBacks() const override { return valueCallBacks_; }

    bool IsMutable() const override { return isMutable_; }
    // Does not look at isMutable_; the C functions have done so through AsMutable. Replacing a
    // value keeps the key already held, so an equal key passed as another object is not retained.
    void Set(const void* key, const void* value, bool replace) override {
        auto entry = entries_.find(key);
        if (entry != entries_.end()) {
            if (!replace)
                return;
            // Retain the new value first: it may be the one being replaced.
            RetainValue(value);
            ReleaseValue(entry->second);
            entry->second = value;
            return;
        }
        entries_.emplace(key, value); // may throw; nothing is retained yet
        RetainKey(key);
        RetainValue(value);
    }
    void Remove(const void* key) override {
        auto entry = entries_.find(key);
        if (entry == entries_.end())
            return;
        // Both pointers are copied out because erase destroys the entry. The releases come last,
        // so the table never holds a key that may already be destroyed, and a release callback
        // that calls back in finds the entry gone.
        const void* heldKey = entry->first;
        const void* heldValue = entry->second;
        entries_.erase(entry);
        ReleaseKey(heldKey);
        ReleaseValue(heldValue);
    }
    void RemoveAll() override {
        // The entries move to a local table first, so a release callback that reads or changes
        // this dictionary sees it empty and does not disturb the loop. The clear is needed because
        // a moved-from table is valid but not certain to be empty.
        auto entries = std::move(entries_);
        entries_.clear();
        for (const auto& [key, value] : entries) {
            ReleaseKey(key);
            ReleaseValue(value);
        }
    }

    // Fills a new dictionary before it is handed out; used by the immutable creators too.
    void Insert(const void* key, const void* value) {
        const bool wasMutable = isMutable_;
        isMutable_ = true;
        Set(key, value, true);
        isMutable_ = wasMutable;
    }

private:
    void RetainKey(const void* key) const {
        if (keyCallBacks_.retain != nullptr)
            keyCallBacks_.retain(nullptr, key);
    }
    void ReleaseKey(const void* key) const {
        if (keyCallBacks_.release != nullptr)
            keyCallBacks_.release(nullptr, key);
    }
    void RetainValue(const void* value) const {
        if (valueCallBacks_.retain != nullptr)
            valueCallBacks_.retain(nullptr, value);
    }
    void ReleaseValue(const void* value) const {
        if (valueCallBacks_.release != nullptr)
            valueCallBacks_.release(nullptr, value);
    }

    // Declared before entries_, whose hash and equality functors hold its address: members are
    // built in this order and destroyed in reverse.
    const CFDictionaryKeyCallBacks keyCallBacks_;
    const CFDictionaryValueCallBacks valueCallBacks_;
    bool isMutable_;
    std::unordered_map<const void*, const void*, KeyHash, KeyEqual> entries_;
};

// A mutable copy of a dictionary that copies share (a view over a parsed document): the
// entries it has not changed are read from that source, which it holds and which never
// changes, so the copy costs nothing per entry and a writer can take the untouched entries
// from the document's text. A removal copies the remaining entries first (the source cannot
// forget one); after that it is an ordinary hash dictionary.
class SharingCopy final : public __CFDictionary {
public:
    // Takes over the caller's reference to `changes` but adds one of its own to `source`. If the
    // object cannot be created, the caller still owns `changes` and must release it.
    SharingCopy(const __CFDictionary* source, HashDictionary* changes)
        : source_(source), changes_(changes) {
        CFRetain(source_);
    }
    ~SharingCopy() override {
        CFRelease(changes_);
        if (source_ != nullptr)
            CFRelease(source_);
    }

    // Counts the source's entries plus the changed keys that the source lacks. With source {a, b,
    // c} and changes {b, d}, b is found and adds 0, d adds 1, and the result is 3 + 1 = 4.
    CFIndex Count() const override {
        CFIndex count = changes_->Count();
        if (source_ == nullptr)
            return count;
        struct Added {
            const __CFDictionary* source;
            CFIndex count;
        } added{source_, 0};
        changes_->Apply(
            [](const void* key, const void*, void* context) {
                auto* a = static_cast<Added*>(context);
                bool found = false;
                a->source->Find(key, &found);
                a->count += found ? 0 : 1;
            },
            &added);
        return source_->Count() + added.count;
    }
    // Asks the changes first, so a replaced value wins over the source's. `found` decides, not the
    // value, so a change to null also hides the source's entry.
    const void* Find(const void* key, bool* found) const override {
        const void* value = changes_->Find(key, found);
        if (*found || source_ == nullptr)
            return value;
        return source_->Find(key, found);
    }
    // Visits each key once: source entries without a change, then all changes. With source {a, b,
    // c} and changes {b, d} the order of the groups is a and c, then b and d. That makes 4 calls,
    // the same as Count, on which callers that size arrays by the count depend.
    void Apply(CFDictionaryApplierFunction applier, void* context) const override {
        if (source_ != nullptr) {
            struct Unchanged {
                const HashDictionary* changes;
                CFDictionaryApplierFunction applier;
                void* context;
            } unchanged{changes_, applier, context};
            source_->Apply(
                [](const void* key, const void* value, void* c) {
                    auto* u = static_cast<Unchanged*>(c);
                    bool found = false;
                    u->changes->Find(key, &found);
                    if (!found)
                        u->applier(key, value, u->context);
                },
                &unchanged);
        }
        changes_->Apply(applier, context);
    }
    const CFDictionaryKeyCallBacks& KeyCallBacks() const override {
        return changes_->KeyCallBacks();
    }
    const CFDictionaryValueCallBacks& ValueCallBacks() const override {
        return changes_->ValueCallBacks();
    }

    bool IsMutable() const override { return true; }
    // An add must look in both layers. Asking only the changes would miss a key that is still in
    // the source and would then hide its value.
    void Set(const void* key, const void* value, bool replace) override {
        if (!replace) {
            bool found = false;
            Find(key, &found);
            if (found)
                return;
        }
        // Only the changes are written, so the source and the other copies that share it see
        // nothing.
        changes_->Set(key, value, true);
    }
    // Erasing from the changes alone would let the source's value show through again. When the
    // copying fails, nothing is removed.
    void Remove(const void* key) override {
        if (CopyUnchanged())
            changes_->Remove(key);
    }
    // No entries need copying here, since none survive. With source_ null, the object answers from
    // its changes alone from now on.
    void RemoveAll() override {
        if (source_ != nullptr) {
            CFRelease(source_);
            source_ = nullptr;
        }
        changes_->RemoveAll();
    }

    void ListForWriting(std::vector<zb::cf::EntryForWriting>& entries) const override {
        if (source_ != nullptr)
            source_->ListForWriting(entries);
        changes_->ListForWriting(entries); // listed last: a change hides its source's entry
    }

private:
    // Copies the source's entries that were not changed into the changes and lets the source
    // go; out of memory, the copy stays as it was (the entries copied so far equal the
    // source's) and the result is false.
    bool CopyUnchanged() {
        if (source_ == nullptr)
            return true;
        // The applier is a plain function pointer and cannot capture, so its state travels through
        // the context pointer. The same pattern recurs in the other Apply calls.
        struct Fill {
            HashDictionary* changes;
            bool failed;
        } fill{changes_, false};
        source_->Apply(
            [](const void* key, const void* value, void* context) {
                auto* f = static_cast<Fill*>(context);
                bool found = false;
                f->changes->Find(key, &found);
                // Skips keys that have a change, which must keep their newer value. With source
                // {a, b, c} and changes {b}, only a and c are copied, and the changes then hold
                // all 3. Apply cannot be stopped, so after a failure the remaining calls do
                // nothing.
                if (f->failed || found)
                    return;
                try {
                    f->changes->Set(key, value, true);
                } catch (const std::bad_alloc&) {
                    f->failed = true;
                }
            },
            &fill);
        if (fill.failed)
            return false;
        // Released only now, when the changes have run their own retain callbacks on the copied
        // keys and values; earlier, the source's release could destroy them.
        CFRelease(source_);
        source_ = nullptr;
        return true;
    }

    // Holds one reference. Null once the changes hold every entry, after a removal or RemoveAll.
    const __CFDictionary* source_;
    // Owned and never null; created mutable, with the source's callbacks.
    HashDictionary* const changes_;
};

const __CFDictionary* AsDictionary(CFDictionaryRef dict) {
    return zb::cf::CastTo<__CFDictionary>(dict, zb::cf::kTypeIdDictionary);
}

// Gives null for an immutable dictionary as well, which makes the writing functions leave it alone
// without reporting anything.
__CFDictionary* AsMutable(CFMutableDictionaryRef dict) {
    const __CFDictionary* d = AsDictionary(dict);
    return d != nullptr && d->IsMutable() ? dict : nullptr;
}

HashDictionary* NewHashDictionary(const CFDictionaryKeyCallBacks* keyCallBacks,
                                  const CFDictionaryValueCallBacks* valueCallBacks, bool isMutable,
                                  CFIndex capacity) {
    return zb::cf::NewObject<HashDictionary>(keyCallBacks, valueCallBacks, isMutable, capacity);
}

} // namespace

// Appends to what the list already holds, so a SharingCopy can list its source and its changes
// into one vector. The reserve comes first so that memory runs out, if at all, before any entry is
// added.
void __CFDictionary::ListForWriting(std::vector<zb::cf::EntryForWriting>& entries) const {
    entries.reserve(entries.size() + static_cast<size_t>(Count()));
    Apply(
        [](const void* key, const void* value, void* context) {
            auto* list = static_cast<std::vector<zb::cf::EntryForWriting>*>(context);
            zb::cf::EntryForWriting entry;
            entry.key = key;
            entry.value = value;
            list->push_back(entry);
        },
        &entries);
}

// Equal counts plus every key of this dictionary found in the other prove that the key sets match,
// so the reverse search is not needed. {a: 1} and {b: 1} pass the count test and fail on the
// lookup of a.
bool __CFDictionary::EqualsSameType(const zb::cf::CFObject& object) const {
    const auto& other = static_cast<const __CFDictionary&>(object);
    if (Count() != other.Count())
        return false;
    struct Comparison {
        const __CFDictionary* other;
        bool equal;
    } comparison{&other, true};
    Apply(
        [](const void* key, const void* value, void* context) {
            auto* c = static_cast<Comparison*>(context);
            bool found = false;
            const void* otherValue = c->other->Find(key, &found);
            // `found` is needed because a missing key and a stored null both give null. A mismatch
            // cannot end Apply early, but `equal` never goes back to true.
            if (!found || !(value == otherValue || CFEqual(value, otherValue)))
                c->equal = false;
        },
        &comparison);
    return comparison.equal;
}

extern "C" {

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, RetainObject, ReleaseObject, nullptr, EqualObjects, HashObject};
// Holds the same functions as the callbacks above, so a key is retained, not copied.
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
    0, RetainObject, ReleaseObject, nullptr, EqualObjects, HashObject};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, RetainObject, ReleaseObject,
                                                                    nullptr, EqualObjects};

CFTypeID CFDictionaryGetTypeID(void) {
    return zb::cf::kTypeIdDictionary;
}

// When a key occurs twice, the later value wins: keys {a, b, a} with values {1, 2, 3} give 2
// entries, with a at 3. The count can therefore be lower than `numValues`.
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
    if (numValues < 0 || (numValues != 0 && (keys == nullptr || values == nullptr)))
        return nullptr;
    HashDictionary* dict = NewHashDictionary(keyCallBacks, valueCallBacks, false, numValues);
    if (dict == nullptr)
        return nullptr;
    try {
        for (CFIndex i = 0; i < numValues; ++i)
            dict->Insert(keys[i], values[i]);
    } catch (const std::bad_alloc&) {
        // The destructor releases the entries inserted so far, so a failed creation leaves no
        // references behind.
        CFRelease(dict);
        return nullptr;
    }
    return dict;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
    return NewHashDictionary(keyCallBacks, valueCallBacks, true, capacity);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity,
                                                     CFDictionaryRef dict) {
    const __CFDictionary* source = AsDictionary(dict);
    if (source == nullptr)
        return nullptr;
    // Sharing needs a source that cannot change, because later changes to a mutable one would show
    // through the copy.
    if (!source->IsMutable() && source->CopiesShareEntries()) {
        HashDictionary* changes =
            NewHashDictionary(&source->KeyCallBacks(), &source->ValueCallBacks(), true, capacity);
        if (changes == nullptr)
            return nullptr;
        SharingCopy* copy = zb::cf::NewObject<SharingCopy>(source, changes);
        // No SharingCopy exists to own the changes, so they are released here.
        if (copy == nullptr)
            CFRelease(changes);
        return copy;
    }
    // Reserves for the larger of the two numbers: capacity 2 for a source of 10 entries gives 10,
    // which avoids rehashing while the copy is filled.
    HashDictionary* copy =
        NewHashDictionary(&source->KeyCallBacks(), &source->ValueCallBacks(), true,
                          capacity > source->Count() ? capacity : source->Count());
    if (copy == nullptr)
        return nullptr;
    struct Fill {
        HashDictionary* copy;
        bool failed;
    } fill{copy, false};
    source->Apply(
        [](const void* key, const void* value, void* context) {
            auto* f = static_cast<Fill*>(context);
            if (f->failed)
                return;
            try {
                f->copy->Set(key, value, true);
            } catch (const std::bad_alloc&) {
                f->failed = true;
            }
        },
        &fill);
    if (fill.failed) {
        CFRelease(copy);
        return nullptr;
    }
    return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
    const __CFDictionary* d = AsDictionary(dict);
    return d == nullptr ? 0 : d->Count();
}

// Null means either a missing key or a stored null; CFDictionaryGetValueIfPresent tells them
// apart.
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
    const __CFDictionary* d = AsDictionary(dict);
    bool found = false;
    return d == nullptr ? nullptr : d->Find(key, &found);
}

// `*value` is left untouched when the key is missing, so the caller must test the result before
// using it.
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value) {
    const __CFDictionary* d = AsDictionary(dict);
    if (d == nullptr)
        return false;
    bool found = false;
    const void* v = d->Find(key, &found);
    if (found && value != nullptr)
        *value = v;
    return found;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key) {
    return CFDictionaryGetValueIfPresent(dict, key, nullptr);
}

// Either array may be null to skip it; one that is given needs room for CFDictionaryGetCount
// entries, since no size is checked. A single Apply fills both, so keys[i] belongs to values[i].
void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values) {
    const __CFDictionary* d = AsDictionary(dict);
    if (d == nullptr)
        return;
    struct Output {
        const void** keys;
        const void** values;
        CFIndex index;
    } output{keys, values, 0};
    d->Apply(
        [](const void* key, const void* value, void* context) {
            auto* o = static_cast<Output*>(context);
            if (o->keys != nullptr)
                o->keys[o->index] = key;
            if (o->values != nullptr)
                o->values[o->index] = value;
            ++o->index;
        },
        &output);
}

void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier,
                               void* context) {
    const __CFDictionary* d = AsDictionary(dict);
    if (d != nullptr && applier != nullptr)
        d->Apply(applier, context);
}

// Out of memory, the dictionary stays as it was.
void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
    if (__CFDictionary* d = AsMutable(dict)) {
        try {
            d->Set(key, value, true);
        } catch (const std::bad_alloc&) {
        }
    }
}

// Leaves the value of a key that is already present. An add that runs out of memory is dropped
// silently.
void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
    if (__CFDictionary* d = AsMutable(dict)) {
        try {
            d->Set(key, value, false);
        } catch (const std::bad_alloc&) {
        }
    }
}

// Needs no try block: CopyUnchanged catches std::bad_alloc itself and reports it by its result.
void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key) {
    if (__CFDictionary* d = AsMutable(dict))
        d->Remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict) {
    if (__CFDictionary* d = AsMutable(dict))
        d->RemoveAll();
}

} // extern "C"
