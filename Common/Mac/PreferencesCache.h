// PreferencesCache: the preferences cache of the process, its parsed preference files, kept
// while their files stay unchanged (internal to the preferences store and its tool; not
// installed). The store's changes flush it (PreferenceFiles::FlushPreferencesCache).
//
// Below the places and above the platform: it is given a path, and reads and parses a file
// through the platform layer alone (the whole-file read with its scratch rule, the property-list
// reader). Read(path) gives exactly what reading and parsing the file at that moment gives. A
// parsed root dictionary is kept per path with the identity of the file it came from: device,
// inode, size, modification and change time (nanoseconds). Before a kept root is used, the path
// is stat'ed and judged by the platform layer as its read would judge it (zb::cf::StatResource:
// lstat in the scratch folder, where links are refused; a regular file, the scratch rule of
// owner and mode, the size cap), and compared with the identity; anything else reads the file again. A warm read therefore costs that stat
// and nothing else.
// A file whose last modification or change is not older than the start of its read by
// kTimestampGranularity is never taken from the cache ("racily clean": a writer changing it in
// place within one timestamp tick would leave the identity as it was), so a file changed within
// the last two seconds is parsed at every read. Our own changes rename a new file into place.
//
// Thread-safe: threads share one cache and its immutable roots; a parse happens outside the
// lock. Bounded: the sizes of the kept files (each counted as at least kEntryCost bytes) stay
// within the limit, the least recently used going first. The limit is kDefaultLimit, or
// ZB_PREFERENCES_CACHE_LIMIT (bytes, read at the first read of the process), or what SetLimit
// sets; a limit of 0, or ZB_PREFERENCES_CACHE=0 in the environment, turns the cache off.
//
// Left to the caller's system: a network file system whose server's clock runs behind this
// machine's by more than the granularity can make a change in place within that time unseen;
// turn the cache off there.
#pragma once

#include "Common/Mac/AutoRef.h"

#include <CoreFoundation/CoreFoundation.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace PreferencesCache {

// Two seconds: the coarsest timestamps of the file systems in use (FAT's); ext4 without large
// inodes has one second, the others a clock tick.
inline constexpr std::chrono::seconds kTimestampGranularity{2};
inline constexpr size_t kDefaultLimit = size_t(16) << 20;
inline constexpr size_t kEntryCost = 4096;

enum class FileState {
    NoFolder,      // the place has no folder
    Missing,       // no file at the path
    Refused,       // the read was refused: in /tmp, a file the scratch rule does not trust;
                   // elsewhere a file the caller may not read, or not a regular file
    Unreadable,    // any other failure of the read (a path that is empty or too long included)
    Unparsable,    // not a property list (`problem` holds the reader's reason)
    NotDictionary, // a property list whose root is not a dictionary
    Read,          // `root` holds the root dictionary
};

struct FileRead {
    FileState state = FileState::NoFolder;
    AutoRelease<CFDictionaryRef> root;
    std::string problem;
};

// The file at `path` read and parsed, through the cache: only the state Read counts as a file
// for the store, every other state reads as absent. A path that is empty or too long for the
// system is Unreadable.
FileRead Read(const std::string& path);

// Drops the kept roots of the files named `fileName` in every folder (after the store's own
// change or removal of such a file).
void ForgetFile(const char* fileName);

// Sets the limit in bytes (0 turns the cache off and empties it); the current limit.
void SetLimit(size_t bytes);
size_t Limit();

// For tests and benchmarks: reads answered from the cache, reads that parsed the file, kept
// files and their counted bytes; Clear empties the cache and its counts.
struct Statistics {
    size_t hits = 0;
    size_t parses = 0;
    size_t entries = 0;
    size_t bytes = 0;
};
Statistics Counts();
void Clear();
// For tests only: the granularity that the rule of racily clean files assumes (a test of the
// other checks sets 0 and keeps its changes a clock tick apart); kTimestampGranularity again
// when the test ends.
void SetTimestampGranularityForTesting(std::chrono::nanoseconds granularity);

} // namespace PreferencesCache
