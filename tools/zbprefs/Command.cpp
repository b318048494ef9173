#include "Command.h"

#include "Common/Mac/AutoRef.h"
#include "Platform/Posix/Eintr.h"
#include "Platform/Posix/ReadAll.h"
#include "Platform/Posix/ScopedFd.h"
#include "Platform/Posix/SystemCalls.h"
#include "Platform/Posix/WriteAll.h"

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
    if (zb::posix::WriteAll(STDOUT_FILENO, bytes.data(), bytes.size()))
        return true;
    Fail(kFailure, std::string("cannot write to standard output: ") + std::strerror(errno));
    return false;
}

bool ReadInput(const std::string& source, std::string& bytes) {
    const bool fromStandardInput = source == "-";
    zb::posix::ScopedFd file;
    if (!fromStandardInput) {
        file.Reset(zb::posix::RetryAfterSignal(-1, [&] {
            return zb::posix::Sys().open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
        }));
        if (!file.IsValid()) {
            Fail(kFailure, "cannot open " + Quoted(source) + ": " + std::strerror(errno));
            return false;
        }
    }
    bytes.clear();
    if (zb::posix::ReadAll(fromStandardInput ? STDIN_FILENO : file.Get(), bytes))
        return true;
    Fail(kFailure, "cannot read " +
                       (fromStandardInput ? std::string("standard input") : Quoted(source)) + ": " +
                       std::strerror(errno));
    return false;
}

std::string Quoted(const std::string& text) {
    // Bytes of a text that is not UTF-8 are shown as escapes too, rather than as garbage.
    const AutoRelease<CFStringRef> asString(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
    const bool isUTF8 = asString.Get() != nullptr;
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !isUTF8)) {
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
