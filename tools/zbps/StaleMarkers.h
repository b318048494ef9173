// zbps clean: removes the caller's stale presence markers (DeadEntries.h drops dead record
// entries).
//
// A marker is removed only when nobody holds it, by the rule every remover of these names
// follows: an exclusive lock taken without waiting, a check that the name still leads to the
// object that was locked, and the removal while the lock is held. So a holder that starts at
// the same moment either keeps its marker or finds it replaced and makes a new one.
#pragma once

#include "tools/zbps/KnownNames.h"
#include "tools/zbps/SharedMemoryFolder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zbps {

struct StaleMarkerCandidates {
    std::vector<ApplicationNames> named;  // markers by their application names
    std::vector<std::string> systemNames; // 1-byte objects found by system name alone
};

// Removes (or, with `dryRun`, names) each stale marker among `candidates`, one line each on
// `output` ("removed stale marker <system name> <name>", "would remove ..."); holders' and
// other users' markers and absent ones are passed over in silence. A failed removal is told on
// `errors`. False when some removal failed.
bool CleanStaleMarkers(SharedMemoryFolder& folder, const StaleMarkerCandidates& candidates,
                       bool dryRun, std::FILE* output, std::FILE* errors);

} // namespace zbps
