// RegistryValues: the store's texts as RegistryHelper hands them out, from the property-list
// objects of a read (internal to the store; not installed). The reads and the watcher's reports
// give a value in the same form, so they take it from one place.
#pragma once

#include "Common/ZbString.h"

#include <CoreFoundation/CoreFoundation.h>

#include <map>

namespace RegistryValues {

// The text of a string object; empty for null, for anything that is not a string, and when
// memory runs out.
ZbString TextOf(CFTypeRef string);

// A subkey's values as GetRegistrySubkeyValues gives them: its string values with a name, by
// name; what runs out of memory is left out.
std::map<ZbString, ZbString> SubkeyValuesOf(CFDictionaryRef subkey);

} // namespace RegistryValues
