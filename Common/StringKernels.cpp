// The one place that chooses the kernel of Replace (see StringKernels.h).
#include "Common/StringKernels.h"

namespace StringLibrary::Detail {
namespace {

// Set by the build where the SSE2 and AVX2 kernels are compiled in (x86-64).
#if ZB_STRING_KERNELS_X86
constexpr bool kX86KernelsBuilt = true;
#else
constexpr bool kX86KernelsBuilt = false;
#endif

// The processor's features are read here, not left to libgcc's start-up code, so that a string
// replaced while other objects are constructed before main sees them too.
bool ProcessorHasAvx2() {
#if ZB_STRING_KERNELS_X86
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

// AVX2 where the processor has it, else SSE2: on dense occurrences each takes well under half the
// scalar kernel's time, on sparse ones SSE2 as much as memchr and a copy take (the benchmark's
// ReplaceOnEachKernel).
StringKernel FastestKernel() {
    static const StringKernel fastest =
        StringKernelAvailable(StringKernel::kAvx2)   ? StringKernel::kAvx2
        : StringKernelAvailable(StringKernel::kSse2) ? StringKernel::kSse2
                                                     : StringKernel::kScalar;
    return fastest;
}

// The calling thread's ScopedStringKernelForTesting, or -1.
thread_local int chosenKernel = -1;

StringKernel KernelOfThisThread() {
    const int chosen = chosenKernel;
    if (chosen < 0)
        return FastestKernel();
    const auto kernel = static_cast<StringKernel>(chosen);
    return StringKernelAvailable(kernel) ? kernel : StringKernel::kScalar;
}

template <typename Char>
ReplaceKernel<Char> KernelFunction(StringKernel kernel) {
#if ZB_STRING_KERNELS_X86
    switch (kernel) {
    case StringKernel::kAvx2:
        return ReplaceAvx2;
    case StringKernel::kSse2:
        return ReplaceSse2;
    case StringKernel::kScalar:
        break;
    }
#else
    static_cast<void>(kernel);
#endif
    return ReplaceScalar;
}

} // namespace

bool StringKernelAvailable(StringKernel kernel) {
    switch (kernel) {
    case StringKernel::kScalar:
        return true;
    case StringKernel::kSse2:
        return kX86KernelsBuilt;
    case StringKernel::kAvx2:
        return kX86KernelsBuilt && ProcessorHasAvx2();
    }
    return false;
}

template <>
ReplaceKernel<char> ChosenReplaceKernel<char>() {
    return KernelFunction<char>(KernelOfThisThread());
}

template <>
ReplaceKernel<wchar_t> ChosenReplaceKernel<wchar_t>() {
    return KernelFunction<wchar_t>(KernelOfThisThread());
}

ScopedStringKernelForTesting::ScopedStringKernelForTesting(StringKernel kernel)
    : previous(chosenKernel) {
    chosenKernel = static_cast<int>(kernel);
}

ScopedStringKernelForTesting::~ScopedStringKernelForTesting() {
    chosenKernel = previous;
}

} // namespace StringLibrary::Detail
