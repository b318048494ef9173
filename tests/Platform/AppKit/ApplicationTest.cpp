#include "AppKit/Application.h"
#include "AppKit/Thread.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Application, OpenFileEventsAreTheArgumentsThatAreNeitherOptionsNorTheirValues) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // after the program name
        std::vector<std::string> fileNames;
    } cases[] = {
        {"none", {}, {}},
        {"a document", {"a.qvproj"}, {"a.qvproj"}},
        {"documents in order", {"a", "b"}, {"a", "b"}},
        {"option values are skipped", {"-SHOWUI", "0", "a", "-X", "b", "c"}, {"a", "c"}},
        {"an option name last", {"a", "-PROJECTFILE"}, {"a"}},
        // Whatever the launcher makes of a dash argument, what follows it is a value.
        {"what follows a dash value is skipped too", {"-OUTPUTDEVICE", "-SHOWUI", "0"}, {}},
        {"what follows an unknown option's value", {"-FOO", "-SHOWUI", "0"}, {}},
        {"a run of dash arguments", {"-A", "-B", "-C", "d", "e"}, {"e"}},
        {"an empty argument is not an option", {"", "a"}, {"", "a"}},
    };
    // A dash argument consumes the one after it, whatever that is. In "-A -B -C d e", -A takes -B
    // and -C takes d, which leaves e.
    for (const Case& c : cases) {
        // Filled completely before pointers are taken, since a later insertion could move the
        // strings and leave argv dangling.
        std::vector<std::string> storage = {"launcher"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : storage)
            argv.push_back(argument.data());
        // Ends the list with a null pointer, as the argv passed to main does.
        argv.push_back(nullptr);
        std::vector<std::string> fileNames;
        for (const char* fileName : zb::appkit::Application::OpenFileArguments(
                 static_cast<int>(storage.size()), argv.data()))
            fileNames.emplace_back(fileName);
        EXPECT_EQ(c.fileNames, fileNames) << c.name;
    }
}

// What a worker sees of the main loop, as an engine on it would: every function it hands to the
// default main context, by either way an engine author is told to use, runs on the main thread
// inside the loop, and the loop runs until the worker's last step is done.
class MainLoopProbe final : public zb::appkit::Thread, public zb::appkit::ApplicationDelegate {
public:
    explicit MainLoopProbe(std::thread::id mainThread) : mainThread_(mainThread) {}

    bool OpenFile(const char* fileName) override {
        events_.push_back(std::string("open ") + fileName + (OnMainLoop() ? "" : " off the loop"));
        return true;
    }
    void DidFinishLaunching() override {
        events_.push_back(OnMainLoop() ? "launched" : "launched off the loop");
        EXPECT_TRUE(Start());
    }

    std::vector<std::string> events_; // main thread only
    std::vector<std::string> calls_;  // written by the worker, read after Run()
    std::atomic<bool> lastStepDone_{false};

protected:
    void Main() override {
        calls_.push_back(std::string("invoke ") + Where(HandOver(&Invoke)));
        calls_.push_back(std::string("idle ") + Where(HandOver(&AddIdle)));
        zb::appkit::Application::Shared().Terminate(this);
        // After the terminate request the loop still serves the worker's teardown.
        calls_.push_back(std::string("after terminate ") + Where(HandOver(&Invoke)));
        lastStepDone_ = true;
    }

private:
    struct Call {
        bool ran = false;
        std::thread::id thread;
        bool onLoop = false;
    };

    bool OnMainLoop() const {
        return std::this_thread::get_id() == mainThread_ && g_main_depth() > 0 &&
               g_main_context_is_owner(g_main_context_default());
    }

    // GLib hands a call's data over through futexes that ThreadSanitizer cannot see; both sides
    // also meet under this mutex, so that the tool sees the order GLib gives.
    static std::mutex& HandOverMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::condition_variable& HandOverDone() {
        static std::condition_variable done;
        return done;
    }

    static gboolean Run(gpointer data) {
        const std::lock_guard<std::mutex> lock(HandOverMutex());
        auto* self = static_cast<std::pair<MainLoopProbe*, Call*>*>(data);
        Call& call = *self->second;
        call.thread = std::this_thread::get_id();
        call.onLoop = self->first->OnMainLoop();
        call.ran = true;
        HandOverDone().notify_all();
        return G_SOURCE_REMOVE;
    }
    static void Invoke(std::pair<MainLoopProbe*, Call*>* data) {
        g_main_context_invoke(nullptr, &MainLoopProbe::Run, data);
    }
    static void AddIdle(std::pair<MainLoopProbe*, Call*>* data) {
        g_idle_add(&MainLoopProbe::Run, data);
    }

    // Hands a call to the main loop and waits for it, as an engine's teardown does.
    std::pair<std::thread::id, bool> HandOver(void (*handOver)(std::pair<MainLoopProbe*, Call*>*)) {
        Call call;
        std::pair<MainLoopProbe*, Call*> data;
        {
            const std::lock_guard<std::mutex> lock(HandOverMutex());
            data = {this, &call};
        }
        handOver(&data);
        std::unique_lock<std::mutex> lock(HandOverMutex());
        HandOverDone().wait(lock, [&] { return call.ran; });
        return {call.thread, call.onLoop};
    }
    const char* Where(std::pair<std::thread::id, bool> ranOn) const {
        if (ranOn.first != mainThread_)
            return "on the worker";
        return ranOn.second ? "on the main loop" : "on the main thread outside the loop";
    }

    const std::thread::id mainThread_;
};

TEST(Application, RunsTheMainLoopWhereWorkersHandTheirCallsAndReturnAfterTheirLastStep) {
    MainLoopProbe probe(std::this_thread::get_id());
    std::string program = "launcher", option = "-SHOWUI", value = "0", document = "news.qvproj";
    char* argv[] = {program.data(), option.data(), value.data(), document.data(), nullptr};
    zb::appkit::Application& application = zb::appkit::Application::Shared();
    application.SetDelegate(&probe);
    application.Run(4, argv);
    EXPECT_TRUE(probe.lastStepDone_);
    EXPECT_EQ((std::vector<std::string>{"open news.qvproj", "launched"}), probe.events_);
    EXPECT_EQ((std::vector<std::string>{"invoke on the main loop", "idle on the main loop",
                                        "after terminate on the main loop"}),
              probe.calls_);
    // The context is given back: the process's main thread no longer owns it.
    EXPECT_FALSE(g_main_context_is_owner(g_main_context_default()));
}

} // namespace
