// CSharedMemory: a named read-write memory segment shared by the processes of one machine.
//
// The caller's name is hashed (64-bit FNV-1a) into a decimal system object name, which is
// created or opened, sized and mapped. The instance that created the object is its owner and
// removes the name when it lets go; instances that only opened it never remove it.
//
// Contract:
//   - InitSharedMemory releases whatever the instance held first (removing its object when it
//     owned it), then creates (exclusively, mode 0600; falling back to opening an object that
//     already exists) or only opens the object. True when the instance is initialised
//     afterwards; after any failure the instance is empty and an object this call created is
//     removed again, that object only: not when the name leads to another object by then, nor
//     when another process already holds a lock (flock) on it. Size 0 always fails.
//   - Only an object of the calling user's own is taken (its owner, as fstat reports it on the
//     descriptor just opened, is the effective user; root is no exception): an object another
//     user made under the name fails the call like one that cannot be opened, and is neither
//     sized nor mapped nor removed.
//   - An instance that created the object sets its length; one that only opened it grows the
//     object to the asked size when it is shorter and never shrinks it, so the bytes another
//     process maps stay valid. The object is never left shorter than the mapping.
//   - ResizeBuffer never shrinks: a size not above the current one is true with nothing
//     changed; a larger one re-initialises (an owner makes a new, zero-filled object under the
//     same name; a non-owner reopens and grows the existing one). False when not initialised or
//     when the re-initialisation fails (the instance is then empty).
//   - GetName is the caller's name, never the system name; empty when not initialised.
//   - Descriptor 0 means "nothing open": a descriptor 0 the system hands out (a process started
//     with standard input closed) is moved to a higher number. Every descriptor is close-on-exec.
//   - Interrupted opens and sizings are repeated; a close is never repeated (the system has
//     released the descriptor even when close reports an interruption). Nothing is logged or
//     thrown.
// An instance is used by one thread at a time and is not copied.
#pragma once

#include "Common/ZbExport.h"
#include <string>

class ZB_EXPORT CSharedMemory {
public:
    CSharedMemory() = default;
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    bool InitSharedMemory(const std::string& name, bool create, unsigned int size);
    void FreeSharedMemory();
    bool ResizeBuffer(unsigned int newSize);

    bool IsInited() const { return descriptor_ != 0 && buffer_ != nullptr; }
    char* GetBuffer() const { return buffer_; }
    unsigned int GetCurrentSize() const { return currentSize_; }
    std::string GetName() const { return name_; }
    bool IsOwner() const { return owner_; }

    // The open object's descriptor, for advisory locks (flock) that its users share; 0 when not
    // initialised. It stays owned by the instance.
    int GetDescriptor() const { return descriptor_; }

    // Whether the object this instance maps is still the one its name leads to (same device
    // and inode). False when not initialised, when the name was removed or now names another
    // object, or when that cannot be looked at. Opens no descriptor, so it holds under a
    // descriptor limit that is used up.
    bool NamesThisObject() const;

    // Whether the object is still at least as long as the mapping, so that every mapped byte
    // can be touched (a byte past the object's end raises SIGBUS). False when not initialised.
    // Users that share a lock ask under it, before they touch the bytes.
    bool HasMappedLength() const;

    // Removes the object's name now, whoever created it, and clears the owner flag; the mapping
    // stays. True when the name was removed. Callers that share a lock take it first.
    bool RemoveName();

    // Clears the owner flag, so letting go of the object no longer removes the name: for a
    // holder whose name has passed to the object's other users.
    void GiveUpOwnership() { owner_ = false; }

    // The system object name of `name`: 64-bit FNV-1a over its bytes, in decimal, no "/".
    static std::string MakeSystemName(const std::string& name);

private:
    int descriptor_ = 0;
    char* buffer_ = nullptr;
    std::string name_;
    unsigned int currentSize_ = 0;
    bool owner_ = false;
    std::string systemName_;
};
