// Objects whose holders prove by a lock that they are alive, internal to DirectConnect/Source.
//
// A process that is killed cannot say so, and the objects it made stay. So every holder of such
// an object keeps a shared flock on a descriptor of its own for as long as it holds it, and the
// system drops that lock when the holder ends, however it ends. An object is held while an
// exclusive lock on a descriptor of one's own cannot be had, and abandoned when it can. The
// presence markers work this way, and so do the server record's publication markers.
//
// Every remover of such a name keeps one rule: it holds the exclusive lock on the object (so
// nobody else holds it), checks that the name still leads to that object, and removes the name
// while it holds the lock. Whoever waited for a lock checks afterwards that the object is still
// the one under the name, so a process that joins an object at the moment another removes it
// finds it replaced and makes it afresh. No lock is waited for longer than the cross-process
// objects' limit (ObjectLock.h), and a probe never waits at all (zb::posix::TryLock).
#pragma once

#include "Common/SharedMemory.h"

#include <string>

namespace DCQV::internal {

// Creates the object under `name` (`size` bytes) or joins the one there, abandoned or not, and
// takes its shared lock within the limit. True when held; `created` then says whether this call
// made the object. False with `object` empty when it cannot be had; an object this call made is
// then removed again, unless another process holds it by then. The instance never owns the name:
// whether it goes is the holders' matter (ReleaseHeldObject).
bool HoldObject(CSharedMemory& object, const std::string& name, unsigned int size, bool& created);

// Lets go of a held object; with `removeWhenUnheld`, its name goes too when nobody else holds it
// then (the last holder removes it). `object` is empty afterwards.
void ReleaseHeldObject(CSharedMemory& object, bool removeWhenUnheld);

enum class Holding {
    kHeld,       // some process holds it
    kAbandoned,  // it exists and nobody holds it
    kAbsent,     // there is no object under the name
    kCannotTell, // another user's object, or the look failed (a descriptor limit used up)
};

// How the caller's object under `name` stands, looked at without mapping it and without waiting.
Holding ProbeHolding(const std::string& name);

// Removes the caller's object under `name` (`size` bytes) when nobody holds it, by the removers'
// rule. True when it was removed.
bool RemoveIfAbandoned(const std::string& name, unsigned int size);

} // namespace DCQV::internal
