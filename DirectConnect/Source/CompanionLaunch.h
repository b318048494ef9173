// Companion application launching, internal to DirectConnect/Source.
//
// StandaloneApplication::LaunchStandaloneApplication starts the companion installed on the
// machine; this form puts `root` before the table's install paths ("" for the machine), so
// tests can start companions from a temporary folder without any run-time setting.
#pragma once

#include <string>
#include <vector>

namespace DCQV::internal {

bool LaunchStandaloneApplicationAtRoot(const std::string& root, const char* applicationName,
                                       const char* hostProcessId);

// The application names of the companion table's own rows, in the order they are matched;
// every other name starts the titling application, whose launcher holds the marker "Quorvel".
std::vector<std::string> CompanionApplicationNames();

} // namespace DCQV::internal
