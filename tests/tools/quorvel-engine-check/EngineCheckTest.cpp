// quorvel-engine-check as a process: every fault of the test engines and of bundles broken at
// test time gives its FAIL line (and no other), good engines pass everything, the
// user-interface check judges windows under an X server of the test's own and is skipped
// without one, and the command line, the exit status and the JUnit report hold what the manual
// says.
#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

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

const fs::path kEngines = ZB_TEST_ENGINES_DIR;
// "" when Qt 6 was not found at configure time.
const std::string kQtEngines = ZB_QT_TEST_ENGINES_DIR;
// The checks of every report: the bundle's five, the full run's six, the further runs' ten.
constexpr int kChecks = 21;
// Runs of the validator without a display, whatever the test's own environment has: the
// user-interface check is then skipped, and the run passes all the same.
const Lines kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};
const std::string kSkippedForNoDisplay = "SKIP  user-interface: no display";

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

fs::path TestEngine(const char* name) {
    return kEngines / name / "Host.bundle";
}

fs::path CopyOfGoodEngine(const fs::path& folder) {
    const fs::path bundle = folder / "Host.bundle";
    fs::copy(TestEngine("Good"), bundle, fs::copy_options::recursive);
    return bundle;
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct CheckCase {
    const char* name;
    BundleMaker bundle;
    Lines options;
    int status;
    // Every FAIL line of the report, each given by its beginning, in order.
    Lines failures;
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

#define ENGINE(engine) [](const fs::path&) { return TestEngine(engine); }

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
         fs::create_directories(f / "Host.bundle");
         return f / "Host.bundle";
     },
     {},
     1,
     {"FAIL  layout: no folder Contents/MacOS in the bundle"}},
    {"NoExecutable",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         fs::remove(bundle / "Contents/MacOS/Host");
         return bundle;
     },
     {},
     1,
     {"FAIL  executable: "}},
    {"ExecutableNotElf",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
         Write(bundle / "Contents/MacOS/Host", "#!/bin/sh\n");
         return bundle;
     },
     {},
     1,
     {"FAIL  shared-object: the executable is not an ELF file"}},
    {"ExecutableIsAProgram",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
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
         Write(bundle / "Contents/Info.plist", "<plist><dict><key>CFBundleExecutable</key>");
         return bundle;
     },
     {},
     1,
     {"FAIL  info-plist: Contents/Info.plist is not an XML property list"}},
    {"InfoPlistExecutableNotAPlainName",
     [](const fs::path& f) {
         const fs::path bundle = CopyOfGoodEngine(f);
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
    zb::test::ScratchFolder scratch_{
        std::string("EngineCheckTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path folder_ = scratch_.path();
};

TEST_P(EngineCheckTest, ReportsEachFaultOnItsOwnLine) {
    const CheckCase& c = GetParam();
    const fs::path bundle = c.bundle(folder_);
    Lines arguments = c.options;
    arguments.insert(arguments.end(), {"--wait", "20", bundle.string()});
    ProgramRun run(folder_, ZB_ENGINE_CHECK, arguments, kNoDisplay);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(c.status, run.Wait());
    const std::string report = run.Output();
    const Lines failures = LinesStartingWith(report, "FAIL");
    ASSERT_EQ(c.failures.size(), failures.size()) << report;
    for (size_t i = 0; i < failures.size(); ++i)
        EXPECT_EQ(0u, failures[i].rfind(c.failures[i], 0)) << report;
    if (c.failures.empty()) {
        EXPECT_EQ(Lines{kSkippedForNoDisplay}, LinesStartingWith(report, "SKIP")) << report;
    }
    const Lines summary =
        LinesStartingWith(report, bundle.string() + ": " + std::to_string(kChecks) + " checks, ");
    EXPECT_EQ(1u, summary.size()) << report;
    EXPECT_EQ("", run.Errors());
}

INSTANTIATE_TEST_SUITE_P(Bundles, EngineCheckTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& row) {
                             return std::string(row.param.name);
                         });

// How a row of the user-interface table gives the validator its display.
enum class Display {
    Option,              // --display with the test's X server
    Variable,            // DISPLAY of the test's X server
    None,                // neither DISPLAY nor WAYLAND_DISPLAY
    WaylandAlone,        // WAYLAND_DISPLAY without DISPLAY
    OptionNotOpening,    // --display naming no server
    VariableNotOpening,  // DISPLAY naming no server
};

struct InterfaceCase {
    const char* name;
    const char* engine; // a test engine's folder; "Qt..." ones need Qt 6
    Display display;
    int status;
    // The beginning of the report's user-interface line.
    std::string line;
};

void PrintTo(const InterfaceCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr char kNoServer[] = "unix:65000";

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
    if (std::string(c.engine).rfind("Qt", 0) == 0 && kQtEngines.empty())
        GTEST_SKIP() << "Qt 6 (qt6-base-dev) was not found when the build was configured";
    std::optional<zb::test::XServer> server;
    Lines arguments = {"--wait", "20", "--timeout", "1"};
    Lines environment = kNoDisplay;
    if (c.display == Display::Option || c.display == Display::Variable) {
        server.emplace();
        if (!server->IsRunning())
            GTEST_SKIP() << zb::test::XServer::SkipReason();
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

TEST_F(EngineCheckCommandLineTest, WrongCommandLinesExitWithStatusTwoAndAMessage) {
    const std::string good = TestEngine("Good").string();
    const Lines cases[] = {
        {},
        {"--timeout", "soon", good},
        {"--timeout", "-1", good},
        {"--bogus", good},
        {good, good},
        {"--display", "", good},
        {good, "--display"},
        {"--junit", (folder_ / "no/such/folder/report.xml").string(), "--wait", "1", good},
    };
    for (const Lines& arguments : cases) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front());
        ProgramRun run(folder_, ZB_ENGINE_CHECK, arguments, kNoDisplay);
        EXPECT_EQ(2, run.Wait());
        EXPECT_EQ(0u, run.Errors().rfind("quorvel-engine-check: ", 0)) << run.Errors();
    }
    const std::pair<const char*, const char*> informationCases[] = {
        {"--help", "Usage: quorvel-engine-check "}, {"--version", "quorvel-engine-check "}};
    for (const auto& [argument, answer] : informationCases) {
        ProgramRun run(folder_, ZB_ENGINE_CHECK, {argument});
        EXPECT_EQ(0, run.Wait());
        EXPECT_EQ(0u, run.Output().rfind(answer, 0)) << run.Output();
    }
}

TEST_F(EngineCheckCommandLineTest, JUnitReportHoldsEveryCheckWithItsFailure) {
    const fs::path junit = folder_ / "report.xml";
    ProgramRun run(
        folder_, ZB_ENGINE_CHECK,
        {"--junit", junit.string(), "--wait", "20", TestEngine("LeaksHostReference").string()},
        kNoDisplay);
    ASSERT_EQ(1, run.Wait());
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(junit.c_str()));
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    EXPECT_EQ(kChecks, suite.attribute("tests").as_int());
    EXPECT_EQ(1, suite.attribute("failures").as_int());
    EXPECT_EQ(1, suite.attribute("skipped").as_int());
    int cases = 0;
    for (pugi::xml_node testCase : suite.children("testcase")) {
        ++cases;
        const std::string name = testCase.attribute("name").value();
        const bool failed = testCase.child("failure");
        EXPECT_EQ(name == "references", failed);
        if (failed) {
            EXPECT_STREQ("the engine kept 1 host reference(s) after its teardown (IQuorvelHost +1)",
                         testCase.child("failure").attribute("message").value());
        }
        EXPECT_EQ(name == "user-interface", bool(testCase.child("skipped")));
        if (name == "user-interface") {
            EXPECT_STREQ("no display", testCase.child("skipped").attribute("message").value());
        }
    }
    EXPECT_EQ(kChecks, cases);
}

} // namespace
