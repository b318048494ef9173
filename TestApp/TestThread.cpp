#include "TestApp/TestThread.h"

#include "AppKit/AutoreleasePool.h"
#include "AppKit/MainBundle.h"
#include "AppKit/QuitRequest.h"
#include "Common/Mac/AutoRef.h"
#include "TestApp/Diagnostics.h"
#include "TestApp/EngineRun.h"
#include "TestApp/LaunchOptions.h"

#include <cstdlib>
bool TestThread::OpenFile(const char* fileName) {
    zb::launcher::Diagnose("open-file event: \"%s\"", fileName);
    inputFileName_ = fileName;
    return true;
}

void TestThread::DidFinishLaunching() {
    // Without a worker nobody would ask the application to terminate.
    if (!Start())
        zb::appkit::Application::Shared().Terminate(this);
}

void TestThread::Main() {
    quitDeadline_.HoldMarker("Quorvel");
    RunWithMarker();
    // Last, so other programs stop seeing the launcher as running only once it is done.
    quitDeadline_.Finish();
}

void TestThread::RunWithMarker() {
    const zb::appkit::AutoreleasePool pool;
    LaunchOptions options =
        InitialLaunchOptions(inputFileName_ ? inputFileName_->c_str() : nullptr);
    ScanCommandLine(argc_, argv_, options);
    {
        const AutoRelease<CFURLRef> launcherBundle(zb::appkit::CopyMainBundleURL());
        const char* engineBundle = std::getenv("QUORVEL_ENGINE_BUNDLE");
        result_ =
            RunEngine(options,
                      EngineRunPlaces{launcherBundle.Get(), "", &CFBundleGetFunctionPointerForName,
                                      engineBundle != nullptr ? engineBundle : ""},
                      zb::appkit::QuitRequest::Process());
    }
    // Terminate returns here: the project path and the pool are released before the process
    // ends, and the presence marker after them.
    zb::appkit::Application::Shared().Terminate(this);
}
