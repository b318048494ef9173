// The reference engine: the smallest engine bundle that does everything the launcher asks, the
// first example for engine authors (the titling engine beside it shows a real window).
//
// It is built against Include/QuorvelInterfaces.h alone. It answers every interface the
// launcher asks for and holds its own counted reference to the host while it runs (both the
// engine object's, Shared/EngineObject.h), says on standard error what it is asked to do, and
// asks the host for its name and whether to hide the UI at start. Its main window "closes" (it calls
// onMainWindowClosed) when the user presses Enter on a terminal, or, without a terminal, after
// QUORVEL_REFERENCE_ENGINE_CLOSE_MS milliseconds (3000 when unset or not a number). Its project
// file is opaque to it: it reports the path and the size.
#include "Include/QuorvelInterfaces.h"

#include "Shared/EngineMessages.h"
#include "Shared/EngineObject.h"
#include "Shared/StandInMainWindow.h"

#include <new>
#include <sys/stat.h>

namespace {

using examples::OutputDeviceName;

const examples::EngineMessages messages("Quorvel reference engine");

class ReferenceEngine final : public examples::EngineObject {
public:
    explicit ReferenceEngine(IQuorvelHost* host) : EngineObject(host) {}

    ~ReferenceEngine() override {
        mainWindow_.Close();
        messages.Say("torn down");
    }

    HRESULT Initialize() override {
        const HostFacts host = AskHost();
        messages.Say("initialised by host \"%s\", UI hidden at start: %s", host.name.c_str(),
                     host.hideUIOnStart ? "yes" : "no");
        return S_OK;
    }

    HRESULT SetSourceId(const char* sourceId) override {
        messages.Say("source id %s", sourceId != nullptr ? sourceId : "(none)");
        return S_OK;
    }

    HRESULT Start() override {
        messages.Say("started");
        return mainWindow_.Open(Host()) ? S_OK : E_POINTER;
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
    examples::StandInMainWindow mainWindow_{messages, "QUORVEL_REFERENCE_ENGINE_CLOSE_MS"};
};

} // namespace

extern "C" IQuorvelEngine* QuorvelCreateInstance(IQuorvelHost* host) {
    if (host == nullptr)
        return nullptr;
    return new (std::nothrow) ReferenceEngine(host);
}
