// Core Foundation bundles: a folder with loadable code.
//
// CFBundleCreate gives a bundle for any existing folder and null for anything else (a path
// that does not exist, a file, a null URL). The executable (see BundleExecutable.h) is an ELF
// shared object loaded with the dynamic loader on the first function lookup. Loaded code is
// never unloaded while the process runs, not even when the last reference to the bundle goes,
// because threads that the code started may still be running in it.
#pragma once

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFString.h"
#include "CoreFoundation/CFURL.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __CFBundle* CFBundleRef;

ZB_EXPORT CFTypeID CFBundleGetTypeID(void);

ZB_EXPORT CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);

// The bundle's folder as a URL (the Create rule); null for a null bundle.
ZB_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);

// The address of the exported function `functionName`; null when the bundle or the name is
// null, the executable cannot be loaded, or it exports no such symbol.
ZB_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);

#ifdef __cplusplus
}
#endif
