// Binary property lists read directly through CFPropertyListCreateFromXMLData (see
// PropertyListChecks.h for the properties). Input without the "bplist" magic gets "bplist00"
// in front, so that every mutation reaches the binary reader.
#include "PropertyListChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.rfind("bplist", 0) != 0)
        bytes.insert(0, "bplist00");
    zb::fuzz::CheckPropertyListInput(bytes);
    return 0;
}
