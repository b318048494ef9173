// Umbrella header of the Core Services stand-in, as <CoreServices/CoreServices.h> is on macOS:
// File Manager references and the Folder Manager.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include "CoreServices/FSRef.h"
#include "CoreServices/Folders.h"
