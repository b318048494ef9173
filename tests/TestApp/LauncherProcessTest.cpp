// The launcher as a process: the real executable in an application bundle, beside an engine
// bundle whose engine records every call into a file.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "Support/OtherUser.h"
#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"
#include "TestApp/QuitDeadline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Each test starts a launcher executable through LauncherRun, which names a record file to the
// engine in an environment variable, and then compares that record, the exit status and the
// captured output with what the run should give. The marker, a shared-memory object with one fixed
// name, is the state these tests share: QuorvelIsLaunched asks whether somebody holds it, while
// stat under /dev/shm asks whether its name still exists. Tests that step in during a run wait for
// a record line first, so that a signal meets the engine at a known point, and read the whole
// record only after the exit.
Lines ReadLines(const fs::path& path) {
    Lines lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// Built with the same helpers as the product's names, so that the tests can look up or unlink the
// marker without knowing how its name is put together.
std::string QuorvelMarkerSystemName() {
    return CSharedMemory::MakeSystemName(
        DCQV::internal::MakeUniqName("Quorvel", nullptr, DCQV::internal::kMarkerGuidText));
}

bool QuorvelIsLaunched() {
    return DCQV::StandaloneApplication::IsLaunched("Quorvel", nullptr);
}

// One run of a launcher executable; its standard output and error go to files, and its
// engine records into the file "record" of the same folder.
class LauncherRun {
public:
    LauncherRun(const fs::path& folder, const char* executable, const Lines& arguments,
                const Lines& environment)
        : record_(folder / "record"),
          run_(folder, executable, arguments, WithRecord(record_, environment)) {}

    bool Started() const { return run_.Started(); }
    void Signal(int signalNumber) const { run_.Signal(signalNumber); }

    // The exit status, or -1 when the process did not end by itself in time.
    int WaitForExit(std::chrono::seconds timeout = 20s) { return run_.Wait(timeout); }

    // Waits until the engine has recorded `line`.
    bool WaitForRecord(const std::string& line, std::chrono::seconds timeout = 20s) const {
        // The steady clock keeps a change of the system time from stretching or cutting the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // The file is read anew on each round, and one that does not exist yet reads as no
            // lines, so polling may begin before the engine has written anything.
            for (const std::string& recorded : Record())
                if (recorded == line)
                    return true;
            std::this_thread::sleep_for(2ms);
        }
        // The process itself is not watched: a launcher that ended early also leads here, after
        // the full timeout.
        return false;
    }

    Lines Record() const { return ReadLines(record_); }
    std::string Output() const { return run_.Output() + run_.Errors(); }

private:
    // Static because the constructor calls it while the object's members are still being
    // initialized.
    static Lines WithRecord(const fs::path& record, const Lines& environment) {
        Lines variables = {"QUORVEL_TEST_ENGINE_RECORD=" + record.string()};
        variables.insert(variables.end(), environment.begin(), environment.end());
        return variables;
    }

    // Has to stay declared before run_: members are initialized in this order, and run_'s
    // environment is made from this path.
    fs::path record_;
    zb::test::ProgramRun run_;
};

class LauncherProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary stream is closed at the end of the statement, so the project is complete
        // on disk before a launcher can open it.
        std::ofstream(folder_ / "news.qvproj") << "project";
        // A launcher that is already up would hold the same marker, and the presence checks would
        // then tell of it and not of the run under test.
        if (QuorvelIsLaunched())
            GTEST_SKIP() << "a Quorvel launcher is already running on this machine";
    }
    zb::test::ScratchFolder scratch_{
        std::string("LauncherProcessTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // Initialized from scratch_, so it has to be declared after it.
    const fs::path folder_ = scratch_.path();
};

TEST_F(LauncherProcessTest, RunsTheEngineInOrderPrintsNothingAndRemovesItsMarker) {
    const std::string project = (folder_ / "news.qvproj").string();
    // The project comes as an open-file event: a word that is no option's value.
    LauncherRun run(folder_, ZB_RECORDING_LAUNCHER, {"-OUTPUTDEVICE", "ndi", project},
                    {"QUORVEL_TEST_ENGINE_CLOSE_MS=100"});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(0, run.WaitForExit());
    // The whole record is compared, so an extra, missing or reordered call fails the test. The
    // device given as "ndi" has to arrive as SelectOutputDevice 4, and the count goes down through
    // 2, 1 and 0 before the engine is destroyed.
    EXPECT_EQ((Lines{"create",
                     "Initialize",
                     "host name QuorvelStandalone",
                     "hide UI no",
                     "QueryInterface SourceProperties",
                     "SetSourceId 01",
                     "QueryInterface AppManager",
                     "Start",
                     "QueryInterface FileOperations",
                     "OpenProject " + project,
                     "Release 3",
                     "ShowUI",
                     "QueryInterface OutputDevice",
                     "SelectOutputDevice 4",
                     "Release 3",
                     "main window closed",
                     "Release 2",
                     "Release 1",
                     "Release 0",
                     "destroyed",
                     "host released 1"}),
              run.Record());
    EXPECT_EQ("", run.Output());
    EXPECT_FALSE(QuorvelIsLaunched());
}

TEST_F(LauncherProcessTest, QuitSignalsTearTheEngineDownInOrderAndRemoveTheMarker) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        // A record left by the previous signal's run already contains "Start"; WaitForRecord would
        // find it at once and the signal could come before the new engine is up.
        fs::remove(folder_ / "record");
        LauncherRun run(folder_, ZB_RECORDING_LAUNCHER, {"-SHOWUI", "0"}, {});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForRecord("Start"));
        // The engine is configured and the launcher waits: its marker is there.
        EXPECT_TRUE(QuorvelIsLaunched());
        run.Signal(signalNumber);
        // The exit status 0 shows that the launcher caught the signal and left normally, since a
        // process killed by it would not report 0.
        EXPECT_EQ(0, run.WaitForExit());
        EXPECT_EQ(
            (Lines{"create", "Initialize", "host name QuorvelStandalone", "hide UI yes",
                   "QueryInterface SourceProperties", "SetSourceId 01", "QueryInterface AppManager",
                   "Start", "Release 2", "Release 1", "Release 0", "destroyed", "host released 1"}),
            run.Record());
        EXPECT_EQ("", run.Output());
        EXPECT_FALSE(QuorvelIsLaunched());
    }
}

TEST_F(LauncherProcessTest, WithoutAnEngineItEndsAtOnceWithItsStatusAndRemovesItsMarker) {
    LauncherRun run(folder_, ZB_LAUNCHER_WITHOUT_ENGINE, {"-SHOWUI", "0"}, {});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(3, run.WaitForExit());
    EXPECT_TRUE(run.Record().empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // what follows the colon is left open.
    EXPECT_EQ(0u, run.Output().rfind("quorvel: no engine bundle: ", 0)) << run.Output();
    EXPECT_FALSE(QuorvelIsLaunched());
    struct stat info;
    // The check above would also pass for an object that exists but is held by nobody, so the name
    // is looked up separately.
    EXPECT_NE(0, ::stat(("/dev/shm/" + QuorvelMarkerSystemName()).c_str(), &info))
        << "the marker's name stayed behind";
}

TEST_F(LauncherProcessTest, EngineThatCrashesEndsTheProcessWithItsSignal) {
    // This launcher has no engine beside it, so the environment variable is what leads it to the
    // crashing one.
    LauncherRun run(
        folder_, ZB_LAUNCHER_WITHOUT_ENGINE, {"-SHOWUI", "0"},
        {"QUORVEL_ENGINE_BUNDLE=" ZB_TEST_ENGINES_DIR "/CrashInInitialize/Host.bundle"});
    ASSERT_TRUE(run.Started());
    // Death by a signal shows up as 128 plus its number: 134 for SIGABRT, which is 6 on Linux.
    EXPECT_EQ(128 + SIGABRT, run.WaitForExit());
    EXPECT_EQ("", run.Output());
    // Nothing of the launcher runs after the crash: the marker's object stays, but nobody
    // holds it, so it does not read as running.
    EXPECT_FALSE(QuorvelIsLaunched());
    ::shm_unlink(QuorvelMarkerSystemName().c_str());
}

TEST_F(LauncherProcessTest, EngineHungAfterAQuitRequestEndsTheProcessWithoutItsMarker) {
    // Each case blocks the engine at another point and names the record line that proves the point
    // was reached.
    const struct {
        const char* what;
        const char* environment;
        const char* hangRecord;
        int signalNumber;
    } cases[] = {
        {"factory", "QUORVEL_TEST_ENGINE_HANG=factory", "hang in factory", SIGTERM},
        {"ShowUI", "QUORVEL_TEST_ENGINE_HANG=ShowUI", "hang in ShowUI", SIGINT},
        // The worker tears the engine down in time, but the main loop never returns.
        {"main loop", "QUORVEL_TEST_ENGINE_MAIN_LOOP=block", "main loop blocked", SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(folder_ / "record");
        Lines environment = {c.environment};
        // The forced end leaves the worker that finished unjoined on purpose; under
        // ThreadSanitizer that would be reported as a leaked thread.
        if (const char* tsan = std::getenv("TSAN_OPTIONS"))
            environment.push_back(std::string("TSAN_OPTIONS=") + tsan + ":report_thread_leaks=0");
        // No "-SHOWUI 0" here, because the second case needs the launcher to get as far as ShowUI.
        LauncherRun run(folder_, ZB_RECORDING_LAUNCHER, {}, environment);
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.WaitForRecord(c.hangRecord));
        EXPECT_TRUE(QuorvelIsLaunched());
        run.Signal(c.signalNumber);
        // The default timeout of 20 s has to stay longer than the launcher's grace period, or
        // WaitForExit gives -1 before the forced end comes.
        EXPECT_EQ(QuitDeadline::kHungEngineExitStatus, run.WaitForExit());
        EXPECT_EQ("", run.Output());
        EXPECT_FALSE(QuorvelIsLaunched());
        struct stat info;
        EXPECT_NE(0, ::stat(("/dev/shm/" + QuorvelMarkerSystemName()).c_str(), &info))
            << "the marker's name stayed behind";
    }
}

TEST_F(LauncherProcessTest, CallsAnEngineHandsToTheMainLoopRunOnTheMainThreadUntilItsTeardown) {
    LauncherRun run(folder_, ZB_RECORDING_LAUNCHER, {"-SHOWUI", "0"},
                    {"QUORVEL_TEST_ENGINE_CLOSE_MS=100", "QUORVEL_TEST_ENGINE_MAIN_LOOP=invoke"});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(0, run.WaitForExit());
    const Lines record = run.Record();
    // Only the presence of these lines is checked, not their order; the last one shows that the
    // teardown got to its end.
    for (const char* line : {"Start main loop call on the main thread",
                             "teardown main loop call on the main thread", "host released 1"})
        EXPECT_NE(record.end(), std::find(record.begin(), record.end(), line)) << line;
    EXPECT_EQ("", run.Output());
    EXPECT_FALSE(QuorvelIsLaunched());
}

TEST_F(LauncherProcessTest, AnotherUsersMarkerNeitherStopsNorHangsTheLauncher) {
    if (!zb::test::CanActAsOtherUsers())
        GTEST_SKIP() << "acting as other users needs root";
    // Nobody runs (SetUp saw to it): a marker that a killed launcher left goes first.
    ::shm_unlink(QuorvelMarkerSystemName().c_str());
    zb::test::ChildProcess planted(
        zb::test::PlantAs(zb::test::PickOtherUser(0), {QuorvelMarkerSystemName(), 1, "", LOCK_EX}));
    // The launcher may start only after the child has reported; otherwise it could make the marker
    // first and never meet the other user's object.
    ASSERT_TRUE(planted.AwaitSignal());
    LauncherRun run(folder_, ZB_RECORDING_LAUNCHER, {"-SHOWUI", "0"},
                    {"QUORVEL_TEST_ENGINE_CLOSE_MS=100"});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(0, run.WaitForExit());
    const Lines record = run.Record();
    EXPECT_NE(record.end(), std::find(record.begin(), record.end(), "destroyed"))
        << "the engine did not run to its end";
    EXPECT_FALSE(QuorvelIsLaunched()) << "another user's object reads as running";
    struct stat info;
    // Here the name must still exist: the launcher may clean up its own marker but not one that
    // belongs to somebody else.
    EXPECT_EQ(0, ::stat(("/dev/shm/" + QuorvelMarkerSystemName()).c_str(), &info))
        << "the other user's object was removed";
    // The child is let go only after the checks, so it was there for the launcher's whole run.
    planted.Release();
    EXPECT_EQ(0, planted.Wait());
    ::shm_unlink(QuorvelMarkerSystemName().c_str());
}

} // namespace
