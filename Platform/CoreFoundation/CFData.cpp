/*
 * Keeps each buffer in a constant std::string inside the object, so a pointer from
 * CFDataGetBytePtr stays valid until the object is destroyed. CFDataCreate copies the caller's
 * bytes, while CreateDataTakingBytes moves a string in.
 */
#include "CoreFoundation/CFData.h"

#include "CoreFoundation/CFDataInternal.h"
#include "CoreFoundation/CFRuntime.h"

#include <string>
#include <string_view>

using zb::cf::CFObject;

struct __CFData final : CFObject {
    explicit __CFData(std::string&& content)
        : CFObject(zb::cf::kTypeIdData), bytes(std::move(content)) {}
    explicit __CFData(std::string_view content) : CFObject(zb::cf::kTypeIdData), bytes(content) {}

    // The cast relies on CFEqual having compared the type identifiers.
    bool EqualsSameType(const CFObject& other) const override {
        return bytes == static_cast<const __CFData&>(other).bytes;
    }
    CFHashCode Hash() const override { return std::hash<std::string>{}(bytes); }

    const std::string bytes;
};

namespace {

const __CFData* AsData(CFDataRef data) {
    return zb::cf::CastTo<__CFData>(data, zb::cf::kTypeIdData);
}

} // namespace

namespace zb::cf {

CFDataRef CreateDataTakingBytes(std::string&& bytes) {
    return NewObject<__CFData>(std::move(bytes));
}

} // namespace zb::cf

extern "C" {

CFTypeID CFDataGetTypeID(void) {
    return zb::cf::kTypeIdData;
}

// A null pointer with length 0 is accepted and gives an empty object, not null.
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (bytes == nullptr && length != 0))
        return nullptr;
    return zb::cf::NewObject<__CFData>(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
}

CFIndex CFDataGetLength(CFDataRef data) {
    const __CFData* d = AsData(data);
    return d == nullptr ? 0 : static_cast<CFIndex>(d->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
    const __CFData* d = AsData(data);
    // Tested separately because std::string gives a non-null pointer even when it is empty.
    if (d == nullptr || d->bytes.empty())
        return nullptr;
    return reinterpret_cast<const UInt8*>(d->bytes.data());
}

} // extern "C"
