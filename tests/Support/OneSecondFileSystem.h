// Test support: a file system of one-second timestamps, on which changes in place within one
// tick leave a file's times as they were.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zb::test {

// A file system of one-second timestamps (ext4 with small inodes), mounted from an image for
// the test's life; not mounted (Mounted() false) unless the process is root and the system
// lets it mount a loop device.
class OneSecondFileSystem {
public:
    explicit OneSecondFileSystem(const std::filesystem::path& folder)
        : image_(folder / "seconds.img"), mountPoint_(folder / "seconds") {
        if (::geteuid() != 0)
            return;
        std::filesystem::create_directories(mountPoint_);
        const std::string image = image_.string(), point = mountPoint_.string();
        mounted_ = std::system(("truncate -s 8M '" + image + "' && mkfs.ext4 -q -I 128 '" + image +
                                "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + point +
                                "' 2>/dev/null")
                                   .c_str()) == 0;
    }
    ~OneSecondFileSystem() {
        if (mounted_)
            std::system(("umount '" + mountPoint_.string() + "'").c_str());
    }
    bool Mounted() const { return mounted_; }
    const std::filesystem::path& Folder() const { return mountPoint_; }

private:
    std::filesystem::path image_;
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
};

} // namespace zb::test
