// XML property lists read directly through CFPropertyListCreateFromXMLData (see
// PropertyListChecks.h for the properties). Input in the binary form is left to the binary
// harness.
#include "PropertyListChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.rfind("bplist", 0) == 0)
        return 0;
    zb::fuzz::CheckPropertyListInput(bytes);
    return 0;
}
