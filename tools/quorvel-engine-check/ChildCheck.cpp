#include "ChildCheck.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>

namespace engine_check {
namespace {

using Clock = std::chrono::steady_clock;

struct ChildState {
    std::map<std::string, CheckResult> results;
    std::string check; // the check of the step under way
    std::string step;  // what it does
    std::map<std::string, Clock::time_point> started;
};

void TakeLine(const std::string& line, ChildState& state) {
    const size_t space = line.find(' ');
    const size_t tab = line.find('\t');
    if (space == std::string::npos || tab == std::string::npos || tab < space)
        return;
    const std::string kind = line.substr(0, space);
    const std::string check = line.substr(space + 1, tab - space - 1);
    const std::string text = line.substr(tab + 1);
    const Clock::time_point now = Clock::now();
    state.started.emplace(check, now);
    if (kind == "step") {
        state.check = check;
        state.step = text;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - state.started[check]).count();
    state.results[check] = {check, kind == "pass" ? Outcome::Passed : Outcome::Failed, text,
                            seconds};
}

std::string SignalName(int signalNumber) {
    const char* abbreviation = sigabbrev_np(signalNumber);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                   : "signal " + std::to_string(signalNumber);
}

void RedirectStandardDescriptors(bool keepOutput) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return;
    ::dup2(null, STDIN_FILENO);
    if (!keepOutput) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    } else {
        // The engine's output goes with the validator's messages, not into the report.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ::close(null);
}

// The child's exit status, or 128 + its signal.
int Reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace

std::vector<std::string> ChecksOf(const Scenario& scenario) {
    if (scenario.full)
        return {"load", "create", "run", "references", "threads", "teardown"};
    return {scenario.check};
}

bool RunInChild(const Scenario& scenario, const RunSettings& settings, CheckReport& report) {
    const std::vector<std::string> checks = ChecksOf(scenario);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        for (const std::string& check : checks)
            report.Add({check, Outcome::Failed,
                        std::string("no pipe for the child: ") + std::strerror(errno)});
        return false;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        RedirectStandardDescriptors(settings.engineOutput);
        ::_exit(RunScenario(scenario, settings, pipe[1]));
    }
    ::close(pipe[1]);
    ChildState state;
    std::string failure; // how the child ended, when it ended wrongly
    if (child < 0) {
        failure = std::string("no child process: ") + std::strerror(errno);
    } else {
        const auto limit = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(settings.stepSeconds));
        Clock::time_point deadline = Clock::now() + limit;
        std::string pending;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{pipe[0], POLLIN, 0};
            const int ready = ::poll(&readable, 1, left.count() > 0 ? int(left.count()) : 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                ::kill(child, SIGKILL);
                Reap(child);
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%g", settings.stepSeconds);
                failure = "hang: " + state.step + " did not return within " + seconds + " s";
                break;
            }
            char buffer[4096];
            const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                const int status = Reap(child);
                if (status > 128)
                    failure = "crashed in " + state.step + " with " + SignalName(status - 128);
                else if (status != 0 || state.results.size() < checks.size())
                    failure = "the process ended (exit status " + std::to_string(status) + ") in " +
                              state.step;
                break;
            }
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                TakeLine(pending.substr(0, end), state);
                pending.erase(0, end + 1);
            }
            deadline = Clock::now() + limit;
        }
    }
    ::close(pipe[0]);

    bool allPassed = true;
    std::string failedCheck;
    for (const std::string& check : checks) {
        auto found = state.results.find(check);
        if (found != state.results.end()) {
            allPassed = allPassed && found->second.outcome == Outcome::Passed;
            if (found->second.outcome == Outcome::Failed && failedCheck.empty())
                failedCheck = check;
            report.Add(found->second);
        } else if (!failure.empty() && (state.check == check || state.check.empty())) {
            allPassed = false;
            report.Add({check, Outcome::Failed, failure});
            failure.clear();
            failedCheck = check;
        } else {
            allPassed = false;
            report.Add(
                {check, Outcome::Skipped,
                 "needs " + (failedCheck.empty() ? std::string("an earlier step") : failedCheck)});
        }
    }
    return allPassed;
}

} // namespace engine_check
