/*
 * Holds the table of checks with their descriptions and decides which of them a run makes. The
 * other functions that deal with names read this one table, so a check added to it is known to
 * them at once. A selection works on names alone and doesn't look them up, so an unknown name has
 * to be found with IsCheck.
 */
#include "CheckList.h"

#include "ScenarioRun.h"

namespace engine_check {

// The list is built at the first call and kept until the program ends, so the reference stays
// valid.
const std::vector<CheckInfo>& AllChecks() {
    static const std::vector<CheckInfo> checks = [] {
        std::vector<CheckInfo> list = {
            {"layout", "the bundle is a folder with Contents/MacOS"},
            {"info-plist", "Contents/Info.plist names the executable with a plain file name "
                           "(missing: a note; a failure under --strict)"},
            {"executable", "the executable it names exists"},
            {"shared-object", "the executable is an ELF shared object"},
            {"factory-export", "it exports QuorvelCreateInstance with C linkage"},
            {"load", "it loads: its initialisers run"},
            {"create", "the factory returns an engine"},
            {"run", "the whole call sequence with the default options, a wait and the teardown"},
            {"references", "every host reference given back, the engine's count 0 at the end"},
            {"threads", "host calls from the engine's own threads are noted (--strict: only quit "
                        "requests and reference counting)"},
            {"teardown", "no host call after the teardown"},
            {"hidden-start", "the sequence with the user interface hidden at start"},
        };
        // One check is added for each device, so its name is output-device- followed by the
        // device.
        for (const char* device : kOutputDevices)
            list.push_back({std::string("output-device-") + device,
                            std::string("the sequence with the output device ") + device});
        list.push_back({"missing-project", "OpenProject of a path that does not exist"});
        list.push_back({"user-interface", "with an X display: ShowUI maps a window, and its close "
                                          "request ends the run"});
        return list;
    }();
    return checks;
}

bool IsCheck(const std::string& name) {
    for (const CheckInfo& check : AllChecks())
        if (check.name == name)
            return true;
    return false;
}

std::string CheckNames() {
    std::string names;
    // The separator goes before each name but the first, which gives "layout, info-plist,
    // executable" and so on.
    for (const CheckInfo& check : AllChecks())
        names += (names.empty() ? "" : ", ") + check.name;
    return names;
}

bool CheckSelection::Chooses(const std::string& name) const {
    // An empty only_ lets every name through, and a skip wins over it: with load and run in only_
    // and run in skipped_, just load is chosen.
    return (only_.empty() || only_.count(name) != 0) && skipped_.count(name) == 0;
}

bool CheckSelection::ChoosesAnyOf(const std::vector<std::string>& names) const {
    for (const std::string& name : names)
        if (Chooses(name))
            return true;
    // An empty list of names ends here too, so it counts as not chosen.
    return false;
}

} // namespace engine_check
