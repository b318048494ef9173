// The kernels of Replace and ReplaceIgnoreCase (internal to the library; not installed).
//
// A replacement reads its text once: a kernel finds the candidates of the pattern, confirms
// them, and copies the unchanged runs and the replacements into the result as it goes. Three
// kernels do that work, each in a unit of its own, and give identical results, the result's
// buffer included up to its length:
//   Scalar (StringKernelScalar.cpp)  no vector search of its own: the C library's memchr or
//                                    wmemchr skips to the candidates, runs are copied after the
//                                    search; on every machine
//   Sse2   (StringKernelSse2.cpp)    blocks of 16-byte vectors; on every x86-64 processor
//   Avx2   (StringKernelAvx2.cpp)    blocks of 32-byte vectors, the unit compiled for AVX2; on
//                                    x86-64 processors that have it
// A vector kernel looks at a whole block of candidates at once, so the place of one occurrence
// never waits for the search that found the one before. StringKernels.cpp chooses the kernel of
// the string classes, from the processor's features read once; tests and benchmarks choose one
// here (ScopedStringKernelForTesting) to check and measure each.
#pragma once

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace StringLibrary::Detail {

// One replacement, handed from call to call of a kernel until it is done. The caller fills in
// the task and the result's buffer and starts with all progress at 0.
template <typename Char>
struct ReplaceRun {
    // ---- The task ----
    const Char* text;
    size_t n;
    // The pattern, 1 <= m <= n. An occurrence is a position p <= n - m whose first `key`
    // characters (1 <= key <= m) are the pattern's, compared exactly when `folded` is null, else
    // as folded[c] for the byte range and c itself for any other character. Occurrences are
    // replaced from the left, each search going on at the end of the one before.
    const Char* pattern;
    size_t m;
    size_t key;
    const int* folded;
    const Char* replacement;
    size_t r;
    // Which positions are candidates: those where text[p + firstAt] is one of firstChars and
    // text[p + lastAt] one of lastChars (firstAt <= lastAt < key); every position when
    // `filtered` is false. A run compared exactly is always filtered at 0 and key - 1, so a
    // kernel compares only the characters between them.
    bool filtered;
    size_t firstAt;
    size_t lastAt;
    Char firstChars[2];
    Char lastChars[2];

    // ---- The result: capacity + 1 characters ----
    Char* out;
    size_t capacity;

    // ---- Progress ----
    // The text before `from` is done: the first `written` characters of out. The text from
    // `from` to `copied` lies in out already, at written + (its position - from). The buffer
    // always has room for what is written and the rest of the text, written + (n - from).
    size_t from;
    size_t written;
    size_t copied;
    // The candidates before `scan` have been looked at.
    size_t scan;
    // The characters compared for candidates that were no occurrence (exact runs only).
    size_t comparedInVain;
};

// Why a kernel returned.
enum class ReplaceStop {
    // Every occurrence is replaced and the rest of the text copied: out holds the `written`
    // characters of the result (from == copied == n).
    kDone,
    // The occurrence at `scan` needs more room than `capacity` (only when r > m): the caller
    // grows the buffer to written + (n - from) - m + r at least, keeping its first
    // written + (copied - from) characters, and calls again.
    kNeedsRoom,
    // An exact run's candidates failed their comparison too often (more than 4 characters for
    // each one passed, beyond the first 4096): a search that stays linear whatever the text
    // should go on from `scan`.
    kFalseCandidates,
};

enum class StringKernel {
    kScalar,
    kSse2,
    kAvx2,
};

template <typename Char>
using ReplaceKernel = ReplaceStop (*)(ReplaceRun<Char>& run);

// Whether `kernel` is built in and this processor runs it.
bool StringKernelAvailable(StringKernel kernel);

// The kernel that the string classes' replacements use on the calling thread: the one that a
// ScopedStringKernelForTesting in scope chose, else the fastest this processor runs, chosen once.
template <typename Char>
ReplaceKernel<Char> ChosenReplaceKernel();
template <>
ReplaceKernel<char> ChosenReplaceKernel<char>();
template <>
ReplaceKernel<wchar_t> ChosenReplaceKernel<wchar_t>();

// For tests and benchmarks: while it lives, the replacements of the calling thread run on
// `kernel` (the scalar kernel when that one is not available). Choices nest.
class ScopedStringKernelForTesting {
public:
    explicit ScopedStringKernelForTesting(StringKernel kernel);
    ~ScopedStringKernelForTesting();
    ScopedStringKernelForTesting(const ScopedStringKernelForTesting&) = delete;
    ScopedStringKernelForTesting& operator=(const ScopedStringKernelForTesting&) = delete;

private:
    int previous;
};

// ---- The kernels' entry points ----
ReplaceStop ReplaceScalar(ReplaceRun<char>& run);
ReplaceStop ReplaceScalar(ReplaceRun<wchar_t>& run);
ReplaceStop ReplaceSse2(ReplaceRun<char>& run);
ReplaceStop ReplaceSse2(ReplaceRun<wchar_t>& run);
ReplaceStop ReplaceAvx2(ReplaceRun<char>& run);
ReplaceStop ReplaceAvx2(ReplaceRun<wchar_t>& run);

// memcpy for long unchanged runs (StringKernelScalar.cpp). glibc copies runs of some kilobytes
// with `rep movsb`, which on the AMD processors of these machines runs at a quarter of its speed
// when the destination lies a few dozen bytes past the source modulo 4096, as a result allocated
// right after its text does, drifting with each occurrence; vector moves to an aligned
// destination keep their speed at every distance.
void CopyRun(void* to, const void* from, size_t bytes);

// Whether the candidate at `at` is an occurrence. An exact run compares the characters between
// the first and the last of the key, which the filter compared; a folded run compares all of
// them. A template over the calling kernel's own type (one in its unit's anonymous namespace),
// so that each unit compiles a copy of its own for its instruction set and none is shared
// between units.
template <class Kernel, typename Char>
bool KeyMatches(const ReplaceRun<Char>& run, const Char* at) {
    if (run.folded == nullptr) {
        if (run.key <= 2)
            return true;
        if constexpr (sizeof(Char) == 1)
            return std::memcmp(at + 1, run.pattern + 1, run.key - 2) == 0;
        else
            return std::wmemcmp(at + 1, run.pattern + 1, run.key - 2) == 0;
    }
    const auto fold = [&run](Char c) {
        const auto value = static_cast<std::make_unsigned_t<Char>>(c);
        return value < 256 ? run.folded[value] : static_cast<int>(c);
    };
    for (size_t i = 0; i < run.key; ++i) {
        if (at[i] != run.pattern[i] && fold(at[i]) != fold(run.pattern[i]))
            return false;
    }
    return true;
}

} // namespace StringLibrary::Detail
