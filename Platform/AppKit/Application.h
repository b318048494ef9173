// Application: the shared application object of the process and its delegate.
//
// Run() is the main thread's event loop: GLib's default main context (g_main_loop_run), on which
// an engine's GTK or Qt windows live. Before it delivers anything, the main thread owns that
// context, and it keeps it until Run() returns, so g_main_context_invoke(NULL, ...) and
// g_idle_add() from any other thread always run their function on the main thread.
//
// The launching events are the loop's first event, in order: every command-line argument that
// neither begins with "-" nor directly follows an argument that begins with "-" goes to the
// delegate's OpenFile() (so in "-A -B x y" only "y" is a document); then DidFinishLaunching().
// Run() returns once Terminate() has been called and every started Thread has returned from its
// Main(), so the thread that asks to terminate still finishes its last step before the process
// ends. Terminate() only records the request and returns to its caller, from any thread.
//
// Signals are not the loop's business: a quit signal must be seen even while something blocks
// the loop (see QuitRequest). Run() is called once per process, on its main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace zb::appkit {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // A document opened with the application; true when the delegate accepts it.
    virtual bool OpenFile(const char* fileName) = 0;
    virtual void DidFinishLaunching() = 0;
};

class Application {
public:
    static Application& Shared();

    void SetDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationDelegate* Delegate() const { return delegate_; }

    void Run(int argc, char** argv);
    void Terminate(const void* sender);

    // Kept by Thread: a started thread counts until its Main() has returned.
    void ThreadStarted();
    void ThreadFinished();

    // The arguments that Run() delivers as open-file events, in order.
    static std::vector<const char*> OpenFileArguments(int argc, char** argv);

private:
    Application() = default;

    bool IsDone() const;
    // Asks the loop to look at IsDone() on the main thread, from any thread.
    void WakeLoop();

    static constexpr uint32_t kTerminateRequested = 0x80000000u;
    ApplicationDelegate* delegate_ = nullptr;
    // kTerminateRequested and, in the other bits, the count of running threads.
    std::atomic<uint32_t> state_{0};
};

} // namespace zb::appkit
