// The presence marker of DCQV::StandaloneApplication.
//
// Existence alone cannot tell a running holder from one that was killed: its object stays until
// something removes it. So every instance that maps a marker holds a shared flock on its
// descriptor for as long as it maps it, and a marker counts as held only while an exclusive
// probe on a descriptor of one's own cannot be had (HeldObject.h). The object's name, size and
// permissions are unchanged, so a process that only tests for existence still sees a running
// holder.
//
// A marker's name is only removed by a process holding a lock on that object (the owner its
// shared one, a process taking over a marker nobody holds the exclusive one), and whoever waited
// for a lock checks afterwards that the object is still the one under the name. The one
// exception is a creator that can take no lock at all on the marker it has just made (the system
// is out of lock records): it removes the marker again rather than leave one behind that nobody
// holds. The shared lock is waited for within the cross-process objects' limit: a process
// stopped while it took a marker over holds the exclusive one, and the marker then fails rather
// than hangs.
//
// Only a marker of the calling user's own counts (CSharedMemory opens no other): another user
// cannot make a program run as if a marker were held, nor hang it with a lock of their own.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/HeldObject.h"
#include "DirectConnect/Source/ObjectLock.h"

#include <cerrno>
#include <sys/file.h>

namespace DCQV {
namespace {

constexpr unsigned int kMarkerSize = 1;
// Each attempt ends early only when another process removed or replaced the marker meanwhile.
constexpr int kMarkerAttempts = 16;

std::string MarkerName(const char* applicationName, const char* subName) {
    return internal::MakeUniqName(applicationName, subName, internal::kMarkerGuidText);
}

// Lets go of a marker whose shared lock was not had. One that another process holds locked
// (stuck while it took the marker over) is left to that process: whatever becomes of the name is
// its matter. Otherwise the lock failed for want of the system's lock records (ENOLCK), and the
// creator removes the marker it made, under the exclusive lock when that can be had.
void LetGoOfUnlockedMarker(CSharedMemory& marker) {
    const bool heldElsewhere =
        !zb::posix::TryLock(marker.GetDescriptor(), LOCK_EX) && errno == EWOULDBLOCK;
    if (!heldElsewhere && marker.IsOwner() && marker.NamesThisObject())
        marker.RemoveName();
    else
        marker.GiveUpOwnership();
    marker.FreeSharedMemory();
}

// Creates or joins the marker and takes its shared lock; false with the marker empty when it
// cannot be had.
bool HoldMarker(CSharedMemory& marker, const std::string& name) {
    for (int attempt = 0; attempt < kMarkerAttempts; ++attempt) {
        if (!marker.InitSharedMemory(name, true, kMarkerSize))
            return false;
        const int descriptor = marker.GetDescriptor();
        if (!marker.IsOwner() && zb::posix::TryLock(descriptor, LOCK_EX)) {
            // Nobody holds it: its holder ended without removing it. The exclusive lock keeps
            // every other process from taking it over at the same time; a creator that had not
            // locked it yet finds it replaced and joins the new one.
            if (marker.NamesThisObject())
                marker.RemoveName();
            marker.FreeSharedMemory();
            continue;
        }
        // Held for as long as the marker is mapped.
        if (!internal::LockWithinLimit(descriptor, LOCK_SH)) {
            LetGoOfUnlockedMarker(marker);
            return false;
        }
        if (marker.NamesThisObject())
            return true;
        // Taken over while this instance waited for its lock: the name is no longer ours.
        marker.GiveUpOwnership();
        marker.FreeSharedMemory();
    }
    return false;
}

} // namespace

StandaloneApplication::StandaloneApplication(const char* applicationName, const char* subName,
                                             bool* succeeded) {
    const bool held =
        applicationName != nullptr && HoldMarker(marker_, MarkerName(applicationName, subName));
    if (succeeded != nullptr)
        *succeeded = held;
}

StandaloneApplication::~StandaloneApplication() {
    // The name goes while the shared lock is still held, so that nobody can take the marker
    // for abandoned in between and then lose its fresh one to this removal.
    if (marker_.IsOwner()) {
        if (marker_.NamesThisObject())
            marker_.RemoveName();
        else
            marker_.GiveUpOwnership();
    }
    marker_.FreeSharedMemory();
}

bool StandaloneApplication::IsLaunched(const char* applicationName, const char* subName) {
    if (applicationName == nullptr)
        return false;
    CSharedMemory probe;
    if (!probe.InitSharedMemory(MarkerName(applicationName, subName), false, kMarkerSize))
        return false;
    const bool held = !zb::posix::TryLock(probe.GetDescriptor(), LOCK_EX) && errno == EWOULDBLOCK;
    return held;
}

} // namespace DCQV
