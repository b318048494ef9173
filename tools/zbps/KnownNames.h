// The application names whose presence markers and server records zbps looks at.
#pragma once

#include <string>
#include <vector>

namespace zbps {

// An application name and its sub-name, as the library names a marker or a record by them; an
// empty sub-name is the same as none.
struct ApplicationNames {
    std::string applicationName;
    std::string subName;

    bool operator==(const ApplicationNames&) const = default;
};

// The launcher's "Quorvel", then the companion table's application names in table order, each
// without a sub-name.
std::vector<ApplicationNames> KnownApplicationNames();

// "Quorvel", or "Quorvel (sub-name B)": how a listing names them.
std::string DisplayName(const ApplicationNames& names);

} // namespace zbps
