#include "TestApp/EngineRun.h"

#include "AppKit/RunLoop.h"
#include "Include/SmartPtr.h"
#include "TestApp/Diagnostics.h"
#include "TestApp/ProcessTypeSwitch.h"
#include "TestApp/TestHost.h"

#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace {

// The launcher's own reference to a new host object, or an empty holder.
SmartPtr<IQuorvelHost> CreateHostReference(const LaunchOptions& options,
                                           zb::appkit::QuitRequest& quitFlag) {
    TestHost* host = new (std::nothrow) TestHost(quitFlag, !options.showUI);
    SmartPtr<IQuorvelHost> reference;
    if (host == nullptr)
        return reference;
    const HRESULT result = host->QueryInterface(IID_QuorvelHost, reference.Receive());
    if (!Succeeded(result) || !reference) {
        const bool nothingCameBack = !reference;
        reference.Reset(); // whatever came back
        // A host that handed out no reference is still at count 0: nothing would free it.
        if (nothingCameBack)
            delete static_cast<IQuorvelHost*>(host);
    }
    return reference;
}

SmartPtr<IQuorvelSourceProperties> SetSourceId(IQuorvelEngine& engine) {
    SmartPtr<IQuorvelSourceProperties> sourceProperties;
    const HRESULT result =
        engine.QueryInterface(IID_QuorvelSourceProperties, sourceProperties.Receive());
    zb::launcher::DiagnoseEngineQuery(IID_QuorvelSourceProperties, result, sourceProperties.Get());
    // Whatever the result code: a pointer that came back is used.
    if (sourceProperties)
        sourceProperties->SetSourceId("01");
    return sourceProperties;
}

SmartPtr<IQuorvelAppManager> StartAppManager(IQuorvelEngine& engine) {
    SmartPtr<IQuorvelAppManager> appManager;
    const HRESULT result = engine.QueryInterface(IID_QuorvelAppManager, appManager.Receive());
    zb::launcher::DiagnoseEngineQuery(IID_QuorvelAppManager, result, appManager.Get());
    if (Succeeded(result) && appManager)
        appManager->Start();
    return appManager;
}

void OpenProject(IQuorvelEngine& engine, const ZbString& projectPath) {
    if (!projectPath.IsSet())
        return;
    SmartPtr<ICindraFileOperations> fileOperations;
    const HRESULT result =
        engine.QueryInterface(IID_CindraFileOperations, fileOperations.Receive());
    zb::launcher::DiagnoseEngineQuery(IID_CindraFileOperations, result, fileOperations.Get());
    if (Succeeded(result) && fileOperations) {
        zb::launcher::Diagnose("OpenProject(\"%s\")", projectPath.Data());
        fileOperations->OpenProject(projectPath.Data());
    }
}

void ShowUI(IQuorvelEngine& engine) {
    MakeForeground();
    zb::launcher::Diagnose("ShowUI");
    engine.ShowUI();
    MakeBackground();
}

void SelectOutputDevice(IQuorvelEngine& engine, const OutputDeviceChoice& outputDevice) {
    if (!outputDevice.valid)
        return;
    SmartPtr<IQuorvelOutputDevice> output;
    const HRESULT result = engine.QueryInterface(IID_QuorvelOutputDevice, output.Receive());
    zb::launcher::DiagnoseEngineQuery(IID_QuorvelOutputDevice, result, output.Get());
    if (Succeeded(result) && output) {
        zb::launcher::Diagnose("SelectOutputDevice(%d)", outputDevice.device);
        output->SelectOutputDevice(outputDevice.device);
    }
}

// Passes of the worker's run loop of at most a second each, until the quit flag is set. The
// run loop holds the quit flag's wake-up source, so a request ends the current pass at once
// and an engine that adds no source of its own still gets a launcher that waits for it.
// Where the system gave the quit flag no wake-up source, the run loop may have nothing to run:
// the flag is then tested at each one-second deadline rather than ending the engine run at once.
void WaitForQuit(zb::appkit::QuitRequest& quitFlag) {
    zb::launcher::Diagnose("waiting for the quit request");
    zb::appkit::RunLoop& runLoop = zb::appkit::RunLoop::Current();
    const zb::appkit::RunLoop::Source wakeUp(runLoop, quitFlag.WakeUpDescriptor());
    for (;;) {
        const auto deadline = zb::appkit::RunLoop::Clock::now() + std::chrono::seconds(1);
        if (!runLoop.RunUntil(deadline)) {
            if (quitFlag.WakeUpDescriptor() >= 0)
                return;
            std::this_thread::sleep_until(deadline);
        }
        if (quitFlag.IsRequested()) {
            zb::launcher::Diagnose("quit requested");
            return;
        }
    }
}

EngineRunResult RunEngineInstance(const EngineBundle& engineBundle,
                                  QuorvelCreateInstanceFunction factory,
                                  const LaunchOptions& options, zb::appkit::QuitRequest& quitFlag) {
    const SmartPtr<IQuorvelHost> host = CreateHostReference(options, quitFlag);
    if (!host)
        return {EngineRunOutcome::HostRefused,
                "the host object gave no IID_QuorvelHost reference (out of memory): no engine "
                "was created from " +
                    BundlePath(engineBundle.Get())};
    IQuorvelEngine* const engine = factory(host.Get());
    if (engine == nullptr)
        return {EngineRunOutcome::NoEngine, "the factory QuorvelCreateInstance of " +
                                                BundlePath(engineBundle.Get()) +
                                                " returned no engine (null)"};
    zb::launcher::Diagnose("engine created; Initialize");
    engine->Initialize();
    const SmartPtr<IQuorvelSourceProperties> sourceProperties = SetSourceId(*engine);
    const SmartPtr<IQuorvelAppManager> appManager = StartAppManager(*engine);
    OpenProject(*engine, options.projectPath);
    if (options.showUI)
        ShowUI(*engine);
    SelectOutputDevice(*engine, options.outputDevice);
    if (!quitFlag.IsRequested())
        WaitForQuit(quitFlag);
    else
        zb::launcher::Diagnose("quit requested before the wait: no wait");
    zb::launcher::Diagnose("teardown: releasing the engine instance, its interfaces, the host");
    // The instance goes first; the holders then release the app manager, the source
    // properties and, last, the host reference.
    const uint32_t left = engine->Release();
    zb::launcher::Diagnose("the engine instance's Release returned %u",
                           static_cast<unsigned>(left));
    return {};
}

// "no engine bundle: no folder at A (beside the launcher), nor at B (machine-wide)".
std::string NoBundleAt(const std::vector<EngineBundlePlace>& places) {
    if (places.empty())
        return "no engine bundle: QUORVEL_ENGINE_BUNDLE names no usable path";
    std::string text = "no engine bundle: no folder";
    for (size_t i = 0; i < places.size(); ++i)
        text += (i == 0 ? " at " : ", nor at ") + places[i].path + " (" + places[i].what + ")";
    return text;
}

} // namespace

EngineRunResult RunEngine(const LaunchOptions& options, const EngineRunPlaces& places,
                          zb::appkit::QuitRequest& quitFlag) {
    const std::vector<EngineBundlePlace> bundlePlaces =
        EngineBundlePlaces(places.launcherBundle, places.machineRoot, places.engineBundle);
    EngineBundle engineBundle(OpenFirstEngineBundle(bundlePlaces));
    if (!engineBundle.IsFound())
        return {EngineRunOutcome::NoEngineBundle, NoBundleAt(bundlePlaces)};
    const QuorvelCreateInstanceFunction factory = engineBundle.LookUpFactory(places.lookUpFactory);
    if (factory == nullptr) {
        const MissingFactory missing = ExplainMissingFactory(engineBundle.Get());
        return {missing.loads ? EngineRunOutcome::NoFactory : EngineRunOutcome::EngineDoesNotLoad,
                missing.reason};
    }
    return RunEngineInstance(engineBundle, factory, options, quitFlag);
}
