/*
 * Runs FileLibrary's reads, writes, existence tests, copies, links and removals on real files
 * below a scratch folder. The shared fixture makes a work folder the current one, so relative
 * names in the tests resolve there, and after each test it compares a neighbouring sentinel folder
 * with the snapshot taken before it. Two tests replace the utility runner with a recorder and
 * check which commands would start; the others let the operations take effect and look at the
 * disk. Results are mostly verified with std::filesystem and the local helpers, so a mistake in
 * FileLibrary cannot hide itself.
 */
#include "Common/Mac/FileLibrary.h"

#include "Platform/Posix/RunUtility.h"

#include "Support/ScratchFolder.h"
#include "Support/ZbStringText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

using zb::test::S;
using zb::test::Z;

// Copies the whole stream buffer, so NUL bytes and line ends come through unchanged. A missing
// file gives the same empty text as an empty one, so tests that care about the difference check
// existence as well.
std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the bytes are on the file before the next line looks at it.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Everything under a folder: kind, permissions, size, time and contents of each entry.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    // The iterator does not descend through links to folders by default. That keeps the sentinel's
    // link to the work folder from pulling the work folder's changing contents into the snapshot.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // lstat describes the entry itself, so a link is recorded as a link and replacing it by a
        // real file or folder changes the mode in the snapshot.
        struct stat info;
        ::lstat(entry.path().c_str(), &info);
        std::ostringstream state;
        state << info.st_mode << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec << '.'
              << info.st_mtim.tv_nsec;
        // Only regular files are opened. Reading a link would follow it out of the folder, and
        // opening a pipe could wait for a writer.
        if (S_ISREG(info.st_mode))
            state << ' ' << Contents(entry.path());
        // The path is the key, so an added, removed or renamed entry makes two snapshots differ
        // just as a changed one does.
        entries[entry.path().string()] = state.str();
    }
    return entries;
}

// Each test works in a folder of its own, "work", which is also the current folder, beside a
// sentinel folder that no operation may change. Everything is removed afterwards.
class FileLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        work_ = root_ / "work";
        fs::create_directories(work_);
        fs::create_directories(root_ / "sentinel/folder");
        Write(root_ / "sentinel/file", "kept");
        Write(root_ / "sentinel/folder/inner", "kept too");
        // The target is relative to the sentinel folder and so leads to the work folder. An
        // operation that replaces or removes this link shows up in the snapshot, while ordinary
        // changes inside the work folder do not.
        fs::create_symlink("../work", root_ / "sentinel/work-link");
        // The snapshot comes after the last sentinel entry is made, because adding an entry also
        // changes the time of the folder that holds it.
        sentinel_ = Snapshot(root_ / "sentinel");
        // The old current folder is saved before the change, so that TearDown can go back to it.
        previousFolder_ = fs::current_path();
        fs::current_path(work_);
    }
    void TearDown() override {
        // The process leaves the work folder first, so that it is not standing in a folder that is
        // about to be removed.
        fs::current_path(previousFolder_);
        // A time that moved is enough to fail here, even when the contents are the same again.
        EXPECT_EQ(sentinel_, Snapshot(root_ / "sentinel"));
        std::vector<std::string> top;
        for (const auto& entry : fs::directory_iterator(root_))
            top.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted before the comparison.
        // Any third name means that an operation wrote beside the work folder instead of in it.
        std::sort(top.begin(), top.end());
        EXPECT_EQ((std::vector<std::string>{"sentinel", "work"}), top);
    }
    // A path inside the work folder, as an absolute ZbString.
    ZbString At(const std::string& name) const { return Z((work_ / name).string()); }
    // The folder directly under "/" that holds the work folder ("/tmp", say).
    std::string TopFolder() const { return "/" + std::next(work_.begin())->string(); }

    // scratch_ must stay declared before root_: members are initialised in the order of
    // declaration, and root_ takes its value from scratch_.
    zb::test::ScratchFolder scratch_{"filelibrary"};
    const fs::path root_ = scratch_.path();
    fs::path work_, previousFolder_;
    std::map<std::string, std::string> sentinel_;
};

// The same path is asked about both as a file and as a folder, so an entry that is neither, such
// as a pipe or a dangling link, must give false to both questions.
TEST_F(FileLibraryTest, ExistenceTestsFollowLinksAndSeeOnlyFilesOrFolders) {
    Write(work_ / "file", "x");
    fs::create_directory(work_ / "folder");
    fs::create_symlink(work_ / "file", work_ / "linkToFile");
    fs::create_symlink(work_ / "folder", work_ / "linkToFolder");
    fs::create_symlink(work_ / "missing", work_ / "dangling");
    // A pipe exists but is not a regular file, which tells a test for "is a file" from a test for
    // "is there and is not a folder".
    ASSERT_EQ(0, ::mkfifo((work_ / "fifo").c_str(), 0600));
    const struct {
        std::string path;
        bool isFile, isDirectory;
    } cases[] = {
        {"file", true, false},       {"folder", false, true},
        {"linkToFile", true, false}, {"linkToFolder", false, true},
        {"dangling", false, false},  {"fifo", false, false},
        {"missing", false, false},   {"", false, false},
        {"file\0/"s, false, false}, // would be "file" once cut at the NUL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The second argument chooses the question: false asks for a file and true for a folder.
        // With true the answer must agree with IsDirectoryExists on every row.
        EXPECT_EQ(c.isFile, FileLibrary::IsFileExists(Z(c.path), false));
        EXPECT_EQ(c.isDirectory, FileLibrary::IsFileExists(Z(c.path), true));
        EXPECT_EQ(c.isDirectory, FileLibrary::IsDirectoryExists(Z(c.path)));
    }
}

TEST_F(FileLibraryTest, WriteAndReadKeepEveryByte) {
    // The s suffix keeps all six bytes, including the NUL in the middle and the one at the end; a
    // plain literal converted to a string would stop after "a".
    const std::string bytes = "a\0b\n\xff\0"s;
    EXPECT_TRUE(FileLibrary::writeFile(Z(bytes), At("data"), false));
    EXPECT_EQ(bytes, S(FileLibrary::readFile(At("data"))));
    // The last argument selects appending. The old six bytes stay and the file then holds seven.
    EXPECT_TRUE(FileLibrary::writeFile(Z("+"), At("data"), true));
    EXPECT_EQ(bytes + "+", Contents(work_ / "data"));
    EXPECT_TRUE(FileLibrary::writeFile(ZbString(), At("data"), false)); // truncates
    EXPECT_TRUE(fs::exists(work_ / "data"));
    EXPECT_EQ(0u, fs::file_size(work_ / "data"));
    // Appending nothing to a missing file still creates it, so an empty text is not a reason to
    // skip opening the file.
    EXPECT_TRUE(FileLibrary::writeFile(ZbString(), At("created"), true));
    EXPECT_TRUE(fs::exists(work_ / "created"));

    // The link dangles at this point, since "target" does not exist yet. Writing has to follow it
    // and create the target rather than put a new file in place of the link.
    fs::create_symlink("target", work_ / "link");
    EXPECT_TRUE(FileLibrary::writeFile(Z("through"), At("link"), false));
    EXPECT_EQ("through", Contents(work_ / "target"));
}

TEST_F(FileLibraryTest, WriteFailsWhereNoFileCanBeWritten) {
    fs::create_directory(work_ / "folder");
    // These are an empty path, a folder, a file whose parent is missing and a path with a NUL
    // inside. The last one must be refused whole, not shortened to "work/x".
    for (const std::string& path :
         {""s, (work_ / "folder").string(), (work_ / "missing/file").string(),
          (work_ / "x\0y"s).string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(FileLibrary::writeFile(Z("text"), Z(path), false));
    }
    // Shows that the NUL path was refused before anything was opened; a C call given the same
    // bytes would have created "x".
    EXPECT_FALSE(fs::exists(work_ / "x"));
    // The bytes fit the stdio buffer and are lost only when it is flushed at the close.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(FileLibrary::writeFile(Z("text"), Z("/dev/full"), false));
    }
}

TEST_F(FileLibraryTest, ReadGivesEmptyForAnythingButAFileWithContents) {
    Write(work_ / "empty", "");
    Write(work_ / "file", "text");
    fs::create_directory(work_ / "folder");
    ASSERT_EQ(0, ::mkfifo((work_ / "fifo").c_str(), 0600));
    ::alarm(20); // a read that waits for a writer on the pipe ends the test instead of hanging it
    // The relative names resolve in the work folder. "file\0x" would give "text" if it were cut at
    // the NUL, and "/dev/zero" would never reach an end, so the kind of file has to be checked
    // before reading.
    for (const std::string& path :
         {""s, "missing"s, "empty"s, "folder"s, "fifo"s, "file\0x"s, "/dev/zero"s}) {
        SCOPED_TRACE(path);
        const ZbString contents = FileLibrary::readFile(Z(path));
        EXPECT_TRUE(contents.IsEmpty());
    }
    ::alarm(0);
    // The same file reads normally by its proper name, so the empty results above come from the
    // paths and not from reading that fails altogether.
    EXPECT_EQ("text", S(FileLibrary::readFile(Z("file"))));
}

// Names that a command shell or a utility's option parser would read as something else. Run
// through every operation, each must be taken as a plain path (relative, so a leading "-" is
// what the utility sees first).
struct HostileName {
    // The label stands for the row in test names and messages, because the name itself may hold
    // quotes, spaces or a line break.
    const char* label;
    std::string name;
};

// GoogleTest finds this function by the argument's type and uses it when it prints the parameter;
// it has to stay in the same namespace as HostileName.
void PrintTo(const HostileName& hostile, std::ostream* out) {
    *out << hostile.label;
}

// Deriving from FileLibraryTest brings the work folder and the sentinel check to each hostile name
// too.
class FileLibraryHostileName : public FileLibraryTest,
                               public testing::WithParamInterface<HostileName> {};

TEST_P(FileLibraryHostileName, IsAPlainPathForEveryOperation) {
    const std::string n = GetParam().name;
    // The suffixes go at the end so that each derived name keeps the difficult beginning: "-rf"
    // becomes "-rf.copy", which an option parser would still take for options.
    const ZbString name = Z(n), copy = Z(n + ".copy"), link = Z(n + ".link"), dir = Z(n + ".dir"),
                   dirCopy = Z(n + ".dir.copy");
    const std::string bytes = "payload\0"s;

    ASSERT_TRUE(FileLibrary::writeFile(Z(bytes), name, false));
    EXPECT_TRUE(FileLibrary::IsFileExists(name, false));
    EXPECT_EQ(bytes, S(FileLibrary::readFile(name)));

    EXPECT_TRUE(FileLibrary::CopyFile(name, copy));
    EXPECT_EQ(bytes, Contents(work_ / (n + ".copy")));
    EXPECT_TRUE(FileLibrary::CreateShortCut(name, link));
    // The link holds the name exactly as it was given. It works as a relative target because the
    // link and the file are in the same folder.
    EXPECT_EQ(n, fs::read_symlink(work_ / (n + ".link")).string());

    EXPECT_TRUE(FileLibrary::CreateDirectory(dir, false));
    EXPECT_TRUE(FileLibrary::IsDirectoryExists(dir));
    // Here the hostile name is a component in the middle of the path, and recursive creation has
    // to make both it and "deeper".
    EXPECT_TRUE(FileLibrary::CreateDirectory(Z(n + ".dir/" + n + "/deeper"), true));
    EXPECT_TRUE(FileLibrary::CopyFolder(dir, dirCopy));
    EXPECT_TRUE(fs::is_directory(work_ / (n + ".dir.copy") / n / "deeper"));
    // Only the innermost folder is empty, so only that one goes. Its parent stays, which leaves
    // RemoveFolder a tree with contents to remove below.
    EXPECT_TRUE(FileLibrary::RemoveEmptyDirectory(Z(n + ".dir.copy/" + n + "/deeper")));
    EXPECT_FALSE(fs::exists(work_ / (n + ".dir.copy") / n / "deeper"));

    EXPECT_TRUE(FileLibrary::RemoveFolder(dirCopy));
    EXPECT_TRUE(FileLibrary::RemoveFolder(dir));
    EXPECT_TRUE(FileLibrary::RemoveFile(link));
    EXPECT_TRUE(FileLibrary::RemoveFile(copy));
    EXPECT_TRUE(fs::exists(work_ / n)); // removing the link left its target
    EXPECT_TRUE(FileLibrary::RemoveFile(name));

    // Nothing is left, and nothing else was made (a shell would have run "touch pwned").
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(work_))
        left.push_back(entry.path().filename().string());
    // An empty work folder means that every entry was removed under its exact name; a name that
    // had been split or expanded would leave its real entry behind.
    EXPECT_EQ(std::vector<std::string>{}, left);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileLibraryHostileName,
    testing::Values(HostileName{"DoubleQuotes", "say \"hi\""},
                    HostileName{"Spaces", " two  spaces "},
                    HostileName{"Semicolon", "a;touch pwned"},
                    HostileName{"DollarVariable", "$HOME"},
                    HostileName{"CommandSubstitution", "$(touch pwned)`touch pwned`"},
                    HostileName{"Newline", "line\nbreak"}, HostileName{"LeadingDash", "-rf"},
                    HostileName{"LongOption", "--help"}),
    [](const testing::TestParamInfo<HostileName>& row) { return std::string(row.param.label); });

// Calls that must give their result without starting any utility. A recording runner stands in
// for the real one, so even a fault here cannot remove anything.
TEST_F(FileLibraryTest, RefusalsAndNoOpsRunNothing) {
    // The file and the folders really exist, so a refusal cannot be explained by a missing path.
    // The folder called "*" matters most: it could be removed, and it is still refused.
    Write(work_ / "file", "x");
    fs::create_directory(work_ / "folder");
    fs::create_directory(work_ / "*");
    std::vector<std::vector<std::string>> started;
    // The recorder reports success for whatever is started, so a false result below must come from
    // FileLibrary's own checks and not from a utility that failed.
    zb::posix::ScopedUtilityRunnerForTesting record([&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    });
    // The results are not all refusals. Removing a folder that is missing, is a file or has an
    // empty path counts as done and gives true, whereas RemoveFile gives false for an empty path.
    const struct {
        const char* label;
        std::function<bool()> call;
        bool result;
    } cases[] = {
        {"RemoveFolder of /", [] { return FileLibrary::RemoveFolder(Z("/")); }, false},
        {"RemoveFolder of .", [] { return FileLibrary::RemoveFolder(Z(".")); }, false},
        {"RemoveFolder of *", [] { return FileLibrary::RemoveFolder(Z("*")); }, false},
        // A real folder whose path collapses to "/": the refusal looks at the collapsed path.
        {"RemoveFolder of a path that collapses to /",
         [this] { return FileLibrary::RemoveFolder(Z(TopFolder() + "/../")); }, false},
        {"RemoveFolder of / written with more separators",
         [] { return FileLibrary::RemoveFolder(Z("//")); }, false},
        {"RemoveFolder of . with a separator", [] { return FileLibrary::RemoveFolder(Z("./")); },
         false},
        // Each names "/" or the current folder once ".", ".." and empty names are read as the
        // system reads them; the refusal looks at the normalised path.
        {"RemoveFolder of /./", [] { return FileLibrary::RemoveFolder(Z("/./")); }, false},
        {"RemoveFolder of ///", [] { return FileLibrary::RemoveFolder(Z("///")); }, false},
        {"RemoveFolder of /..", [] { return FileLibrary::RemoveFolder(Z("/..")); }, false},
        {"RemoveFolder of the top folder's ..",
         [this] { return FileLibrary::RemoveFolder(Z(TopFolder() + "/..")); }, false},
        {"RemoveFolder of the top folder's .. with a separator",
         [this] { return FileLibrary::RemoveFolder(Z(TopFolder() + "/../")); }, false},
        {"RemoveFolder of the top folder's .. after an empty name",
         [this] { return FileLibrary::RemoveFolder(Z(TopFolder() + "//../")); }, false},
        {"RemoveFolder of the top folder's . and ..",
         [this] { return FileLibrary::RemoveFolder(Z(TopFolder() + "/./../.")); }, false},
        {"RemoveFolder of / reached through a name",
         [this] { return FileLibrary::RemoveFolder(Z("/" + TopFolder() + "/..//")); }, false},
        {"RemoveFolder of ./.", [] { return FileLibrary::RemoveFolder(Z("./.")); }, false},
        {"RemoveFolder of folder/..", [] { return FileLibrary::RemoveFolder(Z("folder/..")); },
         false},
        {"RemoveFolder of ./folder/../",
         [] { return FileLibrary::RemoveFolder(Z("./folder/../")); }, false},
        {"RemoveFolder of folder/./.././/",
         [] { return FileLibrary::RemoveFolder(Z("folder/./.././/")); }, false},
        {"RemoveFolder of ./* (a folder of that name)",
         [] { return FileLibrary::RemoveFolder(Z("./*")); }, false},
        {"RemoveFolder of a missing path", [] { return FileLibrary::RemoveFolder(Z("missing")); },
         true},
        {"RemoveFolder of a file", [] { return FileLibrary::RemoveFolder(Z("file")); }, true},
        {"RemoveFolder of an empty path", [] { return FileLibrary::RemoveFolder(ZbString()); },
         true},
        {"RemoveEmptyDirectory of a file",
         [] { return FileLibrary::RemoveEmptyDirectory(Z("file")); }, true},
        {"RemoveFile of an empty path", [] { return FileLibrary::RemoveFile(ZbString()); }, false},
        {"RemoveFile cut short by a NUL", [] { return FileLibrary::RemoveFile(Z("file\0.bak"s)); },
         false},
        {"CreateDirectory cut short by a NUL",
         [] { return FileLibrary::CreateDirectory(Z("new\0"s), true); }, false},
        {"CopyFile of a folder", [] { return FileLibrary::CopyFile(Z("folder"), Z("to")); }, false},
        {"CopyFile of a missing file", [] { return FileLibrary::CopyFile(Z("missing"), Z("to")); },
         false},
        {"CopyFile to a path cut short by a NUL",
         [] { return FileLibrary::CopyFile(Z("file"), Z("folder\0x"s)); }, false},
        {"CopyFolder of a file", [] { return FileLibrary::CopyFolder(Z("file"), Z("to")); }, false},
        {"CopyFolder of a missing folder",
         [] { return FileLibrary::CopyFolder(Z("missing"), Z("to")); }, false},
        {"CreateShortCut to a missing target",
         [] { return FileLibrary::CreateShortCut(Z("missing"), Z("link")); }, false},
        {"CreateShortCut with an empty target",
         [] { return FileLibrary::CreateShortCut(ZbString(), Z("link")); }, false},
        {"CreateShortCut with an empty link path",
         [] { return FileLibrary::CreateShortCut(Z("file"), ZbString()); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both the result and the silence of the recorder are needed: a call could return the
        // right value after starting a utility all the same.
        EXPECT_EQ(c.result, c.call());
        EXPECT_EQ(0u, started.size());
        // EXPECT failures do not stop the loop, so the record is emptied to keep one row's
        // commands from failing the next row too.
        started.clear();
    }
}

// The exact argument vector of every utility, recorded instead of run: the absolute path, the
// fixed options, "--", then the paths in order. The copy of a folder touches its destination
// only after the copy succeeded, and first removes a link that stands at the destination.
TEST_F(FileLibraryTest, EachOperationRunsItsUtilityWithTheseArguments) {
    using Argv = std::vector<std::string>;
    Write(work_ / "file", "x");
    fs::create_directory(work_ / "folder");
    // A link to a folder in the same place lets the rows below tell the link itself from the
    // folder it leads to.
    fs::create_directory_symlink("folder", work_ / "toFolder");
    // Names such as "-p a" and "-to" look like options and contain spaces, so the expected vectors
    // show both that "--" comes before the paths and that each path stays one argument.
    const struct {
        const char* label;
        std::function<bool()> call;
        // An empty string matches no argv[0], so in those rows every utility reports success.
        std::string failingUtility; // the recorded utility that reports failure, if any
        bool result;
        // The whole sequence is compared, so an extra, missing or reordered command fails the row.
        // After a failed /bin/cp, for instance, no touch may follow.
        std::vector<Argv> started;
    } cases[] = {
        {"CreateDirectory, recursive",
         [] { return FileLibrary::CreateDirectory(Z("-p a"), true); },
         "",
         true,
         {{"/bin/mkdir", "-p", "--", "-p a"}}},
        {"CreateDirectory",
         [] { return FileLibrary::CreateDirectory(Z("-p a"), false); },
         "",
         true,
         {{"/bin/mkdir", "--", "-p a"}}},
        {"CopyFile",
         [] { return FileLibrary::CopyFile(Z("file"), Z("-to")); },
         "",
         true,
         {{"/bin/cp", "-f", "--", "file", "-to"}}},
        {"CopyFolder",
         [] { return FileLibrary::CopyFolder(Z("folder"), Z("-to")); },
         "",
         true,
         {{"/bin/cp", "-a", "--", "folder/.", "-to"}, {"/usr/bin/touch", "--", "-to"}}},
        {"CopyFolder of a folder ending in a separator",
         [] { return FileLibrary::CopyFolder(Z("folder/"), Z("to")); },
         "",
         true,
         {{"/bin/cp", "-a", "--", "folder/.", "to"}, {"/usr/bin/touch", "--", "to"}}},
        {"CopyFolder whose copy fails",
         [] { return FileLibrary::CopyFolder(Z("folder"), Z("to")); },
         "/bin/cp",
         false,
         {{"/bin/cp", "-a", "--", "folder/.", "to"}}},
        {"CopyFolder whose touch fails",
         [] { return FileLibrary::CopyFolder(Z("folder"), Z("to")); },
         "/usr/bin/touch",
         true,
         {{"/bin/cp", "-a", "--", "folder/.", "to"}, {"/usr/bin/touch", "--", "to"}}},
        {"CopyFolder onto a link",
         [] { return FileLibrary::CopyFolder(Z("folder"), Z("toFolder")); },
         "/bin/rm",
         true,
         {{"/bin/rm", "-rf", "--", "toFolder"},
          {"/bin/cp", "-a", "--", "folder/.", "toFolder"},
          {"/usr/bin/touch", "--", "toFolder"}}},
        {"CopyFolder onto a link given with separators at its end",
         [] { return FileLibrary::CopyFolder(Z("folder"), Z("toFolder//")); },
         "",
         true,
         {{"/bin/rm", "-rf", "--", "toFolder"},
          {"/bin/cp", "-a", "--", "folder/.", "toFolder"},
          {"/usr/bin/touch", "--", "toFolder"}}},
        {"RemoveFolder of a link given with a separator at its end",
         [] { return FileLibrary::RemoveFolder(Z("toFolder/")); },
         "",
         true,
         {{"/bin/rm", "-rf", "--", "toFolder"}}},
        {"RemoveFolder of the collapsed path",
         [this] { return FileLibrary::RemoveFolder(At("folder/../folder")); },
         "",
         true,
         {{"/bin/rm", "-rf", "--", S(At("folder"))}}},
        // "." and empty names are not names: ".." takes away the name before them.
        {"RemoveFolder of a path with . before ..",
         [this] { return FileLibrary::RemoveFolder(At("folder/./../folder")); },
         "",
         true,
         {{"/bin/rm", "-rf", "--", S(At("folder"))}}},
        {"RemoveFolder of a relative path with an empty name before ..",
         [] { return FileLibrary::RemoveFolder(Z(".//folder//../folder/")); },
         "",
         true,
         {{"/bin/rm", "-rf", "--", "folder"}}},
        {"RemoveFile",
         [] { return FileLibrary::RemoveFile(Z("-f")); },
         "/bin/rm",
         false,
         {{"/bin/rm", "-f", "--", "-f"}}},
        {"RemoveEmptyDirectory",
         [] { return FileLibrary::RemoveEmptyDirectory(Z("folder")); },
         "",
         true,
         {{"/bin/rmdir", "--", "folder"}}},
        {"CreateShortCut",
         [] { return FileLibrary::CreateShortCut(Z("folder"), Z("-s")); },
         "",
         true,
         {{"/bin/ln", "-sfT", "--", "folder", "-s"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Argv> started;
        // Each row gets its own runner, which lives until the end of the loop body. The vector it
        // fills is declared before it and so outlives it.
        zb::posix::ScopedUtilityRunnerForTesting record([&](const Argv& argv) {
            started.push_back(argv);
            // Fails just the utility named in the row. With "/usr/bin/touch" the copy is recorded
            // as successful, the touch as failed, and CopyFolder is still expected to give true; a
            // failing "/bin/rm" before the copy does not change the result either.
            return argv[0] != c.failingUtility;
        });
        // The call comes before the comparison of the vectors, since it is what fills the record.
        EXPECT_EQ(c.result, c.call());
        EXPECT_EQ(c.started, started);
    }
}

TEST_F(FileLibraryTest, CreateDirectoryFollowsTheDirectoryMakersRule) {
    EXPECT_TRUE(FileLibrary::CreateDirectory(At("a"), false));
    EXPECT_FALSE(FileLibrary::CreateDirectory(At("a"), false)); // exists
    // Recursive creation accepts a folder that is already there, unlike the plain call just above
    // it.
    EXPECT_TRUE(FileLibrary::CreateDirectory(At("a"), true));
    EXPECT_FALSE(FileLibrary::CreateDirectory(At("b/c"), false)); // no parent
    // The same path failed one line earlier for want of its parent "b"; the recursive form makes
    // both folders.
    EXPECT_TRUE(FileLibrary::CreateDirectory(At("b/c"), true));
    EXPECT_TRUE(fs::is_directory(work_ / "b/c"));
    EXPECT_FALSE(FileLibrary::CreateDirectory(ZbString(), true));
}

TEST_F(FileLibraryTest, CopyFileReplacesTheDestination) {
    Write(work_ / "source", "new");
    Write(work_ / "destination", "old contents");
    ::chmod((work_ / "destination").c_str(), 0444);
    // The destination is read-only, so an ordinary user cannot open it for writing. The -f of cp
    // lets it remove such a file and try again.
    EXPECT_TRUE(FileLibrary::CopyFile(At("source"), At("destination")));
    EXPECT_EQ("new", Contents(work_ / "destination"));
    // Only the file is replaced or created; a missing parent folder is not made and the copy
    // fails.
    EXPECT_FALSE(FileLibrary::CopyFile(At("source"), At("missing/destination")));
}

TEST_F(FileLibraryTest, CopyFolderCreatesOrMergesTheDestination) {
    fs::create_directories(work_ / "source/sub");
    Write(work_ / "source/sub/file", "copied");
    // A mode and a relative link that a plain copy of contents would lose are set up here, to be
    // checked on the copy.
    fs::permissions(work_ / "source/sub/file", fs::perms(0640));
    fs::create_symlink("sub/file", work_ / "source/link");
    fs::create_directories(work_ / "existing");
    Write(work_ / "existing/own", "mine");
    // The copy keeps the source folder's old time on the destination; only the touch that
    // follows a successful copy makes it recent.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    // The times are set after the folders are filled, because adding an entry would make the
    // folder's time recent again.
    fs::last_write_time(work_ / "source", longAgo);
    fs::last_write_time(work_ / "existing", longAgo);

    // The first destination does not exist and has to be created; the second has a file of its own
    // and has to be merged into.
    for (const char* destination : {"created", "existing"}) {
        SCOPED_TRACE(destination);
        ASSERT_TRUE(FileLibrary::CopyFolder(At("source"), At(destination)));
        const fs::path copy = work_ / destination;
        EXPECT_EQ("copied", Contents(copy / "sub/file"));
        EXPECT_EQ(fs::perms(0640), fs::status(copy / "sub/file").permissions());
        // The link is copied as a link with its text unchanged, so in the copy it leads to the
        // copied file and not back to the source.
        EXPECT_EQ("sub/file", fs::read_symlink(copy / "link").string());
        // longAgo lies 365 days back, so adding 364 days asks for a time within about the last
        // day. A copy that had only kept the source's time would fail this.
        EXPECT_GT(fs::last_write_time(copy), longAgo + std::chrono::hours(24 * 364));
        EXPECT_FALSE(fs::exists(copy / "source")); // the contents come over, not the folder
    }
    EXPECT_EQ("mine", Contents(work_ / "existing/own"));
    // The two destinations stay separate: what the existing folder held did not find its way into
    // the new one.
    EXPECT_FALSE(fs::exists(work_ / "created/own"));

    Write(work_ / "plain", "a file");
    fs::last_write_time(work_ / "plain", longAgo);
    // A folder cannot be merged into a plain file. The checks that follow make sure that the file
    // survives the attempt with its contents and its old time.
    EXPECT_FALSE(FileLibrary::CopyFolder(At("source"), At("plain")));
    EXPECT_EQ("a file", Contents(work_ / "plain"));
    EXPECT_EQ(longAgo, fs::last_write_time(work_ / "plain")); // a failed copy touches nothing
}

TEST_F(FileLibraryTest, CopyFolderReplacesALinkDestinationByARealFolder) {
    fs::create_directories(work_ / "source");
    Write(work_ / "source/file", "copied");
    fs::create_directories(work_ / "linkTarget");
    // The link has an absolute target, and that folder starts out empty, so any file in it
    // afterwards must have come through the link.
    fs::create_directory_symlink(work_ / "linkTarget", work_ / "destination");

    EXPECT_TRUE(FileLibrary::CopyFolder(At("source"), At("destination")));
    EXPECT_FALSE(fs::is_symlink(work_ / "destination"));
    EXPECT_EQ("copied", Contents(work_ / "destination/file"));
    // The copied file went into the new real folder; the folder the link used to lead to received
    // nothing.
    EXPECT_TRUE(fs::is_empty(work_ / "linkTarget"));
}

TEST_F(FileLibraryTest, RemoveFolderRemovesTheTreeAtTheCollapsedPath) {
    fs::create_directories(work_ / "tree/a/b");
    Write(work_ / "tree/a/b/file", "x");
    // This link leads back to the top of the tree from inside it, so a removal that followed links
    // would go round in a circle.
    fs::create_symlink(work_ / "tree", work_ / "tree/a/linkOut");
    EXPECT_TRUE(FileLibrary::RemoveFolder(At("tree")));
    EXPECT_FALSE(fs::exists(work_ / "tree"));
    fs::create_directories(work_ / "dotted/inner");
    // Read from left to right: "." and the empty name are dropped, "dotted/inner" is taken back by
    // the two "..", and the last "dotted" remains. The path removed is therefore "dotted".
    EXPECT_TRUE(FileLibrary::RemoveFolder(Z("./dotted//./inner/../../dotted/")));
    EXPECT_FALSE(fs::exists(work_ / "dotted"));

    // "link/../kept" names elsewhere/kept for the system, but work/kept once collapsed.
    fs::create_directories(work_ / "elsewhere/inside");
    fs::create_directories(work_ / "elsewhere/kept");
    fs::create_directories(work_ / "kept");
    // For the system "link/.." is the parent of the folder the link leads to, which is
    // "elsewhere". Collapsing the text instead drops "link" together with "..", so the two
    // readings name different folders, and both exist here.
    fs::create_directory_symlink(work_ / "elsewhere/inside", work_ / "link");
    EXPECT_TRUE(FileLibrary::RemoveFolder(At("link/../kept")));
    EXPECT_FALSE(fs::exists(work_ / "kept"));
    EXPECT_TRUE(fs::exists(work_ / "elsewhere/kept"));
}

// "link/" names the folder a link points to; both operations take it as the link itself and
// leave that folder (here the sentinel's, checked after every test) as it was.
TEST_F(FileLibraryTest, ALinkGivenWithASeparatorAtItsEndIsTheLinkItself) {
    // Both links lead into the sentinel, so following either one would change the snapshot and be
    // caught in TearDown, even if the checks in this test passed.
    fs::create_directory_symlink(root_ / "sentinel/folder", work_ / "removed");
    fs::create_directory_symlink(root_ / "sentinel/folder", work_ / "replaced");
    fs::create_directories(work_ / "source");
    Write(work_ / "source/file", "copied");

    EXPECT_TRUE(FileLibrary::RemoveFolder(At("removed/")));
    // symlink_status looks at the entry itself, so a link that is still there counts as existing
    // whatever has become of its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / "removed")));
    EXPECT_TRUE(FileLibrary::CopyFolder(At("source"), At("replaced/")));
    EXPECT_FALSE(fs::is_symlink(work_ / "replaced"));
    EXPECT_EQ("copied", Contents(work_ / "replaced/file"));
}

TEST_F(FileLibraryTest, RemovalsOfFilesAndEmptyFolders) {
    // A missing file counts as removed, so callers need not test for it first.
    EXPECT_TRUE(FileLibrary::RemoveFile(At("missing")));
    Write(work_ / "file", "x");
    EXPECT_TRUE(FileLibrary::RemoveFile(At("file")));
    EXPECT_FALSE(fs::exists(work_ / "file"));

    fs::create_directories(work_ / "full/entry");
    // A folder with an entry in it must be refused and left whole; the entry is then removed by
    // itself to show that an empty folder does go.
    EXPECT_FALSE(FileLibrary::RemoveEmptyDirectory(At("full")));
    EXPECT_TRUE(fs::exists(work_ / "full/entry"));
    EXPECT_TRUE(FileLibrary::RemoveEmptyDirectory(At("full/entry")));
    EXPECT_FALSE(fs::exists(work_ / "full/entry"));
    // As with RemoveFile, a path that is already gone is a success.
    EXPECT_TRUE(FileLibrary::RemoveEmptyDirectory(At("missing")));
}

TEST_F(FileLibraryTest, CreateShortCutReplacesWhateverLinkIsThere) {
    Write(work_ / "file", "x");
    fs::create_directory(work_ / "folder");
    fs::create_symlink("file", work_ / "toFile");
    fs::create_directory_symlink("folder", work_ / "toFolder");
    Write(work_ / "plain", "replaced");

    // The link path is in turn a link to a file, a link to a folder, a plain file and nothing at
    // all. The link to a folder is the delicate one: ln without -T would follow it and make the
    // new link inside that folder.
    for (const char* linkPath : {"toFile", "toFolder", "plain", "new"}) {
        SCOPED_TRACE(linkPath);
        // The target text is stored as it is, not resolved.
        EXPECT_TRUE(FileLibrary::CreateShortCut(Z("folder"), Z(linkPath)));
        EXPECT_EQ("folder", fs::read_symlink(work_ / linkPath).string());
    }
    EXPECT_TRUE(fs::is_empty(work_ / "folder")); // no link was made inside the folder

    // A real folder at the link path is not replaced, and gets no link inside it either.
    EXPECT_FALSE(FileLibrary::CreateShortCut(Z("file"), Z("folder")));
    // The folder must still be empty, since ln without -T would have put a link called "file" in
    // it.
    EXPECT_TRUE(fs::is_empty(work_ / "folder"));
    EXPECT_FALSE(FileLibrary::CreateShortCut(Z("missing"), Z("other")));
    // exists alone would follow a link to the missing target and report nothing there, so the
    // entry itself is looked at to prove that no dangling link was left.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work_ / "other")));
}

} // namespace
