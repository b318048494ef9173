// AutoRelease: the scope-bound owner of one Core Foundation reference.
//
// Made from a raw reference it takes over the caller's reference without retaining it;
// assigning a new raw reference releases the held one first (assigning the reference it
// already holds changes nothing); Detach hands the reference out and leaves the holder empty;
// Get lends it to calls that only borrow it. The destructor releases a non-null reference.
// Holders move but do not copy. Instantiated for CFTypeRef, CFStringRef, CFDictionaryRef,
// CFMutableDictionaryRef, CFURLRef and CFDataRef (any Core Foundation reference type works).
#pragma once

#include <CoreFoundation/CoreFoundation.h>

template <typename T>
class AutoRelease {
public:
    AutoRelease() noexcept = default;
    explicit AutoRelease(T reference) noexcept : reference_(reference) {}
    AutoRelease(const AutoRelease&) = delete;
    AutoRelease& operator=(const AutoRelease&) = delete;
    AutoRelease(AutoRelease&& other) noexcept : reference_(other.Detach()) {}
    AutoRelease& operator=(AutoRelease&& other) noexcept {
        if (this != &other)
            *this = other.Detach();
        return *this;
    }
    ~AutoRelease() { *this = nullptr; }

    AutoRelease& operator=(T reference) noexcept {
        if (reference != reference_) {
            if (reference_ != nullptr)
                CFRelease(reference_);
            reference_ = reference;
        }
        return *this;
    }

    T Get() const noexcept { return reference_; }
    T Detach() noexcept {
        T reference = reference_;
        reference_ = nullptr;
        return reference;
    }
    explicit operator bool() const noexcept { return reference_ != nullptr; }

private:
    T reference_ = nullptr;
};
