/*
 * Hands the launcher one reference-counted Engine object holding four small part objects, one for
 * each interface it offers. CreateInstance builds it on the heap, QueryInterface gives out the
 * parts as `behaviour` directs, and the parts pass their reference calls back, so a single count
 * keeps everything alive. Engine calls leave a line in `calls`. The last release deletes the
 * engine, which first joins the closing thread. A test sets `behaviour` before the run and
 * compares `calls` afterwards.
 */
#include "FakeEngine.h"

#include "AppKit/ProcessType.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace fake {

EngineBehaviour behaviour;
// Writers take callsLock, which code outside cannot reach, so read this once the closing thread
// has ended. A "Destroyed(...)" entry proves that, because the thread is joined before it is
// written.
std::vector<std::string> calls;

namespace {

std::mutex callsLock; // the closing thread records too

void Record(std::string call) {
    const std::lock_guard<std::mutex> lock(callsLock);
    calls.push_back(std::move(call));
}

class Engine;

// One interface of the engine; its references are the engine's.
template <typename Interface>
class Part : public Interface {
public:
    // Engine passes *this while it is still being constructed, so only the reference may be bound
    // here. The name is kept as a pointer and must outlive the part; string literals do.
    Part(Engine& engine, const char* name) : engine_(engine), name_(name) {}
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    const char* Name() const { return name_; }

protected:
    Engine& engine_;
    const char* name_;
};

class SourceProperties final : public Part<IQuorvelSourceProperties> {
public:
    using Part::Part;
    HRESULT SetSourceId(const char* id) override {
        Record(std::string("SetSourceId(") + id + ")");
        return S_OK;
    }
};

class AppManager final : public Part<IQuorvelAppManager> {
public:
    using Part::Part;
    HRESULT Start() override;
};

class FileOperations final : public Part<ICindraFileOperations> {
public:
    using Part::Part;
    HRESULT OpenProject(const char* path) override {
        Record(std::string("OpenProject(") + path + ")");
        return S_OK;
    }
};

class OutputDevice final : public Part<IQuorvelOutputDevice> {
public:
    using Part::Part;
    HRESULT SelectOutputDevice(int32_t device) override;
};

class Engine final : public IQuorvelEngine {
public:
    // Takes the reference on the host that the destructor gives back. A host that refuses the two
    // optional interfaces is recorded with an empty name and "UI shown".
    explicit Engine(IQuorvelHost* host) : host_(host) {
        host_->AddRef();
        char name[32] = {};
        bool hide = false;
        ICindraHostName* hostName = nullptr;
        IQVCustomInitHost* customInit = nullptr;
        if (host_->QueryInterface(IID_CindraHostName, reinterpret_cast<void**>(&hostName)) ==
            S_OK) {
            // Passing 31 of the 32 bytes leaves the last zero in place, so the name ends properly
            // even when all 31 are filled.
            hostName->GetHostName(name, sizeof name - 1);
            hostName->Release();
        }
        if (host_->QueryInterface(IID_QVCustomInitHost, reinterpret_cast<void**>(&customInit)) ==
            S_OK) {
            hide = customInit->IsHideUIOnStart();
            customInit->Release();
        }
        Record(std::string("Create(") + name + (hide ? ", UI hidden)" : ", UI shown)"));
    }

    // Joins first because the thread still uses host_ and this object. The last release must not
    // come from that thread, since a thread cannot join itself.
    ~Engine() override {
        if (closer_.joinable())
            closer_.join();
        const uint32_t left = host_->Release();
        Record("Destroyed(host references left " + std::to_string(left) + ")");
    }

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (iid == IID_QuorvelSourceProperties)
            return Hand(sourceProperties_, behaviour.sourceProperties, out);
        if (iid == IID_QuorvelAppManager)
            return Hand(appManager_, behaviour.appManager, out);
        if (iid == IID_CindraFileOperations)
            return Hand(fileOperations_, behaviour.fileOperations, out);
        if (iid == IID_QuorvelOutputDevice)
            return Hand(outputDevice_, behaviour.outputDevice, out);
        // IID_IUnknown lands here too, as only the four part interfaces are compared.
        Record("QueryInterface(other)");
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override { return ReleaseAs("Engine"); }

    // Records before the decrement, so "Release(AppManager)" precedes the "Destroyed" it may
    // cause. The count is copied to a local because the object may be gone by the return.
    uint32_t ReleaseAs(const char* name) {
        Record(std::string("Release(") + name + ")");
        const uint32_t left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Reserved1() override { return Unexpected("Reserved1"); }
    HRESULT Reserved2() override { return Unexpected("Reserved2"); }
    HRESULT Reserved3() override { return Unexpected("Reserved3"); }
    HRESULT Reserved4() override { return Unexpected("Reserved4"); }
    HRESULT ShowUI() override {
        Record("ShowUI(process type " +
               std::to_string(static_cast<int>(zb::appkit::CurrentProcessType())) + ")");
        QuitIfAsked("ShowUI");
        return S_OK;
    }
    HRESULT Initialize() override {
        Record("Initialize");
        QuitIfAsked("Initialize");
        return S_OK;
    }

    // The quit reaches the host before the current engine call returns, so the host must cope with
    // it inside its own call.
    void QuitIfAsked(const char* call) {
        if (behaviour.quitDuring != call)
            return;
        IQVCloseableHost* closeable = nullptr;
        if (host_->QueryInterface(IID_QVCloseableHost, reinterpret_cast<void**>(&closeable)) ==
            S_OK) {
            closeable->quitApp();
            closeable->Release();
        }
    }

    void CloseMainWindowLater() {
        if (behaviour.quitDuring != "thread")
            return;
        // Assigning over a running std::thread ends the process, so Start may run only once per
        // engine in this mode.
        closer_ = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Record("main window closed");
            host_->onMainWindowClosed(true);
        });
    }

private:
    template <typename PartType>
    HRESULT Hand(PartType& part, Answer answer, void** out) {
        Record(std::string("QueryInterface(") + part.Name() + ")");
        // RefuseWithPointer also adds a reference: from a count of 1 it goes to 2 although
        // E_NOINTERFACE is returned, and a caller that drops the pointer keeps "Destroyed" from
        // being recorded.
        const bool givesPointer = answer == Answer::Give || answer == Answer::RefuseWithPointer;
        *out = givesPointer ? static_cast<void*>(&part) : nullptr;
        if (givesPointer)
            ++references_;
        return answer == Answer::Give || answer == Answer::GiveNull ? S_OK : E_NOINTERFACE;
    }
    HRESULT Unexpected(const char* call) {
        Record(std::string("unexpected ") + call);
        return S_OK;
    }

    IQuorvelHost* const host_;
    // Starts at one for the reference that CreateInstance hands its caller.
    std::atomic<uint32_t> references_{1};
    std::thread closer_;
    SourceProperties sourceProperties_{*this, "SourceProperties"};
    AppManager appManager_{*this, "AppManager"};
    FileOperations fileOperations_{*this, "FileOperations"};
    OutputDevice outputDevice_{*this, "OutputDevice"};
};

template <typename Interface>
HRESULT Part<Interface>::QueryInterface(const GUID& iid, void** out) {
    return engine_.QueryInterface(iid, out);
}
template <typename Interface>
uint32_t Part<Interface>::AddRef() {
    return engine_.AddRef();
}
template <typename Interface>
uint32_t Part<Interface>::Release() {
    // May delete the engine and this part with it, so no member may be touched afterwards.
    return engine_.ReleaseAs(name_);
}

HRESULT AppManager::Start() {
    Record("Start");
    engine_.QuitIfAsked("Start");
    engine_.CloseMainWindowLater();
    return S_OK;
}

HRESULT OutputDevice::SelectOutputDevice(int32_t device) {
    Record("SelectOutputDevice(" + std::to_string(device) + ")");
    return S_OK;
}

} // namespace

IQuorvelEngine* CreateInstance(IQuorvelHost* host) {
    if (behaviour.factoryReturnsNull) {
        // An engine that gives up may still have touched the host's count.
        host->AddRef();
        host->Release();
        Record("Create(null)");
        return nullptr;
    }
    return new Engine(host);
}

} // namespace fake
