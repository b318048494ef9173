#include "ChildCheck.h"

#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/Poll.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SystemCalls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace engine_check {
namespace {

using Clock = std::chrono::steady_clock;
using zb::posix::RetryAfterSignal;
using zb::posix::ScopedFd;
using zb::posix::Sys;

struct ChildState {
    std::map<std::string, CheckResult> results;
    std::string check;           // the check of the step under way
    std::string step;            // what it does
    Clock::duration allowance{}; // the step's own time (a wait) beyond the limit
    std::map<std::string, Clock::time_point> started;
};

// "step <check>\t<what>[\t<milliseconds of its own>]", "pass <check>\t<note>" or
// "fail <check>\t<reason>".
void TakeLine(const std::string& line, ChildState& state) {
    const size_t space = line.find(' ');
    const size_t tab = line.find('\t');
    // A line needs its first space before its first tab; others are dropped. For example, "step
    // run\tStart\t3000" gives the kind "step", the check "run", the step "Start" and an allowance
    // of 3 s.
    if (space == std::string::npos || tab == std::string::npos || tab < space)
        return;
    const std::string kind = line.substr(0, space);
    const std::string check = line.substr(space + 1, tab - space - 1);
    std::string text = line.substr(tab + 1);
    const Clock::time_point now = Clock::now();
    // emplace keeps an existing entry, so a check's time runs from its first line to its verdict,
    // across all its steps.
    state.started.emplace(check, now);
    if (kind == "step") {
        state.check = check;
        // Cleared first, so that a wait's extra time does not carry over to the next step.
        state.allowance = {};
        if (const size_t second = text.find('\t'); second != std::string::npos) {
            state.allowance = std::chrono::milliseconds(std::atol(text.c_str() + second + 1));
            text.erase(second);
        }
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
    const ScopedFd null(
        RetryAfterSignal(-1, [] { return Sys().open("/dev/null", O_RDWR | O_CLOEXEC, 0); }));
    if (!null.IsValid())
        return;
    const auto redirect = [](int from, int to) {
        RetryAfterSignal(-1, [&] { return Sys().dup2(from, to); });
    };
    redirect(null.Get(), STDIN_FILENO);
    if (!keepOutput) {
        redirect(null.Get(), STDOUT_FILENO);
        redirect(null.Get(), STDERR_FILENO);
    } else {
        // The engine's output goes with the validator's messages, not into the report.
        redirect(STDERR_FILENO, STDOUT_FILENO);
    }
}

// The child's exit status, or 128 + its signal; -1 when it cannot be reaped. A child still
// running at `deadline` (one that closed its end of the pipe and went on) is killed, and
// `killed` tells so.
int Reap(pid_t child, Clock::time_point deadline, bool& killed) {
    killed = false;
    int status = 0;
    for (;;) {
        const pid_t ended =
            RetryAfterSignal(-1, [&] { return Sys().waitpid(child, &status, WNOHANG); });
        if (ended == child)
            break;
        if (ended < 0)
            return -1;
        if (!killed && Clock::now() >= deadline) {
            Sys().kill(child, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::string Seconds(const RunSettings& settings) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", settings.stepSeconds);
    return seconds;
}

// Reads the child's lines into `state` until it ends or a step outlasts its limit. Returns how
// the child ended when that is a failure of the step under way, else "".
std::string FollowChild(pid_t child, int fromChild, const RunSettings& settings, size_t checkCount,
                        ChildState& state) {
    const auto limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings.stepSeconds));
    Clock::time_point deadline = Clock::now() + limit;
    std::string pending;
    for (;;) {
        pollfd readable{fromChild, POLLIN, 0};
        const int ready = zb::posix::PollUntil(&readable, 1, deadline);
        bool killed = false;
        if (ready == 0) {
            Reap(child, Clock::now(), killed);
            return "hang: " + state.step + " did not return within " + Seconds(settings) + " s";
        }
        char buffer[4096];
        const ssize_t got = RetryAfterSignal(
            ssize_t{-1}, [&] { return Sys().read(fromChild, buffer, sizeof buffer); });
        if (got <= 0) {
            const int status = Reap(child, Clock::now() + limit, killed);
            if (killed)
                return "hang: " + state.step +
                       " closed the validator's pipe and did not end within " + Seconds(settings) +
                       " s";
            if (status > 128)
                return "crashed in " + state.step + " with " + SignalName(status - 128);
            if (status != 0 || state.results.size() < checkCount)
                return "the process ended (exit status " + std::to_string(status) + ") in " +
                       state.step;
            return "";
        }
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            TakeLine(pending.substr(0, end), state);
            pending.erase(0, end + 1);
        }
        deadline = Clock::now() + limit + state.allowance;
    }
}

} // namespace

std::vector<std::string> ChecksOf(const Scenario& scenario) {
    if (scenario.full)
        return {"load", "create", "run", "references", "threads", "teardown"};
    return {scenario.check};
}

bool RunInChild(const Scenario& scenario, const RunSettings& settings, CheckReport& report) {
    const std::vector<std::string> checks = ChecksOf(scenario);
    int ends[2];
    if (Sys().pipe2(ends, O_CLOEXEC) != 0) {
        for (const std::string& check : checks)
            report.Add({check, Outcome::Failed,
                        std::string("no pipe for the child: ") + std::strerror(errno)});
        return false;
    }
    ScopedFd fromChild(ends[0]);
    ScopedFd toParent(ends[1]);
    std::fflush(nullptr);
    const pid_t child = Sys().fork();
    if (child == 0) {
        fromChild.Close();
        RedirectStandardDescriptors(settings.engineOutput);
        Sys()._exit(RunScenario(scenario, settings, toParent.Get()));
    }
    toParent.Close();
    ChildState state;
    // How the child ended, when it ended wrongly.
    std::string failure = child < 0
                              ? std::string("no child process: ") + std::strerror(errno)
                              : FollowChild(child, fromChild.Get(), settings, checks.size(), state);
    fromChild.Close();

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
                 "needs " + (failedCheck.empty() ? std::string("an earlier step") : failedCheck), 0,
                 failedCheck});
        }
    }
    return allPassed;
}

} // namespace engine_check
