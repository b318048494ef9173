#include "Platform/Posix/FolderOwnership.h"

#include "Platform/Posix/SystemCalls.h"

namespace zb::posix {

mode_t FileModeInFolder(mode_t folderMode) {
    return folderMode & 0666 & ~mode_t(S_IWOTH);
}

void TakeFolderOwnerAndMode(int fd, const struct stat& folder, FolderTraits traits) {
    struct stat file;
    if (Sys().fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_nlink != 1)
        return;
    if ((file.st_uid != folder.st_uid || file.st_gid != folder.st_gid) &&
        Sys().fchown(fd, folder.st_uid, folder.st_gid) != 0) {
        // Without the privilege to give the file away it keeps the caller's ownership.
    }
    if (traits == FolderTraits::Owner)
        return;
    const mode_t mode = FileModeInFolder(folder.st_mode);
    if ((file.st_mode & 07777) != mode && Sys().fchmod(fd, mode) != 0) {
        // Keeps the mode it had.
    }
}

void TakeFolderOwnerAndMode(int fd, const std::string& folderPath, FolderTraits traits) {
    struct stat folder;
    if (Sys().stat(folderPath.c_str(), &folder) == 0)
        TakeFolderOwnerAndMode(fd, folder, traits);
}

} // namespace zb::posix
