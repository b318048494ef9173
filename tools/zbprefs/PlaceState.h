// zbprefs: how a place's file reads, in words for people and in names for scripts; and the
// key files that lie in the places' folders.
#pragma once

#include "Common/Mac/PreferencePlaces.h"
#include "Common/Mac/PreferencesCache.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zbprefs {

// "no-folder", "missing", "refused", "unreadable", "unparsable", "not-a-dictionary", "read".
const char* StateName(PreferencesCache::FileState state);

// Why the store reads a place's file as absent; empty for a file that it reads. A refused file
// in the scratch place is one the scratch rule does not trust.
std::string StateNote(const PreferencePlaces::Place& place, const PreferencesCache::FileRead& read);

// Whether the scratch rule refused the file (only the scratch place has the rule).
bool IsUntrusted(const PreferencePlaces::Place& place, const PreferencesCache::FileRead& read);

// A file of the store found in a place's folder: the place's index in the search order and the
// file's normalised key.
struct FoundKeyFile {
    size_t place = 0;
    std::string key;
};

// Every file named as the store names them ("<vendor id>.<key>.plist") in the folders of the
// places, place by place in the search order, the keys of one place sorted by their bytes.
std::vector<FoundKeyFile> FindKeyFiles();

} // namespace zbprefs
