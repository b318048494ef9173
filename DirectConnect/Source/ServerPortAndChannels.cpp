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
//
// A publisher that is killed cannot withdraw its entry, so every publication first drops the
// entries whose publishers are provably gone (RecordLiveness.h): after any number of crashes a
// live server can still publish. A publisher holds its entry's publication marker from before
// the entry enters the record until after it has left it, so a live publisher's entry is never
// taken for gone. A publication that fails removes what it made for itself and nothing else:
// the marker it created and, when it created the record, the record while it holds no entry.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/HeldObject.h"
#include "DirectConnect/Source/ObjectLock.h"
#include "DirectConnect/Source/RecordLiveness.h"
#include "DirectConnect/Source/RecordText.h"

#include <algorithm>
#include <cerrno>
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

// Creates the record (when `create` is set) or opens the existing one; `created` says whether
// this call made it. Its creator does not keep it: the record's name goes with its last entry,
// so readers keep finding the servers that remain.
bool OpenRecord(CSharedMemory& record, const std::string& name, bool create, bool& created) {
    if (!(create && record.InitSharedMemory(name, true, kRecordSize)) &&
        !record.InitSharedMemory(name, false, kRecordSize))
        return false;
    created = record.IsOwner();
    record.GiveUpOwnership();
    return true;
}

// Removes the record that this call made for a publication that failed, while it holds no
// entry and is still the object under the name; not while another process holds its lock (it
// uses the record now). Lets go of the lock, when `lock` holds the exclusive one, and of the
// record either way.
void RemoveUnusedRecord(CSharedMemory& record, std::optional<ObjectLock>& lock) {
    const bool lockedElsewhere =
        !lock && !zb::posix::TryLock(record.GetDescriptor(), LOCK_EX) && errno == EWOULDBLOCK;
    if (!lockedElsewhere && record.NamesThisObject() && record.HasMappedLength() &&
        internal::GetAvailableDataFromString(internal::CopyRecordText(record).c_str()).empty())
        record.RemoveName();
    lock.reset();
    record.FreeSharedMemory();
}

// Opens `record` unless it is open, and takes its lock (`operation`); a writer moves on to the
// object under the name when the one it holds was removed meanwhile. False, with `lock` empty,
// when the record cannot be opened or locked or was cut short; a record this call made is then
// removed again. `created` says whether the record locked was made by this call.
bool LockRecord(CSharedMemory& record, const std::string& name, int operation, bool create,
                std::optional<ObjectLock>& lock, bool& created) {
    created = false;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kRecordAttempts)
            return false;
        if (!record.IsInited() && !OpenRecord(record, name, create, created))
            return false;
        lock.emplace(record.GetDescriptor(), operation);
        if (!lock->Locked()) {
            lock.reset();
            if (created)
                RemoveUnusedRecord(record, lock);
            return false;
        }
        if (operation == LOCK_SH || record.NamesThisObject())
            break;
        lock.reset();
        record.FreeSharedMemory();
        created = false;
    }
    if (!record.HasMappedLength()) {
        // Cut short behind the lock's back; the next publication opens the record afresh.
        lock.reset();
        record.FreeSharedMemory();
        return false;
    }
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
    // Still held only when the withdrawal failed and the entry stands in the record: the marker
    // is left without a holder, so that the next publication takes the entry for gone.
    if (publicationMarker_)
        internal::ReleaseHeldObject(*publicationMarker_, false);
    record_.FreeSharedMemory();
}

bool ServerPortAndChannels::SetPortAndChannels(const std::pair<int, std::vector<int>>& entry) {
    if (registered_ && entry == current_)
        return true;
    if (!hasApplicationName_)
        return false;
    const bool withdrawal = entry.first <= 0;

    auto marker = std::make_unique<CSharedMemory>();
    bool madeMarker = false;
    if (!withdrawal &&
        !internal::HoldObject(*marker,
                              internal::PublicationMarkerName(applicationName_, subName_, entry),
                              internal::kPublicationMarkerSize, madeMarker))
        return false;
    const auto fail = [&] {
        internal::ReleaseHeldObject(*marker, madeMarker);
        return false;
    };

    std::optional<ObjectLock> lock;
    bool madeRecord = false;
    if (!LockRecord(record_, RecordName(applicationName_.c_str(), subName_.c_str()), LOCK_EX, true,
                    lock, madeRecord))
        return fail();

    internal::SourceList sources =
        internal::GetAvailableDataFromString(internal::CopyRecordText(record_).c_str());
    std::vector<std::string> goneMarkers;
    internal::DropGoneEntries(applicationName_, subName_, sources, goneMarkers);
    if (registered_) {
        const auto published =
            std::find_if(sources.begin(), sources.end(),
                         [&](const auto& source) { return source.first == current_.first; });
        if (published != sources.end())
            sources.erase(published);
    }
    if (!withdrawal && std::find(sources.begin(), sources.end(), entry) == sources.end())
        sources.push_back(entry);
    const std::string text = internal::MakeRecordText(sources);
    if (text.size() > internal::kLongestRecordText) {
        if (madeRecord)
            RemoveUnusedRecord(record_, lock);
        return fail();
    }
    internal::StoreRecordText(record_, text);
    if (sources.empty())
        record_.RemoveName();
    lock.reset();

    // The entry published before has left the record; its marker goes with it unless another
    // publisher of the same line holds it too.
    if (publicationMarker_)
        internal::ReleaseHeldObject(*publicationMarker_, true);
    publicationMarker_.reset();
    if (!withdrawal)
        publicationMarker_ = std::move(marker);
    registered_ = !withdrawal;
    current_ = withdrawal ? std::pair<int, std::vector<int>>{0, {}} : entry;
    internal::RemoveAbandonedMarkers(goneMarkers);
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

namespace internal {

RecordCleaning CleanRecord(const char* applicationName, const char* subName, bool dryRun) {
    RecordCleaning cleaning;
    if (applicationName == nullptr)
        return cleaning;
    const std::string application = applicationName;
    const std::string sub = subName != nullptr ? subName : "";
    CSharedMemory record;
    std::optional<ObjectLock> lock;
    bool created = false;
    if (!LockRecord(record, RecordName(applicationName, subName), dryRun ? LOCK_SH : LOCK_EX, false,
                    lock, created))
        return cleaning;
    SourceList sources = GetAvailableDataFromString(CopyRecordText(record).c_str());
    std::vector<std::string> goneMarkers;
    cleaning.dropped = DropGoneEntries(application, sub, sources, goneMarkers);
    cleaning.done = true;
    if (dryRun || cleaning.dropped.empty())
        return cleaning;
    StoreRecordText(record, MakeRecordText(sources));
    if (sources.empty())
        record.RemoveName();
    lock.reset();
    RemoveAbandonedMarkers(goneMarkers);
    return cleaning;
}

} // namespace internal
} // namespace DCQV
