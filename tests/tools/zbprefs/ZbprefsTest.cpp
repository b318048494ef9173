// zbprefs as a process: its exit status, standard output and standard error, with HOME,
// XDG_CONFIG_HOME and XDG_CONFIG_DIRS in a folder of the test's own. Keys are unique to the
// run, since the scratch place is /tmp itself.
#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/RegistryTestSupport.h"
#include "Support/BinaryPropertyList.h"
#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bp = zb::test::bplist;
using namespace std::string_literals;
using Json = nlohmann::json;
using registry_test::ReadFile;
using registry_test::RunPython;
using registry_test::WriteFile;

// What one finished run left behind. The status starts at -1, a value that none of the expected
// statuses here (0, 1 and 2) equals, so a Result that was never filled in cannot pass for a
// success. The texts are std::string because some outputs hold NUL bytes, as the binary reads do.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

constexpr char kXmlHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                              "<plist version=\"1.0\">\n";

// Joins the header, the body and the closing tag. The body must end with its own line feed for the
// closing tag to stand on a line of its own, as it does in the texts that are compared with the
// output of export.
std::string Plist(const std::string& body) {
    return kXmlHeader + body + "</plist>\n";
}

// Gives each test a folder with a home, a user place and a local place with its Network folder,
// plus a key of its own. The path helpers name the files in which that key may lie, so a test can
// plant or inspect a file directly and then ask the program about it through Run. The files carry
// over from one Run to the next within a test, and that is what the sessions build on.
class ZbprefsTest : public testing::Test {
protected:
    // The key joins the process number and the test's name, so two runs at once, or two tests of
    // one run, never meet in /tmp. It holds a space and a slash as well as capitals, so its file
    // name comes from PreferenceNames and is not spelled out. Creating Network makes the local
    // folder along with it.
    ZbprefsTest()
        : folder_(std::string("zbprefs-") +
                  testing::UnitTest::GetInstance()->current_test_info()->name()),
          key_("ZbTool " + std::to_string(::getpid()) + "/" +
               testing::UnitTest::GetInstance()->current_test_info()->name()) {
        fs::create_directories(folder_ / "home");
        fs::create_directories(User());
        fs::create_directories(Local() / "Network");
    }
    // The scratch file lies in /tmp, outside the test's folder, so it needs a removal of its own.
    // It runs even when an assertion ended the test early. The error code form keeps a failed
    // removal from throwing out of a destructor.
    ~ZbprefsTest() override {
        std::error_code ignored;
        fs::remove(ScratchFile(), ignored);
    }

    fs::path User() const { return folder_ / "user"; }
    fs::path Local() const { return folder_ / "local"; }
    // Asks the store's own naming code for the file name, so the tests plant files exactly where
    // the program looks and stay right if the naming rule changes.
    std::string FileName() const { return PreferenceNames::KeyFile(key_.c_str()).fileName; }
    fs::path UserFile() const { return User() / FileName(); }
    fs::path LocalFile() const { return Local() / FileName(); }
    fs::path NetworkFile() const { return Local() / "Network" / FileName(); }
    fs::path ScratchFile() const { return fs::path("/tmp") / FileName(); }
    const std::string& Key() const { return key_; }

    // Runs zbprefs with `arguments`, `input` on its standard input.
    Result Run(const std::vector<std::string>& arguments, const std::string& input = "") const {
        return RunProgram(ZBPREFS_PATH, arguments, input);
    }
    // Runs a bash command line in which "zbprefs" is the zbprefs under test.
    Result RunShell(const std::string& commandLine) const {
        // The shell function passes "$@" on, which keeps every argument whole, spaces and empty
        // words included. The program's path arrives through the ZBPREFS variable that RunProgram
        // sets, so the path needs no quoting in the command line. The line feed ends the
        // function's definition before the command starts.
        return RunProgram("/bin/bash", {"-c", "zbprefs() { \"$ZBPREFS\" \"$@\"; }\n" + commandLine},
                          "");
    }
    // The common way to start a program, used for zbprefs itself, for bash and for the completion
    // shells. It points the user and local places into the test's folder, whatever extra variables
    // the caller gives, and turns the outcome into a Result.
    Result RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input, std::vector<std::string> environment = {}) const {
        // The input goes through a file that is rewritten for each run, even when it is empty. A
        // command that reads "-" without input therefore meets an end of file at once, and bytes
        // such as NUL pass through unchanged.
        const fs::path in = folder_ / "stdin";
        WriteFile(in, input);
        environment.insert(environment.end(), {"HOME=" + (folder_ / "home").string(),
                                               "XDG_CONFIG_HOME=" + User().string(),
                                               "XDG_CONFIG_DIRS=" + Local().string(),
                                               std::string("ZBPREFS=") + ZBPREFS_PATH});
        zb::test::ProgramRun run(folder_.path(), program, arguments, environment, in);
        const zb::test::ProgramRun::Result finished = run.Finish();
        return {finished.status, finished.output, finished.errors};
    }

    // The mode is set by chmod after the write because the umask limits the mode of a newly
    // created file but not that of a chmod. With a usual umask of 022, a file asked for as 0666
    // would come out as 0644, and the tests of files that others may write would test nothing.
    static void WriteWithMode(const fs::path& path, const std::string& text, mode_t mode) {
        WriteFile(path, text);
        ::chmod(path.c_str(), mode);
    }

    // Protected, not private, since the tests also make their own files and folders in it.
    zb::test::ScratchFolder folder_;

private:
    const std::string key_;
};

// Puts each argument in brackets for the failure messages, so that an empty argument or one with
// spaces can be told apart: get with a key "a b" and an empty name reads as "zbprefs [get] [a b]
// []".
std::string Describe(const std::vector<std::string>& arguments) {
    std::string text = "zbprefs";
    for (const std::string& word : arguments)
        text += " [" + word + "]";
    return text;
}

// One step of a session: the command, its input, and what it must give.
struct Step {
    // The words after the program's name, passed without a shell, so spaces, backslashes and raw
    // bytes need no quoting.
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string out;
};

// Walks one key through set, get and delete in the user, local and explicit places. The steps
// depend on each other: each one works on the files that the steps before it left, so inserting or
// moving a step changes what later ones must print.
TEST_F(ZbprefsTest, ValuesAreSetReadAndRemovedThroughTheStoresSearchOrder) {
    const std::string k = Key();
    const std::string dir = (folder_ / "explicit").string();
    // The folder has to exist before the first set into it: set does not create a folder given
    // with --folder, and the errors test expects it to fail on one that is missing.
    fs::create_directories(dir);
    const Step session[] = {
        {{"set", k, "Colour", "blue"}, "", 0, ""},
        {{"set", "--local", k, "Colour", "red"}, "", 0, ""},
        {{"get", k, "Colour"}, "", 0, "blue\n"},
        // The store's removal: the user's empty text hides the local value.
        {{"delete", k, "Colour"}, "", 0, ""},
        {{"get", k, "Colour"}, "", 0, "\n"},
        // Removing the user's whole file shows the local value again.
        {{"delete", k}, "", 0, ""},
        {{"get", k, "Colour"}, "", 0, "red\n"},
        {{"delete", k}, "", 1, ""},
        {{"set", "--subkey", "Window", k, "Width", "640"}, "", 0, ""},
        {{"get", "--subkey", "Window", k, "Width"}, "", 0, "640\n"},
        {{"get", k, "Window"}, "", 1, ""}, // a subkey is not a value
        {{"set", "--binary", "-", k, "Blob"}, std::string("\x00\x01\xff", 3), 0, ""},
        {{"get", "--hex", k, "Blob"}, "", 0, "0001FF\n"},
        {{"get", "--binary", k, "Blob"}, "", 0, std::string("\x00\x01\xff", 3)},
        {{"get", k, "Blob"}, "", 0, "AAH/\n"}, // one line of Base64, without the CR
        {{"set", "--folder", dir, k, "Path", "-x"}, "", 2, ""}, // "-x" reads as an option
        {{"set", "--folder", dir, "--", k, "Path", "-x"}, "", 0, ""},
        {{"get", "--folder", dir, k, "Path"}, "", 0, "-x\n"},
        {{"get", k, "Path"}, "", 1, ""}, // an explicit folder is not in the search order
    };
    // A failed step must print nothing on standard output whatever its row says, so the expected
    // text counts only for status 0. EXPECT lets the session run on, so after one wrong step later
    // messages may only be its consequences.
    for (const Step& step : session) {
        const Result result = Run(step.arguments, step.input);
        EXPECT_EQ(result.status, step.status) << Describe(step.arguments) << "\n" << result.err;
        if (step.status == 0)
            EXPECT_EQ(result.out, step.out) << Describe(step.arguments);
        else
            EXPECT_EQ(result.out, "") << Describe(step.arguments);
    }
    // The user's file was removed and later written anew with Window and Blob but no Colour, so
    // the local red answers here. The file member is the bare file name and not a path.
    const Json get = Json::parse(Run({"get", "--json", k, "Colour"}).out);
    EXPECT_EQ(get["value"], "red");
    EXPECT_EQ(get["file"], FileName());
}

// Status 2 stands for a command line that cannot be understood, status 1 for a well-formed command
// that fails. Either way standard error gets one line and standard output nothing.
TEST_F(ZbprefsTest, ErrorsExitWithTheirStatusAndOneLineOnStandardError) {
    // An array as root makes the user's file one that reads as absent, which the export case
    // needs. It also serves as a witness: no case may write this file, and the comparison after
    // the loop shows whether one did.
    WriteFile(UserFile(), Plist("<array/>\n"));
    fs::create_directories(folder_ / "a folder");
    WriteFile(folder_ / "broken.plist",
              Plist("<dict>\n<key>A</key>\n<string>x</strin>\n</dict>\n"));
    const std::string k = Key();
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message; // the start of standard error
    } cases[] = {
        {{}, 2, "zbprefs: a command is needed"},
        {{"frob"}, 2, "zbprefs: unknown command \"frob\""},
        {{"get", "--bogus", k, "N"}, 2, "zbprefs get: unknown option --bogus"},
        {{"get", k}, 2, "zbprefs get: needs KEY NAME"},
        {{"set", "--local", "--folder", "/tmp", k, "N", "V"},
         2,
         "zbprefs set: --local and --folder"},
        {{"get", "--binary", "--json", k, "N"}, 2, "zbprefs get: --binary"},
        {{"get", "   ", "N"}, 2, "zbprefs get: the key \"   \" has no letter"},
        {{"get", k, "Missing"}, 1, "zbprefs: no value \"Missing\""},
        {{"reset", k}, 2, "zbprefs reset: needs KEY NAME"},
        {{"reset", "--local", k, "N"}, 2, "zbprefs reset: unknown option --local"},
        {{"reset", "   ", "N"}, 2, "zbprefs reset: the key \"   \" has no letter"},
        {{"reset", k, "\xff"}, 1, "zbprefs: the name \"\\xff\" is not valid UTF-8"},
        {{"set", "--folder", (folder_ / "none").string(), k, "N", "V"}, 1, "zbprefs: cannot store"},
        {{"set", k, "N", "\xff"}, 1, "zbprefs: the value \"\\xff\" is not valid UTF-8"},
        {{"export", k}, 1, "zbprefs: \"" + UserFile().string() + "\" reads as absent: its root"},
        {{"import", k, (folder_ / "missing.plist").string()}, 1, "zbprefs: cannot open"},
        {{"import", k, (folder_ / "a folder").string()}, 1, "zbprefs: cannot read"},
        {{"import", k, (folder_ / "broken.plist").string()},
         1,
         "zbprefs: refused " + (folder_ / "broken.plist").string() +
             ":6:12: not a property list: not well-formed XML"},
        {{"import", k, "-"}, 1, "zbprefs: refused standard input:1:1: not a property list"},
    };
    for (const Case& c : cases) {
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status) << Describe(c.arguments);
        // rfind with position 0 can match only at the start, so the result 0 means that the text
        // begins with the message. The same idiom serves for the other prefix checks in these
        // tests.
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << Describe(c.arguments) << "\n"
                                                      << result.err;
        // Exactly one line feed: a missing line end fails this as much as a second line does.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "") << Describe(c.arguments);
    }
    // The refused imports wrote nothing.
    EXPECT_EQ(ReadFile(UserFile()), Plist("<array/>\n"));
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: zbprefs"), std::string::npos);
    EXPECT_EQ(Run({"--version"}).out.rfind("zbprefs ", 0), 0u);
}

// reset takes the user's value away, so that the next place's answers, and says which does.
TEST_F(ZbprefsTest, ResetRemovesTheUsersValueAndPrintsThePlaceAndValueThatThenAnswer) {
    const std::string k = Key();
    // Each reset must print the place and value that answer afterwards, so the rows also follow
    // the local value through its changes. The two bytes 01 02 are printed as their Base64, AQI=.
    // Once the local file is deleted as well, no place is left and the answer is "none", still
    // with status 0.
    const Step session[] = {
        {{"set", k, "Colour", "blue"}, "", 0, ""},
        {{"set", "--local", k, "Colour", "red"}, "", 0, ""},
        {{"reset", k, "Colour"}, "", 0, "local  red\n"},
        {{"get", "--folder", User().string(), k, "Colour"}, "", 1, ""}, // gone from the file
        {{"reset", k, "Colour"}, "", 0, "local  red\n"},                // nothing to remove
        // The empty text of delete hides the local value; reset shows it again.
        {{"delete", k, "Colour"}, "", 0, ""},
        {{"get", k, "Colour"}, "", 0, "\n"},
        {{"reset", k, "Colour"}, "", 0, "local  red\n"},
        {{"set", "--binary", "-", "--local", k, "Colour"}, "\x01\x02", 0, ""},
        {{"reset", k, "Colour"}, "", 0, "local  AQI=\n"},
        {{"delete", "--local", k}, "", 0, ""},
        {{"reset", k, "Colour"}, "", 0, "none\n"},
        {{"reset", k}, "", 2, ""},
    };
    for (const Step& step : session) {
        const Result result = Run(step.arguments, step.input);
        EXPECT_EQ(result.status, step.status) << Describe(step.arguments) << "\n" << result.err;
        EXPECT_EQ(result.out, step.out) << Describe(step.arguments);
    }
    // From here the JSON form is checked. The user's value is set again so that the next reset has
    // something to remove.
    ASSERT_EQ(Run({"set", k, "Colour", "blue"}).status, 0);
    // Scratch comes before user in the search order, and mode 0600 lets the store accept the file.
    // So reset removes the user's blue, and yet the answer is the scratch file's green: removed
    // and answer are separate facts.
    WriteWithMode(ScratchFile(),
                  Plist("<dict>\n<key>Colour</key><string>green</string>\n</dict>\n"), 0600);
    Json reset = Json::parse(Run({"reset", "--json", k, "Colour"}).out);
    EXPECT_EQ(reset["removed"], true);
    EXPECT_EQ(reset["answer"], "scratch");
    EXPECT_EQ(reset["type"], "string");
    EXPECT_EQ(reset["value"], "green");
    // With the scratch file gone and the user's value already removed, nothing is left in any
    // place. The members are then present but null, which a reader of the JSON can tell from an
    // empty text.
    fs::remove(ScratchFile());
    reset = Json::parse(Run({"reset", "--json", k, "Colour"}).out);
    EXPECT_EQ(reset["removed"], false);
    EXPECT_TRUE(reset["answer"].is_null());
    EXPECT_TRUE(reset["value"].is_null());

    // A subkey of the name is not a value: reset leaves it, and says so.
    ASSERT_EQ(Run({"set", "--subkey", "Window", k, "Width", "640"}).status, 0);
    // Keeps the file's bytes, so that the comparison below shows that the refused reset did not
    // rewrite it, not even in an equivalent form.
    const std::string file = ReadFile(UserFile());
    Result result = Run({"reset", k, "Window"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zbprefs: the user's entry \"Window\" of key \"" + k +
                              "\" is a subkey, not a value: reset removes values only, and "
                              "changed nothing\n");
    EXPECT_EQ(ReadFile(UserFile()), file);
    // A removal that the folder's lock refuses fails and says why.
    ASSERT_EQ(Run({"set", k, "Colour", "blue"}).status, 0);
    fs::path lock;
    // The lock file is found by its extension, since its name starts with a dot and the vendor
    // prefix, which this test does not spell out. The earlier changes to the user's place have
    // created it.
    for (const auto& entry : fs::directory_iterator(User()))
        if (entry.path().extension() == ".lock")
            lock = entry.path();
    // Stops the test if no lock was found, because removing and remaking an empty path would make
    // the checks below meaningless.
    ASSERT_FALSE(lock.empty());
    // mkfifo fails when the name is taken, so the plain lock file has to go first. A FIFO is a
    // telling obstacle: an ordinary open of one can block until another process opens its other
    // end, so a program that did not check what it opens might hang instead of reporting.
    fs::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    result = Run({"reset", k, "Colour"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zbprefs: cannot reset the value \"Colour\" of key \"" + k +
                              "\" (user): the lock file \"" + lock.string() +
                              "\" is a FIFO, not a plain file\n");
    // Reading still works while the FIFO lies at the lock's name, and the value shows that the
    // refused reset took nothing away.
    EXPECT_EQ(Run({"get", k, "Colour"}).out, "blue\n");
    // Nothing to remove writes nothing: not even the user's folder is made.
    fs::remove_all(User());
    // The local and scratch files were removed earlier in this test, so without the user's folder
    // no place holds the name.
    EXPECT_EQ(Run({"reset", k, "Colour"}).out, "none\n");
    EXPECT_FALSE(fs::exists(User()));
}

// A subkey is named with --subkey: a key that goes on into one names another file, and a command
// that finds nothing of it says how to name the subkey.
TEST_F(ZbprefsTest, AKeyThatGoesOnIntoASubkeyGetsAHintThatNamesIt) {
    // The space and the apostrophe test the quoting of the hinted command. An apostrophe cannot
    // stand inside single quotes in a shell, so the text must be closed, given an escaped
    // apostrophe and opened again: 'it'\''s here'.
    const std::string dir = (folder_ / "it's here").string();
    fs::create_directories(dir);
    ASSERT_EQ(Run({"set", "--subkey", "Window", Key(), "Width", "640"}).status, 0);
    // Pane exists only in the explicit folder. The same key and subkey must therefore give a hint
    // with --folder and none without it, which shows that the hint looks only where the command
    // looked.
    ASSERT_EQ(Run({"set", "--folder", dir, "--subkey", "Pane", Key(), "Width", "320"}).status, 0);
    // The key holds a space, so the hinted command must quote it. It is also printed as the user's
    // key without the subkey part, not as the normalised form.
    const std::string get = "zbprefs get --subkey Window '" + Key() + "' Width";
    const std::string list = "zbprefs list '" + Key() + "'";
    // The slash, the backslash and the dot in the rows all separate the subkey from the key. For
    // lint, export and delete the hint gives a list command, so following the hint of a delete
    // removes nothing. Their out is empty because the list command is already followed once in the
    // row for list.
    const struct Case {
        std::vector<std::string> arguments;
        std::string subkey;  // that the hint names, and
        std::string command; // the command it gives (empty for no hint), which
        std::string out;     // prints this
    } cases[] = {
        {{"get", Key() + "/Window", "Width"}, "Window", get, "640\n"},
        {{"get", Key() + "\\Window", "Width"}, "Window", get, "640\n"},
        {{"which", Key() + ".Window", "Width"}, "Window", get, "640\n"},
        {{"list", Key() + "/Window"}, "Window", list, "Window   subkey  user\n  Width  string\n"},
        {{"lint", Key() + "/Window"}, "Window", list, ""},
        {{"export", Key() + "/Window"}, "Window", list, ""},
        {{"delete", Key() + "/Window"}, "Window", list, ""},
        {{"get", "--folder", dir, Key() + "/Pane", "Width"},
         "Pane",
         "zbprefs get --folder '" + (folder_ / "it").string() + "'\\''s here' --subkey Pane '" +
             Key() + "' Width",
         "320\n"},
        // Where the key's places have no such subkey, or the subkey is named already: no hint.
        {{"get", Key() + "/Pane", "Width"}, "", "", ""},
        {{"export", "--local", Key() + "/Window"}, "", "", ""},
        {{"get", Key() + "/Other", "Width"}, "", "", ""},
        {{"get", "--subkey", "Window", Key() + "/Window", "Width"}, "", "", ""},
    };
    for (const Case& c : cases) {
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, 1) << Describe(c.arguments);
        // Takes all that follows the first line, which is the error itself. If there were no line
        // feed at all, find would give npos, and npos + 1 wraps to 0: the whole text would then
        // count as the hint and fail the comparison, instead of passing unseen.
        const std::string hint = result.err.substr(result.err.find('\n') + 1);
        if (c.command.empty()) {
            EXPECT_EQ(hint, "") << Describe(c.arguments);
            continue;
        }
        EXPECT_EQ(hint, "zbprefs: hint: the key \"" + Key() + "\" has a subkey \"" + c.subkey +
                            "\", which is named with --subkey: " + c.command + "\n")
            << Describe(c.arguments);
        if (c.out.empty())
            continue;
        // As a shell reads the command back.
        const Result followed = RunShell(c.command);
        EXPECT_EQ(followed.status, 0) << c.command << "\n" << followed.err;
        EXPECT_EQ(followed.out, c.out) << c.command;
    }
}

// A change or removal that the folder's lock refuses says what lies at the lock's name, and
// leaves the key's file as it was.
TEST_F(ZbprefsTest, AChangeTheFoldersLockRefusesSaysWhy) {
    const std::string k = Key();
    const fs::path dir = folder_ / "planted";
    fs::create_directories(dir);
    // The first set makes both the key's file and the folder's lock file, which is then replaced.
    // Without it there would be neither a lock name to find nor a file whose content could be
    // compared.
    ASSERT_EQ(Run({"set", "--folder", dir.string(), k, "N", "before"}).status, 0);
    fs::path lock;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".lock")
            lock = entry.path();
    ASSERT_FALSE(lock.empty());
    fs::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    const std::string file = ReadFile(dir / FileName());
    // The cause closes the message, while the part before it differs between set and delete. The
    // loop therefore checks the start and the end separately.
    const std::string why = "the lock file \"" + lock.string() + "\" is a FIFO, not a plain file\n";
    const struct Case {
        std::vector<std::string> arguments;
        std::string message; // the start of standard error
    } cases[] = {
        {{"set", "--folder", dir.string(), k, "N", "after"}, "zbprefs: cannot store"},
        {{"delete", "--folder", dir.string(), k}, "zbprefs: cannot remove"},
    };
    for (const Case& c : cases) {
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, 1) << Describe(c.arguments);
        EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
        // Guards the subtraction below: for a message shorter than the expected ending, the
        // unsigned difference would wrap to a huge position and substr would throw.
        ASSERT_GE(result.err.size(), why.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - why.size()), why);
        EXPECT_EQ(ReadFile(dir / FileName()), file);
    }
}

// Plants the key in all four places, each in a different condition, and checks what which says of
// each. Then it takes files away one by one and follows the answer along the search order.
TEST_F(ZbprefsTest, WhichShowsEveryPlaceAndTheOneThatAnswers) {
    const std::string holds = Plist("<dict>\n<key>Name</key>\n<string>v</string>\n</dict>\n");
    // Others may write the scratch file: the store does not trust it.
    WriteWithMode(ScratchFile(), holds, 0666);
    WriteFile(UserFile(), holds);
    // An integer is present under the name but is not a text, so the local place exists and yet
    // does not hold the value. The search passes over it, as the later answer "network" shows.
    WriteFile(LocalFile(), Plist("<dict>\n<key>Name</key>\n<integer>3</integer>\n</dict>\n"));
    WriteFile(NetworkFile(), holds);

    Result result = Run({"which", "--json", Key(), "Name"});
    ASSERT_EQ(result.status, 0) << result.err;
    Json which = Json::parse(result.out);
    EXPECT_EQ(which["answer"], "user");
    const char* const order[] = {"scratch", "user", "local", "network"};
    const fs::path paths[] = {ScratchFile(), UserFile(), LocalFile(), NetworkFile()};
    const bool trusted[] = {false, true, true, true};
    // The scratch entry is null, not false: for a file that the store does not accept, which makes
    // no statement about its content, although this one does hold the name. Local is false because
    // its entry is an integer.
    const Json holdsName[] = {Json(), true, false, true};
    // An assertion, since the loop below indexes four places.
    ASSERT_EQ(which["places"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const Json& place = which["places"][i];
        EXPECT_EQ(place["place"], order[i]);
        EXPECT_EQ(place["path"], paths[i].string());
        EXPECT_EQ(place["exists"], true) << order[i];
        EXPECT_EQ(place["trusted"], trusted[i]) << order[i];
        EXPECT_EQ(place["holds"], holdsName[i]) << order[i];
        // Only index 1, the user's place, answers. Network holds the name too but comes later, so
        // holding a value and answering are not the same.
        EXPECT_EQ(place["answers"], i == 1) << order[i];
    }
    result = Run({"which", Key(), "Name"});
    EXPECT_NE(result.out.find("not trusted"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"Name\" is not a text (integer)"), std::string::npos) << result.out;

    // As the store reads: a trusted scratch file answers first; without the user's and with
    // the local entry passed over, network answers; with none, nothing does.
    ::chmod(ScratchFile().c_str(), 0600);
    EXPECT_EQ(Json::parse(Run({"which", "--json", Key(), "Name"}).out)["answer"], "scratch");
    fs::remove(ScratchFile());
    fs::remove(UserFile());
    EXPECT_EQ(Json::parse(Run({"which", "--json", Key(), "Name"}).out)["answer"], "network");
    EXPECT_EQ(Run({"get", Key(), "Name"}).out, "v\n");
    fs::remove(NetworkFile());
    // With no answer the status is 1, but the JSON is still printed in full, so a script can read
    // the null answer as well as the status.
    result = Run({"which", "--json", Key(), "Name"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Json::parse(result.out)["answer"].is_null());
}

// The planted files give a name in two places (b), a subkey, kinds that the store ignores and a
// name outside ASCII, so that one listing shows precedence, order and column widths together.
TEST_F(ZbprefsTest, ListShowsKeysByPlaceAndAKeysNamesInByteOrderWithTheirKinds) {
    // The names stand out of order in the file on purpose, so that the order of the listing cannot
    // come from the file. By bytes, Count (0x43) comes before Window (0x57), then a, b, and last
    // the name that starts with 0xC3.
    WriteFile(UserFile(), Plist("<dict>\n"
                                "<key>b</key><string>1</string>\n"
                                "<key>\xc3\x84</key><string>2</string>\n"
                                "<key>Window</key><dict><key>W</key><string>3</string>"
                                "<key>On</key><true/></dict>\n"
                                "<key>Count</key><integer>4</integer>\n"
                                "</dict>\n"));
    WriteFile(LocalFile(), Plist("<dict>\n<key>b</key><integer>5</integer>\n"
                                 "<key>a</key><string>6</string>\n</dict>\n"));
    WriteFile(NetworkFile(), Plist("<dict>\n<key>Net</key><string>7</string>\n</dict>\n"));

    Result result = Run({"list", Key()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Byte order (not the store's longest-first set order); the network place is not listed.
    EXPECT_EQ(result.out, "Count   integer (ignored)  user\n"
                          "Window  subkey             user\n"
                          "  On    boolean (ignored)\n"
                          "  W     string\n"
                          "a       string             local\n"
                          "b       string             user\n"
                          "\xc3\x84       string             user\n");

    const std::string normalized = PreferenceNames::KeyFile(Key().c_str()).normalizedKey;
    // Without a key, list goes through the folders and gives normalised keys, so the comparison
    // uses that form. The network file appears here although the listing of the single key leaves
    // it out. Files of other keys may turn up as well, hence the filter.
    result = Run({"list", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> places;
    const Json listed = Json::parse(result.out);
    for (const Json& file : listed["keys"])
        if (file["key"] == normalized)
            places.push_back(file["place"]);
    EXPECT_EQ(places, (std::vector<std::string>{"user", "local", "network"})) << result.out;
    EXPECT_EQ(Run({"list", "no such key " + std::to_string(::getpid())}).status, 1);
}

// A binary value is a text in the store's form of one (Base64 in lines of 64, each ended by
// CR LF): get prints it on one line, list and --json give its type, and the bytes go back and
// forth unchanged.
TEST_F(ZbprefsTest, BinaryValuesArePrintedAsOneLineOfBase64AndTypedInListAndJson) {
    // The length and the pattern are chosen for the encoding. 100 bytes give 34 groups of 4
    // characters, 136 in all, so the text breaks into lines of 64, 64 and 8. The pattern also
    // gives bytes above 127, such as 159 at index 4, which cannot pass as plain ASCII text.
    std::string bytes(100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 37 + 11);
    ASSERT_EQ(Run({"set", "--binary", "-", Key(), "Blob"}, bytes).status, 0);
    ASSERT_EQ(Run({"set", "--binary", "-", "--subkey", "S", Key(), "Blob"}, bytes).status, 0);
    WriteFile(folder_ / "blob", bytes);
    // Python encodes the same bytes, so the expected text does not come from the code under test.
    // It is one unbroken line.
    const auto [status, encoded] = RunPython(
        "import base64, sys\nprint(base64.b64encode(open(sys.argv[1], 'rb').read()).decode())",
        {(folder_ / "blob").string()});
    ASSERT_EQ(status, 0);
    ASSERT_EQ(encoded.size(), 137u); // 136 characters and a line feed
    // The file holds the store's form, which other programs read.
    const auto [dumped, dump] = RunPython(registry_test::kDumpScript, {UserFile().string()});
    ASSERT_EQ(dumped, 0);
    // The dump shows each CR LF as the escaped characters \r\n, hence the doubled backslashes. The
    // pieces start at 0, 64 and 128 and make up the 136 characters, and the last line carries its
    // CR LF as well.
    EXPECT_NE(dump.find("Blob='" + encoded.substr(0, 64) + "\\r\\n" + encoded.substr(64, 64) +
                        "\\r\\n" + encoded.substr(128, 8) + "\\r\\n'"),
              std::string::npos)
        << dump;
    EXPECT_EQ(Run({"get", Key(), "Blob"}).out, encoded);
    EXPECT_EQ(Run({"get", "--subkey", "S", Key(), "Blob"}).out, encoded);
    EXPECT_EQ(Run({"get", "--binary", Key(), "Blob"}).out, bytes);
    const Json get = Json::parse(Run({"get", "--json", Key(), "Blob"}).out);
    EXPECT_EQ(get["type"], "binary");
    // Without the line feed that get adds in its plain form: the JSON value is the 136 characters
    // alone.
    EXPECT_EQ(get["value"], encoded.substr(0, 136));

    // Only the store's exact form is binary: texts that merely decode are texts.
    const struct Case {
        std::string text;
        const char* type;
    } cases[] = {
        {"QUJD\r\n", "binary"},
        {"QUJD", "string"},             // no line end
        {"QUJD\n", "string"},           // not CR LF
        {"QUJD\r\nQUJD\r\n", "string"}, // a line of 4 before the last
        {"QUJ=\r\n", "string"},         // not what the encoder makes of any bytes
        {"", "string"},
    };
    for (const Case& c : cases) {
        // The "--" ends the options, so the text under test is taken as a value whatever it starts
        // with.
        ASSERT_EQ(Run({"set", "--", Key(), "Value", c.text}).status, 0);
        const Json typed = Json::parse(Run({"get", "--json", Key(), "Value"}).out);
        EXPECT_EQ(typed["type"], c.type) << Describe({c.text});
        // A binary value is printed without its CR LF, any other text exactly as it was stored.
        // The s suffix makes the comparison one of contents; two plain character pointers would be
        // compared as addresses.
        EXPECT_EQ(typed["value"], c.type == "binary"s ? "QUJD" : c.text) << Describe({c.text});
    }
    // The loop ended with the empty text, so the value is set to a binary one again for the
    // listing.
    ASSERT_EQ(Run({"set", Key(), "Value", "QUJD\r\n"}).status, 0);
    Result result = Run({"list", Key()});
    EXPECT_EQ(result.out, "Blob    binary  user\n"
                          "S       subkey  user\n"
                          "  Blob  binary\n"
                          "Value   binary  user\n");
    const Json listed = Json::parse(Run({"list", "--json", Key()}).out);
    ASSERT_EQ(listed["entries"].size(), 3u);
    // kind is what the property list holds, type is what the text means to the store: a binary
    // value is of kind string and type binary.
    EXPECT_EQ(listed["entries"][0]["kind"], "string");
    EXPECT_EQ(listed["entries"][0]["type"], "binary");
    EXPECT_FALSE(listed["entries"][1].contains("type")); // a subkey
    EXPECT_EQ(listed["entries"][1]["values"][0]["type"], "binary");
}

// The store reads and changes a value of the empty name (a file from elsewhere may hold one),
// and its enumeration leaves it out: zbprefs reads, changes and lists it, and says so.
TEST_F(ZbprefsTest, TheEmptyNameIsReadChangedAndListedAsOneEnumerationLeavesOut) {
    // The file is planted directly in the local place, with an empty name both at the top and
    // inside a subkey.
    WriteFile(LocalFile(), Plist("<dict>\n<key></key><string>local</string>\n"
                                 "<key>S</key><dict><key></key><string>in S</string></dict>\n"
                                 "</dict>\n"));
    const std::string dir = (folder_ / "explicit").string();
    fs::create_directories(dir);
    // The empty argument must count as a name that was given and not as one that is missing.
    // Otherwise get would fail as it does without NAME, and delete would remove the whole file of
    // the key.
    const Step session[] = {
        {{"get", Key(), ""}, "", 0, "local\n"},
        {{"get", "--subkey", "S", Key(), ""}, "", 0, "in S\n"},
        {{"set", Key(), "", "user"}, "", 0, ""},
        {{"get", Key(), ""}, "", 0, "user\n"},
        {{"delete", Key(), ""}, "", 0, ""},
        {{"get", Key(), ""}, "", 0, "\n"},
        {{"set", "--folder", dir, Key(), "", "there"}, "", 0, ""},
        {{"get", "--folder", dir, Key(), ""}, "", 0, "there\n"},
    };
    for (const Step& step : session) {
        const Result result = Run(step.arguments, step.input);
        EXPECT_EQ(result.status, step.status) << Describe(step.arguments) << "\n" << result.err;
        EXPECT_EQ(result.out, step.out) << Describe(step.arguments);
    }
    // The delete in the session left an empty text in the user's file, and that text is an answer:
    // it hides the local value.
    EXPECT_EQ(Json::parse(Run({"which", "--json", Key(), ""}).out)["answer"], "user");
    // The table shows the empty name as a pair of quotes, since a blank column could not be seen,
    // while the JSON below keeps it as a plain empty string. The top entry is the user's, left by
    // the delete; S comes from the planted local file.
    EXPECT_EQ(Run({"list", Key()}).out,
              "\"\"    string  user   (the empty name: enumeration leaves it out)\n"
              "S     subkey  local\n"
              "  \"\"  string         (the empty name: a read of the subkey's values leaves it "
              "out)\n");
    const Json listed = Json::parse(Run({"list", "--json", Key()}).out);
    EXPECT_EQ(listed["entries"][0]["name"], "");
    EXPECT_EQ(listed["entries"][1]["values"][0]["name"], "");
}

// Checks the way out and the way in: what export prints is the stored file and can be read by an
// independent parser, and import replaces a file as a whole, whichever form the list comes in.
TEST_F(ZbprefsTest, ExportPrintsTheStoresXmlThatPlistlibReadsAndImportReplacesTheFile) {
    // Every part of the text needs care in XML. The ampersand and the less-than sign must be
    // escaped, and a raw CR would be turned into a line feed by any XML parser, so the CR must be
    // written as a reference for Python to get it back.
    ASSERT_EQ(Run({"set", Key(), "Text", "line\r\nnext & <more> \xc3\xa9"}).status, 0);
    ASSERT_EQ(Run({"set", "--subkey", "Sub", Key(), "N", "v"}).status, 0);
    const Result exported = Run({"export", Key()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, ReadFile(UserFile()));
    WriteFile(folder_ / "exported.plist", exported.out);
    const auto [status, read] =
        RunPython("import plistlib, sys, json\n"
                  "print(json.dumps(plistlib.load(open(sys.argv[1], 'rb')), sort_keys=True))",
                  {(folder_ / "exported.plist").string()});
    ASSERT_EQ(status, 0);
    // Both sides are parsed, so neither the order of the members nor the way in which the accented
    // letter is escaped matters.
    EXPECT_EQ(Json::parse(read),
              Json::parse(R"({"Sub": {"N": "v"}, "Text": "line\r\nnext & <more> \u00e9"})"));

    // A binary list, as copied from elsewhere, replaces the whole file of the local place.
    ASSERT_EQ(RunPython("import plistlib, sys\n"
                        "plistlib.dump({'A': 'x', 'Sub': {'B': 'y'}}, open(sys.argv[1], 'wb'),"
                        " fmt=plistlib.FMT_BINARY)",
                        {(folder_ / "binary.plist").string()})
                  .first,
              0);
    // This value has to vanish: an import that merged instead of replacing would leave Old in the
    // export below.
    ASSERT_EQ(Run({"set", "--local", Key(), "Old", "gone"}).status, 0);
    Result imported = Run({"import", "--local", Key(), (folder_ / "binary.plist").string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // The list came in as binary and is stored as XML, since nothing in it needs the binary form.
    EXPECT_EQ(Run({"export", "--local", Key()}).out,
              Plist("<dict>\n\t<key>A</key>\n\t<string>x</string>\n\t<key>Sub</key>\n\t<dict>\n"
                    "\t\t<key>B</key>\n\t\t<string>y</string>\n\t</dict>\n</dict>\n"));
    // An entry of a kind the store ignores is kept, with a warning.
    imported =
        Run({"import", Key(), "-"}, Plist("<dict>\n<key>N</key><integer>1</integer>\n</dict>\n"));
    // A warning does not make the import fail. The position 5:13 is that of the integer element:
    // the key before it takes columns 1 to 12 of the second body line.
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.err.rfind(
                  "zbprefs: warning: standard input:5:13: the entry \"N\" is an <integer>", 0),
              0u)
        << imported.err;
    EXPECT_NE(ReadFile(UserFile()).find("<integer>1</integer>"), std::string::npos);
}

// A key whose file holds a text that XML cannot carry stays changeable (its file is rewritten in
// the binary form); a change that would bring such a text in, set or import, is refused and
// says which text and which character.
TEST_F(ZbprefsTest, AFileXMLCannotCarryStaysChangeableAndRefusalsSayWhy) {
    // The text is split into two literals because a hexadecimal escape takes in every hex digit
    // that follows: "\x01b" in one piece would be the single character 0x1B and not U+0001
    // followed by b.
    WriteFile(UserFile(), bp::Assemble({bp::Dict({1}, {2}), bp::Ascii("raw"),
                                        bp::Ascii("a\x01"
                                                  "b")}));
    const Result lint = Run({"lint", Key()});
    EXPECT_EQ(lint.status, 1);
    EXPECT_NE(lint.out.find("the store writes this file in the binary form"), std::string::npos)
        << lint.out;
    // The new value is harmless in XML, but the file still holds U+0001, which XML 1.0 cannot
    // carry. Writing the whole file in the binary form keeps that old text, as the dump below
    // shows.
    ASSERT_EQ(Run({"set", Key(), "Other", "x"}).status, 0);
    EXPECT_EQ(ReadFile(UserFile()).rfind("bplist00", 0), 0u);
    const auto [status, dump] = RunPython(registry_test::kDumpScript, {UserFile().string()});
    ASSERT_EQ(status, 0);
    EXPECT_EQ(dump, "Other='x'\nraw='a\\x01b'\n");

    // The state that every refusal from here to the end of the test must leave untouched.
    const std::string written = ReadFile(UserFile());
    // One row each for a value, a subkey and a name, since the message must say which of the three
    // holds the character. Control characters are shown escaped, as \x0b, while U+FFFF is printed
    // as its own three bytes EF BF BF.
    const struct Case {
        std::vector<std::string> arguments;
        std::string message; // after "zbprefs: "
    } refused[] = {
        {{"set", Key(), "N", "x\x0By"},
         "cannot store the value \"N\" in key \"" + Key() +
             "\" (user): the value \"x\\x0by\" holds the character U+000B, which a preference "
             "file cannot carry\n"},
        {{"set", "--subkey", "S\x1F", Key(), "N", "v"},
         "cannot store the value \"N\" of subkey \"S\\x1f\" in key \"" + Key() +
             "\" (user): the subkey \"S\\x1f\" holds the character U+001F, which a preference "
             "file cannot carry\n"},
        {{"set", Key(), "N\xEF\xBF\xBF", "v"},
         "cannot store the value \"N\xEF\xBF\xBF\" in key \"" + Key() +
             "\" (user): the name \"N\xEF\xBF\xBF\" holds the character U+FFFF, which a "
             "preference file cannot carry\n"},
    };
    for (const Case& c : refused) {
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, 1) << Describe(c.arguments);
        EXPECT_EQ(result.err, "zbprefs: " + c.message);
        EXPECT_EQ(ReadFile(UserFile()), written);
    }
    // An imported list brings all its texts in.
    const fs::path list = folder_ / "import.plist";
    // The user's file is in the binary form already and could hold U+0002, but import refuses the
    // text all the same. Byte 13 follows from the layout: 8 bytes of signature, the dictionary in
    // 3 (a marker and two references), "n" in 2, and then the value.
    WriteFile(list, bp::Assemble({bp::Dict({1}, {2}), bp::Ascii("n"), bp::Ascii("\x02")}));
    Result imported = Run({"import", Key(), list.string()});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err,
              "zbprefs: refused " + list.string() +
                  ": byte 13: the value of \"n\" holds the character U+0002, which XML "
                  "cannot carry; nothing was written\n");
    // The s suffix keeps the NUL inside the text, which a plain literal would end at. The
    // dictionary with two entries takes bytes 8 to 12, "n" starts at 13, "v" at 15, "cut" at 17
    // and its value at 21. One bad entry is enough to refuse the sound one beside it.
    WriteFile(list, bp::Assemble({bp::Dict({1, 3}, {2, 4}), bp::Ascii("n"), bp::Ascii("v"),
                                  bp::Ascii("cut"), bp::Ascii("a\0b"s)}));
    imported = Run({"import", Key(), list.string()});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(imported.err,
              "zbprefs: refused " + list.string() +
                  ": byte 21: the entry \"cut\" holds the character U+0000; nothing was "
                  "written\n");
    EXPECT_EQ(ReadFile(UserFile()), written);
}

// Checks single problems first, then the order of several in one file, the limit on their number,
// and last the files of a key in its places.
TEST_F(ZbprefsTest, LintReportsEachProblemWithItsPosition) {
    // Each row is one file with one thing to report. Lines count from the header's three, and
    // columns count characters: a tab is one column, and so is a two-byte letter, which is why the
    // reference to U+0000 is at 5:21 and not 5:22. For binary lists the position is the offset of
    // the object that is at fault.
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        std::string report; // after "PATH"
    } cases[] = {
        {"clean", Plist("<dict>\n<key>A</key>\n<string>x</string>\n</dict>\n"), 0644, ": ok"},
        {"not well-formed", Plist("<dict>\n<key>A</key>\n<string>x</strin>\n</dict>\n"), 0644,
         ":6:12: not a property list: not well-formed XML"},
        {"not a dictionary", Plist("<array>\n</array>\n"), 0644,
         ":4:1: the root is an array, not a dictionary"},
        {"ignored kind", Plist("<dict>\n<key>A</key>\n  <real>1.5</real>\n</dict>\n"), 0644,
         ":6:3: the entry \"A\" is a <real>, which the store ignores"},
        {"kind in a subkey",
         Plist("<dict>\n<key>S</key>\n<dict>\n<key>A</key>\n<data>AA==</data>\n</dict>\n</dict>\n"),
         0644, ":8:1: the entry \"A\" in subkey \"S\" is a <data>"},
        {"not UTF-8", Plist("<dict>\n<key>A</key>\n<string>\xc3(</string>\n</dict>\n"), 0644,
         ":6:1: the value of \"A\" is not valid UTF-8"},
        {"character XML cannot carry", Plist("<dict>\n\t<key>A&#1;</key>\n<string/>\n</dict>\n"),
         0644,
         ":5:2: the name \"A\\x01\" holds the character U+0001, which XML cannot carry: the store "
         "writes this file in the binary form at its next change\n"},
        {"reference to U+0000",
         Plist("<dict>\n<key>\xc3\xa9</key><string>&#0;</string>\n</dict>\n"), 0644,
         ":5:21: a text refers to the character U+0000, which no text of a property list may "
         "hold: the store reads that entry as absent, and its next change of the file drops it\n"},
        {"binary refused", bp::Assemble({bp::Dict({}, {})}, 5), 0644,
         ": byte 13: not a property list: not a well-formed binary property list: no top object"},
        {"binary not a dictionary", bp::Assemble({bp::Ascii("x"), bp::Array({0})}, 1), 0644,
         ": byte 10: the root is an array, not a dictionary"},
        {"binary character XML cannot carry",
         bp::Assemble({bp::Dict({1}, {2}), bp::Ascii("raw"), bp::Utf16(u"\uFFFE")}), 0644,
         ": byte 15: the value of \"raw\" holds the character U+FFFE, which XML cannot carry: the "
         "store writes this file in the binary form at its next change\n"},
        {"binary text with U+0000",
         bp::Assemble({bp::Dict({1, 3}, {2, 4}), bp::Ascii("ok"), bp::Ascii("v"), bp::Ascii("S"),
                       bp::Dict({5}, {6}), bp::Ascii("raw"), bp::Ascii("a\0b"s)}),
         0644,
         ": byte 27: the entry \"raw\" in subkey \"S\" holds the character U+0000: the store reads "
         "that entry as absent, and its next change of the file drops it\n"},
        {"others may write", Plist("<dict/>\n"), 0666, ": others may write this file (mode 0666)"},
    };
    const fs::path path = folder_ / "lint.plist";
    for (const Case& c : cases) {
        WriteWithMode(path, c.content, c.mode);
        const Result result = Run({"lint", path.string()});
        // Status 0 is for a file with nothing to report. Problems that the store can live with,
        // such as an ignored kind, give 1 too.
        EXPECT_EQ(result.status, c.report == ": ok" ? 0 : 1) << c.name;
        // Only the start is compared, so a row may stop early in a long message. Rows that end in
        // a line feed pin the message to its end.
        EXPECT_EQ(result.out.rfind(path.string() + c.report, 0), 0u) << c.name << "\n"
                                                                     << result.out;
        fs::remove(path);
    }

    // Every problem of a file, the whole file's first, then in the order of the document.
    WriteWithMode(path,
                  Plist("<dict>\n<key>I</key><integer>1</integer>\n"
                        "<key>S</key><dict><key>\xc3\xa9</key><true/></dict>\n"
                        "<key>N</key><string>&#0;</string><key>C</key><string>&#2;</string>\n"
                        "</dict>\n"),
                  0666);
    Result result = Run({"lint", path.string()});
    EXPECT_EQ(result.status, 1);
    const std::string at = path.string();
    EXPECT_EQ(result.out,
              at +
                  ": others may write this file (mode 0666): anyone could change these "
                  "preferences\n" +
                  at +
                  ":5:13: the entry \"I\" is an <integer>, which the store ignores (values "
                  "are strings, subkeys dictionaries of strings)\n" +
                  at +
                  ":6:31: the entry \"\xc3\xa9\" in subkey \"S\" is a <true>, which the store "
                  "ignores (a subkey holds strings)\n" +
                  at +
                  ":7:21: a text refers to the character U+0000, which no text of a property "
                  "list may hold: the store reads that entry as absent, and its next change "
                  "of the file drops it\n" +
                  at +
                  ":7:46: the value of \"C\" holds the character U+0002, which XML cannot "
                  "carry: the store writes this file in the binary form at its next change\n");
    // A binary list's, by their offsets.
    WriteWithMode(path,
                  bp::Assemble({bp::Dict({1, 2}, {3, 4}), bp::Ascii("b"), bp::Ascii("a"),
                                bp::Integer(7), bp::Ascii("\x01")}),
                  0644);
    // Again from byte 8: the dictionary takes 5 bytes, the names 2 each, so the integer starts at
    // 17 and, being 2 bytes long, puts the last text at 19. The integer belongs to "b", the first
    // name, so the reports keep the file's order and are not sorted by name.
    result = Run({"lint", path.string()});
    EXPECT_EQ(result.out, at +
                              ": byte 17: the entry \"b\" is an <integer>, which the store ignores "
                              "(values are strings, subkeys dictionaries of strings)\n" +
                              at +
                              ": byte 19: the value of \"a\" holds the character U+0001, "
                              "which XML cannot carry: the store writes this file in the "
                              "binary form at its next change\n");
    // Past the limit, a count of the rest.
    std::string entries;
    for (int i = 0; i < 102; ++i)
        entries += "<key>" + std::to_string(i) + "</key><integer>1</integer>\n";
    WriteWithMode(path, Plist("<dict>\n" + entries + "</dict>\n"), 0644);
    result = Run({"lint", path.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 101);
    EXPECT_NE(result.out.find(at + ":104:14: the entry \"99\""), std::string::npos);
    EXPECT_EQ(result.out.find("\"100\""), std::string::npos);
    EXPECT_NE(result.out.find("\n" + at +
                              ": 2 more problems (lint reports the first 100 of a "
                              "file)\n"),
              std::string::npos)
        << result.out;

    // A key's files in every place; the scratch one by the scratch rule.
    WriteWithMode(ScratchFile(), Plist("<dict/>\n"), 0620);
    WriteFile(UserFile(), Plist("<dict/>\n"));
    result = Run({"lint", Key()});
    EXPECT_EQ(result.status, 1);
    // Mode 0620 lets only the group write, and that is enough for the store to ignore the scratch
    // file, although its content is in order. Local and network have no file for this key and so
    // get no line.
    EXPECT_EQ(result.out, ScratchFile().string() +
                              ": the store ignores this file: not trusted: a file in /tmp counts "
                              "only when it belongs to you or to root and nobody else may write "
                              "it\n" +
                              UserFile().string() + ": ok\n");
}

// The commands of `zbprefs --help` and each one's options, --help included.
std::map<std::string, std::set<std::string>> CommandsOfTheHelp(const std::string& help) {
    // Reads the help's text as data, so that the completions are held to what the help says and no
    // second list has to be kept here. The text must contain the "Commands:" heading; the 10
    // skipped characters are that word, its colon and the line feed.
    std::map<std::string, std::set<std::string>> commands;
    std::istringstream lines(help.substr(help.find("Commands:\n") + 10));
    // A command's line starts with exactly two spaces and a lower-case word. A line indented
    // further does not match, so its options go to the command before it. An option ends at the
    // first character that is neither a lower-case letter nor a hyphen, so "--folder=X" would
    // count as "--folder".
    const std::regex commandLine("^  ([a-z]+) "), option("--[a-z-]+");
    std::string line, command;
    // The list ends at the first empty line, so later sections of the help add nothing.
    while (std::getline(lines, line) && !line.empty()) {
        std::smatch found;
        if (std::regex_search(line, found, commandLine)) {
            command = found[1];
            commands[command].insert("--help");
        }
        // Runs on the command's own line too, so options named there are taken as well as those on
        // the lines that follow.
        for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it)
            commands[command].insert(it->str());
    }
    return commands;
}

// The completions of bash, zsh and fish offer what `zbprefs --help` lists, and the keys and
// names that `zbprefs list` prints, as each shell asks for them.
TEST_F(ZbprefsTest, TheBashZshAndFishCompletionsOfferEveryCommandOptionKeyAndName) {
    const auto commands = CommandsOfTheHelp(Run({"--help"}).out);
    // Guards against a help text that was not parsed: with few or no commands found, the
    // comparisons below would say little.
    ASSERT_GE(commands.size(), 9u);
    ASSERT_EQ(Run({"set", Key(), "Colour", "blue"}).status, 0);
    ASSERT_EQ(Run({"set", "--subkey", "Window", Key(), "Width", "640"}).status, 0);
    // The completions offer keys in the form that list prints, which is the normalised one and not
    // the form used to set the values.
    const std::string key = PreferenceNames::KeyFile(Key().c_str()).normalizedKey;
    // The shells find zbprefs on the PATH, as a user's would.
    fs::create_directories(folder_ / "bin");
    fs::create_symlink(ZBPREFS_PATH, folder_ / "bin" / "zbprefs");
    // The test's folder comes first, so that this zbprefs is found before an installed one, and
    // the rest of the path stays for the tools that the shells themselves need.
    const std::string path = "PATH=" + (folder_ / "bin").string() + ":" + ::getenv("PATH");
    const fs::path zshFunctions = folder_ / "zsh-functions";
    fs::create_directories(zshFunctions);
    // zsh finds a completion function by its file name, so the file has to be called _zbprefs,
    // unlike in the source folder.
    fs::copy_file(ZBPREFS_SOURCE_DIR "/zbprefs.zsh-completion", zshFunctions / "_zbprefs");

    // How each shell is made to print its completions: bash and zsh through a helper script of the
    // tests, fish through its own complete -C. The -f and --no-config options keep a user's
    // startup files from changing the result.
    const struct Shell {
        const char* name;
        std::vector<std::string> arguments; // the command line follows
    } shells[] = {
        {"bash",
         {ZBPREFS_TEST_DIR "/complete-bash.bash", ZBPREFS_SOURCE_DIR "/zbprefs.bash-completion"}},
        {"zsh", {"-f", ZBPREFS_TEST_DIR "/complete-zsh.zsh", zshFunctions.string()}},
        {"fish",
         {"--no-config", "-c", "source $argv[1]; and complete -C $argv[2]",
          ZBPREFS_SOURCE_DIR "/zbprefs.fish"}},
    };
    for (const Shell& shell : shells) {
        // The words offered for a command line ending there (fish adds a tab and a description).
        auto offered = [&](const std::string& commandLine, bool options) {
            std::vector<std::string> arguments = shell.arguments;
            arguments.push_back(commandLine);
            const Result result =
                RunProgram(std::string("/usr/bin/") + shell.name, arguments, "", {path});
            // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot
            // stand in a function that returns one.
            EXPECT_EQ(result.status, 0) << shell.name << " [" << commandLine << "]\n" << result.err;
            std::set<std::string> words;
            std::istringstream lines(result.out);
            for (std::string word; std::getline(lines, word);) {
                // Without a tab, find gives npos and substr keeps the whole word, so one line
                // serves for all three shells.
                word = word.substr(0, word.find('\t'));
                if (!word.empty() && word.back() == '=') // zsh's "--folder="
                    word.pop_back();
                if (!word.empty() && (word[0] == '-') == options)
                    words.insert(word);
            }
            return words;
        };
        ASSERT_TRUE(fs::exists(std::string("/usr/bin/") + shell.name))
            << shell.name << " is not installed (tools/bootstrap.sh installs it)";
        std::set<std::string> names;
        for (const auto& [command, options] : commands)
            names.insert(command);
        // The space at the end matters: it asks for the next word, while "zbprefs re" below asks
        // for words that begin with "re".
        EXPECT_EQ(offered("zbprefs ", false), names) << shell.name;
        EXPECT_EQ(offered("zbprefs re", false), std::set<std::string>{"reset"}) << shell.name;
        // Equality in both directions: an option missing from a completion fails, and so does one
        // that the help does not list for that command.
        for (const auto& [command, options] : commands)
            EXPECT_EQ(offered("zbprefs " + command + " --", true), options)
                << shell.name << " " << command;
        // Only membership is checked, since /tmp may hold files of other keys, which would rightly
        // be offered too.
        EXPECT_EQ(offered("zbprefs get ", false).count(key), 1u) << shell.name;
        const std::set<std::string> keyNames = {"Colour", "Window"};
        EXPECT_EQ(offered("zbprefs reset " + key + " ", false), keyNames) << shell.name;
        // With --subkey given, the words expected are still the entries of the key itself, not the
        // subkey's Width.
        EXPECT_EQ(offered("zbprefs get --subkey Window " + key + " ", false), keyNames)
            << shell.name;
    }
}

} // namespace
