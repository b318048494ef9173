// Umbrella header of the Core Foundation stand-in, as <CoreFoundation/CoreFoundation.h> is on
// macOS. Each facility has its own header beside this one.
#pragma once

#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFBundle.h"
#include "CoreFoundation/CFString.h"
#include "CoreFoundation/CFURL.h"
