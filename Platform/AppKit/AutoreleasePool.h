// AutoreleasePool: the scope of autoreleased objects.
//
// Nothing on Linux is autoreleased, so a pool holds nothing; it stays so that code that
// brackets its work with a pool reads the same on every platform.
#pragma once

namespace zb::appkit {

class AutoreleasePool {
public:
    // User-provided, so that a pool that is never named again is not an unused variable.
    AutoreleasePool() {}
    ~AutoreleasePool() {}
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
};

} // namespace zb::appkit
