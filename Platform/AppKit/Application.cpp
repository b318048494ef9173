#include "AppKit/Application.h"

namespace zb::appkit {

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

void Application::Run(int argc, char** argv) {
    if (delegate_ != nullptr) {
        for (const char* fileName : OpenFileArguments(argc, argv))
            delegate_->OpenFile(fileName);
        delegate_->DidFinishLaunching();
    }
    for (;;) {
        const uint32_t state = state_.load(std::memory_order_acquire);
        if ((state & kTerminateRequested) != 0 && (state & ~kTerminateRequested) == 0)
            return;
        state_.wait(state, std::memory_order_acquire);
    }
}

void Application::Terminate(const void*) {
    state_.fetch_or(kTerminateRequested, std::memory_order_acq_rel);
    state_.notify_all();
}

void Application::ThreadStarted() {
    state_.fetch_add(1, std::memory_order_acq_rel);
}

void Application::ThreadFinished() {
    state_.fetch_sub(1, std::memory_order_acq_rel);
    state_.notify_all();
}

} // namespace zb::appkit
