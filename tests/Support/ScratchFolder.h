// Test support: a fresh folder of the test's own, unique to the process, removed at the end.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

namespace zb::test {

class ScratchFolder {
public:
    // `tag` names the test that owns the folder, so that a folder left by a crash is traceable.
    // A "/" in the tag (parameterised test names have one) becomes "_", so the folder is
    // always a single entry of the temporary folder.
    explicit ScratchFolder(std::string tag)
        : path_(std::filesystem::temp_directory_path() /
                ("zb-" + FlatName(std::move(tag)) + "-" + std::to_string(::getpid()))) {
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
    static std::string FlatName(std::string tag) {
        for (char& c : tag)
            if (c == '/')
                c = '_';
        return tag;
    }

    std::filesystem::path path_;
};

} // namespace zb::test
