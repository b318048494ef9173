// The launcher as a process with the Qt test engine, under an X server of the test's own: the
// engine's window, made by Qt on the launcher's main thread, carries the project's title, its
// close request ends the launcher in order, a quit signal ends it with the window open, a hidden
// start shows none, and Qt says nothing of threads on standard error (it warns when its objects
// live on a thread other than the one that runs their loop).
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"
#include "Support/XServer.h"
#include "X11Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using zb::test::ProgramRun;

// "" when Qt 6 was not found at configure time.
const std::string kQtEngines = ZB_QT_TEST_ENGINES_DIR;
// "Within a few seconds of start", with room for a loaded machine and a sanitized build.
constexpr auto kWindowTimeout = 10s;

bool QuorvelIsLaunched() {
    return DCQV::StandaloneApplication::IsLaunched("Quorvel", nullptr);
}

Lines ReadLines(const fs::path& path) {
    Lines lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The lines of `errors` in which Qt or GLib speak of threads or of objects used from the wrong
// one ("QApplication was not created in the main() thread", "Timers cannot be started from
// another thread", GLib's criticals when Qt's dispatcher cannot take the main context).
std::string ThreadWarnings(const std::string& errors) {
    static const char* const kMarkers[] = {"thread", "GLib", "QObject", "QApplication",
                                           "QWidget", "QSocketNotifier", "QBasicTimer"};
    std::istringstream stream(errors);
    std::string found;
    for (std::string line; std::getline(stream, line);)
        for (const char* marker : kMarkers)
            if (line.find(marker) != std::string::npos) {
                found += line + "\n";
                break;
            }
    return found;
}

class QtEngineProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (kQtEngines.empty())
            GTEST_SKIP() << "Qt 6 (qt6-base-dev) was not found when the build was configured";
        if (QuorvelIsLaunched())
            GTEST_SKIP() << "a Quorvel launcher is already running on this machine";
        // Qt wants a private runtime folder and says so on standard error without one.
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
    }

    // The launcher with the Qt engine, its record in the scratch folder.
    std::unique_ptr<ProgramRun> Launch(const Lines& arguments, const Lines& environment) const {
        Lines variables = {"QUORVEL_ENGINE_BUNDLE=" + kQtEngines + "/Qt/Host.bundle",
                           "QUORVEL_TEST_ENGINE_RECORD=" + Record().string(),
                           "XDG_RUNTIME_DIR=" + runtime_.string()};
        variables.insert(variables.end(), environment.begin(), environment.end());
        return std::make_unique<ProgramRun>(folder_, ZB_LAUNCHER, arguments, variables);
    }

    fs::path Record() const { return folder_ / "record"; }

    bool AwaitRecord(const std::string& line) const {
        const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& recorded : ReadLines(Record()))
                if (recorded == line)
                    return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    zb::test::ScratchFolder scratch_{
        std::string("QtEngineProcessTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path folder_ = scratch_.path();
    const fs::path runtime_ = folder_ / "runtime";
};

// Under an X server of the test's own, Qt's X11 platform chosen so that its windows open there
// whatever Wayland display the test's own environment names.
class QtEngineWindowTest : public QtEngineProcessTest {
protected:
    void SetUp() override {
        QtEngineProcessTest::SetUp();
        if (IsSkipped())
            return;
        if (!server_.IsRunning())
            GTEST_SKIP() << zb::test::XServer::SkipReason();
        x11_ = zb::x11::X11Connection::Open(server_.Name().c_str());
        ASSERT_NE(nullptr, x11_) << "cannot open the test's X server " << server_.Name();
    }

    std::unique_ptr<ProgramRun> LaunchOnDisplay(const Lines& arguments) const {
        return Launch(arguments, {server_.Variable(), "QT_QPA_PLATFORM=xcb"});
    }

    zb::test::XServer server_;
    std::unique_ptr<zb::x11::X11Connection> x11_;
};

TEST_F(QtEngineWindowTest, WindowCarriesTheProjectsTitleAndItsCloseRequestEndsTheLauncher) {
    std::ofstream(folder_ / "titled.qvproj") << "Quorvel project\ntitle: Evening news\n";
    std::ofstream(folder_ / "untitled.qvproj") << "Quorvel project\nlower third: Anna\n";
    const struct {
        const char* what;
        Lines arguments;
        const char* title;
    } cases[] = {
        {"a project with a title", {"-PROJECTFILE", (folder_ / "titled.qvproj").string()},
         "Evening news"},
        {"a project without one", {"-PROJECTFILE", (folder_ / "untitled.qvproj").string()},
         "Quorvel Qt test engine"},
        {"no project", {}, "Quorvel Qt test engine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Record());
        const auto run = LaunchOnDisplay(c.arguments);
        ASSERT_TRUE(run->Started());
        const zb::x11::WindowId window = x11_->AwaitMappedWindowOf(run->Pid(), kWindowTimeout);
        ASSERT_NE(0u, window) << "no window within " << kWindowTimeout.count() << " s\n"
                              << run->Errors();
        EXPECT_EQ(c.title, x11_->Title(window));
        EXPECT_TRUE(QuorvelIsLaunched());
        ASSERT_TRUE(x11_->RequestClose(window));
        EXPECT_EQ(0, run->Wait(20s)) << run->Errors();
        EXPECT_EQ((Lines{"application created on the main thread", "window shown on the main thread",
                         "window closed", "window destroyed on the main thread"}),
                  ReadLines(Record()));
        EXPECT_EQ("", ThreadWarnings(run->Errors()));
        EXPECT_FALSE(QuorvelIsLaunched());
    }
}

TEST_F(QtEngineWindowTest, QuitSignalWithTheWindowOpenEndsTheLauncherInOrder) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        fs::remove(Record());
        const auto run = LaunchOnDisplay({});
        ASSERT_TRUE(run->Started());
        ASSERT_NE(0u, x11_->AwaitMappedWindowOf(run->Pid(), kWindowTimeout)) << run->Errors();
        run->Signal(signalNumber);
        EXPECT_EQ(0, run->Wait(20s)) << run->Errors();
        EXPECT_EQ((Lines{"application created on the main thread", "window shown on the main thread",
                         "window destroyed on the main thread"}),
                  ReadLines(Record()));
        EXPECT_EQ("", ThreadWarnings(run->Errors()));
        EXPECT_FALSE(QuorvelIsLaunched());
    }
}

TEST_F(QtEngineWindowTest, HiddenStartShowsNoWindow) {
    const auto run = LaunchOnDisplay({"-SHOWUI", "0"});
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(AwaitRecord("application created on the main thread")) << run->Errors();
    // Qt has its connection to the server; a window shown would be mapped within this.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(x11_->MappedWindowsOf(run->Pid()).empty());
    run->Signal(SIGTERM);
    EXPECT_EQ(0, run->Wait(20s)) << run->Errors();
    EXPECT_EQ((Lines{"application created on the main thread"}), ReadLines(Record()));
    EXPECT_FALSE(QuorvelIsLaunched());
}

TEST_F(QtEngineProcessTest, WithoutAnXDisplayItSaysSoOnceAndRunsWithoutAWindow) {
    const std::string said =
        "Quorvel Qt test engine: no X display (DISPLAY is not set): running without a window\n";
    const struct {
        const char* what;
        Lines environment;
    } cases[] = {
        {"no display at all", {"DISPLAY=", "WAYLAND_DISPLAY="}},
        {"a Wayland display alone", {"DISPLAY=", "WAYLAND_DISPLAY=wayland-quorvel-test"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Record());
        const auto run = Launch({}, c.environment);
        ASSERT_TRUE(run->Started());
        const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
        while (run->Errors().find(said) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        // The engine has run Initialize and the launcher waits for a quit request.
        EXPECT_TRUE(QuorvelIsLaunched());
        run->Signal(SIGTERM);
        EXPECT_EQ(0, run->Wait(20s));
        EXPECT_EQ(said, run->Errors());
        EXPECT_TRUE(ReadLines(Record()).empty());
        EXPECT_FALSE(QuorvelIsLaunched());
    }
}

} // namespace
