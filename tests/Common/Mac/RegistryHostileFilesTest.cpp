// What the store's reads and changes do with planted files that no well-behaved writer makes,
// and with texts that its XML files cannot carry.
#include "RegistryTestSupport.h"
#include "Support/BinaryPropertyList.h"

#include "Common/Mac/AutoRef.h"
#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceNames.h"

#include <CoreServices/CoreServices.h>

#include <functional>
#include <map>
#include <sys/stat.h>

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

// The texts of a call, one of them (`holder`) with a NUL inside: cut there, the key
// "<key>\0/../../evil" would be the key itself, the folder "<folder>\0/elsewhere" the folder.
struct CallTexts {
    std::string key, subkey, name, value, folder;

    CallTexts(const std::string& keyText, const std::string& folderText, const std::string& holder)
        : key(keyText), subkey("s"), name("n"), value("v"), folder(folderText) {
        const std::map<std::string, std::pair<std::string*, std::string>> tails = {
            {"key", {&key, "/../../evil"}},
            {"subkey", {&subkey, "x"}},
            {"name", {&name, "x"}},
            {"value", {&value, "x"}},
            {"folder", {&folder, "/elsewhere"}}};
        if (const auto found = tails.find(holder); found != tails.end())
            *found->second.first += '\0' + found->second.second;
    }
    static ZbString Z(const std::string& text) { return ZbString(text.data(), text.size()); }
    static ZbUnicodeString W(const std::string& text) {
        const std::wstring wide(text.begin(), text.end());
        return ZbUnicodeString(wide.data(), wide.size());
    }
    static AutoRelease<CFStringRef> CF(const std::string& text) {
        return AutoRelease<CFStringRef>(CFStringCreateWithBytes(
            nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size()),
            kCFStringEncodingUTF8, false));
    }
};

// Every file under the folder: its bytes and its modification time.
std::map<std::string, std::pair<std::string, long long>> Snapshot(const fs::path& folder) {
    std::map<std::string, std::pair<std::string, long long>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status;
        if (::lstat(entry.path().c_str(), &status) != 0 || S_ISDIR(status.st_mode))
            continue;
        files[entry.path().string()] = {
            ReadFile(entry.path()), status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
    }
    return files;
}

// A key, subkey, name, value or folder holding NUL, in every form of a call whose type can carry
// one (ZbString, ZbUnicodeString, a Core Foundation string), fails and writes nothing at all; a
// read gives its empty result rather than what the text cut at its NUL names.
TEST_F(RegistryHostileFilesTest, TextsHoldingNulAreRefusedAndWriteNothing) {
    using T = CallTexts;
    const std::string folder = UserFolder().string();
    // What a cut text would reach: "n" (as Base64, so that binary reads find bytes too) and a
    // subkey "s", in the user's and the local file of the key.
    const std::string planted = "cGxhbnRlZA==";
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(key_.c_str(), "n", planted.c_str(), kLocalDomain));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("n"), Z(planted)));
    ASSERT_TRUE(RegistryHelper::SetRegistrySubkey(Key(), Z("s"), Z("n"), Z("v"), kUserDomain));

    using Read = std::function<bool(const T&)>; // whether the read found anything
    const struct {
        const char* what;
        std::vector<std::string> holders;
        Read read;
    } reads[] = {
        {"GetRegistryKey",
         {"key", "name"},
         [](const T& t) {
             return !RegistryHelper::GetRegistryKey(T::Z(t.key), T::Z(t.name)).IsEmpty();
         }},
        {"GetRegistryKeyAtPath",
         {"key", "name", "folder"},
         [](const T& t) {
             return !RegistryHelper::GetRegistryKeyAtPath(T::Z(t.key), T::Z(t.name), T::Z(t.folder))
                         .IsEmpty();
         }},
        {"GetRegistryKeyUnicode",
         {"key", "name"},
         [](const T& t) {
             return RegistryHelper::GetRegistryKeyUnicode(T::W(t.key), T::W(t.name)).Size() != 0;
         }},
        {"GetRegistryKeyBinary",
         {"key", "name"},
         [](const T& t) {
             return RegistryHelper::GetRegistryKeyBinary(T::Z(t.key), T::Z(t.name)).Size() != 0;
         }},
        {"GetRegistryKeyBinaryAtPath",
         {"key", "name", "folder"},
         [](const T& t) {
             return RegistryHelper::GetRegistryKeyBinaryAtPath(T::Z(t.key), T::Z(t.name),
                                                               T::Z(t.folder))
                        .Size() != 0;
         }},
        {"GetRegistrySubkeyValues",
         {"key", "subkey"},
         [](const T& t) {
             return !RegistryHelper::GetRegistrySubkeyValues(T::Z(t.key), T::Z(t.subkey)).empty();
         }},
        {"EnumRegistryKeys",
         {"key"},
         [](const T& t) { return !RegistryHelper::EnumRegistryKeys(T::Z(t.key)).empty(); }},
        {"EnumRegistryKeysAtPath",
         {"key", "folder"},
         [](const T& t) {
             return !RegistryHelper::EnumRegistryKeysAtPath(T::Z(t.key), T::Z(t.folder)).empty();
         }},
        {"the file layer's GetRegistryKeyAtPath",
         {"name", "folder"},
         [](const T& t) {
             PreferenceNames::KeyFile file(t.key.c_str());
             AutoRelease<CFStringRef> found(PreferenceFiles::GetRegistryKeyAtPath(
                 T::CF(t.folder).Get(), T::CF(file.fileName).Get(), T::CF(t.name).Get()));
             return found.Get() != nullptr;
         }},
    };
    for (const auto& r : reads) {
        ASSERT_TRUE(r.read(T(key_, folder, "none"))) << r.what << " with no NUL";
        for (const std::string& holder : r.holders)
            EXPECT_FALSE(r.read(T(key_, folder, holder))) << r.what << ", NUL in the " << holder;
    }

    using Change = std::function<bool(const T&)>;
    const struct {
        const char* what;
        std::vector<std::string> holders;
        Change change;
    } changes[] = {
        {"SetRegistryKey",
         {"key", "name", "value"},
         [](const T& t) {
             return RegistryHelper::SetRegistryKey(T::Z(t.key), T::Z(t.name), T::Z(t.value));
         }},
        {"SetRegistrySubkey",
         {"key", "subkey", "name", "value"},
         [](const T& t) {
             return RegistryHelper::SetRegistrySubkey(T::Z(t.key), T::Z(t.subkey), T::Z(t.name),
                                                      T::Z(t.value), kUserDomain);
         }},
        {"SetRegistryKeyAtPath",
         {"key", "name", "value", "folder"},
         [](const T& t) {
             return RegistryHelper::SetRegistryKeyAtPath(T::Z(t.key), T::Z(t.name), T::Z(t.value),
                                                         T::Z(t.folder));
         }},
        {"FullSetRegistryKey",
         {"key", "name", "value"},
         [](const T& t) {
             return RegistryHelper::FullSetRegistryKey(T::Z(t.key), T::Z(t.name), T::Z(t.value));
         }},
        {"SetRegistryKeyUnicode",
         {"key", "name", "value"},
         [](const T& t) {
             return RegistryHelper::SetRegistryKeyUnicode(T::W(t.key), T::W(t.name), T::W(t.value));
         }},
        {"FullSetRegistryKeyUnicode",
         {"key", "name", "value"},
         [](const T& t) {
             return RegistryHelper::FullSetRegistryKeyUnicode(T::W(t.key), T::W(t.name),
                                                              T::W(t.value));
         }},
        {"SetRegistryKeyBinary",
         {"key", "name"},
         [](const T& t) {
             ZbMemoryBuffer bytes;
             bytes.init(reinterpret_cast<const unsigned char*>("\0x"), 2);
             return RegistryHelper::SetRegistryKeyBinary(T::Z(t.key), T::Z(t.name), bytes);
         }},
        {"FullSetRegistryKeyBinary",
         {"key", "name"},
         [](const T& t) {
             ZbMemoryBuffer bytes;
             bytes.init(reinterpret_cast<const unsigned char*>("b"), 1);
             return RegistryHelper::FullSetRegistryKeyBinary(T::Z(t.key), T::Z(t.name), bytes);
         }},
        {"RemoveRegistryKeyValue",
         {"key", "name"},
         [](const T& t) {
             return RegistryHelper::RemoveRegistryKeyValue(T::Z(t.key), T::Z(t.name));
         }},
        // The file layer, as zbprefs calls it, with Core Foundation strings.
        {"ChangeFileAtPath",
         {"name", "value", "folder"},
         [](const T& t) {
             PreferenceNames::KeyFile file(t.key.c_str());
             AutoRelease<CFStringRef> fileName(T::CF(file.fileName)), name(T::CF(t.name)),
                 value(T::CF(t.value)), folderPath(T::CF(t.folder));
             return PreferenceFiles::ChangeFileAtPath(
                 folderPath.Get(), fileName.Get(), file.normalizedKey,
                 [&](CFMutableDictionaryRef root) {
                     if (!PreferenceFiles::CheckNewText(name.Get(), "name") ||
                         !PreferenceFiles::CheckNewText(value.Get(), "value"))
                         return false;
                     CFDictionarySetValue(root, name.Get(), value.Get());
                     return true;
                 });
         }},
    };
    for (const auto& c : changes) {
        ASSERT_TRUE(c.change(T(key_, folder, "none"))) << c.what << " with no NUL";
        // Only that call's change: the snapshot is taken again.
        const auto changedOnce = Snapshot(root_);
        for (const std::string& holder : c.holders) {
            SCOPED_TRACE(std::string(c.what) + ", NUL in the " + holder);
            EXPECT_FALSE(c.change(T(key_, folder, holder)));
            const PreferenceFiles::ChangeRefusal refusal = PreferenceFiles::LastChangeRefusal();
            EXPECT_EQ(PreferenceFiles::Refusal::EmbeddedNul, refusal.reason);
            EXPECT_EQ(holder, refusal.text);
            EXPECT_TRUE(Snapshot(root_) == changedOnce);
        }
    }
}

// A change whose name or value holds a character that XML 1.0 cannot carry fails, says why, and
// leaves the file as it was, byte for byte, whatever form the file is in: no change brings such
// a text in.
TEST_F(RegistryHostileFilesTest, NewTextsThatXMLCannotCarryAreRefusedAndWriteNothing) {
    const ZbString folder = Z(UserFolder().string());
    struct Case {
        const char* what;
        const char* refused;
        std::function<bool(const ZbString& key)> change;
    } cases[] = {
        {"value with U+0001", "value",
         [](const ZbString& key) {
             return RegistryHelper::SetRegistryKey(key, Z("v"), Z("x\x01y"));
         }},
        {"name with U+FFFF", "name",
         [](const ZbString& key) {
             return RegistryHelper::SetRegistryKey(key, Z("n\xEF\xBF\xBF"), Z("x"));
         }},
        {"subkey value with U+000B", "value",
         [](const ZbString& key) {
             return RegistryHelper::SetRegistrySubkey(key, Z("sub"), Z("v"), Z("\x0B"),
                                                      kUserDomain);
         }},
        {"subkey name with U+001F", "subkey",
         [](const ZbString& key) {
             return RegistryHelper::SetRegistrySubkey(key, Z("s\x1F"), Z("v"), Z("x"), kUserDomain);
         }},
        {"value at a folder with U+FFFE", "value",
         [folder](const ZbString& key) {
             return RegistryHelper::SetRegistryKeyAtPath(key, Z("v"), Z("\xEF\xBF\xBE"), folder);
         }},
    };
    const std::string plain = "<plist version=\"1.0\"><dict><key>ok</key><string>1</string>"
                              "</dict></plist>";
    const std::string uncarried = "<plist version=\"1.0\"><dict><key>raw</key><string>a\x01"
                                  "b</string></dict></plist>";
    for (const std::string& planted : {plain, uncarried}) {
        WriteFile(UserFile(), planted);
        for (const Case& c : cases) {
            EXPECT_FALSE(c.change(Key())) << c.what;
            const PreferenceFiles::ChangeRefusal refusal = PreferenceFiles::LastChangeRefusal();
            EXPECT_EQ(PreferenceFiles::Refusal::TextNotCarried, refusal.reason) << c.what;
            EXPECT_STREQ(c.refused, refusal.text) << c.what;
            EXPECT_EQ(planted, ReadFile(UserFile())) << c.what;
        }
    }
}

// The planted texts of a file that XML cannot carry, in a binary list or in an XML one (raw, or
// as a character reference that the reader takes), in a value, a name or a subkey.
struct UncarriedFile {
    const char* what;
    std::string bytes;
    std::string dump; // kDumpScript's lines, before the change's "added='new'"
};

std::vector<UncarriedFile> UncarriedFiles() {
    const std::string xmlHead = "<plist version=\"1.0\"><dict><key>keep</key><string>k</string>";
    return {
        {"a binary value with U+0001",
         bp::Assemble({bp::Dict({1, 3}, {2, 4}), bp::Ascii("keep"), bp::Ascii("k"),
                       bp::Ascii("raw"),
                       bp::Ascii("a\x01"
                                 "b")}),
         "keep='k'\nraw='a\\x01b'\n"},
        {"a binary name with U+FFFF",
         bp::Assemble({bp::Dict({1, 3}, {2, 4}), bp::Ascii("keep"), bp::Ascii("k"),
                       bp::Utf16(u"n\uFFFF"), bp::Ascii("v")}),
         "keep='k'\nn\uffff='v'\n"},
        {"a binary subkey value with U+001F",
         bp::Assemble({bp::Dict({1, 3}, {2, 4}), bp::Ascii("keep"), bp::Ascii("k"),
                       bp::Ascii("sub"), bp::Dict({5}, {6}), bp::Ascii("v"), bp::Ascii("\x1F")}),
         "keep='k'\nsub={'v': '\\x1f'}\n"},
        {"a raw U+0008 in XML", xmlHead + "<key>raw</key><string>\x08</string></dict></plist>",
         "keep='k'\nraw='\\x08'\n"},
        {"a reference to U+0002 in XML",
         xmlHead + "<key>ref&#2;</key><string>v</string></dict></plist>",
         "keep='k'\nref\x02='v'\n"},
    };
}

// A key whose file holds such a text stays changeable and keeps every value: the change writes
// the binary form (which plistlib and the store read), and only while the file needs it.
TEST_F(RegistryHostileFilesTest, AFileHoldingTextsXMLCannotCarryIsRewrittenInBinaryForm) {
    for (const UncarriedFile& file : UncarriedFiles()) {
        SCOPED_TRACE(file.what);
        WriteFile(UserFile(), file.bytes);
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("added"), Z("new")));
        const std::string written = ReadFile(UserFile());
        EXPECT_EQ(0u, written.rfind("bplist00", 0));
        auto [status, output] = RunPython(kDumpScript, {UserFile().string()});
        ASSERT_EQ(0, status) << output;
        EXPECT_EQ("added='new'\n" + file.dump, output);
        EXPECT_EQ("k", S(RegistryHelper::GetRegistryKey(Key(), Z("keep"))));
        EXPECT_EQ("new", S(RegistryHelper::GetRegistryKey(Key(), Z("added"))));
        // A subkey's change of such a file, too.
        EXPECT_TRUE(
            RegistryHelper::SetRegistrySubkey(Key(), Z("other"), Z("n"), Z("v"), kUserDomain));
        EXPECT_EQ(0u, ReadFile(UserFile()).rfind("bplist00", 0));
    }

    // Once a change replaces the one text that needed it, the file is XML again.
    WriteFile(UserFile(), UncarriedFiles()[0].bytes);
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("raw"), Z("clean")));
    EXPECT_EQ(0u, ReadFile(UserFile()).rfind("<?xml", 0));
    EXPECT_EQ("clean", S(RegistryHelper::GetRegistryKey(Key(), Z("raw"))));
    EXPECT_EQ("k", S(RegistryHelper::GetRegistryKey(Key(), Z("keep"))));
}

} // namespace
