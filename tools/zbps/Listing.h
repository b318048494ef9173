// The listing zbps prints: a heading, then one line per object with its kind, state, holders,
// system name and (for a known one) its names; a record's entries, an owner or an error follow
// on lines of their own, indented. Names come last because they may hold spaces.
//
//   OBJECT  STATE       HOLDERS   SYSTEM NAME           NAME
//   marker  running     4321      10303374063706071354  Quorvel
//   record  present     -         2432280269565261299   Dunmere
//           port 9000 channels 1,2
//           port 9100 channels 0 dead
//
// "dead" marks an entry whose publisher is provably gone; only a named record's entries can be
// told so, since the markers that tell are named from the record's names.
#pragma once

#include "tools/zbps/ObjectSurvey.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zbps {

// "port 9000 channels 1,2": how zbps names a record's entry.
std::string EntryText(const std::pair<int, std::vector<int>>& entry);

// "running", "stale", ...: the word a listing shows for `state`.
const char* StateWord(ObjectState state);

void PrintListing(std::FILE* output, const std::vector<ObjectRow>& rows);

} // namespace zbps
