// The reference titling engine: an engine bundle that runs under the launcher where the real
// engine is not installed, and the example for engine authors.
//
// It is built against Include/QuorvelInterfaces.h alone. It answers every interface the
// launcher asks for, says on standard error what it is asked to do, asks the host for its name
// and whether to hide the UI at start, and holds its own counted reference to the host while
// it runs. Its main window "closes" (it calls onMainWindowClosed) when the user presses Enter
// on a terminal, or, without a terminal, after QUORVEL_REFERENCE_ENGINE_CLOSE_MS milliseconds
// (3000 when unset or not a number).
#include "Include/QuorvelInterfaces.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr long kDefaultCloseMilliseconds = 3000;

void Say(const char* format, auto... arguments) {
    std::fprintf(stderr, "Quorvel reference engine: ");
    if constexpr (sizeof...(arguments) == 0)
        std::fputs(format, stderr);
    else
        std::fprintf(stderr, format, arguments...);
    std::fputc('\n', stderr);
}

long CloseMilliseconds() {
    const char* text = std::getenv("QUORVEL_REFERENCE_ENGINE_CLOSE_MS");
    if (text == nullptr || *text == '\0')
        return kDefaultCloseMilliseconds;
    char* end = nullptr;
    errno = 0;
    const long milliseconds = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || milliseconds < 0)
        return kDefaultCloseMilliseconds;
    return milliseconds;
}

const char* OutputDeviceName(int32_t device) {
    static const char* const names[] = {"None", "DeckLink",  "DirectConnection", "HDMI",
                                        "NDI",  "Tricaster", "WatchFolder"};
    return device >= 0 && device < 7 ? names[device] : "unknown";
}

// The stand-in for the engine's main window: it closes on Enter (standard input a terminal)
// or after a delay, on a thread of its own, unless the engine is torn down first.
class MainWindow {
public:
    ~MainWindow() { Close(); }

    bool Open(IQuorvelHost* host) {
        if (watcher_.joinable())
            return true;
        if (pipe2(stopPipe_, O_CLOEXEC) != 0)
            return false;
        const bool onTerminal = isatty(STDIN_FILENO) == 1;
        const long milliseconds = CloseMilliseconds();
        if (onTerminal)
            Say("press Enter to close the main window");
        else
            Say("the main window closes in %ld ms", milliseconds);
        watcher_ = std::thread([this, host, onTerminal, milliseconds] {
            if (WaitForClose(onTerminal, milliseconds)) {
                Say("main window closed");
                host->onMainWindowClosed(true);
            }
        });
        return true;
    }

    void Close() {
        if (!watcher_.joinable())
            return;
        const char stop = 's';
        while (write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
        close(stopPipe_[0]);
        close(stopPipe_[1]);
    }

private:
    // True when the user closed the window (or the delay passed), false when told to stop.
    bool WaitForClose(bool onTerminal, long milliseconds) {
        pollfd descriptors[2] = {{stopPipe_[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            int timeout = -1;
            if (!onTerminal) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            const int ready = poll(descriptors, onTerminal ? 2 : 1, timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || descriptors[0].revents != 0)
                return false;
            if (ready == 0)
                return true;
            char typed = 0;
            const ssize_t got = read(STDIN_FILENO, &typed, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0 || typed == '\n')
                return true; // Enter, the end of the input, or a terminal gone away
        }
    }

    int stopPipe_[2] = {-1, -1};
    std::thread watcher_;
};

class ReferenceEngine final : public IQuorvelEngine,
                              public IQuorvelSourceProperties,
                              public IQuorvelAppManager,
                              public ICindraFileOperations,
                              public IQuorvelOutputDevice {
public:
    explicit ReferenceEngine(IQuorvelHost* host) : host_(host) { host_->AddRef(); }

    ~ReferenceEngine() override {
        mainWindow_.Close();
        Say("torn down");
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
        Say("initialised by host \"%s\", UI hidden at start: %s", name, hideUI ? "yes" : "no");
        return S_OK;
    }

    HRESULT SetSourceId(const char* sourceId) override {
        Say("source id %s", sourceId != nullptr ? sourceId : "(none)");
        return S_OK;
    }

    HRESULT Start() override {
        Say("started");
        return mainWindow_.Open(host_) ? S_OK : E_POINTER;
    }

    HRESULT OpenProject(const char* path) override {
        if (path == nullptr)
            return E_POINTER;
        struct stat status;
        if (stat(path, &status) != 0) {
            Say("project %s cannot be opened", path);
            return E_POINTER;
        }
        Say("project %s (%lld bytes)", path, static_cast<long long>(status.st_size));
        return S_OK;
    }

    HRESULT ShowUI() override {
        Say("UI shown");
        return S_OK;
    }

    HRESULT SelectOutputDevice(int32_t device) override {
        Say("output device %d (%s)", device, OutputDeviceName(device));
        return S_OK;
    }

private:
    IQuorvelHost* const host_;
    std::atomic<uint32_t> references_{1};
    MainWindow mainWindow_;
};

} // namespace

extern "C" IQuorvelEngine* QuorvelCreateInstance(IQuorvelHost* host) {
    if (host == nullptr)
        return nullptr;
    return new (std::nothrow) ReferenceEngine(host);
}
