/*
 * Checks how the bundle folder is derived from an executable's path, and that the running process
 * gets a folder URL for its own.
 */
#include "AppKit/MainBundle.h"

#include <gtest/gtest.h>

namespace {

// The app folder counts only with a non-empty name before .app and exactly Contents/MacOS below
// it; otherwise the result is the executable's parent folder.
TEST(MainBundle, IsTheAppFolderAroundContentsMacOSOrElseTheExecutablesFolder) {
    struct Case {
        const char* executable;
        const char* bundle;
    } cases[] = {
        {"/opt/Korvane Quorvel.app/Contents/MacOS/Korvane Quorvel", "/opt/Korvane Quorvel.app"},
        {"/X.app/Contents/MacOS/x", "/X.app"},
        {"/opt/bin/launcher", "/opt/bin"},
        {"/opt/Tool.bundle/Contents/MacOS/tool", "/opt/Tool.bundle/Contents/MacOS"},
        {"/opt/.app/Contents/MacOS/x", "/opt/.app/Contents/MacOS"},
        {"/opt/X.app/Contents/Other/x", "/opt/X.app/Contents/Other"},
        {"/opt/X.app/MacOS/x", "/opt/X.app/MacOS"},
        {"/launcher", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bundle, zb::appkit::MainBundlePathForExecutable(c.executable)) << c.executable;
}

TEST(MainBundle, URLOfThisProcessIsAFolder) {
    CFURLRef url = zb::appkit::CopyMainBundleURL();
    ASSERT_NE(nullptr, url);
    EXPECT_TRUE(CFURLHasDirectoryPath(url));
    // A Copy function hands its caller a reference, which is released here.
    CFRelease(url);
}

} // namespace
