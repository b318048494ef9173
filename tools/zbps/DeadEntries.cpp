#include "tools/zbps/DeadEntries.h"

#include "DirectConnect/Source/RecordLiveness.h"
#include "tools/zbps/Listing.h"
#include "tools/zbps/ObjectSurvey.h"

namespace zbps {

bool CleanDeadEntries(const SharedMemoryFolder& folder, const std::vector<ApplicationNames>& named,
                      bool dryRun, std::FILE* output, std::FILE* errors) {
    bool cleaned = true;
    for (const ApplicationNames& names : named) {
        const std::string systemName = RecordSystemName(names);
        if (folder.Open(systemName).found != SharedMemoryFolder::Found::kOpened)
            continue;
        const DCQV::internal::RecordCleaning cleaning = DCQV::internal::CleanRecord(
            names.applicationName.c_str(), names.subName.c_str(), dryRun);
        if (!cleaning.done) {
            std::fprintf(errors, "zbps: cannot clean record %s/%s %s: it is locked or cut short\n",
                         SharedMemoryFolder::kPath, systemName.c_str(), DisplayName(names).c_str());
            cleaned = false;
            continue;
        }
        for (const auto& entry : cleaning.dropped)
            std::fprintf(output, "%s dead entry %s from record %s %s\n",
                         dryRun ? "would remove" : "removed", EntryText(entry).c_str(),
                         systemName.c_str(), DisplayName(names).c_str());
    }
    return cleaned;
}

} // namespace zbps
