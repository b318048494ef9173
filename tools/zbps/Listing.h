// The listing zbps prints: a heading, then one line per object with its kind, state, holders,
// system name and (for a known one) its names; a record's entries, an owner or an error follow
// on lines of their own, indented. Names come last because they may hold spaces.
//
//   OBJECT  STATE       HOLDERS   SYSTEM NAME           NAME
//   marker  running     4321      10303374063706071354  Quorvel
//   record  present     -         2432280269565261299   Dunmere
//           port 9000 channels 1,2
#pragma once

#include "tools/zbps/ObjectSurvey.h"

#include <cstdio>
#include <vector>

namespace zbps {

// "running", "stale", ...: the word a listing shows for `state`.
const char* StateWord(ObjectState state);

void PrintListing(std::FILE* output, const std::vector<ObjectRow>& rows);

} // namespace zbps
