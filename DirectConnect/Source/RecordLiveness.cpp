/*
 * Judges record entries by probing the lock on the marker named from each entry's own line.
 * GoneEntries and DropGoneEntries share one judging pass; the latter also splits the list. Nothing
 * here locks or writes the record: the caller stores the remaining entries first and then passes
 * the collected names to RemoveAbandonedMarkers. In the reverse order, a failure between the steps
 * would leave an entry without a marker, which is never judged gone.
 */
#include "DirectConnect/Source/RecordLiveness.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/HeldObject.h"

#include <iterator>
#include <unordered_map>

namespace DCQV::internal {

std::string PublicationMarkerName(const std::string& applicationName, const std::string& subName,
                                  const std::pair<int, std::vector<int>>& entry) {
    // Port 5000 with channels 1 and 2 and sub-name "a" gives "5000;1,2,", a line feed, then "a".
    std::string line;
    AppendRecordLine(line, entry);
    line += subName;
    return MakeUniqName(applicationName.c_str(), line.c_str(), kPublicationGuidText);
}

namespace {

struct Verdicts {
    std::vector<bool> gone;               // for each entry, in order
    std::vector<std::string> goneMarkers; // the gone ones' markers, each once
};

Verdicts JudgeEntries(const std::string& applicationName, const std::string& subName,
                      const SourceList& sources) {
    Verdicts verdicts;
    verdicts.gone.reserve(sources.size());
    std::unordered_map<std::string, bool> looked;
    for (const auto& entry : sources) {
        const auto [verdict, first] =
            looked.try_emplace(PublicationMarkerName(applicationName, subName, entry), false);
        // Held, absent and unreadable markers keep the false set above; a repeated entry reuses
        // the first verdict.
        if (first && ProbeHolding(verdict->first) == Holding::kAbandoned) {
            verdict->second = true;
            verdicts.goneMarkers.push_back(verdict->first);
        }
        verdicts.gone.push_back(verdict->second);
    }
    return verdicts;
}

} // namespace

std::vector<bool> GoneEntries(const std::string& applicationName, const std::string& subName,
                              const SourceList& sources) {
    return JudgeEntries(applicationName, subName, sources).gone;
}

SourceList DropGoneEntries(const std::string& applicationName, const std::string& subName,
                           SourceList& sources, std::vector<std::string>& markerNames) {
    Verdicts verdicts = JudgeEntries(applicationName, subName, sources);
    SourceList dropped;
    auto entry = sources.begin();
    for (const bool gone : verdicts.gone) {
        // Taken before the splice, after which the node's successor is in `dropped`.
        const auto next = std::next(entry);
        if (gone)
            dropped.splice(dropped.end(), sources, entry);
        entry = next;
    }
    for (std::string& name : verdicts.goneMarkers)
        markerNames.push_back(std::move(name));
    return dropped;
}

void RemoveAbandonedMarkers(const std::vector<std::string>& markerNames) {
    // The probe's lock ended with its descriptor, so each marker is locked and checked anew.
    for (const std::string& name : markerNames)
        RemoveIfAbandoned(name, kPublicationMarkerSize);
}

} // namespace DCQV::internal
