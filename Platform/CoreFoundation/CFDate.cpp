/*
 * Wraps one constant double in a reference-counted object, compared and hashed by its exact value
 * with no tolerance.
 */
#include "CoreFoundation/CFDate.h"

#include "CoreFoundation/CFRuntime.h"

#include <functional>

using zb::cf::CFObject;

struct __CFDate final : CFObject {
    explicit __CFDate(CFAbsoluteTime at) : CFObject(zb::cf::kTypeIdDate), time(at) {}
    bool EqualsSameType(const CFObject& other) const override {
        return time == static_cast<const __CFDate&>(other).time;
    }
    CFHashCode Hash() const override { return std::hash<double>{}(time); }
    const CFAbsoluteTime time;
};

extern "C" {

CFTypeID CFDateGetTypeID(void) {
    return zb::cf::kTypeIdDate;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
    return zb::cf::NewObject<__CFDate>(at);
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
    const auto* d = zb::cf::CastTo<__CFDate>(date, zb::cf::kTypeIdDate);
    // 0.0 is also a valid time, 2001-01-01 00:00:00 UTC, so the result alone cannot tell a null
    // date from that moment.
    return d == nullptr ? 0.0 : d->time;
}

} // extern "C"
