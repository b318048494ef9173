// Test support: an X server of the test's own (Debian's Xvfb), on a display number it picks
// itself, for tests of programs that show windows.
//
// Start() runs `Xvfb -displayfd` and waits until the server has told its display number; Name()
// is then ":N", for DISPLAY. A server that cannot be started (Xvfb not installed) leaves
// IsRunning() false, and the test skips with SkipReason(). The server is ended when its XServer
// goes.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zb::test {

class XServer {
public:
    XServer() { Start(); }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool IsRunning() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }
    std::string Variable() const { return "DISPLAY=" + name_; }
    static const char* SkipReason() { return "no X server for the test (Debian's xvfb)"; }

private:
    void Start() {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The server writes its display number to descriptor 3, and nothing to the test's output.
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string program = "/usr/bin/Xvfb", displayFd = "-displayfd", three = "3",
                    screen = "-screen", zero = "0", size = "1280x720x24", noTcp = "-nolisten",
                    tcp = "tcp", noReset = "-noreset";
        char* argv[] = {program.data(), displayFd.data(), three.data(), screen.data(),
                        zero.data(),    size.data(),      noTcp.data(), tcp.data(),
                        noReset.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd ready = {pipe[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char digit;
            const ssize_t got = ::read(pipe[0], &digit, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || digit == '\n')
                break;
            number.push_back(digit);
        }
        ::close(pipe[0]);
        if (!number.empty())
            name_ = ":" + number;
    }

    pid_t pid_ = -1;
    std::string name_;
};

} // namespace zb::test
