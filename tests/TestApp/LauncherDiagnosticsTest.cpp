// The launcher as a process, for people and engine authors: "--help", "-h" and "--version", the
// exit status and the one line of each run that never reaches the engine, the step-by-step
// diagnostics of QUORVEL_LAUNCHER_DEBUG and the engine bundle named by QUORVEL_ENGINE_BUNDLE,
// against the recording engine and engines with one fault each.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using zb::test::ProgramRun;

// Holds one folder per test engine, named after its fault, with a Host.bundle in each; Good is the
// one without a fault.
const fs::path kEngines = ZB_TEST_ENGINES_DIR;
const std::string kDebug = "QUORVEL_LAUNCHER_DEBUG=1";

// The first text of `expected` that is not found in `text` after the ones before it, or "".
std::string MissingInOrder(const std::string& text, const Lines& expected) {
    // Moves past each match, so one piece of text cannot serve two entries. In "teardown, ends",
    // looking for "ends" and then "teardown" finds the first at 10, goes on from 14 and returns
    // "teardown", which the failed comparison then prints.
    size_t from = 0;
    for (const std::string& part : expected) {
        const size_t at = text.find(part, from);
        if (at == std::string::npos)
            return part;
        from = at + part.size();
    }
    return "";
}

// A file that does not exist reads as "", so an absent record and an empty one look the same to
// the tests.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class LauncherDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The check covers the whole machine, and one test ends by expecting that no launcher is
        // running, which a launcher started by someone else would spoil. Skipping in SetUp keeps
        // the test body from running.
        if (DCQV::StandaloneApplication::IsLaunched("Quorvel", nullptr))
            GTEST_SKIP() << "a Quorvel launcher is already running on this machine";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a launcher is started on it.
        std::ofstream(folder_ / "news.qvproj") << "project";
    }

    std::string Record() const { return ReadWholeFile(folder_ / "record"); }
    // The engines append to this file, so a test that starts several launchers removes it between
    // runs, or lines of an earlier run would count for a later one.
    std::string RecordVariable() const { return "QUORVEL_TEST_ENGINE_RECORD=" + Path("record"); }
    std::string Path(const char* name) const { return (folder_ / name).string(); }

    zb::test::ScratchFolder scratch_{
        std::string("LauncherDiagnosticsTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // Initialised from scratch_ and therefore declared after it.
    const fs::path folder_ = scratch_.path();
};

TEST_F(LauncherDiagnosticsTest, HelpAndVersionFirstAnswerWithoutRunningTheEngine) {
    struct Case {
        Lines arguments;
        std::string output; // what standard output begins with; "" when the engine runs
    };
    // The three answers are recognised as the first argument and in this spelling. The last two
    // cases have to get through to the engine: one has "--help" in third place, the other has it
    // in capitals.
    const Case cases[] = {
        {{"--help"}, "Usage: quorvel "},
        {{"-h"}, "Usage: quorvel "},
        {{"--version"}, "Korvane Quorvel "},
        // Anywhere else they are arguments like any other, and the engine runs as before.
        {{"-SHOWUI", "0", "--help"}, ""},
        {{"--HELP"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // Both of the last cases run the engine; without this the "destroyed" of the first would
        // pass for that of the second.
        fs::remove(folder_ / "record");
        ProgramRun run(folder_, ZB_RECORDING_LAUNCHER, c.arguments,
                       {RecordVariable(), "QUORVEL_TEST_ENGINE_CLOSE_MS=20"});
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(0, run.Wait());
        // rfind from position 0 can match only at the start, so this is a "begins with" test. For
        // the cases with empty output it holds whatever was printed, and the record check below
        // decides.
        EXPECT_EQ(0u, run.Output().rfind(c.output, 0)) << run.Output();
        EXPECT_EQ("", run.Errors());
        // Works both ways: an answered option must leave no trace of an engine, and any other
        // argument must let the engine live through to its end.
        EXPECT_EQ(c.output.empty(), Record().find("destroyed") != std::string::npos) << Record();
    }
}

TEST_F(LauncherDiagnosticsTest, HelpNamesThePlacesThisLauncherLooksInInOrder) {
    // The executable lies in Contents/MacOS of the application bundle, so three steps up lead to
    // the folder that holds the bundle. The path is normalised because the help prints it without
    // the dots, and the weak form also accepts parts that do not exist.
    const std::string beside =
        fs::weakly_canonical(fs::path(ZB_RECORDING_LAUNCHER).parent_path() /
                             "../../../Quorvel.bundle/Contents/MacOS/Host.bundle")
            .string();
    const std::string places =
        "The engine bundle, looked for in this order:\n"
        "  1. beside the launcher: " +
        beside +
        "\n"
        "  2. machine-wide: /Library/Application Support/Korvane/Quorvel/Quorvel.bundle/"
        "Contents/MacOS/Host.bundle\n";
    {
        // The variable is present but has no value, which must count as not set: both places are
        // listed and the sentence about the only place is missing.
        ProgramRun run(folder_, ZB_RECORDING_LAUNCHER, {"--help"}, {"QUORVEL_ENGINE_BUNDLE="});
        EXPECT_EQ(0, run.Wait());
        EXPECT_NE(std::string::npos, run.Output().find(places)) << run.Output();
        EXPECT_EQ(std::string::npos, run.Output().find("is the only place tried"));
    }
    // The named bundle does not exist and need not: the help only prints it. The numbered places
    // are still listed, with the sentence about the variable directly after them.
    ProgramRun run(folder_, ZB_RECORDING_LAUNCHER, {"--help"},
                   {"QUORVEL_ENGINE_BUNDLE=" + Path("mine/Host.bundle")});
    EXPECT_EQ(0, run.Wait());
    EXPECT_NE(std::string::npos,
              run.Output().find(places + "QUORVEL_ENGINE_BUNDLE is set: " +
                                Path("mine/Host.bundle") + " is the only place tried.\n"))
        << run.Output();
}

TEST_F(LauncherDiagnosticsTest, DebugTellsEachStepOnStandardErrorAndChangesNothingElse) {
    // A warning and not part of the trace, so it is expected in the quiet run as well, there as
    // the only line.
    const std::string kNoProjectWarning = "quorvel: -PROJECTFILE \"/no/such/file\" names no "
                                          "regular file: the run goes on without a project";
    const std::string project = Path("news.qvproj");
    // One argument for each way the launcher can take it: an option with a value, an unknown
    // option and its stray value, a project option naming no file, a bare project path, and an
    // option at the end with no value. The last is ignored, so the UI is still shown and ShowUI
    // appears in the trace.
    const Lines arguments = {"-OUTPUTDEVICE", "ndi",           "-BOGUS", "value",
                             "-PROJECTFILE",  "/no/such/file", project,  "-SHOWUI"};
    std::string quietRecord;
    {
        ProgramRun quiet(folder_, ZB_RECORDING_LAUNCHER, arguments,
                         {RecordVariable(), "QUORVEL_TEST_ENGINE_CLOSE_MS=20"});
        ASSERT_EQ(0, quiet.Wait());
        EXPECT_EQ("", quiet.Output());
        EXPECT_EQ(kNoProjectWarning + "\n", quiet.Errors());
        quietRecord = Record();
        // The record is appended to; left in place, the second run's record would hold both runs
        // and could not equal the first.
        fs::remove(folder_ / "record");
    }
    ProgramRun run(folder_, ZB_RECORDING_LAUNCHER, arguments,
                   {RecordVariable(), "QUORVEL_TEST_ENGINE_CLOSE_MS=20", kDebug});
    ASSERT_EQ(0, run.Wait());
    EXPECT_EQ("", run.Output());
    // Line for line the same calls reached the engine with the trace on.
    EXPECT_EQ(quietRecord, Record());
    // Other lines may stand between these, but their order is fixed. The open-file event comes
    // first although the project is the seventh argument, so it is told before the options are.
    EXPECT_EQ("", MissingInOrder(run.Errors(),
                                 {"quorvel: open-file event: \"" + project + "\"",
                                  "option -OUTPUTDEVICE \"ndi\": output device 4",
                                  "argument \"-BOGUS\": ignored, not an option of the launcher",
                                  "argument \"value\": passed over", kNoProjectWarning,
                                  "argument \"-SHOWUI\": ignored, an option without a value",
                                  "engine bundle beside the launcher: ", "Host.bundle: found, used",
                                  "engine created", "the engine gave IID_QuorvelSourceProperties",
                                  "the engine gave IID_QuorvelAppManager", "ShowUI",
                                  "SelectOutputDevice(4)", "waiting for the quit request",
                                  "the engine called onMainWindowClosed(true): quit",
                                  "quit requested", "teardown", "the launcher ends"}))
        << run.Errors();
}

// A bundle in the scratch folder made from the good test engine (or `engine`), then broken by
// `breakIt`.
fs::path BrokenBundle(const fs::path& folder, void (*breakIt)(const fs::path& bundle),
                      const fs::path& engine = kEngines / "Good/Host.bundle") {
    // Works on a copy, so the built engines stay whole for the other tests. Each caller passes a
    // folder of its own, because copying over the files of an earlier bundle would fail.
    const fs::path bundle = folder / "Broken/Host.bundle";
    fs::create_directories(bundle.parent_path());
    fs::copy(engine, bundle, fs::copy_options::recursive);
    breakIt(bundle);
    return bundle;
}

// What a machine without GTK's run-time libraries makes of the titling engine: its executable
// needs a library that the dynamic loader cannot find. The name of the one it needs is changed
// in place (same length), as if that library were not installed.
void WithoutGtkRuntime(const fs::path& bundle) {
    const fs::path executable = bundle / "Contents/MacOS/Host";
    std::string bytes = ReadWholeFile(executable);
    // The name has 13 characters and the 14th is its closing NUL, so a longer name that merely
    // begins the same way is not matched. The replacement has the same length, which keeps every
    // offset inside the executable valid.
    const std::string needed("libgtk-4.so.1\0", 14), missing("libgtk-0.so.1\0", 14);
    bool changed = false;
    // The search can resume at the same position, since the text there no longer matches once it
    // is replaced.
    for (size_t at = bytes.find(needed); at != std::string::npos; at = bytes.find(needed, at)) {
        bytes.replace(at, needed.size(), missing);
        changed = true;
    }
    // Without a change the case would run an engine that is not broken. A failure leaves this
    // function before the file is written, but not the test that called it.
    ASSERT_TRUE(changed) << "the titling engine does not name libgtk-4.so.1";
    std::ofstream(executable, std::ios::binary | std::ios::trunc) << bytes;
}

// Steps on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(LauncherDiagnosticsTest, RunThatNeverReachesTheEngineEndsWithItsStatusAndOneLine) {
    const fs::path lonelyLayout = fs::path(ZB_LAUNCHER_WITHOUT_ENGINE).parent_path() / "../../..";
    const std::string besideLonely =
        fs::weakly_canonical(lonelyLayout / "Quorvel.bundle/Contents/MacOS/Host.bundle").string();
    // The line may be only a part of what is printed, as the paths in front of it vary; the loop
    // checks separately that the output is a single line beginning with "quorvel: ". The statuses
    // group the causes: 3 for no bundle, 4 for an executable that cannot be loaded, 5 for no
    // usable factory and 7 for a factory that returned null.
    struct Case {
        const char* name;
        std::optional<fs::path> bundle; // QUORVEL_ENGINE_BUNDLE; none: the two places
        int status;
        std::string line; // the one line on standard error
    };
    // The broken bundles are made while this table is initialised, in the folders a to d, so they
    // all exist before the first launcher starts.
    const Case cases[] = {
        {"NoBundleAtEitherPlace", std::nullopt, 3,
         "quorvel: no engine bundle: no folder at " + besideLonely +
             " (beside the launcher), nor at /Library/Application Support/Korvane/Quorvel/"
             "Quorvel.bundle/Contents/MacOS/Host.bundle (machine-wide)"},
        {"NoBundleWhereTheVariablePoints", folder_ / "nowhere/Host.bundle", 3,
         "quorvel: no engine bundle: no folder at " + Path("nowhere/Host.bundle") +
             " (from QUORVEL_ENGINE_BUNDLE)"},
        {"NoExecutable",
         BrokenBundle(folder_ / "a",
                      [](const fs::path& b) { fs::remove(b / "Contents/MacOS/Host"); }),
         4,
         "quorvel: the engine's executable " + Path("a/Broken/Host.bundle/Contents/MacOS/Host") +
             " cannot be opened: No such file or directory"},
        {"NotASharedObject",
         BrokenBundle(folder_ / "b",
                      [](const fs::path& b) { std::ofstream(b / "Contents/MacOS/Host") << "#!"; }),
         4, "/Contents/MacOS/Host is not an ELF file"},
        {"ExecutableNamedBadly",
         BrokenBundle(folder_ / "c",
                      [](const fs::path& b) {
                          // A value with a folder part is refused as a name, before any file is
                          // looked for under it.
                          std::ofstream(b / "Contents/Info.plist")
                              << "<plist><dict><key>CFBundleExecutable</key><string>../Host"
                                 "</string></dict></plist>";
                      }),
         4,
         "quorvel: the engine bundle " + Path("c/Broken/Host.bundle") +
             " names no executable (Contents/Info.plist CFBundleExecutable must be a plain file "
             "name)"},
        {"TitlingEngineWithoutGtkRuntime",
         BrokenBundle(folder_ / "d", WithoutGtkRuntime, ZB_TITLING_ENGINE_BUNDLE), 4,
         "does not load: libgtk-0.so.1: cannot open shared object file: No such file or "
         "directory"},
        {"NoFactory", kEngines / "NoFactory/Host.bundle", 5,
         "loads, but the executable exports no function QuorvelCreateInstance (see \"The one "
         "header\" in the engine author's guide, engine-authors.md)"},
        {"MangledFactory", kEngines / "MangledFactory/Host.bundle", 5,
         "loads, but the factory is exported with C++ name mangling, as "
         "engine::QuorvelCreateInstance(IQuorvelHost*): define it at global scope as extern "
         "\"C\""},
        {"HiddenFactory", kEngines / "HiddenFactory/Host.bundle", 5,
         "loads, but QuorvelCreateInstance is defined but not exported (hidden visibility or "
         "static)"},
        {"HiddenMangledFactory", kEngines / "HiddenMangledFactory/Host.bundle", 5,
         "loads, but the factory is defined with C++ name mangling, as "
         "engine::QuorvelCreateInstance(IQuorvelHost*), and not exported (hidden visibility or "
         "static): define it at global scope"},
        {"NullEngine", kEngines / "NullEngine/Host.bundle", 7,
         "quorvel: the factory QuorvelCreateInstance of " +
             (kEngines / "NullEngine/Host.bundle").string() + " returned no engine (null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Concerns the case without the variable, the one that looks at the machine-wide place;
        // the others name their bundle and run on any machine.
        if (!c.bundle && fs::exists("/Library/Application Support/Korvane/Quorvel"))
            continue; // this machine has an engine installed machine-wide
        Lines environment;
        if (c.bundle)
            environment.push_back("QUORVEL_ENGINE_BUNDLE=" + c.bundle->string());
        {
            ProgramRun quiet(folder_, ZB_LAUNCHER_WITHOUT_ENGINE, {}, environment);
            EXPECT_EQ(c.status, quiet.Wait());
            EXPECT_EQ("", quiet.Output());
            const std::string errors = quiet.Errors();
            // Counting line ends also catches a second message that the search for the expected
            // text would pass over.
            EXPECT_EQ(1u, Count(errors, "\n")) << errors;
            EXPECT_EQ(0u, errors.rfind("quorvel: ", 0)) << errors;
            EXPECT_NE(std::string::npos, errors.find(c.line)) << errors;
        }
        // The trace tells the same once, before the end, which it tells once.
        environment.push_back(kDebug);
        ProgramRun run(folder_, ZB_LAUNCHER_WITHOUT_ENGINE, {}, environment);
        EXPECT_EQ(c.status, run.Wait());
        EXPECT_EQ("", run.Output());
        // The trace already carries the reason, so the final message must not repeat it; the same
        // goes for the closing line checked next.
        EXPECT_EQ(1u, Count(run.Errors(), c.line)) << run.Errors();
        EXPECT_EQ(1u, Count(run.Errors(), "the launcher ends")) << run.Errors();
        EXPECT_EQ("", MissingInOrder(run.Errors(), {c.line, "quorvel: the launcher ends\n"}))
            << run.Errors();
    }
    // After all these failed runs no launcher may still count as running.
    EXPECT_FALSE(DCQV::StandaloneApplication::IsLaunched("Quorvel", nullptr));
}

TEST_F(LauncherDiagnosticsTest, DebugTellsWhatTheEngineAskedOfTheHost) {
    // The good engine asks for an interface the host does not have in Initialize, and the variable
    // makes it call quitApp from Start. The quit therefore comes before the wait, and the run ends
    // without a signal.
    ProgramRun run(folder_, ZB_LAUNCHER_WITHOUT_ENGINE, {"-SHOWUI", "0"},
                   {"QUORVEL_ENGINE_BUNDLE=" + (kEngines / "Good/Host.bundle").string(),
                    "QUORVEL_TEST_ENGINE_QUIT_IN_START=1", kDebug});
    EXPECT_EQ(0, run.Wait());
    EXPECT_EQ("", MissingInOrder(
                      run.Errors(),
                      {"the host refused IID_QuorvelAppManager, which the engine asked for",
                       "the engine called quitApp: quit", "quit requested before the wait: no wait",
                       "teardown", "the launcher ends"}))
        << run.Errors();
}

TEST_F(LauncherDiagnosticsTest, EngineBundleVariableIsTheOnlyPlaceTried) {
    // The launcher without an engine beside it runs the one the variable names...
    const fs::path recording = fs::path(ZB_RECORDING_LAUNCHER).parent_path() /
                               "../../../Quorvel.bundle/Contents/MacOS/Host.bundle";
    // This launcher has no engine beside it, so a "destroyed" in the record can come only from the
    // bundle that the variable names.
    ProgramRun run(folder_, ZB_LAUNCHER_WITHOUT_ENGINE, {"-SHOWUI", "0"},
                   {RecordVariable(), "QUORVEL_TEST_ENGINE_CLOSE_MS=20",
                    "QUORVEL_ENGINE_BUNDLE=" + fs::weakly_canonical(recording).string()});
    EXPECT_EQ(0, run.Wait());
    EXPECT_EQ("", run.Output() + run.Errors());
    EXPECT_NE(std::string::npos, Record().find("destroyed")) << Record();

    // ...and the launcher beside an engine does not fall back to it.
    fs::remove(folder_ / "record");
    // An engine does lie beside this launcher, so status 3 and the empty record show that a wrong
    // path in the variable ends the run and does not lead on to the usual places.
    ProgramRun elsewhere(folder_, ZB_RECORDING_LAUNCHER, {},
                         {RecordVariable(), "QUORVEL_ENGINE_BUNDLE=" + Path("nowhere")});
    EXPECT_EQ(3, elsewhere.Wait());
    EXPECT_EQ("", Record());
}

} // namespace
