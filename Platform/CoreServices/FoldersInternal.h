// Internal to the library (not installed): the preferences folder of a domain as a path, found
// as FSFindFolder finds it but neither checked nor created, for reads that stat their files
// anyway (a missing folder then reads as a missing file) and would otherwise pay a stat of the
// folder at every call.
#pragma once

#include "CoreServices/Folders.h"

#include <string>

namespace zb::coreservices {

// The user domain's or the local domain's preferences folder (see Folders.h); false for any
// other domain and when the user's home cannot be found.
bool PreferencesFolderPath(FSVolumeRefNum domain, std::string& folder);

} // namespace zb::coreservices
