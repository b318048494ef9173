// PreferenceWatcher: the places' files of each watch, their folders watched for changes
// (FolderChanges), the coalescing of bursts, the reads of the entries and the callbacks.
#include "Common/Mac/PreferenceWatcher.h"

#include "Common/Mac/AutoRef.h"
#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/PreferencePlaces.h"
#include "Common/Mac/PreferencesCache.h"
#include "Common/Mac/RegistryTexts.h"
#include "Common/Mac/RegistryValues.h"

#include "Platform/Posix/EventCounter.h"
#include "Platform/Posix/FolderChanges.h"
#include "Platform/Posix/Poll.h"

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using FolderId = zb::posix::FolderChanges::FolderId;
using Kind = PreferenceChange::Kind;
using Error = PreferenceWatcher::Error;

// The GNU strerror_r returns the text, which need not be in `buffer`, so the returned pointer is
// what becomes the string.
std::string ErrorText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// One place's file of a watch: the folder watched and the entry name its events carry.
struct PlaceFile {
    // Kept as a bare pointer and handed on into each report, so it must name text that outlives
    // the watch, as a string literal does.
    const char* place = "";
    std::string path;
    std::string folder;
    // The last component of `path`; an event matches the file only when it carries exactly this
    // name.
    std::string name;
    // Below zero while the folder is not watched; ReleaseFolders skips such a file and sets -1
    // again after a release, so a folder is not released twice.
    FolderId folderId = -1;
};

// What a read of an entry gives; `place` and `path` say where, and are not part of what a read
// sees (a change of the place that answers alone is no change).
struct Entry {
    Kind kind = Kind::Absent;
    ZbString value;
    std::map<ZbString, ZbString> subkeyValues;
    const char* place = "";
    ZbString path;
};

// Decides whether a difference is worth a report. A value "blue" that moves from the user's file
// to the local one reads alike, so nothing is reported, though the stored place and path are
// renewed.
bool ReadsAlike(const Entry& a, const Entry& b) {
    return a.kind == b.kind && a.value == b.value && a.subkeyValues == b.subkeyValues;
}

using Entries = std::map<ZbString, Entry>;

// A watch as State keeps it. The makers fill in the key, name and callback, Add the strings and
// files, and ReadEntries the entries last seen.
struct WatchRecord {
    ZbString key;
    bool wholeKey = false;
    ZbString name;
    // `name` as a CFString for the dictionary lookups, made once in Add; it stays null for a
    // whole-key watch, which takes its names from the files.
    AutoRelease<CFStringRef> nameString;
    std::vector<PlaceFile> files;
    // The baseline of the next comparison, replaced as a whole at each reading. A name missing
    // here was absent when last read.
    Entries reported; // present entries only
    // Shared, so that Deliver can hold the function while it runs even if the callback cancels its
    // own watch and the record is erased.
    std::shared_ptr<const PreferenceWatcher::Callback> callback;
    // Set by events and cleared by ReadTouched; it says only that the files may differ, not that
    // an entry does.
    bool touched = false;
};

// The root dictionaries of a watch's files, in the search order, read as the store reads them.
std::vector<AutoRelease<CFDictionaryRef>> ReadRoots(const WatchRecord& watch) {
    // One slot for each file, with null kept for a file that gave no dictionary: EntryOf uses the
    // same index for `roots` and `watch.files`, so leaving a slot out would report the wrong
    // place.
    std::vector<AutoRelease<CFDictionaryRef>> roots;
    roots.reserve(watch.files.size());
    for (const PlaceFile& file : watch.files)
        roots.emplace_back(PreferencesCache::Read(file.path).root.Detach());
    return roots;
}

// The value read of `name` (the first place whose file holds a string), else its subkey read.
Entry EntryOf(const WatchRecord& watch, const std::vector<AutoRelease<CFDictionaryRef>>& roots,
              CFStringRef name) {
    Entry entry;
    // Every place is asked for a string before any is asked for a dictionary. With a dictionary
    // "Colour" in scratch and a string "Colour" in network, the entry is the network's value, not
    // the scratch subkey.
    for (size_t i = 0; i < roots.size(); ++i) {
        if (CFStringRef value = PreferenceFiles::ValueIn(roots[i].Get(), name)) {
            entry.kind = Kind::Value;
            entry.value = RegistryValues::TextOf(value);
            entry.place = watch.files[i].place;
            entry.path = ZbString(watch.files[i].path.c_str());
            return entry;
        }
    }
    for (size_t i = 0; i < roots.size(); ++i) {
        if (CFDictionaryRef subkey = PreferenceFiles::SubkeyIn(roots[i].Get(), name)) {
            entry.kind = Kind::Subkey;
            entry.subkeyValues = RegistryValues::SubkeyValuesOf(subkey);
            entry.place = watch.files[i].place;
            entry.path = ZbString(watch.files[i].path.c_str());
            return entry;
        }
    }
    // Neither pass found the name, so the entry keeps its defaults: absent, with an empty place
    // and path.
    return entry;
}

// Reads all the files once and takes every entry from that one set of roots, so the names of a
// whole-key watch are judged against the same state of the files. Absent names are left out of the
// result.
Entries ReadEntries(const WatchRecord& watch) {
    Entries entries;
    const std::vector<AutoRelease<CFDictionaryRef>> roots = ReadRoots(watch);
    // The names gathered from the files are borrowed, not retained; `roots` owns the dictionaries
    // that hold them and must live until the loop below is done.
    std::vector<CFStringRef> names;
    if (watch.wholeKey) {
        for (const AutoRelease<CFDictionaryRef>& root : roots) {
            if (!root)
                continue;
            // The applier is a plain C function pointer, so the lambda captures nothing and gets
            // the list through `context`. Entries that are neither strings nor dictionaries are
            // passed over, since no read would give them.
            CFDictionaryApplyFunction(
                root.Get(),
                [](const void* name, const void* value, void* context) {
                    const CFTypeID type = CFGetTypeID(value);
                    if (CFGetTypeID(name) == CFStringGetTypeID() &&
                        (type == CFStringGetTypeID() || type == CFDictionaryGetTypeID()))
                        static_cast<std::vector<CFStringRef>*>(context)->push_back(
                            static_cast<CFStringRef>(name));
                },
                &names);
        }
    } else {
        names.push_back(watch.nameString.Get());
    }
    for (CFStringRef name : names) {
        ZbString text = watch.wholeKey ? RegistryValues::TextOf(name) : watch.name;
        // A name held by several places' files is gathered once for each; EntryOf has already
        // searched all the places for it, so one entry is enough.
        if (entries.count(text) != 0)
            continue;
        Entry entry = EntryOf(watch, roots, name);
        if (entry.kind != Kind::Absent)
            entries.emplace(std::move(text), std::move(entry));
    }
    return entries;
}

// Puts the watch's key and id together with an entry. For an entry that went, the caller passes a
// default Entry, which gives Kind::Absent with an empty value, place and path.
PreferenceChange ChangeOf(PreferenceWatcher::WatchId id, const WatchRecord& watch,
                          const ZbString& name, const Entry& entry) {
    PreferenceChange change;
    change.watch = id;
    change.key = watch.key;
    change.name = name;
    change.kind = entry.kind;
    change.value = entry.value;
    change.subkeyValues = entry.subkeyValues;
    change.place = entry.place;
    change.path = entry.path;
    return change;
}

// The entries that read otherwise than last reported, as changes (absent for those that went).
void AddDifferences(PreferenceWatcher::WatchId id, const WatchRecord& watch, const Entries& now,
                    std::vector<PreferenceChange>& changes) {
    const Entry absent;
    auto before = watch.reported.begin();
    auto after = now.begin();
    // Both maps are sorted by name, so one walk in step finds every difference. With {a, c}
    // reported and {a, b} now, `a` is compared, `b` is new because it sorts before `c`, and `c` is
    // then reported absent.
    while (before != watch.reported.end() || after != now.end()) {
        if (after == now.end() ||
            (before != watch.reported.end() && before->first < after->first)) {
            changes.push_back(ChangeOf(id, watch, before->first, absent));
            ++before;
        } else if (before == watch.reported.end() || after->first < before->first) {
            changes.push_back(ChangeOf(id, watch, after->first, after->second));
            ++after;
        } else {
            if (!ReadsAlike(before->second, after->second))
                changes.push_back(ChangeOf(id, watch, after->first, after->second));
            ++before;
            ++after;
        }
    }
}

// The caller may pass no Failure, in which case the reason is dropped and only the returned 0 or
// false tells of it.
void Fill(PreferenceWatcher::Failure* failure, Error error, const std::string& text) {
    if (failure != nullptr) {
        failure->error = error;
        failure->text = ZbString(text.data(), text.size());
    }
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

// Everything behind the public class. An event goes from Collect through Touch, which marks
// watches, to Due, which decides when, to ReadTouched, which makes the reports; Deliver then calls
// back without `mutex`, so that callbacks can make and cancel watches.
struct PreferenceWatcher::State {
    // Serialises the dispatches (their reading and their callbacks); taken before `mutex`.
    std::mutex dispatching;
    std::mutex mutex;
    // Notified after each callback; Cancel waits on it for a callback that runs on another thread.
    std::condition_variable callbackEnded;
    zb::posix::FolderChanges changes;
    std::map<WatchId, WatchRecord> watches;
    // The watches of each folder, by the entry names their events carry.
    std::map<FolderId, std::map<std::string, std::set<WatchId>, std::less<>>> byFile;
    // Starts at 1 because 0 stands for a failed watch, and in `inCallback` for no callback.
    WatchId nextId = 1;

    Clock::duration delay = kCoalescingDelay;
    Clock::duration limit = kCoalescingLimit;
    // True from the first event that touches a watch until ReadTouched; `burstStart` and
    // `lastEvent` mean something only while it is set.
    bool pending = false;
    Clock::time_point burstStart;
    Clock::time_point lastEvent;

    // The watch whose callback runs now, or 0. It is guarded by `mutex` together with
    // `callbackThread`, and Cancel reads the two to see whether it has to wait.
    WatchId inCallback = 0;
    std::thread::id callbackThread;
    // The thread inside Deliver. It is atomic because Dispatch compares it before taking any lock:
    // a nested call would otherwise lock `dispatching` a second time on the same thread.
    std::atomic<std::thread::id> deliveringThread{};

    std::thread thread;
    // Set while Start()'s thread exists, and kept until Stop has joined it, so that Dispatch
    // refuses during the whole of that time.
    std::atomic<std::thread::id> ownThread{};
    zb::posix::ScopedFd stop;

    WatchId Add(WatchRecord watch, const ZbString* folder, Failure* failure);
    bool PlaceFiles(WatchRecord& watch, const ZbString* folder, Failure* failure);
    // From here to ReadTouched the members expect the caller to hold `mutex`. Collect takes it
    // itself, and Deliver takes it only around its bookkeeping, never around a callback.
    bool WatchFolders(WatchRecord& watch, Failure* failure);
    void ReleaseFolders(WatchId id, WatchRecord& watch, size_t count);
    void Touch(FolderId folder, std::string_view name);
    void TouchAll();
    bool Due();
    std::vector<PreferenceChange> ReadTouched();
    std::vector<PreferenceChange> Collect();
    int Deliver(const std::vector<PreferenceChange>& changes);
    void Run();
};

// The files a watch reads, in the search order or in the folder alone.
bool PreferenceWatcher::State::PlaceFiles(WatchRecord& watch, const ZbString* folder,
                                          Failure* failure) {
    // `file` owns the name that the walk below uses, so it stays alive until the end of the
    // function.
    const PreferenceNames::KeyFile file(watch.key.ConstData());
    if (file.normalizedKey[0] == '\0') {
        Fill(failure, Error::NoPlace,
             "the key " + Quoted(watch.key.ConstData()) +
                 " has no letter, digit, \"-\", \".\", \"_\", \"/\" or \"\\\" to name a file of "
                 "its own");
        return false;
    }
    // NAME_MAX counts bytes without the terminating NUL, so on Linux a name of 255 bytes passes
    // and one of 256 is refused.
    if (std::strlen(file.fileName) > NAME_MAX) {
        Fill(failure, Error::NoPlace,
             "the file name of the key " + Quoted(watch.key.ConstData()) +
                 " is longer than the system allows, so no place can hold it");
        return false;
    }
    const auto add = [&watch](const char* place, const std::string& path) {
        PlaceFile placeFile;
        placeFile.place = place;
        placeFile.path = path;
        const size_t slash = path.rfind('/');
        // "/home/u/x" splits into "/home/u" and "x"; for "/x" the slash is at 0 and the folder
        // must be "/", not an empty string. A path without a slash ends up whole in both parts and
        // is refused by the check below.
        placeFile.folder = slash == 0 ? "/" : path.substr(0, slash);
        placeFile.name = path.substr(slash + 1);
        watch.files.push_back(std::move(placeFile));
    };
    if (folder == nullptr) {
        PreferencePlaces::ForEachNamedPlacePath(
            file.fileName, [&](const char* place, const std::string& path, bool) {
                add(place, path);
                // False keeps the walk going: a watch needs the files of all the places, not the
                // first that answers, since a change in any of them can alter what a read gives.
                return false;
            });
    } else {
        if (folder->IsEmpty() || (*folder)[0] != '/') {
            Fill(failure, Error::BadArgument,
                 "the folder " + Quoted(folder->ConstData()) + " is not an absolute path");
            return false;
        }
        AutoRelease<CFStringRef> folderPath(folder->CreateCFString());
        AutoRelease<CFStringRef> fileName(
            CFStringCreateWithCString(kCFAllocatorDefault, file.fileName, kCFStringEncodingUTF8));
        AutoRelease<CFURLRef> folderURL(
            folderPath ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, folderPath.Get(),
                                                       kCFURLPOSIXPathStyle, true)
                       : nullptr);
        const std::string path = PreferencePlaces::FilePath(folderURL.Get(), fileName.Get());
        if (!path.empty())
            add("folder", path);
    }
    // Run for both kinds of watch before any folder is watched, so a refusal here has nothing to
    // undo. PATH_MAX includes the terminating NUL, hence `>=`.
    for (const PlaceFile& placeFile : watch.files) {
        if (placeFile.path.empty() || placeFile.path.size() >= PATH_MAX ||
            placeFile.path[0] != '/') {
            Fill(failure, Error::NoPlace,
                 "the path " + Quoted(placeFile.path) +
                     " of the key's file is not one the "
                     "system accepts");
            return false;
        }
    }
    if (watch.files.empty()) {
        Fill(failure, Error::NoPlace,
             "the key " + Quoted(watch.key.ConstData()) + " names no place to read");
        return false;
    }
    return true;
}

// Undoes WatchFolders for the first `count` files: takes the id out of `byFile`, drops names and
// folders left with no watch, and answers each successful Watch of a folder with one Release.
void PreferenceWatcher::State::ReleaseFolders(WatchId id, WatchRecord& watch, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        PlaceFile& file = watch.files[i];
        if (file.folderId < 0)
            continue;
        const auto folder = byFile.find(file.folderId);
        if (folder != byFile.end()) {
            const auto name = folder->second.find(file.name);
            if (name != folder->second.end()) {
                name->second.erase(id);
                if (name->second.empty())
                    folder->second.erase(name);
            }
            if (folder->second.empty())
                byFile.erase(folder);
        }
        changes.Release(file.folderId);
        file.folderId = -1;
    }
}

bool PreferenceWatcher::State::WatchFolders(WatchRecord& watch, Failure* failure) {
    // The id that Add will give the watch. It is used up only once Add has succeeded, and `mutex`
    // is held from here to there, so no other watch can take it; a failed Add leaves it for the
    // next.
    const WatchId id = nextId;
    for (size_t i = 0; i < watch.files.size(); ++i) {
        PlaceFile& file = watch.files[i];
        file.folderId = changes.Watch(file.folder);
        if (file.folderId < 0) {
            // Saved first, because the releases below may make system calls that change errno.
            const int error = errno;
            // File `i` itself got no watch, so only those before it are released. If the third
            // folder fails, i is 2 and files 0 and 1 are let go.
            ReleaseFolders(id, watch, i);
            if (error == ENOSPC)
                Fill(failure, Error::WatchLimit,
                     "the user's inotify watches are used up (fs.inotify.max_user_watches) "
                     "watching " +
                         Quoted(file.folder));
            else if (error == EACCES || error == EPERM)
                Fill(failure, Error::Denied,
                     "cannot watch " + Quoted(file.folder) +
                         " (or, while it is missing, the nearest folder above it): " +
                         ErrorText(error));
            else
                Fill(failure, Error::Failed,
                     "cannot watch " + Quoted(file.folder) + ": " + ErrorText(error));
            return false;
        }
        byFile[file.folderId][file.name].insert(id);
    }
    return true;
}

// The checks that need no shared state come first, without the lock. Then the folders are watched
// and the first reading taken under `mutex`, so no event is handled for a half-made watch. It
// returns 0 with `failure` filled in, or the new id.
PreferenceWatcher::WatchId PreferenceWatcher::State::Add(WatchRecord watch, const ZbString* folder,
                                                         Failure* failure) {
    using RegistryTexts::AnyHoldsNul;
    if (!watch.callback || !*watch.callback) {
        Fill(failure, Error::BadArgument, "a watch needs a callback");
        return 0;
    }
    // Must come before PlaceFiles, which passes the key on as a C string: a key with a NUL inside
    // would be cut there and name another key's file.
    if (AnyHoldsNul(watch.key, watch.name) || (folder != nullptr && AnyHoldsNul(*folder))) {
        Fill(failure, Error::BadArgument, "a key, name or folder holds a NUL character");
        return 0;
    }
    AutoRelease<CFStringRef> keyString(watch.key.CreateCFString());
    if (!watch.wholeKey)
        watch.nameString = watch.name.CreateCFString();
    // Made only to find out whether the folder's text converts; PlaceFiles makes its own string
    // for the URL.
    AutoRelease<CFStringRef> folderString(folder != nullptr ? folder->CreateCFString() : nullptr);
    if (!keyString || (!watch.wholeKey && !watch.nameString) ||
        (folder != nullptr && !folderString)) {
        Fill(failure, Error::BadArgument, "a key, name or folder is not valid UTF-8");
        return 0;
    }
    if (!PlaceFiles(watch, folder, failure))
        return 0;

    std::unique_lock<std::mutex> lock(mutex);
    if (!changes.IsOpen()) {
        const zb::posix::FolderChanges::Failure open = changes.OpenFailure();
        const bool instances = std::strcmp(open.call, "inotify_init1") == 0 && open.error == EMFILE;
        Fill(failure, Error::NotOpen,
             instances ? std::string("the user's inotify instances are used up "
                                     "(fs.inotify.max_user_instances)")
                       : std::string("the watcher has no kernel instance: ") + open.call + ": " +
                             ErrorText(open.error));
        return 0;
    }
    if (!WatchFolders(watch, failure))
        return 0;
    // Read once the folders are watched, so that no change falls between the read and the watch.
    watch.reported = ReadEntries(watch);
    const WatchId id = nextId++;
    watches.emplace(id, std::move(watch));
    if (failure != nullptr)
        *failure = Failure();
    return id;
}

// Marks the watches that an event in `folder` concerns and starts or prolongs the burst. An empty
// name stands for the folder as a whole, so the watches of every file in it are marked.
void PreferenceWatcher::State::Touch(FolderId folder, std::string_view name) {
    const auto files = byFile.find(folder);
    if (files == byFile.end())
        return;
    bool any = false;
    const auto touch = [&](const std::set<WatchId>& ids) {
        for (const WatchId id : ids) {
            const auto watch = watches.find(id);
            if (watch != watches.end()) {
                watch->second.touched = true;
                any = true;
            }
        }
    };
    if (name.empty()) {
        for (const auto& [fileName, ids] : files->second)
            touch(ids);
    } else {
        const auto file = files->second.find(name);
        if (file != files->second.end())
            touch(file->second);
    }
    // An event for a file that no watch reads must not count. The scratch folder is /tmp, where
    // other programs write all the time, and their events would otherwise keep pushing `lastEvent`
    // on and delay the report.
    if (!any)
        return;
    const Clock::time_point now = Clock::now();
    if (!pending) {
        pending = true;
        burstStart = now;
    }
    lastEvent = now;
}

// Used when a reading says that everything may have changed. It only marks the watches: the usual
// delay still applies, and ReadTouched reports just those entries that read differently.
void PreferenceWatcher::State::TouchAll() {
    for (auto& [id, watch] : watches)
        watch.touched = true;
    const Clock::time_point now = Clock::now();
    if (!pending) {
        pending = true;
        burstStart = now;
    }
    lastEvent = now;
}

// Whether the touched entries are to be read now; otherwise the timer is set for when they are.
bool PreferenceWatcher::State::Due() {
    if (!pending)
        return false;
    // Each event moves the first term, while the second stays fixed for the burst. With 50 and 250
    // ms, an event at 0 gives 50 and one at 40 gives 90; if they go on until 220, the first term
    // is 270 and the limit of 250 wins.
    const Clock::time_point due = std::min(lastEvent + delay, burstStart + limit);
    if (Clock::now() < due && changes.SetDeadline(due))
        return false;
    // A timer that cannot be set must not hold a change back: read at once.
    changes.ClearDeadline();
    return true;
}

// Compares each touched watch with its last state and stores the new one at once, before any
// callback runs. Watches come in the order of their ids because the map is sorted by them.
std::vector<PreferenceChange> PreferenceWatcher::State::ReadTouched() {
    pending = false;
    std::vector<PreferenceChange> reports;
    for (auto& [id, watch] : watches) {
        if (!watch.touched)
            continue;
        watch.touched = false;
        Entries now = ReadEntries(watch);
        AddDifferences(id, watch, now, reports);
        watch.reported = std::move(now);
    }
    return reports;
}

// Runs without `mutex`, but with `dispatching` held by the caller. Reports of watches cancelled
// since the reading are dropped and not counted in the result.
int PreferenceWatcher::State::Deliver(const std::vector<PreferenceChange>& reports) {
    int delivered = 0;
    deliveringThread = std::this_thread::get_id();
    for (const PreferenceChange& change : reports) {
        std::shared_ptr<const Callback> callback;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Looked up anew for each report, since the callback before it, or another thread, may
            // have cancelled the watch.
            const auto watch = watches.find(change.watch);
            if (watch == watches.end())
                continue; // cancelled by an earlier callback
            callback = watch->second.callback;
            // Set under the same lock as the lookup: a Cancel on another thread either comes
            // first, and the watch is not found, or comes later and sees the callback as running.
            inCallback = change.watch;
            callbackThread = std::this_thread::get_id();
        }
        // The noexcept lambda makes an exception end the program here, rather than unwind past the
        // steps below and leave `inCallback` set, with a Cancel waiting for it.
        [&]() noexcept { (*callback)(change); }();
        ++delivered;
        {
            std::lock_guard<std::mutex> lock(mutex);
            inCallback = 0;
        }
        callbackEnded.notify_all();
    }
    deliveringThread = std::thread::id();
    return delivered;
}

// Takes the waiting events and, when the burst is due, the reports. `mutex` is held while the
// files are read, so Watch and Cancel on other threads wait for that, but it is released before
// the caller delivers.
std::vector<PreferenceChange> PreferenceWatcher::State::Collect() {
    std::lock_guard<std::mutex> lock(mutex);
    // Called even when only the timer has run out: there may be no events then, and Due still
    // finds the burst pending and its time reached.
    const zb::posix::FolderChanges::Reading reading =
        changes.Read([this](FolderId folder, std::string_view name) { Touch(folder, name); });
    if (reading.everything)
        TouchAll();
    return Due() ? ReadTouched() : std::vector<PreferenceChange>();
}

// The body of Start()'s thread. The stop descriptor is looked at before the events, so after Stop
// no further dispatch begins; a failed poll ends the loop too.
void PreferenceWatcher::State::Run() {
    for (;;) {
        pollfd ready[2] = {{changes.Descriptor(), POLLIN, 0}, {stop.Get(), POLLIN, 0}};
        if (zb::posix::PollWaiting(ready, 2) < 0 || (ready[1].revents & POLLIN) != 0)
            break;
        if ((ready[0].revents & POLLIN) != 0) {
            // Held over both the collecting and the delivering, so that the reports of one reading
            // are all delivered before the next reading is made.
            std::lock_guard<std::mutex> dispatchLock(dispatching);
            Deliver(Collect());
        }
    }
}

PreferenceWatcher::PreferenceWatcher() : state_(new State) {}

PreferenceWatcher::~PreferenceWatcher() {
    Stop();
}

PreferenceWatcher::WatchId PreferenceWatcher::Watch(const ZbString& key, const ZbString& name,
                                                    Callback callback, Failure* failure) {
    WatchRecord watch;
    watch.key = key;
    watch.name = name;
    watch.callback = std::make_shared<const Callback>(std::move(callback));
    // A null folder means the search order. An empty callback is still wrapped here and refused in
    // Add, which looks both at the pointer and at the function in it.
    return state_->Add(std::move(watch), nullptr, failure);
}

PreferenceWatcher::WatchId PreferenceWatcher::WatchKey(const ZbString& key, Callback callback,
                                                       Failure* failure) {
    WatchRecord watch;
    watch.key = key;
    // Leaves `name` empty and unused. This flag, not an empty name, makes the watch a whole-key
    // one, since the empty string can itself be an entry's name.
    watch.wholeKey = true;
    watch.callback = std::make_shared<const Callback>(std::move(callback));
    return state_->Add(std::move(watch), nullptr, failure);
}

PreferenceWatcher::WatchId PreferenceWatcher::WatchAtPath(const ZbString& key, const ZbString& name,
                                                          const ZbString& folder, Callback callback,
                                                          Failure* failure) {
    WatchRecord watch;
    watch.key = key;
    watch.name = name;
    watch.callback = std::make_shared<const Callback>(std::move(callback));
    // The folder is passed by pointer for the length of the call only; the watch keeps the path
    // built from it.
    return state_->Add(std::move(watch), &folder, failure);
}

PreferenceWatcher::WatchId PreferenceWatcher::WatchKeyAtPath(const ZbString& key,
                                                             const ZbString& folder,
                                                             Callback callback, Failure* failure) {
    WatchRecord watch;
    watch.key = key;
    watch.wholeKey = true;
    watch.callback = std::make_shared<const Callback>(std::move(callback));
    return state_->Add(std::move(watch), &folder, failure);
}

bool PreferenceWatcher::Cancel(WatchId id) {
    State& state = *state_;
    std::unique_lock<std::mutex> lock(state.mutex);
    const auto found = state.watches.find(id);
    const bool made = found != state.watches.end();
    if (made) {
        // Must come before the erase, as the record holds the folder ids to release.
        state.ReleaseFolders(id, found->second, found->second.files.size());
        state.watches.erase(found);
    }
    // A callback of the watch that runs on another thread ends before the cancel does.
    state.callbackEnded.wait(lock, [&] {
        return state.inCallback != id || state.callbackThread == std::this_thread::get_id();
    });
    return made;
}

int PreferenceWatcher::Descriptor() const {
    return state_->changes.Descriptor();
}

int PreferenceWatcher::Dispatch() {
    State& state = *state_;
    const std::thread::id self = std::this_thread::get_id();
    // Checked before `dispatching` is locked, so a call from inside a callback returns instead of
    // waiting for the lock that its own thread holds.
    if (state.deliveringThread.load() == self || state.ownThread.load() != std::thread::id() ||
        !state.changes.IsOpen())
        return -1;
    // Threads that dispatch at the same time take turns; the second collects only after the first
    // has made its callbacks.
    std::lock_guard<std::mutex> dispatchLock(state.dispatching);
    return state.Deliver(state.Collect());
}

bool PreferenceWatcher::Start(Failure* failure) {
    State& state = *state_;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.thread.joinable()) {
        Fill(failure, Error::Failed, "the watcher's thread runs already");
        return false;
    }
    if (!state.changes.IsOpen()) {
        Fill(failure, Error::NotOpen, "the watcher has no kernel instance");
        return false;
    }
    // Made before the thread, whose first poll already uses this descriptor.
    state.stop = zb::posix::MakeEventCounter();
    if (!state.stop.IsValid()) {
        Fill(failure, Error::Failed, "no wake-up descriptor: " + ErrorText(errno));
        return false;
    }
    try {
        // The new thread's first Collect needs `mutex`, held here until the function returns, so
        // `ownThread` is set before any callback runs on that thread.
        state.thread = std::thread([&state] { state.Run(); });
        state.ownThread = state.thread.get_id();
    } catch (const std::system_error& error) {
        state.stop.Reset();
        Fill(failure, Error::Failed, std::string("no thread: ") + error.what());
        return false;
    }
    if (failure != nullptr)
        *failure = Failure();
    return true;
}

void PreferenceWatcher::Stop() {
    State& state = *state_;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.thread.joinable())
            return;
        // Moved out so that the join below runs without `mutex`, which the thread may need to
        // finish its dispatch. A second Stop finds nothing joinable and returns at once.
        thread = std::move(state.thread);
    }
    zb::posix::SignalEventCounter(state.stop.Get());
    thread.join();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Closed only after the join, because the thread polls this descriptor until it ends.
    state.stop.Reset();
    state.ownThread = std::thread::id();
}

// Used from the next time Due runs; a timer already set is not moved here.
void PreferenceWatcher::SetCoalescing(std::chrono::milliseconds delay,
                                      std::chrono::milliseconds limit) {
    State& state = *state_;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.delay = std::max(delay, std::chrono::milliseconds(0));
    // A limit below the delay would cut the wait short of it: (100, 20) becomes 100 and 100, so a
    // single event is read after 100 ms.
    state.limit = std::max(limit, delay);
}
