/*
 * Checks path helpers on exact texts and the lookup of the user's documents folder on real
 * folders. Each table row names an operation, its texts and the expected result; Apply turns the
 * row into the matching library call, and a generator turns the same row into a readable test
 * name. The folder tests first point the environment into a scratch folder, then create folders
 * and a user-dirs.dirs file step by step and look at the answer after each change. For the longest
 * path, a helper builds a chain of nested folders of an exact length and takes it down again.
 */
#include "Common/PathLibrary.h"

#include "Support/ScopedEnvironment.h"
#include "Support/ScratchFolder.h"
#include "Support/ZbStringText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

using zb::test::S;
using zb::test::Z;

// The values double as indexes into the table of names in the generator below, so a new enumerator
// needs its name at the same position there, as well as a case in Apply.
enum class Operation {
    GetFileNameFromPath,
    GetDirectoryWithFile,
    GetDirectoryWithoutFile,
    CollapsePath,
    GetDirectoryPathWithoutLastSlash,
    GetParentDir,
    RemoveExtension,
    GetExtension,
    GetFileNameWithoutExtensionFromPath,
    GetSafeFileName,
    NormalizePath,
};

// Operations that take just one text leave `argument` empty, and Apply does not pass it on for
// them.
struct PathCase {
    Operation operation;
    std::string input;
    std::string
        argument; // the file name of GetDirectoryWithFile, the replacement of GetSafeFileName
    std::string expected;
};

// GoogleTest finds this function through the type's namespace and uses it to describe the row when
// a test fails. Without it the row would be shown as raw bytes.
void PrintTo(const PathCase& pathCase, std::ostream* out) {
    *out << "operation " << static_cast<int>(pathCase.operation) << " of \"" << pathCase.input
         << "\" with \"" << pathCase.argument << "\"";
}

ZbString Apply(const PathCase& c) {
    const ZbString input = Z(c.input), argument = Z(c.argument);
    // There is no default label, so a compiler that checks switches over enumerations can warn
    // when an enumerator has no case.
    switch (c.operation) {
    case Operation::GetFileNameFromPath:
        return PathLibrary::GetFileNameFromPath(input, kPathSeparator);
    case Operation::GetDirectoryWithFile:
        return PathLibrary::GetDirectoryWithFile(input, argument, kPathSeparator);
    case Operation::GetDirectoryWithoutFile:
        return PathLibrary::GetDirectoryWithoutFile(input, kPathSeparator);
    case Operation::CollapsePath:
        return PathLibrary::CollapsePath(input, kPathSeparator);
    case Operation::GetDirectoryPathWithoutLastSlash:
        return PathLibrary::GetDirectoryPathWithoutLastSlash(input, kPathSeparator);
    case Operation::GetParentDir:
        return PathLibrary::GetParentDir(input, kPathSeparator);
    case Operation::RemoveExtension:
        // The two extension operations get no separator, so a dot in a folder's name counts as
        // well: "/a.b/c.txt" is cut to "/a".
        return PathLibrary::RemoveExtension(input);
    case Operation::GetExtension:
        return PathLibrary::GetExtension(input);
    case Operation::GetFileNameWithoutExtensionFromPath:
        return PathLibrary::GetFileNameWithoutExtensionFromPath(input, kPathSeparator);
    case Operation::GetSafeFileName:
        return PathLibrary::GetSafeFileName(input, argument);
    case Operation::NormalizePath:
        return PathLibrary::NormalizePath(input);
    }
    // Reached only by a value that is none of the enumerators.
    return ZbString();
}

// Has no state of its own: each row of the table becomes a separate test, so one wrong row does
// not hide the others.
class PathLibraryCase : public testing::TestWithParam<PathCase> {};

TEST_P(PathLibraryCase, GivesTheDocumentedText) {
    const PathCase& c = GetParam();
    const ZbString input = Z(c.input);
    EXPECT_EQ(c.expected, S(Apply(c)));
    EXPECT_EQ(c.input, S(input)); // arguments are left alone
}

using O = Operation;

// Several rows fix results that may surprise. RemoveExtension cuts at the first dot, while
// GetExtension starts after the last. A path ending in a slash counts as its own file name, so
// "/x.d/" without its extension is "/x". CollapsePath needs a slash on both sides of "..", which
// leaves "a/../b" and "/a/b/.." alone, and a ".." with no folder before it stays. NormalizePath
// halves pairs in a single pass: three slashes become two, and so do four. GetSafeFileName drops
// one final dot, so "a.." gives "a.".
INSTANTIATE_TEST_SUITE_P(
    Examples, PathLibraryCase,
    testing::Values(
        PathCase{O::GetFileNameFromPath, "/a/b/c.txt", "", "c.txt"},
        PathCase{O::GetFileNameFromPath, "c.txt", "", "c.txt"},
        PathCase{O::GetFileNameFromPath, "/a/b/", "", "/a/b/"},
        PathCase{O::GetFileNameFromPath, "", "", ""},

        PathCase{O::GetDirectoryWithFile, "/a", "b", "/a/b"},
        PathCase{O::GetDirectoryWithFile, "/a/", "b", "/a/b"},
        PathCase{O::GetDirectoryWithFile, "/a", "/b", "/a//b"},
        PathCase{O::GetDirectoryWithFile, "", "b", "/b"},

        PathCase{O::GetDirectoryWithoutFile, "/a/b/c.txt", "", "/a/b/"},
        PathCase{O::GetDirectoryWithoutFile, "/a/b/", "", "/a/b/"},
        PathCase{O::GetDirectoryWithoutFile, "c.txt", "", ""},
        PathCase{O::GetDirectoryWithoutFile, "", "", ""},

        PathCase{O::CollapsePath, "/a/b/../c", "", "/a/c"},
        PathCase{O::CollapsePath, "/a/b/../../c", "", "/c"},
        PathCase{O::CollapsePath, "/a/../../b", "", "/../b"},
        PathCase{O::CollapsePath, "/../a/../b", "", "/../a/../b"},
        PathCase{O::CollapsePath, "a/../b", "", "a/../b"},
        PathCase{O::CollapsePath, "/a/./../b", "", "/a/b"},
        PathCase{O::CollapsePath, "/a//../b", "", "/a/b"},
        PathCase{O::CollapsePath, "/a/./b", "", "/a/./b"},
        PathCase{O::CollapsePath, "/a/b/..", "", "/a/b/.."}, PathCase{O::CollapsePath, "", "", ""},

        PathCase{O::GetDirectoryPathWithoutLastSlash, "/a//", "", "/a/"},
        PathCase{O::GetDirectoryPathWithoutLastSlash, "/", "", ""},
        PathCase{O::GetDirectoryPathWithoutLastSlash, "/a", "", "/a"},
        PathCase{O::GetDirectoryPathWithoutLastSlash, "", "", ""},

        PathCase{O::GetParentDir, "/a/b/c/", "", "/a/b"},
        PathCase{O::GetParentDir, "/a/b/c.txt", "", "/a/b"},
        PathCase{O::GetParentDir, "/a", "", ""}, PathCase{O::GetParentDir, "/", "", ""},
        PathCase{O::GetParentDir, "name", "", ""}, PathCase{O::GetParentDir, "", "", ""},

        PathCase{O::RemoveExtension, "archive.tar.gz", "", "archive"},
        PathCase{O::RemoveExtension, "/a.b/c.txt", "", "/a"},
        PathCase{O::RemoveExtension, ".profile", "", ""},
        PathCase{O::RemoveExtension, "name", "", "name"}, PathCase{O::RemoveExtension, "", "", ""},

        PathCase{O::GetExtension, "archive.tar.gz", "", "gz"},
        PathCase{O::GetExtension, "/a.b/c", "", "b/c"}, PathCase{O::GetExtension, "name.", "", ""},
        PathCase{O::GetExtension, "name", "", ""}, PathCase{O::GetExtension, "", "", ""},

        PathCase{O::GetFileNameWithoutExtensionFromPath, "/x/archive.tar.gz", "", "archive"},
        PathCase{O::GetFileNameWithoutExtensionFromPath, "/x.d/", "", "/x"},
        PathCase{O::GetFileNameWithoutExtensionFromPath, "", "", ""},

        PathCase{O::GetSafeFileName, "a<b>:c.txt.", "_", "a_b__c.txt"},
        PathCase{O::GetSafeFileName, "<>:\"/\\|?*", "-", "---------"},
        PathCase{O::GetSafeFileName, "a\0b"s, "_", "a_b"},
        PathCase{O::GetSafeFileName, ".", "_", ""}, PathCase{O::GetSafeFileName, "a..", "_", "a."},
        PathCase{O::GetSafeFileName, "a:b", "", "ab"},
        // The replacement is run through the later passes: "?" comes after "<", "<" before ">".
        PathCase{O::GetSafeFileName, "a<b", "[?]", "a[[?]]b"},
        PathCase{O::GetSafeFileName, "a>b", "<x", "a<xb"},
        PathCase{O::GetSafeFileName, "", "_", ""},

        PathCase{O::NormalizePath, "a//b", "", "a/b"},
        PathCase{O::NormalizePath, "a///b", "", "a//b"},
        PathCase{O::NormalizePath, "a////b", "", "a//b"},
        PathCase{O::NormalizePath, "/a/", "", "/a/"}, PathCase{O::NormalizePath, "", "", ""}),
    // The operation and its texts, spelled as a name: "/" as "_", "." as "Dot", any other
    // character but a letter or digit in hexadecimal ("CollapsePath__a_DotDot_b").
    // (In parentheses: the macro splits its arguments at the commas of the braces.)
    ([](const testing::TestParamInfo<PathCase>& row) {
        // Indexed by the enumerator's value, so the order has to be that of Operation; a swapped
        // pair would give tests misleading names without failing any.
        static constexpr const char* kOperations[] = {"GetFileNameFromPath",
                                                      "GetDirectoryWithFile",
                                                      "GetDirectoryWithoutFile",
                                                      "CollapsePath",
                                                      "GetDirectoryPathWithoutLastSlash",
                                                      "GetParentDir",
                                                      "RemoveExtension",
                                                      "GetExtension",
                                                      "GetFileNameWithoutExtensionFromPath",
                                                      "GetSafeFileName",
                                                      "NormalizePath"};
        // GoogleTest accepts only letters, digits and underscores in these names, so everything
        // else has to be spelled out. "a<b" becomes "ax3Cb", since "<" is byte 0x3C.
        const auto spell = [](const std::string& text) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            // An empty text gets a word of its own, so that the name shows that the text was
            // empty.
            std::string name = text.empty() ? "Empty" : "";
            for (const char c : text) {
                // The conversion must come before isalnum, which is undefined for negative values
                // other than EOF, and before the shift, which could otherwise give a negative
                // index into `kHex`.
                const auto byte = static_cast<unsigned char>(c);
                if (std::isalnum(byte) != 0)
                    name += c;
                else if (c == '/')
                    name += '_';
                else if (c == '.')
                    name += "Dot";
                else
                    name += std::string("x") + kHex[byte >> 4] + kHex[byte & 0xF];
            }
            return name;
        };
        const PathCase& c = row.param;
        // Names must differ within the suite. The argument is added for rows that share an
        // operation and an input: "/a" with "b" gives "GetDirectoryWithFile__a_With_b", and with
        // "/b" it ends in "_With__b".
        std::string name =
            std::string(kOperations[static_cast<int>(c.operation)]) + "_" + spell(c.input);
        if (!c.argument.empty())
            name += "_With_" + spell(c.argument);
        return name;
    }));

// The table writes its paths with "/" while Apply passes kPathSeparator, so the rows hold only as
// long as the two are the same.
TEST(PathSeparator, IsASlash) {
    EXPECT_EQ("/", S(kPathSeparator));
}

// Points HOME and XDG_CONFIG_HOME into a folder of the test's own, restoring them afterwards.
class UserDocumentsDir : public testing::Test {
protected:
    // Just the home folder is made. The configuration folder stays absent, so a test starts
    // without a user-dirs.dirs file and adds one when it needs it.
    void SetUp() override {
        fs::create_directories(root_ / "home");
        environment_.Set("HOME", (root_ / "home").string());
        environment_.Set("XDG_CONFIG_HOME", (root_ / "config").string());
    }

    // The order of these members matters: `root_` is read from `scratch_`, and `environment_` is
    // destroyed first, before the folder its variables point into.
    zb::test::ScratchFolder scratch_{"documents"};
    const fs::path root_ = scratch_.path();
    zb::test::ScopedEnvironment environment_;
};

// The steps build on each other. With no settings file, "Documents" under the home folder is the
// answer once it exists. A settings file then takes over completely: while "Papers" is missing the
// answer is empty, although "Documents" is still there.
TEST_F(UserDocumentsDir, IsTheExistingDocumentsFolderOrEmpty) {
    EXPECT_EQ("", S(PathLibrary::GetUserDocumentsDir()));

    fs::create_directories(root_ / "home/Documents");
    EXPECT_EQ((root_ / "home/Documents").string(), S(PathLibrary::GetUserDocumentsDir()));

    fs::create_directories(root_ / "config");
    // The temporary stream closes at the end of the statement, so the lookup on the next line sees
    // the whole file. The "$HOME" is written literally and has to be expanded by the lookup.
    std::ofstream(root_ / "config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    EXPECT_EQ("", S(PathLibrary::GetUserDocumentsDir())); // named, but not there
    fs::create_directories(root_ / "home/Papers");
    EXPECT_EQ((root_ / "home/Papers").string(), S(PathLibrary::GetUserDocumentsDir()));
}

// A chain of folders below `base` whose full path is `length` bytes long, made and removed one
// level at a time because such a path is too long for most calls to take at once.
class DeepFolder {
public:
    // `base` must exist. If a step fails, the chain stays shorter than asked and no error is
    // raised, so callers compare the size of Path() with the length they wanted.
    DeepFolder(const std::string& base, size_t length) : path_(base) {
        int parent = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (parent >= 0 && path_.size() < length) {
            // With one byte missing, the room would be 0 and the empty name would make mkdirat
            // fail, which is why the choice of size below must not leave such a remainder.
            const size_t room = length - path_.size() - 1; // one byte for the "/"
            // Leave no remainder too short to be a name of its own.
            const size_t size = room > 255 ? std::min<size_t>(200, room - 1) : room;
            // A name may have up to 255 bytes, so a room of that size or less is filled by one
            // last folder. A room of 256 takes 200 bytes first, and the next round has 256 - 200 -
            // 1 = 55 left.
            const std::string name(size, 'd');
            if (::mkdirat(parent, name.c_str(), 0700) != 0)
                break;
            // From here the vector owns the descriptor, and entry i is the folder that contains
            // name i. Both are stored before the new folder is opened, so it is removed later even
            // if openat fails.
            descriptors_.push_back(parent);
            names_.push_back(name);
            path_ += "/" + name;
            parent = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        // Closes the deepest folder, or the one in which mkdirat failed. Neither is in the vector,
        // and removing a folder takes its parent's descriptor, not its own.
        if (parent >= 0)
            ::close(parent);
    }
    ~DeepFolder() {
        // Goes from the deepest folder upwards, because a folder can be removed only when it is
        // empty. Comparing before the decrement lets the unsigned index stop at 0 without wrapping
        // round.
        for (size_t i = names_.size(); i-- > 0;) {
            ::unlinkat(descriptors_[i], names_[i].c_str(), AT_REMOVEDIR);
            ::close(descriptors_[i]);
        }
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::vector<int> descriptors_;
    std::vector<std::string> names_;
};

// Linux's PATH_MAX of 4096 counts the terminating zero, which leaves 4095 bytes for the text. Both
// folders really exist, so the length alone decides between the two answers.
TEST_F(UserDocumentsDir, PathOf4095BytesIsTheLongestGiven) {
    fs::create_directories(root_ / "config");
    const struct {
        size_t length;
        bool found;
    } cases[] = {{4095, true}, {4096, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Lives for one round, so the next starts from an empty home folder. Left in place, the
        // first chain would make mkdirat fail for the second, whose first name can be the same.
        DeepFolder documents((root_ / "home").string(), c.length);
        // Without this check, a chain that was cut short could give the expected empty answer for
        // the wrong reason.
        ASSERT_EQ(c.length, documents.Path().size());
        std::ofstream(root_ / "config/user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"" << documents.Path() << "\"\n";
        EXPECT_EQ(c.found ? documents.Path() : "", S(PathLibrary::GetUserDocumentsDir()));
    }
}

} // namespace
