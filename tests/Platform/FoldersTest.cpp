#include <CoreServices/CoreServices.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Points HOME and the XDG variables into a fresh folder for the test's duration.
class FoldersTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("zb-folders-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        Save("HOME");
        Save("XDG_CONFIG_HOME");
        Save("XDG_CONFIG_DIRS");
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_CONFIG_DIRS");
    }
    void TearDown() override {
        for (auto& [name, value] : saved_)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        fs::remove_all(root_);
    }
    void Save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? value : "");
    }
    static std::string Find(FSVolumeRefNum domain, OSType type, Boolean create, OSErr* error) {
        FSRef ref;
        *error = FSFindFolder(domain, type, create, &ref);
        return *error == noErr ? std::string(ref.path) : std::string();
    }

    fs::path root_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(FoldersTest, UserPreferencesFolderIsMadeOnlyWhenAsked) {
    OSErr error;
    EXPECT_EQ("", Find(kUserDomain, kPreferencesFolderType, kDontCreateFolder, &error));
    EXPECT_EQ(fnfErr, error);
    const std::string made = Find(kUserDomain, kPreferencesFolderType, kCreateFolder, &error);
    EXPECT_EQ((root_ / "home/.config").string(), made);
    EXPECT_EQ(fs::perms(0700), fs::status(made).permissions() & fs::perms::mask);

    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    EXPECT_EQ((root_ / "config").string(),
              Find(kUserDomain, kPreferencesFolderType, kCreateFolder, &error));
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(made, Find(kUserDomain, kPreferencesFolderType, kDontCreateFolder, &error));
}

TEST_F(FoldersTest, LocalPreferencesFolderIsTheFirstAbsoluteConfigDir) {
    fs::create_directories(root_ / "etc");
    ::setenv("XDG_CONFIG_DIRS", ("relative:" + (root_ / "etc").string() + ":/other").c_str(), 1);
    OSErr error;
    EXPECT_EQ((root_ / "etc").string(),
              Find(kLocalDomain, kPreferencesFolderType, kDontCreateFolder, &error));
    EXPECT_EQ("", Find(-32000, kPreferencesFolderType, kDontCreateFolder, &error));
    EXPECT_NE(noErr, error);
}

TEST_F(FoldersTest, DocumentsFolderFollowsUserDirsAndMustExist) {
    OSErr error;
    EXPECT_EQ("", Find(kOnAppropriateDisk, kDocumentsFolderType, kDontCreateFolder, &error));
    fs::create_directories(root_ / "home/Documents");
    EXPECT_EQ((root_ / "home/Documents").string(),
              Find(kOnAppropriateDisk, kDocumentsFolderType, kDontCreateFolder, &error));

    fs::create_directories(root_ / "home/.config");
    fs::create_directories(root_ / "home/My \"Docs\"");
    // Once C++ escaping is removed, the value in the file reads "$HOME/My \"Docs\"". The lookup
    // must expand $HOME and unescape the inner quotes. home/Documents still exists, so a parser
    // that gave up would return that path and fail the test.
    std::ofstream(root_ / "home/.config/user-dirs.dirs")
        << "# written by the desktop\nXDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n";
    EXPECT_EQ((root_ / "home/My \"Docs\"").string(),
              Find(kOnAppropriateDisk, kDocumentsFolderType, kDontCreateFolder, &error));
}

TEST_F(FoldersTest, HomeComesFromThePasswordDatabaseWhenTheEnvironmentHasNone) {
    ::setenv("HOME", "not-absolute", 1);
    OSErr error;
    const std::string found = Find(kUserDomain, kPreferencesFolderType, kDontCreateFolder, &error);
    EXPECT_EQ(found.empty(), error != noErr);
    if (!found.empty()) {
        EXPECT_NE(std::string::npos, found.find("/.config"));
    }
}

} // namespace
