// The cross-process objects that let the maker's applications on one machine find and start
// each other without a server.
//
// StandaloneApplication is the presence marker: an application holds one for as long as it
// runs, and any process asks IsLaunched with the same names whether it is running. The marker
// is a one-byte shared-memory object named from the application name, the optional sub-name
// and a fixed GUID text; a null and an empty sub-name name the same marker.
//
// ServerPortAndChannels is the shared record in which the servers of one machine publish the
// port each serves and the channels it offers, and from which any process reads the available
// sources. The record is the text of a 65536-byte shared-memory object: one line per entry,
// the port, ";", each channel followed by ",", then a line feed (9000;1,2, and a line feed).
// While its entry stands in the record, a publisher also holds the entry's publication marker
// (a 2-byte object named from the names and the entry's line), by which the next publication
// tells that a publisher ended without withdrawing its entry (killed, crashed) and drops the
// entry. So after any number of crashes a live server can still publish, and readers see the
// entries of ended publishers only until the next publication. Entries of programs that write
// the plain text without a marker are never dropped.
//
// Both take only objects of the calling user's own (root included): an object that another
// user made under the same name counts as one that cannot be opened. No call waits for another
// process's lock on an object longer than two seconds; what each call then does is said below.
#pragma once

#include "Common/SharedMemory.h"
#include "Common/ZbExport.h"

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DCQV {

class ZB_EXPORT StandaloneApplication {
public:
    // Creates the marker, or joins the one a running instance of the application holds (then
    // this instance is not its owner and never removes it). A marker left behind by a holder
    // that was killed or crashed is removed and made afresh, and this instance owns the new
    // one. Writes the outcome through `succeeded` when it is given; a null application name
    // fails and makes nothing. It fails too, holding no marker, when another user's object
    // has the marker's name, or when a process that is taking the marker over does not let go
    // of it within two seconds. A marker this instance made for a start that fails (no lock
    // could be had on it) is removed again.
    StandaloneApplication(const char* applicationName, const char* subName = nullptr,
                          bool* succeeded = nullptr);
    // Lets go of the marker; the owner removes its name.
    ~StandaloneApplication();
    StandaloneApplication(const StandaloneApplication&) = delete;
    StandaloneApplication& operator=(const StandaloneApplication&) = delete;

    // True when a marker for these names exists, can be mapped and is held by a live process
    // (this one included). False for a null application name and for another user's object.
    // Never creates a marker and never waits.
    static bool IsLaunched(const char* applicationName, const char* subName = nullptr);

    // Starts a companion application as a new instance, passing "-OUTPUTDEVICE"
    // "DirectConnection" "-HOSTPID" <hostProcessId> (and "-SHOWUI" "0" for the server
    // application). The name is matched without regard to case: "Brisola" starts the streaming
    // application, "Dunmere" the server application, any other name (the empty one included)
    // the titling application. A null hostProcessId gives an empty argument; `text` and `flag`
    // have no effect. True when the application's executable was started; false for a null
    // name, a hostProcessId that is not ASCII (nothing is started), an application that is not
    // installed, or an executable that cannot be run.
    static bool LaunchStandaloneApplication(const char* applicationName, const char* hostProcessId,
                                            const char* text, bool flag);

private:
    CSharedMemory marker_;
};

class ZB_EXPORT ServerPortAndChannels {
public:
    // Stores the names; touches no shared memory. With a null application name the object
    // publishes nothing (SetPortAndChannels is false).
    ServerPortAndChannels(const char* applicationName, const char* subName = nullptr);
    // Withdraws this object's entry (when the record was ever opened) and lets go of the record
    // and of the entry's publication marker. When the withdrawal fails, the marker is left
    // without a holder, so that the next publication drops the entry.
    ~ServerPortAndChannels();
    ServerPortAndChannels(const ServerPortAndChannels&) = delete;
    ServerPortAndChannels& operator=(const ServerPortAndChannels&) = delete;

    // Publishes (port, channels) as this object's entry: the first record entry with the port
    // this object published before leaves, and the new entry is appended at the end unless an
    // equal one is there already. A port of 0 or below withdraws the entry. Publishing the
    // entry published last returns true without touching the record. The record is rewritten
    // from what was read (dropping lines without a port or without channels, and the entries
    // whose publishers are provably gone). Every read-change-write holds an exclusive lock on
    // the record that all processes share, so concurrent publishers lose no entry; the
    // withdrawal that leaves the record without entries removes its name, whoever created it.
    // False, with the record, the registered state and the current entry unchanged, when no
    // application name was given, when the record or the entry's publication marker can be
    // neither created nor opened (another user's object under its name included), when a lock
    // is not had within two seconds, when the record was cut short under the mapping (the next
    // publication opens it afresh), or when the rewritten text would be longer than 65535
    // characters: a text is never stored cut. A failed publication leaves no object that it
    // made behind, and changes none that stood before.
    bool SetPortAndChannels(const std::pair<int, std::vector<int>>& entry);

    // The record's entries in order, without lines whose port is 0 or that have no channels;
    // empty when there is no record or no application name, when the record is another
    // user's, when its lock is not had within two seconds, or when it was cut short. A text
    // without a NUL (another program filled the segment) is read to the segment's end.
    // Creates nothing.
    static std::list<std::pair<int, std::vector<int>>>
    GetAvailableSources(const char* applicationName, const char* subName = nullptr);

private:
    bool registered_ = false;
    std::pair<int, std::vector<int>> current_;
    CSharedMemory record_;
    std::string applicationName_;
    std::string subName_;
    bool hasApplicationName_;
    // The publication marker of the entry this object published, held while it is registered.
    std::unique_ptr<CSharedMemory> publicationMarker_;
};

} // namespace DCQV
