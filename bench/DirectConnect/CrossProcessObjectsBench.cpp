// The cross-process objects against the bare system calls they need, measured in the same run
// and interleaved batch by batch; each benchmark reports both times and their ratio.
//   IsLaunched: target at most 1.5x the bare open, map, lock probe, unmap and close.
//   SetPortAndChannels, GetAvailableSources: a record of 10, 1,000 and 4,000 entries of one
//   channel each (4,000 entries of three channels would not fit into the record's 65,535
//   characters), against locking and moving the record's bytes alone.
#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"
#include "DirectConnect/Source/RecordText.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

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

// A record of `entries` entries under the bench's name, removed when the holder goes.
class SeededRecord {
public:
    explicit SeededRecord(int entries) {
        name_ = DCQV::internal::MakeUniqName(BenchName().c_str(), nullptr,
                                             DCQV::internal::kRecordGuidText);
        DCQV::internal::SourceList sources;
        for (int i = 0; i < entries; ++i)
            sources.push_back({20000 + i, {i % 16}});
        record_.InitSharedMemory(name_, true, DCQV::internal::kRecordSize);
        DCQV::internal::StoreRecordText(record_, DCQV::internal::MakeRecordText(sources));
    }
    std::string SystemName() const { return CSharedMemory::MakeSystemName(name_); }

private:
    std::string name_;
    CSharedMemory record_;
};

// Argument: the entries in the record once the server's own is in.
void BM_SetPortAndChannels(benchmark::State& state) {
    SeededRecord seeded(static_cast<int>(state.range(0)) - 1);
    DCQV::ServerPortAndChannels server(BenchName().c_str());
    const std::pair<int, std::vector<int>> entries[] = {{5000, {1, 2}}, {5000, {1, 3}}};
    int next = 0;
    CSharedMemory record;
    record.InitSharedMemory(
        DCQV::internal::MakeUniqName(BenchName().c_str(), nullptr, DCQV::internal::kRecordGuidText),
        false, DCQV::internal::kRecordSize);
    bool allPublished = true;
    MeasureAgainstBaseline(
        state, [&] { allPublished &= server.SetPortAndChannels(entries[next ^= 1]); },
        [&] {
            // Lock, copy the text out and back in: the bytes a rewrite moves.
            ::flock(record.GetDescriptor(), LOCK_EX);
            const std::string text = DCQV::internal::CopyRecordText(record);
            DCQV::internal::StoreRecordText(record, text);
            ::flock(record.GetDescriptor(), LOCK_UN);
        });
    if (!allPublished)
        state.SkipWithError("a publication failed");
    state.counters["record_bytes"] =
        static_cast<double>(DCQV::internal::CopyRecordText(record).size());
}
BENCHMARK(BM_SetPortAndChannels)->ArgName("entries")->Arg(10)->Arg(1000)->Arg(4000);

void BM_GetAvailableSources(benchmark::State& state) {
    SeededRecord seeded(static_cast<int>(state.range(0)));
    const std::string systemName = seeded.SystemName();
    size_t count = 0;
    MeasureAgainstBaseline(
        state,
        [&] {
            count = DCQV::ServerPortAndChannels::GetAvailableSources(BenchName().c_str()).size();
        },
        [&] {
            BareOpen(systemName, DCQV::internal::kRecordSize, [](int descriptor, char* bytes) {
                ::flock(descriptor, LOCK_SH);
                std::string text(bytes, ::strnlen(bytes, DCQV::internal::kRecordSize));
                benchmark::DoNotOptimize(text.data());
                return true;
            });
        });
    if (count != static_cast<size_t>(state.range(0)))
        state.SkipWithError("the record lost entries");
    state.counters["entries"] = static_cast<double>(count);
}
BENCHMARK(BM_GetAvailableSources)->ArgName("entries")->Arg(10)->Arg(1000)->Arg(4000);

} // namespace

BENCHMARK_MAIN();
