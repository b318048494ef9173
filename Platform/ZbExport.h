// ZB_EXPORT marks the library's public interface: the classes, free functions and the Core
// Foundation and Core Services functions and constants that the installed headers declare.
//
// The library is built with hidden visibility, so that a shared build exports these and nothing
// else: the platform layer's helpers and every other internal stay inside it. In the static
// archive the mark changes nothing for a program that links it. Usable from C and C++. Defined
// here, in the lowest layer, so that the platform layer's headers and the library's (which
// include it through Common/ZbExport.h) both see it without including anything above them.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ZB_EXPORT __attribute__((visibility("default")))
#else
#define ZB_EXPORT
#endif
