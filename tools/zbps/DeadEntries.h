// zbps clean: drops the dead entries of the caller's named server records.
//
// An entry is dead when its publication marker exists and nobody holds it: its publisher ended
// without withdrawing it. The record is rewritten through the library, under the record's lock
// and by the same rules as a publication does it, so entries of live publishers and of programs
// that do not take part (they have no marker) always stay. Only records named by their
// application names can be cleaned: the markers are named from those names.
#pragma once

#include "tools/zbps/KnownNames.h"
#include "tools/zbps/SharedMemoryFolder.h"

#include <cstdio>
#include <vector>

namespace zbps {

// Drops (or, with `dryRun`, names) the dead entries of each record of `named` that the caller
// has, one line each on `output` ("removed dead entry port 9000 channels 1,2 from record
// <system name> <name>", "would remove ..."); absent records and other users' are passed over
// in silence. A record that cannot be rewritten (a writer holds its lock for long) is told on
// `errors`. False when some record could not be cleaned.
bool CleanDeadEntries(const SharedMemoryFolder& folder, const std::vector<ApplicationNames>& named,
                      bool dryRun, std::FILE* output, std::FILE* errors);

} // namespace zbps
