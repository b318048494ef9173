// Thread: a thread of its own that runs the overridden Main().
//
// Start() runs Main() once on a new thread; it is false when the thread cannot be created or
// was started before. The application counts started threads whose Main() has not returned:
// Application::Run() returns only after they are done, so a thread's last step always runs
// before the process ends. The destructor waits for the thread to end; destroy a started
// Thread only after its Main() has returned (Application::Run() returning guarantees it).
#pragma once

#include <pthread.h>

namespace zb::appkit {

class Thread {
public:
    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Start();

protected:
    virtual void Main() = 0;

private:
    static void* Trampoline(void* thread);

    pthread_t handle_{};
    bool started_ = false;
};

} // namespace zb::appkit
