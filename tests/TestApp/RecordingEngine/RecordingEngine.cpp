// The engine of the launcher's process-level tests: it records every call into the file named
// by QUORVEL_TEST_ENGINE_RECORD, one line per call, and prints nothing, so that a test sees
// both what the launcher asked and that the launcher itself printed nothing.
//
// With QUORVEL_TEST_ENGINE_CLOSE_MS set, a thread of the engine closes the main window that
// many milliseconds after Start; without it the engine waits to be quit from outside. With
// QUORVEL_TEST_ENGINE_HANG set to "factory" or "ShowUI", that call records "hang in <call>" and
// never returns, as a hung engine does. With QUORVEL_TEST_ENGINE_MAIN_LOOP set to "invoke", Start
// and the teardown each hand a call to the main loop (g_main_context_invoke) and wait for it,
// recording the thread it ran on; set to "block", Start hands it a call that records "main loop
// blocked" and never returns. Like any engine it is built against Include/QuorvelInterfaces.h
// alone, and links GLib as an engine with a user interface does.
#include "Include/QuorvelInterfaces.h"
#include "../EngineRecord.h"

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using test_engine::Record;

// Never returns from the engine call `call` when QUORVEL_TEST_ENGINE_HANG names it.
void HangIfAsked(const char* call) {
    const char* hang = std::getenv("QUORVEL_TEST_ENGINE_HANG");
    if (hang == nullptr || std::strcmp(hang, call) != 0)
        return;
    Record(std::string("hang in ") + call);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

bool MainLoopModeIs(const char* mode) {
    const char* asked = std::getenv("QUORVEL_TEST_ENGINE_MAIN_LOOP");
    return asked != nullptr && std::strcmp(asked, mode) == 0;
}

// Hands a call to the main loop and waits until it has run there, as an engine that creates or
// destroys its windows does; records where it ran.
void CallOnMainLoop(const std::string& when) {
    // GLib hands the call's data over through futexes that ThreadSanitizer cannot see; both sides
    // also meet under this mutex, so that the tool sees the order GLib gives.
    static std::mutex handOverMutex;
    static std::condition_variable handOverDone;
    struct Call {
        bool ran = false;
        bool onMainThread = false;
    } call;
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            const std::lock_guard<std::mutex> lock(handOverMutex);
            auto& ran = *static_cast<Call*>(data);
            ran.onMainThread = syscall(SYS_gettid) == getpid();
            ran.ran = true;
            handOverDone.notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock<std::mutex> lock(handOverMutex);
    handOverDone.wait(lock, [&] { return call.ran; });
    Record(when + " main loop call on " + (call.onMainThread ? "the main thread" : "another thread"));
}

void BlockMainLoop() {
    g_idle_add(
        [](gpointer) -> gboolean {
            Record("main loop blocked");
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

class RecordingEngine final : public IQuorvelEngine,
                              public IQuorvelSourceProperties,
                              public IQuorvelAppManager,
                              public ICindraFileOperations,
                              public IQuorvelOutputDevice {
public:
    explicit RecordingEngine(IQuorvelHost* host) : host_(host) {
        host_->AddRef();
        Record("create");
    }

    ~RecordingEngine() override {
        if (closer_.joinable())
            closer_.join();
        if (MainLoopModeIs("invoke"))
            CallOnMainLoop("teardown");
        Record("destroyed");
        Record("host released " + std::to_string(host_->Release()));
    }

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        const char* name = nullptr;
        if (iid == IID_QuorvelSourceProperties) {
            *out = static_cast<IQuorvelSourceProperties*>(this);
            name = "SourceProperties";
        } else if (iid == IID_QuorvelAppManager) {
            *out = static_cast<IQuorvelAppManager*>(this);
            name = "AppManager";
        } else if (iid == IID_CindraFileOperations) {
            *out = static_cast<ICindraFileOperations*>(this);
            name = "FileOperations";
        } else if (iid == IID_QuorvelOutputDevice) {
            *out = static_cast<IQuorvelOutputDevice*>(this);
            name = "OutputDevice";
        } else {
            Record("QueryInterface other");
            *out = nullptr;
            return E_NOINTERFACE;
        }
        Record(std::string("QueryInterface ") + name);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        const uint32_t left = --references_;
        Record("Release " + std::to_string(left));
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Reserved1() override { return Unexpected("Reserved1"); }
    HRESULT Reserved2() override { return Unexpected("Reserved2"); }
    HRESULT Reserved3() override { return Unexpected("Reserved3"); }
    HRESULT Reserved4() override { return Unexpected("Reserved4"); }

    HRESULT Initialize() override {
        Record("Initialize");
        char name[32] = {};
        ICindraHostName* hostName = nullptr;
        if (host_->QueryInterface(IID_CindraHostName, reinterpret_cast<void**>(&hostName)) ==
            S_OK) {
            hostName->GetHostName(name, sizeof name - 1);
            hostName->Release();
        }
        Record(std::string("host name ") + name);
        IQVCustomInitHost* customInit = nullptr;
        if (host_->QueryInterface(IID_QVCustomInitHost, reinterpret_cast<void**>(&customInit)) ==
            S_OK) {
            Record(customInit->IsHideUIOnStart() ? "hide UI yes" : "hide UI no");
            customInit->Release();
        }
        return S_OK;
    }
    HRESULT SetSourceId(const char* sourceId) override {
        Record(std::string("SetSourceId ") + sourceId);
        return S_OK;
    }
    HRESULT Start() override {
        Record("Start");
        if (MainLoopModeIs("invoke"))
            CallOnMainLoop("Start");
        else if (MainLoopModeIs("block"))
            BlockMainLoop();
        const char* delay = std::getenv("QUORVEL_TEST_ENGINE_CLOSE_MS");
        if (delay != nullptr && !closer_.joinable()) {
            const long milliseconds = std::strtol(delay, nullptr, 10);
            closer_ = std::thread([this, milliseconds] {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                Record("main window closed");
                host_->onMainWindowClosed(true);
            });
        }
        return S_OK;
    }
    HRESULT OpenProject(const char* path) override {
        Record(std::string("OpenProject ") + path);
        return S_OK;
    }
    HRESULT ShowUI() override {
        Record("ShowUI");
        HangIfAsked("ShowUI");
        return S_OK;
    }
    HRESULT SelectOutputDevice(int32_t device) override {
        Record("SelectOutputDevice " + std::to_string(device));
        return S_OK;
    }

private:
    HRESULT Unexpected(const char* call) {
        Record(std::string("unexpected ") + call);
        return S_OK;
    }

    IQuorvelHost* const host_;
    std::atomic<uint32_t> references_{1};
    std::thread closer_;
};

} // namespace

extern "C" IQuorvelEngine* QuorvelCreateInstance(IQuorvelHost* host) {
    if (host == nullptr)
        return nullptr;
    HangIfAsked("factory");
    return new (std::nothrow) RecordingEngine(host);
}
