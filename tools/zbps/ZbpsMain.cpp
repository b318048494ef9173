// zbps: the presence markers and server records of the running applications, from a shell.
#include "tools/zbps/CommandLine.h"
#include "tools/zbps/DeadEntries.h"
#include "tools/zbps/KnownNames.h"
#include "tools/zbps/Listing.h"
#include "tools/zbps/LockHolders.h"
#include "tools/zbps/ObjectSurvey.h"
#include "tools/zbps/SharedMemoryFolder.h"
#include "tools/zbps/StaleMarkers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace zbps;

constexpr int kSucceeded = 0;
// Also the status for an unreadable folder, a failed clean and output that cannot be written.
constexpr int kNotFound = 1;
constexpr int kUsageError = 2;

// The known names (unless left out), then those of --app, each once.
std::vector<ApplicationNames> NamesToLookAt(const Options& options) {
    // The known names keep their order and come first; an --app name that is already among them
    // adds no second row. Without known names and --app the result is empty.
    std::vector<ApplicationNames> names;
    if (options.knownNames)
        names = KnownApplicationNames();
    for (const ApplicationNames& asked : options.names)
        if (std::find(names.begin(), names.end(), asked) == names.end())
            names.push_back(asked);
    return names;
}

// With --all, the system names in the folder that none of `names` names; nullopt when the
// folder cannot be read (told on standard error).
std::optional<std::vector<std::string>>
OtherSystemNames(SharedMemoryFolder& folder, const std::vector<ApplicationNames>& names) {
    std::optional<std::vector<std::string>> all = folder.SystemNames();
    if (!all) {
        std::fprintf(stderr, "zbps: cannot read %s: %s\n", SharedMemoryFolder::kPath,
                     std::strerror(folder.Error()));
        return std::nullopt;
    }
    // Each application has two objects, so both system names must be left out, or its record would
    // turn up again as an unnamed object.
    std::set<std::string> named;
    for (const ApplicationNames& each : names) {
        named.insert(MarkerSystemName(each));
        named.insert(RecordSystemName(each));
    }
    std::vector<std::string> others;
    for (std::string& systemName : *all)
        if (named.count(systemName) == 0)
            others.push_back(std::move(systemName));
    return others;
}

// Looks at the marker and the record of each name, then at the other objects if --all asks for
// them, and prints all rows in one listing. The status depends only on the names given with --app.
int List(SharedMemoryFolder& folder, const Options& options) {
    const std::vector<ApplicationNames> names = NamesToLookAt(options);
    std::vector<std::string> others;
    if (options.all) {
        // An unreadable folder ends the command before anything is listed; OtherSystemNames has
        // already told why.
        std::optional<std::vector<std::string>> found = OtherSystemNames(folder, names);
        if (!found)
            return kNotFound;
        others = std::move(*found);
    }

    const ObjectSurvey survey(folder, LockHolders::OfThisMachine());
    std::vector<ObjectRow> rows;
    // Display names with at least one object, compared below with the names asked for.
    std::set<std::string> existing;
    for (const ApplicationNames& each : names) {
        for (ObjectRow row : {survey.Marker(each), survey.Record(each)}) {
            // Any state but kAbsent counts as existing, including another user's object or one
            // that could not be read. An application with a record but no marker is therefore
            // found.
            if (row.state != ObjectState::kAbsent)
                existing.insert(DisplayName(each));
            rows.push_back(std::move(row));
        }
    }
    // Objects that fit neither size, that belong to others or that have vanished since the folder
    // was read give no row.
    for (const std::string& systemName : others)
        if (std::optional<ObjectRow> row = survey.Unnamed(systemName))
            rows.push_back(std::move(*row));
    PrintListing(stdout, rows);

    int status = kSucceeded;
    // A known application that isn't there is normal and passes in silence, while a name the user
    // asked for gets a message and status 1. The other rows have been printed by then.
    for (const ApplicationNames& asked : options.names) {
        if (existing.count(DisplayName(asked)) == 0) {
            std::fprintf(stderr, "zbps: no marker or record for %s in %s\n",
                         DisplayName(asked).c_str(), SharedMemoryFolder::kPath);
            status = kNotFound;
        }
    }
    return status;
}

// Markers are cleaned among the named applications and, with --all, among the other system names
// too. Dead entries are dropped only from records of named applications.
int Clean(SharedMemoryFolder& folder, const Options& options) {
    StaleMarkerCandidates candidates;
    candidates.named = NamesToLookAt(options);
    if (options.all) {
        std::optional<std::vector<std::string>> others = OtherSystemNames(folder, candidates.named);
        if (!others)
            return kNotFound;
        // These names are not sorted by size here, so they may include objects that aren't
        // markers.
        candidates.systemNames = std::move(*others);
    }
    // Both results are stored before they are combined. Calling the two functions inside the &&
    // would skip the dead entries whenever a marker could not be removed.
    const bool markersCleaned =
        CleanStaleMarkers(folder, candidates, options.dryRun, stdout, stderr);
    const bool entriesCleaned =
        CleanDeadEntries(folder, candidates.named, options.dryRun, stdout, stderr);
    return markersCleaned && entriesCleaned ? kSucceeded : kNotFound;
}

} // namespace

// Help, version and usage errors return before the folder is opened, so they work on a machine
// where it cannot be opened.
int main(int argc, char* argv[]) {
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::kHelp:
        std::fputs(kHelpText, stdout);
        return kSucceeded;
    case CommandLine::Action::kVersion:
        std::printf("zbps %s\n", ZBPS_VERSION);
        return kSucceeded;
    case CommandLine::Action::kUsageError:
        std::fprintf(stderr, "zbps: %s (try 'zbps --help')\n", line.error.c_str());
        return kUsageError;
    case CommandLine::Action::kRun:
        break;
    }

    // Must outlive List and Clean, whose helpers use it by reference.
    SharedMemoryFolder folder;
    if (!folder.IsOpen()) {
        std::fprintf(stderr, "zbps: cannot open %s: %s\n", SharedMemoryFolder::kPath,
                     std::strerror(folder.Error()));
        return kNotFound;
    }
    const int status = line.options.command == Command::kClean ? Clean(folder, line.options)
                                                               : List(folder, line.options);
    // Output to a pipe or file is buffered, so a full disk may show only at this flush. A failure
    // here replaces the command's own status, so a script doesn't take a cut-off listing for a
    // complete one.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zbps: cannot write the output: %s\n", std::strerror(errno));
        return kNotFound;
    }
    return status;
}
