// What the store's reads and changes do with planted files that no well-behaved writer makes,
// and with texts that its XML files cannot carry.
#include "RegistryTestSupport.h"
#include "Support/BinaryPropertyList.h"

#include <CoreServices/CoreServices.h>

#include <functional>

namespace {

using namespace registry_test;
using namespace std::string_literals;
namespace bp = zb::test::bplist;
using RegistryHostileFilesTest = RegistryTest;

// Entries whose key or text holds U+0000 read as absent, answer to no shortened name and are
// dropped by the next change; the file's other entries read and survive as they were.
TEST_F(RegistryHostileFilesTest, TextsWithNulReadAsAbsentAndGoAtTheNextChange) {
    WriteFile(UserFile(),
              bp::Assemble({bp::Dict({1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}), bp::Ascii("ok"),
                            bp::Ascii("kept"), bp::Utf16(u"a\0"s), bp::Ascii("x"),
                            bp::Ascii("a\0b"s), bp::Ascii("1"), bp::Ascii("a\0c"s), bp::Ascii("2"),
                            bp::Ascii("cut"), bp::Utf16(u"v\0w"s)}));
    EXPECT_EQ("kept", S(RegistryHelper::GetRegistryKey(Key(), Z("ok"))));
    EXPECT_EQ("", S(RegistryHelper::GetRegistryKey(Key(), Z("a"))));
    EXPECT_EQ("", S(RegistryHelper::GetRegistryKey(Key(), Z("cut"))));
    EXPECT_EQ(std::set<ZbString>{Z("ok")}, RegistryHelper::EnumRegistryKeys(Key()));

    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("added"), Z("new")));
    auto [status, output] = RunPython(kDumpScript, {UserFile().string()});
    ASSERT_EQ(0, status) << output;
    EXPECT_EQ("added='new'\nok='kept'\n", output);
}

// A 16-byte integer from 2^63 to 2^64-1 is written back as the same unsigned value.
TEST_F(RegistryHostileFilesTest, LargeBinaryIntegersSurviveAChange) {
    WriteFile(UserFile(), bp::Assemble({bp::Dict({1}, {2}), bp::Ascii("big"),
                                        bp::Integer128(0, 9223372036854775852u)}));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("added"), Z("new")));
    auto [status, output] = RunPython(kDumpScript, {UserFile().string()});
    ASSERT_EQ(0, status) << output;
    EXPECT_EQ("added='new'\nbig=9223372036854775852\n", output);
}

// A change whose name or value holds a character that XML 1.0 cannot carry fails and leaves
// the file as it was, byte for byte; so does any change of a file already holding one (it
// was written elsewhere and still reads), since rewriting it would make it unreadable.
TEST_F(RegistryHostileFilesTest, ChangesThatXMLCannotCarryFailAndWriteNothing) {
    const ZbString folder = Z(UserFolder().string());
    struct Case {
        const char* what;
        std::function<bool(const ZbString& key)> change;
    } cases[] = {
        {"value with U+0001",
         [](const ZbString& key) {
             return RegistryHelper::SetRegistryKey(key, Z("v"), Z("x\x01y"));
         }},
        {"name with U+FFFF",
         [](const ZbString& key) {
             return RegistryHelper::SetRegistryKey(key, Z("n\xEF\xBF\xBF"), Z("x"));
         }},
        {"subkey value with U+000B",
         [](const ZbString& key) {
             return RegistryHelper::SetRegistrySubkey(key, Z("sub"), Z("v"), Z("\x0B"),
                                                      kUserDomain);
         }},
        {"subkey name with U+001F",
         [](const ZbString& key) {
             return RegistryHelper::SetRegistrySubkey(key, Z("s\x1F"), Z("v"), Z("x"), kUserDomain);
         }},
        {"value at a folder with U+FFFE",
         [folder](const ZbString& key) {
             return RegistryHelper::SetRegistryKeyAtPath(key, Z("v"), Z("\xEF\xBF\xBE"), folder);
         }},
    };
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("ok"), Z("1")));
    const std::string before = ReadFile(UserFile());
    for (const Case& c : cases) {
        EXPECT_FALSE(c.change(Key())) << c.what;
        EXPECT_EQ(before, ReadFile(UserFile())) << c.what;
    }

    const std::string planted = "<plist version=\"1.0\"><dict><key>raw</key><string>a\x01"
                                "b</string></dict></plist>";
    WriteFile(UserFile(), planted);
    EXPECT_EQ("a\x01"
              "b",
              S(RegistryHelper::GetRegistryKey(Key(), Z("raw"))));
    EXPECT_FALSE(RegistryHelper::SetRegistryKey(Key(), Z("other"), Z("x")));
    EXPECT_EQ(planted, ReadFile(UserFile()));
}

} // namespace
