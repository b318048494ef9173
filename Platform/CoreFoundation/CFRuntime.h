// The object model behind the Core Foundation stand-in (internal to Platform/CoreFoundation).
//
// Every Core Foundation object is a CFObject: a type identifier and an atomic retain count,
// with virtual equality, hashing and destruction. Each opaque public type (struct __CFString
// and so on) derives from CFObject, and every reference handed out is that object's address,
// so a CFTypeRef converts back with ToObject(). A type registers nothing at run time: its
// identifier is one of the constants below.
#pragma once

#include "CoreFoundation/CFBase.h"

#include <atomic>
#include <new>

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

    void Retain() const { retainCount_.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the object when the last reference goes.
    void Release() const;
    CFIndex RetainCount() const { return retainCount_.load(std::memory_order_relaxed); }

private:
    const CFTypeID typeId_;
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

// Allocates without throwing; null when memory runs out (the Create functions then give null).
template <typename T, typename... Args>
T* NewObject(Args&&... args) {
    return new (std::nothrow) T(static_cast<Args&&>(args)...);
}

} // namespace zb::cf
