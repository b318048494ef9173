/*
 * Takes one engine through the launcher's calls on a worker thread while the main thread runs the
 * application's event loop, and writes each step and verdict to a descriptor as it happens.
 * RunScenario sets the display up and enters the loop; once the application has launched, its
 * delegate starts the worker, which runs one SequenceRun and then terminates the application. The
 * sequence goes from the factory through creation, configuration and a wait to the teardown, and a
 * failed load or creation ends it early. One quit request is shared by the host and the waits, so
 * either side can end a wait. What is found on the way is kept in members and judged after the
 * teardown.
 */
#include "ScenarioRun.h"
#include "Platform/Posix/Poll.h"
#include "Platform/Posix/WriteAll.h"

#include "CheckingHost.h"
#include "X11Windows.h"

#include "AppKit/Application.h"
#include "AppKit/QuitRequest.h"
#include "AppKit/Thread.h"
#include "TestApp/Diagnostics.h"
#include "TestApp/EngineBundle.h"
#include "TestApp/EngineExecutable.h"

#include "CoreFoundation/BundleExecutable.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace engine_check {
namespace {

using Clock = std::chrono::steady_clock;

// How long the engine's own threads get to stop after the teardown before the calls that
// still reach the host are counted.
constexpr auto kSettleAfterTeardown = std::chrono::milliseconds(100);
// How often the X server is asked for the engine's windows.
constexpr auto kWindowPollInterval = std::chrono::milliseconds(10);

// Turns each event of the run into one line for the parent. The descriptor is borrowed: nothing
// here closes it.
class Progress {
public:
    explicit Progress(int descriptor) : descriptor_(descriptor) {}

    // `ownMilliseconds`: how long the step is meant to take beyond the time limit (a wait).
    void Step(const std::string& check, const std::string& what, int ownMilliseconds = 0) const {
        // Step("run", "Start") gives "step run\tStart", and a wait of 200 ms adds a third field,
        // "\t200". With 0 there is no third field at all.
        std::string message = "step " + check + "\t" + what;
        if (ownMilliseconds > 0)
            message.append("\t").append(std::to_string(ownMilliseconds));
        Send(message);
    }
    void Pass(const std::string& check, const std::string& note = {}) const {
        Send("pass " + check + "\t" + note);
    }
    void Fail(const std::string& check, const std::string& reason) const {
        Send("fail " + check + "\t" + reason);
    }

private:
    // Takes the line by value because it edits it. A line break inside a reason or a title would
    // end the message early and leave the rest as a line of its own, so each becomes a space; tabs
    // are left as they are.
    void Send(std::string line) const {
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        line += '\n';
        zb::posix::WriteAll(descriptor_, line.data(), line.size());
    }

    int descriptor_;
};

// The cast to unsigned makes a negative result print as eight hexadecimal digits: -1 gives
// 0xFFFFFFFF.
std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// %g drops trailing zeros, so a limit of 5 reads "5 s" and one of 2.5 reads "2.5 s".
std::string Limit(const RunSettings& settings) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", settings.stepSeconds);
    return text;
}

// A variable that is set to nothing counts as not set.
bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// One pass through the call sequence, meant to be run once: the interfaces and findings it gathers
// are never reset. It refers to the scenario, the settings and the progress, which must outlive
// it.
class SequenceRun {
public:
    SequenceRun(const Scenario& scenario, const RunSettings& settings, const Progress& progress)
        : scenario_(scenario), settings_(settings), progress_(progress),
          sequenceCheck_(scenario.full ? "run" : scenario.check) {}

    // The order is fixed by what each part leaves for the next: the window check measures from the
    // moment ShowUI was called in Configure, and Judge needs the value of the last Release and the
    // calls counted after the mark.
    void Run() {
        QuorvelCreateInstanceFunction factory = LoadFactory();
        if (factory == nullptr)
            return;
        // Never destroyed: an engine thread that outlives the teardown may still call it.
        CheckingHost* host = new CheckingHost(quit_, !scenario_.showUI);
        IQuorvelEngine* engine = Create(factory, *host);
        if (engine == nullptr)
            return;
        Configure(*engine);
        if (scenario_.userInterface)
            AwaitWindowAndClose();
        else
            Wait();
        // Getting this far is the whole of the "run" check, so it has no fail line here. It is
        // told before the teardown starts, which keeps trouble there apart from it.
        if (scenario_.full)
            progress_.Pass("run", quitBeforeWait_ ? "the engine asked to quit before the wait"
                                  : quitInWait_   ? "the engine asked to quit during the wait"
                                                  : "");
        const uint32_t left = TearDown(engine);
        // The mark comes after the last Release, so calls the engine makes from inside its
        // releases come before it.
        host->MarkTornDown();
        progress_.Step(CheckOf("teardown"), "the time for the engine's threads to stop",
                       static_cast<int>(kSettleAfterTeardown.count()));
        std::this_thread::sleep_for(kSettleAfterTeardown);
        Judge(*host, left);
    }

private:
    // The check a step belongs to: its own in the full run, the scenario's in the others.
    std::string CheckOf(const char* fullCheck) const {
        // CheckOf("load") is "load" in the full run, but "hidden-start" in the scenario of that
        // name, where every step counts towards the one check.
        return scenario_.full ? fullCheck : scenario_.check;
    }

    QuorvelCreateInstanceFunction LoadFactory() {
        const std::string check = CheckOf("load");
        progress_.Step(check, "loading the executable and looking the factory up");
        EngineBundle bundle(OpenEngineBundleAt(settings_.bundle));
        // A bundle that is not found and a factory that is not there both end as null and share
        // the diagnosis below.
        QuorvelCreateInstanceFunction factory =
            bundle.IsFound() ? bundle.LookUpFactory(&CFBundleGetFunctionPointerForName) : nullptr;
        if (factory == nullptr) {
            // The reason is looked for after the failure: an error from loading the executable
            // comes first, and when there is none the executable is inspected for why it has no
            // factory.
            const std::string executable = zb::cf::BundleExecutablePath(settings_.bundle);
            const std::string error = EngineLoadError(executable);
            progress_.Fail(check, error.empty()
                                      ? MissingFactoryAdvice(InspectEngineExecutable(executable))
                                      : "the executable does not load: " + error);
            return nullptr;
        }
        // Only the full run passes a check here. In the others this name is the scenario's own
        // check, whose single pass is given by Judge at the end.
        if (scenario_.full)
            progress_.Pass(check);
        return factory;
    }

    // The instance returned here is held until TearDown, which releases it first.
    IQuorvelEngine* Create(QuorvelCreateInstanceFunction factory, CheckingHost& host) {
        const std::string check = CheckOf("create");
        progress_.Step(check, "QuorvelCreateInstance");
        IQuorvelEngine* engine = factory(host.Host());
        if (engine == nullptr) {
            progress_.Fail(check, "the factory returned null: the launcher ends at once");
            return nullptr;
        }
        if (scenario_.full)
            progress_.Pass(check);
        return engine;
    }

    // Asks for one interface and hands its reference to the caller, or null. When result and
    // pointer disagree the run goes on and the mismatch is noted for Judge. With `pointerWins` a
    // pointer is used even if the result is a failure; without it such a pointer is given back and
    // counts as absent.
    template <typename Interface>
    Interface* Query(IQuorvelEngine& engine, const GUID& iid, const char* name, bool pointerWins) {
        progress_.Step(sequenceCheck_, std::string("QueryInterface(") + name + ")");
        void* pointer = nullptr;
        const HRESULT result = engine.QueryInterface(iid, &pointer);
        // True for both mismatches: success with a null pointer, and failure with a pointer.
        // Several are joined by "; ".
        if (Succeeded(result) != (pointer != nullptr))
            queryProblems_ += std::string(queryProblems_.empty() ? "" : "; ") + name +
                              " gave result " + Hex(result) + " with a " +
                              (pointer != nullptr ? "pointer" : "null pointer");
        // The source properties are used whenever a pointer came back, whatever the result.
        if (pointer != nullptr && !Succeeded(result) && !pointerWins) {
            // The rejected pointer still carries a reference; keeping it would leave the engine
            // with one more than TearDown gives back.
            static_cast<IZbUnknown*>(pointer)->Release();
            return nullptr;
        }
        return static_cast<Interface*>(pointer);
    }

    // The two interfaces fetched here stay in members until TearDown. Those that the optional
    // calls fetch are released right after use.
    void Configure(IQuorvelEngine& engine) {
        progress_.Step(sequenceCheck_, "Initialize");
        engine.Initialize();
        sourceProperties_ = Query<IQuorvelSourceProperties>(engine, IID_QuorvelSourceProperties,
                                                            "IID_QuorvelSourceProperties", true);
        if (sourceProperties_ != nullptr) {
            progress_.Step(sequenceCheck_, "SetSourceId(\"01\")");
            sourceProperties_->SetSourceId("01");
        }
        appManager_ = Query<IQuorvelAppManager>(engine, IID_QuorvelAppManager,
                                                "IID_QuorvelAppManager", false);
        if (appManager_ != nullptr) {
            progress_.Step(sequenceCheck_, "Start");
            appManager_->Start();
        }
        // The list gives the order alone. Each helper returns at once when the scenario has
        // nothing for it, so the default list can name all three calls even without a project or a
        // device.
        for (const OptionalCall call : scenario_.optionalCalls) {
            if (call == OptionalCall::OpenProject)
                OpenProject(engine);
            else if (call == OptionalCall::ShowUI)
                ShowUI(engine);
            else
                SelectOutputDevice(engine);
        }
    }

    void OpenProject(IQuorvelEngine& engine) {
        if (scenario_.projectPath.empty())
            return;
        if (auto* files = Query<ICindraFileOperations>(engine, IID_CindraFileOperations,
                                                       "IID_CindraFileOperations", false)) {
            progress_.Step(sequenceCheck_, "OpenProject(\"" + scenario_.projectPath + "\")");
            files->OpenProject(scenario_.projectPath.c_str());
            // The release is a step of its own, so that a hang or crash in it is not put down to
            // OpenProject.
            progress_.Step(sequenceCheck_, "Release of ICindraFileOperations");
            files->Release();
        }
    }

    void ShowUI(IQuorvelEngine& engine) {
        if (!scenario_.showUI)
            return;
        progress_.Step(sequenceCheck_, "ShowUI");
        // Taken before the call, so the time spent inside ShowUI counts towards the limit for the
        // window.
        showUICalled_ = Clock::now();
        engine.ShowUI();
    }

    void SelectOutputDevice(IQuorvelEngine& engine) {
        // `valid` tells whether a device was chosen; the number cannot, since 0 is itself a device
        // in the list ("None").
        if (!scenario_.outputDevice.valid)
            return;
        if (auto* output = Query<IQuorvelOutputDevice>(engine, IID_QuorvelOutputDevice,
                                                       "IID_QuorvelOutputDevice", false)) {
            progress_.Step(sequenceCheck_, "SelectOutputDevice(" +
                                               std::to_string(scenario_.outputDevice.device) + ")");
            output->SelectOutputDevice(scenario_.outputDevice.device);
            progress_.Step(sequenceCheck_, "Release of IQuorvelOutputDevice");
            output->Release();
        }
    }

    // Lets the engine run until it asks to quit or the time is up. On every path the quit request
    // is set when this returns, which is the state the teardown starts from.
    void Wait() {
        if (quit_.IsRequested()) {
            quitBeforeWait_ = true;
            return;
        }
        progress_.Step(sequenceCheck_, "the wait for the quit request", settings_.waitMilliseconds);
        // The descriptor lets a request end the poll before the deadline. If it is negative, the
        // poll is given no entries.
        pollfd wakeUp{quit_.WakeUpDescriptor(), POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(settings_.waitMilliseconds);
        // The request itself is tested again after each wake-up, because a readable descriptor
        // alone does not end the wait.
        while (!quit_.IsRequested() && std::chrono::steady_clock::now() < deadline) {
            // A failed wait is the wait's end, as its deadline would be.
            if (zb::posix::PollUntil(&wakeUp, wakeUp.fd >= 0 ? 1 : 0, deadline) <= 0)
                break;
        }
        // Must be read before the request below, or every run would look as if the engine had
        // asked to quit.
        quitInWait_ = quit_.IsRequested();
        // As a user's quit (a signal) would.
        quit_.Request();
    }

    // The user-interface check: a window of this process mapped within the time limit of the
    // ShowUI call, and the window manager's close request to it answered by a quit request
    // within the time limit. The verdict is given after the teardown, which may still fail.
    void AwaitWindowAndClose() {
        const auto limit = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(settings_.stepSeconds));
        // The step's own time is the limit once more, 2.5 s giving 2500, so the parent is told to
        // expect a wait as long as the one made here.
        const int ownMilliseconds = static_cast<int>(settings_.stepSeconds * 1000);
        const auto x11 = zb::x11::X11Connection::Open();
        if (x11 == nullptr) {
            const char* display = std::getenv("DISPLAY");
            interfaceFailure_ = std::string("cannot open the X display ") +
                                (display != nullptr ? display : "(DISPLAY is not set)");
            // Each early return below either makes the quit request itself or follows one, so the
            // teardown finds it set, as after Wait.
            quit_.Request();
            return;
        }
        progress_.Step(sequenceCheck_, "the wait for the engine's window to be mapped",
                       ownMilliseconds);
        zb::x11::WindowId window = 0;
        // The windows are looked at before the time is, so there is at least one look even when
        // ShowUI alone used up the limit.
        for (;;) {
            const std::vector<zb::x11::WindowId> windows = x11->MappedWindowsOf(::getpid());
            if (!windows.empty()) {
                // XQueryTree lists siblings from the bottom of the stack to the top, so with
                // several top-level windows the last one found is the uppermost.
                window = windows.back();
                break;
            }
            if (quit_.IsRequested() || Clock::now() >= showUICalled_ + limit)
                break;
            std::this_thread::sleep_for(kWindowPollInterval);
        }
        if (window == 0) {
            // The quit request is tested first: an engine that gave up early is told apart from
            // one that ran into the limit.
            interfaceFailure_ =
                quit_.IsRequested()
                    ? "the engine asked to quit without mapping a window"
                    : "ShowUI mapped no window within " + Limit(settings_) +
                          " (none of the X server's windows has the engine's process id in "
                          "_NET_WM_PID)";
            quit_.Request();
            return;
        }
        // The window is noticed at the next look, so the time told may be late by about one poll
        // interval.
        const auto mapped = Clock::now();
        std::string title = x11->Title(window);
        title = title.empty() ? "an untitled window" : "the window \"" + title + "\"";
        interfaceNote_ = title + " mapped " +
                         Seconds(std::chrono::duration<double>(mapped - showUICalled_).count()) +
                         " after ShowUI";
        // Quitting by itself after mapping a window is no failure: the note says so and the check
        // can still pass.
        if (quit_.IsRequested()) {
            interfaceNote_ += "; the engine asked to quit before the close request";
            return;
        }
        progress_.Step(sequenceCheck_, "the window manager's close request to " + title,
                       ownMilliseconds);
        if (!x11->RequestClose(window)) {
            interfaceFailure_ = title + " does not take the window manager's close request (no "
                                        "WM_DELETE_WINDOW in its WM_PROTOCOLS)";
            quit_.Request();
            return;
        }
        // The second limit counts from here, so a slow mapping takes nothing from the time to
        // answer the close request.
        const auto asked = Clock::now();
        pollfd wakeUp{quit_.WakeUpDescriptor(), POLLIN, 0};
        while (!quit_.IsRequested() && Clock::now() < asked + limit) {
            // A result of 0 does not leave the loop here; its condition then decides by the
            // request and the time.
            if (zb::posix::PollUntil(&wakeUp, wakeUp.fd >= 0 ? 1 : 0, asked + limit) < 0)
                break;
        }
        // The request is what counts, not how the loop ended: one that arrives at the very end of
        // the limit still passes.
        if (!quit_.IsRequested()) {
            interfaceFailure_ = title +
                                " was asked to close, and the engine called neither "
                                "onMainWindowClosed nor quitApp within " +
                                Limit(settings_);
            quit_.Request();
            return;
        }
        interfaceNote_ += "; its close request ended the run in " +
                          Seconds(std::chrono::duration<double>(Clock::now() - asked).count());
    }

    // The value the last Release returned.
    uint32_t TearDown(IQuorvelEngine* engine) {
        // Releases the instance first and the two interfaces after it, so the engine must live on
        // while they are held. `left` is overwritten each time: returns of 2, 1 and 0 give 0. The
        // pointers are not cleared, so this may run only once.
        const std::string check = CheckOf("teardown");
        progress_.Step(check, "Release of the engine instance");
        uint32_t left = engine->Release();
        if (appManager_ != nullptr) {
            progress_.Step(check, "Release of IQuorvelAppManager");
            left = appManager_->Release();
        }
        if (sourceProperties_ != nullptr) {
            progress_.Step(check, "Release of IQuorvelSourceProperties");
            left = sourceProperties_->Release();
        }
        return left;
    }

    // Turns the findings into verdicts. It runs after the settling time, so calls from threads
    // that were slow to stop are included.
    void Judge(CheckingHost& host, uint32_t lastRelease) {
        // The further runs look for what their options bring out (a crash, a hang); what the
        // full run judges is not reported again for each of them.
        if (!scenario_.full) {
            // Only the window check sets a failure; any other scenario that gets here passes, with
            // an empty note.
            if (interfaceFailure_)
                progress_.Fail(scenario_.check, *interfaceFailure_);
            else
                progress_.Pass(scenario_.check, interfaceNote_);
            return;
        }
        const std::string late = host.CallsAfterTeardown();
        bool unsafe = false;
        const std::string otherThreads = host.CallsFromOtherThreads(unsafe);
        const int references = host.EngineReferences();
        std::string referencesProblem;
        // The host's own count is judged first: 2 means the engine kept two references, -1 that it
        // gave back one too many. The value of the last Release matters only when that count is 0.
        if (references != 0)
            referencesProblem =
                (references > 0 ? "the engine kept " + std::to_string(references) +
                                      " host reference(s) after its teardown ("
                                : "the engine gave back " + std::to_string(-references) +
                                      " host reference(s) more than it took (") +
                host.ReferencesPerInterface() + ")";
        else if (lastRelease != 0)
            referencesProblem = "the engine's last Release returned " +
                                std::to_string(lastRelease) +
                                " when the launcher had given back every reference it held";
        // Under --strict the QueryInterface mismatches fail the check, joined to any reference
        // problem. Otherwise they appear only as the note of a pass.
        if (!queryProblems_.empty() && settings_.strict)
            referencesProblem +=
                (referencesProblem.empty() ? "" : "; ") + ("QueryInterface " + queryProblems_);

        if (referencesProblem.empty())
            progress_.Pass("references",
                           queryProblems_.empty() ? "" : "QueryInterface " + queryProblems_);
        else
            progress_.Fail("references", referencesProblem);
        // Calls from other threads fail only if the host marked them unsafe and --strict is given;
        // in every other case they are told in the note.
        if (otherThreads.empty())
            progress_.Pass("threads");
        else if (unsafe && settings_.strict)
            progress_.Fail("threads",
                           "host calls from threads of the engine's own: " + otherThreads);
        else
            progress_.Pass("threads", "host calls from other threads: " + otherThreads +
                                          (unsafe ? "; fails under --strict" : ""));
        if (!late.empty())
            progress_.Fail("teardown",
                           "the engine called the host after its teardown (a thread of its own "
                           "still runs?): " +
                               late);
        else
            progress_.Pass("teardown");
    }

    const Scenario& scenario_;
    const RunSettings& settings_;
    const Progress& progress_;
    // The check named by the steps between creation and teardown: "run" in the full run, else the
    // scenario's own.
    const std::string sequenceCheck_;
    zb::appkit::QuitRequest quit_;
    IQuorvelSourceProperties* sourceProperties_ = nullptr;
    IQuorvelAppManager* appManager_ = nullptr;
    std::string queryProblems_;
    bool quitBeforeWait_ = false, quitInWait_ = false;
    Clock::time_point showUICalled_{};
    // No value means no failure; Judge tests for its presence and not for an empty text.
    std::optional<std::string> interfaceFailure_;
    std::string interfaceNote_;
};

// The launcher's worker thread, the delegate of the child's application: the sequence runs on
// it while the main thread runs the application's event loop.
class ScenarioThread final : public zb::appkit::Thread, public zb::appkit::ApplicationDelegate {
public:
    ScenarioThread(const Scenario& scenario, const RunSettings& settings, const Progress& progress)
        : scenario_(scenario), settings_(settings), progress_(progress) {}

    bool OpenFile(const char*) override { return false; }
    // The worker starts only after the launch, so the application is there when the engine first
    // needs it.
    void DidFinishLaunching() override {
        if (Start())
            return;
        // Without a thread no step is ever made, so the failure goes to the full run's first
        // check. The application is then terminated here, since Main will not do it.
        progress_.Fail(scenario_.full ? "load" : scenario_.check,
                       "the system gave no thread for the engine's calls");
        zb::appkit::Application::Shared().Terminate(this);
    }

protected:
    void Main() override {
        SequenceRun(scenario_, settings_, progress_).Run();
        // Reached after an early end of the sequence too; without it the main thread would stay in
        // the event loop.
        zb::appkit::Application::Shared().Terminate(this);
    }

private:
    const Scenario& scenario_;
    const RunSettings& settings_;
    const Progress& progress_;
};

// The display the engine's windows go to: the one --display names, and X rather than Wayland
// wherever its windows are looked for.
void ChooseDisplay(const Scenario& scenario, const RunSettings& settings) {
    // The last argument replaces a DISPLAY that is already set.
    if (!settings.display.empty())
        ::setenv("DISPLAY", settings.display.c_str(), 1);
    if (!settings.display.empty() || scenario.userInterface)
        ::unsetenv("WAYLAND_DISPLAY");
}

} // namespace

// Tries the display by opening it and closes the connection at once. With neither --display nor
// DISPLAY nothing is opened, and the reason depends on whether Wayland is there.
DisplayFinding FindDisplay(const RunSettings& settings) {
    DisplayFinding finding;
    finding.asked = !settings.display.empty();
    if (!finding.asked && !IsSet("DISPLAY")) {
        finding.reason = IsSet("WAYLAND_DISPLAY") ? "needs an X display" : "no display";
        return finding;
    }
    // getenv cannot give null here: without --display, the test above has already returned if
    // DISPLAY was missing or empty.
    const std::string name = finding.asked ? settings.display : std::getenv("DISPLAY");
    finding.usable = zb::x11::X11Connection::Open(name.c_str()) != nullptr;
    if (!finding.usable)
        finding.reason = "cannot open the X display " + name;
    return finding;
}

// The environment is changed first, before the worker and the application exist, because setenv
// must not run while other threads read the environment. The worker lives in this frame and has to
// outlast the loop that calls it as delegate. Failed checks do not change the status: the verdicts
// are in the lines.
int RunScenario(const Scenario& scenario, const RunSettings& settings, int report) {
    ChooseDisplay(scenario, settings);
    const Progress progress(report);
    ScenarioThread worker(scenario, settings, progress);
    zb::appkit::Application& application = zb::appkit::Application::Shared();
    application.SetDelegate(&worker);
    application.Run(0, nullptr);
    return 0;
}

} // namespace engine_check
