// quorvel-engine-check as a process: every fault of the test engines and of bundles broken at
// test time gives its FAIL line (and no other), good engines pass everything, the
// user-interface check judges windows under an X server of the test's own and is skipped
// without one, and the command line (its errors, --list, --only and --skip, --seed and
// --repeat), the exit status and the JUnit and JSON reports hold what the manual says.
#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using zb::test::ProgramRun;

// This table of paths, like the other constants here, is initialised from top to bottom when the
// program starts. A constant that a table copies has to stand above that table.
const fs::path kEngines = ZB_TEST_ENGINES_DIR;
// "" when Qt 6 was not found at configure time.
const std::string kQtEngines = ZB_QT_TEST_ENGINES_DIR;
// The checks of every report: the bundle's five, the full run's six, the further runs' ten.
constexpr int kChecks = 21;
// Runs of the validator without a display, whatever the test's own environment has: the
// user-interface check is then skipped, and the run passes all the same.
const Lines kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};
// EngineCheckTest compares this with the whole SKIP line, while the user-interface table uses it
// as the beginning of a line. kInterfaceCases copies the string during its own initialisation, so
// the definition must stay above that table.
const std::string kSkippedForNoDisplay = "SKIP  user-interface: no display";

// rfind with position 0 tries a match at the start of the line and nowhere else, so a prefix that
// appears later in a line does not count. The lines come back in report order without their line
// ends, and a last line without a newline is still seen.
Lines LinesStartingWith(const std::string& text, const std::string& prefix) {
    Lines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// Bundles broken at test time, from a copy of the good engine.
using BundleMaker = fs::path (*)(const fs::path& folder);

// Gives the path of the built bundle itself, without a check that it exists. Tests that change a
// bundle must work on a copy, because the same folder serves the other tests.
fs::path TestEngine(const char* name) {
    return kEngines / name / "Host.bundle";
}

// Copies into the test's scratch folder so that a row can break the bundle and leave the built one
// whole for the other rows. fs::copy throws on a file that is already there, so call this once per
// folder.
fs::path CopyOfGoodEngine(const fs::path& folder) {
    const fs::path bundle = folder / "Host.bundle";
    fs::copy(TestEngine("Good"), bundle, fs::copy_options::recursive);
    return bundle;
}

// The temporary stream is flushed and closed at the end of the statement, so the text is on disk
// before the validator starts. An existing file is emptied and keeps its permissions, so an
// executable replaced this way differs from the good one in its content alone.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One row of the bundle table. The bundle member is a plain function pointer, so a lambda given
// for it cannot capture anything; what it needs must come from its folder argument or from
// constants. The failures are matched by number as well as by text: an empty list claims that the
// report has no FAIL line.
struct CheckCase {
    const char* name;
    BundleMaker bundle;
    Lines options;
    // The validator's exit status: 0 when the run passes, 1 when it does not. Status 2 belongs to
    // wrong command lines, which have a test of their own below.
    int status;
    // Every FAIL line of the report, each given by its beginning, in order.
    Lines failures;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it a failing test would print the bytes of the row instead of its name.
void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

// A macro because the engine's name has to be written into the body of a lambda without captures;
// a function taking the name could not return a plain function pointer that remembers it. The path
// is built when the test runs, and the scratch folder is ignored since the bundle is used as it
// stands.
#define ENGINE(engine) [](const fs::path&) { return TestEngine(engine); }

// Most broken bundles expect a single FAIL line: a check that depends on the broken part must not
// add a failure of its own. The two rows with an unusable CFBundleExecutable are the exception, as
// the executable check then fails as well. Messages that end in a colon or an open bracket leave
// the rest of the line free.
const CheckCase kCases[] = {
    {"GoodEnginePassesEveryCheck", ENGINE("Good"), {}, 0, {}},
    {"ReferenceEnginePassesEveryCheck",
     [](const fs::path&) { return fs::path(ZB_REFERENCE_ENGINE_BUNDLE); },
     {"--strict"},
     0,
     {}},
    {"TitlingEnginePassesEveryCheck",
     [](const fs::path&) { return fs::path(ZB_TITLING_ENGINE_BUNDLE); },
     {"--strict"},
     0,
     {}},
    {"MissingBundle",
     [](const fs::path& f) { return f / "nowhere/Host.bundle"; },
     {},
     1,
     {"FAIL  layout: "}},
    {"BundleWithoutContents",
     [](const fs::path& f) {
         // Here the bundle folder exists but is empty, so the layout check has to look inside it;
         // the row above covers a path that does not exist at all.
         fs::create_directories(f / "Host.bundle");
         return f / "Host.bundle";
     },
     {},
     1,
     {"FAIL  layout: no folder Contents/MacOS in the bundle"}},
    {"NoExecutable",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         // The folder Contents/MacOS stays, so the layout check still passes and the fault falls
         // to the executable check.
         fs::remove(bundle / "Contents/MacOS/Host");
         return bundle;
     },
     {},
     1,
     {"FAIL  executable: "}},
    {"ExecutableNotElf",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         // The file still exists under its expected name, which gets the bundle past the
         // executable check and lets shared-object be the one to fail.
         Write(bundle / "Contents/MacOS/Host", "#!/bin/sh\n");
         return bundle;
     },
     {},
     1,
     {"FAIL  shared-object: the executable is not an ELF file"}},
    {"ExecutableIsAProgram",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         // The copied bundle already holds a file of this name, and copy_file would throw without
         // overwrite_existing. A real ELF program passes the test for the ELF format and so
         // reaches the next one, which tells programs from shared objects.
         fs::copy_file(ZB_PROGRAM_FIXTURE, bundle / "Contents/MacOS/Host",
                       fs::copy_options::overwrite_existing);
         return bundle;
     },
     {},
     1,
     {"FAIL  shared-object: the executable is an ELF program"}},
    {"InfoPlistNotXml",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         // The dict and plist elements are left open, so the text is not well-formed XML. No
         // executable failure is expected beside it: an unreadable list must not keep the
         // validator from finding the executable, unlike the readable list with a bad name in the
         // next row.
         Write(bundle / "Contents/Info.plist", "<plist><dict><key>CFBundleExecutable</key>");
         return bundle;
     },
     {},
     1,
     {"FAIL  info-plist: Contents/Info.plist is not an XML property list"}},
    {"InfoPlistExecutableNotAPlainName",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         // The value would lead to the real file if it were joined to Contents, yet the slash
         // makes it a path and not a plain name. It is refused, and with no name left to use the
         // executable check fails too, in that order.
         Write(bundle / "Contents/Info.plist", "<plist><dict><key>CFBundleExecutable</key>"
                                               "<string>MacOS/Host</string></dict></plist>");
         return bundle;
     },
     {},
     1,
     {"FAIL  info-plist: CFBundleExecutable \"MacOS/Host\" is not a plain file name",
      "FAIL  executable: the bundle names no executable"}},
    {"InfoPlistExecutableNotAString",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         // Well-formed XML with the right key but an integer as its value, so it is the type of
         // the value that is refused, not its text.
         Write(bundle / "Contents/Info.plist", "<plist><dict><key>CFBundleExecutable</key>"
                                               "<integer>1</integer></dict></plist>");
         return bundle;
     },
     {},
     1,
     {"FAIL  info-plist: CFBundleExecutable in Contents/Info.plist is not a string",
      "FAIL  executable: the bundle names no executable"}},
    {"InfoPlistWithoutTheKeyPassesWithANote",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         // A missing key is milder than a wrong one: the run still passes with status 0 and no
         // FAIL line, so the executable must be found without being named here.
         Write(bundle / "Contents/Info.plist", "<plist><dict><key>CFBundleName</key>"
                                               "<string>Host</string></dict></plist>");
         return bundle;
     },
     {},
     0,
     {}},
    {"NoInfoPlistPassesWithANote",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         fs::remove(bundle / "Contents/Info.plist");
         return bundle;
     },
     {},
     0,
     {}},
    {"NoInfoPlistFailsWhenStrict",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         // The same bundle as in the row above. The option --strict alone turns the status from 0
         // to 1 and brings the FAIL line.
         fs::remove(bundle / "Contents/Info.plist");
         return bundle;
     },
     {"--strict"},
     1,
     {"FAIL  info-plist: no Contents/Info.plist"}},
    {"NoFactory",
     ENGINE("NoFactory"),
     {},
     1,
     {"FAIL  factory-export: the executable exports no function QuorvelCreateInstance"}},
    {"MangledFactory",
     ENGINE("MangledFactory"),
     {},
     1,
     {"FAIL  factory-export: the factory is exported with C++ name mangling, as "
      "engine::QuorvelCreateInstance(IQuorvelHost*)"}},
    {"HiddenFactory",
     ENGINE("HiddenFactory"),
     {},
     1,
     {"FAIL  factory-export: QuorvelCreateInstance is defined but not exported"}},
    {"HiddenMangledFactory",
     ENGINE("HiddenMangledFactory"),
     {},
     1,
     {"FAIL  factory-export: the factory is defined with C++ name mangling, as "
      "engine::QuorvelCreateInstance(IQuorvelHost*), and not exported (hidden visibility or "
      "static)"}},
    {"NullEngine", ENGINE("NullEngine"), {}, 1, {"FAIL  create: the factory returned null"}},
    {"CrashIsReportedWithItsSignal",
     ENGINE("CrashInInitialize"),
     {},
     1,
     {"FAIL  run: crashed in Initialize with SIGABRT"}},
    {"HangIsReportedAsAHang",
     ENGINE("HangInInitialize"),
     {"--timeout", "0.3"},
     1,
     {"FAIL  run: hang: Initialize did not return within 0.3 s"}},
    {"EngineEndingTheProcess",
     ENGINE("ExitsInStart"),
     {},
     1,
     {"FAIL  run: the process ended (exit status 3) in Start"}},
    {"HangAfterClosingThePipe",
     ENGINE("ClosesDescriptorsAndHangs"),
     {"--timeout", "0.3"},
     1,
     {"FAIL  run: hang: Initialize closed the validator's pipe and did not end within 0.3 s"}},
    {"UnbalancedHostReferences",
     ENGINE("LeaksHostReference"),
     {},
     1,
     {"FAIL  references: the engine kept 1 host reference(s) after its teardown (IQuorvelHost "
      "+1)"}},
    {"CallsFromAnotherThreadPassWithANote", ENGINE("CallsFromOwnThread"), {}, 0, {}},
    {"CallsFromAnotherThreadFailWhenStrict",
     ENGINE("CallsFromOwnThread"),
     {"--strict"},
     1,
     {"FAIL  threads: host calls from threads of the engine's own: "}},
    {"QuitIgnoredByAThreadOfTheEngine",
     ENGINE("IgnoresQuit"),
     {},
     1,
     {"FAIL  teardown: the engine called the host after its teardown"}},
    {"CrashOnOneOutputDevice",
     ENGINE("CrashOnWatchFolder"),
     {},
     1,
     {"FAIL  output-device-WatchFolder: crashed in SelectOutputDevice(6) with SIGABRT"}},
    {"CrashOnAMissingProject",
     ENGINE("CrashOnMissingProject"),
     {},
     1,
     {"FAIL  missing-project: crashed in OpenProject("}},
    {"CrashOnAHiddenStart",
     ENGINE("CrashOnHiddenStart"),
     {},
     1,
     {"FAIL  hidden-start: crashed in Start with SIGABRT"}},
};

class EngineCheckTest : public ::testing::TestWithParam<CheckCase> {
protected:
    // GoogleTest has set the running test's info before it constructs the fixture, so the name can
    // be read here; for a row it has the form Test/Row. This member must be declared before
    // folder_, which is initialised from it.
    zb::test::ScratchFolder scratch_{
        std::string("EngineCheckTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path folder_ = scratch_.path();
};

TEST_P(EngineCheckTest, ReportsEachFaultOnItsOwnLine) {
    const CheckCase& c = GetParam();
    const fs::path bundle = c.bundle(folder_);
    Lines arguments = c.options;
    // The row's options come first and the bundle last. The value of --wait is in milliseconds, as
    // the validator's own error message for it says.
    arguments.insert(arguments.end(), {"--wait", "20", bundle.string()});
    ProgramRun run(folder_, ZB_ENGINE_CHECK, arguments, kNoDisplay);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(c.status, run.Wait());
    const std::string report = run.Output();
    const Lines failures = LinesStartingWith(report, "FAIL");
    // The count must match before the loop below, which uses the same index in both lists; an
    // ASSERT ends the test here where an EXPECT would go on and read past the end of the shorter
    // one.
    ASSERT_EQ(c.failures.size(), failures.size()) << report;
    for (size_t i = 0; i < failures.size(); ++i)
        EXPECT_EQ(0u, failures[i].rfind(c.failures[i], 0)) << report;
    // The SKIP lines are compared for passing rows alone. In a failing row, checks that need the
    // broken part may be skipped as well, and their number depends on the fault. The passing rows
    // with --strict also show that a skipped user-interface check does not fail a strict run.
    if (c.failures.empty()) {
        EXPECT_EQ(Lines{kSkippedForNoDisplay}, LinesStartingWith(report, "SKIP")) << report;
    }
    // The summary repeats the path as it was given and counts failed and skipped checks too. Even
    // a bundle that does not exist must therefore give a line that starts with its path and ": 21
    // checks, ".
    const Lines summary =
        LinesStartingWith(report, bundle.string() + ": " + std::to_string(kChecks) + " checks, ");
    EXPECT_EQ(1u, summary.size()) << report;
    // Faults belong to the report on standard output. Standard error must stay empty, even in the
    // rows whose engine crashes or hangs.
    EXPECT_EQ("", run.Errors());
}

INSTANTIATE_TEST_SUITE_P(Bundles, EngineCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& row) {
                             // The row's name becomes the end of the test's name, as in
                             // Bundles/EngineCheckTest.ReportsEachFaultOnItsOwnLine/NoFactory.
                             // GoogleTest accepts letters, digits and underscores here and wants
                             // each name once, so new rows must keep to that.
                             return std::string(row.param.name);
                         });

// How a row of the user-interface table gives the validator its display.
enum class Display {
    Option,             // --display with the test's X server
    Variable,           // DISPLAY of the test's X server
    None,               // neither DISPLAY nor WAYLAND_DISPLAY
    WaylandAlone,       // WAYLAND_DISPLAY without DISPLAY
    // A display asked for by option that does not open gives status 1, while the same name taken
    // from the variable gives status 0. The check is reported as SKIP in both cases.
    OptionNotOpening,   // --display naming no server
    VariableNotOpening, // DISPLAY naming no server
};

struct InterfaceCase {
    const char* name;
    // The test looks at the first two letters to decide whether Qt is needed, so the folder of a
    // new Qt engine must begin with them and that of another engine must not.
    const char* engine; // a test engine's folder; "Qt..." ones need Qt 6
    Display display;
    // This cannot be derived from the line below: DisplayOptionNotOpeningFails pairs a SKIP line
    // with status 1.
    int status;
    // The beginning of the report's user-interface line.
    std::string line;
};

void PrintTo(const InterfaceCase& c, std::ostream* out) {
    *out << c.name;
}

// An array of characters, so the table has to wrap a literal in std::string before it can append
// this name; two character arrays cannot be added.
constexpr char kNoServer[] = "unix:65000";

// The texts with "within 1 s" follow from the --timeout 1 that the test passes, and must change
// with it. The PASS rows stop after "mapped " because what follows is not fixed by the test.
const InterfaceCase kInterfaceCases[] = {
    {"QtEngineWindowClosesOnRequest", "Qt", Display::Option, 0,
     "PASS  user-interface (the window \"Quorvel Qt test engine\" mapped "},
    {"DisplayVariableServesAsWell", "Qt", Display::Variable, 0,
     "PASS  user-interface (the window \"Quorvel Qt test engine\" mapped "},
    {"EngineWithoutAWindowFails", "Good", Display::Option, 1,
     "FAIL  user-interface: ShowUI mapped no window within 1 s (none of the X server's windows "
     "has the engine's process id in _NET_WM_PID)"},
    {"WindowThatIgnoresTheCloseRequestFails", "QtIgnoresClose", Display::Option, 1,
     "FAIL  user-interface: the window \"Quorvel Qt test engine\" was asked to close, and the "
     "engine called neither onMainWindowClosed nor quitApp within 1 s"},
    {"NoDisplayIsSkippedAndPasses", "Qt", Display::None, 0, kSkippedForNoDisplay},
    {"WaylandAloneIsSkippedAndPasses", "Qt", Display::WaylandAlone, 0,
     "SKIP  user-interface: needs an X display"},
    {"DisplayVariableNotOpeningIsSkippedAndPasses", "Good", Display::VariableNotOpening, 0,
     std::string("SKIP  user-interface: cannot open the X display ") + kNoServer},
    {"DisplayOptionNotOpeningFails", "Good", Display::OptionNotOpening, 1,
     std::string("SKIP  user-interface: cannot open the X display ") + kNoServer},
};

class EngineCheckInterfaceTest : public ::testing::TestWithParam<InterfaceCase> {
protected:
    zb::test::ScratchFolder scratch_{
        std::string("EngineCheckInterfaceTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path folder_ = scratch_.path();
};

TEST_P(EngineCheckInterfaceTest, JudgesTheWindowAndItsCloseRequestWhereADisplayIs) {
    const InterfaceCase& c = GetParam();
    // kQtEngines serves as a flag here; the path itself comes from TestEngine, as for the other
    // engines. Rows with the engine "Good" run on a machine without Qt as well.
    if (std::string(c.engine).rfind("Qt", 0) == 0 && kQtEngines.empty())
        GTEST_SKIP() << "Qt 6 (qt6-base-dev) was not found when the build was configured";
    // Empty unless the row needs a server, so the other rows run on machines that have none. It is
    // declared before the run and is therefore destroyed after it, which keeps the display there
    // for as long as the validator may use it.
    std::optional<zb::test::XServer> server;
    Lines arguments = {"--wait", "20", "--timeout", "1"};
    Lines environment = kNoDisplay;
    if (c.display == Display::Option || c.display == Display::Variable) {
        server.emplace();
        if (!server->IsRunning())
            GTEST_SKIP() << zb::test::XServer::SkipReason();
        // With the option, DISPLAY stays empty in the environment, so the window can be found
        // through --display alone. The row for the variable also names a Wayland display, so it
        // shows that an X display is used although a Wayland one is named beside it.
        if (c.display == Display::Option)
            arguments.insert(arguments.end(), {"--display", server->Name()});
        else
            environment = {server->Variable(), "WAYLAND_DISPLAY=wayland-quorvel-test"};
    } else if (c.display == Display::WaylandAlone) {
        environment = {"DISPLAY=", "WAYLAND_DISPLAY=wayland-quorvel-test"};
    } else if (c.display == Display::OptionNotOpening) {
        arguments.insert(arguments.end(), {"--display", kNoServer});
    } else if (c.display == Display::VariableNotOpening) {
        environment = {std::string("DISPLAY=") + kNoServer, "WAYLAND_DISPLAY="};
    }
    // Qt wants a private runtime folder and says so on standard error without one.
    fs::create_directories(folder_ / "runtime");
    fs::permissions(folder_ / "runtime", fs::perms::owner_all);
    // Added after the branches above, since several of them replace the whole environment and
    // would drop an earlier entry.
    environment.push_back("XDG_RUNTIME_DIR=" + (folder_ / "runtime").string());
    arguments.push_back(TestEngine(c.engine).string());

    ProgramRun run(folder_, ZB_ENGINE_CHECK, arguments, environment);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(c.status, run.Wait());
    const std::string report = run.Output();
    const Lines line = LinesStartingWith(report, c.line);
    EXPECT_EQ(1u, line.size()) << report;
    // The user-interface check is the one line that differs from a run without a display.
    const Lines other = LinesStartingWith(report, "FAIL");
    // One FAIL line is allowed when the expected line is itself a FAIL, otherwise none. For
    // EngineWithoutAWindowFails that gives 1; for DisplayOptionNotOpeningFails it gives 0, so the
    // exit status is the one sign of that failure.
    EXPECT_EQ(c.line.rfind("FAIL", 0) == 0 ? 1u : 0u, other.size()) << report;
    EXPECT_EQ("", run.Errors());
}

INSTANTIATE_TEST_SUITE_P(Displays, EngineCheckInterfaceTest, ::testing::ValuesIn(kInterfaceCases),
                         [](const ::testing::TestParamInfo<InterfaceCase>& row) {
                             return std::string(row.param.name);
                         });

class EngineCheckCommandLineTest : public ::testing::Test {
protected:
    zb::test::ScratchFolder scratch_{
        std::string("EngineCheckCommandLineTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path folder_ = scratch_.path();
};

TEST_F(EngineCheckCommandLineTest, WrongCommandLinesSayWhatIsWrongAndRunNothing) {
    const std::string good = TestEngine("Good").string();
    // The parent folders do not exist, so opening the file fails with "No such file or directory"
    // whatever rights the user running the test has.
    const std::string unwritable = (folder_ / "no/such/folder/report.xml").string();
    struct Case {
        Lines arguments;
        std::string message; // the first line on standard error, after "quorvel-engine-check: "
    };
    // Number options are tried just outside their limits, such as 4294967296 for --seed, one above
    // the largest value taken. The text "nan" must be refused like "soon", although the usual C
    // conversions read it as a floating-point value; that row also covers the form with an equals
    // sign. The row for --only spells out the names of the checks in order, so a new check has to
    // be added there.
    const Case cases[] = {
        {{}, "no bundle given"},
        {{"--timeout", "soon", good}, "--timeout \"soon\": not a number of seconds"},
        {{"--timeout", "0", good},
         "--timeout \"0\": the time limit must be above 0 and below 86400 seconds"},
        {{"--timeout", "-1", good},
         "--timeout \"-1\": the time limit must be above 0 and below 86400 seconds"},
        {{"--timeout=nan", good}, "--timeout \"nan\": not a number of seconds"},
        {{"--wait", "0", good}, "--wait \"0\": not a whole number of milliseconds from 1 to 86399"},
        {{"--wait", "2.5", good},
         "--wait \"2.5\": not a whole number of milliseconds from 1 to 86399"},
        {{"--repeat", "0", good}, "--repeat \"0\": not a whole number from 1 to 1000"},
        {{"--seed", "-3", good}, "--seed \"-3\": not a whole number from 0 to 4294967295"},
        {{"--seed", "4294967296", good},
         "--seed \"4294967296\": not a whole number from 0 to 4294967295"},
        {{"--only", "output-device-SDI", good},
         "--only \"output-device-SDI\": no such check; the checks are layout, info-plist, "
         "executable, shared-object, factory-export, load, create, run, references, threads, "
         "teardown, hidden-start, output-device-None, output-device-DeckLink, "
         "output-device-DirectConnection, output-device-HDMI, output-device-NDI, "
         "output-device-Tricaster, output-device-WatchFolder, missing-project, user-interface"},
        {{"--skip", "", good}, "--skip \"\": no such check; the checks are layout, "},
        {{"--bogus", good}, "unknown option --bogus"},
        {{good, good}, "a second bundle \"" + good + "\": give one bundle"},
        {{"--display", "", good}, "--display \"\": an empty display name"},
        {{good, "--display"}, "--display needs a value"},
        // Found before any check runs: the report is not even begun.
        {{"--junit", unwritable, good},
         "--junit \"" + unwritable + "\": cannot be written: No such file or directory"},
        {{"--junit", folder_.string(), good}, "--junit \"" + folder_.string() + "\": is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun run(folder_, ZB_ENGINE_CHECK, c.arguments, kNoDisplay);
        // Status 2 sets a wrong command line apart from an engine that fails, which gives 1. The
        // empty standard output shows that no report was begun.
        EXPECT_EQ(2, run.Wait());
        EXPECT_EQ("", run.Output());
        const std::string errors = run.Errors();
        EXPECT_EQ(0u, errors.rfind("quorvel-engine-check: " + c.message, 0)) << errors;
        // Allows the message and at most one more line, so the whole usage text must not follow an
        // error.
        EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
    }
    // These options are answered without a bundle, on standard output and with status 0, unlike
    // the empty command line in the table above.
    const std::pair<const char*, const char*> informationCases[] = {
        {"--help", "Usage: quorvel-engine-check "},
        {"--version", "quorvel-engine-check "},
        {"--list", "layout  "}};
    for (const auto& [argument, answer] : informationCases) {
        ProgramRun run(folder_, ZB_ENGINE_CHECK, {argument});
        EXPECT_EQ(0, run.Wait());
        EXPECT_EQ(0u, run.Output().rfind(answer, 0)) << run.Output();
    }
}

// The names of the checks in a report's lines, in order.
Lines CheckNamesOf(const std::string& report) {
    Lines names;
    std::istringstream lines(report);
    // The outcome word and two blanks take six characters, so the name starts at 6 and runs to the
    // next blank or colon. In "FAIL  layout: no folder" the colon is at 12, and 12 - 6 gives the
    // six letters of "layout". A line that ends with the name has no such character; npos - 6 is
    // then a huge length, which substr cuts at the end of the line.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("PASS  ", 0) == 0 || line.rfind("FAIL  ", 0) == 0 ||
            line.rfind("SKIP  ", 0) == 0)
            names.push_back(line.substr(6, line.find_first_of(" :", 6) - 6));
    return names;
}

TEST_F(EngineCheckCommandLineTest, ListNamesEveryCheckOfAReportOnceWithAWordOfWhatItDoes) {
    ProgramRun list(folder_, ZB_ENGINE_CHECK, {"--list"});
    ASSERT_EQ(0, list.Wait());
    Lines listed;
    std::istringstream lines(list.Output());
    for (std::string line; std::getline(lines, line);) {
        // Two blanks divide the name from its description, and more may follow as padding. The
        // next check wants something other than blanks after them, so a name without a description
        // fails.
        const size_t blank = line.find("  ");
        ASSERT_NE(std::string::npos, blank) << line;
        EXPECT_NE(std::string::npos, line.find_first_not_of(' ', blank)) << line;
        listed.push_back(line.substr(0, blank));
    }
    ProgramRun run(folder_, ZB_ENGINE_CHECK, {"--wait", "20", TestEngine("Good").string()},
                   kNoDisplay);
    ASSERT_EQ(0, run.Wait());
    Lines reported = CheckNamesOf(run.Output());
    // Both lists are sorted, so the order may differ between --list and the report. Equal sorted
    // lists also mean that a name given twice on one side alone is found. The count below ties
    // both to kChecks, which would otherwise go unnoticed when a check is added.
    std::sort(listed.begin(), listed.end());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(listed, reported);
    EXPECT_EQ(static_cast<size_t>(kChecks), listed.size());
}

TEST_F(EngineCheckCommandLineTest, OnlyAndSkipChooseTheChecksThatAreReportedAndJudged) {
    struct Case {
        const char* name;
        const char* engine;
        Lines options;
        int status;
        size_t checks;
        Lines notPassed; // every FAIL and SKIP line, each given by its beginning, in order
    };
    // SkipTheFailingCheck leaves 21 - 2 = 19 checks, and with the user-interface check taken out
    // no SKIP line remains. The last row expects status 1 without a FAIL line: the chosen check
    // could not run, and the failure behind it belongs to factory-export, which was not chosen, so
    // the SKIP line carries that reason.
    const Case cases[] = {
        {"OnlyTheFailingCheck",
         "LeaksHostReference",
         {"--only", "references"},
         1,
         1,
         {"FAIL  references: the engine kept 1 host reference(s)"}},
        {"SkipTheFailingCheck",
         "LeaksHostReference",
         {"--skip", "references", "--skip", "user-interface"},
         0,
         kChecks - 2,
         {}},
        // The further runs are made without the full run that they need when it is chosen.
        {"FurtherRunsWithoutTheFullRun",
         "CrashOnWatchFolder",
         {"--only", "output-device-WatchFolder", "--only", "output-device-NDI"},
         1,
         2,
         {"FAIL  output-device-WatchFolder: crashed in SelectOutputDevice(6) with SIGABRT"}},
        {"ASkipTellsTheReasonOfACheckThatIsNotReported",
         "NoFactory",
         {"--only", "create", "--only", "layout"},
         1,
         2,
         {"SKIP  create: needs the factory (factory-export: the executable exports no function "
          "QuorvelCreateInstance"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lines arguments = c.options;
        arguments.insert(arguments.end(), {"--wait", "20", TestEngine(c.engine).string()});
        ProgramRun run(folder_, ZB_ENGINE_CHECK, arguments, kNoDisplay);
        EXPECT_EQ(c.status, run.Wait());
        const std::string report = run.Output();
        EXPECT_EQ(c.checks, CheckNamesOf(report).size()) << report;
        // The FAIL lines are put before the SKIP lines wherever they stood in the report, so a row
        // with both must list its failures first.
        Lines notPassed = LinesStartingWith(report, "FAIL");
        const Lines skipped = LinesStartingWith(report, "SKIP");
        notPassed.insert(notPassed.end(), skipped.begin(), skipped.end());
        ASSERT_EQ(c.notPassed.size(), notPassed.size()) << report;
        for (size_t i = 0; i < notPassed.size(); ++i)
            EXPECT_EQ(0u, notPassed[i].rfind(c.notPassed[i], 0)) << report;
        // The summary counts the checks that were chosen, not the 21 that exist.
        EXPECT_EQ(1u, LinesStartingWith(report, TestEngine(c.engine).string() + ": " +
                                                    std::to_string(c.checks) + " checks, ")
                          .size())
            << report;
    }
}

// The FAIL lines of a report, in order.
Lines Failures(const std::string& report) {
    return LinesStartingWith(report, "FAIL");
}

TEST_F(EngineCheckCommandLineTest, ASeedOrdersTheOptionalCallsAndDevicesAndReplaysThemWithoutOneTheLaunchersOrderRuns) {
    // An engine that relies on the launcher's order (ShowUI before SelectOutputDevice) passes
    // the launcher's order and fails a host's other one; repeated, a seed is bound to bring it.
    const Lines arguments = {"--wait",
                             "20",
                             "--repeat",
                             "3",
                             "--skip",
                             "user-interface",
                             TestEngine("NeedsShowUIFirst").string()};
    Lines withSeed = {"--seed", "20261222"};
    // The seed is put in front of the shared arguments, so the runs with and without it differ in
    // nothing else and the bundle stays last.
    withSeed.insert(withSeed.end(), arguments.begin(), arguments.end());
    ProgramRun first(folder_, ZB_ENGINE_CHECK, withSeed, kNoDisplay);
    ASSERT_EQ(1, first.Wait());
    const std::string report = first.Output();
    EXPECT_EQ(0u, report.rfind("seed 20261222 (--seed 20261222 runs the same order again)\n", 0))
        << report;
    const Lines failures = Failures(report);
    // Without a failure the loop below would have nothing to look at and would pass; the ASSERT
    // rules that out. Each failure must then name the signal and the repetition in which it came.
    ASSERT_FALSE(failures.empty()) << report;
    for (const std::string& failure : failures)
        EXPECT_NE(std::string::npos, failure.find(" with SIGABRT (repetition ")) << failure;
    // The same seed: the same order of the devices and the same failures.
    ProgramRun again(folder_, ZB_ENGINE_CHECK, withSeed, kNoDisplay);
    ASSERT_EQ(1, again.Wait());
    // The names are compared unsorted here, unlike in the test of --list, because the order in
    // which the devices were run is what the seed has to bring back.
    EXPECT_EQ(CheckNamesOf(report), CheckNamesOf(again.Output()));
    EXPECT_EQ(failures, Failures(again.Output()));

    // Without --seed the launcher's own order runs, which that engine takes.
    ProgramRun launcherOrder(folder_, ZB_ENGINE_CHECK, arguments, kNoDisplay);
    EXPECT_EQ(0, launcherOrder.Wait()) << launcherOrder.Output();
    // A run without the option still begins with a seed line, and gives the launcher's order as
    // seed 0.
    EXPECT_EQ(0u, launcherOrder.Output().rfind("seed 0 (the launcher's own order", 0))
        << launcherOrder.Output();

    // An engine that takes the calls in any order passes every order of the seed.
    ProgramRun good(
        folder_, ZB_ENGINE_CHECK,
        {"--seed", "20261222", "--repeat", "3", "--wait", "20", TestEngine("Good").string()},
        kNoDisplay);
    EXPECT_EQ(0, good.Wait()) << good.Output();
}

TEST_F(EngineCheckCommandLineTest, JsonReportIsOneDocumentWithEveryCheck) {
    ProgramRun run(
        folder_, ZB_ENGINE_CHECK,
        {"--json", "--seed", "7", "--wait", "20", TestEngine("LeaksHostReference").string()},
        kNoDisplay);
    ASSERT_EQ(1, run.Wait());
    // With exceptions turned off, text that cannot be parsed gives a discarded value, and the
    // ASSERT can then show the output. The whole of standard output has to be one document, so a
    // seed line or summary printed around it would fail here.
    const nlohmann::json report = nlohmann::json::parse(run.Output(), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << run.Output();
    EXPECT_EQ(TestEngine("LeaksHostReference").string(), report["bundle"]);
    EXPECT_EQ(7, report["seed"]);
    EXPECT_EQ(false, report["passed"]);
    EXPECT_EQ(kChecks, report["counts"]["checks"]);
    EXPECT_EQ(1, report["counts"]["failed"]);
    ASSERT_EQ(static_cast<size_t>(kChecks), report["checks"].size());
    for (const nlohmann::json& check : report["checks"]) {
        const std::string name = check["name"];
        // The engine keeps a host reference, which fails this one check; the check that lacks a
        // display is called "unavailable" in JSON where the text report says SKIP. It is not
        // counted among the failures, which stay at 1.
        const std::string expected = name == "references"       ? "failed"
                                     : name == "user-interface" ? "unavailable"
                                                                : "passed";
        EXPECT_EQ(expected, check["outcome"]) << name;
    }
    EXPECT_EQ("", run.Errors());
}

TEST_F(EngineCheckCommandLineTest, JUnitReportHoldsEveryCheckWithItsFailure) {
    const fs::path junit = folder_ / "report.xml";
    // The old content is not XML, so the document below would not load if the validator appended
    // to the file or left part of it in place.
    std::ofstream(junit) << "the report of an earlier run";
    ProgramRun run(folder_, ZB_ENGINE_CHECK,
                   {"--junit", junit.string(), "--seed", "42", "--wait", "20",
                    TestEngine("LeaksHostReference").string()},
                   kNoDisplay);
    ASSERT_EQ(1, run.Wait());
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(junit.c_str()));
    // Replaced whole, with no replacement left beside it (stdout and stderr are the run's).
    Lines entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
        entries.push_back(entry.path().filename());
    // A directory iterator gives its entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ((Lines{"report.xml", "stderr", "stdout"}), entries);
    // In pugixml a missing child is an empty node whose own children and attributes are empty too.
    // A report of another shape therefore does not crash the chain but gives "" and 0, which the
    // comparisons below refuse.
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    EXPECT_STREQ("42", suite.child("properties")
                           .find_child_by_attribute("property", "name", "seed")
                           .attribute("value")
                           .value());
    EXPECT_EQ(kChecks, suite.attribute("tests").as_int());
    EXPECT_EQ(1, suite.attribute("failures").as_int());
    EXPECT_EQ(1, suite.attribute("skipped").as_int());
    // Counted by hand because the loop would pass without a single comparison if the suite held no
    // test cases; the attribute checked above is just what the report claims.
    int cases = 0;
    for (pugi::xml_node testCase : suite.children("testcase")) {
        ++cases;
        const std::string name = testCase.attribute("name").value();
        const bool failed = testCase.child("failure");
        EXPECT_EQ(name == "references", failed);
        if (failed) {
            // The message is the text of the FAIL line without its "FAIL  references: " in front,
            // and it is compared whole here where the other tests look at its beginning.
            EXPECT_STREQ("the engine kept 1 host reference(s) after its teardown (IQuorvelHost +1)",
                         testCase.child("failure").attribute("message").value());
        }
        // The conversion to bool is written out so that the macro compares two truth values and
        // not a bool with an XML node.
        EXPECT_EQ(name == "user-interface", bool(testCase.child("skipped")));
        if (name == "user-interface") {
            EXPECT_STREQ("no display", testCase.child("skipped").attribute("message").value());
        }
    }
    EXPECT_EQ(kChecks, cases);
}

} // namespace
