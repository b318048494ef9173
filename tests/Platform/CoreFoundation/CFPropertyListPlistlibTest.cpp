// CPython's own plistlib test data (its TESTDATA lists, XML and binary, as Debian's
// libpython3.11-testsuite ships them) read by our reader and written back by our writers, in
// XML and in the binary form, must load in plistlib equal to what plistlib reads from the
// originals. Keyed-archive identifiers
// are the one exception: the store leaves them out, so plistlib's side drops them too.
#include "Support/ScratchFolder.h"

#include "CoreFoundation/CFPropertyListFormats.h"
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Debian's interpreter is the one that has the test data (another python3 on PATH may not).
constexpr const char* kPython = "/usr/bin/python3";

// argv[1]: a folder. "write" stores each TESTDATA list as <name>.plist and prints the names;
// "compare" prints, for each name and each of <name>.ours.xml and <name>.ours.binary (written by
// the test), "same" or both values when it differs from the original.
const char* const kScript = R"(
import os, sys, plistlib
from test.test_plistlib import TESTDATA

def without_uids(value):
    if isinstance(value, plistlib.UID):
        return None
    if isinstance(value, dict):
        kept = {key: without_uids(item) for key, item in value.items()}
        return {key: item for key, item in kept.items() if item is not None}
    if isinstance(value, list):
        items = [without_uids(item) for item in value]
        return None if any(item is None for item in items) else items
    return value

mode, folder = sys.argv[1], sys.argv[2]
for fmt, data in TESTDATA.items():
    name = getattr(fmt, 'name', str(fmt))
    path = os.path.join(folder, name)
    if mode == 'write':
        with open(path + '.plist', 'wb') as f:
            f.write(data)
        print(name)
        continue
    expected = without_uids(plistlib.loads(data))
    for form in ('xml', 'binary'):
        ours = None
        if os.path.exists(path + '.ours.' + form):
            with open(path + '.ours.' + form, 'rb') as f:
                ours = plistlib.load(f)
        print(name, form, 'same' if ours == expected else repr(expected) + ' != ' + repr(ours))
)";

std::string RunScript(const fs::path& script, const std::string& mode, const fs::path& folder) {
    const std::string command = std::string(kPython) + " '" + script.string() + "' " + mode + " '" +
                                folder.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "<cannot run " + command + ">";
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int status = ::pclose(pipe);
    if (status != 0)
        output += "<exit status " + std::to_string(status) + ">";
    return output;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CFPropertyListPlistlib, PythonsTestDataReadsAsPlistlibReadsIt) {
    zb::test::ScratchFolder folder("plistlib-testdata");
    const fs::path script = folder / "testdata.py";
    std::ofstream(script) << kScript;
    const std::string names = RunScript(script, "write", folder.path());
    ASSERT_NE(std::string::npos, names.find("FMT_BINARY"))
        << names << "(tools/bootstrap.sh installs libpython3.11-testsuite)";

    std::string expected;
    size_t start = 0;
    for (size_t end; (end = names.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = names.substr(start, end - start);
        expected += name + " xml same\n" + name + " binary same\n";
        const std::string bytes = ReadFile(folder / (name + ".plist"));
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                      static_cast<CFIndex>(bytes.size()));
        CFPropertyListRef list =
            CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
        CFRelease(data);
        EXPECT_NE(nullptr, list) << name;
        if (list == nullptr)
            continue;
        for (const auto form :
             {zb::cf::PropertyListFormat::XML, zb::cf::PropertyListFormat::Binary}) {
            const bool xml = form == zb::cf::PropertyListFormat::XML;
            CFDataRef written = zb::cf::CreatePropertyListData(list, form, nullptr);
            ASSERT_NE(nullptr, written) << name << (xml ? " xml" : " binary");
            std::ofstream(folder / (name + (xml ? ".ours.xml" : ".ours.binary")), std::ios::binary)
                .write(reinterpret_cast<const char*>(CFDataGetBytePtr(written)),
                       CFDataGetLength(written));
            CFRelease(written);
        }
        CFRelease(list);
    }
    EXPECT_EQ(expected, RunScript(script, "compare", folder.path()));
}

// A text split by a CDATA section, a comment or a processing instruction keeps every piece of
// its character data, whitespace alone included, as plistlib (through expat) reads it.
TEST(CFPropertyListPlistlib, TextsBesideMarkupKeepTheirWhitespaceAsPlistlibReadsThem) {
    const struct {
        const char* name;
        const char* body; // of the root <dict>
    } documents[] = {
        {"space-before-cdata-key", "<key> <![CDATA[a]]></key><string>x</string>"},
        {"space-before-comment", "<key>k</key><string> <!--c-->b</string>"},
        {"spaces-around-cdata", "<key>k</key><string>a<![CDATA[ ]]> </string>"},
        {"spaces-around-pi", "<key>k</key><string> <?pi x?> </string>"},
        {"lines-around-comment-key", "<key>\n<!--c-->\nk</key><string>v</string>"},
        {"markup-in-cdata", "<key>k</key><string>\t<![CDATA[<x>]]>\n</string>"},
        {"indented-with-comments",
         "\n\t<!-- c -->\n\t<key>k</key>\n\t<string>v</string>\n\t<key>n</key>"
         "\n\t<integer> <!--c--> 5 </integer>\n\t<key>a</key><array> <!--c--> <string> s "
         "</string> </array>\n"},
    };
    zb::test::ScratchFolder folder("plistlib-whitespace");
    const fs::path script = folder / "compare.py";
    std::ofstream(script) << R"(
import plistlib, sys
for name in sys.argv[1:]:
    theirs = plistlib.load(open(name + '.plist', 'rb'))
    ours = plistlib.load(open(name + '.ours.xml', 'rb'))
    print(name.rsplit('/', 1)[-1], 'same' if ours == theirs else repr(theirs) + ' != ' + repr(ours))
)";
    std::string arguments, expected;
    for (const auto& document : documents) {
        const fs::path base = folder / document.name;
        const std::string bytes =
            std::string(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") +
            document.body + "</dict></plist>\n";
        std::ofstream(base.string() + ".plist", std::ios::binary) << bytes;
        CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                      static_cast<CFIndex>(bytes.size()));
        CFPropertyListRef list =
            CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
        CFRelease(data);
        ASSERT_NE(nullptr, list) << document.name;
        CFDataRef xml = CFPropertyListCreateXMLData(nullptr, list);
        CFRelease(list);
        ASSERT_NE(nullptr, xml) << document.name;
        std::ofstream(base.string() + ".ours.xml", std::ios::binary)
            .write(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), CFDataGetLength(xml));
        CFRelease(xml);
        arguments += " '" + base.string() + "'";
        expected += std::string(document.name) + " same\n";
    }
    const std::string command = std::string(kPython) + " '" + script.string() + "'" + arguments;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    ::pclose(pipe);
    EXPECT_EQ(expected, output);
}

} // namespace
