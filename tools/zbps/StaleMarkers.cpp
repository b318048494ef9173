/*
 * Turns each candidate into an open, an optional size check and one attempt at locked removal, and
 * reports the outcome. Candidates known by application name go first, then those known by system
 * name alone, which must also have a marker's size. The results are merged into one flag that only
 * a failed removal clears.
 */
#include "tools/zbps/StaleMarkers.h"

#include "tools/zbps/ObjectSurvey.h"

#include <cstring>

namespace zbps {
namespace {

// True unless the removal failed.
bool CleanOne(SharedMemoryFolder& folder, const std::string& systemName, const std::string& name,
              bool requireMarkerSize, bool dryRun, std::FILE* output, std::FILE* errors) {
    // The lookup owns the descriptor until this function returns, so the size test and the lock
    // attempt concern the same object, even if the name is reused meanwhile.
    const SharedMemoryFolder::Lookup lookup = folder.Open(systemName);
    if (lookup.found != SharedMemoryFolder::Found::kOpened)
        return true;
    // Found by size alone, only a 1-byte object can be a marker; under a marker's name, even
    // an object its creator left before sizing it is that marker.
    if (requireMarkerSize && lookup.file->Info().st_size != kMarkerSize)
        return true;
    // Without an application name the line ends right after the system name, with no trailing
    // blank.
    const char* separator = name.empty() ? "" : " ";
    switch (folder.RemoveIfUnheld(systemName, *lookup.file, dryRun)) {
    case SharedMemoryFolder::Removal::kRemoved:
        std::fprintf(output, "removed stale marker %s%s%s\n", systemName.c_str(), separator,
                     name.c_str());
        return true;
    case SharedMemoryFolder::Removal::kWouldRemove:
        std::fprintf(output, "would remove stale marker %s%s%s\n", systemName.c_str(), separator,
                     name.c_str());
        return true;
    // A marker in use, or one already gone or remade, needs no cleaning, so neither counts as a
    // failure.
    case SharedMemoryFolder::Removal::kHeld:
    case SharedMemoryFolder::Removal::kReplaced:
        return true;
    case SharedMemoryFolder::Removal::kFailed:
        break;
    }
    std::fprintf(errors, "zbps: cannot remove %s/%s%s%s: %s\n", SharedMemoryFolder::kPath,
                 systemName.c_str(), separator, name.c_str(), std::strerror(folder.Error()));
    return false;
}

} // namespace

bool CleanStaleMarkers(SharedMemoryFolder& folder, const StaleMarkerCandidates& candidates,
                       bool dryRun, std::FILE* output, std::FILE* errors) {
    bool cleaned = true;
    // The &= on bool does not short-circuit, so the remaining candidates are still tried after a
    // failure.
    for (const ApplicationNames& names : candidates.named)
        cleaned &= CleanOne(folder, MarkerSystemName(names), DisplayName(names), false, dryRun,
                            output, errors);
    for (const std::string& systemName : candidates.systemNames)
        cleaned &= CleanOne(folder, systemName, "", true, dryRun, output, errors);
    return cleaned;
}

} // namespace zbps
