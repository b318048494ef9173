// The cross-process objects that let the maker's applications on one machine find and start
// each other without a server.
//
// StandaloneApplication is the presence marker: an application holds one for as long as it
// runs, and any process asks IsLaunched with the same names whether it is running. The marker
// is a one-byte shared-memory object named from the application name, the optional sub-name
// and a fixed GUID text; a null and an empty sub-name name the same marker.
#pragma once

#include "Common/SharedMemory.h"

namespace DCQV {

class StandaloneApplication {
public:
    // Creates the marker, or joins the one a running instance of the application holds (then
    // this instance is not its owner and never removes it). A marker left behind by a holder
    // that was killed or crashed is removed and made afresh, and this instance owns the new
    // one. Writes the outcome through `succeeded` when it is given; a null application name
    // fails and makes nothing.
    StandaloneApplication(const char* applicationName, const char* subName = nullptr,
                          bool* succeeded = nullptr);
    // Lets go of the marker; the owner removes its name.
    ~StandaloneApplication();
    StandaloneApplication(const StandaloneApplication&) = delete;
    StandaloneApplication& operator=(const StandaloneApplication&) = delete;

    // True when a marker for these names exists, can be mapped and is held by a live process
    // (this one included). False for a null application name. Never creates a marker.
    static bool IsLaunched(const char* applicationName, const char* subName = nullptr);

    // Starts a companion application as a new instance, passing "-OUTPUTDEVICE"
    // "DirectConnection" "-HOSTPID" <hostProcessId> (and "-SHOWUI" "0" for the server
    // application). The name is matched without regard to case: "Brisola" starts the streaming
    // application, "Dunmere" the server application, any other name (the empty one included)
    // the titling application. A null hostProcessId gives an empty argument; `text` and `flag`
    // have no effect. True when the application's executable was started; false for a null
    // name, an application that is not installed, or an executable that cannot be run.
    static bool LaunchStandaloneApplication(const char* applicationName, const char* hostProcessId,
                                            const char* text, bool flag);

private:
    CSharedMemory marker_;
};

} // namespace DCQV
