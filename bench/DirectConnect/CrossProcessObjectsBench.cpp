// The cross-process objects against what they cannot do without, measured in the same run and
// interleaved batch by batch; each benchmark reports both times and their ratio.
//   IsLaunched: target at most 1.5x the bare open, map, lock probe, unmap and close.
//   SetPortAndChannels, GetAvailableSources: a record of 10, 1,000 and 4,000 entries of one
//   channel each (4,000 entries of three channels would not fit into the record's 65,535
//   characters), against a plain implementation of the same text and the same locks: strtol
//   and std::to_string over std::string into the same std::list, the record's flock and name
//   check, and for a publication the publication markers (its own held under a shared flock,
//   every other entry's probed once with an exclusive one). Target at most 1.1x at 1,000
//   entries. What the markers cost is reported beside it (the plain publication without them,
//   and the difference per entry in the record). The entries are written by peers that keep no
//   markers (each probe finds none) or, in the LivePublishers rows, held by live publishers
//   (each probe finds one held).
//   RecordTextRewrite: the text work of a rewrite alone, parsing and writing 1,000 entries,
//   against the plain implementation's.
#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"
#include "DirectConnect/Source/HeldObject.h"
#include "DirectConnect/Source/RecordLiveness.h"
#include "DirectConnect/Source/RecordText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 64;

template <typename Subject, typename Baseline>
void MeasureAgainstBaseline(benchmark::State& state, Subject subject, Baseline baseline) {
    Clock::duration subjectTime{};
    Clock::duration baselineTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            subject();
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            baseline();
        baselineTime += Clock::now() - middle;
        subjectTime += middle - start;
    }
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    const double subjectNs = std::chrono::duration<double, std::nano>(subjectTime).count() / calls;
    const double baselineNs =
        std::chrono::duration<double, std::nano>(baselineTime).count() / calls;
    state.counters["ns_per_call"] = subjectNs;
    state.counters["baseline_ns"] = baselineNs;
    state.counters["ratio"] = subjectNs / baselineNs;
}

const std::string& BenchName() {
    static const std::string name = "zb-bench-" + std::to_string(::getpid());
    return name;
}

// Opens and maps the named object, calls `use` on the mapping, unmaps and closes: the system
// calls every reader of an object needs.
template <typename Use>
bool BareOpen(const std::string& systemName, size_t size, Use use) {
    const int descriptor = ::shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    bool result = false;
    if (mapping != MAP_FAILED) {
        result = use(descriptor, static_cast<char*>(mapping));
        ::munmap(mapping, size);
    }
    ::close(descriptor);
    return result;
}

void BM_IsLaunched(benchmark::State& state) {
    const char* application = BenchName().c_str();
    DCQV::StandaloneApplication marker(application);
    const std::string systemName = CSharedMemory::MakeSystemName(
        DCQV::internal::MakeUniqName(application, nullptr, DCQV::internal::kMarkerGuidText));
    MeasureAgainstBaseline(
        state,
        [&] { benchmark::DoNotOptimize(DCQV::StandaloneApplication::IsLaunched(application)); },
        [&] {
            benchmark::DoNotOptimize(BareOpen(systemName, 1, [](int descriptor, char*) {
                return ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            }));
        });
}
BENCHMARK(BM_IsLaunched);

// As MeasureAgainstBaseline, with further references timed in the same interleaved rounds and
// reported as "<name>_ns" counters.
template <typename Subject, typename Baseline>
void MeasureAgainstBaselines(
    benchmark::State& state, Subject subject, Baseline baseline,
    const std::vector<std::pair<std::string, std::function<void()>>>& references) {
    Clock::duration subjectTime{};
    Clock::duration baselineTime{};
    std::vector<Clock::duration> referenceTimes(references.size());
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            subject();
        const auto middle = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            baseline();
        auto end = Clock::now();
        subjectTime += middle - start;
        baselineTime += end - middle;
        for (size_t r = 0; r < references.size(); ++r) {
            const auto begin = Clock::now();
            for (int i = 0; i < kBatch; ++i)
                references[r].second();
            referenceTimes[r] += Clock::now() - begin;
        }
    }
    const double calls = static_cast<double>(state.iterations()) * kBatch;
    const auto perCall = [&](Clock::duration time) {
        return std::chrono::duration<double, std::nano>(time).count() / calls;
    };
    state.counters["ns_per_call"] = perCall(subjectTime);
    state.counters["baseline_ns"] = perCall(baselineTime);
    state.counters["ratio"] = perCall(subjectTime) / perCall(baselineTime);
    for (size_t r = 0; r < references.size(); ++r)
        state.counters[references[r].first + "_ns"] = perCall(referenceTimes[r]);
}

using Entry = std::pair<int, std::vector<int>>;
using DCQV::internal::kRecordSize;
using DCQV::internal::SourceList;

std::string RecordName() {
    return DCQV::internal::MakeUniqName(BenchName().c_str(), nullptr,
                                        DCQV::internal::kRecordGuidText);
}

std::string MarkerSystemName(const Entry& entry) {
    return CSharedMemory::MakeSystemName(
        DCQV::internal::PublicationMarkerName(BenchName(), "", entry));
}

// The record's text and locks done plainly, as a program that shares the record would: the
// baseline of the record rows.
namespace plain {

SourceList Parse(const std::string& text) {
    SourceList sources;
    const char* at = text.c_str();
    char* end = nullptr;
    while (*at != '\0') {
        const long port = std::strtol(at, &end, 10);
        if (end == at)
            break;
        at = *end != '\0' ? end + 1 : end;
        std::vector<int> channels;
        while (*at != '\0' && *at != '\n') {
            const long channel = std::strtol(at, &end, 10);
            if (end == at)
                break;
            channels.push_back(static_cast<int>(channel));
            at = *end != '\0' ? end + 1 : end;
        }
        if (*at != '\0')
            ++at;
        if (port != 0 && !channels.empty())
            sources.emplace_back(static_cast<int>(port), std::move(channels));
    }
    return sources;
}

std::string Format(const SourceList& sources) {
    std::string text;
    for (const auto& [port, channels] : sources) {
        text += std::to_string(port);
        text += ';';
        for (const int channel : channels) {
            text += std::to_string(channel);
            text += ',';
        }
        text += '\n';
    }
    return text;
}

SourceList Read(const std::string& systemName) {
    const int descriptor = ::shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (descriptor < 0)
        return {};
    std::string text;
    void* mapping = ::mmap(nullptr, kRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping != MAP_FAILED) {
        ::flock(descriptor, LOCK_SH);
        const char* bytes = static_cast<const char*>(mapping);
        text.assign(bytes, ::strnlen(bytes, kRecordSize));
        ::flock(descriptor, LOCK_UN);
        ::munmap(mapping, kRecordSize);
    }
    ::close(descriptor);
    return Parse(text);
}

bool SameObject(int a, int b) {
    struct stat first;
    struct stat second;
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// An entry's publication marker, created or joined and held under a shared lock.
int HoldMarker(const std::string& systemName) {
    const int descriptor = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat info;
    if (descriptor >= 0 && ::fstat(descriptor, &info) == 0 && info.st_size < 2)
        ::ftruncate(descriptor, 2);
    ::flock(descriptor, LOCK_SH);
    return descriptor;
}

void ReleaseMarker(int descriptor, const std::string& systemName) {
    if (descriptor < 0)
        return;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        ::shm_unlink(systemName.c_str());
    ::close(descriptor);
}

// Whether the marker of an entry exists, is the caller's and nobody holds it.
bool Gone(const std::string& systemName) {
    const int descriptor = ::shm_open(systemName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    struct stat info;
    const bool gone = ::fstat(descriptor, &info) == 0 && info.st_uid == ::geteuid() &&
                      ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    ::close(descriptor);
    return gone;
}

class Publisher {
public:
    explicit Publisher(bool markers) : markers_(markers) {
        descriptor_ =
            ::shm_open(CSharedMemory::MakeSystemName(RecordName()).c_str(), O_RDWR | O_CLOEXEC, 0);
        bytes_ = static_cast<char*>(
            ::mmap(nullptr, kRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0));
    }
    ~Publisher() {
        ReleaseMarker(marker_, markerName_);
        ::munmap(bytes_, kRecordSize);
        ::close(descriptor_);
    }

    bool Publish(const Entry& entry) {
        std::string markerName;
        int marker = -1;
        if (markers_) {
            markerName = MarkerSystemName(entry);
            marker = HoldMarker(markerName);
        }
        ::flock(descriptor_, LOCK_EX);
        const int named = ::shm_open(CSharedMemory::MakeSystemName(RecordName()).c_str(),
                                     O_RDONLY | O_CLOEXEC, 0);
        const bool same = named >= 0 && SameObject(named, descriptor_);
        ::close(named);
        SourceList sources = Parse(std::string(bytes_, ::strnlen(bytes_, kRecordSize)));
        if (markers_) {
            std::unordered_set<std::string> looked;
            sources.remove_if([&](const Entry& each) {
                const std::string name = MarkerSystemName(each);
                return looked.insert(name).second && Gone(name);
            });
        }
        if (registered_) {
            const auto published =
                std::find_if(sources.begin(), sources.end(),
                             [&](const Entry& each) { return each.first == current_.first; });
            if (published != sources.end())
                sources.erase(published);
        }
        if (std::find(sources.begin(), sources.end(), entry) == sources.end())
            sources.push_back(entry);
        const std::string text = Format(sources);
        const size_t copied = std::min(text.size(), size_t{kRecordSize - 1});
        std::memcpy(bytes_, text.data(), copied);
        std::memset(bytes_ + copied, 0, kRecordSize - copied);
        ::flock(descriptor_, LOCK_UN);
        ReleaseMarker(marker_, markerName_);
        marker_ = marker;
        markerName_ = std::move(markerName);
        current_ = entry;
        registered_ = true;
        return same;
    }

private:
    bool markers_;
    int descriptor_ = -1;
    char* bytes_ = nullptr;
    bool registered_ = false;
    Entry current_;
    int marker_ = -1;
    std::string markerName_;
};

} // namespace plain

// A record of `entries` entries under the bench's name, removed when the holder goes; with
// `livePublishers` every entry's publication marker is held, as live publishers hold them.
class SeededRecord {
public:
    SeededRecord(int entries, bool livePublishers) {
        SourceList sources;
        for (int i = 0; i < entries; ++i)
            sources.push_back({20000 + i, {i % 16}});
        record_.InitSharedMemory(RecordName(), true, kRecordSize);
        DCQV::internal::StoreRecordText(record_, DCQV::internal::MakeRecordText(sources));
        if (!livePublishers)
            return;
        for (const Entry& entry : sources) {
            markers_.push_back(std::make_unique<CSharedMemory>());
            bool created = false;
            DCQV::internal::HoldObject(
                *markers_.back(), DCQV::internal::PublicationMarkerName(BenchName(), "", entry),
                DCQV::internal::kPublicationMarkerSize, created);
        }
    }
    ~SeededRecord() {
        for (const auto& marker : markers_)
            DCQV::internal::ReleaseHeldObject(*marker, true);
    }
    std::string SystemName() const { return CSharedMemory::MakeSystemName(RecordName()); }
    std::string Text() const { return DCQV::internal::CopyRecordText(record_); }

private:
    CSharedMemory record_;
    std::vector<std::unique_ptr<CSharedMemory>> markers_;
};

// Argument: the entries in the record besides the three publishers' own.
void MeasurePublication(benchmark::State& state, bool livePublishers) {
    const int entries = static_cast<int>(state.range(0));
    SeededRecord seeded(entries, livePublishers);
    DCQV::ServerPortAndChannels server(BenchName().c_str());
    plain::Publisher withMarkers(true);
    plain::Publisher withoutMarkers(false);
    // Each publisher moves its own port's entry to the end with new channels, every call.
    const Entry ours[] = {{5000, {1, 2}}, {5000, {1, 3}}};
    const Entry plainOnes[] = {{5001, {1, 2}}, {5001, {1, 3}}};
    const Entry bareOnes[] = {{5002, {1, 2}}, {5002, {1, 3}}};
    int next = 0;
    int plainNext = 0;
    int bareNext = 0;
    bool allPublished = true;
    MeasureAgainstBaselines(
        state, [&] { allPublished &= server.SetPortAndChannels(ours[next ^= 1]); },
        [&] { allPublished &= withMarkers.Publish(plainOnes[plainNext ^= 1]); },
        {{"without_markers",
          [&] { allPublished &= withoutMarkers.Publish(bareOnes[bareNext ^= 1]); }}});
    if (!allPublished)
        state.SkipWithError("a publication failed");
    const SourceList sources = plain::Parse(seeded.Text());
    if (static_cast<int>(sources.size()) != entries + 3)
        state.SkipWithError("the record lost entries");
    const double markers = state.counters["baseline_ns"] - state.counters["without_markers_ns"];
    state.counters["markers_ns"] = markers;
    state.counters["markers_ns_per_entry"] = markers / static_cast<double>(entries + 3);
    state.counters["record_bytes"] = static_cast<double>(seeded.Text().size());
}

void BM_SetPortAndChannels(benchmark::State& state) {
    MeasurePublication(state, false);
}
BENCHMARK(BM_SetPortAndChannels)->ArgName("entries")->Arg(10)->Arg(1000)->Arg(4000);

void BM_SetPortAndChannelsLivePublishers(benchmark::State& state) {
    MeasurePublication(state, true);
}
BENCHMARK(BM_SetPortAndChannelsLivePublishers)->ArgName("entries")->Arg(1000);

// The text work of a rewrite alone, without a system call: parsing the record's text into the
// list and writing the list back.
void BM_RecordTextRewrite(benchmark::State& state) {
    const SeededRecord seeded(static_cast<int>(state.range(0)), false);
    const std::string text = seeded.Text();
    bool same = true;
    MeasureAgainstBaseline(
        state,
        [&] {
            same &= DCQV::internal::MakeRecordText(
                        DCQV::internal::GetAvailableDataFromString(text.c_str())) == text;
        },
        [&] { same &= plain::Format(plain::Parse(text)) == text; });
    if (!same)
        state.SkipWithError("a rewrite changed the text");
}
BENCHMARK(BM_RecordTextRewrite)->ArgName("entries")->Arg(1000);

void BM_GetAvailableSources(benchmark::State& state) {
    SeededRecord seeded(static_cast<int>(state.range(0)), false);
    const std::string systemName = seeded.SystemName();
    size_t count = 0;
    bool same = true;
    MeasureAgainstBaseline(
        state,
        [&] {
            count = DCQV::ServerPortAndChannels::GetAvailableSources(BenchName().c_str()).size();
        },
        [&] { same &= plain::Read(systemName).size() == count; });
    if (count != static_cast<size_t>(state.range(0)))
        state.SkipWithError("the record lost entries");
    if (!same || plain::Read(systemName) !=
                     DCQV::ServerPortAndChannels::GetAvailableSources(BenchName().c_str()))
        state.SkipWithError("the plain reader reads other entries");
    state.counters["entries"] = static_cast<double>(count);
}
BENCHMARK(BM_GetAvailableSources)->ArgName("entries")->Arg(10)->Arg(1000)->Arg(4000);

} // namespace

BENCHMARK_MAIN();
