// Umbrella header of the Core Services stand-in, as <CoreServices/CoreServices.h> is on macOS:
// File Manager references, the Folder Manager and Launch Services.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "CoreServices/FSRef.h"
#include "CoreServices/Folders.h"
#include "CoreServices/LaunchServices.h"
