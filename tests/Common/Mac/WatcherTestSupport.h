// Support for the preference watcher's tests: the reports a watch gets, dispatching on the
// test's thread until a report comes (or for a while, to show that none does), and the kernel
// watches that the process holds.
#pragma once

#include "Common/Mac/PreferenceWatcher.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <string>
#include <vector>

namespace watcher_test {

using namespace std::chrono_literals;
using Kind = PreferenceChange::Kind;

inline std::string S(const ZbString& text) {
    return std::string(text.ConstData(), text.Size());
}

// What a report said, for comparisons.
struct Seen {
    Kind kind = Kind::Absent;
    std::string name;
    std::string value;
    std::string place;
    std::string path;
    std::map<std::string, std::string> subkey;
};

inline Seen SeenOf(const PreferenceChange& change) {
    Seen seen{change.kind, S(change.name), S(change.value), change.place, S(change.path), {}};
    for (const auto& [name, value] : change.subkeyValues)
        seen.subkey[S(name)] = S(value);
    return seen;
}

class Reports {
public:
    PreferenceWatcher::Callback Callback() {
        return [this](const PreferenceChange& change) { seen_.push_back(SeenOf(change)); };
    }
    const std::vector<Seen>& All() const { return seen_; }
    size_t Count() const { return seen_.size(); }
    const Seen& Last() const { return seen_.back(); }
    void Clear() { seen_.clear(); }

private:
    std::vector<Seen> seen_;
};

// Polls the watcher's descriptor and dispatches on this thread until `done` holds or `timeout`
// has passed; whether it held.
inline bool DispatchUntil(PreferenceWatcher& watcher, const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        pollfd ready = {watcher.Descriptor(), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
        watcher.Dispatch();
    }
    return true;
}

// Dispatches for longer than a burst is held back, so that a report that was going to come has.
inline void DispatchAWhile(PreferenceWatcher& watcher) {
    DispatchUntil(
        watcher, [] { return false; },
        PreferenceWatcher::kCoalescingLimit + PreferenceWatcher::kCoalescingDelay + 150ms);
}

// The kernel watches of the process's inotify instances, from /proc.
inline int KernelWatchCount() {
    namespace fs = std::filesystem;
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string() != "anon_inode:inotify")
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);)
            count += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
    }
    return count;
}

// The preferences tree of RegistryTest, and the paths a report names for each place.
class WatcherTest : public registry_test::RegistryTest {
protected:
    std::string PathOf(const std::string& place) const {
        if (place == "user")
            return UserFile().string();
        if (place == "local")
            return LocalFile().string();
        if (place == "network")
            return NetworkFile().string();
        if (place == "scratch")
            return ScratchFile().string();
        return "";
    }

    // Checks a report against what a read of the watched value now gives.
    void ExpectReadGives(const Seen& seen, const ZbString& key, const ZbString& name) const {
        EXPECT_EQ(seen.value, S(RegistryHelper::GetRegistryKey(key, name)))
            << "a report gives what a read gives";
    }
};

} // namespace watcher_test
