#include "Common/Mac/PreferencesCache.h"

#include "CoreFoundation/CFDataInternal.h"
#include "CoreFoundation/CFURLAccessInternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>

namespace PreferencesCache {
namespace {

// What makes a file the same file for a stat. A change of its owner, group or mode changes its
// change time, and whatever a read is refused for beyond them (the scratch rule, the kind, the
// size) is judged again on each stat.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Identity IdentityOf(const struct stat& status) {
    Identity identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modified = status.st_mtim;
    identity.changed = status.st_ctim;
    return identity;
}

bool Same(const Identity& a, const Identity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

int64_t Nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

timespec Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

std::atomic<int64_t> granularityNanoseconds{
    std::chrono::duration_cast<std::chrono::nanoseconds>(kTimestampGranularity).count()};

// Git's rule for its index: a file last touched less than a timestamp tick before its read
// began may have been changed again within that tick without its times showing it.
bool IsRacilyClean(const Identity& identity, const timespec& readAt) {
    const int64_t granularity = granularityNanoseconds.load(std::memory_order_relaxed);
    const int64_t touched = std::max(Nanoseconds(identity.modified), Nanoseconds(identity.changed));
    return touched + granularity >= Nanoseconds(readAt);
}

struct Entry {
    std::string path;
    Identity identity;
    timespec readAt{};
    AutoRelease<CFDictionaryRef> root;
    size_t cost = 0;
};

size_t LimitFromEnvironment() {
    const char* off = std::getenv("ZB_PREFERENCES_CACHE");
    if (off != nullptr && std::strcmp(off, "0") == 0)
        return 0;
    const char* limit = std::getenv("ZB_PREFERENCES_CACHE_LIMIT");
    if (limit == nullptr || *limit < '0' || *limit > '9')
        return kDefaultLimit;
    char* end = nullptr;
    errno = 0;
    const unsigned long long bytes = std::strtoull(limit, &end, 10);
    if (errno != 0 || *end != '\0')
        return kDefaultLimit;
    return static_cast<size_t>(bytes);
}

class Cache {
public:
    // Read at every read without the lock: a read of a cache that is off takes no lock.
    size_t Limit() const { return limit_.load(std::memory_order_relaxed); }

    void SetLimit(size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        limit_.store(bytes, std::memory_order_relaxed);
        TrimToLimit();
    }

    // The kept root of `path` when it came from the file `identity` describes and may be
    // trusted; null otherwise.
    CFDictionaryRef Find(const std::string& path, const Identity& identity) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = byPath_.find(std::string_view(path));
        if (found == byPath_.end())
            return nullptr;
        const Entry& entry = *found->second;
        if (!Same(entry.identity, identity) || IsRacilyClean(entry.identity, entry.readAt))
            return nullptr;
        entries_.splice(entries_.begin(), entries_, found->second);
        ++hits_;
        return static_cast<CFDictionaryRef>(CFRetain(entry.root.Get()));
    }

    void Keep(const std::string& path, const Identity& identity, const timespec& readAt,
              CFDictionaryRef root) {
        const size_t cost = std::max(static_cast<size_t>(identity.size), kEntryCost);
        std::lock_guard<std::mutex> lock(mutex_);
        ++parses_;
        EraseLocked(path);
        if (cost > Limit())
            return;
        try {
            Entry entry;
            entry.path = path;
            entry.identity = identity;
            entry.readAt = readAt;
            entry.root = static_cast<CFDictionaryRef>(CFRetain(root));
            entry.cost = cost;
            entries_.push_front(std::move(entry));
            try {
                byPath_.emplace(std::string_view(entries_.front().path), entries_.begin());
            } catch (...) {
                entries_.pop_front();
                throw;
            }
        } catch (const std::bad_alloc&) {
            return; // not kept: the next read parses the file again
        }
        used_ += cost;
        TrimToLimit();
    }

    void Forget(const std::string& path, bool parsed) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (parsed)
            ++parses_;
        EraseLocked(path);
    }

    // Every kept path whose last component is `fileName`.
    void ForgetFile(std::string_view fileName) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto entry = entries_.begin(); entry != entries_.end();) {
            const std::string_view path = entry->path;
            const size_t slash = path.rfind('/');
            if (slash != std::string_view::npos && path.substr(slash + 1) == fileName) {
                byPath_.erase(path);
                used_ -= entry->cost;
                entry = entries_.erase(entry);
            } else {
                ++entry;
            }
        }
    }

    Statistics Counts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return Statistics{hits_, parses_, entries_.size(), used_};
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        byPath_.clear();
        entries_.clear();
        used_ = 0;
        hits_ = 0;
        parses_ = 0;
    }

private:
    void EraseLocked(const std::string& path) {
        auto found = byPath_.find(std::string_view(path));
        if (found == byPath_.end())
            return;
        auto entry = found->second;
        byPath_.erase(found);
        used_ -= entry->cost;
        entries_.erase(entry);
    }

    void TrimToLimit() {
        while (used_ > Limit() && !entries_.empty()) {
            byPath_.erase(std::string_view(entries_.back().path));
            used_ -= entries_.back().cost;
            entries_.pop_back();
        }
    }

    std::mutex mutex_;
    std::list<Entry> entries_; // the most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> byPath_;
    std::atomic<size_t> limit_{LimitFromEnvironment()};
    size_t used_ = 0;
    size_t hits_ = 0;
    size_t parses_ = 0;
};

// Never destroyed: a program may read its preferences from the destructor of a static object.
Cache& Shared() {
    static Cache* cache = new Cache;
    return *cache;
}

std::string TextOf(CFStringRef text) {
    const char* bytes = CFStringGetCStringPtr(text, kCFStringEncodingUTF8);
    return bytes != nullptr ? bytes : "";
}

// The file read and parsed; `status` describes the descriptor that was read.
FileRead ReadAndParse(const std::string& path, struct stat& status) {
    FileRead read;
    read.state = FileState::Unreadable;
    std::string bytes;
    const SInt32 code = zb::cf::ReadResource(path, &bytes, status);
    if (code != 0) {
        if (code == kCFURLResourceNotFoundError)
            read.state = FileState::Missing;
        else if (code == kCFURLResourceAccessViolationError)
            read.state = FileState::Refused;
        return read;
    }
    AutoRelease<CFDataRef> data;
    try {
        data = zb::cf::CreateDataTakingBytes(std::move(bytes));
    } catch (const std::bad_alloc&) {
        return read;
    }
    if (!data)
        return read;
    CFStringRef rawProblem = nullptr;
    AutoRelease<CFTypeRef> list(CFPropertyListCreateFromXMLData(
        kCFAllocatorDefault, data.Get(), kCFPropertyListImmutable, &rawProblem));
    AutoRelease<CFStringRef> problem(rawProblem);
    if (!list) {
        read.state = FileState::Unparsable;
        read.problem = TextOf(problem.Get());
        return read;
    }
    if (CFGetTypeID(list.Get()) != CFDictionaryGetTypeID()) {
        read.state = FileState::NotDictionary;
        return read;
    }
    read.state = FileState::Read;
    read.root = static_cast<CFDictionaryRef>(list.Detach());
    return read;
}

FileRead ReadAndKeep(Cache& cache, const std::string& path) {
    const timespec readAt = Now();
    struct stat status;
    FileRead read = ReadAndParse(path, status);
    if (read.state == FileState::Read)
        cache.Keep(path, IdentityOf(status), readAt, read.root.Get());
    else
        cache.Forget(path, true);
    return read;
}

} // namespace

FileRead Read(const std::string& path) {
    if (path.empty() || path.size() >= PATH_MAX) {
        FileRead read;
        read.state = FileState::Unreadable;
        return read;
    }
    Cache& cache = Shared();
    if (cache.Limit() == 0) {
        struct stat status;
        return ReadAndParse(path, status);
    }
    // The platform judges the status as its read would (the scratch rule included); every
    // judgement but a missing file comes from the read itself, so that its state is the
    // reader's.
    struct stat status;
    const SInt32 judged = zb::cf::StatResource(path, status);
    if (judged == kCFURLResourceNotFoundError) {
        cache.Forget(path, false);
        FileRead read;
        read.state = FileState::Missing;
        return read;
    }
    if (judged == 0) {
        if (CFDictionaryRef root = cache.Find(path, IdentityOf(status))) {
            FileRead read;
            read.state = FileState::Read;
            read.root = root;
            return read;
        }
    }
    return ReadAndKeep(cache, path);
}

void ForgetFile(const char* fileName) {
    if (fileName != nullptr && fileName[0] != '\0')
        Shared().ForgetFile(fileName);
}

void SetLimit(size_t bytes) {
    Shared().SetLimit(bytes);
}

size_t Limit() {
    return Shared().Limit();
}

Statistics Counts() {
    return Shared().Counts();
}

void Clear() {
    Shared().Clear();
}

void SetTimestampGranularityForTesting(std::chrono::nanoseconds granularity) {
    granularityNanoseconds.store(granularity.count(), std::memory_order_relaxed);
}

} // namespace PreferencesCache
