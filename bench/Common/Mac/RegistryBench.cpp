// The preferences store keeps each parsed key file while a stat shows it unchanged, so a warm
// read costs the stats of its search order and a cold one (the file just replaced by another
// writer: a new file renamed into place, as after a change by another program) the read and
// parse of the file. GetRegistryKey and SetRegistryKey run on a key whose file holds 10, 1,000,
// 10,000 and 100,000 values, beside their baselines and beside Python's plistlib reading the
// file (a subprocess that times its own loop), all in the same run.
//
// A file of 100,000 of these values is 7.7 MB, just under the 8 MiB that the store reads at all.
// A larger file reads as absent (the counter refused is then 1), and a change over it starts
// from an empty key, so the figures of such a file are those of a refusal and a one-value file.
//
// Counters: cached (the share of the reads the cache answered: 1 warm, 0 cold); x_stats (a warm
// GetRegistryKey / the two stats of its search order, the scratch place's missing file and the
// user place's file, interleaved; target at most 1.3: a warm read costs those stats and little
// else); x_pugixml (a cold GetRegistryKey / a bare pugixml parse
// of the bytes already in memory; target at most 1.2); plistlib_over_store (plistlib /
// GetRegistryKey; target at least 500 warm on the 1,000-value file); for writes flushed_us and
// unflushed_us (the mean SetRegistryKey with and without the flush to disk, interleaved) with
// their ratio x_unflushed, and x_bare (a flushed SetRegistryKey / the same change made bare with
// pugixml and the system calls, interleaved; target at most 1.5 on the 1,000-value file).
//
// glibc gives the top of its heap back to the system when a free leaves more than 128 KiB there,
// and the next parse then faults its pages in again; whether that happens to the store's parse
// or to the baseline's depends on where the heap top falls. Run with
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456 to take that out of both sides.
#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/PreferencesCache.h"
#include "Common/Mac/RegistryHelper.h"
#include "CoreFoundation/CFURLAccessInternal.h"

#include <CoreFoundation/CoreFoundation.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A private preferences tree for the run, removed at exit.
struct BenchTree {
    BenchTree()
        : root(fs::temp_directory_path() / ("zb-registry-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root / "home");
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

std::string KeyFor(int values) {
    return "Bench " + std::to_string(::getpid()) + "/Values" + std::to_string(values);
}

std::string NameAt(int i) {
    return "Setting" + std::to_string(i);
}

ZbString Z(const std::string& text) {
    return ZbString(text.data(), text.size());
}

// Writes the key's file with `values` values (once per size), in the store's own format.
fs::path PrepareKey(int values) {
    Tree();
    static std::map<int, fs::path> prepared;
    auto found = prepared.find(values);
    if (found != prepared.end())
        return found->second;
    CFMutableDictionaryRef root = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (int i = 0; i < values; ++i) {
        CFStringRef name =
            CFStringCreateWithCString(nullptr, NameAt(i).c_str(), kCFStringEncodingUTF8);
        CFStringRef text = CFStringCreateWithCString(
            nullptr, ("value text " + std::to_string(i) + " of the benchmark").c_str(),
            kCFStringEncodingUTF8);
        CFDictionarySetValue(root, name, text);
        CFRelease(name);
        CFRelease(text);
    }
    CFDataRef data = CFPropertyListCreateXMLData(nullptr, root);
    PreferenceNames::KeyFile keyFile(KeyFor(values).c_str());
    const fs::path file = Tree().root / "user" / keyFile.fileName;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), CFDataGetLength(data));
    CFRelease(data);
    CFRelease(root);
    prepared[values] = file;
    return file;
}

// Puts a fresh copy of the key's file into place before each cold call: two hard links of a
// pristine copy, renamed over the file in turn, give it a new inode and change time each time.
class FileReplacer {
public:
    explicit FileReplacer(const fs::path& file) : file_(file) {
        for (int i = 0; i < 2; ++i) {
            pristine_[i] = file.string() + ".pristine" + std::to_string(i);
            fs::copy_file(file, pristine_[i], fs::copy_options::overwrite_existing);
        }
    }
    ~FileReplacer() {
        Replace();
        for (const fs::path& copy : pristine_)
            fs::remove(copy);
    }
    bool Replace() {
        const fs::path link = file_.string() + ".incoming";
        fs::remove(link);
        next_ ^= 1;
        return ::link(pristine_[next_].c_str(), link.c_str()) == 0 &&
               ::rename(link.c_str(), file_.c_str()) == 0;
    }

private:
    fs::path file_;
    fs::path pristine_[2];
    int next_ = 0;
};

bool IsRefused(const fs::path& file) {
    return fs::file_size(file) > zb::cf::kMaximumResourceSize;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The machine is shared: each figure is the best mean over batches of a few calls, taken
// with the store's calls and the baseline's interleaved so that both see the same load.
struct BestOfBatches {
    explicit BestOfBatches(int callsPerBatch) : batchSize(callsPerBatch) {}
    void Add(std::chrono::steady_clock::duration elapsed) {
        sum += std::chrono::duration<double>(elapsed).count();
        if (++count == batchSize) {
            best = std::min(best, sum / count);
            sum = 0;
            count = 0;
        }
    }
    const int batchSize;
    double best = 1e30;
    double sum = 0;
    int count = 0;
};

// Seconds per plistlib.load of the file, timed by Python itself in the same way (best mean
// over batches of 5); 0 when Python is missing.
double PlistlibSecondsPerLoad(const fs::path& file) {
    static std::map<std::string, double> measured;
    auto found = measured.find(file.string());
    if (found != measured.end())
        return found->second;
    const std::string command = "python3 -c \"import plistlib, sys, time\n"
                                "path = sys.argv[1]\n"
                                "best = 1e30; start = time.perf_counter()\n"
                                "while time.perf_counter() - start < 2.0:\n"
                                "    t = time.perf_counter()\n"
                                "    for _ in range(5):\n"
                                "        with open(path, 'rb') as f: plistlib.load(f)\n"
                                "    best = min(best, (time.perf_counter() - t) / 5)\n"
                                "print(best)\" '" +
                                file.string() + "'";
    double seconds = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = 0;
        ::pclose(pipe);
    }
    measured[file.string()] = seconds;
    return seconds;
}

void BM_PugixmlParse(benchmark::State& state) {
    const std::string bytes = ReadAll(PrepareKey(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_buffer(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

enum class Start { kWarm, kCold };

// A file touched within the cache's timestamp granularity is parsed at every read; a warm read
// waits until the file is older than that, as a preference file read again and again is.
void WaitUntilTrusted(const fs::path& file) {
    struct stat status;
    if (::stat(file.c_str(), &status) != 0)
        return;
    const auto touched = std::chrono::system_clock::time_point(std::chrono::seconds(
                             std::max(status.st_mtim.tv_sec, status.st_ctim.tv_sec) + 1)) +
                         PreferencesCache::kTimestampGranularity;
    std::this_thread::sleep_until(touched);
}

// Each iteration reads one value through the store and, beside it, does the baseline: for a
// warm read the stat calls of its search order (the scratch place's missing file, then the user
// place's file, which holds the value), for a cold one a bare parse of the same bytes. A cold
// read finds its file just replaced.
template <Start start>
void BM_GetRegistryKey(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int values = static_cast<int>(state.range(0));
    const fs::path file = PrepareKey(values);
    const std::string bytes = ReadAll(file);
    const ZbString key = Z(KeyFor(values));
    const ZbString name = Z(NameAt(values / 2));
    const bool refused = IsRefused(file);
    const std::string scratchFile = "/tmp/" + file.filename().string();
    if (start == Start::kWarm)
        WaitUntilTrusted(file);
    if (RegistryHelper::GetRegistryKey(key, name).IsEmpty() != refused)
        state.SkipWithError(refused ? "a refused file was read" : "the value is missing");
    FileReplacer replacer(file);
    const PreferencesCache::Statistics before = PreferencesCache::Counts();
    BestOfBatches store(8), baseline(8);
    for (auto _ : state) {
        if (start == Start::kCold && !replacer.Replace()) {
            state.SkipWithError("the file could not be replaced");
            break;
        }
        const auto begin = Clock::now();
        ZbString value = RegistryHelper::GetRegistryKey(key, name);
        benchmark::DoNotOptimize(value.ConstData());
        const auto middle = Clock::now();
        if (start == Start::kWarm) {
            struct stat status;
            benchmark::DoNotOptimize(::lstat(scratchFile.c_str(), &status));
            benchmark::DoNotOptimize(::stat(file.c_str(), &status));
        } else {
            pugi::xml_document document;
            benchmark::DoNotOptimize(document.load_buffer(bytes.data(), bytes.size()));
        }
        const auto end = Clock::now();
        store.Add(middle - begin);
        baseline.Add(end - middle);
    }
    const PreferencesCache::Statistics after = PreferencesCache::Counts();
    const double plistlib = PlistlibSecondsPerLoad(file);
    const double reads = static_cast<double>(state.iterations());
    state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1000.0;
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["cached"] =
        reads > 0 ? static_cast<double>(after.hits - before.hits) / reads : 0;
    state.counters["store_us"] = store.best * 1e6;
    if (start == Start::kWarm) {
        state.counters["stats_us"] = baseline.best * 1e6;
        state.counters["x_stats"] = store.best / baseline.best;
    } else {
        state.counters["pugixml_us"] = baseline.best * 1e6;
        state.counters["x_pugixml"] = store.best / baseline.best;
    }
    state.counters["plistlib_us"] = plistlib * 1e6;
    state.counters["plistlib_over_store"] = plistlib / store.best;
}

// Rewrites one value of the key (the file keeps its size), alternately with and without the
// flush to disk.
void BM_SetRegistryKey(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int values = static_cast<int>(state.range(0));
    const fs::path file = PrepareKey(values);
    FileReplacer replacer(file);
    const ZbString key = Z(KeyFor(values));
    const ZbString name = Z(NameAt(0));
    const ZbString texts[] = {Z("0"), Z("1")};
    double flushed = 0, unflushed = 0;
    bool allWritten = true;
    for (auto _ : state) {
        zb::cf::SetFileReplacementFlushesToDisk(true);
        const auto start = Clock::now();
        allWritten &= RegistryHelper::SetRegistryKey(key, name, texts[0]);
        const auto middle = Clock::now();
        zb::cf::SetFileReplacementFlushesToDisk(false);
        allWritten &= RegistryHelper::SetRegistryKey(key, name, texts[1]);
        const auto end = Clock::now();
        flushed += std::chrono::duration<double>(middle - start).count();
        unflushed += std::chrono::duration<double>(end - middle).count();
    }
    zb::cf::SetFileReplacementFlushesToDisk(true);
    if (!allWritten)
        state.SkipWithError("a write failed");
    const double iterations = static_cast<double>(state.iterations());
    state.counters["file_kB_after"] = static_cast<double>(fs::file_size(file)) / 1000.0;
    state.counters["flushed_us"] = flushed / iterations * 1e6;
    state.counters["unflushed_us"] = unflushed / iterations * 1e6;
    state.counters["x_unflushed"] = flushed / unflushed;
}

// Rewrites one value of a key whose file was just replaced (flushed, as the store writes).
void BM_SetRegistryKeyCold(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int values = static_cast<int>(state.range(0));
    const fs::path file = PrepareKey(values);
    FileReplacer replacer(file);
    const ZbString key = Z(KeyFor(values));
    const ZbString name = Z(NameAt(0));
    double written = 0;
    bool allWritten = true;
    for (auto _ : state) {
        if (!replacer.Replace()) {
            state.SkipWithError("the file could not be replaced");
            break;
        }
        const auto start = Clock::now();
        allWritten &= RegistryHelper::SetRegistryKey(key, name, Z("0"));
        written += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (!allWritten)
        state.SkipWithError("a write failed");
    state.counters["refused"] = IsRefused(file) ? 1 : 0;
    state.counters["flushed_us"] = written / static_cast<double>(state.iterations()) * 1e6;
}

// The same change done directly with pugixml and the system calls, as the store's write does
// its steps: flock of a lock file in the folder, read the whole file, parse it into a DOM,
// change the one value's node, write the document to a new file in the folder, fsync it,
// rename it into place and fsync the folder. The store's file layer checks more on the way
// (ownership, a trusted lock file, the sweep of abandoned replacements); the bare steps are
// what a change cannot do without.
class BareChange {
public:
    explicit BareChange(const fs::path& source)
        : folder_(source.parent_path()), file_(folder_ / ("bare-" + source.filename().string())),
          lock_(folder_ / ".bare.lock") {
        fs::copy_file(source, file_, fs::copy_options::overwrite_existing);
    }
    ~BareChange() {
        fs::remove(file_);
        fs::remove(lock_);
    }
    BareChange(const BareChange&) = delete;
    BareChange& operator=(const BareChange&) = delete;

    bool Set(const std::string& name, const char* text) {
        const int lock = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0)
            return false;
        const bool changed = ::flock(lock, LOCK_EX) == 0 && Change(name, text);
        ::close(lock);
        return changed;
    }

private:
    struct StringWriter final : pugi::xml_writer {
        void write(const void* data, size_t size) override {
            bytes.append(static_cast<const char*>(data), size);
        }
        std::string bytes;
    };

    bool Change(const std::string& name, const char* text) {
        std::string bytes;
        {
            const int in = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0)
                return false;
            struct stat status;
            bool read = ::fstat(in, &status) == 0;
            bytes.resize(read ? static_cast<size_t>(status.st_size) : 0);
            for (size_t done = 0; read && done < bytes.size();) {
                const ssize_t n = ::read(in, bytes.data() + done, bytes.size() - done);
                read = n > 0;
                done += read ? static_cast<size_t>(n) : 0;
            }
            ::close(in);
            if (!read)
                return false;
        }
        pugi::xml_document document;
        if (!document.load_buffer(bytes.data(), bytes.size(),
                                  pugi::parse_default | pugi::parse_declaration |
                                      pugi::parse_doctype))
            return false;
        pugi::xml_node value;
        for (pugi::xml_node key : document.document_element().child("dict").children("key"))
            if (name == key.text().get()) {
                value = key.next_sibling();
                break;
            }
        if (!value || !value.text().set(text))
            return false;
        StringWriter writer;
        document.save(writer, "\t", pugi::format_indent);
        std::string replacement = (folder_ / ".bare.XXXXXX").string();
        const int out = ::mkostemp(replacement.data(), O_CLOEXEC);
        if (out < 0)
            return false;
        bool written = true;
        for (size_t done = 0; written && done < writer.bytes.size();) {
            const ssize_t n = ::write(out, writer.bytes.data() + done, writer.bytes.size() - done);
            written = n > 0;
            done += written ? static_cast<size_t>(n) : 0;
        }
        written = written && ::fsync(out) == 0;
        written = ::close(out) == 0 && written;
        written = written && ::rename(replacement.c_str(), file_.c_str()) == 0;
        if (!written) {
            ::unlink(replacement.c_str());
            return false;
        }
        const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return true;
    }

    const fs::path folder_;
    const fs::path file_;
    const fs::path lock_;
};

// SetRegistryKey of one value (flushed, the store's default) beside the same change done bare
// (BareChange), interleaved. Counters: store_us and bare_us (best mean over batches) and their
// ratio x_bare (target at most 1.5 on the 1,000-value file).
void BM_SetRegistryKeyBesideBare(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int values = static_cast<int>(state.range(0));
    const fs::path file = PrepareKey(values);
    FileReplacer replacer(file);
    BareChange bare(file);
    const ZbString key = Z(KeyFor(values));
    const std::string name = NameAt(values / 2);
    const char* const texts[] = {"0", "1"};
    // A change of the largest file takes a tenth of a second: single calls, so that the run
    // has several of them.
    const int batch = values >= 100000 ? 1 : 8;
    BestOfBatches store(batch), baseline(batch);
    bool allWritten = true;
    int turn = 0;
    for (auto _ : state) {
        const char* text = texts[turn ^= 1];
        const auto begin = Clock::now();
        allWritten &= RegistryHelper::SetRegistryKey(key, Z(name), Z(text));
        const auto middle = Clock::now();
        allWritten &= bare.Set(name, text);
        const auto end = Clock::now();
        store.Add(middle - begin);
        baseline.Add(end - middle);
    }
    if (!allWritten)
        state.SkipWithError("a write failed");
    state.counters["refused"] = IsRefused(file) ? 1 : 0;
    state.counters["store_us"] = store.best * 1e6;
    state.counters["bare_us"] = baseline.best * 1e6;
    state.counters["x_bare"] = store.best / baseline.best;
}

void ValueCounts(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("values")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);
    benchmark->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_PugixmlParse)->Apply(ValueCounts);
BENCHMARK_TEMPLATE(BM_GetRegistryKey, Start::kWarm)->Apply(ValueCounts);
BENCHMARK_TEMPLATE(BM_GetRegistryKey, Start::kCold)->Apply(ValueCounts);
BENCHMARK(BM_SetRegistryKey)->Apply(ValueCounts);
BENCHMARK(BM_SetRegistryKeyCold)->Apply(ValueCounts);
BENCHMARK(BM_SetRegistryKeyBesideBare)->Apply(ValueCounts);

} // namespace

BENCHMARK_MAIN();
