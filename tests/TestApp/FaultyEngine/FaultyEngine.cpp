// The engines of the tests of the launcher's diagnostics and of the engine validator: one
// source, built once per fault (ZB_ENGINE_FAULT names it; none gives a well-behaved engine).
// The factory's own faults are chosen with ZB_ENGINE_NO_FACTORY, ZB_ENGINE_MANGLED_FACTORY and
// ZB_ENGINE_HIDDEN_MANGLED_FACTORY.
// Like any engine it is built against Include/QuorvelInterfaces.h alone. Its interfaces, counts
// and host reference are the example engines' (Engine/Shared/EngineObject.h): the faults are all
// in the operations below.
//
// Every one of them asks the host in Initialize for an interface the host does not have (as
// engines probe for what a host offers), and with QUORVEL_TEST_ENGINE_QUIT_IN_START set it asks
// to quit from Start, so that a launcher run ends without a signal.
#include "Include/QuorvelInterfaces.h"
#include "Shared/EngineObject.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

enum class Fault {
    None,
    NullEngine,                // the factory returns null
    CrashInInitialize,         // Initialize aborts
    HangInInitialize,          // Initialize never returns
    LeaksHostReference,        // takes a host reference that it never gives back
    CallsFromOwnThread,        // asks the host for its name from a thread of its own
    IgnoresQuit,               // a thread of its own goes on calling the host after the teardown
    CrashOnWatchFolder,        // SelectOutputDevice(6) aborts
    CrashOnMissingProject,     // OpenProject of a path that does not exist aborts
    CrashOnHiddenStart,        // Start aborts when the UI is to stay hidden
    ExitsInStart,              // Start ends the process with status 3
    ClosesDescriptorsAndHangs, // Initialize closes every descriptor but the standard ones, and
                               // hangs
    NeedsShowUIFirst,          // SelectOutputDevice aborts when the UI is to be shown and ShowUI
                               // has not come yet: it relies on the launcher's order
};

#ifndef ZB_ENGINE_FAULT
#define ZB_ENGINE_FAULT None
#endif
constexpr Fault kFault = Fault::ZB_ENGINE_FAULT;

class FaultyEngine final : public examples::EngineObject {
public:
    explicit FaultyEngine(IQuorvelHost* host) : EngineObject(host) {}

    HRESULT Initialize() override {
        void* notAHostInterface = nullptr;
        Host()->QueryInterface(IID_QuorvelAppManager, &notAHostInterface);
        if constexpr (kFault == Fault::CrashInInitialize)
            std::abort();
        if constexpr (kFault == Fault::HangInInitialize)
            for (;;)
                pause();
        if constexpr (kFault == Fault::ClosesDescriptorsAndHangs) {
            for (int descriptor = 3; descriptor < 1024; ++descriptor)
                close(descriptor);
            for (;;)
                pause();
        }
        if constexpr (kFault == Fault::LeaksHostReference)
            Host()->AddRef();
        if constexpr (kFault == Fault::CallsFromOwnThread) {
            std::thread([this] {
                char name[32] = {};
                ICindraHostName* hostName = nullptr;
                if (Succeeded(Host()->QueryInterface(IID_CindraHostName,
                                                     reinterpret_cast<void**>(&hostName)))) {
                    hostName->GetHostName(name, sizeof name);
                    hostName->Release();
                }
            }).join();
        }
        return S_OK;
    }
    HRESULT SetSourceId(const char*) override { return S_OK; }
    HRESULT Start() override {
        IQVCloseableHost* closeable = nullptr;
        if (std::getenv("QUORVEL_TEST_ENGINE_QUIT_IN_START") != nullptr &&
            Succeeded(Host()->QueryInterface(IID_QVCloseableHost,
                                             reinterpret_cast<void**>(&closeable)))) {
            closeable->quitApp();
            closeable->Release();
        }
        if (kFault == Fault::CrashOnHiddenStart && HidesUIOnStart())
            std::abort();
        if constexpr (kFault == Fault::ExitsInStart)
            _exit(3);
        if constexpr (kFault == Fault::IgnoresQuit) {
            IQuorvelHost* host = Host();
            std::thread([host] {
                for (;;) {
                    host->projectChanged();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }).detach();
        }
        return S_OK;
    }
    HRESULT OpenProject(const char* path) override {
        struct stat status;
        if (kFault == Fault::CrashOnMissingProject && stat(path, &status) != 0)
            std::abort();
        return S_OK;
    }
    HRESULT ShowUI() override {
        shownUI_ = true;
        return S_OK;
    }
    HRESULT SelectOutputDevice(int32_t device) override {
        if (kFault == Fault::CrashOnWatchFolder && device == 6)
            std::abort();
        if (kFault == Fault::NeedsShowUIFirst && !shownUI_ && !HidesUIOnStart())
            std::abort();
        return S_OK;
    }

private:
    bool HidesUIOnStart() const {
        IQVCustomInitHost* customInit = nullptr;
        if (!Succeeded(Host()->QueryInterface(IID_QVCustomInitHost,
                                              reinterpret_cast<void**>(&customInit))))
            return false;
        const bool hidden = customInit->IsHideUIOnStart();
        customInit->Release();
        return hidden;
    }

    bool shownUI_ = false;
};

IQuorvelEngine* CreateEngine(IQuorvelHost* host) {
    if (host == nullptr || kFault == Fault::NullEngine)
        return nullptr;
    return new (std::nothrow) FaultyEngine(host);
}

} // namespace

#if defined(ZB_ENGINE_MANGLED_FACTORY)
// The usual slip: the factory inside the engine's own namespace, so C++ mangles its name.
namespace engine {
__attribute__((visibility("default"))) IQuorvelEngine* QuorvelCreateInstance(IQuorvelHost* host) {
    return CreateEngine(host);
}
} // namespace engine
#elif defined(ZB_ENGINE_HIDDEN_MANGLED_FACTORY)
// The same slip under the build's hidden visibility: the factory is in no dynamic symbol table,
// only in the full one.
namespace engine {
IQuorvelEngine* QuorvelCreateInstance(IQuorvelHost* host) {
    return CreateEngine(host);
}
} // namespace engine
#elif defined(ZB_ENGINE_NO_FACTORY)
extern "C" __attribute__((visibility("default"))) IQuorvelEngine*
QuorvelCreateEngine(IQuorvelHost* host) {
    return CreateEngine(host);
}
#else
extern "C" IQuorvelEngine* QuorvelCreateInstance(IQuorvelHost* host) {
    return CreateEngine(host);
}
#endif
