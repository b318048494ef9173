/*
 * Implements an immutable array of untyped pointers whose ownership and equality come from a
 * callback table. Creation copies both the pointers and the table, then retains each value;
 * destruction releases each value through that same copy. The C functions reach the object through
 * AsArray and answer a null result with 0 or null.
 */
#include "CoreFoundation/CFArray.h"

#include "CoreFoundation/CFRuntime.h"

#include <vector>

using zb::cf::CFObject;

struct __CFArray final : CFObject {
    // Without a callback table all callbacks are null: values are then neither retained nor
    // released, and compare by address.
    __CFArray(const void** items, CFIndex count, const CFArrayCallBacks* givenCallBacks)
        : CFObject(zb::cf::kTypeIdArray), values(items, items + count),
          callBacks(givenCallBacks != nullptr ? *givenCallBacks : CFArrayCallBacks{}) {
        if (callBacks.retain != nullptr)
            for (const void* value : values)
                callBacks.retain(nullptr, value);
    }
    ~__CFArray() override {
        if (callBacks.release != nullptr)
            for (const void* value : values)
                callBacks.release(nullptr, value);
    }

    // Order matters, and this array's equal callback decides; the other array's is not consulted.
    bool EqualsSameType(const CFObject& object) const override {
        const auto& other = static_cast<const __CFArray&>(object);
        if (values.size() != other.values.size())
            return false;
        for (size_t i = 0; i < values.size(); ++i) {
            const bool same = callBacks.equal != nullptr
                                  ? callBacks.equal(values[i], other.values[i])
                                  : values[i] == other.values[i];
            if (!same)
                return false;
        }
        return true;
    }
    // Equal arrays have equal counts, so the count is a valid hash, though all arrays of one
    // length collide.
    CFHashCode Hash() const override { return values.size(); }

    const std::vector<const void*> values;
    const CFArrayCallBacks callBacks;
};

namespace {

const void* RetainValue(CFAllocatorRef, const void* value) {
    return CFRetain(value);
}
void ReleaseValue(CFAllocatorRef, const void* value) {
    CFRelease(value);
}
Boolean EqualValues(const void* first, const void* second) {
    return CFEqual(first, second);
}

const __CFArray* AsArray(CFArrayRef array) {
    return zb::cf::CastTo<__CFArray>(array, zb::cf::kTypeIdArray);
}

} // namespace

extern "C" {

// For values that are CF objects; a null value would reach CFRetain.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, RetainValue, ReleaseValue, nullptr, EqualValues};

CFTypeID CFArrayGetTypeID(void) {
    return zb::cf::kTypeIdArray;
}

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
    // A null `values` is accepted only for an empty array.
    if (numValues < 0 || (values == nullptr && numValues != 0))
        return nullptr;
    return zb::cf::NewObject<__CFArray>(values, numValues, callBacks);
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    const __CFArray* a = AsArray(array);
    return a == nullptr ? 0 : static_cast<CFIndex>(a->values.size());
}

// The value is returned without a retain, so it may go away with the array. Null means a bad index
// or a stored null.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    const __CFArray* a = AsArray(array);
    if (a == nullptr || index < 0 || static_cast<size_t>(index) >= a->values.size())
        return nullptr;
    return a->values[static_cast<size_t>(index)];
}

} // extern "C"
