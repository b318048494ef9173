/*
 * Builds each message in one stack buffer before writing it, and turns device numbers and
 * environment variables into values, with a fixed answer for input that does not fit.
 */
#include "Shared/EngineMessages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace examples {

void EngineMessages::Say(const char* format, ...) const {
    char line[1024];
    const int prefix = std::snprintf(line, sizeof line, "%s: ", engineName_);
    size_t used = prefix > 0 ? static_cast<size_t>(prefix) : 0;
    if (used < sizeof line - 1) {
        va_list arguments;
        va_start(arguments, format);
        // The size passed keeps one byte back beyond the terminating NUL, for the newline.
        const int text = std::vsnprintf(line + used, sizeof line - 1 - used, format, arguments);
        va_end(arguments);
        if (text > 0)
            used += static_cast<size_t>(text);
    }
    // vsnprintf returns the length it wanted, not the length it wrote: after a text of 5000 bytes
    // `used` is pulled back to 1022, and the newline and NUL take the last two bytes.
    if (used > sizeof line - 2)
        used = sizeof line - 2;
    line[used] = '\n';
    line[used + 1] = '\0';
    // Standard error is unbuffered: one fputs is one write.
    std::fputs(line, stderr);
}

const char* OutputDeviceName(int32_t device) {
    static const char* const names[] = {"None", "DeckLink",  "DirectConnection", "HDMI",
                                        "NDI",  "Tricaster", "WatchFolder"};
    return device >= 0 && device < 7 ? names[device] : "unknown";
}

long MillisecondsFromEnvironment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    errno = 0;
    const long milliseconds = std::strtol(text, &end, 10);
    // `*end` catches trailing text such as "12ms"; errno, cleared beforehand, catches a number too
    // large for long.
    if (errno != 0 || *end != '\0' || milliseconds < 0)
        return fallback;
    return milliseconds;
}

} // namespace examples
