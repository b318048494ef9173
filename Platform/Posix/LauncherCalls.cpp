/*
 * Hands each thread its table of calls through one lookup: the replacement a test has set on that
 * thread, else a shared table built once.
 */
#include "Platform/Posix/LauncherCalls.h"

#include <climits>
#include <cstdlib>
#include <sys/eventfd.h>

namespace zb::posix {
namespace {

thread_local const LauncherCalls* replacedCalls = nullptr;

LauncherCalls SystemsOwnCalls() {
    LauncherCalls calls;
    calls.eventfd = ::eventfd;
    calls.realpath = [](const char* path) { return ::realpath(path, nullptr); };
    return calls;
}

} // namespace

const LauncherCalls& LauncherSys() {
    if (replacedCalls != nullptr)
        return *replacedCalls;
    static const LauncherCalls systemsOwn = SystemsOwnCalls();
    return systemsOwn;
}

// The copy is taken before the pointer moves to it, so a nested instance starts with the outer
// one's replacements.
ScopedLauncherCallsForTesting::ScopedLauncherCallsForTesting()
    : calls_(LauncherSys()), previous_(replacedCalls) {
    replacedCalls = &calls_;
}

ScopedLauncherCallsForTesting::~ScopedLauncherCallsForTesting() {
    replacedCalls = previous_;
}

} // namespace zb::posix
