// The server port and channels record of DCQV::ServerPortAndChannels.
//
// Every read-change-write of the record holds an exclusive flock on the record's descriptor, and
// readers copy its text under a shared one, so that no change is lost and no reader sees a text
// being written. The record's name is removed only under the exclusive lock, by the withdrawal
// that leaves it without entries; a writer that waited for the lock checks that the segment it
// holds is still the one under the name and otherwise moves on to the one that is.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/RecordText.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/file.h>

namespace DCQV {
namespace {

using internal::kRecordSize;

// Each attempt ends early only when another process removed the record's name meanwhile.
constexpr int kRecordAttempts = 16;

// Holds a flock on the record's descriptor for its scope.
class RecordLock {
public:
    RecordLock(int descriptor, int operation) : descriptor_(descriptor) {
        int result;
        do {
            result = ::flock(descriptor_, operation);
        } while (result != 0 && errno == EINTR);
        locked_ = result == 0;
    }
    ~RecordLock() {
        if (locked_)
            ::flock(descriptor_, LOCK_UN);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    bool Locked() const { return locked_; }

private:
    int descriptor_;
    bool locked_ = false;
};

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
    std::optional<RecordLock> lock;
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

    internal::SourceList sources =
        internal::GetAvailableDataFromString(internal::CopyRecordText(record_).c_str());
    if (registered_) {
        const auto published =
            std::find_if(sources.begin(), sources.end(),
                         [&](const auto& source) { return source.first == current_.first; });
        if (published != sources.end())
            sources.erase(published);
    }
    if (entry.first <= 0) {
        registered_ = false;
        current_ = {0, {}};
    } else {
        if (std::find(sources.begin(), sources.end(), entry) == sources.end())
            sources.push_back(entry);
        registered_ = true;
        current_ = entry;
    }
    internal::StoreRecordText(record_, internal::MakeRecordText(sources));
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
        RecordLock lock(record.GetDescriptor(), LOCK_SH);
        if (!lock.Locked())
            return {};
        text = internal::CopyRecordText(record);
    }
    return internal::GetAvailableDataFromString(text.c_str());
}

} // namespace DCQV
