// Core Foundation preferences synchronisation.
//
// On Linux no preferences service keeps preference files for the processes: the one cache of
// them is each process's own (the store's PreferencesCache, which the store flushes itself), so
// CFPreferencesAppSynchronize has nothing to flush: it does nothing and returns true.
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
