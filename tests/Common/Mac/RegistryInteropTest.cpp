// Python's plistlib as an independent reader and writer of the store's files.
#include "RegistryTestSupport.h"

#include <CoreServices/CoreServices.h>

namespace {

using namespace registry_test;
using RegistryInteropTest = RegistryTest;

// Each value carries something a writer can get wrong: markup characters, control characters,
// empty or blank text, non-ASCII names, a subkey and raw bytes.
TEST_F(RegistryInteropTest, OurFilesLoadInPlistlib) {
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("text"), Z("a <b> & c\r\nd\te")));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("empty"), Z("")));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("spaces"), Z("  ")));
    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("w\xC3\xA4rme"), Z("\xE6\x97\xA5")));
    ASSERT_TRUE(RegistryHelper::SetRegistrySubkey(Key(), Z("sub"), Z("x"), Z("1"), kUserDomain));
    ZbMemoryBuffer bytes;
    // The length is passed because the first byte is zero, which would end a C string at once.
    bytes.init("\x00\x01\x02", 3);
    ASSERT_TRUE(RegistryHelper::SetRegistryKeyBinary(Key(), Z("bin"), bytes));
    auto [status, output] = RunPython(kDumpScript, {UserFile().string()});
    ASSERT_EQ(0, status) << output;
    // Binary values are stored as base64 text ending in CR LF, so the bytes 00 01 02 load as the
    // string AAEC plus a line break, not as plist data. The dump lists names in sorted order, not
    // in the order they were set.
    EXPECT_EQ("bin='AAEC\\r\\n'\n"
              "empty=''\n"
              "spaces='  '\n"
              "sub={'x': '1'}\n"
              "text='a <b> & c\\r\\nd\\te'\n"
              "w\xC3\xA4rme='\xE6\x97\xA5'\n",
              output);
}

struct PlistlibCase {
    const char* name;
    // Must be the exact name of a plistlib constant, since the script looks it up with getattr.
    const char* format;
    // XML readers, plistlib's own included, turn the raw CR LF that plistlib writes into LF.
    const char* text;
    // The same text as Python's repr prints it after the store's rewrite, so a line feed appears
    // as a backslash and an n.
    const char* textAsPython;
};

class RegistryReadsPlistlib : public RegistryTest,
                              public testing::WithParamInterface<PlistlibCase> {};

// plistlib writes a file with values, a subkey and entries of other kinds; the store reads
// the strings, lists every name, and a change keeps every other entry as it was.
TEST_P(RegistryReadsPlistlib, FilesPlistlibWritesReadBackAndSurviveAChange) {
    // In a raw string the backslashes reach Python unchanged, and Python turns them into the
    // control characters and bytes.
    const char* const writeScript = R"(
import datetime, plistlib, sys
root = {'text': 'line\r\nnext <&>', 'sub': {'a': 'A', 'n': 3}, 'count': 42, 'ratio': 0.5,
        'flag': True, 'blob': b'\x00\xff', 'when': datetime.datetime(2020, 1, 2, 3, 4, 5),
        'list': ['x', 1]}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(root, f, fmt=getattr(plistlib, sys.argv[2]))
)";
    // Python's open does not create folders, and no change by the store has made this one yet.
    fs::create_directories(UserFolder());
    auto [written, error] = RunPython(writeScript, {UserFile().string(), GetParam().format});
    ASSERT_EQ(0, written) << error;
    EXPECT_EQ(GetParam().text, S(RegistryHelper::GetRegistryKey(Key(), Z("text"))));
    // An integer reads as empty text, just as an absent name does.
    EXPECT_EQ("", S(RegistryHelper::GetRegistryKey(Key(), Z("count"))));
    std::map<ZbString, ZbString> sub = RegistryHelper::GetRegistrySubkeyValues(Key(), Z("sub"));
    // The integer n is left out, so only a remains. The size is checked first because operator[]
    // below would insert a missing name.
    ASSERT_EQ(1u, sub.size());
    EXPECT_EQ("A", S(sub[Z("a")]));
    // Unlike the reads, the listing includes names of every kind: all eight root entries count.
    EXPECT_EQ(8u, RegistryHelper::EnumRegistryKeys(Key()).size());

    ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("added"), Z("new")));
    auto [status, output] = RunPython(kDumpScript, {UserFile().string()});
    ASSERT_EQ(0, status) << output;
    // The subkey's n is still there, although the read above left it out.
    EXPECT_EQ(std::string("added='new'\n"
                          "blob=b'\\x00\\xff'\n"
                          "count=42\n"
                          "flag=True\n"
                          "list=['x', 1]\n"
                          "ratio=0.5\n"
                          "sub={'a': 'A', 'n': 3}\n"
                          "text='") +
                  GetParam().textAsPython +
                  "'\n"
                  "when=datetime.datetime(2020, 1, 2, 3, 4, 5)\n",
              output);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RegistryReadsPlistlib,
    testing::Values(PlistlibCase{"XML", "FMT_XML", "line\nnext <&>", "line\\nnext <&>"},
                    PlistlibCase{"Binary", "FMT_BINARY", "line\r\nnext <&>", "line\\r\\nnext <&>"}),
    [](const testing::TestParamInfo<PlistlibCase>& row) { return row.param.name; });

} // namespace
