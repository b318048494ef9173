#include "CoreServices/LaunchServices.h"

#include "CoreFoundation/BundleExecutable.h"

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

// What the processes of a start tell the caller over the report pipe; each report is written
// in one piece, well under PIPE_BUF, so reports never interleave.
struct StartReport {
    enum Kind : std::int32_t { kStarted = 1, kExecFailed = 2, kForkFailed = 3 };
    std::int32_t kind;
    std::int32_t value;
};

void Report(int pipe, StartReport::Kind kind, int value) {
    const StartReport report{kind, value};
    while (::write(pipe, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

// Marks every descriptor from 3 up close-on-exec. Runs between fork and exec, so it only makes
// system calls.
void KeepOnlyStandardDescriptors() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    struct rlimit limit;
    int highest = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < 1048576)
        highest = static_cast<int>(limit.rlim_cur);
    for (int descriptor = 3; descriptor < highest; ++descriptor)
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

// The started process: a session of its own and nothing of the caller's signal state or
// descriptors. Only async-signal-safe calls, since the caller may have other threads.
[[noreturn]] void RunExecutable(const char* path, char* const* argv, int reportPipe) {
    ::setsid();
    sigset_t nothing;
    sigemptyset(&nothing);
    ::sigprocmask(SIG_SETMASK, &nothing, nullptr);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        ::sigaction(signalNumber, &byDefault, nullptr);
    KeepOnlyStandardDescriptors();
    ::execv(path, argv);
    Report(reportPipe, StartReport::kExecFailed, errno);
    ::_exit(127);
}

OSStatus StatusOfExecError(int error) {
    return error == EACCES || error == EPERM ? kLSNoLaunchPermissionErr : kLSNoExecutableErr;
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

} // namespace

extern "C" OSStatus LSOpenApplication(const LSApplicationParameters* appParams,
                                      ProcessSerialNumber* outPSN) {
    if (appParams == nullptr || appParams->version != 0 || appParams->application == nullptr ||
        appParams->environment != nullptr || appParams->initialEvent != nullptr)
        return paramErr;
    std::vector<std::string> texts;
    const std::string executable = zb::cf::BundleExecutablePath(appParams->application->path);
    if (!ArgumentTexts(appParams->argv, texts))
        return paramErr;
    if (executable.empty())
        return kLSNoExecutableErr;

    // Everything the new processes need is made before fork: they may not allocate.
    texts.insert(texts.begin(), executable);
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    int reportPipe[2];
    if (::pipe2(reportPipe, O_CLOEXEC) != 0)
        return kLSUnknownErr;
    // A short-lived intermediate process starts the application and ends at once, so the
    // application is nobody's child here and leaves no zombie behind.
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        ::close(reportPipe[0]);
        const pid_t application = ::fork();
        if (application == 0)
            RunExecutable(argv[0], argv.data(), reportPipe[1]);
        if (application < 0)
            Report(reportPipe[1], StartReport::kForkFailed, errno);
        else
            Report(reportPipe[1], StartReport::kStarted, application);
        ::_exit(0);
    }
    ::close(reportPipe[1]);
    if (intermediate < 0) {
        ::close(reportPipe[0]);
        return kLSUnknownErr;
    }
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }

    // The pipe reaches its end once the application's exec closed it (or the processes ended).
    OSStatus status = kLSUnknownErr;
    pid_t started = 0;
    StartReport report;
    for (;;) {
        const ssize_t got = ::read(reportPipe[0], &report, sizeof report);
        if (got < 0 && errno == EINTR)
            continue;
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
    ::close(reportPipe[0]);
    if (status == noErr && outPSN != nullptr) {
        outPSN->highLongOfPSN = 0;
        outPSN->lowLongOfPSN = static_cast<UInt32>(started);
    }
    return status;
}
