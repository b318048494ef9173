/*
 * Carries the input, output and messages that the subcommands share: results go to standard
 * output, complaints to standard error, and input is taken as raw bytes. Fail and UsageError hand
 * back an exit status, so a caller can print and return in one statement. WriteOut and ReadInput
 * print their own message through Fail and return a bool, so a caller adds no second message and
 * picks the status itself. Nothing here keeps state between calls.
 */
#include "Command.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zbprefs {

int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "zbprefs: %s\n", message.c_str());
    return status;
}

int UsageError(const Invocation& invocation, const std::string& message) {
    std::fprintf(stderr, "zbprefs %s: %s (see zbprefs --help)\n", invocation.command.c_str(),
                 message.c_str());
    return kUsage;
}

bool WriteOut(const std::string& bytes) {
    size_t done = 0;
    // A write may take only part of the bytes, say 4096 of 10000; done then moves to 4096 and the
    // next turn offers the other 5904.
    while (done < bytes.size()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(kFailure, std::string("cannot write to standard output: ") + std::strerror(errno));
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

bool ReadInput(const std::string& source, std::string& bytes) {
    const bool fromStandardInput = source == "-";
    int fd = STDIN_FILENO;
    if (!fromStandardInput) {
        do {
            // O_NOCTTY keeps a terminal device named as the source from becoming the controlling
            // terminal.
            fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            Fail(kFailure, "cannot open " + Quoted(source) + ": " + std::strerror(errno));
            return false;
        }
    }
    bytes.clear();
    char buffer[65536];
    bool read = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            Fail(kFailure,
                 "cannot read " +
                     (fromStandardInput ? std::string("standard input") : Quoted(source)) + ": " +
                     std::strerror(errno));
            // Leaves the loop, not the function, so that the descriptor is still closed below;
            // bytes keeps what was read before the error.
            read = false;
            break;
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    if (!fromStandardInput)
        ::close(fd);
    return read;
}

std::string Quoted(const std::string& text) {
    // Bytes of a text that is not UTF-8 are shown as escapes too, rather than as garbage.
    CFStringRef asString =
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
    const bool isUTF8 = asString != nullptr;
    if (asString != nullptr)
        CFRelease(asString);
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !isUTF8)) {
            // A line feed becomes the four characters \x0a, so quoted text cannot break a
            // message's line.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace zbprefs
