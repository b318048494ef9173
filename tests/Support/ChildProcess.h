// A forked child process for tests of behaviour between processes.
//
// The child runs a function and ends with _exit(its result); the two sides step each other on
// with single bytes over pipes. Start it only while the test process has no other threads.
// A child still running when its ChildProcess goes is killed and reaped.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zb::test {

class ChildProcess {
public:
    // The child's side of the pipes.
    class Link {
    public:
        Link(int toParent, int fromParent) : toParent_(toParent), fromParent_(fromParent) {}
        // Tells the parent that the child reached its step.
        void Signal() const {
            const char byte = 1;
            while (::write(toParent_, &byte, 1) < 0 && errno == EINTR) {
            }
        }
        // Waits until the parent lets the child go on (or the parent closed its end).
        void AwaitRelease() const {
            char byte;
            while (::read(fromParent_, &byte, 1) < 0 && errno == EINTR) {
            }
        }

    private:
        int toParent_;
        int fromParent_;
    };

    template <typename Body>
    explicit ChildProcess(Body body) {
        int up[2];
        int down[2];
        if (::pipe2(up, O_CLOEXEC) != 0)
            return;
        if (::pipe2(down, O_CLOEXEC) != 0) {
            ::close(up[0]);
            ::close(up[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            ::_exit(body(Link(up[1], down[0])));
        }
        ::close(up[1]);
        ::close(down[0]);
        fromChild_ = up[0];
        toChild_ = down[1];
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (fromChild_ >= 0)
            ::close(fromChild_);
        if (toChild_ >= 0)
            ::close(toChild_);
    }

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // True when the child signalled; false when it ended first.
    bool AwaitSignal() const {
        char byte;
        ssize_t got;
        do {
            got = ::read(fromChild_, &byte, 1);
        } while (got < 0 && errno == EINTR);
        return got == 1;
    }
    void Release() const {
        const char byte = 1;
        while (::write(toChild_, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void Kill(int signalNumber) const { ::kill(pid_, signalNumber); }

    // The child's exit code, or 128 + the signal that ended it; -1 when it cannot be reaped.
    int Wait() {
        if (reaped_)
            return status_;
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid_, &status, 0);
        } while (got < 0 && errno == EINTR);
        return Reaped(got, status);
    }

    // As Wait(), but -1 when the child has not ended within `timeout` (it is left running, and
    // killed when the ChildProcess goes): for children that would hang on a fault.
    int WaitFor(std::chrono::milliseconds timeout) {
        if (reaped_)
            return status_;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got != 0 && !(got < 0 && errno == EINTR))
                return Reaped(got, status);
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

private:
    int Reaped(pid_t got, int status) {
        reaped_ = true;
        if (got != pid_)
            status_ = -1;
        else if (WIFEXITED(status))
            status_ = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            status_ = 128 + WTERMSIG(status);
        return status_;
    }

    pid_t pid_ = -1;
    int fromChild_ = -1;
    int toChild_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

} // namespace zb::test
