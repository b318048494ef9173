/*
 * Forwards the C calls to the methods of CFObject after dealing with null. CFEqual settles
 * identity, null and type first, so an EqualsSameType override may cast its argument without
 * checking it.
 */
#include "CoreFoundation/CFBase.h"

#include "CoreFoundation/CFRuntime.h"

namespace zb::cf {

// fetch_sub gives the count before the subtraction, so 1 means that the last reference went.
// acq_rel makes writes by threads that released earlier visible before the delete.
void CFObject::Release() const {
    if (!immortal_ && retainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace zb::cf

using zb::cf::ToObject;

extern "C" {

CFTypeRef CFRetain(CFTypeRef object) {
    if (object != nullptr)
        ToObject(object)->Retain();
    return object;
}

void CFRelease(CFTypeRef object) {
    if (object != nullptr)
        ToObject(object)->Release();
}

CFIndex CFGetRetainCount(CFTypeRef object) {
    return object == nullptr ? 0 : ToObject(object)->RetainCount();
}

CFTypeID CFGetTypeID(CFTypeRef object) {
    return object == nullptr ? zb::cf::kTypeIdNotAnObject : ToObject(object)->TypeId();
}

Boolean CFEqual(CFTypeRef first, CFTypeRef second) {
    if (first == second)
        return true;
    if (first == nullptr || second == nullptr)
        return false;
    const zb::cf::CFObject* a = ToObject(first);
    const zb::cf::CFObject* b = ToObject(second);
    return a->TypeId() == b->TypeId() && a->EqualsSameType(*b);
}

CFHashCode CFHash(CFTypeRef object) {
    return object == nullptr ? 0 : ToObject(object)->Hash();
}

} // extern "C"
