/*
 * Drives RunEngine inside the test process against a fake engine and compares the engine's own log
 * of calls with an exact expected list. The fixture lays out bundle folders in a scratch folder
 * and hands their places, together with a factory look-up, to the run. The fake's behaviour, its
 * log, the look-up counter and the process type are shared by the whole process, so SetUp resets
 * them, and a test changes them afterwards but before it runs the engine. A quit request belongs
 * to each test; whether its wake-up source is still readable tells if the run waited.
 */
#include "TestApp/EngineRun.h"

#include "AppKit/ProcessType.h"
#include "AppKit/QuitRequest.h"
#include "Common/InstallPaths.h"
#include "FakeEngine.h"

#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zb::appkit::ProcessType;
using Calls = std::vector<std::string>;

// Stays 0 when a run ends before it asks a bundle for the factory, which is how a test tells "no
// bundle" from "bundle without code".
int lookUps = 0;

// Has the signature of CFBundleGetFunctionPointerForName but returns the factory linked into the
// test, so the bundle folders can stay empty and nothing is loaded from them.
void* LookUpFakeFactory(CFBundleRef bundle, CFStringRef name) {
    ++lookUps;
    EXPECT_NE(nullptr, bundle);
    EXPECT_STREQ("QuorvelCreateInstance", CFStringGetCStringPtr(name, kCFStringEncodingUTF8));
    return reinterpret_cast<void*>(&fake::CreateInstance);
}

// A folder with the launcher's application bundle and, where a test asks for it, an engine
// bundle beside it or at the machine-wide place below the folder's "machine" root.
class EngineRunTest : public ::testing::Test {
protected:
    // Foreground is the starting point so that a run that fails before it has an engine can be
    // seen to leave the process type alone.
    void SetUp() override {
        fs::create_directories(root_ / "Korvane Quorvel.app/Contents/MacOS");
        const std::string app = (root_ / "Korvane Quorvel.app").string();
        // The last argument marks the path as a folder. The URL comes from a Create function, so
        // the fixture owns it and TearDown releases it.
        launcherBundle_ = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(app.data()), static_cast<CFIndex>(app.size()),
            true);
        fake::behaviour = {};
        fake::calls.clear();
        lookUps = 0;
        zb::appkit::TransformProcessType(ProcessType::Foreground);
    }
    void TearDown() override { CFRelease(launcherBundle_); }

    void PutEngineBesideLauncher() {
        fs::create_directories(root_ / "Quorvel.bundle/Contents/MacOS/Host.bundle");
    }
    // Joined as strings because the path operator / drops its left side when the right side is
    // absolute, which would leave the scratch folder.
    void PutEngineMachineWide() {
        fs::create_directories(MachineRoot() + zb::install::kEngineBundlePath);
    }
    std::string MachineRoot() const { return (root_ / "machine").string(); }

    EngineRunResult Run(const LaunchOptions& options, FactoryLookup lookUp = &LookUpFakeFactory) {
        return RunWith(quit_, options, lookUp);
    }
    // For a test with a quit request of its own; WakeUpPending looks at the fixture's quit_ and
    // says nothing about the one given here.
    EngineRunResult RunWith(zb::appkit::QuitRequest& quit, const LaunchOptions& options,
                            FactoryLookup lookUp = &LookUpFakeFactory) {
        // A named local, so the string lives until RunEngine has returned.
        const std::string machineRoot = MachineRoot();
        return RunEngine(options, EngineRunPlaces{launcherBundle_, machineRoot, lookUp}, quit);
    }

    // True while the quit request's wake-up source is still readable: a wait drains it, so it
    // is pending after a run only when the quit came before the wait and the wait was skipped.
    bool WakeUpPending() const {
        // The timeout of 0 makes this a look at the present state: poll returns 1 when the
        // descriptor is ready and 0 otherwise, without blocking or draining it.
        pollfd descriptor{quit_.WakeUpDescriptor(), POLLIN, 0};
        return poll(&descriptor, 1, 0) == 1;
    }

    zb::test::ScratchFolder scratch_{
        std::string("EngineRunTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // Initialised from scratch_, so it has to stay declared after it.
    const fs::path root_ = scratch_.path();
    CFURLRef launcherBundle_ = nullptr;
    zb::appkit::QuitRequest quit_;
};

LaunchOptions Options(const char* projectPath, bool showUI, OutputDeviceChoice outputDevice) {
    LaunchOptions options = InitialLaunchOptions(projectPath);
    options.showUI = showUI;
    options.outputDevice = outputDevice;
    return options;
}

// The options are a function, not a value, so they are built when the test runs and not while the
// table is initialised. The calls are the complete log: an extra, missing or reordered call fails
// the case.
struct CallSequenceCase {
    const char* name;
    LaunchOptions (*options)();
    fake::EngineBehaviour behaviour;
    Calls calls;
    ProcessType processTypeAfter;
};

// The engine goes first, then the two interfaces held for the whole run, in the reverse of the
// order in which they were asked for. The table below reads this through With's default argument
// while it is being initialised, so it must stay defined above the table.
const Calls kTeardown = {"Release(Engine)", "Release(AppManager)", "Release(SourceProperties)",
                         "Destroyed(host references left 1)"};

Calls With(Calls calls, const Calls& tail = kTeardown) {
    calls.insert(calls.end(), tail.begin(), tail.end());
    return calls;
}

// Behaviour fields left out keep their defaults: each interface is given, and the quit comes from
// the engine's thread 50 ms after Start. Cases whose run never calls Start need another
// quitDuring, since that thread would not come and the wait would have nothing to end it.
const CallSequenceCase kCallSequenceCases[] = {
    {"EveryOptionAndAQuitFromAnotherThreadWhileWaiting",
     [] {
         // Each option adds its own block to the log: the path brings the FileOperations calls,
         // the shown UI brings ShowUI, and {true, 4} brings SelectOutputDevice(4). Nothing sets
         // quitDuring, so the run really waits and "main window closed" comes before the teardown.
         return Options("/projects/news.qvproj", true, {true, 4});
     },
     {},
     With({"Create(QuorvelStandalone, UI shown)", "Initialize", "QueryInterface(SourceProperties)",
           "SetSourceId(01)", "QueryInterface(AppManager)", "Start",
           "QueryInterface(FileOperations)", "OpenProject(/projects/news.qvproj)",
           "Release(FileOperations)", "ShowUI(process type 0)", "QueryInterface(OutputDevice)",
           "SelectOutputDevice(4)", "Release(OutputDevice)", "main window closed"}),
     ProcessType::UIElement},
    {"NoOptionsShowTheUIAndAQuitDuringShowUISkipsTheWait",
     [] { return InitialLaunchOptions(nullptr); },
     {.quitDuring = "ShowUI"},
     With({"Create(QuorvelStandalone, UI shown)", "Initialize", "QueryInterface(SourceProperties)",
           "SetSourceId(01)", "QueryInterface(AppManager)", "Start", "ShowUI(process type 0)"}),
     ProcessType::UIElement},
    {"HiddenUIAndDeviceNoneWithAQuitDuringInitializeStillConfigure",
     [] {
         // Device 0 with the flag true is a choice like any other and reaches
         // SelectOutputDevice(0), while the case above, without a choice, never asks for
         // OutputDevice. The null path leaves out FileOperations, and with the UI hidden the
         // process type stays Background.
         return Options(nullptr, false, {true, 0});
     },
     {.quitDuring = "Initialize"},
     With({"Create(QuorvelStandalone, UI hidden)", "Initialize", "QueryInterface(SourceProperties)",
           "SetSourceId(01)", "QueryInterface(AppManager)", "Start", "QueryInterface(OutputDevice)",
           "SelectOutputDevice(0)", "Release(OutputDevice)"}),
     ProcessType::Background},
    {"RefusedInterfacesSkipTheirCalls",
     [] {
         // ShowUI still comes, because it is a call on the engine itself and not on one of the
         // four refused interfaces. With nothing but the engine held, the teardown has a single
         // release.
         return Options("/p", true, {true, 2});
     },
     {.sourceProperties = fake::Answer::Refuse,
      .appManager = fake::Answer::Refuse,
      .fileOperations = fake::Answer::Refuse,
      .outputDevice = fake::Answer::Refuse,
      .quitDuring = "Initialize"},
     {"Create(QuorvelStandalone, UI shown)", "Initialize", "QueryInterface(SourceProperties)",
      "QueryInterface(AppManager)", "QueryInterface(FileOperations)", "ShowUI(process type 0)",
      "QueryInterface(OutputDevice)", "Release(Engine)", "Destroyed(host references left 1)"},
     ProcessType::UIElement},
    {"APointerWithAFailureCodeIsUsedOnlyForTheSourceIdButAlwaysReleased",
     [] {
         // The pointer carries a reference, so each one is released although the code says
         // failure. SetSourceId is called through it, but Start, OpenProject and
         // SelectOutputDevice are not.
         return Options("/p", false, {true, 2});
     },
     {.sourceProperties = fake::Answer::RefuseWithPointer,
      .appManager = fake::Answer::RefuseWithPointer,
      .fileOperations = fake::Answer::RefuseWithPointer,
      .outputDevice = fake::Answer::RefuseWithPointer,
      .quitDuring = "Initialize"},
     With({"Create(QuorvelStandalone, UI hidden)", "Initialize", "QueryInterface(SourceProperties)",
           "SetSourceId(01)", "QueryInterface(AppManager)", "QueryInterface(FileOperations)",
           "Release(FileOperations)", "QueryInterface(OutputDevice)", "Release(OutputDevice)"}),
     ProcessType::Background},
    {"SuccessWithoutAPointerSkipsTheCall",
     [] {
         // A success code alone is not enough to make a call: with a null pointer there is nothing
         // to call and nothing to release.
         return Options("/p", false, {true, 2});
     },
     {.sourceProperties = fake::Answer::GiveNull,
      .appManager = fake::Answer::GiveNull,
      .fileOperations = fake::Answer::GiveNull,
      .outputDevice = fake::Answer::GiveNull,
      .quitDuring = "Initialize"},
     {"Create(QuorvelStandalone, UI hidden)", "Initialize", "QueryInterface(SourceProperties)",
      "QueryInterface(AppManager)", "QueryInterface(FileOperations)",
      "QueryInterface(OutputDevice)", "Release(Engine)", "Destroyed(host references left 1)"},
     ProcessType::Background},
    {"NullEngineEndsTheRunAndFreesTheHost",
     [] {
         // The UI was to be shown, yet the process type stays Background: without an engine the
         // run ends before the switch.
         return Options("/p", true, {true, 2});
     },
     {.factoryReturnsNull = true},
     {"Create(null)"},
     ProcessType::Background},
};

class EngineRunCallSequence : public EngineRunTest,
                              public ::testing::WithParamInterface<CallSequenceCase> {};

TEST_P(EngineRunCallSequence, CallsTheEngineInOrder) {
    const CallSequenceCase& c = GetParam();
    PutEngineBesideLauncher();
    // A process type that only a switch would change.
    zb::appkit::TransformProcessType(ProcessType::Background);
    // Set here because SetUp has already put the defaults back.
    fake::behaviour = c.behaviour;
    const EngineRunResult result = Run(c.options());
    EXPECT_EQ(c.behaviour.factoryReturnsNull ? EngineRunOutcome::NoEngine : EngineRunOutcome::Ran,
              result.outcome);
    EXPECT_EQ(1, lookUps);
    EXPECT_EQ(c.calls, fake::calls);
    EXPECT_EQ(c.processTypeAfter, zb::appkit::CurrentProcessType());
    // A quit during a configuration call skips the wait; one from the engine's thread ends it.
    EXPECT_EQ(c.behaviour.quitDuring != "thread" && quit_.IsRequested(), WakeUpPending());
}

// The row's name becomes the end of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EngineRunCallSequence, ::testing::ValuesIn(kCallSequenceCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(EngineRunTest, NoEngineBundleAtEitherPlaceLooksNothingUpAndSaysWhereItLooked) {
    const EngineRunResult result = Run(Options("/p", true, {true, 1}));
    EXPECT_EQ(EngineRunOutcome::NoEngineBundle, result.outcome);
    EXPECT_EQ("no engine bundle: no folder at " +
                  (root_ / "Quorvel.bundle/Contents/MacOS/Host.bundle").string() +
                  " (beside the launcher), nor at " + MachineRoot() +
                  zb::install::kEngineBundlePath + " (machine-wide)",
              result.problem);
    EXPECT_EQ(0, lookUps);
    EXPECT_TRUE(fake::calls.empty());
    EXPECT_EQ(ProcessType::Foreground, zb::appkit::CurrentProcessType());
}

TEST_F(EngineRunTest, MachineWideEngineIsUsedWhenNoneLiesBesideTheLauncher) {
    PutEngineMachineWide();
    // The quit comes before the wait, so the run ends without waiting for the engine's thread.
    fake::behaviour.quitDuring = "Initialize";
    Run(InitialLaunchOptions(nullptr));
    EXPECT_EQ(1, lookUps);
    EXPECT_FALSE(fake::calls.empty());
}

TEST_F(EngineRunTest, BundleWithoutTheFactoryEndsTheRun) {
    // The folder exists but holds no loadable executable.
    PutEngineBesideLauncher();
    // The real look-up takes the place of the fake one. The empty folder is enough for the bundle
    // to be located; the run fails at the executable, which without an Info.plist is expected
    // under the bundle's own name, Host.
    const EngineRunResult result =
        Run(InitialLaunchOptions(nullptr), &CFBundleGetFunctionPointerForName);
    EXPECT_EQ(EngineRunOutcome::EngineDoesNotLoad, result.outcome);
    EXPECT_EQ(
        "the engine's executable " +
            (root_ / "Quorvel.bundle/Contents/MacOS/Host.bundle/Contents/MacOS/Host").string() +
            " cannot be opened: No such file or directory",
        result.problem);
    EXPECT_TRUE(fake::calls.empty());
    EXPECT_EQ(ProcessType::Foreground, zb::appkit::CurrentProcessType());
}

TEST_F(EngineRunTest, QuitRequestedBeforeTheRunSkipsTheWait) {
    PutEngineBesideLauncher();
    // Names no engine call, so the engine asks for no quit itself and the request made beforehand
    // is the one that counts.
    fake::behaviour.quitDuring = "never";
    quit_.Request(); // as a signal before the engine exists
    Run(InitialLaunchOptions(nullptr));
    EXPECT_EQ(With({"Create(QuorvelStandalone, UI shown)", "Initialize",
                    "QueryInterface(SourceProperties)", "SetSourceId(01)",
                    "QueryInterface(AppManager)", "Start", "ShowUI(process type 0)"}),
              fake::calls);
    // Still readable, so the wait was skipped, although the log above shows that the engine was
    // configured in full.
    EXPECT_TRUE(WakeUpPending());
}

// A quit request made while the process may open no further descriptor, so that the system
// gives it no wake-up source.
std::unique_ptr<zb::appkit::QuitRequest> QuitRequestWithoutWakeUp() {
    // open returns the lowest free number, and the limit is one more than the highest number
    // allowed. If 7 is the lowest free one, a limit of 7 allows 0 to 6, which are all taken, so
    // the next descriptor is refused.
    rlimit limit;
    EXPECT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(lowestFree);
    // Only the soft limit is lowered in the copy; the hard limit stays, so the process may raise
    // the soft one again.
    rlimit exhausted = limit;
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    EXPECT_EQ(0, setrlimit(RLIMIT_NOFILE, &exhausted));
    auto request = std::make_unique<zb::appkit::QuitRequest>();
    // Put back at once, before the run or the test framework needs a descriptor.
    EXPECT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
    return request;
}

TEST_F(EngineRunTest, WithoutAWakeUpSourceTheLauncherStillWaitsForTheQuit) {
    PutEngineBesideLauncher();
    const std::unique_ptr<zb::appkit::QuitRequest> quit = QuitRequestWithoutWakeUp();
    // The expected value comes first, so this demands a negative descriptor. Without it the test
    // would go through the ordinary wait and prove nothing.
    ASSERT_GT(0, quit->WakeUpDescriptor());
    RunWith(*quit, InitialLaunchOptions(nullptr));
    // The window closes (from the engine's thread) before the engine is released.
    EXPECT_EQ(
        With({"Create(QuorvelStandalone, UI shown)", "Initialize",
              "QueryInterface(SourceProperties)", "SetSourceId(01)", "QueryInterface(AppManager)",
              "Start", "ShowUI(process type 0)", "main window closed"}),
        fake::calls);
}

// The look-up loads the bundle's code if it can; a bundle without an executable gives null and so
// false. The caller keeps its reference to the bundle.
bool ExportsFixtureFunction(CFBundleRef bundle) {
    CFStringRef name =
        CFStringCreateWithCString(nullptr, "ZbBundleFixtureAnswer", kCFStringEncodingUTF8);
    const bool found = CFBundleGetFunctionPointerForName(bundle, name) != nullptr;
    CFRelease(name);
    return found;
}

TEST_F(EngineRunTest, BundleBesideTheLauncherIsUsedWheneverItExists) {
    // Both places hold a bundle; only the one given the fixture's code exports its function,
    // which tells which of the two was located. Code once loaded stays loaded under its path,
    // so the bundle beside the launcher gets its code only in the last case.
    const fs::path beside = root_ / "Quorvel.bundle/Contents/MacOS/Host.bundle";
    const fs::path machineWide = MachineRoot() + zb::install::kEngineBundlePath;
    for (const bool codeBeside : {false, true}) {
        SCOPED_TRACE(codeBeside ? "code beside the launcher" : "code at the machine-wide place");
        // Both places are emptied so that the code copied in the round before cannot answer in
        // this one.
        fs::remove_all(root_ / "Quorvel.bundle");
        fs::remove_all(MachineRoot());
        PutEngineBesideLauncher();
        PutEngineMachineWide();
        const fs::path code = (codeBeside ? beside : machineWide) / "Contents/MacOS";
        fs::create_directories(code);
        fs::copy_file(ZB_BUNDLE_FIXTURE_PATH, code / "Host");
        CFBundleRef bundle = LocateEngineBundle(launcherBundle_, MachineRoot());
        ASSERT_NE(nullptr, bundle);
        // In the first round the code lies machine-wide and false is expected: the empty bundle
        // beside the launcher was chosen all the same. In the second the code lies beside it, and
        // true shows that the chosen bundle is that one.
        EXPECT_EQ(codeBeside, ExportsFixtureFunction(bundle));
        // LocateEngineBundle hands over a reference that the caller has to release.
        CFRelease(bundle);
    }
}

} // namespace
