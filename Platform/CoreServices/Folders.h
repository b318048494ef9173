// The Folder Manager's find-folder call for the folders the library asks for.
//
// Linux meanings:
//   preferences folder ('pref'), user domain (-32763): $XDG_CONFIG_HOME when it is an absolute
//     path, else $HOME/.config; with kCreateFolder, missing folders are made with mode 0700.
//   preferences folder, local domain (-32765): the first absolute entry of $XDG_CONFIG_DIRS,
//     else /etc/xdg.
//   documents folder ('docs'), kOnAppropriateDisk (-32767) or the user domain: XDG_DOCUMENTS_DIR
//     from user-dirs.dirs in the user's configuration folder (with $HOME expanded), else
//     $HOME/Documents; never created.
// The home folder is $HOME when it is an absolute path, else the password database's entry.
// The environment is read at every call. Any other domain or folder type, a folder that does not
// exist (and is not to be created, or cannot be), or a path longer than 4095 bytes is an error.
#pragma once

#include "CoreServices/FSRef.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 OSType;
typedef SInt16 FSVolumeRefNum;

enum {
    kOnAppropriateDisk = -32767,
    kLocalDomain = -32765,
    kUserDomain = -32763,
};

enum {
    kPreferencesFolderType = 0x70726566, // 'pref'
    kDocumentsFolderType = 0x646f6373,   // 'docs'
};

enum {
    kDontCreateFolder = 0,
    kCreateFolder = 1,
};

ZB_EXPORT OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder,
                             FSRef* foundRef);

#ifdef __cplusplus
}
#endif
