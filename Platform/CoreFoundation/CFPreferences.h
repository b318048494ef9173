// Core Foundation preferences synchronisation.
//
// On Linux no process keeps a cache of preference files, so CFPreferencesAppSynchronize has
// nothing to flush: it does nothing and returns true.
#pragma once

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFString.h"

#ifdef __cplusplus
extern "C" {
#endif

ZB_EXPORT Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);

#ifdef __cplusplus
}
#endif
