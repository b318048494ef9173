// The server port and channels record of DCQV::ServerPortAndChannels.
//
// Every read-change-write of the record holds an exclusive flock on the record's descriptor, and
// readers copy its text under a shared one, so that no change is lost and no reader sees a text
// being written. The record's name is removed only under the exclusive lock, by the withdrawal
// that leaves it without entries; a writer that waited for the lock checks that the segment it
// holds is still the one under the name and otherwise moves on to the one that is.
//
// No call waits for the lock without limit (a holder may be stopped), and none touches the
// mapped bytes before it has seen, under the lock, that the object is still as long as the
// mapping: a record that was cut short fails the call instead of raising SIGBUS. Only a record
// of the calling user's own is ever opened (CSharedMemory opens no other), so another user can
// neither plant entries, nor read or take publications, nor lock or shrink the record under
// its readers. A text that would not fit the segment is never stored: a cut one could read as
// another port or channel list.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/ObjectLock.h"
#include "DirectConnect/Source/RecordText.h"

#include <algorithm>
#include <optional>
#include <sys/file.h>

namespace DCQV {
namespace {

using internal::kRecordSize;
using internal::ObjectLock;

// Each attempt ends early only when another process removed the record's name meanwhile.
constexpr int kRecordAttempts = 16;

std::string RecordName(const char* applicationName, const char* subName) {
    return internal::MakeUniqName(applicationName, subName, internal::kRecordGuidText);
}

// Creates the record or opens the existing one. Its creator does not keep it: the record's
// name goes with its last entry, so readers keep finding the servers that remain.
bool OpenRecord(CSharedMemory& record, const std::string& name) {
    if (!record.InitSharedMemory(name, true, kRecordSize) &&
        !record.InitSharedMemory(name, false, kRecordSize))
        return false;
    record.GiveUpOwnership();
    return true;
}

} // namespace

ServerPortAndChannels::ServerPortAndChannels(const char* applicationName, const char* subName)
    : applicationName_(applicationName != nullptr ? applicationName : ""),
      subName_(subName != nullptr ? subName : ""), hasApplicationName_(applicationName != nullptr) {
}

ServerPortAndChannels::~ServerPortAndChannels() {
    if (record_.IsInited())
        SetPortAndChannels({0, {}});
    record_.FreeSharedMemory();
}

bool ServerPortAndChannels::SetPortAndChannels(const std::pair<int, std::vector<int>>& entry) {
    if (registered_ && entry == current_)
        return true;
    if (!hasApplicationName_)
        return false;

    const std::string name = RecordName(applicationName_.c_str(), subName_.c_str());
    std::optional<ObjectLock> lock;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kRecordAttempts)
            return false;
        if (!record_.IsInited() && !OpenRecord(record_, name))
            return false;
        lock.emplace(record_.GetDescriptor(), LOCK_EX);
        if (!lock->Locked())
            return false;
        if (record_.NamesThisObject())
            break;
        lock.reset();
        record_.FreeSharedMemory();
    }
    if (!record_.HasMappedLength()) {
        // Cut short behind the lock's back; the next publication opens the record afresh.
        lock.reset();
        record_.FreeSharedMemory();
        return false;
    }

    internal::SourceList sources =
        internal::GetAvailableDataFromString(internal::CopyRecordText(record_).c_str());
    if (registered_) {
        const auto published =
            std::find_if(sources.begin(), sources.end(),
                         [&](const auto& source) { return source.first == current_.first; });
        if (published != sources.end())
            sources.erase(published);
    }
    const bool withdrawal = entry.first <= 0;
    if (!withdrawal && std::find(sources.begin(), sources.end(), entry) == sources.end())
        sources.push_back(entry);
    const std::string text = internal::MakeRecordText(sources);
    if (text.size() > internal::kLongestRecordText)
        return false;
    internal::StoreRecordText(record_, text);
    registered_ = !withdrawal;
    current_ = withdrawal ? std::pair<int, std::vector<int>>{0, {}} : entry;
    if (sources.empty())
        record_.RemoveName();
    return true;
}

std::list<std::pair<int, std::vector<int>>>
ServerPortAndChannels::GetAvailableSources(const char* applicationName, const char* subName) {
    if (applicationName == nullptr)
        return {};
    CSharedMemory record;
    if (!record.InitSharedMemory(RecordName(applicationName, subName), false, kRecordSize))
        return {};
    std::string text;
    {
        const ObjectLock lock(record.GetDescriptor(), LOCK_SH);
        if (!lock.Locked() || !record.HasMappedLength())
            return {};
        text = internal::CopyRecordText(record);
    }
    return internal::GetAvailableDataFromString(text.c_str());
}

} // namespace DCQV
