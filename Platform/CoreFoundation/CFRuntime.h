// The object model behind the Core Foundation stand-in (internal to Platform/CoreFoundation).
//
// Every Core Foundation object is a CFObject: a type identifier and an atomic retain count,
// with virtual equality, hashing and destruction. Each opaque public type (struct __CFString
// and so on) derives from CFObject, and every reference handed out is that object's address,
// so a CFTypeRef converts back with ToObject(). A type registers nothing at run time: its
// identifier is one of the constants below.
//
// Constants (the CFSTR strings, the two booleans) are made by NewConstant and are immortal:
// CFRetain and CFRelease leave them alone, so no caller's surplus release can destroy them.
#pragma once

#include "CoreFoundation/CFBase.h"

#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>

namespace zb::cf {

enum TypeIdentifier : CFTypeID {
    kTypeIdNotAnObject = 0,
    kTypeIdString = 1,
    kTypeIdArray = 2,
    kTypeIdDictionary = 3,
    kTypeIdData = 4,
    kTypeIdURL = 5,
    kTypeIdBundle = 6,
    kTypeIdNumber = 7,
    kTypeIdBoolean = 8,
    kTypeIdDate = 9,
};

class CFObject {
public:
    explicit CFObject(CFTypeID typeId) : typeId_(typeId) {}
    CFObject(const CFObject&) = delete;
    CFObject& operator=(const CFObject&) = delete;
    virtual ~CFObject() = default;

    CFTypeID TypeId() const { return typeId_; }

    // Called only with another object of the same type identifier.
    virtual bool EqualsSameType(const CFObject& other) const { return this == &other; }
    virtual CFHashCode Hash() const { return reinterpret_cast<CFHashCode>(this); }

    void Retain() const {
        if (!immortal_)
            retainCount_.fetch_add(1, std::memory_order_relaxed);
    }
    // Destroys the object when the last reference goes; an immortal object stays.
    void Release() const;
    // The largest CFIndex for an immortal object.
    CFIndex RetainCount() const {
        return immortal_ ? std::numeric_limits<CFIndex>::max()
                         : retainCount_.load(std::memory_order_relaxed);
    }

private:
    template <typename T, typename... Args>
    friend T* NewConstant(Args&&... args) noexcept;

    const CFTypeID typeId_;
    // Set once, before the object is handed out, so reading it needs no ordering.
    bool immortal_ = false;
    mutable std::atomic<CFIndex> retainCount_{1};
};

inline const CFObject* ToObject(CFTypeRef ref) {
    return static_cast<const CFObject*>(ref);
}

// The object of `ref` as type T when its type identifier is T's, else null.
template <typename T>
const T* CastTo(CFTypeRef ref, CFTypeID typeId) {
    const CFObject* object = ToObject(ref);
    if (object == nullptr || object->TypeId() != typeId)
        return nullptr;
    return static_cast<const T*>(object);
}

// Allocates and constructs without throwing: null when memory runs out, in the allocation or
// in T's constructor (the Create functions then give null). The arguments are made before the
// call, so a caller passes views and lets T's constructor copy them, which this guards.
template <typename T, typename... Args>
T* NewObject(Args&&... args) noexcept {
    try {
        return new (std::nothrow) T(static_cast<Args&&>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

// As NewObject, for an object that lives as long as the process (immortal, above).
template <typename T, typename... Args>
T* NewConstant(Args&&... args) noexcept {
    T* object = NewObject<T>(static_cast<Args&&>(args)...);
    if (object != nullptr)
        object->immortal_ = true;
    return object;
}

} // namespace zb::cf
