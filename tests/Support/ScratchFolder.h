// Test support: a fresh folder of the test's own, unique to the process, removed at the end.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

namespace zb::test {

class ScratchFolder {
public:
    // `tag` names the test that owns the folder, so that a folder left by a crash is traceable.
    explicit ScratchFolder(const std::string& tag)
        : path_(std::filesystem::temp_directory_path() /
                ("zb-" + tag + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

} // namespace zb::test
