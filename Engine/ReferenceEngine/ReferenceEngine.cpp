// The reference engine: the smallest engine bundle that does everything the launcher asks, the
// first example for engine authors (the titling engine beside it shows a real window).
//
// It is built against Include/QuorvelInterfaces.h alone. It answers every interface the
// launcher asks for, says on standard error what it is asked to do, asks the host for its name
// and whether to hide the UI at start, and holds its own counted reference to the host while
// it runs. Its main window "closes" (it calls onMainWindowClosed) when the user presses Enter
// on a terminal, or, without a terminal, after QUORVEL_REFERENCE_ENGINE_CLOSE_MS milliseconds
// (3000 when unset or not a number). Its project file is opaque to it: it reports the path and
// the size.
#include "Include/QuorvelInterfaces.h"

#include "Shared/EngineMessages.h"
#include "Shared/StandInMainWindow.h"

#include <atomic>
#include <new>
#include <sys/stat.h>

namespace {

using examples::OutputDeviceName;

const examples::EngineMessages messages("Quorvel reference engine");

class ReferenceEngine final : public IQuorvelEngine,
                              public IQuorvelSourceProperties,
                              public IQuorvelAppManager,
                              public ICindraFileOperations,
                              public IQuorvelOutputDevice {
public:
    explicit ReferenceEngine(IQuorvelHost* host) : host_(host) { host_->AddRef(); }

    ~ReferenceEngine() override {
        mainWindow_.Close();
        messages.Say("torn down");
        host_->Release();
    }

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown)
            *out = static_cast<IQuorvelEngine*>(this);
        else if (iid == IID_QuorvelSourceProperties)
            *out = static_cast<IQuorvelSourceProperties*>(this);
        else if (iid == IID_QuorvelAppManager)
            *out = static_cast<IQuorvelAppManager*>(this);
        else if (iid == IID_CindraFileOperations)
            *out = static_cast<ICindraFileOperations*>(this);
        else if (iid == IID_QuorvelOutputDevice)
            *out = static_cast<IQuorvelOutputDevice*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        const uint32_t left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Reserved1() override { return S_OK; }
    HRESULT Reserved2() override { return S_OK; }
    HRESULT Reserved3() override { return S_OK; }
    HRESULT Reserved4() override { return S_OK; }

    HRESULT Initialize() override {
        char name[64] = {};
        ICindraHostName* hostName = nullptr;
        if (Succeeded(
                host_->QueryInterface(IID_CindraHostName, reinterpret_cast<void**>(&hostName))) &&
            hostName != nullptr) {
            hostName->GetHostName(name, sizeof name - 1);
            hostName->Release();
        }
        bool hideUI = false;
        IQVCustomInitHost* customInit = nullptr;
        if (Succeeded(host_->QueryInterface(IID_QVCustomInitHost,
                                            reinterpret_cast<void**>(&customInit))) &&
            customInit != nullptr) {
            hideUI = customInit->IsHideUIOnStart();
            customInit->Release();
        }
        messages.Say("initialised by host \"%s\", UI hidden at start: %s", name,
                     hideUI ? "yes" : "no");
        return S_OK;
    }

    HRESULT SetSourceId(const char* sourceId) override {
        messages.Say("source id %s", sourceId != nullptr ? sourceId : "(none)");
        return S_OK;
    }

    HRESULT Start() override {
        messages.Say("started");
        return mainWindow_.Open(host_) ? S_OK : E_POINTER;
    }

    HRESULT OpenProject(const char* path) override {
        if (path == nullptr)
            return E_POINTER;
        struct stat status;
        if (stat(path, &status) != 0) {
            messages.Say("project %s cannot be opened", path);
            return E_POINTER;
        }
        messages.Say("project %s (%lld bytes)", path, static_cast<long long>(status.st_size));
        return S_OK;
    }

    HRESULT ShowUI() override {
        messages.Say("UI shown");
        return S_OK;
    }

    HRESULT SelectOutputDevice(int32_t device) override {
        messages.Say("output device %d (%s)", device, OutputDeviceName(device));
        return S_OK;
    }

private:
    IQuorvelHost* const host_;
    std::atomic<uint32_t> references_{1};
    examples::StandInMainWindow mainWindow_{messages, "QUORVEL_REFERENCE_ENGINE_CLOSE_MS"};
};

} // namespace

extern "C" IQuorvelEngine* QuorvelCreateInstance(IQuorvelHost* host) {
    if (host == nullptr)
        return nullptr;
    return new (std::nothrow) ReferenceEngine(host);
}
