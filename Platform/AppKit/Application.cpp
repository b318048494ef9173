#include "AppKit/Application.h"

#include <glib.h>

namespace zb::appkit {

namespace {

// The loop that Run() runs; set and cleared on the main thread, read by the sources it runs.
GMainLoop* runningLoop = nullptr;

struct LaunchEvents {
    ApplicationDelegate* delegate;
    std::vector<const char*> fileNames;
};

} // namespace

Application& Application::Shared() {
    // Never destroyed: threads still report their end while the process exits.
    static Application* const application = new Application;
    return *application;
}

std::vector<const char*> Application::OpenFileArguments(int argc, char** argv) {
    // Judged on the previous argument alone, not by pairing options with values: in
    // "-FOO -SHOWUI 0" the "0" is the value of "-SHOWUI", whatever "-FOO" took.
    std::vector<const char*> fileNames;
    for (int i = 1; i < argc; ++i) {
        const bool followsDashArgument = i > 1 && argv[i - 1][0] == '-';
        if (argv[i][0] != '-' && !followsDashArgument)
            fileNames.push_back(argv[i]);
    }
    return fileNames;
}

bool Application::IsDone() const {
    const uint32_t state = state_.load(std::memory_order_acquire);
    return (state & kTerminateRequested) != 0 && (state & ~kTerminateRequested) == 0;
}

void Application::WakeLoop() {
    // An idle source of the default context, not g_main_loop_quit() from here: the loop may not
    // run yet, and a quit made before g_main_loop_run() starts would be lost.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer application) -> gboolean {
            if (runningLoop != nullptr && static_cast<Application*>(application)->IsDone())
                g_main_loop_quit(runningLoop);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void Application::Run(int argc, char** argv) {
    GMainContext* const context = g_main_context_default();
    // Owned before anything can start a thread: from then on a function invoked from another
    // thread is queued for this one, never run on the caller's.
    const bool owned = g_main_context_acquire(context) != FALSE;
    GMainLoop* const loop = g_main_loop_new(context, FALSE);
    runningLoop = loop;

    if (delegate_ != nullptr) {
        auto* events = new LaunchEvents{delegate_, OpenFileArguments(argc, argv)};
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer data) -> gboolean {
                const auto* launch = static_cast<const LaunchEvents*>(data);
                for (const char* fileName : launch->fileNames)
                    launch->delegate->OpenFile(fileName);
                launch->delegate->DidFinishLaunching();
                return G_SOURCE_REMOVE;
            },
            events, [](gpointer data) { delete static_cast<LaunchEvents*>(data); });
    }
    // A terminate request (and the end of every thread) that came before the loop, or without a
    // delegate that would ever start one.
    WakeLoop();
    g_main_loop_run(loop);

    runningLoop = nullptr;
    g_main_loop_unref(loop);
    if (owned)
        g_main_context_release(context);
}

void Application::Terminate(const void*) {
    state_.fetch_or(kTerminateRequested, std::memory_order_acq_rel);
    WakeLoop();
}

void Application::ThreadStarted() {
    state_.fetch_add(1, std::memory_order_acq_rel);
}

void Application::ThreadFinished() {
    state_.fetch_sub(1, std::memory_order_acq_rel);
    WakeLoop();
}

} // namespace zb::appkit
