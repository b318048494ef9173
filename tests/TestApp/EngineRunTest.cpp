#include "TestApp/EngineRun.h"

#include "AppKit/ProcessType.h"
#include "AppKit/QuitRequest.h"
#include "Common/InstallPaths.h"
#include "FakeEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zb::appkit::ProcessType;
using Calls = std::vector<std::string>;

int lookUps = 0;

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
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("EngineRunTest-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root_ / "Korvane Quorvel.app/Contents/MacOS");
        const std::string app = (root_ / "Korvane Quorvel.app").string();
        launcherBundle_ = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(app.data()), static_cast<CFIndex>(app.size()),
            true);
        fake::behaviour = {};
        fake::calls.clear();
        lookUps = 0;
        zb::appkit::TransformProcessType(ProcessType::Foreground);
    }
    void TearDown() override {
        CFRelease(launcherBundle_);
        fs::remove_all(root_);
    }

    void PutEngineBesideLauncher() {
        fs::create_directories(root_ / "Quorvel.bundle/Contents/MacOS/Host.bundle");
    }
    void PutEngineMachineWide() {
        fs::create_directories(MachineRoot() + zb::install::kEngineBundlePath);
    }
    std::string MachineRoot() const { return (root_ / "machine").string(); }

    void Run(const LaunchOptions& options, FactoryLookup lookUp = &LookUpFakeFactory) {
        const std::string machineRoot = MachineRoot();
        RunEngine(options, EngineRunPlaces{launcherBundle_, machineRoot, lookUp}, quit_);
    }

    fs::path root_;
    CFURLRef launcherBundle_ = nullptr;
    zb::appkit::QuitRequest quit_;
};

LaunchOptions Options(const char* projectPath, bool showUI, OutputDeviceChoice outputDevice) {
    LaunchOptions options = InitialLaunchOptions(projectPath);
    options.showUI = showUI;
    options.outputDevice = outputDevice;
    return options;
}

struct CallSequenceCase {
    const char* name;
    LaunchOptions (*options)();
    fake::EngineBehaviour behaviour;
    Calls calls;
    ProcessType processTypeAfter;
};

const Calls kTeardown = {"Release(Engine)", "Release(AppManager)", "Release(SourceProperties)",
                         "Destroyed(host references left 1)"};

Calls With(Calls calls, const Calls& tail = kTeardown) {
    calls.insert(calls.end(), tail.begin(), tail.end());
    return calls;
}

const CallSequenceCase kCallSequenceCases[] = {
    {"EveryOptionAndAQuitFromAnotherThreadWhileWaiting",
     [] {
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
         return Options(nullptr, false, {true, 0});
     },
     {.quitDuring = "Initialize"},
     With({"Create(QuorvelStandalone, UI hidden)", "Initialize", "QueryInterface(SourceProperties)",
           "SetSourceId(01)", "QueryInterface(AppManager)", "Start", "QueryInterface(OutputDevice)",
           "SelectOutputDevice(0)", "Release(OutputDevice)"}),
     ProcessType::Background},
    {"RefusedInterfacesSkipTheirCalls",
     [] {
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
    fake::behaviour = c.behaviour;
    Run(c.options());
    EXPECT_EQ(1, lookUps);
    EXPECT_EQ(c.calls, fake::calls);
    EXPECT_EQ(c.processTypeAfter, zb::appkit::CurrentProcessType());
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineRunCallSequence, ::testing::ValuesIn(kCallSequenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineRunTest, NoEngineBundleAtEitherPlaceLooksNothingUp) {
    Run(Options("/p", true, {true, 1}));
    EXPECT_EQ(0, lookUps);
    EXPECT_TRUE(fake::calls.empty());
    EXPECT_EQ(ProcessType::Foreground, zb::appkit::CurrentProcessType());
}

TEST_F(EngineRunTest, MachineWideEngineIsUsedWhenNoneLiesBesideTheLauncher) {
    PutEngineMachineWide();
    fake::behaviour.quitDuring = "Initialize";
    Run(InitialLaunchOptions(nullptr));
    EXPECT_EQ(1, lookUps);
    EXPECT_FALSE(fake::calls.empty());
}

TEST_F(EngineRunTest, BundleWithoutTheFactoryEndsTheRun) {
    // The folder exists but holds no loadable executable.
    PutEngineBesideLauncher();
    Run(InitialLaunchOptions(nullptr), &CFBundleGetFunctionPointerForName);
    EXPECT_TRUE(fake::calls.empty());
    EXPECT_EQ(ProcessType::Foreground, zb::appkit::CurrentProcessType());
}

TEST_F(EngineRunTest, QuitRequestedBeforeTheRunSkipsTheWait) {
    PutEngineBesideLauncher();
    fake::behaviour.quitDuring = "never";
    quit_.Request(); // as a signal before the engine exists
    Run(InitialLaunchOptions(nullptr));
    EXPECT_EQ(With({"Create(QuorvelStandalone, UI shown)", "Initialize",
                    "QueryInterface(SourceProperties)", "SetSourceId(01)",
                    "QueryInterface(AppManager)", "Start", "ShowUI(process type 0)"}),
              fake::calls);
}

} // namespace
