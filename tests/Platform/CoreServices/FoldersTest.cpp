#include <CoreServices/CoreServices.h>

#include "Support/ScopedEnvironment.h"
#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Points HOME and the XDG variables into a fresh folder for the test's duration.
class FoldersTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "home");
        environment_.Set("HOME", (root_ / "home").string());
        environment_.Unset("XDG_CONFIG_HOME");
        environment_.Unset("XDG_CONFIG_DIRS");
    }
    static std::string Find(FSVolumeRefNum domain, OSType type, Boolean create, OSErr* error) {
        FSRef ref;
        *error = FSFindFolder(domain, type, create, &ref);
        return *error == noErr ? std::string(ref.path) : std::string();
    }

    zb::test::ScratchFolder scratch_{"folders"};
    const fs::path root_ = scratch_.path();
    zb::test::ScopedEnvironment environment_;
};

TEST_F(FoldersTest, UserPreferencesFolderIsMadeOnlyWhenAsked) {
    OSErr error;
    EXPECT_EQ("", Find(kUserDomain, kPreferencesFolderType, kDontCreateFolder, &error));
    EXPECT_EQ(fnfErr, error);
    const std::string made = Find(kUserDomain, kPreferencesFolderType, kCreateFolder, &error);
    EXPECT_EQ((root_ / "home/.config").string(), made);
    EXPECT_EQ(fs::perms(0700), fs::status(made).permissions() & fs::perms::mask);

    environment_.Set("XDG_CONFIG_HOME", (root_ / "config").string());
    EXPECT_EQ((root_ / "config").string(),
              Find(kUserDomain, kPreferencesFolderType, kCreateFolder, &error));
    environment_.Set("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(made, Find(kUserDomain, kPreferencesFolderType, kDontCreateFolder, &error));
}

TEST_F(FoldersTest, LocalPreferencesFolderIsTheFirstAbsoluteConfigDir) {
    fs::create_directories(root_ / "etc");
    environment_.Set("XDG_CONFIG_DIRS", "relative:" + (root_ / "etc").string() + ":/other");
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
    std::ofstream(root_ / "home/.config/user-dirs.dirs")
        << "# written by the desktop\nXDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n";
    EXPECT_EQ((root_ / "home/My \"Docs\"").string(),
              Find(kOnAppropriateDisk, kDocumentsFolderType, kDontCreateFolder, &error));
}

TEST_F(FoldersTest, AUserDirsFileThatIsNotARegularFileIsIgnoredWithoutBlocking) {
    fs::create_directories(root_ / "home/Documents");
    fs::create_directories(root_ / "home/.config");
    ASSERT_EQ(0, ::mkfifo((root_ / "home/.config/user-dirs.dirs").c_str(), 0600));
    OSErr error;
    EXPECT_EQ((root_ / "home/Documents").string(),
              Find(kOnAppropriateDisk, kDocumentsFolderType, kDontCreateFolder, &error));
}

TEST_F(FoldersTest, HomeComesFromThePasswordDatabaseWhenTheEnvironmentHasNone) {
    environment_.Set("HOME", "not-absolute");
    OSErr error;
    const std::string found = Find(kUserDomain, kPreferencesFolderType, kDontCreateFolder, &error);
    EXPECT_EQ(found.empty(), error != noErr);
    if (!found.empty()) {
        EXPECT_NE(std::string::npos, found.find("/.config"));
    }
}

} // namespace
