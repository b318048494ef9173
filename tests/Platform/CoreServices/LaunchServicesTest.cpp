#include <CoreServices/CoreServices.h>

#include "CoreFoundation/BundleExecutable.h"
#include "Support/ApplicationBundles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zb::test::BundleFolder;

std::string PlistWithExecutableValue(const std::string& valueElement) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleName</key>\n\t<string>CFBundleExecutable</string>\n"
           "\t<key>CFBundleExecutable</key>\n\t" +
           valueElement + "\n</dict>\n</plist>\n";
}

TEST(BundleExecutable, InfoPlistNamesItElseTheBundleNameWithoutExtension) {
    const BundleFolder folder;
    const struct {
        const char* what;
        const char* bundle;
        std::optional<std::string> infoPlist; // none: no Info.plist file
        const char* executable;               // below the bundle; "" for none
    } cases[] = {
        {"named by Info.plist", "A.app", BundleFolder::InfoPlist("Run Me"),
         "/Contents/MacOS/Run Me"},
        {"entities decoded", "B.app", PlistWithExecutableValue("<string>a&amp;b</string>"),
         "/Contents/MacOS/a&b"},
        {"no Info.plist", "Korvane Brisola.app", std::nullopt, "/Contents/MacOS/Korvane Brisola"},
        {"no extension", "Plain", std::nullopt, "/Contents/MacOS/Plain"},
        {"key absent", "C.app", "<plist><dict><key>X</key><string>y</string></dict></plist>",
         "/Contents/MacOS/C"},
        {"not XML", "D.app", "bplist00 binary", "/Contents/MacOS/D"},
        {"a path", "E.app", BundleFolder::InfoPlist("../../../bin/sh"), ""},
        {"a slash", "F.app", BundleFolder::InfoPlist("a/b"), ""},
        {"dot", "G.app", BundleFolder::InfoPlist("."), ""},
        {"dot dot", "H.app", BundleFolder::InfoPlist(".."), ""},
        {"empty", "I.app", BundleFolder::InfoPlist(""), ""},
        {"not a string", "J.app", PlistWithExecutableValue("<integer>5</integer>"), ""},
    };
    for (const auto& c : cases) {
        const fs::path bundle = folder.Root() / c.bundle;
        fs::create_directories(bundle / "Contents");
        if (c.infoPlist)
            BundleFolder::WriteFile(bundle / "Contents/Info.plist", *c.infoPlist);
        const std::string expected = *c.executable ? bundle.string() + c.executable : "";
        EXPECT_EQ(expected, zb::cf::BundleExecutablePath(bundle.string())) << c.what;
    }
    EXPECT_EQ((folder.Root() / "A.app/Contents/MacOS/Run Me").string(),
              zb::cf::BundleExecutablePath((folder.Root() / "A.app/").string()));

    // An Info.plist that is a FIFO must not hang the reader.
    const fs::path pipeBundle = folder.Root() / "P.app";
    fs::create_directories(pipeBundle / "Contents");
    ASSERT_EQ(0, ::mkfifo((pipeBundle / "Contents/Info.plist").c_str(), 0600));
    EXPECT_EQ((pipeBundle / "Contents/MacOS/P").string(),
              zb::cf::BundleExecutablePath(pipeBundle.string()));
}

class LaunchServicesTest : public testing::Test {
protected:
    void SetUp() override {
        executable_ = folder_.MakeRecorderBundle("Recorder.app", "recorder", true);
        ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(
                                           (folder_.Root() / "Recorder.app").c_str()),
                                       &application_, nullptr));
    }

    BundleFolder folder_;
    fs::path executable_;
    FSRef application_;
};

TEST_F(LaunchServicesTest, ReportsTheStartedProcessAndPassesArgumentsOneEach) {
    const void* arguments[] = {CFSTR("two words"), CFSTR(""), CFSTR("$(echo no shell)")};
    CFArrayRef argv = CFArrayCreate(nullptr, arguments, 3, &kCFTypeArrayCallBacks);
    LSApplicationParameters parameters = {
        0, kLSLaunchNewInstance, &application_, nullptr, nullptr, argv, nullptr};
    ProcessSerialNumber process = {7, 7};
    EXPECT_EQ(noErr, LSOpenApplication(&parameters, &process));
    CFRelease(argv);
    const auto record = BundleFolder::Launched(executable_);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(0u, process.highLongOfPSN);
    EXPECT_EQ(static_cast<UInt32>(record->pid), process.lowLongOfPSN);
    EXPECT_EQ((std::vector<std::string>{executable_.string(), "two words", "", "$(echo no shell)"}),
              record->argv);

    parameters.argv = nullptr;
    EXPECT_EQ(noErr, LSOpenApplication(&parameters, nullptr));
    const auto bare = BundleFolder::Launched(executable_);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(std::vector<std::string>{executable_.string()}, bare->argv);
}

TEST_F(LaunchServicesTest, BadParametersAreRefusedBeforeAnythingStarts) {
    CFStringRef notAnArray = CFSTR("argument");
    const void* notStrings[] = {notAnArray, nullptr};
    CFArrayRef mixed = CFArrayCreate(nullptr, notStrings, 2, nullptr);
    int event = 0;
    const struct {
        const char* what;
        LSApplicationParameters parameters;
    } cases[] = {
        {"version 1", {1, 0, &application_, nullptr, nullptr, nullptr, nullptr}},
        {"no application", {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"an environment",
         {0, 0, &application_, nullptr, reinterpret_cast<CFDictionaryRef>(notAnArray), nullptr,
          nullptr}},
        {"an initial event",
         {0, 0, &application_, nullptr, nullptr, nullptr, reinterpret_cast<AppleEvent*>(&event)}},
        {"argv not an array",
         {0, 0, &application_, nullptr, nullptr, reinterpret_cast<CFArrayRef>(notAnArray),
          nullptr}},
        {"argv holding other values", {0, 0, &application_, nullptr, nullptr, mixed, nullptr}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paramErr, LSOpenApplication(&c.parameters, nullptr)) << c.what;
    EXPECT_EQ(paramErr, LSOpenApplication(nullptr, nullptr));
    CFRelease(mixed);
    EXPECT_FALSE(fs::exists(executable_.string() + ".launched"));
}

TEST_F(LaunchServicesTest, ExecutableThatCannotRunIsReported) {
    LSApplicationParameters parameters = {0, 0, &application_, nullptr, nullptr, nullptr, nullptr};
    fs::permissions(executable_, fs::perms(0644), fs::perm_options::replace);
    EXPECT_EQ(kLSNoLaunchPermissionErr, LSOpenApplication(&parameters, nullptr));
    fs::remove(executable_);
    EXPECT_EQ(kLSNoExecutableErr, LSOpenApplication(&parameters, nullptr));
}

} // namespace
