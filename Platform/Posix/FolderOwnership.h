// Giving a file its folder's owner and mode: the rule for every file that the library writes
// into a folder it shares with others (a preference file, its replacement, the folder's lock
// file), so that a file written by root into a user's folder stays that user's.
//
// The file, open on `fd`, takes the owner and group of the folder and, with
// FolderTraits::OwnerAndMode, the folder's read and write bits without write for others:
// the folder's permission bits & 0666 & ~S_IWOTH (a 0700 folder gives 0600, 0777 gives 0664;
// never an execute, set-id or sticky bit, which the folder's search bits would otherwise give).
// Only a regular file with a single link is changed: a file with a second name may be a hard
// link to a file of the system planted in the folder, and a descriptor opened without following
// a link never reaches what a link points to. What already matches is not changed again. A
// process without the privilege to give a file away keeps its own ownership; every failure
// (the folder or file cannot be examined, fchown or fchmod is refused) leaves the file as it
// was, and nothing is reported: the file is usable either way.
#pragma once

#include <string>
#include <sys/stat.h>

namespace zb::posix {

enum class FolderTraits { Owner, OwnerAndMode };

// The permission bits a file in a folder of mode `folderMode` takes.
mode_t FileModeInFolder(mode_t folderMode);

void TakeFolderOwnerAndMode(int fd, const struct stat& folder,
                            FolderTraits traits = FolderTraits::OwnerAndMode);
void TakeFolderOwnerAndMode(int fd, const std::string& folderPath,
                            FolderTraits traits = FolderTraits::OwnerAndMode);

} // namespace zb::posix
