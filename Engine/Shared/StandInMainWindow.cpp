/*
 * Waits on a second thread for Enter or a delay, then reports the close to the host. Open makes
 * the pipe before it starts the thread that polls it; Close writes to the pipe, joins the thread
 * and only then closes the descriptors the thread was using. After Close, Open can start a new
 * wait.
 */
#include "Shared/StandInMainWindow.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace examples {

namespace {

constexpr long kDefaultCloseMilliseconds = 3000;

} // namespace

bool StandInMainWindow::Open(IQuorvelHost* host) {
    // The thread stays joinable after it has finished, so a second Open starts no new wait until
    // Close has run.
    if (watcher_.joinable())
        return true;
    if (pipe2(stopPipe_, O_CLOEXEC) != 0)
        return false;
    const bool onTerminal = isatty(STDIN_FILENO) == 1;
    const long milliseconds =
        MillisecondsFromEnvironment(closeDelayVariable_, kDefaultCloseMilliseconds);
    if (onTerminal)
        messages_.Say("press Enter to close the main window");
    else
        messages_.Say("the main window closes in %ld ms", milliseconds);
    watcher_ = std::thread([this, host, onTerminal, milliseconds] {
        if (WaitForClose(onTerminal, milliseconds)) {
            messages_.Say("main window closed");
            host->onMainWindowClosed(true);
        }
    });
    return true;
}

void StandInMainWindow::Close() {
    if (!watcher_.joinable())
        return;
    const char stop = 's';
    while (write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
    close(stopPipe_[0]);
    close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
}

bool StandInMainWindow::WaitForClose(bool onTerminal, long milliseconds) {
    pollfd descriptors[2] = {{stopPipe_[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int timeout = -1;
        if (!onTerminal) {
            // Worked out afresh on each pass, so an interrupted poll does not restart the delay:
            // 3000 ms interrupted after 1200 leaves 1800.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int ready = poll(descriptors, onTerminal ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        // The stop pipe is checked before the input, so an Enter that arrives together with Close
        // does not call the host.
        if (ready < 0 || descriptors[0].revents != 0)
            return false;
        if (ready == 0)
            return true;
        char typed = 0;
        const ssize_t got = read(STDIN_FILENO, &typed, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0 || typed == '\n')
            return true; // Enter, the end of the input, or a terminal gone away
    }
}

} // namespace examples
