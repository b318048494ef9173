// ZbString and ZbUnicodeString search and replace beside their baselines, timed in turns within
// one benchmark so that both sides see the same machine load. Each benchmark reports the median
// time of ours over the median time of each baseline as a ratio counter (below 1 means faster).
#include "Common/StringKernels.h"
#include "Common/ZbString.h"
#include "Common/ZbUnicodeString.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kTextSize = 1 << 20;

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <class Work>
double Seconds(Work&& work) {
    const auto begin = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

std::string RandomLetters(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string text(size, ' ');
    for (char& c : text)
        c = static_cast<char>(letter(random));
    return text;
}

// IndexOf of a pattern that first occurs at the very end of 1 MiB of random letters, beside
// glibc memmem and std::string_view::find.
void IndexOfAtTheEnd(benchmark::State& state) {
    const size_t patternSize = static_cast<size_t>(state.range(0));
    const std::string text = RandomLetters(kTextSize, 1);
    const std::string pattern = text.substr(text.size() - patternSize);
    const size_t expected = text.size() - patternSize;
    if (text.find(pattern) != expected) {
        state.SkipWithError("the pattern occurs before the end");
        return;
    }
    const ZbString zText(text.data(), text.size());
    const ZbString zPattern(pattern.data(), pattern.size());
    const std::string_view view(text);

    std::vector<double> ours, memmemTimes, findTimes;
    for (auto _ : state) {
        size_t found = 0;
        const double t = Seconds([&] { found = zText.IndexOf(zPattern, 0); });
        benchmark::DoNotOptimize(found);
        if (found != expected) {
            state.SkipWithError("IndexOf missed the pattern");
            return;
        }
        state.SetIterationTime(t);
        ours.push_back(t);
        memmemTimes.push_back(Seconds([&] {
            const void* hit = memmem(text.data(), text.size(), pattern.data(), pattern.size());
            benchmark::DoNotOptimize(hit);
        }));
        findTimes.push_back(Seconds([&] {
            size_t hit = view.find(std::string_view(pattern));
            benchmark::DoNotOptimize(hit);
        }));
    }
    state.counters["ratio_vs_memmem"] = Median(ours) / Median(memmemTimes);
    state.counters["ratio_vs_find"] = Median(ours) / Median(findTimes);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextSize));
}
BENCHMARK(IndexOfAtTheEnd)->Arg(8)->Arg(64)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Where the occurrences of a pattern lie among the letters of a text.
enum class Layout {
    kRandom, // at distinct cut points drawn at random: gaps of every length, a few of none
    kEven,   // evenly spread: every gap within one letter of the others
};

// 1 MiB of random letters with `occurrences` of `pattern` at distinct cut points between them,
// laid out as `layout` says, from the random seeds `seed` and `seed` + 1.
std::string TextWithOccurrences(const std::string& pattern, size_t occurrences, unsigned seed,
                                Layout layout = Layout::kRandom) {
    const size_t letters = kTextSize - pattern.size() * occurrences;
    const std::string pool = RandomLetters(letters, seed);
    std::vector<size_t> cuts;
    if (layout == Layout::kEven) {
        for (size_t i = 1; i <= occurrences; ++i)
            cuts.push_back(i * letters / (occurrences + 1));
    } else {
        std::mt19937 random(seed + 1);
        cuts.resize(letters - 1);
        for (size_t i = 0; i < cuts.size(); ++i)
            cuts[i] = i + 1;
        std::shuffle(cuts.begin(), cuts.end(), random);
        cuts.resize(occurrences);
        std::sort(cuts.begin(), cuts.end());
    }
    std::string text;
    text.reserve(kTextSize);
    size_t from = 0;
    for (size_t cut : cuts) {
        text.append(pool, from, cut - from);
        text.append(pattern);
        from = cut;
    }
    text.append(pool, from, std::string::npos);
    return text;
}

// 1 MiB of random letters with 100,000 occurrences of "//" (never three slashes in a row).
std::string TextWithDoubleSlashes() {
    return TextWithOccurrences("//", 100000, 2);
}

std::string ReplaceAllBaseline(const std::string& text, std::string_view pattern,
                               std::string_view replacement) {
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (size_t hit = text.find(pattern); hit != std::string::npos;
         hit = text.find(pattern, from)) {
        result.append(text, from, hit - from);
        result.append(replacement);
        from = hit + pattern.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

// Replace of "//" by "/" beside a single-pass std::string replace-all.
void ReplaceDoubleSlashes(benchmark::State& state) {
    const std::string text = TextWithDoubleSlashes();
    const ZbString zText(text.data(), text.size());
    const ZbString pattern("//", ZbString::maxLen);
    const ZbString replacement("/", ZbString::maxLen);
    const std::string expected = ReplaceAllBaseline(text, "//", "/");

    std::vector<double> ours, baseline;
    for (auto _ : state) {
        ZbString result;
        const double t = Seconds([&] { result = zText.Replace(pattern, replacement); });
        if (result.Size() != expected.size() ||
            std::memcmp(result.Data(), expected.data(), expected.size()) != 0) {
            state.SkipWithError("Replace gave a different text");
            return;
        }
        state.SetIterationTime(t);
        ours.push_back(t);
        baseline.push_back(Seconds([&] {
            std::string replaced = ReplaceAllBaseline(text, "//", "/");
            benchmark::DoNotOptimize(replaced.data());
        }));
    }
    state.counters["ratio_vs_std_string"] = Median(ours) / Median(baseline);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTextSize));
}
BENCHMARK(ReplaceDoubleSlashes)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Replace and ReplaceIgnoreCase beside the tuned single pass ----------------------------
//
// The tuned baseline searches with string_view::find from the end of each occurrence and appends
// into a string reserved to the text's size: the least work a replace-all of the standard
// library can do. Each case is a pattern in 1 MiB of random lower-case letters (1 Mi elements for
// the wide string) at distinct cut points, so occurrences never touch; the pattern holds upper
// case and slashes, so the case-folding search finds exactly the same occurrences and both sides
// build the same text.

struct ReplaceCase {
    const char* pattern;
    const char* replacement;
};

// Indexed by the benchmarks' first argument.
constexpr ReplaceCase kReplaceCases[] = {
    {"//", "/"},
    {"Resources/Fonts/", "Fonts/"},
    {"//", "///"}, // a result longer than the text, which grows its buffer as it is built
};

template <class StdString>
StdString TunedReplaceAll(std::basic_string_view<typename StdString::value_type> text,
                          std::basic_string_view<typename StdString::value_type> pattern,
                          std::basic_string_view<typename StdString::value_type> replacement) {
    StdString result;
    result.reserve(text.size());
    size_t from = 0;
    for (size_t hit = text.find(pattern); hit != StdString::npos; hit = text.find(pattern, from)) {
        result.append(text.data() + from, hit - from);
        result.append(replacement);
        from = hit + pattern.size();
    }
    result.append(text.data() + from, text.size() - from);
    return result;
}

struct ByteStrings {
    using Ours = ZbString;
    using Std = std::string;
    static Std FromBytes(const std::string& bytes) { return bytes; }
};

struct WideStrings {
    using Ours = ZbUnicodeString;
    using Std = std::wstring;
    static Std FromBytes(const std::string& bytes) { return Std(bytes.begin(), bytes.end()); }
};

enum class Folding { kExact, kIgnoreCase };

// The case's text with `occurrences` of its pattern laid out as `layout` says, replaced by ours
// and by the tuned single pass in turns.
template <class Strings, Folding folding>
void ReplaceBesideTheBaseline(benchmark::State& state, int64_t replaceCase, int64_t occurrences,
                              Layout layout) {
    using Ours = typename Strings::Ours;
    using Std = typename Strings::Std;
    using View = std::basic_string_view<typename Std::value_type>;
    const ReplaceCase& work = kReplaceCases[replaceCase];
    const Std text = Strings::FromBytes(
        TextWithOccurrences(work.pattern, static_cast<size_t>(occurrences), 4, layout));
    const Std pattern = Strings::FromBytes(work.pattern);
    const Std replacement = Strings::FromBytes(work.replacement);
    const Ours ourText(text.data(), text.size());
    const Ours ourPattern(pattern.data(), pattern.size());
    const Ours ourReplacement(replacement.data(), replacement.size());
    const Std expected = TunedReplaceAll<Std>(text, pattern, replacement);

    std::vector<double> ours, baseline;
    bool oursFirst = true;
    for (auto _ : state) {
        Ours result;
        Std replaced;
        const auto timeOurs = [&] {
            ours.push_back(Seconds([&] {
                result = folding == Folding::kExact
                             ? ourText.Replace(ourPattern, ourReplacement)
                             : ourText.ReplaceIgnoreCase(ourPattern, ourReplacement);
            }));
        };
        const auto timeBaseline = [&] {
            baseline.push_back(
                Seconds([&] { replaced = TunedReplaceAll<Std>(text, pattern, replacement); }));
        };
        // Each side in turn goes first, so that neither always finds the caches and the heap as
        // the other one left them.
        if (oursFirst) {
            timeOurs();
            timeBaseline();
        } else {
            timeBaseline();
            timeOurs();
        }
        oursFirst = !oursFirst;
        benchmark::DoNotOptimize(replaced.data());
        if (View(result.Data(), result.Size()) != View(expected)) {
            state.SkipWithError("Replace gave a different text");
            return;
        }
        state.SetIterationTime(ours.back());
    }
    state.counters["ratio_vs_tuned"] = Median(ours) / Median(baseline);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(text.size() * sizeof(typename Std::value_type)));
}

// Arguments: the case's index in kReplaceCases, the number of occurrences, their Layout.
template <class Strings, Folding folding>
void ReplaceBesideTunedSinglePass(benchmark::State& state) {
    ReplaceBesideTheBaseline<Strings, folding>(state, state.range(0), state.range(1),
                                               static_cast<Layout>(state.range(2)));
}

// Dense: 100,000 occurrences of the 2-character pattern; 100,000 of 16 characters would not fit
// into 1 MiB, so 50,000 of them, five letters apart on average. Sparse: 100 occurrences. The
// growing replacement likewise. The dense cases come at random places and evenly spread (layout
// 1): gaps of one length let the baseline's branches guess every occurrence right, which random
// gaps do not.
void ReplaceCases(benchmark::internal::Benchmark* benchmark) {
    constexpr int64_t kRandom = static_cast<int64_t>(Layout::kRandom);
    constexpr int64_t kEven = static_cast<int64_t>(Layout::kEven);
    benchmark->ArgNames({"pattern", "occurrences", "layout"});
    for (const int64_t pattern : {0, 2}) {
        benchmark->Args({pattern, 100000, kRandom})->Args({pattern, 100000, kEven});
        benchmark->Args({pattern, 100, kRandom});
    }
    benchmark->Args({1, 50000, kRandom})->Args({1, 50000, kEven})->Args({1, 100, kRandom});
    benchmark->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK_TEMPLATE(ReplaceBesideTunedSinglePass, ByteStrings, Folding::kExact)->Apply(ReplaceCases);
BENCHMARK_TEMPLATE(ReplaceBesideTunedSinglePass, ByteStrings, Folding::kIgnoreCase)
    ->Apply(ReplaceCases);
BENCHMARK_TEMPLATE(ReplaceBesideTunedSinglePass, WideStrings, Folding::kExact)->Apply(ReplaceCases);
BENCHMARK_TEMPLATE(ReplaceBesideTunedSinglePass, WideStrings, Folding::kIgnoreCase)
    ->Apply(ReplaceCases);

// Replace of "//" by "/" on each kernel the processor runs (the fastest is the one the strings
// choose): 100,000 occurrences at random places and evenly spread, and 100 at random places.
// Arguments: the kernel (0 scalar, 1 SSE2, 2 AVX2), the number of occurrences, their Layout.
template <class Strings>
void ReplaceOnEachKernel(benchmark::State& state) {
    namespace Detail = StringLibrary::Detail;
    const auto kernel = static_cast<Detail::StringKernel>(state.range(0));
    if (!Detail::StringKernelAvailable(kernel)) {
        state.SkipWithError("this processor does not run the kernel");
        return;
    }
    const Detail::ScopedStringKernelForTesting choice(kernel);
    ReplaceBesideTheBaseline<Strings, Folding::kExact>(state, 0, state.range(1),
                                                       static_cast<Layout>(state.range(2)));
}

void KernelCases(benchmark::internal::Benchmark* benchmark) {
    constexpr int64_t kRandom = static_cast<int64_t>(Layout::kRandom);
    constexpr int64_t kEven = static_cast<int64_t>(Layout::kEven);
    benchmark->ArgNames({"kernel", "occurrences", "layout"});
    for (const int64_t kernel : {0, 1, 2})
        benchmark->Args({kernel, 100000, kRandom})
            ->Args({kernel, 100000, kEven})
            ->Args({kernel, 100, kRandom});
    benchmark->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK_TEMPLATE(ReplaceOnEachKernel, ByteStrings)->Apply(KernelCases);
BENCHMARK_TEMPLATE(ReplaceOnEachKernel, WideStrings)->Apply(KernelCases);

} // namespace

BENCHMARK_MAIN();
