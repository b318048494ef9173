// Companion application launching of DCQV::StandaloneApplication, through Launch Services.
#include "DirectConnect/Source/CompanionLaunch.h"

#include "Common/InstallPaths.h"
#include "Common/Mac/AutoRef.h"
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <strings.h>

namespace DCQV {
namespace internal {
namespace {

struct CompanionApplication {
    const char* applicationName;
    const char* bundlePath;
    // How many leading elements of the shared argument array this companion receives: 4 ends after
    // the process id, 6 adds "-SHOWUI" "0".
    CFIndex argumentCount;
};

// Matched without regard to case, in this order; any other name starts the titling application.
constexpr CompanionApplication kCompanionTable[] = {
    {"Brisola", zb::install::kBrisolaApplicationPath, 4},
    {"Dunmere", zb::install::kDunmereApplicationPath, 6},
};
// The null name is never compared, because SelectCompanion searches only the table and returns
// this entry after the loop.
constexpr CompanionApplication kTitlingApplication = {nullptr, zb::install::kQuorvelApplicationPath,
                                                      4};

CompanionApplication SelectCompanion(const char* applicationName) {
    for (const CompanionApplication& companion : kCompanionTable)
        if (::strcasecmp(applicationName, companion.applicationName) == 0)
            return companion;
    return kTitlingApplication;
}

} // namespace

bool LaunchStandaloneApplicationAtRoot(const std::string& root, const char* applicationName,
                                       const char* hostProcessId) {
    // This check must come before SelectCompanion, since strcasecmp cannot take a null pointer.
    if (applicationName == nullptr)
        return false;
    const CompanionApplication companion = SelectCompanion(applicationName);

    // A process id text that is not ASCII makes no string, and nothing is started.
    const AutoRelease<CFStringRef> processId(CFStringCreateWithCString(
        kCFAllocatorDefault, hostProcessId != nullptr ? hostProcessId : "",
        kCFStringEncodingASCII));
    if (!processId)
        return false;

    // The root and the install path are joined with no separator added. FSPathMakeRef succeeds
    // only for a path that exists, so a companion that is not installed ends the launch here.
    FSRef application;
    const std::string bundlePath = root + companion.bundlePath;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(bundlePath.c_str()), &application, nullptr) !=
        noErr)
        return false;

    // The order matters, because argumentCount takes a prefix of this array: each option must stay
    // directly before its value, and arguments meant for only some companions must stay at the
    // end.
    const void* arguments[] = {CFSTR("-OUTPUTDEVICE"), CFSTR("DirectConnection"), CFSTR("-HOSTPID"),
                               processId.Get(),        CFSTR("-SHOWUI"),          CFSTR("0")};
    const AutoRelease<CFArrayRef> argumentList(CFArrayCreate(
        kCFAllocatorDefault, arguments, companion.argumentCount, &kCFTypeArrayCallBacks));
    if (!argumentList)
        return false;

    LSApplicationParameters parameters = {};
    parameters.version = 0;
    // A new instance is started even when the application is already running, and the call does
    // not wait for it to finish launching, so a true result does not mean the companion is ready.
    parameters.flags = kLSLaunchNewInstance | kLSLaunchAsync | kLSLaunchDontAddToRecents;
    parameters.application = &application;
    parameters.asyncLaunchRefCon = nullptr;
    parameters.environment = nullptr;
    parameters.argv = argumentList.Get();
    parameters.initialEvent = nullptr;
    ProcessSerialNumber process;
    return LSOpenApplication(&parameters, &process) == noErr;
}

std::vector<std::string> CompanionApplicationNames() {
    std::vector<std::string> names;
    // Only table rows are listed; the titling entry has a null name, from which no std::string may
    // be built.
    for (const CompanionApplication& companion : kCompanionTable)
        names.emplace_back(companion.applicationName);
    return names;
}

} // namespace internal

bool StandaloneApplication::LaunchStandaloneApplication(const char* applicationName,
                                                        const char* hostProcessId, const char*,
                                                        bool) {
    // The empty root leaves the install paths as they stand, and the two unnamed parameters are
    // dropped.
    return internal::LaunchStandaloneApplicationAtRoot("", applicationName, hostProcessId);
}

} // namespace DCQV
