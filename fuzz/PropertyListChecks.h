// The properties that every property list read from outside must have, shared by the
// harnesses of the XML and the binary form.
//
// Reading gives a list or, with a description, nothing; the immutable views and the mutable
// copies of one input hold the same values and are written alike; what was read can be written
// as XML unless it holds a text XML cannot carry (then both writes refuse it), that XML reads
// back, and writing it again gives the same bytes (a write-read-write round trip is a fixed
// point). The binary form writes every list read, alike for views and copies; it reads back as a
// list whose XML and binary forms are those of the original (a fixed point too).
#pragma once

#include "FuzzCheck.h"

#include "Common/Mac/AutoRef.h"

#include "CoreFoundation/CFPropertyListFormats.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zb::fuzz {

inline AutoRelease<CFPropertyListRef> ReadPropertyList(const std::string& bytes,
                                                       CFOptionFlags options) {
    AutoRelease<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                             static_cast<CFIndex>(bytes.size())));
    ZB_FUZZ_CHECK(data.Get() != nullptr);
    CFStringRef error = nullptr;
    AutoRelease<CFPropertyListRef> list(
        CFPropertyListCreateFromXMLData(nullptr, data.Get(), options, &error));
    AutoRelease<CFStringRef> errorHolder(error);
    ZB_FUZZ_CHECK((list.Get() == nullptr) == (error != nullptr));
    return list;
}

inline std::optional<std::string> WrittenXml(CFPropertyListRef list) {
    AutoRelease<CFDataRef> xml(CFPropertyListCreateXMLData(nullptr, list));
    if (xml.Get() == nullptr)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(xml.Get())),
                       static_cast<size_t>(CFDataGetLength(xml.Get())));
}

inline std::optional<std::string> WrittenBinary(CFPropertyListRef list) {
    AutoRelease<CFDataRef> binary(
        zb::cf::CreatePropertyListData(list, zb::cf::PropertyListFormat::Binary, nullptr));
    if (binary.Get() == nullptr)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(binary.Get())),
                       static_cast<size_t>(CFDataGetLength(binary.Get())));
}

inline void CheckPropertyListInput(const std::string& bytes) {
    const AutoRelease<CFPropertyListRef> view = ReadPropertyList(bytes, kCFPropertyListImmutable);
    const AutoRelease<CFPropertyListRef> copy =
        ReadPropertyList(bytes, kCFPropertyListMutableContainers);
    ZB_FUZZ_CHECK((view.Get() == nullptr) == (copy.Get() == nullptr));
    if (view.Get() == nullptr)
        return;
    const std::optional<std::string> xml = WrittenXml(view.Get());
    ZB_FUZZ_CHECK(WrittenXml(copy.Get()) == xml);
    const std::optional<std::string> binary = WrittenBinary(view.Get());
    ZB_FUZZ_CHECK(binary.has_value());
    ZB_FUZZ_CHECK(WrittenBinary(copy.Get()) == binary);
    const AutoRelease<CFPropertyListRef> fromBinary =
        ReadPropertyList(*binary, kCFPropertyListImmutable);
    ZB_FUZZ_CHECK(fromBinary.Get() != nullptr);
    ZB_FUZZ_CHECK(WrittenBinary(fromBinary.Get()) == binary);
    ZB_FUZZ_CHECK(WrittenXml(fromBinary.Get()) == xml);
    if (!xml)
        return;
    const AutoRelease<CFPropertyListRef> reread = ReadPropertyList(*xml, kCFPropertyListImmutable);
    ZB_FUZZ_CHECK(reread.Get() != nullptr);
    ZB_FUZZ_CHECK(WrittenXml(reread.Get()) == xml);
}

} // namespace zb::fuzz
