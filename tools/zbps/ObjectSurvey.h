// What zbps finds for each presence marker and server record it looks at.
//
// A marker is running while some process holds a lock on it (its holders keep a shared flock)
// and stale when its object exists but nobody holds it: its holder ended without removing it.
// A record has no holder between changes; its entries are what readers of the record get, each
// marked when its publisher is provably gone (its publication marker is left unheld).
// Objects of other users are reported as such and not looked into.
#pragma once

#include "tools/zbps/KnownNames.h"
#include "tools/zbps/LockHolders.h"
#include "tools/zbps/SharedMemoryFolder.h"

#include <list>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zbps {

enum class ObjectKind { kMarker, kRecord };

enum class ObjectState {
    kAbsent,     // no object under the name
    kOtherUsers, // the object belongs to another user
    kRunning,    // a marker somebody holds
    kStale,      // a marker nobody holds
    kPresent,    // a record
    kBusy,       // a record a writer holds locked, so its entries cannot be read now
    kNotAFile,   // something else than a regular file stands under the name
    kUnreadable, // the look failed (error)
};

struct ObjectRow {
    ObjectKind kind = ObjectKind::kMarker;
    std::string systemName;
    std::optional<ApplicationNames> names; // none for an object found by its system name alone
    ObjectState state = ObjectState::kAbsent;
    uid_t owner = 0;
    std::vector<pid_t> holders;
    std::list<std::pair<int, std::vector<int>>> entries;
    std::vector<bool> gone; // for each entry of a named record: its publisher is gone
    int error = 0;
};

// The size of a marker's object and of a record's.
inline constexpr off_t kMarkerSize = 1;
inline constexpr off_t kRecordSize = 65536;

// The system names of the marker and of the record that `names` name, as the library makes them.
std::string MarkerSystemName(const ApplicationNames& names);
std::string RecordSystemName(const ApplicationNames& names);

class ObjectSurvey {
public:
    ObjectSurvey(const SharedMemoryFolder& folder, LockHolders holders)
        : folder_(folder), holders_(std::move(holders)) {}

    ObjectRow Marker(const ApplicationNames& names) const;
    ObjectRow Record(const ApplicationNames& names) const;
    // The caller's object under `systemName` taken for a marker (1 byte) or a record (65,536
    // bytes) by its size; nullopt for anything else (absent, another user's, another size).
    std::optional<ObjectRow> Unnamed(const std::string& systemName) const;

private:
    const SharedMemoryFolder& folder_;
    LockHolders holders_;
};

} // namespace zbps
