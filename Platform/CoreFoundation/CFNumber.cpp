/*
 * Stores a number as one 64-bit integer or one double and converts it on request, with the two
 * booleans beside it as constants. Creation widens the caller's value into one of the two fields.
 * Reading handles floating-point targets first, then goes by the stored form to StoreFromDouble or
 * StoreInteger, which write the converted value and report whether it is exact. The fields are
 * const, so a number does not change after construction.
 */
#include "CoreFoundation/CFNumber.h"

#include "CoreFoundation/CFNumberInternal.h"
#include "CoreFoundation/CFRuntime.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using zb::cf::CFObject;

struct __CFNumber final : CFObject {
    __CFNumber(bool floating, int64_t integerValue, double realValue, bool unsignedValue)
        : CFObject(zb::cf::kTypeIdNumber), isFloat(floating), isUnsigned(unsignedValue),
          integer(integerValue), real(realValue) {}

    bool EqualsSameType(const CFObject& object) const override {
        const auto& other = static_cast<const __CFNumber&>(object);
        if (isFloat || other.isFloat)
            return AsDouble() == other.AsDouble();
        // The flag has to match too: 18446744073709551615 and -1 share one bit pattern.
        return integer == other.integer && isUnsigned == other.isUnsigned;
    }
    // Equal numbers hash alike: 1 and 1.0 are equal, so both hash as their double.
    CFHashCode Hash() const override { return std::hash<double>{}(AsDouble()); }
    // The flag decides how the bit pattern is read: all bits set gives about 1.8e19 when unsigned
    // and -1 when signed. Integers beyond 2^53 may be rounded.
    double AsDouble() const {
        if (isFloat)
            return real;
        return isUnsigned ? static_cast<double>(static_cast<uint64_t>(integer))
                          : static_cast<double>(integer);
    }

    const bool isFloat;
    const bool isUnsigned;
    // Meaningful only when `isFloat` is false, as `real` is only when it is true; the creating
    // functions set the other one to zero.
    const int64_t integer;
    const double real;
};

struct __CFBoolean final : CFObject {
    explicit __CFBoolean(bool v) : CFObject(zb::cf::kTypeIdBoolean), value(v) {}
    bool EqualsSameType(const CFObject& other) const override {
        return value == static_cast<const __CFBoolean&>(other).value;
    }
    CFHashCode Hash() const override { return value ? 1 : 0; }
    const bool value;
};

namespace {

const __CFNumber* AsNumber(CFNumberRef number) {
    return zb::cf::CastTo<__CFNumber>(number, zb::cf::kTypeIdNumber);
}

// Writes the value cut down to T and returns whether T can hold it: 300 as int8_t stores 44 and
// returns false.
template <typename T>
bool StoreInteger(int64_t value, bool isUnsigned, void* out) {
    T converted = static_cast<T>(value);
    std::memcpy(out, &converted, sizeof converted);
    // This has to come before the range test, because the pattern of such a number reads as
    // negative here: 2^64 - 1 would pass as -1.
    if (isUnsigned)
        return false; // above INT64_MAX: no signed type holds it
    return value >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
           value <= static_cast<int64_t>(std::numeric_limits<T>::max());
}

// Truncates toward zero and returns whether nothing was lost: 2.5 stores 2 and returns false. NaN,
// infinities and values outside the range store 0 and return false.
template <typename T>
bool StoreFromDouble(double value, void* out) {
    T converted{};
    bool exact = false;
    // The range is tested before the cast, which is undefined for a value T cannot hold. The upper
    // bound is the negated minimum, exclusive: for int64_t that is exactly 2^63, whereas the
    // maximum, 2^63 - 1, would itself round up to 2^63 as a double.
    if (std::isfinite(value) && value >= static_cast<double>(std::numeric_limits<T>::min()) &&
        value < -static_cast<double>(std::numeric_limits<T>::min())) {
        converted = static_cast<T>(value);
        exact = static_cast<double>(converted) == value;
    }
    std::memcpy(out, &converted, sizeof converted);
    return exact;
}

// Whether `value`, made from the integer, still equals it. A double at or beyond the integer
// type's range (2^63 for INT64_MAX) cannot be converted back, so it is compared first.
bool IsExactInteger(double value, int64_t integer, bool isUnsigned) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // 2^64 - 1 becomes the double 2^64 and fails the first test; 2^63 + 1 becomes 2^63, passes it
    // and fails the comparison.
    if (isUnsigned)
        return value < 2 * kTwoTo63 &&
               static_cast<uint64_t>(value) == static_cast<uint64_t>(integer);
    // For example, 2^53 + 1 becomes 2^53 as a double, so the comparison reports it as inexact.
    return value >= -kTwoTo63 && value < kTwoTo63 && static_cast<int64_t>(value) == integer;
}

} // namespace

namespace zb::cf {

// The unsigned mark is set only above INT64_MAX, so a 5 made here equals a 5 made by
// CFNumberCreate.
CFNumberRef CreateUnsignedNumber(uint64_t value) {
    return NewObject<__CFNumber>(false, static_cast<int64_t>(value), 0.0,
                                 value > static_cast<uint64_t>(INT64_MAX));
}

// `value` must not be null, and is written only when the result is true.
bool IsUnsignedNumber(CFNumberRef number, uint64_t* value) {
    const __CFNumber* n = AsNumber(number);
    if (n == nullptr || n->isFloat || !n->isUnsigned)
        return false;
    *value = static_cast<uint64_t>(n->integer);
    return true;
}

} // namespace zb::cf

extern "C" {

const CFBooleanRef kCFBooleanTrue = zb::cf::NewConstant<__CFBoolean>(true);
const CFBooleanRef kCFBooleanFalse = zb::cf::NewConstant<__CFBoolean>(false);

CFTypeID CFNumberGetTypeID(void) {
    return zb::cf::kTypeIdNumber;
}

// Returns a new number that the caller releases. `theType` alone decides how many bytes are read
// from `valuePtr`, so it must match what the pointer refers to.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    if (valuePtr == nullptr)
        return nullptr;
    int64_t integer = 0;
    // The argument serves only as a type and a buffer; memcpy lets `valuePtr` be unaligned.
    auto load = [&](auto typed) {
        std::memcpy(&typed, valuePtr, sizeof typed);
        return typed;
    };
    switch (theType) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        // The sign is extended on the way to 64 bits: the byte 0xFF becomes -1.
        integer = load(int8_t{});
        break;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        integer = load(int16_t{});
        break;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        integer = load(int32_t{});
        break;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        integer = load(int64_t{});
        break;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        // Widening a float to a double is exact, so the stored value still reads back as the same
        // float.
        return zb::cf::NewObject<__CFNumber>(true, 0, static_cast<double>(load(float{})), false);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return zb::cf::NewObject<__CFNumber>(true, 0, load(double{}), false);
    default:
        return nullptr;
    }
    return zb::cf::NewObject<__CFNumber>(false, integer, 0.0, false);
}

// Reports the stored form, not the type given at creation: a number made from an int8_t gives
// kCFNumberSInt64Type.
CFNumberType CFNumberGetType(CFNumberRef number) {
    const __CFNumber* n = AsNumber(number);
    if (n == nullptr)
        return 0;
    return n->isFloat ? kCFNumberFloat64Type : kCFNumberSInt64Type;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    const __CFNumber* n = AsNumber(number);
    return n != nullptr && n->isFloat;
}

// `valuePtr` needs room for `theType`. It is written even when the conversion is inexact and the
// result is false, but left alone when the type is unknown.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    const __CFNumber* n = AsNumber(number);
    if (n == nullptr || valuePtr == nullptr)
        return false;
    switch (theType) {
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: {
        const float value = static_cast<float>(n->AsDouble());
        std::memcpy(valuePtr, &value, sizeof value);
        // NaN never equals itself, so it is accepted separately. 0.5 survives as a float; the
        // double nearest 0.1 does not and gives false.
        return static_cast<double>(value) == n->AsDouble() || std::isnan(value);
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: {
        const double value = n->AsDouble();
        std::memcpy(valuePtr, &value, sizeof value);
        return n->isFloat || IsExactInteger(value, n->integer, n->isUnsigned);
    }
    default:
        break;
    }
    if (n->isFloat) {
        switch (theType) {
        case kCFNumberSInt8Type:
        case kCFNumberCharType:
            return StoreFromDouble<int8_t>(n->real, valuePtr);
        case kCFNumberSInt16Type:
        case kCFNumberShortType:
            return StoreFromDouble<int16_t>(n->real, valuePtr);
        case kCFNumberSInt32Type:
        case kCFNumberIntType:
            return StoreFromDouble<int32_t>(n->real, valuePtr);
        case kCFNumberSInt64Type:
        case kCFNumberLongType:
        case kCFNumberLongLongType:
        case kCFNumberCFIndexType:
            return StoreFromDouble<int64_t>(n->real, valuePtr);
        default:
            return false;
        }
    }
    switch (theType) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return StoreInteger<int8_t>(n->integer, n->isUnsigned, valuePtr);
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return StoreInteger<int16_t>(n->integer, n->isUnsigned, valuePtr);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return StoreInteger<int32_t>(n->integer, n->isUnsigned, valuePtr);
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        return StoreInteger<int64_t>(n->integer, n->isUnsigned, valuePtr);
    default:
        return false;
    }
}

CFTypeID CFBooleanGetTypeID(void) {
    return zb::cf::kTypeIdBoolean;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    const auto* b = zb::cf::CastTo<__CFBoolean>(boolean, zb::cf::kTypeIdBoolean);
    return b != nullptr && b->value;
}

} // extern "C"
