// The launcher's option parsers: each turns the value of one command-line option into the
// launch option it sets. None fails: a value they do not accept gives the documented default.
#pragma once

#include "Common/ZbString.h"

#include <cstdint>

// The output device chosen with "-OUTPUTDEVICE": valid, with the device number, only when a
// device keyword was recognised.
struct OutputDeviceChoice {
    bool valid = false;
    int32_t device = 0;

    bool operator==(const OutputDeviceChoice&) const = default;
};

// The value when it names an existing regular file (symbolic links followed, as stat()
// reports it); an empty string for a null or empty value, a missing path, a folder and every
// other kind of file-system object.
ZbString ParseProjectFilePath(const char* value);

// The first device keyword that the value begins with, ignoring case, tried in the order
// None 0, DeckLink 1, DirectConnection 2, HDMI 3, NDI 4, Tricaster 5, WatchFolder 6; not
// valid (device 0) for any other value, an empty one included.
OutputDeviceChoice ParseOutputDevice(const char* value);

// False when the value begins with "0", true otherwise (an empty value included).
bool ParseShowUIParam(const char* value);
