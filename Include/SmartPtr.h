// SmartPtr: the scope-bound holder of one interface reference.
//
// It owns the reference it holds: when it is reset, reassigned through Receive(), or goes out
// of scope it calls Release() once and holds null again. An empty holder releases nothing.
// It is moved, never copied (a copy would need an AddRef nobody asked for).
#pragma once

template <typename Interface>
class SmartPtr {
public:
    SmartPtr() = default;
    // Takes over the reference that `pointer` carries (null allowed).
    explicit SmartPtr(Interface* pointer) : pointer_(pointer) {}
    SmartPtr(const SmartPtr&) = delete;
    SmartPtr& operator=(const SmartPtr&) = delete;
    SmartPtr(SmartPtr&& other) noexcept : pointer_(other.Detach()) {}
    SmartPtr& operator=(SmartPtr&& other) noexcept {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }
    ~SmartPtr() { Reset(); }

    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // Releases the held reference (if any) and takes over `pointer`'s.
    void Reset(Interface* pointer = nullptr) {
        Interface* old = pointer_;
        pointer_ = pointer;
        if (old != nullptr)
            old->Release();
    }

    // Gives up the reference without releasing it.
    Interface* Detach() {
        Interface* pointer = pointer_;
        pointer_ = nullptr;
        return pointer;
    }

    // Releases the held reference and returns the place where a QueryInterface call stores
    // the new one: `object->QueryInterface(iid, holder.Receive())`.
    void** Receive() {
        Reset();
        return reinterpret_cast<void**>(&pointer_);
    }

private:
    Interface* pointer_ = nullptr;
};
