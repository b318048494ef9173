/*
 * Picks the folder for the frame, checks it and writes the PNG into it. WriteToWatchFolder gets a
 * descriptor from OpenCheckedFolder and keeps it open for the whole write, so that the folder
 * checked and the folder written to are the same. Reasons for a failure come back through
 * `problem`.
 */
#include "TitlingEngine/WatchFolder.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace titling {

namespace {

constexpr char kFolderName[] = "quorvel-watch-folder";

// The folder opened for writing into, or -1 with `problem` set.
int OpenCheckedFolder(const std::string& folder, std::string* problem) {
    // Mode 0700 applies only to folders made here; one that already exists keeps its mode and
    // owner, which is why both are checked below.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        *problem = std::string("cannot be made: ") + std::strerror(errno);
        return -1;
    }
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        *problem = errno == ELOOP || errno == ENOTDIR ? "not a folder (a symbolic link or a file)"
                                                      : std::strerror(errno);
        return -1;
    }
    // fstat asks about the opened folder, not about the path again.
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        *problem = std::strerror(errno);
    else if (status.st_uid != geteuid())
        *problem = "not owned by this user";
    else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        *problem = "writable by other users";
    // `problem` serves as the verdict of the checks, so it must be empty on entry;
    // WriteToWatchFolder clears it. On success the caller owns the descriptor and closes it.
    if (!problem->empty()) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

std::string WatchFolderPath() {
    const char* chosen = std::getenv("QUORVEL_WATCH_FOLDER");
    if (chosen != nullptr && *chosen != '\0')
        return chosen;
    // A relative value is passed over; "/run/user/1000" gives
    // "/run/user/1000/quorvel-watch-folder".
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/" + kFolderName;
    return std::string(g_get_user_cache_dir()) + "/" + kFolderName;
}

bool WriteToWatchFolder(const std::string& folder, const std::string& png, std::string* problem) {
    problem->clear();
    const int descriptor = OpenCheckedFolder(folder, problem);
    if (descriptor < 0)
        return false;
    // The checked folder itself, whatever its path names by now.
    const std::string file =
        "/proc/self/fd/" + std::to_string(descriptor) + "/" + kWatchFolderFileName;
    GError* error = nullptr;
    const bool written =
        g_file_set_contents_full(file.c_str(), png.data(), static_cast<gssize>(png.size()),
                                 static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                    G_FILE_SET_CONTENTS_DURABLE),
                                 0600, &error) != FALSE;
    if (!written) {
        *problem = error != nullptr ? error->message : "cannot be written";
        // Frees the error only after its message has been copied into `problem`.
        g_clear_error(&error);
    }
    // Not earlier: the /proc/self/fd path leads to the folder only while the descriptor is open.
    close(descriptor);
    return written;
}

} // namespace titling
