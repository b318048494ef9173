#include "Common/ZbMemoryBuffer.h"

#include <cstring>
#include <new>

// A buffer with a destructor and a copy assignment but the compiler's copy constructor would
// share its bytes with the copy and free them twice: the copy constructor copies deeply.
ZbMemoryBuffer::ZbMemoryBuffer(const ZbMemoryBuffer& other) {
    init(other.bytes_, other.count_);
}

ZbMemoryBuffer::ZbMemoryBuffer(ZbMemoryBuffer&& other) noexcept
    : bytes_(other.bytes_), count_(other.count_) {
    other.bytes_ = nullptr;
    other.count_ = 0;
}

ZbMemoryBuffer& ZbMemoryBuffer::operator=(const ZbMemoryBuffer& other) {
    if (this != &other)
        init(other.bytes_, other.count_);
    return *this;
}

ZbMemoryBuffer& ZbMemoryBuffer::operator=(ZbMemoryBuffer&& other) noexcept {
    if (this != &other) {
        Free();
        bytes_ = other.bytes_;
        count_ = other.count_;
        other.bytes_ = nullptr;
        other.count_ = 0;
    }
    return *this;
}

ZbMemoryBuffer::~ZbMemoryBuffer() {
    Free();
}

void ZbMemoryBuffer::Free() {
    delete[] bytes_;
    bytes_ = nullptr;
    count_ = 0;
}

void ZbMemoryBuffer::init(uint64_t size) {
    Free();
    if (size == 0 || size > SIZE_MAX)
        return;
    bytes_ = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (bytes_ != nullptr)
        count_ = size;
}

// The copy is made before the old bytes are freed: the source may lie in them (a buffer cut
// down to its own first bytes). The result is the same as freeing first: empty on failure.
void ZbMemoryBuffer::init(const void* source, uint64_t size) {
    unsigned char* copy = nullptr;
    if (source != nullptr && size != 0 && size <= SIZE_MAX) {
        copy = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
        if (copy != nullptr)
            std::memcpy(copy, source, static_cast<size_t>(size));
    }
    Free();
    if (copy == nullptr)
        return;
    bytes_ = copy;
    count_ = size;
}
