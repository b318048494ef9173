/*
 * Joins up to three texts into one object name: "App", sub-name "Sub" and GUID text "G" give
 * "App_GSub".
 */
#include "DirectConnect/Source/CrossProcessNames.h"

namespace DCQV::internal {

std::string MakeUniqName(const char* applicationName, const char* subName, const char* guidText) {
    std::string name = applicationName != nullptr ? applicationName : "";
    name += '_';
    if (guidText != nullptr)
        name += guidText;
    if (subName != nullptr)
        name += subName;
    return name;
}

} // namespace DCQV::internal
