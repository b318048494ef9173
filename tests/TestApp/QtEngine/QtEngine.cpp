// The Qt test engine: an engine whose user interface is a Qt 6 widget, run by the launcher
// through the engine contract alone, so that the tests see the contract hold for a second
// toolkit. It is a fixture of the tests and is not installed.
//
// Qt's application object is made on the main thread (Initialize hands that to the main loop
// with g_main_context_invoke and waits) and lives on the launcher's main loop through Qt's GLib
// event dispatcher; nothing of Qt is ever called on the worker. ShowUI shows a label titled
// with the project's "title:" line (kDefaultTitle without one); the window manager's close
// request calls onMainWindowClosed. The last Release destroys the widget on the main thread
// and waits for it. Without an X display (DISPLAY unset or empty) it says so once on standard
// error and runs without a window, since Qt ends the process when it cannot reach a display;
// Debian's qt6-base has no Wayland platform, so WAYLAND_DISPLAY alone is no display for it.
//
// With QUORVEL_TEST_ENGINE_RECORD set, it appends a line to that file for each thing it did,
// with the thread it did it on where Qt ran ("application created on the main thread", "window
// shown on the main thread", "window closed", "window destroyed on the main thread"). Built with
// ZB_QT_ENGINE_IGNORES_CLOSE, its window refuses the close request, as a window that asks
// whether to save and waits for an answer does.
#include "Include/QuorvelInterfaces.h"
#include "../EngineRecord.h"
#include "Shared/EngineObject.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QString>

#include <glib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr char kDefaultTitle[] = "Quorvel Qt test engine";
#ifdef ZB_QT_ENGINE_IGNORES_CLOSE
constexpr bool kIgnoresClose = true;
#else
constexpr bool kIgnoresClose = false;
#endif

bool OnMainThread() {
    return syscall(SYS_gettid) == getpid();
}

const char* ThreadName() {
    return OnMainThread() ? "the main thread" : "another thread";
}

using test_engine::Record;

bool HasXDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Runs `work` on the main thread, inside the launcher's main loop, and returns once it has run.
template <typename Work>
void RunOnMainThread(Work work) {
    struct Call {
        Work& work;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    } call{work, {}, {}, false};
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto& pending = *static_cast<Call*>(data);
            pending.work();
            const std::lock_guard<std::mutex> lock(pending.mutex);
            pending.done = true;
            pending.finished.notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock<std::mutex> lock(call.mutex);
    call.finished.wait(lock, [&] { return call.done; });
}

// The process's one application object, made on the first call (on the main thread) and never
// destroyed: Qt allows one per process and does not come back cleanly from destroying it (its
// platform connection and global state stay behind), destroying it would need the main loop
// free of Qt's sources while the launcher still runs it, and the launcher ends the process soon
// after the engine's last Release anyway.
QApplication& SharedApplication() {
    static int argc = 1;
    static char name[] = "quorvel-qt-test-engine";
    static char* argv[] = {name, nullptr};
    static QApplication* const application = [] {
        auto* made = new QApplication(argc, argv);
        // The launcher's loop is no Qt event loop to quit: the engine's end is the host's call.
        made->setQuitOnLastWindowClosed(false);
        return made;
    }();
    return *application;
}

std::string ProjectTitle(const char* path) {
    std::ifstream project(path);
    for (std::string line; std::getline(project, line);) {
        if (line.rfind("title:", 0) != 0)
            continue;
        const size_t first = line.find_first_not_of(" \t", 6);
        const size_t last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos)
            return line.substr(first, last - first + 1);
    }
    return "";
}

class MainWindow final : public QLabel {
public:
    MainWindow(IQuorvelHost* host, const std::string& title) : host_(host) {
        setWindowTitle(QString::fromStdString(title));
        setText(QString::fromStdString(title));
        setAlignment(Qt::AlignCenter);
        resize(480, 270);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (kIgnoresClose) {
            Record("close refused");
            event->ignore();
            return;
        }
        Record("window closed");
        event->accept();
        host_->onMainWindowClosed(true);
    }

private:
    IQuorvelHost* const host_;
};

class QtEngine final : public examples::EngineObject {
public:
    explicit QtEngine(IQuorvelHost* host) : EngineObject(host) {}

    ~QtEngine() override {
        if (window_ != nullptr) {
            RunOnMainThread([this] {
                delete window_;
                window_ = nullptr;
                Record(std::string("window destroyed on ") + ThreadName());
            });
        }
    }

    HRESULT Initialize() override {
        hasDisplay_ = HasXDisplay();
        if (!hasDisplay_) {
            std::fputs("Quorvel Qt test engine: no X display (DISPLAY is not set): running "
                       "without a window\n",
                       stderr);
            return S_OK;
        }
        RunOnMainThread([] {
            SharedApplication();
            Record(std::string("application created on ") + ThreadName());
        });
        return S_OK;
    }
    HRESULT SetSourceId(const char*) override { return S_OK; }
    HRESULT Start() override { return S_OK; }
    HRESULT OpenProject(const char* path) override {
        if (path == nullptr)
            return E_POINTER;
        title_ = ProjectTitle(path);
        return S_OK;
    }
    HRESULT ShowUI() override {
        if (!hasDisplay_)
            return S_OK;
        RunOnMainThread([this] {
            if (window_ == nullptr)
                window_ = new MainWindow(Host(), title_.empty() ? kDefaultTitle : title_);
            window_->show();
            Record(std::string("window shown on ") + ThreadName());
        });
        return S_OK;
    }
    HRESULT SelectOutputDevice(int32_t) override { return S_OK; }

private:
    bool hasDisplay_ = false;
    std::string title_;
    // Made, shown and destroyed on the main thread only; the worker reads it after a wait.
    MainWindow* window_ = nullptr;
};

} // namespace

extern "C" IQuorvelEngine* QuorvelCreateInstance(IQuorvelHost* host) {
    if (host == nullptr)
        return nullptr;
    return new (std::nothrow) QtEngine(host);
}
