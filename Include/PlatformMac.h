// Platform declarations shared by the launcher and the titling engine: the interface
// identifier record GUID, the result codes of the engine boundary and the GUID comparison.
//
// A GUID is 20 bytes, 4-byte aligned: Data1 is a 64-bit field whose low 32 bits carry the
// value (the upper half is zero in every identifier and takes no part in a comparison),
// Data2 and Data3 are 16 bits, Data4 eight bytes. Both sides of the boundary must agree on
// this layout, hence the packing and the static_asserts.
//
// Result codes are signed 32-bit numbers; a call has failed when its code is negative.
// This header needs no library.
#pragma once

#include <stdint.h>

#pragma pack(push, 4)
typedef struct _GUID {
    uint64_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
#pragma pack(pop)

static_assert(sizeof(GUID) == 20, "GUID must be 20 bytes");
static_assert(alignof(GUID) == 4, "GUID must be 4-byte aligned");

typedef int32_t HRESULT;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

// True when a result code reports success (it is not negative).
inline constexpr bool Succeeded(HRESULT result) {
    return result >= 0;
}

// Two identifiers are equal when the low 32 bits of Data1, Data2, Data3 and all eight bytes
// of Data4 are equal; the upper half of Data1 takes no part.
inline constexpr bool IsEqualGUID(const GUID& first, const GUID& second) {
    if (static_cast<uint32_t>(first.Data1) != static_cast<uint32_t>(second.Data1) ||
        first.Data2 != second.Data2 || first.Data3 != second.Data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (first.Data4[i] != second.Data4[i])
            return false;
    }
    return true;
}

inline constexpr bool operator==(const GUID& first, const GUID& second) {
    return IsEqualGUID(first, second);
}
