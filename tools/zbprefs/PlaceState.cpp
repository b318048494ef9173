/*
 * Turns the outcome of reading a preference file into a fixed name and into a note for people, and
 * finds the key files in the folders of the search order. A FileRead goes through StateName for
 * JSON output and through StateNote for tables, and StateNote asks IsUntrusted how to word a
 * refusal. No state is kept between calls.
 */
#include "PlaceState.h"

#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/PreferencePlaces.h"
#include "Common/Mac/PreferencesCache.h"

#include "KeyTarget.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace zbprefs {

using PreferencesCache::FileState;

const char* StateName(FileState state) {
    switch (state) {
    case FileState::NoFolder:
        return "no-folder";
    case FileState::Missing:
        return "missing";
    case FileState::Refused:
        return "refused";
    case FileState::Unreadable:
        return "unreadable";
    case FileState::Unparsable:
        return "unparsable";
    case FileState::NotDictionary:
        return "not-a-dictionary";
    case FileState::Read:
        break;
    }
    return "read";
}

bool IsUntrusted(const PreferencePlaces::Place& place, const PreferencesCache::FileRead& read) {
    // strcmp compares the characters of the name; == on C strings would compare pointers.
    return read.state == FileState::Refused && std::strcmp(place.name, "scratch") == 0;
}

std::string StateNote(const PreferencePlaces::Place& place,
                      const PreferencesCache::FileRead& read) {
    switch (read.state) {
    case FileState::NoFolder:
        return "the folder does not exist";
    case FileState::Missing:
        // No note for an absent file. Which fills in its own when a symbolic link to nothing lies
        // at the path.
        return std::string();
    case FileState::Refused:
        if (IsUntrusted(place, read))
            return "not trusted: a file in /tmp counts only when it belongs to you or to root and "
                   "nobody else may write it";
        return "cannot be read (permissions, or not a regular file)";
    case FileState::Unreadable:
        return "cannot be read";
    case FileState::Unparsable:
        return "not a property list: " + read.problem;
    case FileState::NotDictionary:
        return "its root is not a dictionary";
    case FileState::Read:
        break;
    }
    return std::string();
}

std::vector<FoundKeyFile> FindKeyFiles() {
    namespace fs = std::filesystem;
    std::vector<FoundKeyFile> found;
    // The folders come from the place list itself: those of any key's file (the network
    // place's is a subfolder of the local folder).
    const KeyName probe("zbprefs");
    const std::vector<PreferencePlaces::Place> places =
        PreferencePlaces::SearchOrder(probe.fileName.Get());
    // The index p is stored with each key, so a skipped place must still count.
    for (size_t p = 0; p < places.size(); ++p) {
        const std::string file =
            PreferencePlaces::FilePath(places[p].folderURL.Get(), places[p].fileName.Get());
        if (file.empty())
            continue;
        std::vector<std::string> keys;
        std::error_code error;
        // With the error_code overloads a folder that does not exist ends the loop instead of
        // throwing; an error midway keeps the keys found so far.
        for (fs::directory_iterator it(fs::path(file).parent_path(), error), end;
             !error && it != end; it.increment(error)) {
            std::string key;
            if (PreferenceNames::KeyOfFileName(it->path().filename().string(), key))
                keys.push_back(std::move(key));
        }
        // A directory is iterated in no specified order, so the sort makes the result repeatable.
        std::sort(keys.begin(), keys.end());
        for (std::string& key : keys)
            found.push_back({p, std::move(key)});
    }
    return found;
}

} // namespace zbprefs
