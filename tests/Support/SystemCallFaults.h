// Test support for fault injection through the platform layer's system-call table: failing
// chosen calls of one entry, and counting the process's open descriptors to show that a failure
// path leaks none.
#pragma once

#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>

namespace zb::test {

// Makes the calls of `entry` numbered first .. first + count - 1 (counted from 0 while the
// replacement is in place) fail: they set errno to `error` and return `failure` without reaching
// the call that was in place, which the other calls are passed to. For the calls that return an
// error number (posix_fallocate, posix_spawn) `failure` is that number.
template <typename Result, typename... Arguments>
void FailCalls(std::function<Result(Arguments...)>& entry, Result failure, int error, int first = 0,
               int count = INT_MAX) {
    auto passed = entry;
    auto made = std::make_shared<int>(0);
    entry = [=](Arguments... arguments) -> Result {
        const int number = (*made)++;
        if (number >= first && number - first < count) {
            errno = error;
            return failure;
        }
        return passed(arguments...);
    };
}

// As FailCalls, but the failing calls are made first and their result dropped: a close that
// reports an error has still released its descriptor.
template <typename Result, typename... Arguments>
void FailCallsAfterMaking(std::function<Result(Arguments...)>& entry, Result failure, int error,
                          int first = 0, int count = INT_MAX) {
    auto passed = entry;
    auto made = std::make_shared<int>(0);
    entry = [=](Arguments... arguments) -> Result {
        const int number = (*made)++;
        const Result result = passed(arguments...);
        if (number >= first && number - first < count) {
            errno = error;
            return failure;
        }
        return result;
    };
}

// The number of descriptors open in the process (the listing's own descriptor counts in every
// count alike).
inline int OpenDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

} // namespace zb::test
