#include "tools/zbps/ObjectSurvey.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"
#include "DirectConnect/Source/RecordLiveness.h"
#include "DirectConnect/Source/RecordText.h"

namespace zbps {
namespace {

// The GUID text is the only input that differs between a marker and a record, so the same
// application names yield separate system names for the two.
std::string SystemName(const ApplicationNames& names, const char* guidText) {
    return CSharedMemory::MakeSystemName(DCQV::internal::MakeUniqName(
        names.applicationName.c_str(), names.subName.c_str(), guidText));
}

// Fills the state from the lookup where it is already settled; true when the object was
// opened and is left to the caller to judge.
bool TakeLookup(SharedMemoryFolder::Lookup& lookup, ObjectRow& row) {
    // Copied before the switch so that rows settled early still carry the owner and error that the
    // listing prints.
    row.owner = lookup.owner;
    row.error = lookup.error;
    switch (lookup.found) {
    case SharedMemoryFolder::Found::kAbsent:
        row.state = ObjectState::kAbsent;
        return false;
    case SharedMemoryFolder::Found::kOtherUsers:
        row.state = ObjectState::kOtherUsers;
        return false;
    case SharedMemoryFolder::Found::kNotAFile:
        row.state = ObjectState::kNotAFile;
        return false;
    case SharedMemoryFolder::Found::kFailed:
        row.state = ObjectState::kUnreadable;
        return false;
    case SharedMemoryFolder::Found::kOpened:
        return true;
    }
    return false;
}

} // namespace

std::string MarkerSystemName(const ApplicationNames& names) {
    return SystemName(names, DCQV::internal::kMarkerGuidText);
}

std::string RecordSystemName(const ApplicationNames& names) {
    return SystemName(names, DCQV::internal::kRecordGuidText);
}

ObjectRow ObjectSurvey::Marker(const ApplicationNames& names) const {
    ObjectRow row;
    row.kind = ObjectKind::kMarker;
    row.systemName = MarkerSystemName(names);
    row.names = names;
    SharedMemoryFolder::Lookup lookup = folder_.Open(row.systemName);
    // When this is false there is no opened file: lookup.file must not be touched, and the row is
    // already complete.
    if (!TakeLookup(lookup, row))
        return row;
    // The library's own answer first; the probe settles a marker it does not call running
    // (one taken between the two looks counts as running).
    const bool running = DCQV::StandaloneApplication::IsLaunched(names.applicationName.c_str(),
                                                                 names.subName.c_str()) ||
                         lookup.file->IsHeld();
    row.state = running ? ObjectState::kRunning : ObjectState::kStale;
    // Matched by the opened file's device and inode. A marker taken after the snapshot can be
    // running and still have no holders listed.
    row.holders = holders_.Of(lookup.file->Info().st_dev, lookup.file->Info().st_ino);
    return row;
}

ObjectRow ObjectSurvey::Record(const ApplicationNames& names) const {
    ObjectRow row;
    row.kind = ObjectKind::kRecord;
    row.systemName = RecordSystemName(names);
    row.names = names;
    SharedMemoryFolder::Lookup lookup = folder_.Open(row.systemName);
    if (!TakeLookup(lookup, row))
        return row;
    row.state = ObjectState::kPresent;
    row.holders = holders_.Of(lookup.file->Info().st_dev, lookup.file->Info().st_ino);
    row.entries = DCQV::ServerPortAndChannels::GetAvailableSources(names.applicationName.c_str(),
                                                                   names.subName.c_str());
    row.gone = DCQV::internal::GoneEntries(names.applicationName, names.subName, row.entries);
    return row;
}

std::optional<ObjectRow> ObjectSurvey::Unnamed(const std::string& systemName) const {
    SharedMemoryFolder::Lookup lookup = folder_.Open(systemName);
    // Unlike the named lookups, absence, another owner or a failure gives no row at all here.
    if (lookup.found != SharedMemoryFolder::Found::kOpened)
        return std::nullopt;
    // Refers into lookup.file, so it is valid only while `lookup` lives.
    const struct stat& info = lookup.file->Info();
    ObjectRow row;
    row.systemName = systemName;
    row.owner = lookup.owner;
    row.holders = holders_.Of(info.st_dev, info.st_ino);
    // Size is the only evidence of the kind. row.names stays empty, which the listing shows as
    // "-".
    if (info.st_size == kMarkerSize) {
        row.kind = ObjectKind::kMarker;
        row.state = lookup.file->IsHeld() ? ObjectState::kRunning : ObjectState::kStale;
        return row;
    }
    if (info.st_size == kRecordSize) {
        row.kind = ObjectKind::kRecord;
        const std::optional<std::string> text = lookup.file->ReadText(kRecordSize);
        // No text means the object could not be read under a shared lock; an empty text is
        // different and still makes a present record.
        if (!text) {
            row.state = ObjectState::kBusy;
            return row;
        }
        row.state = ObjectState::kPresent;
        row.entries = DCQV::internal::GetAvailableDataFromString(text->c_str());
        return row;
    }
    return std::nullopt;
}

} // namespace zbps
