// How soon a change reaches a watcher, and what a watch costs the reads.
//
// BM_ChangeToCallback: a writer process changes a value with SetRegistryKey and sends the times
// at which it called and at which the call returned; the latency is the time from there to the
// watcher's callback in this process, which dispatches as soon as its descriptor is readable.
// Beside it, in rounds that alternate with the watcher's, the baseline: a bare inotify watch of
// the same folder for the file's name (IN_MOVED_TO, IN_CLOSE_WRITE) that then reads the file
// once. A change renames its new file into place before it flushes the folder and lets go of
// its lock, so both sides are usually done before the call returns: the times from the return
// are below zero, and the ratio is taken from the call instead. Run with the coalescing delay
// of 0 ms and with the watcher's default of 50 ms.
// Counters: median_us and p99_us (the watcher, from the return), bare_median_us and bare_p99_us
// (the baseline, from the return), call_median_us and bare_call_median_us (the same from the
// call), x_bare (the watcher's median from the call, the delay taken off, over the baseline's;
// goal at most 1.5), over_bare_us (the difference of the two medians, the delay taken off),
// delay_ms.
//
// BM_GetRegistryKeyWatched: a warm GetRegistryKey of a key that a watcher (on its own thread)
// watches, in batches that alternate with the same read of an unwatched key of the same content.
// Counters: watched_ns, unwatched_ns, x_unwatched (goal: at most 1, within noise).
#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/PreferenceWatcher.h"
#include "Common/Mac/RegistryHelper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A private preferences tree for the run, removed at exit.
struct BenchTree {
    BenchTree()
        : root(fs::temp_directory_path() / ("zb-watcher-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "user");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "user").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "local").c_str(), 1);
    }
    ~BenchTree() { fs::remove_all(root); }
    fs::path root;
};

BenchTree& Tree() {
    static BenchTree tree;
    return tree;
}

ZbString Z(const std::string& text) {
    return ZbString(text.data(), text.size());
}

int64_t Nanoseconds(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

bool ReadAll(int fd, void* bytes, size_t size) {
    auto* at = static_cast<char*>(bytes);
    while (size > 0) {
        const ssize_t got = ::read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A process that changes the key's value on request: Change(n) stores "value n" and gives the
// steady clock's times (the machine's clock) at which SetRegistryKey was called and returned.
class Writer {
public:
    struct Times {
        int64_t called = 0;
        int64_t returned = 0;
    };

    explicit Writer(const std::string& key) {
        int requests[2], answers[2];
        if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0)
            std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            int32_t round;
            while (ReadAll(requests[0], &round, sizeof round)) {
                Times times;
                times.called = Nanoseconds(Clock::now());
                RegistryHelper::SetRegistryKey(Z(key), Z("Name"),
                                               Z("value " + std::to_string(round)));
                times.returned = Nanoseconds(Clock::now());
                if (!WriteAll(answers[1], &times, sizeof times))
                    break;
            }
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        requests_ = requests[1];
        answers_ = answers[0];
    }
    ~Writer() {
        ::close(requests_);
        ::close(answers_);
        ::waitpid(pid_, nullptr, 0);
    }
    void Request(int32_t round) const { WriteAll(requests_, &round, sizeof round); }
    Times Answer() const {
        Times times;
        ReadAll(answers_, &times, sizeof times);
        return times;
    }

private:
    pid_t pid_ = -1;
    int requests_ = -1;
    int answers_ = -1;
};

// The bare watcher: an inotify watch of the folder for the file's name, then one read of it.
class BareWatcher {
public:
    BareWatcher(const fs::path& folder, std::string fileName)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), fileName_(std::move(fileName)),
          path_(folder / fileName_) {
        ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~BareWatcher() { ::close(fd_); }
    // Waits for an event naming the file, reads the file once; the time the read ended.
    int64_t AwaitAndRead() {
        alignas(inotify_event) char events[4096];
        for (;;) {
            pollfd ready = {fd_, POLLIN, 0};
            ::poll(&ready, 1, -1);
            const ssize_t got = ::read(fd_, events, sizeof events);
            bool named = false;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                named = named || (event->len > 0 && fileName_ == event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (!named)
                continue;
            const int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            char bytes[65536];
            while (::read(file, bytes, sizeof bytes) > 0) {
            }
            ::close(file);
            return Nanoseconds(Clock::now());
        }
    }
    void Drain() {
        char events[4096];
        while (::read(fd_, events, sizeof events) > 0) {
        }
    }

private:
    int fd_;
    std::string fileName_;
    fs::path path_;
};

double Percentile(std::vector<double> samples, double share) {
    std::sort(samples.begin(), samples.end());
    const size_t at = std::min(samples.size() - 1,
                               static_cast<size_t>(share * static_cast<double>(samples.size())));
    return samples[at];
}

void BM_ChangeToCallback(benchmark::State& state) {
    const auto delay = std::chrono::milliseconds(state.range(0));
    const std::string key =
        "Watch " + std::to_string(::getpid()) + "/Latency" + std::to_string(state.range(0));
    Tree();
    RegistryHelper::SetRegistryKey(Z(key), Z("Name"), Z("value start"));
    const Writer writer(key);
    PreferenceWatcher watcher;
    watcher.SetCoalescing(delay, std::max(delay, PreferenceWatcher::kCoalescingLimit));
    std::string reported;
    int64_t calledBack = 0;
    watcher.Watch(Z(key), Z("Name"), [&](const PreferenceChange& change) {
        reported.assign(change.value.ConstData(), change.value.Size());
        calledBack = Nanoseconds(Clock::now());
    });
    BareWatcher bare(Tree().root / "user", PreferenceNames::KeyFile(key.c_str()).fileName);
    const auto awaitReport = [&](const std::string& value) {
        while (reported != value) {
            pollfd ready = {watcher.Descriptor(), POLLIN, 0};
            ::poll(&ready, 1, -1);
            watcher.Dispatch();
        }
    };

    // Microseconds from the return and from the call, each side.
    std::vector<double> ours, baseline, oursFromCall, baselineFromCall;
    const auto note = [](int64_t done, const Writer::Times& times, std::vector<double>& fromReturn,
                         std::vector<double>& fromCall) {
        fromReturn.push_back(static_cast<double>(done - times.returned) / 1000.0);
        fromCall.push_back(static_cast<double>(done - times.called) / 1000.0);
    };
    int32_t round = 0;
    for (auto _ : state) {
        // The watcher's round.
        writer.Request(++round);
        awaitReport("value " + std::to_string(round));
        note(calledBack, writer.Answer(), ours, oursFromCall);
        // The baseline's round (its events of the watcher's round left out); the watcher's report
        // of it is taken afterwards.
        bare.Drain();
        writer.Request(++round);
        const int64_t read = bare.AwaitAndRead();
        note(read, writer.Answer(), baseline, baselineFromCall);
        awaitReport("value " + std::to_string(round));
    }
    const double delayUs = static_cast<double>(delay.count()) * 1000.0;
    const double fromCall = Percentile(oursFromCall, 0.5);
    const double bareFromCall = Percentile(baselineFromCall, 0.5);
    state.counters["delay_ms"] = static_cast<double>(delay.count());
    state.counters["median_us"] = Percentile(ours, 0.5);
    state.counters["p99_us"] = Percentile(ours, 0.99);
    state.counters["bare_median_us"] = Percentile(baseline, 0.5);
    state.counters["bare_p99_us"] = Percentile(baseline, 0.99);
    state.counters["call_median_us"] = fromCall;
    state.counters["bare_call_median_us"] = bareFromCall;
    state.counters["x_bare"] = (fromCall - delayUs) / bareFromCall;
    state.counters["over_bare_us"] = fromCall - delayUs - bareFromCall;
}
BENCHMARK(BM_ChangeToCallback)->ArgName("delay_ms")->Arg(0)->Iterations(300);
BENCHMARK(BM_ChangeToCallback)->ArgName("delay_ms")->Arg(50)->Iterations(60);

void BM_GetRegistryKeyWatched(benchmark::State& state) {
    Tree();
    const std::string base = "Watch " + std::to_string(::getpid()) + "/Read";
    const ZbString watchedKey = Z(base + "Watched"), unwatchedKey = Z(base + "Unwatched");
    for (const ZbString& key : {watchedKey, unwatchedKey})
        for (int i = 0; i < 10; ++i)
            RegistryHelper::SetRegistryKey(key, Z("Setting" + std::to_string(i)),
                                           Z("value text " + std::to_string(i)));
    // Older than the read cache's two seconds, so that both reads are warm.
    std::this_thread::sleep_for(2100ms);
    PreferenceWatcher watcher;
    watcher.WatchKey(watchedKey, [](const PreferenceChange&) {});
    watcher.Start();
    constexpr int kBatch = 256;
    Clock::duration watched{}, unwatched{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(RegistryHelper::GetRegistryKey(watchedKey, Z("Setting5")));
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(RegistryHelper::GetRegistryKey(unwatchedKey, Z("Setting5")));
        unwatched += Clock::now() - middle;
        watched += middle - start;
    }
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    const double watchedNs = std::chrono::duration<double, std::nano>(watched).count() / calls;
    const double unwatchedNs = std::chrono::duration<double, std::nano>(unwatched).count() / calls;
    state.counters["watched_ns"] = watchedNs;
    state.counters["unwatched_ns"] = unwatchedNs;
    state.counters["x_unwatched"] = watchedNs / unwatchedNs;
}
BENCHMARK(BM_GetRegistryKeyWatched);

} // namespace

BENCHMARK_MAIN();
