// Companion application launching, internal to DirectConnect/Source.
//
// StandaloneApplication::LaunchStandaloneApplication starts the companion installed on the
// machine; this form puts `root` before the table's install paths ("" for the machine), so
// tests can start companions from a temporary folder without any run-time setting.
#pragma once

#include <string>

namespace DCQV::internal {

bool LaunchStandaloneApplicationAtRoot(const std::string& root, const char* applicationName,
                                       const char* hostProcessId);

} // namespace DCQV::internal
