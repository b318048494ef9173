/*
 * Plays the launcher's part towards an engine, in the child process, and reports its progress
 * through the pipe. RunScenario starts a SequenceRun, which loads the factory, creates the engine
 * against a CheckingHost, configures it, waits for a quit request, releases what it holds and then
 * judges what the host recorded. A step is announced before the call it covers, so that a crash or
 * hang can be put down to that call. Without a factory or an engine the run stops after its
 * failure line. In the full run the phases have checks of their own; other runs give one verdict.
 */
#include "ScenarioRun.h"
#include "Platform/Posix/WriteAll.h"

#include "CheckingHost.h"

#include "AppKit/QuitRequest.h"
#include "TestApp/Diagnostics.h"
#include "TestApp/EngineBundle.h"
#include "TestApp/EngineExecutable.h"

#include "CoreFoundation/BundleExecutable.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace engine_check {
namespace {

// How long the engine's own threads get to stop after the teardown before the calls that
// still reach the host are counted.
constexpr auto kSettleAfterTeardown = std::chrono::milliseconds(100);

class Progress {
public:
    explicit Progress(int descriptor) : descriptor_(descriptor) {}

    // `ownMilliseconds`: how long the step is meant to take beyond the time limit (a wait).
    void Step(const std::string& check, const std::string& what, int ownMilliseconds = 0) const {
        std::string message = "step " + check + "\t" + what;
        // The third field appears only for a step with time of its own; with 100 the line ends in
        // "\t100" and the reader allows that step 0.1 s more.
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
    void Send(std::string line) const {
        // A newline inside a message, such as a loader error, would end the line early and leave a
        // remainder that is not a protocol line.
        for (char& c : line)
            if (c == '\n')
                c = ' ';
        line += '\n';
        zb::posix::WriteAll(descriptor_, line.data(), line.size());
    }

    int descriptor_;
};

std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

class SequenceRun {
public:
    SequenceRun(const Scenario& scenario, const RunSettings& settings, const Progress& progress)
        : scenario_(scenario), settings_(settings), progress_(progress),
          sequenceCheck_(scenario.full ? "run" : scenario.check) {}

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
        Wait();
        // The run check ends here, before the teardown, so a crash in one of the Release calls
        // falls on teardown.
        if (scenario_.full)
            progress_.Pass("run", quitBeforeWait_ ? "the engine asked to quit before the wait"
                                  : quitInWait_   ? "the engine asked to quit during the wait"
                                                  : "");
        const uint32_t left = TearDown(engine);
        // Set only after the last Release, so that host calls the engine makes while it is being
        // released are not counted as late.
        host->MarkTornDown();
        progress_.Step(CheckOf("teardown"), "the time for the engine's threads to stop",
                       static_cast<int>(kSettleAfterTeardown.count()));
        std::this_thread::sleep_for(kSettleAfterTeardown);
        Judge(*host, left);
    }

private:
    // The check a step belongs to: its own in the full run, the scenario's in the others.
    std::string CheckOf(const char* fullCheck) const {
        return scenario_.full ? fullCheck : scenario_.check;
    }

    QuorvelCreateInstanceFunction LoadFactory() {
        const std::string check = CheckOf("load");
        progress_.Step(check, "loading the executable and looking the factory up");
        EngineBundle bundle(OpenEngineBundleAt(settings_.bundle));
        QuorvelCreateInstanceFunction factory =
            bundle.IsFound() ? bundle.LookUpFactory(&CFBundleGetFunctionPointerForName) : nullptr;
        if (factory == nullptr) {
            const std::string executable = zb::cf::BundleExecutablePath(settings_.bundle);
            // An empty error means that the executable itself loads, so the missing factory is the
            // reason and the advice comes from inspecting the file.
            const std::string error = EngineLoadError(executable);
            progress_.Fail(check, error.empty()
                                      ? MissingFactoryAdvice(InspectEngineExecutable(executable))
                                      : "the executable does not load: " + error);
            return nullptr;
        }
        // Outside the full run a pass here would settle the scenario's one check too early; Judge
        // gives it at the end.
        if (scenario_.full)
            progress_.Pass(check);
        return factory;
    }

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

    // Asks the engine for an interface and notes an answer whose result and pointer disagree.
    // pointerWins decides what a failed result with a pointer means: true takes the pointer, false
    // gives its reference back and returns null. The caller owns the reference of a pointer it
    // gets.
    template <typename Interface>
    Interface* Query(IQuorvelEngine& engine, const GUID& iid, const char* name, bool pointerWins) {
        progress_.Step(sequenceCheck_, std::string("QueryInterface(") + name + ")");
        void* pointer = nullptr;
        const HRESULT result = engine.QueryInterface(iid, &pointer);
        // Unequal in two cases: success with a null pointer, or failure with a non-null one. It is
        // only noted, since the run can go on; Judge decides its weight.
        if (Succeeded(result) != (pointer != nullptr))
            queryProblems_ += std::string(queryProblems_.empty() ? "" : "; ") + name +
                              " gave result " + Hex(result) + " with a " +
                              (pointer != nullptr ? "pointer" : "null pointer");
        // The source properties are used whenever a pointer came back, whatever the result.
        if (pointer != nullptr && !Succeeded(result) && !pointerWins) {
            static_cast<IZbUnknown*>(pointer)->Release();
            return nullptr;
        }
        return static_cast<Interface*>(pointer);
    }

    // A step is left out when the engine does not offer its interface or the scenario does not ask
    // for it; that alone is no failure. The project and output interfaces are released right after
    // their one call, the other two are kept for TearDown.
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
        if (!scenario_.projectPath.empty()) {
            if (auto* files = Query<ICindraFileOperations>(engine, IID_CindraFileOperations,
                                                           "IID_CindraFileOperations", false)) {
                progress_.Step(sequenceCheck_, "OpenProject(\"" + scenario_.projectPath + "\")");
                files->OpenProject(scenario_.projectPath.c_str());
                progress_.Step(sequenceCheck_, "Release of ICindraFileOperations");
                files->Release();
            }
        }
        if (scenario_.showUI) {
            progress_.Step(sequenceCheck_, "ShowUI");
            engine.ShowUI();
        }
        if (scenario_.outputDevice.valid) {
            if (auto* output = Query<IQuorvelOutputDevice>(engine, IID_QuorvelOutputDevice,
                                                           "IID_QuorvelOutputDevice", false)) {
                progress_.Step(sequenceCheck_, "SelectOutputDevice(" +
                                                   std::to_string(scenario_.outputDevice.device) +
                                                   ")");
                output->SelectOutputDevice(scenario_.outputDevice.device);
                progress_.Step(sequenceCheck_, "Release of IQuorvelOutputDevice");
                output->Release();
            }
        }
    }

    void Wait() {
        if (quit_.IsRequested()) {
            quitBeforeWait_ = true;
            return;
        }
        progress_.Step(sequenceCheck_, "the wait for the quit request", settings_.waitMilliseconds);
        pollfd wakeUp{quit_.WakeUpDescriptor(), POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(settings_.waitMilliseconds);
        // The flag, not poll's result, ends the wait: an early return from poll, for example by a
        // signal, just starts another round with the time left. Without a descriptor poll gets a
        // count of 0 and sleeps out that time.
        while (!quit_.IsRequested()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            ::poll(&wakeUp, wakeUp.fd >= 0 ? 1 : 0, static_cast<int>(left.count()));
        }
        // Read before Request() below sets the same flag; the other way round, a wait that simply
        // ran out would look like a quit by the engine.
        quitInWait_ = quit_.IsRequested();
        // As a user's quit (a signal) would.
        quit_.Request();
    }

    // The value the last Release returned.
    uint32_t TearDown(IQuorvelEngine* engine) {
        const std::string check = CheckOf("teardown");
        progress_.Step(check, "Release of the engine instance");
        // left is overwritten by each Release, so the value returned belongs to the last reference
        // given back. For an engine with one shared count and just these three references, the
        // values are 2, 1 and 0.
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

    void Judge(CheckingHost& host, uint32_t lastRelease) {
        // The further runs look for what their options bring out (a crash, a hang); what the
        // full run judges is not reported again for each of them.
        if (!scenario_.full) {
            progress_.Pass(scenario_.check);
            return;
        }
        const std::string late = host.CallsAfterTeardown();
        bool unsafe = false;
        const std::string otherThreads = host.CallsFromOtherThreads(unsafe);
        const int references = host.EngineReferences();
        std::string referencesProblem;
        // An unbalanced host count comes first; the last Release is looked at only when that count
        // is 0. A count of 2 reads as two references kept, -1 as one given back too often.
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
        // Under strict a query mismatch fails the references check, alone or joined to the problem
        // above with "; ". Otherwise it goes as a note with a pass.
        if (!queryProblems_.empty() && settings_.strict)
            referencesProblem +=
                (referencesProblem.empty() ? "" : "; ") + ("QueryInterface " + queryProblems_);

        if (referencesProblem.empty())
            progress_.Pass("references",
                           queryProblems_.empty() ? "" : "QueryInterface " + queryProblems_);
        else
            progress_.Fail("references", referencesProblem);
        // A failure needs both an unsafe call and strict. Calls that were only quit requests or
        // reference counting pass with a note in either mode.
        if (otherThreads.empty())
            progress_.Pass("threads");
        else if (unsafe && settings_.strict)
            progress_.Fail("threads",
                           "host calls from threads of the engine's own: " + otherThreads);
        else
            progress_.Pass("threads", "host calls from other threads: " + otherThreads +
                                          (unsafe ? "; fails under --strict" : ""));
        // One late call is enough to fail, even a mere AddRef, with or without strict.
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
    // The check that the steps from Initialize to the end of the wait belong to: "run" in the full
    // run, else the scenario's one check.
    const std::string sequenceCheck_;
    zb::appkit::QuitRequest quit_;
    IQuorvelSourceProperties* sourceProperties_ = nullptr;
    IQuorvelAppManager* appManager_ = nullptr;
    std::string queryProblems_;
    bool quitBeforeWait_ = false, quitInWait_ = false;
};

} // namespace

// Returns 0 even when a check failed, because verdicts travel as lines; the parent takes a nonzero
// exit status for an early end of the process.
int RunScenario(const Scenario& scenario, const RunSettings& settings, int report) {
    const Progress progress(report);
    SequenceRun(scenario, settings, progress).Run();
    return 0;
}

} // namespace engine_check
