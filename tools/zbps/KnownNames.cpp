#include "tools/zbps/KnownNames.h"

#include "DirectConnect/Source/CompanionLaunch.h"

namespace zbps {
namespace {

// The launcher holds its marker under this name for its whole run, with no sub-name.
constexpr char kLauncherApplicationName[] = "Quorvel";

} // namespace

std::vector<ApplicationNames> KnownApplicationNames() {
    std::vector<ApplicationNames> known = {{kLauncherApplicationName, ""}};
    for (std::string& companion : DCQV::internal::CompanionApplicationNames())
        known.push_back({std::move(companion), ""});
    return known;
}

std::string DisplayName(const ApplicationNames& names) {
    if (names.subName.empty())
        return names.applicationName;
    return names.applicationName + " (sub-name " + names.subName + ")";
}

} // namespace zbps
