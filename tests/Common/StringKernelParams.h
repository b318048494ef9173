// The kernels of Replace as a test parameter: a test of a fixture derived from OnStringKernel
// runs once per kernel, with that kernel chosen for the test's thread, and is skipped where the
// processor does not run it.
#pragma once

#include "Common/StringKernels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace zb::test {

using StringLibrary::Detail::StringKernel;

inline auto EveryStringKernel() {
    return testing::Values(StringKernel::kScalar, StringKernel::kSse2, StringKernel::kAvx2);
}

inline std::string StringKernelName(StringKernel kernel) {
    switch (kernel) {
    case StringKernel::kScalar:
        return "Scalar";
    case StringKernel::kSse2:
        return "Sse2";
    case StringKernel::kAvx2:
        return "Avx2";
    }
    return "Unknown";
}

// Param is the kernel, or a tuple of the kernel and a case.
template <class Param>
class OnStringKernel : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        const StringKernel kernel = KernelOf(this->GetParam());
        if (!StringLibrary::Detail::StringKernelAvailable(kernel))
            GTEST_SKIP() << "this processor does not run the " << StringKernelName(kernel)
                         << " kernel";
        choice.emplace(kernel);
    }
    void TearDown() override { choice.reset(); }

private:
    static StringKernel KernelOf(StringKernel kernel) { return kernel; }
    template <class Case>
    static StringKernel KernelOf(const std::tuple<StringKernel, Case>& param) {
        return std::get<0>(param);
    }

    std::optional<StringLibrary::Detail::ScopedStringKernelForTesting> choice;
};

// Test names of a kernel x case table: the case's name, then the kernel's.
template <class Case>
std::string KernelCaseName(const testing::TestParamInfo<std::tuple<StringKernel, Case>>& info) {
    return std::string(std::get<1>(info.param).name) + "_" +
           StringKernelName(std::get<0>(info.param));
}

inline std::string KernelName(const testing::TestParamInfo<StringKernel>& info) {
    return StringKernelName(info.param);
}

} // namespace zb::test
