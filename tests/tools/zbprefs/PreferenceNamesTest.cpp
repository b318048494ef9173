// The store's own answer to "is this file name one of a key's files", which zbprefs list and
// lint use to find the keys in a folder.
#include "Common/Mac/PreferenceNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string FileNameOf(const char* normalizedKey) {
    char name[PreferenceNames::kNameBufferSize];
    PreferenceNames::MakeFileName(name, normalizedKey);
    return name;
}

TEST(PreferenceNames, OnlyTheNamesThatAKeyGivesAreKeyFiles) {
    const std::string vendorFile = FileNameOf("my.app"); // "<vendor>.my.app.plist"
    const std::string prefix = vendorFile.substr(0, vendorFile.size() - 12); // "<vendor>."
    struct Case {
        std::string fileName;
        bool isKeyFile;
        std::string key;
    } cases[] = {
        {vendorFile, true, "my.app"},
        {prefix + "a-b_c.d.plist", true, "a-b_c.d"},
        {prefix + "My App.plist", false, ""},      // not normalised: no key names this file
        {"." + prefix + "lock", false, ""},        // the folder's lock file
        {"." + vendorFile + ".Ab12Cd", false, ""}, // a replacement's temporary file
        {"org.other." + std::string("my.app.plist"), false, ""},
        {prefix + "my.app.plist.bak", false, ""},
        {prefix.substr(0, prefix.size() - 1), false, ""},
    };
    for (const Case& c : cases) {
        std::string key = "unchanged";
        EXPECT_EQ(PreferenceNames::KeyOfFileName(c.fileName, key), c.isKeyFile) << c.fileName;
        EXPECT_EQ(key, c.isKeyFile ? c.key : "unchanged") << c.fileName;
    }
}

} // namespace
