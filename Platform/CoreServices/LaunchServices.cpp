#include "CoreServices/LaunchServices.h"

#include "CoreFoundation/BundleExecutable.h"
#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using zb::posix::RetryAfterSignal;
using zb::posix::ScopedFd;
using zb::posix::Sys;

// What the processes of a start tell the caller over the report pipe; each report is written
// in one piece, well under PIPE_BUF, so reports never interleave.
struct StartReport {
    enum Kind : std::int32_t { kStarted = 1, kExecFailed = 2, kForkFailed = 3 };
    std::int32_t kind;
    std::int32_t value;
};

void Report(int pipe, StartReport::Kind kind, int value) {
    const StartReport report{kind, value};
    RetryAfterSignal(ssize_t(-1), [&] { return Sys().write(pipe, &report, sizeof report); });
}

// Marks every descriptor from 3 up close-on-exec. Runs between fork and exec, so it only makes
// system calls.
void KeepOnlyStandardDescriptors() {
    if (Sys().close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    struct rlimit limit;
    int highest = 65536;
    if (Sys().getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < 1048576)
        highest = static_cast<int>(limit.rlim_cur);
    for (int descriptor = 3; descriptor < highest; ++descriptor)
        Sys().fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

// The started process: a session of its own and nothing of the caller's signal state or
// descriptors. Only async-signal-safe calls, since the caller may have other threads.
[[noreturn]] void RunExecutable(const char* path, char* const* argv, int reportPipe) {
    Sys().setsid();
    sigset_t nothing;
    sigemptyset(&nothing);
    Sys().sigprocmask(SIG_SETMASK, &nothing, nullptr);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        Sys().sigaction(signalNumber, &byDefault, nullptr);
    KeepOnlyStandardDescriptors();
    Sys().execv(path, argv);
    Report(reportPipe, StartReport::kExecFailed, errno);
    Sys()._exit(127);
    __builtin_unreachable();
}

OSStatus StatusOfExecError(int error) {
    return error == EACCES || error == EPERM ? kLSNoLaunchPermissionErr : kLSNoExecutableErr;
}

// Only version 0 with an application and without the parts that are not offered.
bool AreOfferedParameters(const LSApplicationParameters* appParams) {
    return appParams != nullptr && appParams->version == 0 && appParams->application != nullptr &&
           appParams->environment == nullptr && appParams->initialEvent == nullptr;
}

// The arguments as UTF-8 texts; false when `argv` is not an array of strings.
bool ArgumentTexts(CFArrayRef argv, std::vector<std::string>& texts) {
    if (argv == nullptr)
        return true;
    if (CFGetTypeID(argv) != CFArrayGetTypeID())
        return false;
    const CFIndex count = CFArrayGetCount(argv);
    for (CFIndex i = 0; i < count; ++i) {
        const CFStringRef argument = static_cast<CFStringRef>(CFArrayGetValueAtIndex(argv, i));
        if (CFGetTypeID(argument) != CFStringGetTypeID())
            return false;
        const char* text = CFStringGetCStringPtr(argument, kCFStringEncodingUTF8);
        if (text == nullptr)
            return false;
        texts.emplace_back(text);
    }
    return true;
}

// The executable's path and then the texts, null-terminated. Everything the new processes need
// is made before fork: they may not allocate.
std::vector<char*> ArgumentVector(std::vector<std::string>& texts) {
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    return argv;
}

// The two ends of the pipe over which the processes of a start report to the caller.
struct ReportPipe {
    bool Open() {
        int ends[2];
        if (Sys().pipe2(ends, O_CLOEXEC) != 0)
            return false;
        readEnd.Reset(ends[0]);
        writeEnd.Reset(ends[1]);
        return true;
    }
    ScopedFd readEnd;
    ScopedFd writeEnd;
};

// A short-lived intermediate process starts the application and ends at once, so the
// application is nobody's child here and leaves no zombie behind. The intermediate's id, or
// -1 when it could not be made; the caller's write end is closed either way.
pid_t StartThroughIntermediate(std::vector<char*>& argv, ReportPipe& pipe) {
    const pid_t intermediate = Sys().fork();
    if (intermediate == 0) {
        Sys().close(pipe.readEnd.Get());
        const int reportPipe = pipe.writeEnd.Get();
        const pid_t application = Sys().fork();
        if (application == 0)
            RunExecutable(argv[0], argv.data(), reportPipe);
        if (application < 0)
            Report(reportPipe, StartReport::kForkFailed, errno);
        else
            Report(reportPipe, StartReport::kStarted, application);
        Sys()._exit(0);
    }
    pipe.writeEnd.Close();
    return intermediate;
}

void ReapIntermediate(pid_t intermediate) {
    RetryAfterSignal(pid_t(-1), [&] { return Sys().waitpid(intermediate, nullptr, 0); });
}

// The start's result from the reports. The pipe reaches its end once the application's exec
// closed it (or the processes ended).
OSStatus ReadReports(int readEnd, pid_t& started) {
    OSStatus status = kLSUnknownErr;
    StartReport report;
    for (;;) {
        const ssize_t got = RetryAfterSignal(
            ssize_t(-1), [&] { return Sys().read(readEnd, &report, sizeof report); });
        if (got != static_cast<ssize_t>(sizeof report))
            break;
        if (report.kind == StartReport::kStarted) {
            started = report.value;
            if (status == kLSUnknownErr)
                status = noErr;
        } else if (report.kind == StartReport::kExecFailed) {
            status = StatusOfExecError(report.value);
        }
    }
    return status;
}

} // namespace

extern "C" OSStatus LSOpenApplication(const LSApplicationParameters* appParams,
                                      ProcessSerialNumber* outPSN) {
    if (!AreOfferedParameters(appParams))
        return paramErr;
    std::vector<std::string> texts;
    const std::string executable = zb::cf::BundleExecutablePath(appParams->application->path);
    if (!ArgumentTexts(appParams->argv, texts))
        return paramErr;
    if (executable.empty())
        return kLSNoExecutableErr;
    texts.insert(texts.begin(), executable);
    std::vector<char*> argv = ArgumentVector(texts);

    ReportPipe pipe;
    if (!pipe.Open())
        return kLSUnknownErr;
    const pid_t intermediate = StartThroughIntermediate(argv, pipe);
    if (intermediate < 0)
        return kLSUnknownErr;
    ReapIntermediate(intermediate);
    pid_t started = 0;
    const OSStatus status = ReadReports(pipe.readEnd.Get(), started);
    if (status == noErr && outPSN != nullptr) {
        outPSN->highLongOfPSN = 0;
        outPSN->lowLongOfPSN = static_cast<UInt32>(started);
    }
    return status;
}
