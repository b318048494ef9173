// Which entries of the server record are gone, internal to DirectConnect/Source.
//
// The record's text says nothing about who wrote a line, and other programs write and read it
// as it is. So liveness is kept beside it: for as long as a ServerPortAndChannels object's
// entry stands in the record, the object holds that entry's publication marker, a 2-byte held
// object (HeldObject.h) named from the record's application name and sub-name and the entry's
// own line. An entry is gone when its marker exists, is the caller's, and nobody holds it: its
// publisher ended without withdrawing it. An entry without a marker (a program that does not
// take part wrote it) or whose marker cannot be looked at is never taken for gone.
//
// Publishers that publish the same line share its marker, and the last of them to let go of it
// removes it. Markers are 2 bytes long so that nothing takes one for a 1-byte presence marker.
#pragma once

#include "DirectConnect/Source/RecordText.h"

#include <string>
#include <vector>

namespace DCQV::internal {

inline constexpr unsigned int kPublicationMarkerSize = 2;

// The application name, "_", the publication GUID text, the entry's record line (line feed
// included), then the sub-name: the line stands before the sub-name, which may hold anything,
// so that no two pairs of line and sub-name give the same name.
std::string PublicationMarkerName(const std::string& applicationName, const std::string& subName,
                                  const std::pair<int, std::vector<int>>& entry);

// For each entry of `sources`, in order, whether it is gone. Each distinct entry is looked at
// once: one lock probe on its marker, no waiting.
std::vector<bool> GoneEntries(const std::string& applicationName, const std::string& subName,
                              const SourceList& sources);

// Takes the gone entries out of `sources` and returns them in order; `markerNames` gets the
// name of each one's marker, once, to be removed once the record no longer holds the entries.
SourceList DropGoneEntries(const std::string& applicationName, const std::string& subName,
                           SourceList& sources, std::vector<std::string>& markerNames);

// Removes each of these markers that nobody holds (one taken meanwhile by a new publisher of the
// same line stays).
void RemoveAbandonedMarkers(const std::vector<std::string>& markerNames);

// What CleanRecord did.
struct RecordCleaning {
    bool done = false;  // false: no record, or it could not be locked or read
    SourceList dropped; // the gone entries, in record order
};

// Drops the record's gone entries and removes their markers, as a publication does, without
// publishing; with `dryRun` it only finds them (under the readers' shared lock) and changes
// nothing. The record's name goes when no entry is left. Never creates a record.
RecordCleaning CleanRecord(const char* applicationName, const char* subName, bool dryRun);

} // namespace DCQV::internal
