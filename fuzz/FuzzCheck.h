// Fuzz harness support: the property checks of the harnesses and their scratch folder.
//
// ZB_FUZZ_CHECK(condition) stops the run with the failed condition and its place on standard
// error, by abort(), so that libFuzzer reports it like a crash and saves the input. Harnesses
// check what a parser promises (agreement with a reference, a round trip, idempotence), not
// only that it returns.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zb::fuzz {

[[noreturn]] inline void PropertyFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::abort();
}

// A folder of the harness's own in the temporary folder, unique to the process (libFuzzer's
// -jobs and -fork start several), made empty at first use and removed when the process ends.
inline const std::filesystem::path& ScratchFolder(const char* harness) {
    static const std::filesystem::path folder = [harness] {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("zb-fuzz-" + std::string(harness) + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    static const struct Remover {
        ~Remover() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remover;
    return folder;
}

} // namespace zb::fuzz

#define ZB_FUZZ_CHECK(condition)                                                                   \
    ((condition) ? static_cast<void>(0)                                                            \
                 : ::zb::fuzz::PropertyFailed(#condition, __FILE__, __LINE__))
