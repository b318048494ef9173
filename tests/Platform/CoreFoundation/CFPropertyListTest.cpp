/*
 * These tests build, parse and write property lists through CoreFoundation calls and compare the
 * outcome with exact text, bytes, counts and, in places, object identity. Lists are built as
 * objects or wrapped as XML by Document, then go through Serialise and Parse, often in a round
 * trip. Later tests set a list as read, and mutable copies of it, against ordinary dictionaries
 * with the same entries, first on one thread and then on several. The tests own what they create
 * or copy and must release it, while values looked up in a container are borrowed and last only as
 * long as something retains them.
 */
#include "Support/PropertyListText.h"
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The length is passed explicitly, so a NUL inside the text becomes part of the string. The caller
// owns the result. The last argument says that the bytes carry no byte order mark to interpret.
CFStringRef Str(const std::string& text) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// The text is copied out of the string's own storage, so the result outlives the string. It is
// taken as a C string, and would end at an embedded NUL.
std::string TextOf(CFTypeRef string) {
    const char* text =
        CFStringGetCStringPtr(static_cast<CFStringRef>(string), kCFStringEncodingUTF8);
    // Making a std::string from a null pointer is undefined, so a string with no direct UTF-8
    // pointer becomes a marker that shows up as an ordinary mismatch.
    return text == nullptr ? "<null>" : text;
}

using zb::test::Parse;
using zb::test::Serialise;

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The same wrapper serves as input and as expected output. For expected output the body must end
// in a line feed, since the closing plist tag follows directly; for input it makes no difference.
std::string Document(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "</plist>\n";
}

TEST(CFPropertyList, WritesSortedKeysWithTabsAndEscapes) {
    // A capacity of 0 sets no limit. The type callbacks make the dictionary retain its keys and
    // values and compare keys by content, so the local references can be released as soon as they
    // are set.
    CFMutableDictionaryRef root = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFMutableDictionaryRef sub = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFMutableDictionaryRef empty = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Byte order, not the string class's longest-first order: "B" < "a" < "ab" < "b"; bytes
    // compare as unsigned, as strcmp does, so "\xC3\xA9" comes after every ASCII key.
    for (const char* name : {"b", "ab", "\xC3\xA9", "a", "B"}) {
        // For the name "a" the value is "<a&>" followed by CR and LF. It must be written with the
        // three markup characters as entities and the CR as &#13;, because an XML parser turns a
        // raw CR LF into a single LF; the LF itself can stay as it is.
        CFStringRef key = Str(name), value = Str(std::string("<") + name + "&>\r\n");
        CFDictionarySetValue(root, key, value);
        CFRelease(key);
        CFRelease(value);
    }
    CFStringRef subName = Str("sub"), x = Str("x"), emptyName = Str("zero");
    // One string object is both key and value, so its retain count goes up twice and the single
    // release at the end still balances its creation.
    CFDictionarySetValue(sub, x, x);
    CFDictionarySetValue(root, subName, sub);
    CFDictionarySetValue(root, emptyName, empty);
    // The entries were set in the order b, ab, é, a, B, sub, zero, so this text can only come from
    // sorting. It also fixes the indentation, one tab more inside the nested dictionary, and the
    // short form for an empty one.
    EXPECT_EQ(Document("<dict>\n"
                       "\t<key>B</key>\n\t<string>&lt;B&amp;&gt;&#13;\n</string>\n"
                       "\t<key>a</key>\n\t<string>&lt;a&amp;&gt;&#13;\n</string>\n"
                       "\t<key>ab</key>\n\t<string>&lt;ab&amp;&gt;&#13;\n</string>\n"
                       "\t<key>b</key>\n\t<string>&lt;b&amp;&gt;&#13;\n</string>\n"
                       "\t<key>sub</key>\n\t<dict>\n\t\t<key>x</key>\n\t\t<string>x</string>\n"
                       "\t</dict>\n"
                       "\t<key>zero</key>\n\t<dict/>\n"
                       "\t<key>\xC3\xA9</key>\n\t<string>&lt;\xC3\xA9&amp;&gt;&#13;\n</string>\n"
                       "</dict>\n"),
              Serialise(root));
    // The casts give the list one element type; the mutable dictionaries and the strings have
    // different pointer types, from which none could be deduced.
    for (CFTypeRef object : {CFTypeRef(root), CFTypeRef(sub), CFTypeRef(empty), CFTypeRef(subName),
                             CFTypeRef(x), CFTypeRef(emptyName)})
        CFRelease(object);
}

TEST(CFPropertyList, TextsRoundTripByteForByte) {
    // The rows aim at places where XML changes text by itself: line ends, text of whitespace only,
    // entities that look already escaped, and "]]>", which may not stand unescaped in character
    // data. The last two rows reach U+0080 and U+10FFFF.
    const std::string texts[] = {"",
                                 " ",
                                 "  two  ",
                                 "\t",
                                 "\n",
                                 "\r",
                                 "\r\n",
                                 "a\r\nb\rc",
                                 "<&>\"'",
                                 "&amp;",
                                 "]]>",
                                 "\xC3\xA9t\xC3\xA9",
                                 "\xF0\x9F\x98\x80 emoji",
                                 "line\nbreaks\n",
                                 "\x7F\xC2\x80 delete and C1 controls",
                                 "\xEF\xBF\xBD\xF4\x8F\xBF\xBF last characters"};
    for (const std::string& text : texts) {
        // The key is the bare text and the value has a bar added. Key and value therefore differ,
        // so a mix-up shows, and for the empty text the value is still "|".
        CFStringRef key = Str(text), value = Str(text + "|");
        const void* keys[] = {key};
        const void* values[] = {value};
        CFDictionaryRef dict =
            CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                               &kCFTypeDictionaryValueCallBacks);
        CFPropertyListRef back = Parse(Serialise(dict));
        ASSERT_NE(nullptr, back) << "text: " << text;
        EXPECT_EQ(1, CFDictionaryGetCount(static_cast<CFDictionaryRef>(back)));
        // The lookup uses the key from before the round trip, so it finds something only if the
        // key came back with the same content. One line thus checks both the key and the value.
        EXPECT_EQ(text + "|", TextOf(CFDictionaryGetValue(static_cast<CFDictionaryRef>(back), key)))
            << "text: " << text;
        for (CFTypeRef object : {CFTypeRef(key), CFTypeRef(value), CFTypeRef(dict), back})
            CFRelease(object);
    }
}

// XML 1.0 has no form for U+0000, the C0 controls other than tab, line feed and carriage
// return, U+FFFE and U+FFFF (not even a character reference): a file holding one is refused by
// every strict reader, so a list with such a key or string is not written at all.
TEST(CFPropertyList, WritesNoTextThatXMLCannotCarry) {
    // The first row needs its length of 3, since a plain C string would stop at the NUL and become
    // the harmless "a". The last two rows are the UTF-8 forms of U+FFFE and U+FFFF.
    const std::string texts[] = {
        std::string("a\0b", 3), "\x01",        "\x08", "\x0B", "\x0C", "\x0E", "x\x1Fy",
        "\xEF\xBF\xBE",         "\xEF\xBF\xBF"};
    for (const std::string& text : texts) {
        CFStringRef bad = Str(text), good = Str("good");
        for (bool inKey : {true, false}) {
            // The bad text is tried once as key and once as value with a good partner, so a check
            // made on only one side would be caught.
            const void* keys[] = {inKey ? bad : good};
            const void* values[] = {inKey ? good : bad};
            CFDictionaryRef dict =
                CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
            // The marker stands for a list that was refused as a whole; leaving out just the bad
            // entry would give an empty dictionary and fail here.
            EXPECT_EQ("<null>", Serialise(dict)) << (inKey ? "key " : "value ") << text;
            CFRelease(dict);
        }
        CFRelease(bad);
        CFRelease(good);
    }
}

TEST(CFPropertyList, ReadsEveryValueTypeAndWritesItBack) {
    // The body is already in the writer's own form, with keys in byte order, tabs, and the data on
    // a line of its own. That is why the same string can be the input and, at the end, the
    // expected output; a new entry has to keep to that form and its place in the order.
    const std::string body = "<dict>\n"
                             "\t<key>array</key>\n\t<array>\n\t\t<string>x</string>\n"
                             "\t\t<integer>1</integer>\n\t</array>\n"
                             "\t<key>big</key>\n\t<integer>18446744073709551615</integer>\n"
                             "\t<key>data</key>\n\t<data>\n\tAAH/\n\t</data>\n"
                             "\t<key>date</key>\n\t<date>2024-02-29T12:34:56Z</date>\n"
                             "\t<key>empty</key>\n\t<array/>\n"
                             "\t<key>int</key>\n\t<integer>-42</integer>\n"
                             "\t<key>no</key>\n\t<false/>\n"
                             "\t<key>real</key>\n\t<real>0.1</real>\n"
                             "\t<key>yes</key>\n\t<true/>\n"
                             "</dict>\n";
    std::string error;
    CFPropertyListRef list = Parse(Document(body), &error);
    ASSERT_NE(nullptr, list) << error;
    auto dict = static_cast<CFDictionaryRef>(list);
    // The result is borrowed from the dictionary, so it stays valid after the key is released but
    // must not be used once the list is.
    auto value = [&](const char* name) {
        CFStringRef key = Str(name);
        CFTypeRef found = CFDictionaryGetValue(dict, key);
        CFRelease(key);
        return found;
    };
    EXPECT_EQ(9, CFDictionaryGetCount(dict));
    int64_t integer = 0;
    EXPECT_TRUE(
        CFNumberGetValue(static_cast<CFNumberRef>(value("int")), kCFNumberSInt64Type, &integer));
    EXPECT_EQ(-42, integer);
    double real = 0;
    EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(value("real"))));
    CFNumberGetValue(static_cast<CFNumberRef>(value("real")), kCFNumberDoubleType, &real);
    // Exact equality is right here: the text 0.1 and the literal must both give the double nearest
    // to 0.1.
    EXPECT_EQ(0.1, real);
    // The two booleans are single shared objects, so comparing pointers is enough.
    EXPECT_EQ(kCFBooleanTrue, value("yes"));
    EXPECT_EQ(kCFBooleanFalse, value("no"));
    auto data = static_cast<CFDataRef>(value("data"));
    // The length is asserted first because the comparison below reads 3 bytes. AAH/ stands for the
    // values 0, 0, 7 and 63 of 6 bits each, which join to the bytes 00 01 FF.
    ASSERT_EQ(3, CFDataGetLength(data));
    EXPECT_EQ(0, std::memcmp("\x00\x01\xFF", CFDataGetBytePtr(data), 3));
    EXPECT_EQ(2, CFArrayGetCount(static_cast<CFArrayRef>(value("array"))));
    // 2024-02-29T12:34:56Z is 1709210096 seconds after 1970.
    EXPECT_EQ(1709210096.0 - kCFAbsoluteTimeIntervalSince1970,
              CFDateGetAbsoluteTime(static_cast<CFDateRef>(value("date"))));
    // This also covers the integer 18446744073709551615, which is 2^64-1 and does not fit a signed
    // 64-bit number; its digits must survive the trip.
    EXPECT_EQ(Document(body), Serialise(list));
    CFRelease(list);
}

// The text form of a date holds the years 0000 to 9999: a date outside them (a binary list can
// hold any) is written as the reference date, so that the written list always reads back.
TEST(CFPropertyList, DatesAreWrittenSoThatTheyReadBack) {
    // The rows count seconds from 1970 and subtract the distance to 2001, where absolute time
    // starts. The first row is the earliest date the text can hold, and one second less must
    // already give the reference date, which is absolute time 0. The value -1.6e11 lies about
    // 5,070 years before 2001.
    const double unix0000 = -62167219200.0; // 0000-01-01T00:00:00Z
    const struct {
        const char* name;
        double absoluteTime;
        const char* text;
    } rows[] = {
        {"FirstSecondOfYear0000", unix0000 - kCFAbsoluteTimeIntervalSince1970,
         "0000-01-01T00:00:00Z"},
        {"BeforeYear0000", unix0000 - 1 - kCFAbsoluteTimeIntervalSince1970, "2001-01-01T00:00:00Z"},
        {"FarBeforeYear0000", -1.6e11, "2001-01-01T00:00:00Z"},
        {"LastSecondOfYear9999", 253402300799.0 - kCFAbsoluteTimeIntervalSince1970,
         "9999-12-31T23:59:59Z"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CFDateRef date = CFDateCreate(nullptr, row.absoluteTime);
        CFStringRef key = Str("date");
        // The dictionary has one entry, so the addresses of the two variables serve as arrays of
        // length 1.
        CFDictionaryRef list = CFDictionaryCreate(
            nullptr, reinterpret_cast<const void**>(&key), reinterpret_cast<const void**>(&date), 1,
            &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        const std::string xml = Serialise(list);
        EXPECT_NE(std::string::npos, xml.find(std::string("<date>") + row.text + "</date>"));
        // Finding the right text isn't enough: the written list is parsed again, which would fail
        // if the writer's year had a form that the reader refuses. The check is an EXPECT, so the
        // objects below are still released.
        CFPropertyListRef reread = Parse(xml);
        EXPECT_NE(nullptr, reread);
        if (reread != nullptr)
            CFRelease(reread);
        CFRelease(list);
        CFRelease(key);
        CFRelease(date);
    }
}

TEST(CFPropertyList, DataRoundTripsInIndentedBase64Lines) {
    // The sizes cover each way a Base64 text can end: 57 is divisible by 3 and gives 76 characters
    // with no pad, 1 and 58 leave one byte over and need two pads, and 200 leaves two bytes over
    // and needs one.
    for (size_t size : {1u, 57u, 58u, 200u}) {
        std::string bytes(size, '\0');
        // Multiplying by 7 and keeping the low 8 bits gives values that wrap past 255 (index 37
        // gives 259, stored as 3) and do not repeat within 200 bytes, so a lost or swapped piece
        // changes the result.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7);
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                      static_cast<CFIndex>(size));
        const void* values[] = {data};
        CFArrayRef array = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
        const std::string xml = Serialise(array);
        // A raw CR in the lines would be changed by the XML parser, so the writer has to end them
        // with LF alone.
        EXPECT_EQ(std::string::npos, xml.find('\r')) << size;
        CFPropertyListRef back = Parse(xml);
        ASSERT_NE(nullptr, back) << xml;
        auto item =
            static_cast<CFDataRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(back), 0));
        // The lengths must agree before the bytes are compared, or the comparison could read past
        // the end of a shorter item.
        ASSERT_EQ(static_cast<CFIndex>(size), CFDataGetLength(item));
        EXPECT_EQ(0, std::memcmp(bytes.data(), CFDataGetBytePtr(item), size));
        for (CFTypeRef object : {CFTypeRef(data), CFTypeRef(array), back})
            CFRelease(object);
    }
}

// <data> text decodes by the library's Base64 rule: whitespace and pads are skipped, so text
// after a pad goes on, and a final group of one character gives nothing.
TEST(CFPropertyList, DataTextDecodesByTheCodecsRule) {
    // In AQ==AQ== the pads are skipped and AQAQ is left as one group: 0, 16, 0, 16 in 6 bits each,
    // which is 01 00 10 and not 01 twice. AQI has 18 bits and gives two whole bytes. In AQIDB the
    // last B brings only 6 bits, too few for a byte, and is dropped. Expected bytes that contain a
    // zero need the length given.
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"AQ==AQ==", std::string("\x01\x00\x10", 3)},
        {"AQI", std::string("\x01\x02")},
        {"AQID\n\t  BA", std::string("\x01\x02\x03\x04")},
        {"AQIDB", std::string("\x01\x02\x03")},
        {"////", std::string("\xFF\xFF\xFF")},
    };
    for (const Case& c : cases) {
        CFPropertyListRef list = Parse(Document(std::string("<data>") + c.text + "</data>"));
        ASSERT_NE(nullptr, list) << c.text;
        const auto data = static_cast<CFDataRef>(list);
        // The string is built from pointer and length because the decoded bytes can hold zeros, at
        // which a C string would stop.
        const std::string bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                static_cast<size_t>(CFDataGetLength(data)));
        EXPECT_EQ(c.bytes, bytes) << c.text;
        CFRelease(list);
    }
}

TEST(CFPropertyList, RefusesMalformedLists) {
    // A string that is not UTF-8 refuses the list when it is the root; as a value in a dictionary
    // it only makes that entry absent, as a later test shows. The row with 600 arrays is well
    // formed and is refused for its depth alone, and the bplist00 row starts like a binary list
    // but has no valid content.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not XML", "hello"},
        {"unclosed element", Document("<dict>\n")},
        {"unknown element", Document("<dict><key>a</key><thing/></dict>")},
        {"key without value", Document("<dict><key>a</key></dict>")},
        {"value without key", Document("<dict><string>a</string></dict>")},
        {"markup in a string", Document("<dict><key>a</key><string>x<b/></string></dict>")},
        {"bad integer", Document("<dict><key>a</key><integer>12x</integer></dict>")},
        {"bad real", Document("<dict><key>a</key><real>one</real></dict>")},
        {"bad date", Document("<dict><key>a</key><date>yesterday</date></dict>")},
        {"bad data", Document("<dict><key>a</key><data>!!</data></dict>")},
        {"two roots", Document("<dict/><dict/>")},
        {"invalid UTF-8 in a root string", Document("<string>\xC3\x28</string>")},
        {"too deep", Document(Repeat("<array>", 600) + Repeat("</array>", 600))},
        {"binary garbage", "bplist00garbage"},
        {"element name not UTF-8", Document("<dict><key>a</key><a\xFF/></dict>")},
    };
    for (const Case& c : cases) {
        std::string error;
        CFPropertyListRef list = Parse(c.bytes, &error);
        EXPECT_EQ(nullptr, list) << c.what;
        // A refusal must come with a reason: null with an empty error would leave the caller
        // nothing to report.
        EXPECT_FALSE(error.empty()) << c.what;
        if (list != nullptr)
            CFRelease(list);
    }
}

TEST(CFPropertyList, ViewsAnswerLikeOrdinaryDictionaries) {
    // Repeated keys keep the last value; whitespace-only values are kept; entities and
    // character references are decoded; CDATA and comments split no text.
    CFPropertyListRef list =
        Parse(Document("<dict>\n"
                       "\t<key>a</key><string>first</string>\n"
                       "\t<key>spaces</key><string>   </string>\n"
                       "\t<key>a</key><string>last</string>\n"
                       "\t<key>split</key><string>x<![CDATA[<y>]]><!-- note -->z</string>\n"
                       "\t<key>ref</key><string>&#x41;&#13;&#10;</string>\n"
                       "\t<key>sub</key><dict><key>k</key><string>v</string></dict>\n"
                       "\t<key>bad</key><string>\xC3\x28</string>\n"
                       "</dict>\n"));
    ASSERT_NE(nullptr, list);
    auto dict = static_cast<CFDictionaryRef>(list);
    // Eight entries are not needed to explain the 5: the names a, spaces, split, ref and sub count
    // once each, the second a replaces the first, and bad is left out.
    EXPECT_EQ(5, CFDictionaryGetCount(dict));
    auto value = [&](const char* name) {
        CFStringRef key = Str(name);
        CFTypeRef found = CFDictionaryGetValue(dict, key);
        CFRelease(key);
        return found;
    };
    EXPECT_EQ("last", TextOf(value("a")));
    EXPECT_EQ("   ", TextOf(value("spaces")));
    EXPECT_EQ("x<y>z", TextOf(value("split")));
    EXPECT_EQ("A\r\n", TextOf(value("ref")));
    EXPECT_EQ(nullptr, value("missing"));
    EXPECT_EQ(nullptr, value("bad"));  // not UTF-8: absent, and left out of the count
    EXPECT_EQ(value("a"), value("a")); // a borrowed value stays the same object
    CFTypeRef sub = value("sub");
    ASSERT_EQ(CFDictionaryGetTypeID(), CFGetTypeID(sub));
    // The value is only borrowed from the list, so it needs its own retain before the list is
    // released below. The mutable copy is made before that release too, and both must stay usable
    // after it.
    CFRetain(sub);
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, dict);
    CFRelease(list);
    EXPECT_EQ(1, CFDictionaryGetCount(static_cast<CFDictionaryRef>(sub))); // outlives its root
    EXPECT_EQ(5, CFDictionaryGetCount(copy));
    CFRelease(sub);
    CFRelease(copy);

    // A root need not be a dictionary; an array must come back as a real array object.
    CFPropertyListRef array = Parse(Document("<array><string>x</string></array>"));
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(CFArrayGetTypeID(), CFGetTypeID(array));
    CFRelease(array);
}

// XML 1.0 allows no reference to U+0000, yet a lenient parse would end the text there: keys
// "a&#0;b" and "a&#0;c" would meet as "a". Such a key or string reads as absent instead, as a
// text that is not UTF-8 does; inside a CDATA section the same characters are plain text.
TEST(CFPropertyList, CharacterReferencesToNulReadAsAbsent) {
    CFPropertyListRef list = Parse(Document("<dict>\n"
                                            "\t<key>a&#0;b</key><string>1</string>\n"
                                            "\t<key>a&#x00;c</key><string>2</string>\n"
                                            "\t<key>v</key><string>x&#0;y</string>\n"
                                            "\t<key>cdata</key><string><![CDATA[&#0;]]></string>\n"
                                            "\t<key>ok</key><string>&#48;&#x30;;</string>\n"
                                            "</dict>\n"));
    ASSERT_NE(nullptr, list);
    auto dict = static_cast<CFDictionaryRef>(list);
    auto value = [&](const char* name) {
        CFStringRef key = Str(name);
        CFTypeRef found = CFDictionaryGetValue(dict, key);
        CFRelease(key);
        return found;
    };
    // Only cdata and ok remain. Had the keys been cut at the NUL, an entry named "a" would exist,
    // which the next line rules out.
    EXPECT_EQ(2, CFDictionaryGetCount(dict));
    EXPECT_EQ(nullptr, value("a"));
    EXPECT_EQ(nullptr, value("v"));
    EXPECT_EQ("&#0;", TextOf(value("cdata")));
    // &#48; and &#x30; both mean the digit 0, and the semicolon after them is ordinary text. The
    // row makes sure that a reference merely containing zeros or standing for the character 0 is
    // not taken for one to U+0000.
    EXPECT_EQ("00;", TextOf(value("ok")));
    CFRelease(list);
}

// A list read from a file is written from the document's own text, and a mutable copy of it
// keeps the entries it has not changed in the document: both must write exactly what a list of
// ordinary dictionaries with the same entries writes, the same change made to a copy of each.
TEST(CFPropertyList, ReadListsAndTheirCopiesWriteWhatOrdinaryDictionariesWrite) {
    // `written`: the list as it is written, where the row shows it ("<null>": refused).
    const struct {
        const char* name;
        // Where hex escapes are followed by digits the literal is split in two, because an escape
        // takes in every hex digit after it. In the long texts x&lt;234567 decodes to 8 bytes with
        // the special one second, so the special byte falls within the first eight; the 0123456789
        // rows put it after them.
        const char* dict;
        // Null means that the row checks only that both kinds of list write the same. A text is
        // given where the exact outcome matters too, without the prolog that Document adds.
        const char* written = nullptr;
    } cases[] = {
        {"in order", "<dict><key>a</key><string>1</string><key>b</key><string>2</string>"
                     "<key>c</key><string></string></dict>"},
        {"out of order, a name repeated",
         "<dict><key>c</key><string>3</string><key>a</key><string>first</string>"
         "<key>b</key><string>2</string><key>a</key><string>last</string></dict>",
         "<dict>\n\t<key>a</key>\n\t<string>last</string>\n\t<key>b</key>\n\t<string>2</string>\n"
         "\t<key>c</key>\n\t<string>3</string>\n</dict>\n"},
        {"escapes and references", "<dict><key>&amp;k&lt;</key><string>&lt;x&gt;&#13;&#10;</string>"
                                   "<key>a</key><string>&#x41;\t</string></dict>"},
        {"keys beyond ASCII, in byte order",
         "<dict><key>\xC3\xA9</key><string>e</string><key>z</key><string>\xF0\x9F\x98\x80</string>"
         "<key>B</key><string>b</string></dict>"},
        {"texts that are not UTF-8 are absent",
         "<dict><key>\xC3\x28</key><string>x</string><key>a</key><string>\xFF</string>"
         "<key>b</key><string>kept</string></dict>",
         "<dict>\n\t<key>b</key>\n\t<string>kept</string>\n</dict>\n"},
        {"a later entry that is absent hides an earlier one",
         "<dict><key>a</key><string>1</string><key>a</key><string>\xED\xA0\x80</string>"
         "<key>b</key><string>2</string><key>b</key><string>\xFF<!-- split --></string></dict>",
         "<dict/>\n"},
        {"NUL references are absent",
         "<dict><key>a&#0;b</key><string>1</string><key>v</key><string>x&#0;y</string></dict>"},
        {"split texts", "<dict><key>a<!-- note --></key><string>x<![CDATA[<y>]]>z</string>"
                        "<key>b</key><string><![CDATA[only]]></string></dict>"},
        {"every kind of value",
         "<dict><key>sub</key><dict><key>y</key><string>2</string><key>x</key><string>1</string>"
         "</dict><key>array</key><array><string>s</string><dict/></array>"
         "<key>int</key><integer>-3</integer><key>real</key><real>2.5</real>"
         "<key>yes</key><true/><key>date</key><date>2024-02-29T12:34:56Z</date>"
         "<key>data</key><data>AAH/</data><key>empty</key><dict/></dict>"},
        {"long texts, each with one byte that is not plain ASCII",
         "<dict><key>a long key name &amp; more</key><string>x&lt;234567 end</string>"
         "<key>b</key><string>x&gt;234567 end</string><key>c</key><string>x&amp;234567</string>"
         "<key>d</key><string>x&#13;234567 end</string><key>e</key><string>x\t234567\n</string>"
         "<key>f</key><string>x\xC3\xA9"
         "234567</string><key>g</key><string>x\xC3\x28"
         "234567</string>"
         "<key>h</key><string>0123456789\x7F end</string>"
         "<key>0123456789\xC3\x28</key><string>not UTF-8</string></dict>",
         "<dict>\n\t<key>a long key name &amp; more</key>\n\t<string>x&lt;234567 end</string>\n"
         "\t<key>b</key>\n\t<string>x&gt;234567 end</string>\n"
         "\t<key>c</key>\n\t<string>x&amp;234567</string>\n"
         "\t<key>d</key>\n\t<string>x&#13;234567 end</string>\n"
         "\t<key>e</key>\n\t<string>x\t234567\n</string>\n"
         "\t<key>f</key>\n\t<string>x\xC3\xA9"
         "234567</string>\n"
         "\t<key>h</key>\n\t<string>0123456789\x7F end</string>\n</dict>\n"},
        {"a control character in the first eight bytes",
         "<dict><key>a</key><string>x&#1;234567 end</string></dict>", "<null>"},
        {"a control character past the first eight bytes",
         "<dict><key>a</key><string>0123456789&#31;</string></dict>", "<null>"},
        {"empty", "<dict/>"},
        {"every entry absent", "<dict><key>\xFF</key><string>x</string></dict>"},
        {"a control character cannot be written",
         "<dict><key>a</key><string>x&#1;y</string></dict>"},
        {"a key with a control character cannot be written",
         "<dict><key>&#27;</key><string>x</string></dict>"},
    };
    // Each edit is made to the copy of the read list and to the copy of the ordinary one.
    const struct {
        const char* name;
        // The function gets a copy it may change freely but must not release. It runs once on each
        // of the two copies, so it must do the same thing both times.
        void (*apply)(CFMutableDictionaryRef copy);
    } edits[] = {
        {"none", [](CFMutableDictionaryRef) {}},
        {"a value set, one added",
         [](CFMutableDictionaryRef copy) {
             // The dictionary retains what it is given, so the strings can be released here. In
             // rows without an entry "a" the first call adds one instead of replacing a value.
             CFStringRef a = Str("a"), added = Str("added"), text = Str("changed");
             CFDictionarySetValue(copy, a, text);
             CFDictionarySetValue(copy, added, text);
             for (CFTypeRef object : {CFTypeRef(a), CFTypeRef(added), CFTypeRef(text)})
                 CFRelease(object);
         }},
        {"an entry removed",
         [](CFMutableDictionaryRef copy) {
             // Some rows have no "b", or one that reads as absent; removing it must then change
             // nothing, for both kinds of copy alike.
             CFStringRef b = Str("b");
             CFDictionaryRemoveValue(copy, b);
             CFRelease(b);
         }},
        {"a value set to one that cannot be written",
         [](CFMutableDictionaryRef copy) {
             // U+0002 cannot be written in XML, so a list that was writable before must now be
             // refused. A writer that reused the text of the source document for this entry would
             // miss that.
             CFStringRef b = Str("b"), text = Str("\x02");
             CFDictionarySetValue(copy, b, text);
             CFRelease(b);
             CFRelease(text);
         }},
    };
    for (const auto& c : cases) {
        const std::string document = Document(c.dict);
        std::string error;
        CFPropertyListRef read = Parse(document, &error);
        ASSERT_NE(nullptr, read) << c.name << ": " << error;
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(document.data()),
                                      static_cast<CFIndex>(document.size()));
        // Mutable containers are ordinary dictionaries that hold every entry as an object.
        CFPropertyListRef ordinary = CFPropertyListCreateFromXMLData(
            nullptr, data, kCFPropertyListMutableContainers, nullptr);
        CFRelease(data);
        ASSERT_NE(nullptr, ordinary) << c.name;
        EXPECT_EQ(Serialise(ordinary), Serialise(read)) << c.name;
        if (c.written != nullptr) {
            const std::string written = c.written;
            // The refusal marker is compared as it stands; any other expected text is first
            // wrapped in the prolog and the plist element.
            EXPECT_EQ(written == "<null>" ? written : Document(written), Serialise(read)) << c.name;
        }
        for (const auto& edit : edits) {
            // Each edit starts from new copies, so the edits don't add up and a failure belongs to
            // the one named in the message.
            CFMutableDictionaryRef readCopy =
                CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(read));
            CFMutableDictionaryRef ordinaryCopy =
                CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(ordinary));
            edit.apply(readCopy);
            edit.apply(ordinaryCopy);
            EXPECT_EQ(Serialise(ordinaryCopy), Serialise(readCopy)) << c.name << ", " << edit.name;
            // Equal text isn't the whole claim: two refused lists both give the marker, and
            // comparing the dictionaries tells whether their entries agree as well.
            EXPECT_TRUE(CFEqual(ordinaryCopy, readCopy)) << c.name << ", " << edit.name;
            CFRelease(readCopy);
            CFRelease(ordinaryCopy);
        }
        // After all the edits the source is written once more. A change that went through a copy
        // into the shared source would show here and not in the comparisons of the copies.
        EXPECT_EQ(Serialise(ordinary), Serialise(read)) << c.name << ": the read list changed";
        CFRelease(ordinary);
        CFRelease(read);
    }
}

// A mutable copy of a read list answers every call as a copy of an ordinary dictionary does,
// before and after changes, and leaves the list it was copied from as it was.
TEST(CFPropertyList, MutableCopiesOfReadListsAnswerLikeOrdinaryCopies) {
    CFPropertyListRef read =
        Parse(Document("<dict><key>a</key><string>1</string><key>b</key><string>2</string>"
                       "<key>c</key><dict><key>k</key><string>v</string></dict></dict>"));
    ASSERT_NE(nullptr, read);
    auto source = static_cast<CFDictionaryRef>(read);
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, source);
    CFStringRef a = Str("a"), b = Str("b"), c = Str("c"), d = Str("d"), one = Str("1"),
                other = Str("other");
    // The entries as "name=value" (the value's text, or its kind), in name order.
    auto entries = [](CFDictionaryRef dict) {
        // The order in which a dictionary hands out its entries is not fixed, so they are
        // collected and sorted before they are joined. The vector travels through the context
        // pointer because the callback is a plain C function and can capture nothing.
        std::vector<std::string> listed;
        CFDictionaryApplyFunction(
            dict,
            [](const void* key, const void* value, void* context) {
                static_cast<std::vector<std::string>*>(context)->push_back(
                    TextOf(key) + "=" +
                    (CFGetTypeID(value) == CFStringGetTypeID() ? TextOf(value) : "dict"));
            },
            &listed);
        std::sort(listed.begin(), listed.end());
        std::string joined;
        for (const std::string& entry : listed)
            joined += entry + " ";
        // The count is asked for separately from the enumeration, so the text shows it if the two
        // disagree, for example when a removed entry is still counted.
        return joined + "count " + std::to_string(CFDictionaryGetCount(dict));
    };
    EXPECT_EQ("a=1 b=2 c=dict count 3", entries(copy));
    EXPECT_TRUE(CFEqual(source, copy));
    CFDictionaryAddValue(copy, a, other); // present: not replaced
    // Unlike adding, setting replaces a present value; the new name d is then put in by adding,
    // which works because it is absent.
    CFDictionarySetValue(copy, b, other);
    CFDictionaryAddValue(copy, d, one);
    EXPECT_EQ("a=1 b=other c=dict d=1 count 4", entries(copy));
    // The same object must come back, not just an equal text, since the dictionary holds the very
    // string it was given.
    EXPECT_EQ(other, CFDictionaryGetValue(copy, b));
    EXPECT_EQ(CFDictionaryGetValue(source, c), CFDictionaryGetValue(copy, c)); // shared, not copied
    EXPECT_FALSE(CFEqual(source, copy));
    // The two removals differ in kind: a came from the source list, d exists only in the copy.
    // Both must vanish from lookup, enumeration and count.
    CFDictionaryRemoveValue(copy, a);
    CFDictionaryRemoveValue(copy, d);
    EXPECT_EQ("b=other c=dict count 2", entries(copy));
    // A name taken from the source and then removed must be able to return, and be counted once.
    CFDictionarySetValue(copy, a, one);
    EXPECT_EQ("a=1 b=other c=dict count 3", entries(copy));
    EXPECT_EQ("a=1 b=2 c=dict count 3", entries(source));

    CFMutableDictionaryRef emptied = CFDictionaryCreateMutableCopy(nullptr, 0, source);
    // Emptying has to hide the source's entries too, which is why a lookup of "a" follows the
    // count.
    CFDictionaryRemoveAllValues(emptied);
    EXPECT_EQ("count 0", entries(emptied));
    EXPECT_EQ(nullptr, CFDictionaryGetValue(emptied, a));
    CFRelease(emptied);

    // The copy keeps what it took from the list after the list is released.
    CFMutableDictionaryRef survivor = CFDictionaryCreateMutableCopy(nullptr, 0, source);
    // From here on "source" points to a released object and must not be used; the survivor and the
    // changed copy have to live on what they retained.
    CFRelease(read);
    EXPECT_EQ("a=1 b=2 c=dict count 3", entries(survivor));
    EXPECT_EQ("a=1 b=other c=dict count 3", entries(copy));
    CFRelease(survivor);
    CFRelease(copy);
    for (CFTypeRef object :
         {CFTypeRef(a), CFTypeRef(b), CFTypeRef(c), CFTypeRef(d), CFTypeRef(one), CFTypeRef(other)})
        CFRelease(object);
}

// A list read once may be shared by threads (the cache of preference files hands one root to
// every reader): writing it, and writing copies changed in one entry, while other threads look
// values up, gives each of them what it gives alone.
TEST(PropertyListThreads, ReadListIsWrittenCopiedAndReadFromSeveralThreadsAtOnce) {
    // The array and the nested dictionary come first and are out of name order, and each holds
    // something, so the threads also meet values that are containers themselves.
    std::string dict = "<dict><key>array</key><array><integer>1</integer></array>"
                       "<key>sub</key><dict><key>k</key><string>v</string></dict>";
    for (int i = 0; i < 50; ++i)
        dict += "<key>name" + std::to_string(i) + "</key><string>text " + std::to_string(i) +
                "</string><key>number" + std::to_string(i) + "</key><integer>" + std::to_string(i) +
                "</integer>";
    CFPropertyListRef read = Parse(Document(dict + "</dict>"));
    ASSERT_NE(nullptr, read);
    auto root = static_cast<CFDictionaryRef>(read);
    CFStringRef changedName = Str("name7"), changedText = Str("changed");
    // What each kind of call gives alone, before the threads share the list.
    const std::string written = Serialise(read);
    CFMutableDictionaryRef alone = CFDictionaryCreateMutableCopy(nullptr, 0, root);
    CFDictionarySetValue(alone, changedName, changedText);
    const std::string changed = Serialise(alone);
    CFRelease(alone);
    // Serialising and copying may already have built values inside this object, so it is dropped
    // and the same text is read anew; the pointer to the root has to be set again as well.
    CFRelease(read);
    read = Parse(Document(dict + "</dict>")); // nothing built yet: the threads build it
    root = static_cast<CFDictionaryRef>(read);

    // The threads only add to this counter and the main thread reports once at the end. It is
    // atomic because several of them may add at the same time.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The remainder splits the six threads into three kinds of two: 0 and 3 write the
                // shared root, 1 and 4 change and write copies, 2 and 5 look values up.
                if (t % 3 == 0) {
                    mismatches += Serialise(root) != written;
                } else if (t % 3 == 1) {
                    // The copy belongs to this thread alone. The shared root is never changed,
                    // which is the condition for using it from several threads without a lock.
                    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, root);
                    CFDictionarySetValue(copy, changedName, changedText);
                    mismatches += Serialise(copy) != changed;
                    CFRelease(copy);
                } else {
                    // As 7 and 50 have no common factor, the 20 rounds of a thread ask for 20
                    // different names. Thread 2 starts with number2, number9 and number16, and in
                    // round 7 wraps from 51 to number1.
                    CFStringRef name = Str("number" + std::to_string((round * 7 + t) % 50));
                    mismatches +=
                        CFGetTypeID(CFDictionaryGetValue(root, name)) != CFNumberGetTypeID();
                    // The 102 are 50 names and 50 numbers plus the array and the nested
                    // dictionary.
                    mismatches += CFDictionaryGetCount(root) != 102;
                    CFRelease(name);
                }
            }
        });
    // The counter is final only after the joins, and the strings and the list released below are
    // used by the threads until then.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, mismatches.load());
    CFRelease(changedName);
    CFRelease(changedText);
    CFRelease(read);
}

TEST(CFPropertyList, ReadsBinaryListsMadeByLibplist) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "name", plist_new_string("value\r\n"));
    plist_dict_set_item(root, "count", plist_new_uint(7));
    plist_t sub = plist_new_dict();
    plist_dict_set_item(sub, "k", plist_new_string("v"));
    // Setting an item hands it to the dictionary, so freeing the root later frees "sub" and its
    // string too; a separate free would be a second one.
    plist_dict_set_item(root, "sub", sub);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The tree can go once it has been turned into bytes, since the buffer is an allocation of its
    // own.
    plist_free(root);
    ASSERT_NE(nullptr, bytes);
    // A binary list contains zero bytes, so the copy is made by length. After it the C buffer can
    // be freed, and Parse works on the copy.
    std::string binary(bytes, length);
    std::free(bytes);

    std::string error;
    CFPropertyListRef list = Parse(binary, &error);
    ASSERT_NE(nullptr, list) << error;
    auto dict = static_cast<CFDictionaryRef>(list);
    CFStringRef name = Str("name");
    // The binary form stores text without any XML line-end rules, so CR and LF must arrive exactly
    // as they were put in.
    EXPECT_EQ("value\r\n", TextOf(CFDictionaryGetValue(dict, name)));
    EXPECT_EQ(3, CFDictionaryGetCount(dict));
    CFRelease(name);
    CFRelease(list);
}

} // namespace
