// The binary property-list reader: values it cannot carry, integers, structure checks, and
// hostile lists read in a child process under a memory limit.
#include "Support/BinaryPropertyList.h"
#include "Support/ChildProcess.h"
#include "Support/PropertyListText.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace bp = zb::test::bplist;
using namespace std::string_literals;

using zb::test::Parse;
using zb::test::Serialise;

CFTypeRef ValueOf(CFDictionaryRef dict, const std::string& name) {
    CFStringRef key =
        CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(name.data()),
                                static_cast<CFIndex>(name.size()), kCFStringEncodingUTF8, false);
    CFTypeRef value = CFDictionaryGetValue(dict, key);
    CFRelease(key);
    return value;
}

std::string TextOf(CFTypeRef string) {
    const char* text =
        CFStringGetCStringPtr(static_cast<CFStringRef>(string), kCFStringEncodingUTF8);
    return text == nullptr ? "<null>" : text;
}

// A root dictionary whose entry "ok" reads "kept", beside the entries of `extra` (key and
// value objects, appended after the four objects below).
std::string DictWithOkAnd(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> objects = {"", bp::Ascii("ok"), bp::Ascii("kept")};
    std::vector<uint64_t> keys = {1}, values = {2};
    for (const auto& [key, value] : extra) {
        keys.push_back(objects.size());
        objects.push_back(key);
        values.push_back(objects.size());
        objects.push_back(value);
    }
    objects[0] = bp::Dict(keys, values);
    return bp::Assemble(objects);
}

// A key or string with U+0000, text that is not Unicode, or a keyed-archive identifier cannot
// be carried by the store's XML files: that entry reads as absent and leaves no trace in a
// rewrite, and the rest of the list reads normally. Keys once cut at their NUL ("a\0b" and
// "a\0c" both read as "a") must not meet either.
TEST(CFPropertyListBinary, EntriesThatCannotBeCarriedAreLeftOut) {
    const std::string nulString = bp::Ascii("v\0w"s);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"an ASCII key with a NUL", DictWithOkAnd({{bp::Ascii("a\0"s), bp::Ascii("x")}})},
        {"a UTF-16 key with a NUL", DictWithOkAnd({{bp::Utf16(u"a\0"s), bp::Ascii("x")}})},
        {"keys that differ after a NUL", DictWithOkAnd({{bp::Ascii("a\0b"s), bp::Ascii("1")},
                                                        {bp::Ascii("a\0c"s), bp::Ascii("2")}})},
        {"an ASCII string with a NUL", DictWithOkAnd({{bp::Ascii("a"), nulString}})},
        {"a UTF-16 string with a NUL", DictWithOkAnd({{bp::Ascii("a"), bp::Utf16(u"v\0w"s)}})},
        {"a lone UTF-16 surrogate", DictWithOkAnd({{bp::Ascii("a"), bp::Utf16(u"\xD800"s)}})},
        {"ASCII bytes that are not UTF-8", DictWithOkAnd({{bp::Ascii("a"), bp::Ascii("\xC3(")}})},
        {"a keyed-archive identifier", DictWithOkAnd({{bp::Ascii("a"), bp::Uid(1)}})},
        // An array holding such a text is refused as a whole, as the XML reader does.
        {"an array holding a string with a NUL",
         bp::Assemble({bp::Dict({1, 3}, {2, 4}), bp::Ascii("ok"), bp::Ascii("kept"), bp::Ascii("a"),
                       bp::Array({5}), nulString})},
    };
    for (const Case& c : cases) {
        std::string error;
        CFPropertyListRef list = Parse(c.bytes, &error);
        ASSERT_NE(nullptr, list) << c.what << ": " << error;
        ASSERT_EQ(CFDictionaryGetTypeID(), CFGetTypeID(list)) << c.what;
        auto dict = static_cast<CFDictionaryRef>(list);
        EXPECT_EQ(1, CFDictionaryGetCount(dict)) << c.what;
        EXPECT_EQ("kept", TextOf(ValueOf(dict, "ok"))) << c.what;
        EXPECT_EQ(nullptr, ValueOf(dict, "a")) << c.what;
        EXPECT_EQ(std::string::npos, Serialise(list).find("<key>a")) << c.what;
        CFRelease(list);
    }
}

// Integers of 1, 2 and 4 bytes are unsigned, of 8 bytes signed; 16 bytes carry the values
// from 2^63 to 2^64-1, which read as the same unsigned value (as the XML reader gives them)
// rather than as negative numbers, and which a rewrite keeps.
TEST(CFPropertyListBinary, IntegersReadAsTheValueTheyHold) {
    struct Case {
        const char* what;
        std::string object;
        const char* written; // null: the list is refused
    } cases[] = {
        {"one byte", bp::Integer(255), "255"},
        {"two bytes", bp::Integer(65535), "65535"},
        {"four bytes", bp::Integer(4294967295u), "4294967295"},
        {"eight bytes, negative", "\x13" + bp::BigEndian(static_cast<uint64_t>(-5), 8), "-5"},
        {"eight bytes, largest", bp::Integer(9223372036854775807u), "9223372036854775807"},
        {"sixteen bytes, 2^63 + 44", bp::Integer128(0, 9223372036854775852u),
         "9223372036854775852"},
        {"sixteen bytes, 2^64 - 1", bp::Integer128(0, ~0ull), "18446744073709551615"},
        {"sixteen bytes, small", bp::Integer128(0, 44), "44"},
        {"sixteen bytes, negative", bp::Integer128(~0ull, static_cast<uint64_t>(-5)), "-5"},
        {"sixteen bytes, 2^64", bp::Integer128(1, 0), nullptr},
        {"sixteen bytes, below -2^63", bp::Integer128(~0ull, 5), nullptr},
        {"thirty-two bytes", "\x15" + std::string(32, '\0'), nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        CFPropertyListRef list = Parse(bp::Assemble({bp::Array({1}), c.object}), &error);
        if (c.written == nullptr) {
            EXPECT_EQ(nullptr, list) << c.what;
            EXPECT_FALSE(error.empty()) << c.what;
        } else {
            ASSERT_NE(nullptr, list) << c.what << ": " << error;
            EXPECT_NE(std::string::npos,
                      Serialise(list).find("<integer>"s + c.written + "</integer>"))
                << c.what << ": " << Serialise(list);
        }
        if (list != nullptr)
            CFRelease(list);
    }
}

// Both readers draw the line at the same depth: 513 nested arrays read, 514 are refused.
TEST(CFPropertyListBinary, NestsAsDeepAsTheXMLReader) {
    for (int levels : {513, 514}) {
        std::vector<std::string> objects;
        for (int i = 0; i + 1 < levels; ++i)
            objects.push_back(bp::Array({static_cast<uint64_t>(i + 1)}, 2));
        objects.push_back(bp::Array({}, 2));
        std::string xml = "<plist version=\"1.0\">";
        for (int i = 0; i < levels; ++i)
            xml += "<array>";
        for (int i = 0; i < levels; ++i)
            xml += "</array>";
        xml += "</plist>";
        for (const std::string& bytes : {bp::Assemble(objects, 0, 2), xml}) {
            CFPropertyListRef list = Parse(bytes);
            EXPECT_EQ(levels == 513, list != nullptr)
                << levels << " levels, " << bytes.substr(0, 6);
            if (list != nullptr)
                CFRelease(list);
        }
    }
}

TEST(CFPropertyListBinary, RefusesMalformedListsWithADescription) {
    const std::string one = "bplist00\x09"; // a header and one object (true) at offset 8
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"header only", "bplist00"},
        {"trailer cut short", bp::Assemble({bp::Ascii("a text of some length")}).substr(0, 60)},
        {"offset entries of no width", one + "\x08" + bp::Trailer(0, 1, 1, 0, 9)},
        {"references nine bytes wide", one + "\x08" + bp::Trailer(1, 9, 1, 0, 9)},
        {"no objects", one + "\x08" + bp::Trailer(1, 1, 0, 0, 9)},
        {"top object past the count", one + "\x08" + bp::Trailer(1, 1, 1, 1, 9)},
        {"offset table past the end", one + "\x08" + bp::Trailer(1, 1, 1, 0, 10)},
        {"object inside the header", one + "\x02" + bp::Trailer(1, 1, 1, 0, 9)},
        {"object inside the trailer", one + "\x0A" + bp::Trailer(1, 1, 1, 0, 9)},
        {"reference past the count", bp::Assemble({bp::Array({5})})},
        {"key that is not a string", bp::Assemble({bp::Dict({1}, {1}), bp::Integer(1)})},
        {"set", bp::Assemble({"\xC0"})},
        {"null", bp::Assemble({"\x00"s})},
        {"fill byte", bp::Assemble({"\x0F"})},
        {"unknown marker", bp::Assemble({"\x70"})},
        {"two-byte real", bp::Assemble({"\x21\x00\x00"s})},
        {"count that is no integer", bp::Assemble({"\xAF\x09"})},
        {"string past its end", bp::Assemble({bp::Marker(0x5, 100) + "ab"})},
        {"text that cannot be carried at the root", bp::Assemble({bp::Ascii("a\0"s)})},
        {"array that holds itself", bp::Assemble({bp::Array({0})})},
        {"dictionary that holds itself", bp::Assemble({bp::Dict({1}, {0}), bp::Ascii("k")})},
    };
    for (const Case& c : cases) {
        std::string error;
        CFPropertyListRef list = Parse(c.bytes, &error);
        EXPECT_EQ(nullptr, list) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        if (list != nullptr)
            CFRelease(list);
    }
}

// The hostile shapes of binary lists, each at most 1 MB: reading one must neither crash, nor
// hang, nor build more objects than the input can justify. Each is read in a child process
// whose address space is limited to 256 MB (the sanitizers reserve far more than that up
// front, so under them the limit is left out) and which an alarm ends after a minute.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

std::string DeepList(int levels) {
    std::vector<std::string> objects;
    for (int i = 0; i + 1 < levels; ++i)
        objects.push_back(bp::Array({static_cast<uint64_t>(i + 1)}, 4));
    objects.push_back(bp::Array({}, 4));
    return bp::Assemble(objects, 0, 4);
}

std::string WideDictionary(int entries) {
    std::vector<std::string> objects = {"", bp::Ascii("v")};
    std::vector<uint64_t> keys, values;
    for (int i = 0; i < entries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%05d", i);
        keys.push_back(objects.size());
        values.push_back(1);
        objects.push_back(bp::Ascii(name));
    }
    objects[0] = bp::Dict(keys, values, 4);
    return bp::Assemble(objects, 0, 4);
}

// Each level's array holds the next level's twice: 2^levels leaves from a few hundred bytes.
std::string SharedReferences(int levels) {
    std::vector<std::string> objects;
    for (int i = 0; i < levels; ++i)
        objects.push_back(bp::Array({static_cast<uint64_t>(i + 1), static_cast<uint64_t>(i + 1)}));
    objects.push_back(bp::Ascii("x"));
    return bp::Assemble(objects);
}

std::string Ring(int arrays) {
    std::vector<std::string> objects;
    for (int i = 0; i < arrays; ++i)
        objects.push_back(bp::Array({static_cast<uint64_t>((i + 1) % arrays)}, 2));
    return bp::Assemble(objects, 0, 2);
}

// Data objects whose bytes hold the start of the next one, each running to the end of the
// region: a few hundred kilobytes that would copy out as gigabytes.
std::string OverlappingData(int count) {
    const uint64_t region = 6ull * static_cast<uint64_t>(count);
    std::string list = "bplist00";
    std::string table;
    std::vector<uint64_t> refs;
    for (int k = 0; k < count; ++k) {
        table += bp::BigEndian(list.size(), 4);
        list += "\x4F\x12" + bp::BigEndian(region - 6ull * static_cast<uint64_t>(k) - 6, 4);
        refs.push_back(static_cast<uint64_t>(k));
    }
    table += bp::BigEndian(list.size(), 4);
    list += bp::Array(refs, 4);
    const uint64_t tableOffset = list.size();
    return list + table +
           bp::Trailer(4, 4, static_cast<uint64_t>(count) + 1, static_cast<uint64_t>(count),
                       tableOffset);
}

// An array of `count` items, each its own entry of the offset table, all at one offset.
std::string EntriesAtOneOffset(uint64_t count) {
    std::vector<uint64_t> refs;
    for (uint64_t i = 1; i <= count; ++i)
        refs.push_back(i);
    const std::string root = bp::Array(refs, 3);
    std::string list = "bplist00" + root + "\xA0";
    std::string table = bp::BigEndian(8, 4);
    for (uint64_t i = 1; i <= count; ++i)
        table += bp::BigEndian(8 + root.size(), 4);
    const uint64_t tableOffset = list.size();
    return list + table + bp::Trailer(4, 3, count + 1, 0, tableOffset);
}

TEST(CFPropertyListBinary, HostileListsEndInBoundedTimeAndMemory) {
    const std::string one = "bplist00\x09";
    struct Case {
        const char* what;
        std::string bytes;
        int expected; // what the child ends with: 0 refused, 1 read
    } cases[] = {
        {"90,000 nested arrays", DeepList(90000), 0},
        {"a dictionary of 50,000 keys", WideDictionary(50000), 1},
        {"an array shared twice at each of 40 levels", SharedReferences(40), 0},
        {"an array that holds itself", bp::Assemble({bp::Array({0})}), 0},
        {"a ring of 500 arrays", Ring(500), 0},
        {"an array of 2^62 items", bp::Assemble({"\xAF" + bp::Integer(1ull << 62)}), 0},
        {"a dictionary of 2^31 entries", bp::Assemble({"\xDF" + bp::Integer(1ull << 31)}), 0},
        {"data of 2^40 bytes", bp::Assemble({"\x4F" + bp::Integer(1ull << 40)}), 0},
        {"a UTF-16 string of 2^62 units", bp::Assemble({"\x6F" + bp::Integer(1ull << 62)}), 0},
        {"an object offset past the end",
         one + bp::BigEndian(0xFFFFFFF0, 4) + bp::Trailer(4, 1, 1, 0, 9), 0},
        {"2^60 objects", one + bp::BigEndian(8, 4) + bp::Trailer(4, 1, 1ull << 60, 0, 9), 0},
        {"an offset table at 2^63", one + bp::BigEndian(8, 4) + bp::Trailer(4, 1, 1, 0, 1ull << 63),
         0},
        {"40,000 overlapping data objects", OverlappingData(40000), 0},
        {"140,000 offset-table entries at one offset", EntriesAtOneOffset(140000), 1},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.bytes.size(), 1u << 20) << c.what;
        zb::test::ChildProcess child([&](const zb::test::ChildProcess::Link&) {
            if (!kUnderSanitizer) {
                const rlimit memory = {256u << 20, 256u << 20};
                ::setrlimit(RLIMIT_AS, &memory);
            }
            ::alarm(60);
            CFPropertyListRef list = Parse(c.bytes);
            if (list == nullptr)
                return 0;
            CFRelease(list);
            return 1;
        });
        ASSERT_TRUE(child.Started()) << c.what;
        EXPECT_EQ(c.expected, child.Wait()) << c.what << " (128 + n: ended by signal n)";
    }
}

} // namespace
