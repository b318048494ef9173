/*
 * Builds small bundle folders on disk and checks how CFBundle opens them, finds their executable
 * and looks up functions in it. The fixture lays out Contents, Info.plist and a copy of a prebuilt
 * library, then loads the bundle and calls the library's function; an answer of 42 proves that the
 * right file was found and loaded. Tables of cases vary the Info.plist and the executable's file
 * name, so a row passes or fails by which file the lookup settles on.
 */
#include <CoreFoundation/CoreFoundation.h>

#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The length is passed in bytes, and the last argument marks the URL as a folder without looking
// at the disk. The caller owns the result and must release it.
CFURLRef FolderURL(const fs::path& path) {
    const std::string text = path.string();
    return CFURLCreateFromFileSystemRepresentation(nullptr,
                                                   reinterpret_cast<const UInt8*>(text.data()),
                                                   static_cast<CFIndex>(text.size()), true);
}

class CFBundleTest : public ::testing::Test {
protected:
    void SetUp() override {}

    // A bundle folder at root/name; `infoPlistExecutable` null writes no Info.plist, and
    // `executableFile` (relative to Contents/MacOS) receives a copy of the fixture library.
    fs::path MakeBundle(const std::string& name, const char* infoPlistExecutable,
                        const char* executableFile) {
        // Use a fresh name for each bundle within a test: the folders share root_, and copy_file
        // throws if its target exists.
        const fs::path bundle = root_ / name;
        fs::create_directories(bundle / "Contents/MacOS");
        if (infoPlistExecutable != nullptr) {
            std::ofstream(bundle / "Contents/Info.plist")
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                   "\t<key>CFBundleName</key>\n\t<string>x</string>\n"
                   "\t<key>CFBundleExecutable</key>\n\t<string>"
                << infoPlistExecutable << "</string>\n</dict>\n</plist>\n";
        }
        if (executableFile != nullptr)
            fs::copy_file(ZB_BUNDLE_FIXTURE_PATH, bundle / "Contents/MacOS" / executableFile);
        return bundle;
    }

    // Whether the bundle at `path` exports the fixture's function, and it answers.
    static bool ExportsFixture(const fs::path& path) {
        CFURLRef url = FolderURL(path);
        CFBundleRef bundle = CFBundleCreate(nullptr, url);
        // A CFSTR constant is not owned here, so it is the one object that gets no CFRelease.
        CFStringRef name = CFSTR("ZbBundleFixtureAnswer");
        void* function = CFBundleGetFunctionPointerForName(bundle, name);
        // The call comes before the bundle is released, while the code behind the pointer is still
        // held. The null check has to come first, as a failed lookup is an expected result.
        const bool answers = function != nullptr && reinterpret_cast<int (*)()>(function)() == 42;
        CFRelease(bundle);
        CFRelease(url);
        return answers;
    }

    // Must be declared before root_, which is initialised from it; members are initialised in the
    // order of declaration. The running test's name keeps the folders of different tests apart.
    zb::test::ScratchFolder scratch_{
        std::string("CFBundleTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path root_ = scratch_.path();
};

TEST_F(CFBundleTest, CreatesBundlesForExistingFoldersOnly) {
    std::ofstream(root_ / "file") << "x";
    struct Case {
        const char* name;
        bool isBundle;
    } cases[] = {{"", true}, {"file", false}, {"missing", false}};
    // The empty name stands for root_ itself, which has no Contents folder and still counts as a
    // bundle.
    for (const Case& c : cases) {
        CFURLRef url = FolderURL(root_ / c.name);
        CFBundleRef bundle = CFBundleCreate(nullptr, url);
        EXPECT_EQ(c.isBundle, bundle != nullptr) << c.name;
        if (bundle != nullptr) {
            EXPECT_EQ(CFBundleGetTypeID(), CFGetTypeID(bundle));
            CFRelease(bundle);
        }
        CFRelease(url);
    }
    EXPECT_EQ(nullptr, CFBundleCreate(nullptr, nullptr));
}

TEST_F(CFBundleTest, FindsTheExecutableThroughInfoPlistOrTheBundleName) {
    // Without an Info.plist the executable is the folder's name less its extension, so
    // Fallback.bundle loads Fallback. Once the key is there, that fallback is off:
    // NamedButMissing.bundle holds a good library under its own name, but the key says Engine and
    // the lookup fails. The same goes for the names "." and "".
    struct Case {
        const char* bundle;
        const char* infoPlistExecutable; // null: no Info.plist
        const char* executableFile;      // null: none
        bool exportsFunction;
    } cases[] = {
        {"Named.bundle", "Engine", "Engine", true},
        {"Fallback.bundle", nullptr, "Fallback", true},
        {"NamedButMissing.bundle", "Engine", "NamedButMissing", false},
        {"NoExecutable.bundle", nullptr, nullptr, false},
        {"Escaping.bundle", "../Escaping.bundle/Contents/MacOS/Escaping", "Escaping", false},
        {"Dot.bundle", ".", "Dot", false},
        {"Empty.bundle", "", "Empty", false},
    };
    for (const Case& c : cases) {
        const fs::path bundle = MakeBundle(c.bundle, c.infoPlistExecutable, c.executableFile);
        EXPECT_EQ(c.exportsFunction, ExportsFixture(bundle)) << c.bundle;
    }
}

// Info.plist reads as any other reader of property lists reads it: the last of two keys, a
// <dict> without its <plist> element, a name that is not UTF-8 as no key, the binary form.
TEST_F(CFBundleTest, ReadsInfoPlistAsThePropertyListReaderDoes) {
    using namespace std::string_literals;
    // The file name shows which reading won: KeyTwice.bundle has Engine but no First, while
    // NotUtf8.bundle falls back to its folder's name. The binary text needs the s suffix to keep
    // its NULs, and its literals are split because a letter such as C or E right after a hex
    // escape would be read as part of it.
    struct Case {
        const char* bundle;
        std::string infoPlist;
        const char* executableFile;
    } cases[] = {
        {"KeyTwice.bundle",
         "<plist><dict><key>CFBundleExecutable</key><string>First</string>"
         "<key>CFBundleExecutable</key><string>Engine</string></dict></plist>",
         "Engine"},
        {"BareDictionary.bundle",
         "<dict><key>CFBundleExecutable</key><string>Engine</string></dict>", "Engine"},
        {"NotUtf8.bundle",
         "<plist><dict><key>CFBundleExecutable</key><string>\xff</string></dict></plist>",
         "NotUtf8"},
        // { "CFBundleExecutable": "Engine" }: objects at 8, 11 and 32, the offsets at 39.
        {"Binary.bundle",
         "bplist00\xd1\x01\x02\x5f\x10\x12"
         "CFBundleExecutable\x56"
         "Engine\x08\x0b\x20"
         "\0\0\0\0\0\0\x01\x01\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x27"s,
         "Engine"},
    };
    for (const Case& c : cases) {
        // Passing null leaves Info.plist to the next line, which writes the case's bytes
        // unchanged; MakeBundle has to run first because it creates Contents.
        const fs::path bundle = MakeBundle(c.bundle, nullptr, c.executableFile);
        std::ofstream(bundle / "Contents/Info.plist", std::ios::binary) << c.infoPlist;
        EXPECT_TRUE(ExportsFixture(bundle)) << c.bundle;
    }
}

TEST_F(CFBundleTest, LookUpFailsForAMissingSymbolANullNameOrANotLoadableFile) {
    const fs::path bundle = MakeBundle("Engine.bundle", "Engine", "Engine");
    // The executable that Info.plist names will exist but is plain text, so the failure comes from
    // loading it and not from finding it.
    const fs::path textBundle = MakeBundle("Text.bundle", "Text", nullptr);
    std::ofstream(textBundle / "Contents/MacOS/Text") << "not a shared object";
    CFURLRef url = FolderURL(bundle);
    CFBundleRef engine = CFBundleCreate(nullptr, url);
    // Each of these three lookups has a single thing wrong: an unknown symbol, a null name, then a
    // null bundle with a name that the fixture does export.
    EXPECT_EQ(nullptr, CFBundleGetFunctionPointerForName(engine, CFSTR("NoSuchFunction")));
    EXPECT_EQ(nullptr, CFBundleGetFunctionPointerForName(engine, nullptr));
    EXPECT_EQ(nullptr, CFBundleGetFunctionPointerForName(nullptr, CFSTR("ZbBundleFixtureAnswer")));
    EXPECT_FALSE(ExportsFixture(textBundle));
    CFRelease(engine);
    CFRelease(url);
}

} // namespace
