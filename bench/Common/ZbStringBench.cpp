// ZbString search and replace beside their baselines, timed in turns within one benchmark so
// that both sides see the same machine load. Each benchmark reports the median time of ours
// over the median time of each baseline as a ratio counter (below 1 means faster).
#include "Common/ZbString.h"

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

// 1 MiB of random letters with 100,000 occurrences of "//" (never three slashes in a row).
std::string TextWithDoubleSlashes() {
    constexpr size_t kOccurrences = 100000;
    const size_t letters = kTextSize - 2 * kOccurrences;
    const std::string pool = RandomLetters(letters, 2);
    std::mt19937 random(3);
    // Cut points between letters: kOccurrences distinct ones in 1 .. letters - 1.
    std::vector<size_t> cuts(letters - 1);
    for (size_t i = 0; i < cuts.size(); ++i)
        cuts[i] = i + 1;
    std::shuffle(cuts.begin(), cuts.end(), random);
    cuts.resize(kOccurrences);
    std::sort(cuts.begin(), cuts.end());
    std::string text;
    text.reserve(kTextSize);
    size_t from = 0;
    for (size_t cut : cuts) {
        text.append(pool, from, cut - from);
        text.append("//");
        from = cut;
    }
    text.append(pool, from, std::string::npos);
    return text;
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

} // namespace

BENCHMARK_MAIN();
