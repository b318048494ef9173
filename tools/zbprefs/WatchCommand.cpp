// zbprefs watch: one line for each change of a value (or of any name of a key) that a read
// sees, until SIGINT or SIGTERM, or the first change with --once.
#include "Command.h"
#include "KeyTarget.h"

#include "Common/Mac/PreferenceWatcher.h"

#include "Platform/Posix/Poll.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SystemCalls.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/signalfd.h>

namespace zbprefs {
namespace {

using zb::posix::Sys;
using Json = nlohmann::ordered_json;

std::string Text(const ZbString& text) {
    return std::string(text.ConstData(), text.Size());
}

std::string PlainLine(const PreferenceChange& change) {
    std::string line = Quoted(Text(change.name)) + ": ";
    switch (change.kind) {
    case PreferenceChange::Kind::Absent:
        return line + "absent\n";
    case PreferenceChange::Kind::Value:
        line += Quoted(Text(change.value));
        break;
    case PreferenceChange::Kind::Subkey: {
        line += "subkey {";
        const char* separator = "";
        for (const auto& [name, value] : change.subkeyValues) {
            line += separator + Quoted(Text(name)) + ": " + Quoted(Text(value));
            separator = ", ";
        }
        line += "}";
        break;
    }
    }
    return line + " from " + change.place + " (" + Text(change.path) + ")\n";
}

std::string JsonLine(const std::string& key, const PreferenceChange& change) {
    Json line = {{"key", key}, {"name", Text(change.name)}};
    switch (change.kind) {
    case PreferenceChange::Kind::Absent:
        line["type"] = nullptr;
        line["value"] = nullptr;
        break;
    case PreferenceChange::Kind::Value:
        line["type"] = "string";
        line["value"] = Text(change.value);
        break;
    case PreferenceChange::Kind::Subkey: {
        Json values = Json::object();
        for (const auto& [name, value] : change.subkeyValues)
            values[Text(name)] = Text(value);
        line["type"] = "subkey";
        line["value"] = values;
        break;
    }
    }
    const bool present = change.kind != PreferenceChange::Kind::Absent;
    line["layer"] = present ? Json(change.place) : Json();
    line["path"] = present ? Json(Text(change.path)) : Json();
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Ends the process by the signal that interrupted the watch, as an interrupted command ends, so
// that a shell running a script stops there too (status 128 + the signal).
int EndBySignal(int signal, const sigset_t& quitSignals) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    Sys().sigaction(signal, &byDefault, nullptr);
    Sys().kill(Sys().getpid(), signal);
    Sys().sigprocmask(SIG_UNBLOCK, &quitSignals, nullptr);
    return 128 + signal;
}

} // namespace

int Watch(const Invocation& invocation) {
    if (invocation.words.empty() || invocation.words.size() > 2)
        return UsageError(invocation, "needs KEY, or KEY NAME");
    const KeyName key(invocation.words[0]);
    if (key.IsEmpty())
        return UsageError(invocation, "the key " + Quoted(key.given) + " names no file");
    Target target;
    if (!TargetOf(invocation, target))
        return kUsage;

    // The quit signals are taken from a descriptor beside the watcher's, so that the watch ends
    // in order: its kernel watches freed, every line written.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    if (Sys().sigprocmask(SIG_BLOCK, &quitSignals, nullptr) != 0)
        return Fail(kFailure, std::string("cannot take signals: ") + std::strerror(errno));
    const zb::posix::ScopedFd signals(Sys().signalfd(-1, &quitSignals, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals.IsValid())
        return Fail(kFailure, std::string("cannot take signals: ") + std::strerror(errno));

    int status = kSuccess;
    int interruptedBy = 0;
    {
        PreferenceWatcher watcher;
        bool done = false;
        const auto report = [&](const PreferenceChange& change) {
            if (done)
                return;
            if (!WriteOut(invocation.json ? JsonLine(key.given, change) : PlainLine(change))) {
                done = true;
                status = kFailure;
            } else if (invocation.once) {
                done = true;
                watcher.Cancel(change.watch);
            }
        };
        const ZbString keyText(key.given.data(), key.given.size());
        const bool wholeKey = invocation.words.size() == 1;
        const ZbString name =
            wholeKey ? ZbString()
                     : ZbString(invocation.words[1].data(), invocation.words[1].size());
        const ZbString folder(target.folder.data(), target.folder.size());
        const bool atPath = target.kind == Target::Folder;
        PreferenceWatcher::Failure failure;
        const PreferenceWatcher::WatchId watch =
            atPath ? (wholeKey ? watcher.WatchKeyAtPath(keyText, folder, report, &failure)
                               : watcher.WatchAtPath(keyText, name, folder, report, &failure))
                   : (wholeKey ? watcher.WatchKey(keyText, report, &failure)
                               : watcher.Watch(keyText, name, report, &failure));
        if (watch == 0)
            return Fail(kFailure, "cannot watch " +
                                      (wholeKey ? "key " + Quoted(key.given)
                                                : "value " + Quoted(invocation.words[1]) +
                                                      " of key " + Quoted(key.given)) +
                                      ": " + Text(failure.text));
        while (!done) {
            pollfd ready[2] = {{watcher.Descriptor(), POLLIN, 0}, {signals.Get(), POLLIN, 0}};
            if (zb::posix::PollWaiting(ready, 2) < 0)
                return Fail(kFailure, std::string("cannot wait: ") + std::strerror(errno));
            if ((ready[1].revents & POLLIN) != 0) {
                signalfd_siginfo received{};
                if (Sys().read(signals.Get(), &received, sizeof received) ==
                    static_cast<ssize_t>(sizeof received)) {
                    interruptedBy = static_cast<int>(received.ssi_signo);
                    break;
                }
            }
            if ((ready[0].revents & POLLIN) != 0)
                watcher.Dispatch();
        }
    }
    if (interruptedBy != 0)
        return EndBySignal(interruptedBy, quitSignals);
    return status;
}

} // namespace zbprefs
