// The validator's checks by name, in the order of its report, each with the one line that
// --list prints, and the choice of checks that --only and --skip make.
//
// The names are stable, for scripts, --only, --skip and the JUnit and JSON reports. The bundle's
// own checks come first, then the full run's, then the further runs (a hidden start, each output
// device, a missing project) and the user-interface check.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace engine_check {

struct CheckInfo {
    std::string name;
    std::string summary; // one line: what passes
};

const std::vector<CheckInfo>& AllChecks();
bool IsCheck(const std::string& name);
// "layout, info-plist, ...", for a message that lists the valid names.
std::string CheckNames();

// The checks a run reports and judges: those --only names (every check without it), less those
// --skip names. A check that is not chosen is still run when a chosen one needs it, unreported.
class CheckSelection {
public:
    void Only(const std::string& name) { only_.insert(name); }
    void Skip(const std::string& name) { skipped_.insert(name); }

    bool Chooses(const std::string& name) const;
    bool ChoosesAnyOf(const std::vector<std::string>& names) const;

private:
    std::set<std::string> only_;
    std::set<std::string> skipped_;
};

} // namespace engine_check
