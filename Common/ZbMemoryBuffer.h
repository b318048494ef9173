// ZbMemoryBuffer: an owned byte buffer, the carrier of binary preference values.
//
// The buffer holds `Size()` bytes at `Data()`; the pointer is null exactly when the size is 0.
// Copies are deep (copy construction and assignment allocate their own bytes); a moved-from
// buffer is empty. Allocation never throws: when it fails the buffer is left empty.
//   init(size)          discards the contents, then holds `size` uninitialised bytes (empty
//                       for 0 or when memory runs out).
//   init(source, size)  discards the contents, then holds a copy of `size` bytes of `source`
//                       (empty for a null source, a size of 0, or when memory runs out);
//                       the source may be the buffer's own bytes.
#pragma once

#include "Common/ZbExport.h"
#include <cstddef>
#include <cstdint>

class ZB_EXPORT ZbMemoryBuffer {
public:
    ZbMemoryBuffer() = default;
    ZbMemoryBuffer(const ZbMemoryBuffer& other);
    ZbMemoryBuffer(ZbMemoryBuffer&& other) noexcept;
    ZbMemoryBuffer& operator=(const ZbMemoryBuffer& other);
    ZbMemoryBuffer& operator=(ZbMemoryBuffer&& other) noexcept;
    ~ZbMemoryBuffer();

    void init(uint64_t size);
    void init(const void* source, uint64_t size);

    unsigned char* Data() { return bytes_; }
    const unsigned char* Data() const { return bytes_; }
    uint64_t Size() const { return count_; }

private:
    void Free();

    unsigned char* bytes_ = nullptr;
    uint64_t count_ = 0;
};
