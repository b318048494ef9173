/*
 * Turns option text into launch settings by a file test, a keyword table and a prefix test, giving
 * a default rather than an error for a value it rejects.
 */
#include "TestApp/OptionParsers.h"

#include "Platform/Posix/SystemCalls.h"

#include <sys/stat.h>

namespace {

struct OutputDeviceKeyword {
    const char* keyword;
    int32_t device;
};

constexpr OutputDeviceKeyword kOutputDeviceKeywords[] = {
    {"None", 0}, {"DeckLink", 1},  {"DirectConnection", 2}, {"HDMI", 3},
    {"NDI", 4},  {"Tricaster", 5}, {"WatchFolder", 6},
};

} // namespace

ZbString ParseProjectFilePath(const char* value) {
    struct stat status;
    // The order matters: stat() gets only a non-empty path, and st_mode is read only after stat()
    // has filled it.
    if (value == nullptr || *value == '\0' || zb::posix::Sys().stat(value, &status) != 0 ||
        !S_ISREG(status.st_mode))
        return ZbString();
    return ZbString(value, ZbString::maxLen);
}

OutputDeviceChoice ParseOutputDevice(const char* value) {
    const ZbString text(value, ZbString::maxLen);
    for (const OutputDeviceKeyword& keyword : kOutputDeviceKeywords) {
        // Only a match at index 0 counts: "ndi 2" gives device 4, but "my NDI" gives none.
        if (text.IndexOfIgnoreCase(ZbString(keyword.keyword, ZbString::maxLen), 0) == 0)
            return {true, keyword.device};
    }
    return {};
}

bool ParseShowUIParam(const char* value) {
    return !ZbString(value, ZbString::maxLen).StartsWith(ZbString("0", ZbString::maxLen));
}
