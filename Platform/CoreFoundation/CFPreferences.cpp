/*
 * Answers a synchronisation request with success, whichever application is named.
 */
#include "CoreFoundation/CFPreferences.h"

extern "C" {

Boolean CFPreferencesAppSynchronize(CFStringRef) {
    return true;
}

} // extern "C"
