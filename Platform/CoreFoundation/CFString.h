// Core Foundation strings: immutable Unicode text.
//
// A CFString holds valid Unicode text (kept as UTF-8 internally); lengths and indices are in
// UTF-16 code units, as on macOS. Creation accepts UTF-8 and ASCII; bytes that are not valid in
// the named encoding, or any other encoding, give null.
#pragma once

#include "CoreFoundation/CFBase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CFString* CFStringRef;
typedef UInt32 CFStringEncoding;

enum {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};
#define kCFStringEncodingInvalidId (0xffffffffU)
#define kCFNotFound ((CFIndex)-1)

ZB_EXPORT CFTypeID CFStringGetTypeID(void);

// Null for null text, for bytes that are not valid in `encoding`, and for any encoding other
// than UTF-8 and ASCII.
ZB_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cStr,
                                                CFStringEncoding encoding);
// As CFStringCreateWithCString over exactly `numBytes` bytes (NUL characters included).
ZB_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes,
                                              CFIndex numBytes, CFStringEncoding encoding,
                                              Boolean isExternalRepresentation);

// The number of UTF-16 code units (a character above U+FFFF counts two); 0 for null.
ZB_EXPORT CFIndex CFStringGetLength(CFStringRef string);

// Copies the text and a terminating NUL into `buffer`. False, with nothing promised about the
// buffer, when the string is null, the buffer is null or too small, or the text cannot be
// represented in `encoding` (UTF-8 and ASCII only).
ZB_EXPORT Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding);

// The string's own NUL-terminated UTF-8 text when `encoding` is UTF-8 (or ASCII and the text
// is ASCII); null otherwise. Valid while the string lives.
ZB_EXPORT const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);

// The most bytes that `length` UTF-16 code units can take in `encoding`, without the NUL:
// 3 per unit in UTF-8, 1 in ASCII; kCFNotFound for other encodings or a negative length.
ZB_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

// A string constant that lives as long as the process; CFSTR("text") with a literal.
ZB_EXPORT CFStringRef __CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

#ifdef __cplusplus
}
#endif
