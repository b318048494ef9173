// The titling engine: the example of an engine with a real window. It reads the project's title
// and lower third from the project file (TitlingEngine/Project.h), renders the lower third over
// a program picture with Cairo and Pango (TitlingEngine/FrameRenderer.h), shows that preview in
// a GTK 4 window (TitlingEngine/PreviewWindow.h) with the output device in use, and writes the
// frame into a folder for the WatchFolder device (TitlingEngine/WatchFolder.h). Like every
// engine it is built against Include/QuorvelInterfaces.h alone; it links GTK 4.
//
// Threads, as the launcher's contract has them: every call of the launcher comes on its worker
// thread; GTK is used on the main thread only, through RunOnMainThread, which waits, so the
// window is made in ShowUI and destroyed in the teardown before Release returns. Closing the
// window calls the host's onMainWindowClosed(true) from the main thread.
//
// Without a display (neither DISPLAY nor WAYLAND_DISPLAY set, or GTK cannot open the display)
// it says so once on standard error and runs as the reference engine does: its main window
// "closes" on Enter on a terminal, else after QUORVEL_TITLING_ENGINE_CLOSE_MS milliseconds (3000
// by default). Started with -SHOWUI 0 it shows no window, and on a display runs until it is
// asked to quit. It says on standard error what it is asked to do, one line each.
#include "Include/QuorvelInterfaces.h"

#include "Shared/EngineMessages.h"
#include "Shared/EngineObject.h"
#include "Shared/StandInMainWindow.h"
#include "TitlingEngine/FrameRenderer.h"
#include "TitlingEngine/MainThread.h"
#include "TitlingEngine/PreviewWindow.h"
#include "TitlingEngine/Project.h"
#include "TitlingEngine/WatchFolder.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace {

using examples::OutputDeviceName;
using titling::Project;
using titling::RunOnMainThread;

const examples::EngineMessages messages("Quorvel titling engine");

constexpr int32_t kWatchFolderDevice = 6;
constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

class TitlingEngine final : public examples::EngineObject {
public:
    explicit TitlingEngine(IQuorvelHost* host) : EngineObject(host) {}

    ~TitlingEngine() override {
        standIn_.Close();
        if (display_ == Display::Open)
            RunOnMainThread([this] { window_.reset(); });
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
        if (OpenDisplay())
            return S_OK;
        return standIn_.Open(Host()) ? S_OK : E_POINTER;
    }

    HRESULT OpenProject(const char* path) override {
        if (path == nullptr)
            return E_POINTER;
        std::string problem;
        project_ = titling::ReadProjectFile(path, &problem);
        projectFile_ = path;
        if (!problem.empty()) {
            messages.Say("project %s cannot be read (%s): an untitled project", path,
                         problem.c_str());
            return E_POINTER;
        }
        if (project_.HasLowerThird())
            messages.Say("project %s: \"%s\", lower third \"%s\", \"%s\"", path,
                         project_.title.c_str(), project_.name.c_str(), project_.role.c_str());
        else
            messages.Say("project %s: \"%s\", no lower third", path, project_.title.c_str());
        return S_OK;
    }

    HRESULT ShowUI() override {
        if (!OpenDisplay()) {
            messages.Say("UI shown: no window without a display");
            return S_OK;
        }
        const std::string device = OutputDevice();
        RunOnMainThread([this, &device] {
            if (!window_)
                window_ = std::make_unique<titling::PreviewWindow>(project_, projectFile_, device,
                                                                   [this] { MainWindowClosed(); });
            window_->Present();
        });
        messages.Say("UI shown: window \"%s\"", project_.title.c_str());
        return S_OK;
    }

    HRESULT SelectOutputDevice(int32_t device) override {
        messages.Say("output device %d (%s)", device, OutputDeviceName(device));
        device_ = device;
        if (display_ == Display::Open) {
            const std::string text = OutputDevice();
            RunOnMainThread([this, &text] {
                if (window_)
                    window_->ShowOutputDevice(text);
            });
        }
        if (device == kWatchFolderDevice)
            WriteToWatchFolder();
        return S_OK;
    }

private:
    enum class Display { Unknown, Open, Absent };

    // Whether there is a display to show windows on, found out once; says so when there is none.
    bool OpenDisplay() {
        if (display_ == Display::Unknown) {
            if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
                messages.Say("no display (neither DISPLAY nor WAYLAND_DISPLAY is set): "
                             "running without a window");
                display_ = Display::Absent;
            } else {
                bool opened = false;
                RunOnMainThread([&opened] { opened = titling::PreviewWindow::OpenDisplay(); });
                display_ = opened ? Display::Open : Display::Absent;
                if (!opened)
                    messages.Say("the display %s cannot be opened: running without a window",
                                 Set("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY")
                                                        : std::getenv("DISPLAY"));
            }
        }
        return display_ == Display::Open;
    }

    std::string OutputDevice() const {
        return device_ < 0 ? std::string() : OutputDeviceName(device_);
    }

    // On the main thread, from the window's close request.
    void MainWindowClosed() {
        messages.Say("main window closed");
        Host()->onMainWindowClosed(true);
    }

    void WriteToWatchFolder() {
        const std::string folder = titling::WatchFolderPath();
        const std::string png = titling::FrameAsPng(project_, kOutputWidth, kOutputHeight);
        std::string problem = png.empty() ? "the frame could not be rendered" : "";
        if (problem.empty() && titling::WriteToWatchFolder(folder, png, &problem))
            messages.Say("frame written to %s/%s (%d x %d)", folder.c_str(),
                         titling::kWatchFolderFileName, kOutputWidth, kOutputHeight);
        else
            messages.Say("watch folder %s: %s; no frame written", folder.c_str(), problem.c_str());
    }

    Project project_;
    std::string projectFile_;
    int32_t device_ = -1; // none selected
    Display display_ = Display::Unknown;
    examples::StandInMainWindow standIn_{messages, "QUORVEL_TITLING_ENGINE_CLOSE_MS"};
    // Made, used and destroyed on the main thread only.
    std::unique_ptr<titling::PreviewWindow> window_;
};

} // namespace

extern "C" IQuorvelEngine* QuorvelCreateInstance(IQuorvelHost* host) {
    if (host == nullptr)
        return nullptr;
    return new (std::nothrow) TitlingEngine(host);
}
