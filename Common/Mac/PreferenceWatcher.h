// PreferenceWatcher: tells a program that a preference it reads has changed, whoever changed it
// (another program through the store, zbprefs, an administrator's editor) and however.
//
// A watch names a key and one value name (Watch), or a whole key (WatchKey: each of its names),
// read through the search order of RegistryHelper's reads (scratch, user, local, network: both
// domains), or in one folder alone (WatchAtPath, WatchKeyAtPath, as the AtPath reads). It reports
// an entry when what a read of it gives now differs from what the watch last reported (at first:
// from what a read gave when the watch was made): a value that appears, changes or disappears, a
// subkey whose values do. What no read can see reports nothing: a value hidden by an earlier
// place, a file rewritten with the same content, a change of the place that answers alone.
//
// An entry is what a read of a value of its name gives (GetRegistryKey: the first string entry
// in the search order, even an empty one); when no place holds it as a value, what a read of a
// subkey of that name gives (GetRegistrySubkeyValues: the first dictionary, its string values
// with a name); else it is absent. A report is taken through the store's own reads at the time
// it is made (the same places, scratch rule, reader and cache of parsed files), so its value is
// exactly what a read then returns; it names the place that answers and the path of its file.
// A whole-key watch reports each name of the key (the names of string and dictionary entries of
// every place's file, the empty name included) on its own.
//
// Folders are watched (inotify), never files, so that a file written in place, replaced by a
// rename (as the store's own changes are), removed, made again, or given another owner or mode
// (which a /tmp file's trust and every file's readability depend on) is seen; a place's folder
// that does not exist yet is watched through its nearest existing parent and taken up as it
// appears, so a folder and file made after the watch began are reported. When the kernel's
// event queue overflows (events were lost), every watch is read again and only real differences
// are reported.
//
// Bursts are coalesced: the entries that events touched are read again kCoalescingDelay (50 ms)
// after the last event of a burst, and at most kCoalescingLimit (250 ms) after its first event,
// so a reader gets the final value of a quick series of changes, not every step. A single change
// is reported about 50 ms after it; a change that goes on longer, at least every 250 ms.
// SetCoalescing changes both (0 reads again at once). A report gives the entry as it is when it
// is read: a file that a writer leaves half-written in place for longer than the delay is read
// half-written (and then counts as absent, as for every read).
//
// Any event loop: Descriptor() is the one descriptor to poll for reading; it becomes readable
// when events wait or a coalescing delay has run out. Dispatch() takes what is ready, never
// waits, reads what is due and makes the callbacks. With GLib (the launcher's main loop):
//
//     gboolean OnPreferences(gint, GIOCondition, gpointer watcher) {
//         static_cast<PreferenceWatcher*>(watcher)->Dispatch();
//         return G_SOURCE_CONTINUE;
//     }
//     g_unix_fd_add(watcher.Descriptor(), G_IO_IN, OnPreferences, &watcher);
//
// With poll (or epoll, or Qt's QSocketNotifier on the same descriptor):
//
//     PreferenceWatcher watcher;
//     watcher.Watch("My App/Settings", "Colour", [](const PreferenceChange& change) {
//         ShowColour(change.kind == PreferenceChange::Kind::Value ? change.value : "blue");
//     });
//     pollfd ready = {watcher.Descriptor(), POLLIN, 0};
//     while (poll(&ready, 1, -1) >= 0)
//         watcher.Dispatch();
//
// Or Start() makes a thread of the watcher's own that polls and dispatches until Stop().
//
// Threads. Callbacks run on the thread that calls Dispatch() (after Start(), the watcher's own
// thread), one at a time: the reports of one dispatch in the order of the watches' ids, a
// whole-key watch's names in ZbString's order. A callback may make watches and Cancel any, its
// own included; a watch cancelled is called back no more, even for a report of the same
// dispatch. Every member may be called from any thread, with three exceptions: the destructor
// and Stop() never from a callback (they wait for the watcher's thread), Dispatch() not while
// Start()'s thread runs nor from a callback (it returns -1 then). Cancel() called on another
// thread while that watch's callback runs returns only once it has returned, so that what the
// callback uses may go right after (the callback must then not wait for anything that the
// cancelling thread holds). A callback must not throw: it is called as from a noexcept
// function (an exception ends the program).
//
// Errors are given when a watch is made, never as a silent watch that never fires: the watch's
// id is 0 and the Failure (when asked for) holds the kind and a text that names the folder.
// NotOpen: the watcher has no kernel instance (the system refused inotify_init1, the timer or the
// set that carries both: for inotify_init1, EMFILE when the user's instances are used up,
// fs.inotify.max_user_instances); BadArgument: a key, name or folder holding NUL or not valid
// UTF-8, an AtPath folder that is not an absolute path, or a null callback; NoPlace: a key that
// names no file of its own (nothing in it that normalisation keeps, so it would share the
// vendor's empty-named file) or a file name or path longer than the system accepts; WatchLimit:
// the user's inotify watches are used up (fs.inotify.max_user_watches); Denied: a place's folder
// (or, while it is missing, its nearest existing parent) may not be read; Failed: any other
// refusal of the system (its text says which). A failed watch leaves no kernel watch of its own.
//
// Resources: one inotify instance, one timer and the set of both per watcher, one kernel watch
// per distinct folder watched (places of several watches share theirs); Cancel frees those no
// other watch uses, and the destructor every one.
//
// Limits: the places' paths are those of the environment when the watch is made (HOME,
// XDG_CONFIG_HOME, XDG_CONFIG_DIRS). A key file that is a symbolic link is seen to change when
// the link does, not when the file it leads to does. A folder on a place's path is followed from
// its nearest existing parent down; one replaced by a rename of a folder above that parent is
// not (one removed is: the watch goes up to the nearest parent that exists and waits again).
#pragma once

#include "Common/ZbExport.h"
#include "Common/ZbString.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// One reported entry: the new state that a read gives.
struct PreferenceChange {
    enum class Kind {
        Absent, // no place holds the name as a value or as a subkey
        Value,  // a text: `value`
        Subkey, // a subkey: `subkeyValues`
    };
    uint64_t watch = 0; // the watch's id
    ZbString key;       // the key as the watch was given it
    ZbString name;      // the entry's name
    Kind kind = Kind::Absent;
    ZbString value;                            // Kind::Value
    std::map<ZbString, ZbString> subkeyValues; // Kind::Subkey, as GetRegistrySubkeyValues gives
    // The place that answers: "scratch", "user", "local", "network", or "folder" for an AtPath
    // watch; "" when absent. `path` is its file.
    const char* place = "";
    ZbString path;
};

class ZB_EXPORT PreferenceWatcher {
public:
    using WatchId = uint64_t; // 0 is never a watch
    using Callback = std::function<void(const PreferenceChange&)>;

    enum class Error { None, NotOpen, BadArgument, NoPlace, WatchLimit, Denied, Failed };
    struct Failure {
        Error error = Error::None;
        ZbString text;
    };

    static constexpr std::chrono::milliseconds kCoalescingDelay{50};
    static constexpr std::chrono::milliseconds kCoalescingLimit{250};

    // Opens the kernel instance; when the system refuses it, every Watch fails with NotOpen and
    // Descriptor() is -1.
    PreferenceWatcher();
    // Stops the thread (Start), ends every watch and frees every kernel watch.
    ~PreferenceWatcher();
    PreferenceWatcher(const PreferenceWatcher&) = delete;
    PreferenceWatcher& operator=(const PreferenceWatcher&) = delete;

    // A value (or subkey) `name` of `key` in the search order.
    WatchId Watch(const ZbString& key, const ZbString& name, Callback callback,
                  Failure* failure = nullptr);
    // Every name of `key` in the search order.
    WatchId WatchKey(const ZbString& key, Callback callback, Failure* failure = nullptr);
    // The same in the key's file in `folder` (an absolute path) alone.
    WatchId WatchAtPath(const ZbString& key, const ZbString& name, const ZbString& folder,
                        Callback callback, Failure* failure = nullptr);
    WatchId WatchKeyAtPath(const ZbString& key, const ZbString& folder, Callback callback,
                           Failure* failure = nullptr);
    // Ends a watch; false for one that is not (or no longer) made.
    bool Cancel(WatchId watch);

    // The descriptor to poll for reading; -1 when the watcher has no kernel instance.
    int Descriptor() const;
    // Takes what is ready without waiting and calls back; the number of callbacks made, or -1
    // when called from a callback, while Start()'s thread runs, or without a kernel instance.
    int Dispatch();

    // Runs the poll and the dispatch on a thread of the watcher's own, until Stop(); false (the
    // failure says why) when it runs already or no thread or wake-up descriptor can be had.
    bool Start(Failure* failure = nullptr);
    // Ends that thread after its callback in progress; nothing when it does not run.
    void Stop();

    // The coalescing delay after the last event of a burst, and its limit after the first (at
    // least the delay); 0 and 0 read again at once.
    void SetCoalescing(std::chrono::milliseconds delay, std::chrono::milliseconds limit);

private:
    struct State;
    std::unique_ptr<State> state_;
};
