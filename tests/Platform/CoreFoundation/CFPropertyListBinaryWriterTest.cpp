// The binary form that the store writes for files whose texts XML cannot carry: read back by
// our own reader, by libplist and by Python's plistlib, three implementations of the format, as
// the list that was written.
#include "Support/PropertyListText.h"
#include "Support/ScratchFolder.h"

#include "CoreFoundation/CFPropertyListFormats.h"
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using zb::cf::PropertyListFormat;
using zb::cf::WriteFailure;
using zb::test::Parse;

// The length comes from the data object, not from a terminator, so zero bytes in a binary list
// survive the copy.
std::string Bytes(CFDataRef data) {
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                       static_cast<size_t>(CFDataGetLength(data)));
}

// The list in the form; "<null>" and the failure when it is refused.
std::string Written(CFPropertyListRef list, PropertyListFormat format, WriteFailure* failure) {
    CFDataRef data = zb::cf::CreatePropertyListData(list, format, failure);
    if (data == nullptr)
        return "<null>";
    // The bytes are copied out first because the release may free the buffer they come from.
    std::string bytes = Bytes(data);
    CFRelease(data);
    return bytes;
}

// Passing the length keeps an embedded NUL: "a\0b" goes in as three bytes. The caller owns the
// result.
CFStringRef Str(const std::string& text) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// The type callbacks make the dictionary retain both objects, so the caller still releases its own
// references to them as well as the dictionary.
CFDictionaryRef DictOf(CFStringRef key, CFTypeRef value) {
    const void* keys[] = {key};
    const void* values[] = {value};
    return CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

// Runs the script with the file's path as its first argument and returns what it prints. Standard
// error is joined to the output, so a Python traceback turns up in the caller's comparison instead
// of being lost.
std::string RunPython(const std::string& script, const fs::path& file) {
    const fs::path scriptFile = file.parent_path() / "check.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(scriptFile) << script;
    const std::string command =
        "python3 '" + scriptFile.string() + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "<cannot run python3>";
    std::string output;
    char buffer[4096];
    size_t got;
    // Reads until the child closes its output; only the `got` bytes of each block are appended, as
    // the buffer has no terminator.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

// XML has no form for these characters, not even a reference; the binary form carries each one
// (in a key and in a value) but U+0000, which the readers of the store leave out.
TEST(CFPropertyListBinaryWriter, CarriesEveryTextButNulWhereXMLCannot) {
    const struct Case {
        std::string text;
        bool xmlCarries;
        bool binaryCarries;
    } cases[] = {
        {std::string("a\0b", 3), false, false},
        {"\x01", false, true},
        {"\x08", false, true},
        {"\x0B", false, true},
        {"x\x1Fy", false, true},
        {"\xEF\xBF\xBE", false, true},
        {"\xEF\xBF\xBF", false, true},
        {"\x7F\xC2\xBF\xEF\xBF\xBD", true, true}, // U+007F, U+00BF, U+FFFD
        {"tab\tline\nreturn\r", true, true},
    };
    for (const Case& c : cases) {
        CFStringRef text = Str(c.text), other = Str("other");
        // Each text is tried as a key and as a value, since the writer must judge both places
        // alike.
        for (bool inKey : {true, false}) {
            SCOPED_TRACE((inKey ? "key " : "value ") + c.text);
            CFDictionaryRef dict = inKey ? DictOf(text, other) : DictOf(other, text);
            WriteFailure failure = WriteFailure::None;
            const std::string xml = Written(dict, PropertyListFormat::XML, &failure);
            EXPECT_EQ(c.xmlCarries, xml != "<null>");
            EXPECT_EQ(c.xmlCarries ? WriteFailure::None : WriteFailure::TextNotCarried, failure);
            // The separate predicate must agree with what the XML writer just did with the same
            // text.
            EXPECT_EQ(c.xmlCarries, zb::cf::XMLCarriesString(text));

            // `failure` still holds the XML result here. For "\x01" that is TextNotCarried, so the
            // check for None below passes only if a successful write resets it.
            const std::string binary = Written(dict, PropertyListFormat::Binary, &failure);
            EXPECT_EQ(c.binaryCarries ? WriteFailure::None : WriteFailure::TextNotCarried, failure);
            if (c.binaryCarries) {
                // Searching backwards from position 0 can match only at the very start, which
                // makes this a prefix test.
                ASSERT_EQ(0u, binary.rfind("bplist00", 0));
                std::string error;
                CFPropertyListRef read = Parse(binary, &error);
                ASSERT_NE(nullptr, read) << error;
                EXPECT_TRUE(CFEqual(dict, read));
                CFRelease(read);
            }
            CFRelease(dict);
        }
        CFRelease(text);
        CFRelease(other);
    }
}

// Every kind of value, integers at each width's edge, counts past the marker's 15, texts past
// ASCII and a dictionary large enough for 4-byte references and offsets, read from a document
// (whose dictionaries hand the writer their texts) and from dictionaries made here.
TEST(CFPropertyListBinaryWriter, ListsReadBackInOurReaderLibplistAndPlistlib) {
    // The integers sit on both sides of the 1-, 2- and 4-byte limits (255 and 256, 65535 and
    // 65536, 4294967295 and 4294967296), and the last, 2^64 - 1, is too large for a signed 8-byte
    // integer. The "long" text has 27 characters and the data 18 bytes, so neither count fits in a
    // marker. The control characters come in as references such as &#1;, which our reader has to
    // accept for the test to go on.
    const std::string document =
        "<plist version=\"1.0\"><dict>"
        "<key>ascii</key><string>plain</string>"
        "<key>long</key><string>a text of more than fifteen</string>"
        "<key>control</key><string>a&#1;b</string>"
        "<key>&#2;key</key><string>v</string>"
        "<key>wide</key><string>\xF0\x9F\x98\x80\xC3\xA9\xEF\xBF\xBF</string>"
        "<key>empty</key><string/>"
        "<key>ints</key><array><integer>0</integer><integer>255</integer><integer>256</integer>"
        "<integer>65535</integer><integer>65536</integer><integer>4294967295</integer>"
        "<integer>4294967296</integer><integer>-1</integer>"
        "<integer>-9223372036854775808</integer><integer>9223372036854775807</integer>"
        "<integer>18446744073709551615</integer></array>"
        "<key>reals</key><array><real>1.5</real><real>-0.25</real><real>+infinity</real>"
        "<real>1e300</real></array>"
        "<key>yes</key><true/><key>no</key><false/>"
        "<key>date</key><date>2024-02-29T12:34:56Z</date>"
        "<key>data</key><data>AAECAwQFBgcICQoLDA0ODxAR</data>"
        "<key>nodata</key><data></data>"
        "<key>nested</key><dict><key>list</key><array><dict/><array/></array></dict>"
        "</dict></plist>";
    std::string error;
    CFPropertyListRef read = Parse(document, &error);
    ASSERT_NE(nullptr, read) << error;
    // A mutable copy is needed to add "big" below. It retains the entries, so the parsed list can
    // be released at once.
    CFMutableDictionaryRef root =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(read));
    CFRelease(read);
    CFMutableDictionaryRef big = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // 70,000 keys, as many values and the dictionary itself are counted here, while a 2-byte
    // reference reaches only 65,535.
    constexpr int kBigEntries = 70000; // 140,001 objects: references of 4 bytes
    for (int i = 0; i < kBigEntries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%05d", i);
        // The name is part of the value, so no two values are equal and the object count cannot
        // shrink by sharing equal strings.
        CFStringRef key = Str(name), value = Str(std::string("v\x01") + name);
        CFDictionarySetValue(big, key, value);
        CFRelease(key);
        CFRelease(value);
    }
    CFStringRef bigName = Str("big");
    CFDictionarySetValue(root, bigName, big);
    CFRelease(bigName);
    CFRelease(big);

    // Starting from Other means that None below must have been set by the writer.
    WriteFailure failure = WriteFailure::Other;
    const std::string binary = Written(root, PropertyListFormat::Binary, &failure);
    ASSERT_EQ(WriteFailure::None, failure);
    ASSERT_EQ(0u, binary.rfind("bplist00", 0));
    EXPECT_EQ(4, binary[binary.size() - 25]); // the offsets' width
    EXPECT_EQ(4, binary[binary.size() - 26]); // the references'

    CFPropertyListRef again = Parse(binary, &error);
    ASSERT_NE(nullptr, again) << error;
    EXPECT_TRUE(CFEqual(root, again));
    CFRelease(again);

    plist_t parsed = nullptr;
    plist_from_bin(binary.data(), static_cast<uint32_t>(binary.size()), &parsed);
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(PLIST_DICT, plist_get_node_type(parsed));
    EXPECT_EQ(static_cast<uint32_t>(CFDictionaryGetCount(root)), plist_dict_get_size(parsed));
    char* text = nullptr;
    // The item belongs to `parsed`, but the string is a copy that libplist allocates for the
    // caller, hence the free below.
    plist_get_string_val(plist_dict_get_item(parsed, "control"), &text);
    // The literal is split because "\x01b" would be read as one hexadecimal escape, 0x1b.
    EXPECT_STREQ("a\x01"
                 "b",
                 text);
    std::free(text);
    EXPECT_EQ(static_cast<uint32_t>(kBigEntries),
              plist_dict_get_size(plist_dict_get_item(parsed, "big")));
    uint64_t largest = 0;
    // Index 10 is the last of the eleven integers, 2^64 - 1; a reader that took it as signed would
    // see -1.
    plist_get_uint_val(plist_array_get_item(plist_dict_get_item(parsed, "ints"), 10), &largest);
    EXPECT_EQ(18446744073709551615u, largest);
    plist_free(parsed);

    zb::test::ScratchFolder folder("binary-writer");
    const fs::path file = folder / "list.plist";
    std::ofstream(file, std::ios::binary) << binary;
    // "big" is popped first so that the loop prints only the small entries. They are sorted to
    // make the output independent of the order in the file, and repr makes control characters
    // visible.
    const std::string printed = RunPython(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    root = plistlib.load(f)
big = root.pop('big')
print(len(big), big['k00000'], big['k69999'] == 'v\x01k69999')
for name in sorted(root):
    print(repr(name), repr(root[name]))
)",
                                          file);
    // The first line prints the value itself, so it holds a real 0x01 byte, whereas the lines from
    // repr hold the escape spelled out. "\x02key" comes first because its first character sorts
    // below the letters.
    EXPECT_EQ("70000 v\x01k00000 True\n"
              "'\\x02key' 'v'\n"
              "'ascii' 'plain'\n"
              "'control' 'a\\x01b'\n"
              "'data' b'\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t\\n\\x0b\\x0c\\r\\x0e\\x0f"
              "\\x10\\x11'\n"
              "'date' datetime.datetime(2024, 2, 29, 12, 34, 56)\n"
              "'empty' ''\n"
              "'ints' [0, 255, 256, 65535, 65536, 4294967295, 4294967296, -1, "
              "-9223372036854775808, 9223372036854775807, 18446744073709551615]\n"
              "'long' 'a text of more than fifteen'\n"
              "'nested' {'list': [{}, []]}\n"
              "'no' False\n"
              "'nodata' b''\n"
              "'reals' [1.5, -0.25, inf, 1e+300]\n"
              "'wide' '\xF0\x9F\x98\x80\xC3\xA9\\uffff'\n"
              "'yes' True\n",
              printed);
    CFRelease(root);
}

} // namespace
