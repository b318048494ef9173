/*
 * Runs Main() on a pthread and keeps the application's count of running threads in step.
 */
#include "AppKit/Thread.h"

#include "AppKit/Application.h"

namespace zb::appkit {

Thread::~Thread() {
    if (started_)
        pthread_join(handle_, nullptr);
}

bool Thread::Start() {
    if (started_)
        return false;
    // Counted before the thread exists, since Main() could otherwise end first and take the count
    // below zero.
    Application::Shared().ThreadStarted();
    if (pthread_create(&handle_, nullptr, &Thread::Trampoline, this) != 0) {
        Application::Shared().ThreadFinished();
        return false;
    }
    started_ = true;
    return true;
}

void* Thread::Trampoline(void* thread) {
    static_cast<Thread*>(thread)->Main();
    Application::Shared().ThreadFinished();
    return nullptr;
}

} // namespace zb::appkit
