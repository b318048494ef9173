// Names of the cross-process objects, internal to DirectConnect/Source.
//
// Every presence marker and server record is named by the same rule, so that processes that
// pass the same application name and sub-name meet in the same object.
#pragma once

#include <string>

namespace DCQV::internal {

// Names the presence markers.
inline constexpr char kMarkerGuidText[] = "AFF11E8D_95AB_4B8B_97AD_74E4B3330A31";
// Names the server port and channels records.
inline constexpr char kRecordGuidText[] = "7CFFCE4C_4F5E_4295_A116_0D69C6087354";
// Names the publication markers of the records' entries (RecordLiveness.h).
inline constexpr char kPublicationGuidText[] = "3DB27352_4768_4ABE_8DB8_352C3456D73F";

// The application name, "_", the GUID text, then the sub-name when it is given and not empty;
// nothing separates the GUID text from the sub-name. A null application name or GUID text
// counts as empty.
std::string MakeUniqName(const char* applicationName, const char* subName, const char* guidText);

} // namespace DCQV::internal
