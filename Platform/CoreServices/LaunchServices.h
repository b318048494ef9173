// Launch Services: starting an application bundle with an argument list.
//
// On Linux LSOpenApplication starts the bundle's executable (see BundleExecutable.h) as a new,
// detached process in a session of its own: no shell, argv[0] the executable's path and then
// each argument of `argv` as one argument, no descriptor of the caller inherited beyond
// standard input, output and error, signal mask and dispositions reset, and no zombie left
// behind. Every start is a new instance; no recently used list is kept. The call returns once
// the executable has really been executed (it does not wait for the application to finish
// starting up), and reports:
//   noErr                     started; *outPSN (when given) holds 0 and the new process id
//   paramErr                  null parameters or application, a version other than 0, an
//                             environment or initial event (not offered), argv not an array
//                             of strings
//   kLSNoExecutableErr        the bundle names no executable, or it is missing or not a valid
//                             executable
//   kLSNoLaunchPermissionErr  the executable may not be executed
//   kLSUnknownErr             the system could not make the process
// An argument is passed as its UTF-8 text up to any NUL character it holds.
#pragma once

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>

#include "CoreServices/FSRef.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 OptionBits;
typedef OptionBits LSLaunchFlags;

enum {
    kLSLaunchDontAddToRecents = 0x00000100,
    kLSLaunchAsync = 0x00010000,
    kLSLaunchNewInstance = 0x00080000,
};

enum {
    kLSUnknownErr = -10810,
    kLSNoLaunchPermissionErr = -10826,
    kLSNoExecutableErr = -10827,
};

typedef struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
} ProcessSerialNumber;

typedef struct AEDesc AppleEvent;

typedef struct LSApplicationParameters {
    CFIndex version;
    LSLaunchFlags flags;
    const FSRef* application;
    void* asyncLaunchRefCon;
    CFDictionaryRef environment;
    CFArrayRef argv;
    AppleEvent* initialEvent;
} LSApplicationParameters;

ZB_EXPORT OSStatus LSOpenApplication(const LSApplicationParameters* appParams,
                                     ProcessSerialNumber* outPSN);

#ifdef __cplusplus
}
#endif
