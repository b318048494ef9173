// The plain reader against the document reader: whatever the plain reader reads, the document
// reader must read alike through every call the library makes on a list (see
// Support/PropertyListObservation.h), with the calls in either order. Input that the plain
// reader gives up on is the document reader's alone (the XML harness reads it).
#include "FuzzCheck.h"
#include "Support/PropertyListObservation.h"

#include "Common/Mac/AutoRef.h"
#include "CoreFoundation/CFPropertyListInternal.h"
#include "CoreFoundation/CFPropertyListPlainReader.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Both readers' lists of the input, or nothing when the plain reader gives up.
struct BothReads {
    AutoRelease<CFPropertyListRef> plain;
    AutoRelease<CFPropertyListRef> document;
};

bool ReadBoth(const char* bytes, size_t size, BothReads& reads) {
    reads.plain = zb::cf::CreateFromPlainPropertyList(bytes, size);
    if (reads.plain.Get() == nullptr)
        return false;
    std::string error;
    reads.document = zb::cf::CreateFromXMLPropertyListDocument(bytes, size, error);
    ZB_FUZZ_CHECK(reads.document.Get() != nullptr);
    return true;
}

void CheckAlike(CFPropertyListRef first, CFPropertyListRef second) {
    const std::string differences = zb::test::Differences(first, second);
    if (!differences.empty())
        std::fprintf(stderr, "%s", differences.c_str());
    ZB_FUZZ_CHECK(differences.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    BothReads reads;
    if (!ReadBoth(bytes, size, reads))
        return 0;
    CheckAlike(reads.plain.Get(), reads.document.Get());
    BothReads again;
    ZB_FUZZ_CHECK(ReadBoth(bytes, size, again));
    CheckAlike(again.document.Get(), again.plain.Get());
    return 0;
}
