#include "CoreServices/Folders.h"

#include "CoreServices/FoldersInternal.h"

#include "Platform/Posix/RegularFile.h"
#include "Platform/Posix/SystemCalls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Larger user-dirs.dirs files are not read.
constexpr size_t kLongestUserDirs = size_t(1) << 16;

// Takes getenv results directly: an unset variable (null), an empty one and a relative path are
// all refused, so no result depends on the working directory.
bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return zb::posix::Sys().stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HomeFolder(std::string& home) {
    const char* fromEnvironment = std::getenv("HOME");
    if (IsAbsolute(fromEnvironment)) {
        home = fromEnvironment;
        return true;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    int error;
    while ((error = zb::posix::Sys().getpwuid_r(zb::posix::Sys().getuid(), &entry, buffer.data(),
                                                buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || found == nullptr || !IsAbsolute(found->pw_dir))
        return false;
    home = found->pw_dir;
    return true;
}

bool UserConfigFolder(std::string& folder) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsolute(configHome)) {
        folder = configHome;
        return true;
    }
    std::string home;
    if (!HomeFolder(home))
        return false;
    folder = home + "/.config";
    return true;
}

std::string LocalConfigFolder() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs != nullptr) {
        std::string list(dirs);
        size_t start = 0;
        // Relative and empty entries are skipped: "etc:/opt/xdg" gives "/opt/xdg". After the last
        // entry `start` becomes size + 1, which ends the loop, for an empty list too.
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            std::string entry = list.substr(start, end - start);
            if (!entry.empty() && entry[0] == '/')
                return entry;
            start = end + 1;
        }
    }
    return "/etc/xdg";
}

// The value of XDG_DOCUMENTS_DIR in user-dirs.dirs: a double-quoted text, "$HOME" expanded
// where it begins the text, backslash escapes undone. False when there is no such line.
bool DocumentsFromUserDirs(const std::string& configFolder, const std::string& home,
                           std::string& documents) {
    // The file is the desktop's own small settings file; a FIFO or a device there is ignored.
    const std::optional<std::string> text =
        zb::posix::ReadRegularFile(configFolder + "/user-dirs.dirs", kLongestUserDirs);
    if (!text)
        return false;
    std::istringstream lines(*text);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        size_t i = line.find_first_not_of(" \t");
        // 18 is the length of the key with its equals sign. The key must be the first thing after
        // the blanks, so a line commented out with # does not match.
        if (i == std::string::npos || line.compare(i, 18, "XDG_DOCUMENTS_DIR=") != 0)
            continue;
        i += 18;
        if (i >= line.size() || line[i] != '"')
            continue;
        std::string value;
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            // The character after a backslash is taken literally, so an escaped quote does not end
            // the value.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed)
            continue;
        // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs". "$HOMEX/Docs" is left alone
        // and then dropped below, as it does not begin with a slash.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            value = home + value.substr(5);
        if (value.empty() || value[0] != '/')
            continue;
        documents = value; // the last valid line wins, as the shell would have it
        found = true;
    }
    return found;
}

// Makes every missing folder of `path` with `mode`.
bool MakeFolders(const std::string& path, mode_t mode) {
    // The search starts at 1 to pass over the root slash: "/a/b" makes "/a", then "/a/b".
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
        // EEXIST is normal for parents already there or just made by another process. It is also
        // what a plain file in the way gives, hence the directory check at the end.
        if (!prefix.empty() && zb::posix::Sys().mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    return IsDirectory(path);
}

OSErr ToRef(const std::string& path, FSRef* ref) {
    if (path.size() > kFSRefMaxPathLength)
        return bdNamErr;
    if (!IsDirectory(path))
        return fnfErr;
    std::memcpy(ref->path, path.c_str(), path.size() + 1);
    return noErr;
}

} // namespace

namespace zb::coreservices {

bool PreferencesFolderPath(FSVolumeRefNum domain, std::string& folder) {
    if (domain == kUserDomain)
        return UserConfigFolder(folder);
    if (domain == kLocalDomain) {
        folder = LocalConfigFolder();
        return true;
    }
    return false;
}

} // namespace zb::coreservices

extern "C" {

OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder,
                   FSRef* foundRef) {
    if (foundRef == nullptr)
        return paramErr;
    std::string folder;
    if (folderType == kPreferencesFolderType) {
        if (vRefNum != kUserDomain && vRefNum != kLocalDomain)
            return paramErr;
        if (!zb::coreservices::PreferencesFolderPath(vRefNum, folder))
            return fnfErr;
        const mode_t mode = vRefNum == kUserDomain ? 0700 : 0755;
        // The length is tested before anything is made, so a path too long for a reference leaves
        // no new folders behind and ToRef reports bdNamErr.
        if (createFolder && folder.size() <= kFSRefMaxPathLength && !IsDirectory(folder) &&
            !MakeFolders(folder, mode))
            return ioErr;
        return ToRef(folder, foundRef);
    }
    if (folderType == kDocumentsFolderType) {
        if (vRefNum != kOnAppropriateDisk && vRefNum != kUserDomain)
            return paramErr;
        std::string home, config;
        if (!HomeFolder(home))
            return fnfErr;
        // The fallback applies when no valid setting is found, not when the configured folder is
        // missing: that ends as fnfErr in ToRef.
        if (!UserConfigFolder(config) || !DocumentsFromUserDirs(config, home, folder))
            folder = home + "/Documents";
        return ToRef(folder, foundRef);
    }
    return paramErr;
}

} // extern "C"
