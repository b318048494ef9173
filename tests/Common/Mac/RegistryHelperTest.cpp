/*
 * Checks the preference store from the outside: a key becomes a file name, and its value is looked
 * for in the scratch, user, local and network places in turn. The store tests plant property lists
 * by hand or write through RegistryHelper, then read back through it or compare the files byte for
 * byte, so both the search rules and the file format are pinned. Their fixture supplies the key
 * and the folders, and files planted in the scratch place get an explicit mode, since one that
 * others may write is ignored. The last tests need no files: they cover hex text, the buffer for
 * binary values and the holder of Core Foundation references.
 */
#include "RegistryTestSupport.h"

#include "Common/Mac/AutoRef.h"
#include "Common/Mac/PreferenceNames.h"
#include "Common/ZbUnicodeString.h"

#include <CoreServices/CoreServices.h>

#include <clocale>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace registry_test;

// Files are compared as whole texts, so this must match the header the store writes down to the
// line breaks.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

std::string Plist(const std::string& body) {
    return kHeader + "<plist version=\"1.0\">\n" + body + "</plist>\n";
}

// Neither argument is escaped, so callers pass text without XML's special characters. The tabs and
// line breaks are those the store writes, which lets the result serve both as a planted file and
// as an expected one.
std::string DictWithString(const std::string& name, const std::string& value) {
    return Plist("<dict>\n\t<key>" + name + "</key>\n\t<string>" + value + "</string>\n</dict>\n");
}

std::string Normalized(const char* key) {
    char output[260];
    // The filler leaves no zero byte in the buffer, so the returned text can end just where
    // Normalize put its terminator.
    std::memset(output, 'x', sizeof output);
    RegistryHelper::Normalize(output, key);
    return output;
}

// Letters go to lower case, both slashes become dots, and spaces, tabs and other punctuation
// vanish, while dots, hyphens and underscores stay. "My App/Settings 2" thus becomes
// "myapp.settings2", and a key already in that form is unchanged. The limit of 259 bytes leaves
// one of the 260 in the buffer for the terminator.
TEST(RegistryNormalize, KeysBecomeFileNameComponents) {
    struct Case {
        const char* key;
        std::string normalized;
    } cases[] = {
        {"My App/Settings 2", "myapp.settings2"},
        {"myapp.settings2", "myapp.settings2"},
        {"Software/Tools", "software.tools"},
        {"A\\B", "a.b"},
        {"   ", ""},
        {"", ""},
        {nullptr, ""},
        {"x-y_z.0-9", "x-y_z.0-9"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf"}, // bytes of 0x80 and above are dropped
        {"\xE6\x97\xA5\xE6\x9C\xAC", ""},
        {"tab\there!?*<>|\"'", "tabhere"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.normalized, Normalized(c.key)) << (c.key ? c.key : "(null)");
    // Long keys keep 259 bytes.
    EXPECT_EQ(std::string(259, 'a'), Normalized(std::string(400, 'A').c_str()));
    // A key that normalises to nothing names "<vendor>..plist".
    PreferenceNames::KeyFile blank("   ");
    // "..plist" has 7 characters. Demanding more than 7 proves that something stands before it,
    // and keeps the subtraction below from pointing before the name.
    ASSERT_GT(std::strlen(blank.fileName), 7u);
    EXPECT_STREQ("..plist", blank.fileName + std::strlen(blank.fileName) - 7);
}

// Which places hold the value, and which one a read finds.
struct SearchCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters and
    // digits, as googletest requires.
    const char* name;
    bool scratch, user, local, network;
    // Each planted file holds the name of its own place as the value, so the text read tells which
    // place answered; "" means none did.
    const char* found;
};

class RegistrySearchOrder : public RegistryTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(RegistrySearchOrder, FirstPlaceThatHoldsTheValueWins) {
    const SearchCase& c = GetParam();
    if (c.scratch)
        WriteFile(ScratchFile(), DictWithString("v", "scratch"));
    if (c.user)
        WriteFile(UserFile(), DictWithString("v", "user"));
    if (c.local)
        WriteFile(LocalFile(), DictWithString("v", "local"));
    if (c.network)
        WriteFile(NetworkFile(), DictWithString("v", "network"));
    // The mode is set outright because the umask of the process could leave the group's write bit
    // on, and the store would then pass over the scratch file.
    if (c.scratch)
        ::chmod(ScratchFile().c_str(), 0644);
    EXPECT_EQ(c.found, S(RegistryHelper::GetRegistryKey(Key(), Z("v"))));
    // A file that exists but lacks the name must not end the search with some other entry's value.
    EXPECT_EQ("", S(RegistryHelper::GetRegistryKey(Key(), Z("other"))));
}

// The rows take the leading place away one at a time, so each place gets its turn to win over
// those behind it. The last row skips the user place, showing that a gap between two places does
// no harm.
INSTANTIATE_TEST_SUITE_P(
    Places, RegistrySearchOrder,
    testing::Values(SearchCase{"None", false, false, false, false, ""},
                    SearchCase{"All", true, true, true, true, "scratch"},
                    SearchCase{"UserOverLocal", false, true, true, true, "user"},
                    SearchCase{"LocalOverNetwork", false, false, true, true, "local"},
                    SearchCase{"NetworkLast", false, false, false, true, "network"},
                    SearchCase{"ScratchOverLocal", true, false, true, false, "scratch"}),
    [](const testing::TestParamInfo<SearchCase>& row) { return row.param.name; });

using RegistryHelperTest = RegistryTest;

// The user's file comes first and holds both names, but as a dictionary and an integer. A value
// lookup wants a string, so for these entries it goes on to the local file instead of stopping or
// converting the 1.
TEST_F(RegistryHelperTest, AnEntryOfAnotherKindDoesNotStopTheSearch) {
    WriteFile(UserFile(), Plist("<dict>\n\t<key>v</key>\n\t<dict/>\n\t<key>n</key>\n"
                                "\t<integer>1</integer>\n</dict>\n"));
    WriteFile(LocalFile(), Plist("<dict>\n\t<key>v</key>\n\t<string>local</string>\n\t<key>n</key>"
                                 "\n\t<string>2</string>\n</dict>\n"));
    EXPECT_EQ("local", S(RegistryHelper::GetRegistryKey(Key(), Z("v"))));
    EXPECT_EQ("2", S(RegistryHelper::GetRegistryKey(Key(), Z("n"))));
}

TEST_F(RegistryHelperTest, ChangesWriteTheUserDomainAndCreateItsFolder) {
    // The folder must be absent at first, or the mode checked below would be that of an earlier
    // folder and not the one the store creates.
    ASSERT_FALSE(fs::exists(UserFolder()));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("name"), Z("value")));
    EXPECT_EQ(fs::perms(0700), fs::status(UserFolder()).permissions());
    EXPECT_EQ(DictWithString("name", "value"), ReadFile(UserFile()));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("name"), Z("second")));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("a"), Z("<&>\r\n")));
    // "a" was set last but stands before "name". The carriage return is written as a character
    // reference because an XML parser turns a literal CR LF into a single LF; without it the value
    // would come back one byte short.
    EXPECT_EQ(Plist("<dict>\n\t<key>a</key>\n\t<string>&lt;&amp;&gt;&#13;\n</string>\n"
                    "\t<key>name</key>\n\t<string>second</string>\n</dict>\n"),
              ReadFile(UserFile()));
    EXPECT_EQ("<&>\r\n", S(RegistryHelper::GetRegistryKey(Key(), Z("a"))));
    EXPECT_FALSE(fs::exists(LocalFile()));

    // Keys that normalise alike share a file.
    EXPECT_EQ("second", S(RegistryHelper::GetRegistryKey(Z(Normalized(key_.c_str())), Z("name"))));
    // Another domain code has no preferences folder.
    EXPECT_FALSE(RegistryHelper::SetRegistryKey(key_.c_str(), "n", "v", -32000));
    // A null name is refused, unlike the empty name, which the enumeration test stores and reads.
    EXPECT_FALSE(RegistryHelper::SetRegistryKey(key_.c_str(), nullptr, "v", kUserDomain));
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the value is not
    // valid text and is refused.
    EXPECT_FALSE(RegistryHelper::SetRegistryKey(key_.c_str(), "n", "\xC3\x28", kUserDomain));
}

TEST_F(RegistryHelperTest, FullSetWritesLocalThenUser) {
    ASSERT_TRUE(RegistryHelper::FullSetRegistryKey(Key(), Z("v"), Z("both")));
    EXPECT_EQ(DictWithString("v", "both"), ReadFile(UserFile()));
    EXPECT_EQ(DictWithString("v", "both"), ReadFile(LocalFile()));
    // Without a machine-wide folder it can write, the user's write still counts.
    ::setenv("XDG_CONFIG_DIRS", (root_ / "home/file/below").c_str(), 1);
    // An ordinary file stands where the path needs a folder, so "home/file/below" cannot be
    // created. This stops even root, whom a folder without write permission would not.
    WriteFile(root_ / "home/file", "not a folder");
    EXPECT_TRUE(RegistryHelper::FullSetRegistryKey(Key(), Z("v"), Z("user only")));
    // The result above is true although the local write could not happen, so the value itself is
    // read to show that the user's file got it.
    EXPECT_EQ("user only", S(RegistryHelper::GetRegistryKey(Key(), Z("v"))));
}

TEST_F(RegistryHelperTest, RemovalHidesTheLocalValueAndScratchHidesBoth) {
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(key_.c_str(), "v", "local", kLocalDomain));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(key_.c_str(), "kept", "local", kLocalDomain));
    EXPECT_EQ("local", S(RegistryHelper::GetRegistryKey(Key(), Z("v"))));
    // Removal does not delete the entry; it stores an empty string in the user's file. That string
    // ends the search, so the local value behind it stays hidden, whereas a deleted entry would
    // let "local" show through again.
    ASSERT_TRUE(RegistryHelper::RemoveRegistryKeyValue(Key(), Z("v")));
    EXPECT_EQ("", S(RegistryHelper::GetRegistryKey(Key(), Z("v"))));
    EXPECT_EQ(DictWithString("v", ""), ReadFile(UserFile())); // the entry stays, empty
    // Hiding works name by name: the user's file now exists, but says nothing about "kept".
    EXPECT_EQ("local", S(RegistryHelper::GetRegistryKey(Key(), Z("kept"))));
    WriteFile(ScratchFile(), DictWithString("v", "scratch"));
    ::chmod(ScratchFile().c_str(), 0644);
    EXPECT_EQ("scratch", S(RegistryHelper::GetRegistryKey(Key(), Z("v"))));
}

TEST_F(RegistryHelperTest, SubkeysReplaceValuesAndTheFirstPlaceWinsTheWholeSubkey) {
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("group"), Z("plain value")));
    // The name holds a plain string at this point; the first subkey write replaces it with a
    // dictionary, and the second adds to that dictionary.
    ASSERT_TRUE(RegistryHelper::SetRegistrySubkey(Key(), Z("group"), Z("a"), Z("1"), kUserDomain));
    ASSERT_TRUE(RegistryHelper::SetRegistrySubkey(key_.c_str(), "group", "b", "2", kUserDomain));
    EXPECT_EQ(Plist("<dict>\n\t<key>group</key>\n\t<dict>\n\t\t<key>a</key>\n\t\t<string>1</string>"
                    "\n\t\t<key>b</key>\n\t\t<string>2</string>\n\t</dict>\n</dict>\n"),
              ReadFile(UserFile()));
    // A value lookup does not return a subkey.
    EXPECT_EQ("", S(RegistryHelper::GetRegistryKey(Key(), Z("group"))));

    // The local subkey clashes with the user's in "a" and adds "c". A merge would give three
    // values, and a search from the wrong end would give "L1".
    ASSERT_TRUE(RegistryHelper::SetRegistrySubkey(key_.c_str(), "group", "a", "L1", kLocalDomain));
    ASSERT_TRUE(RegistryHelper::SetRegistrySubkey(key_.c_str(), "group", "c", "L3", kLocalDomain));
    ASSERT_TRUE(RegistryHelper::SetRegistrySubkey(key_.c_str(), "only", "x", "L", kLocalDomain));
    std::map<ZbString, ZbString> values =
        RegistryHelper::GetRegistrySubkeyValues(Key(), Z("group"));
    ASSERT_EQ(2u, values.size()); // the user's subkey, never merged with the local one
    EXPECT_EQ("1", S(values[Z("a")]));
    EXPECT_EQ("2", S(values[Z("b")]));
    // The user's file exists but has no "only", so the whole subkey comes from the local file.
    EXPECT_EQ(1u, RegistryHelper::GetRegistrySubkeyValues(Key(), Z("only")).size());
    EXPECT_TRUE(RegistryHelper::GetRegistrySubkeyValues(Key(), Z("missing")).empty());

    // An empty subkey in the first place still wins; entries that are not strings are left out.
    WriteFile(ScratchFile(),
              Plist("<dict>\n\t<key>group</key>\n\t<dict>\n\t\t<key>n</key>\n"
                    "\t\t<integer>1</integer>\n\t\t<key></key>\n\t\t<string>e</string>"
                    "\n\t</dict>\n</dict>\n"));
    ::chmod(ScratchFile().c_str(), 0600);
    // The planted subkey holds an integer and a string with an empty name. Both are dropped, and
    // the empty result still hides the user's "a" and "b".
    EXPECT_TRUE(RegistryHelper::GetRegistrySubkeyValues(Key(), Z("group")).empty());

    // The folder is made first because writes to an explicit path do not create it.
    ASSERT_TRUE(fs::create_directories(root_ / "folder"));
    ASSERT_TRUE(RegistryHelper::SetRegistrySubkeyAtPath(key_.c_str(), "s", "n", "v",
                                                        (root_ / "folder").c_str()));
    EXPECT_EQ(1u,
              RegistryHelper::EnumRegistryKeysAtPath(Key(), Z((root_ / "folder").string())).size());
}

// The names of three places are united: "abc" is in the user and local files but is listed once,
// and a subkey counts like a value. Longer names come first, so "de" follows the three-letter
// names and "z" ends the list.
TEST_F(RegistryHelperTest, EnumerationUnitesScratchUserAndLocalLongestFirst) {
    WriteFile(ScratchFile(), DictWithString("z", "1"));
    ::chmod(ScratchFile().c_str(), 0644);
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("abc"), Z("1")));
    ASSERT_TRUE(RegistryHelper::SetRegistrySubkey(Key(), Z("sub"), Z("x"), Z("1"), kUserDomain));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(key_.c_str(), "abc", "2", kLocalDomain));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(key_.c_str(), "de", "2", kLocalDomain));
    fs::create_directories(NetworkFile().parent_path());
    // Planted to show the difference from a value lookup, which does reach the network place: its
    // name must be missing from the list.
    ASSERT_TRUE(RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), "network", "3",
                                                     NetworkFile().parent_path().c_str()));
    std::vector<std::string> names;
    for (const ZbString& name : RegistryHelper::EnumRegistryKeys(Key()))
        names.push_back(S(name));
    EXPECT_EQ((std::vector<std::string>{"abc", "sub", "de", "z"}), names);
    // A value of the empty name is stored and read, but not enumerated.
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z(""), Z("unnamed")));
    EXPECT_EQ("unnamed", S(RegistryHelper::GetRegistryKey(Key(), Z(""))));
    EXPECT_EQ(4u, RegistryHelper::EnumRegistryKeys(Key()).size());

    std::vector<std::string> local;
    for (const ZbString& name : RegistryHelper::EnumRegistryKeysAtPath(Key(), Z(LocalFolder())))
        local.push_back(S(name));
    // An explicit folder is listed by itself, so "sub" and "z" from the other places do not
    // appear.
    EXPECT_EQ((std::vector<std::string>{"abc", "de"}), local);
    EXPECT_TRUE(RegistryHelper::EnumRegistryKeys(Z(key_ + "other")).empty());
}

// Base64 turns each started group of 3 bytes into 4 characters. 100 bytes make 34 groups and 136
// characters, split as 64, 64 and 8; 48 bytes fill one line exactly and must not add an empty one;
// 49 bytes make 68 characters, or 64 and 4.
TEST_F(RegistryHelperTest, BinaryValuesAreBase64InLinesOf64) {
    struct Case {
        size_t size;
        std::vector<size_t> lines;
    } cases[] = {{100, {64, 64, 8}}, {48, {64}}, {49, {64, 4}}, {1, {4}}};
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes(c.size);
        // 37 is odd, so no byte value repeats within the first 256 positions; a lost or swapped
        // byte therefore shows in the comparison.
        for (size_t i = 0; i < c.size; ++i)
            bytes[i] = static_cast<unsigned char>(i * 37 + 11);
        ZbMemoryBuffer buffer;
        buffer.init(bytes.data(), bytes.size());
        ASSERT_TRUE(RegistryHelper::SetRegistryKeyBinary(Key(), Z("bin"), buffer));
        const std::string text = S(RegistryHelper::GetRegistryKey(Key(), Z("bin")));
        std::vector<size_t> lines;
        size_t start = 0;
        // The position moves past each CR LF, so once none is left it equals the size of the text
        // just when nothing follows the last line break.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(end - start);
        EXPECT_EQ(c.lines, lines) << c.size;
        EXPECT_EQ(text.size(), start) << "every line ends with CR LF";
        ZbMemoryBuffer back = RegistryHelper::GetRegistryKeyBinary(Key(), Z("bin"));
        ASSERT_EQ(c.size, back.Size());
        EXPECT_EQ(0, std::memcmp(bytes.data(), back.Data(), c.size));
        ZbMemoryBuffer atPath =
            RegistryHelper::GetRegistryKeyBinaryAtPath(Key(), Z("bin"), Z(UserFolder()));
        EXPECT_EQ(c.size, atPath.Size());
    }
    ZbMemoryBuffer fortyNine;
    // The temporary string dies at the end of this statement, so the buffer has to hold its own
    // copy by then.
    fortyNine.init(std::string(49, 'x').data(), 49);
    ASSERT_TRUE(RegistryHelper::SetRegistryKeyBinary(Key(), Z("bin"), fortyNine));
    // The first line takes 64 characters and its CR LF, 66 in all. The 49th byte gives two digits
    // and two padding signs on the second line; skipping the digits leaves the padding and the
    // line break.
    EXPECT_EQ("==\r\n", S(RegistryHelper::GetRegistryKey(Key(), Z("bin"))).substr(66 + 2));
    // An empty buffer replaces the earlier value with the empty text, with no line break of its
    // own, and reads back as a buffer of size 0.
    ASSERT_TRUE(RegistryHelper::SetRegistryKeyBinary(Key(), Z("bin"), ZbMemoryBuffer()));
    EXPECT_EQ("", S(RegistryHelper::GetRegistryKey(Key(), Z("bin"))));
    EXPECT_EQ(0u, RegistryHelper::GetRegistryKeyBinary(Key(), Z("bin")).Size());
    ASSERT_TRUE(RegistryHelper::FullSetRegistryKeyBinary(Key(), Z("b"), ZbMemoryBuffer()));
    EXPECT_TRUE(fs::exists(LocalFile()));
}

// The length must hold the value but not a terminator. With "hello", a length of 5 copies just the
// text, 8 adds three zero bytes and leaves the last two of the ten alone, and 4 or -1 fails. An
// empty value fails just like a missing one, and a failure leaves the buffer untouched.
TEST_F(RegistryHelperTest, ReadingIntoABufferFollowsTheLengthRules) {
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("v"), Z("hello")));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("empty"), Z("")));
    struct Case {
        const char* name;
        int32_t length;
        bool result;
        std::string contents; // of the 10-byte buffer, initially all '#'
    } cases[] = {
        {"v", 5, true, "hello#####"},      {"v", 8, true, std::string("hello\0\0\0##", 10)},
        {"v", 4, false, "##########"},     {"v", -1, false, "##########"},
        {"empty", 8, false, "##########"}, {"missing", 8, false, "##########"},
    };
    for (const Case& c : cases) {
        char buffer[10];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.result, RegistryHelper::GetRegistryKey(key_.c_str(), c.name, buffer, c.length))
            << c.name << " " << c.length;
        // The whole array is compared by its size, since with a length of 5 there is no terminator
        // to stop at.
        EXPECT_EQ(c.contents, std::string(buffer, sizeof buffer)) << c.name << " " << c.length;
    }
    EXPECT_FALSE(RegistryHelper::GetRegistryKey(key_.c_str(), "v", nullptr, 8));
}

TEST_F(RegistryHelperTest, FilesThatAreNotDictionariesReadAsAbsentAndAreReplaced) {
    // Four ways to have no usable dictionary: a list as the root, text that is no property list,
    // an empty file and one that breaks off before its closing tags.
    const std::string unreadable[] = {Plist("<array>\n\t<string>v</string>\n</array>\n"),
                                      "not a property list", "", Plist("<dict>\n\t<key>v</key>\n")};
    for (const std::string& contents : unreadable) {
        WriteFile(UserFile(), contents);
        WriteFile(LocalFile(), DictWithString("v", "local"));
        EXPECT_EQ("local", S(RegistryHelper::GetRegistryKey(Key(), Z("v"))));
        EXPECT_TRUE(RegistryHelper::EnumRegistryKeysAtPath(Key(), Z(UserFolder())).empty());
        // The contents cannot be parsed, so the change starts from an empty dictionary and
        // replaces them. A file whose reading fails with a system error is a different case, and
        // RegistryFaultsTest checks that it is left as it was.
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("new"), Z("1")));
        EXPECT_EQ(DictWithString("new", "1"), ReadFile(UserFile()));
        fs::remove(UserFile());
    }
}

TEST_F(RegistryHelperTest, ExplicitFoldersAreNeverCreated) {
    const fs::path folder = root_ / "explicit";
    // A mistyped path thus gives false rather than a new folder, unlike the user's own folder,
    // which the store creates when needed.
    EXPECT_FALSE(RegistryHelper::SetRegistryKeyAtPath(Key(), Z("n"), Z("v"), Z(folder.string())));
    EXPECT_FALSE(fs::exists(folder));
    fs::create_directories(folder);
    // The ZbString form refuses an empty name or key; the text form stores an empty name.
    EXPECT_FALSE(RegistryHelper::SetRegistryKeyAtPath(Key(), Z(""), Z("v"), Z(folder.string())));
    EXPECT_FALSE(RegistryHelper::SetRegistryKeyAtPath(Z(""), Z("n"), Z("v"), Z(folder.string())));
    // The refusals must come before anything is written, so not even a helper file may remain.
    EXPECT_TRUE(fs::is_empty(folder));
    ASSERT_TRUE(RegistryHelper::SetRegistryKeyAtPath(key_.c_str(), "", "v", folder.c_str()));
    EXPECT_EQ(DictWithString("", "v"), ReadFile(folder / FileName()));
    ASSERT_TRUE(RegistryHelper::SetRegistryKeyAtPath(Key(), Z("n"), Z("v"), Z(folder.string())));
    EXPECT_EQ("v", S(RegistryHelper::GetRegistryKeyAtPath(Key(), Z("n"), Z(folder.string()))));
    EXPECT_EQ("", S(RegistryHelper::GetRegistryKey(Key(), Z("n")))); // not a searched place
}

TEST_F(RegistryHelperTest, FilesTakeTheFolderOwnershipAndModeWithoutWriteForOthers) {
    const fs::path shared = root_ / "shared";
    fs::create_directories(shared);
    // Set outright, because the umask may have taken bits from the mode of the folder just
    // created.
    ASSERT_EQ(0, ::chmod(shared.c_str(), 0777));
    ASSERT_TRUE(RegistryHelper::SetRegistryKeyAtPath(Key(), Z("n"), Z("v"), Z(shared.string())));
    struct stat status;
    ASSERT_EQ(0, ::stat((shared / FileName()).c_str(), &status));
    // The folder's 0777 loses the execute bits, giving 0666, and then the write bit for others,
    // giving 0664.
    EXPECT_EQ(0664u, status.st_mode & 07777);

    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    // An administrator writing into a user's folder leaves the file to the user.
    fs::create_directories(UserFolder());
    // The same rule turns 0700 into 0600, so a private folder gets a private file.
    ASSERT_EQ(0, ::chmod(UserFolder().c_str(), 0700));
    ASSERT_EQ(0, ::chown(UserFolder().c_str(), 65534, 65534));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("n"), Z("v")));
    ASSERT_EQ(0, ::stat(UserFile().c_str(), &status));
    // The owner is taken from the folder and not from the running process, which is root here;
    // otherwise the user could not open the 0600 file.
    EXPECT_EQ(65534u, status.st_uid);
    EXPECT_EQ(65534u, status.st_gid);
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

TEST_F(RegistryHelperTest, PlantedScratchFilesAreIgnored) {
    // The value a read falls back to when the scratch file is ignored; seeing "planted" instead
    // would mean that the file was used.
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("v"), Z("user")));
    struct Case {
        const char* what;
        mode_t mode;
        bool foreign;
        bool link;
    } cases[] = {{"writable by others", 0666, false, false},
                 {"writable by the group", 0620, false, false},
                 {"another user's", 0644, true, false},
                 {"a link", 0644, false, true}};
    // The target belongs to the caller and has an accepted mode, so a refusal can come just from
    // the link itself.
    const fs::path target = root_ / "target";
    WriteFile(target, DictWithString("v", "planted"));
    ::chmod(target.c_str(), 0644);
    for (const Case& c : cases) {
        if (c.link) {
            fs::create_symlink(target, ScratchFile());
        } else {
            WriteFile(ScratchFile(), DictWithString("v", "planted"));
            ::chmod(ScratchFile().c_str(), c.mode);
            if (c.foreign && ::chown(ScratchFile().c_str(), 65534, 65534) != 0) {
                fs::remove(ScratchFile());
                continue; // giving a file away needs root
            }
        }
        // An ignored scratch file counts as absent: the search goes on to the user's file instead
        // of failing.
        EXPECT_EQ("user", S(RegistryHelper::GetRegistryKey(Key(), Z("v")))) << c.what;
        // The same rule holds when /tmp is given as an explicit folder to list.
        EXPECT_TRUE(RegistryHelper::EnumRegistryKeysAtPath(Key(), Z("/tmp")).empty()) << c.what;
        // Each case needs the name free, since a link cannot be created over an existing file.
        fs::remove(ScratchFile());
    }
    // The caller's own file, not writable by others, is read.
    WriteFile(ScratchFile(), DictWithString("v", "scratch"));
    ::chmod(ScratchFile().c_str(), 0644);
    EXPECT_EQ("scratch", S(RegistryHelper::GetRegistryKey(Key(), Z("v"))));
}

TEST_F(RegistryHelperTest, WideTextIsStoredAsUTF8) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The returned text belongs to the C library and may be overwritten by the next setlocale
    // call, so it is copied before the locale changes.
    const std::string saved = previous != nullptr ? previous : "C";
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C.UTF-8"));
    const ZbUnicodeString key((key_ + "wide").c_str(), ZbString::maxLen);
    const ZbUnicodeString name(L"n\u00E4me", ZbUnicodeString::maxLen);
    // The value mixes characters of two, three and four UTF-8 bytes. The last lies beyond U+FFFF,
    // so a conversion limited to 16-bit characters would damage it.
    const ZbUnicodeString value(L"v\u00E4lue \u65E5\U0001F600", ZbUnicodeString::maxLen);
    ASSERT_TRUE(RegistryHelper::SetRegistryKeyUnicode(key, name, value));
    // The value is read through the narrow interface, so these are the stored bytes themselves and
    // not the result of converting them back.
    EXPECT_EQ("v\xC3\xA4lue \xE6\x97\xA5\xF0\x9F\x98\x80",
              S(RegistryHelper::GetRegistryKey(Z(key_ + "wide"), Z("n\xC3\xA4me"))));
    EXPECT_TRUE(RegistryHelper::GetRegistryKeyUnicode(key, name) == value);
    ASSERT_TRUE(RegistryHelper::FullSetRegistryKeyUnicode(key, name, value));
    EXPECT_TRUE(fs::exists(LocalFolder() / FileNameOf(key_ + "wide")));
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(RegistryHex, EncodesAndDecodesPairsOfDigits) {
    struct Case {
        std::string bytes;
        // The length is given because the text starts with a zero byte, which would otherwise end
        // it at once.
        std::string hex;
    } cases[] = {{"", ""}, {std::string("\x00\xFF", 2), "00FF"}, {"\x12\xAB", "12AB"}};
    for (const Case& c : cases) {
        const ZbString hex = RegistryHelper::EncodeToHex(ZbString(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(c.hex, std::string(hex.ConstData(), hex.Size()));
        const ZbString bytes = RegistryHelper::DecodeFromHex(ZbString(c.hex.data(), c.hex.size()));
        EXPECT_EQ(c.bytes, std::string(bytes.ConstData(), bytes.Size()));
    }
    // An odd number of digits makes the whole text invalid: the result is empty, not the one byte
    // that "AB" would give.
    EXPECT_EQ(0u, RegistryHelper::DecodeFromHex(ZbString("ABC", 3)).Size());
    // Encoding writes capital digits, but decoding takes small ones as well.
    const ZbString lower = RegistryHelper::DecodeFromHex(ZbString("ff0a", 4));
    EXPECT_EQ(std::string("\xFF\x0A", 2), std::string(lower.ConstData(), lower.Size()));
}

// Follows one set of bytes through copying, moving and refilling. After each step the buffer that
// should own them is checked, and a buffer whose bytes were moved away must be null with size 0.
TEST(ZbMemoryBuffer, CopiesAreDeepAndMovesTransferTheBytes) {
    ZbMemoryBuffer buffer;
    EXPECT_EQ(nullptr, buffer.Data());
    EXPECT_EQ(0u, buffer.Size());
    buffer.init("abc", 3);
    ZbMemoryBuffer copy(buffer); // a shallow copy would free the bytes twice
    ASSERT_EQ(3u, copy.Size());
    // Equal contents at different addresses show that each buffer has its own storage to free.
    EXPECT_NE(buffer.Data(), copy.Data());
    EXPECT_EQ(0, std::memcmp("abc", copy.Data(), 3));
    ZbMemoryBuffer assigned;
    assigned = copy;
    // Self-assignment keeps the bytes (through a reference: clang rejects a literal `a = a`).
    ZbMemoryBuffer& sameBuffer = assigned;
    assigned = sameBuffer;
    EXPECT_EQ(0, std::memcmp("abc", assigned.Data(), 3));
    ZbMemoryBuffer moved(std::move(assigned));
    EXPECT_EQ(3u, moved.Size());
    EXPECT_EQ(nullptr, assigned.Data());
    EXPECT_EQ(0u, assigned.Size());
    // The target still holds its own three bytes here, so the move has to replace contents rather
    // than fill an empty buffer.
    copy = std::move(moved);
    EXPECT_EQ(3u, copy.Size());
    // Its own first bytes: copied before the old ones are freed.
    copy.init(copy.Data() + 1, 2);
    ASSERT_EQ(2u, copy.Size());
    EXPECT_EQ(0, std::memcmp("bc", copy.Data(), 2));
    // A null source gives an empty buffer even with a length of 5; a size without bytes behind it
    // would mislead readers of the buffer.
    buffer.init(nullptr, 5);
    EXPECT_EQ(0u, buffer.Size());
    buffer.init(0);
    EXPECT_EQ(nullptr, buffer.Data());
    // This form sets a size without giving contents, so just the size is checked.
    buffer.init(16);
    EXPECT_EQ(16u, buffer.Size());
}

// Counts references to one string: creation gives the first and CFRetain the second, so the holder
// can release its own while the test still has a valid object to ask for its count.
TEST(AutoRelease, OwnsOneReferenceOnEveryPath) {
    CFStringRef text = CFStringCreateWithCString(nullptr, "held", kCFStringEncodingUTF8);
    CFRetain(text); // the test's own reference
    {
        // The holder takes over a reference without adding one, which is why the count is still 2
        // below.
        AutoRelease<CFStringRef> holder(text);
        EXPECT_EQ(text, holder.Get());
        holder = holder.Get(); // the same reference: nothing changes
        EXPECT_EQ(2, CFGetRetainCount(text));
        AutoRelease<CFStringRef> other(std::move(holder));
        EXPECT_EQ(nullptr, holder.Get());
        // Detach gives the reference back without releasing it, and the assignment below hands it
        // to the same holder again. The end of the block then releases it exactly once, leaving a
        // count of 1.
        CFStringRef detached = other.Detach();
        EXPECT_FALSE(other);
        other = detached;
    }
    EXPECT_EQ(1, CFGetRetainCount(text));
    AutoRelease<CFStringRef> replaced(
        CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF8));
    // Assigning a raw reference passes its ownership on, so the test must not release the string
    // itself afterwards.
    replaced = text; // releases "a", takes over the test's reference
}

} // namespace
