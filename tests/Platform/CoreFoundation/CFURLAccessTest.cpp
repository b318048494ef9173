#include <CoreFoundation/CoreFoundation.h>

#include "CoreFoundation/CFURLAccessInternal.h"

#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

CFURLRef FileURL(const fs::path& path) {
    const std::string text = path.string();
    return CFURLCreateFromFileSystemRepresentation(nullptr,
                                                   reinterpret_cast<const UInt8*>(text.c_str()),
                                                   static_cast<CFIndex>(text.size()), false);
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads through CFURLCreateDataAndPropertiesFromResource; "<none>" when it fails.
std::string Read(const fs::path& path, SInt32* code = nullptr) {
    CFURLRef url = FileURL(path);
    CFDataRef data = nullptr;
    SInt32 error = 0;
    const bool ok =
        CFURLCreateDataAndPropertiesFromResource(nullptr, url, &data, nullptr, nullptr, &error);
    CFRelease(url);
    if (code != nullptr)
        *code = error;
    if (!ok)
        return "<none>";
    std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                     static_cast<size_t>(CFDataGetLength(data)));
    CFRelease(data);
    return text;
}

bool Write(const fs::path& path, const std::string& text) {
    CFURLRef url = FileURL(path);
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                  static_cast<CFIndex>(text.size()));
    const bool ok = CFURLWriteDataAndPropertiesToResource(url, data, nullptr, nullptr);
    CFRelease(data);
    CFRelease(url);
    return ok;
}

class CFURLAccessTest : public testing::Test {
protected:
    void SetUp() override {}

    zb::test::ScratchFolder scratch_{"urlaccess"};
    const fs::path root_ = scratch_.path();
};

TEST_F(CFURLAccessTest, ReadsRegularFilesOnly) {
    WriteText(root_ / "file", std::string("a\0b", 3));
    EXPECT_EQ(std::string("a\0b", 3), Read(root_ / "file"));
    WriteText(root_ / "empty", "");
    EXPECT_EQ("", Read(root_ / "empty"));
    SInt32 code = 0;
    EXPECT_EQ("<none>", Read(root_ / "missing", &code));
    EXPECT_EQ(kCFURLResourceNotFoundError, code);
    EXPECT_EQ("<none>", Read(root_)); // a folder
    // A FIFO with no writer would block a plain open; it is refused at once.
    ASSERT_EQ(0, ::mkfifo((root_ / "fifo").c_str(), 0600));
    EXPECT_EQ("<none>", Read(root_ / "fifo"));
    // A link elsewhere than the scratch folder is followed.
    fs::create_symlink(root_ / "file", root_ / "link");
    EXPECT_EQ(std::string("a\0b", 3), Read(root_ / "link"));
}

// A file over the size limit is refused from its fstat, before a byte is read: a huge sparse
// file planted where a reader looks costs it neither memory nor time.
TEST_F(CFURLAccessTest, FilesOverTheSizeLimitAreRefusedUnread) {
    const struct {
        const char* what;
        off_t size;
        bool read;
    } cases[] = {
        {"at the limit", off_t(zb::cf::kMaximumResourceSize), true},
        {"one byte over", off_t(zb::cf::kMaximumResourceSize) + 1, false},
        {"a 64 GiB sparse file", off_t(64) << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = root_ / "large";
        WriteText(file, "");
        fs::resize_file(file, static_cast<uintmax_t>(c.size));
        SInt32 code = 0;
        const std::string contents = Read(file, &code);
        if (c.read) {
            EXPECT_EQ(static_cast<size_t>(c.size), contents.size());
        } else {
            EXPECT_TRUE(contents == "<none>") << contents.size() << " bytes read";
            EXPECT_EQ(kCFURLResourceAccessViolationError, code);
        }
    }
}

TEST_F(CFURLAccessTest, WritingReplacesTheFileAndNeverFollowsALink) {
    ASSERT_TRUE(Write(root_ / "file", "one"));
    EXPECT_EQ("one", ReadText(root_ / "file"));
    ASSERT_TRUE(Write(root_ / "file", "two"));
    EXPECT_EQ("two", ReadText(root_ / "file"));

    WriteText(root_ / "target", "untouched");
    ::chmod((root_ / "target").c_str(), 0644);
    fs::create_symlink(root_ / "target", root_ / "planted");
    ASSERT_TRUE(Write(root_ / "planted", "new"));
    EXPECT_FALSE(fs::is_symlink(root_ / "planted"));
    EXPECT_EQ("new", ReadText(root_ / "planted"));
    EXPECT_EQ("untouched", ReadText(root_ / "target"));
    EXPECT_EQ(fs::perms(0644), fs::status(root_ / "target").permissions());

    EXPECT_FALSE(Write(root_ / "no-folder" / "file", "x"));
    // Nothing but the files themselves is left in the folder.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(root_)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(3, entries);
}

// Data files never get execute bits, whatever the folder's search bits.
TEST_F(CFURLAccessTest, NewFilesTakeTheFolderModeWithoutWriteForOthersOrExecute) {
    struct Case {
        mode_t folderMode;
        mode_t fileMode;
    } cases[] = {{0700, 0600},  {0755, 0644}, {0777, 0664}, {01777, 0664},
                 {02775, 0664}, {0750, 0640}, {0711, 0600}};
    for (const Case& c : cases) {
        const fs::path folder = root_ / std::to_string(c.folderMode);
        fs::create_directories(folder);
        ASSERT_EQ(0, ::chmod(folder.c_str(), c.folderMode));
        ASSERT_TRUE(Write(folder / "file", "x"));
        struct stat status;
        ASSERT_EQ(0, ::stat((folder / "file").c_str(), &status));
        EXPECT_EQ(c.fileMode, status.st_mode & 07777) << std::oct << c.folderMode;
    }
}

TEST_F(CFURLAccessTest, FolderOwnershipIsGivenWhenTheWriterMay) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const fs::path folder = root_ / "user";
    fs::create_directories(folder);
    ASSERT_EQ(0, ::chown(folder.c_str(), 65534, 65534));
    ASSERT_TRUE(Write(folder / "file", "x"));
    struct stat status;
    ASSERT_EQ(0, ::stat((folder / "file").c_str(), &status));
    EXPECT_EQ(65534u, status.st_uid);
    EXPECT_EQ(65534u, status.st_gid);
}

// Files directly in /tmp: only the caller's or root's, not writable by others, never a link.
TEST_F(CFURLAccessTest, ScratchFilesAreReadOnlyWhenTrusted) {
    const std::string prefix = "/tmp/zb-urlaccess-scratch-" + std::to_string(::getpid());
    const fs::path trusted = prefix + "-trusted";
    const fs::path writable = prefix + "-writable";
    const fs::path link = prefix + "-link";
    const fs::path foreign = prefix + "-foreign";
    WriteText(trusted, "mine");
    ::chmod(trusted.c_str(), 0644);
    WriteText(writable, "anyone's");
    ::chmod(writable.c_str(), 0666);
    fs::create_symlink(trusted, link);
    WriteText(foreign, "someone else's");
    ::chmod(foreign.c_str(), 0644);
    const bool canGiveAway = ::chown(foreign.c_str(), 65534, 65534) == 0;

    EXPECT_EQ("mine", Read(trusted));
    EXPECT_EQ("<none>", Read(writable));
    EXPECT_EQ("<none>", Read(link));
    if (canGiveAway) {
        EXPECT_EQ("<none>", Read(foreign));
    }
    // The same rules do not apply to a subfolder of /tmp.
    WriteText(root_ / "writable", "anyone's");
    ::chmod((root_ / "writable").c_str(), 0666);
    EXPECT_EQ("anyone's", Read(root_ / "writable"));
    for (const fs::path& path : {trusted, writable, link, foreign})
        fs::remove(path);
}

} // namespace
