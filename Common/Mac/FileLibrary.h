// FileLibrary: file tests, whole-file reading and writing, and file-system operations carried
// out by the system's standard utilities.
//
// All members are static; there are no instances and no state between calls. Paths are handed
// to the system as they are: nothing expands "~", makes a path absolute or adds a separator.
// A path that holds a NUL byte names nothing the system could be given, so it never reaches the
// system: the tests give false, readFile the empty string, and the other operations false (the
// removals of a folder report it as nothing to remove).
//
// The operations that create, copy, link and remove run one utility each (mkdir, cp, touch, rm,
// rmdir, ln), started directly from its absolute path with each path as one argument of its own
// after "--", so that no character in a path, nor a leading "-", changes what is run. They wait
// for the utility and succeed exactly when it exits normally with status 0. The utility's output
// goes to the caller's standard output and error. Failures are reported by the result alone.
#pragma once

#include "Common/ZbExport.h"
#include "Common/ZbString.h"

class ZB_EXPORT FileLibrary {
public:
    FileLibrary() = delete;

    // With isDirectory false: the path names a regular file; with true: a folder. Symbolic
    // links are followed; a dangling link, a missing entry, an empty path and every other kind
    // of entry (pipe, socket, device) give false.
    static bool IsFileExists(ZbString path, bool isDirectory);
    static bool IsDirectoryExists(ZbString path);

    // The whole contents of a regular file (NUL bytes kept), read without ever blocking on the
    // entry. Empty for an empty path, a missing, unreadable or empty file, anything that is not
    // a regular file once opened (a folder, a pipe, a device) or a file that cannot be held in
    // memory. A file that changes size while it is read gives what it holds at its end.
    static ZbString readFile(ZbString path);

    // Writes all of `contents` to the file at `path` (through any symbolic link there),
    // appending when `append` is true, else creating or truncating it. True exactly when every
    // byte reached the file and it was closed without error; empty contents with append false
    // leave an empty file and give true. An empty path gives false.
    static bool writeFile(const ZbString& contents, const ZbString& path, bool append);

    // mkdir, with -p when `recursive` is true: so an existing folder succeeds only then.
    static bool CreateDirectory(ZbString path, bool recursive);

    // cp -f. False without running anything when the source is not a regular file.
    static bool CopyFile(ZbString source, ZbString destination);

    // Copies the contents of the source folder into the destination folder, creating it where
    // missing and merging into it where it exists, keeping modes, times and symbolic links; on
    // success the destination's modification time is set to now. The destination is taken
    // without the separators at its end, so a destination that is a symbolic link to a folder,
    // with or without them, is replaced by a real folder (its former target is left alone).
    // False without running anything when the source is not a folder.
    static bool CopyFolder(ZbString source, ZbString destination);

    // rm -rf on the path normalised as the system reads it where no name on the way is a link:
    // "." and empty names dropped, each ".." taking away the name before it (so "link/../a"
    // is the "a" beside the link), no separator at the end, so that "link/" removes the
    // symbolic link, never what it points to. True without running anything when the path is
    // not a folder. False without running anything when the normalised path is "/", ".", "/*"
    // or "*" (ignoring letter case), so "/./", "/tmp/..", "//" and "a/../" are refused, and
    // when the path's last name is "." or ".." (which rm refuses too).
    static bool RemoveFolder(const ZbString& path);

    // rm -f: a missing file succeeds. An empty path gives false.
    static bool RemoveFile(const ZbString& path);

    // rmdir: true without running anything when the path is not a folder; false for a folder
    // that still holds entries.
    static bool RemoveEmptyDirectory(ZbString path);

    // Makes `linkPath` a symbolic link whose contents are `target` unchanged, replacing an
    // existing file or link there (a link to a folder included; an existing real folder at
    // `linkPath` makes it fail). False without creating anything when either argument is empty
    // or the target is neither a regular file nor a folder.
    static bool CreateShortCut(const ZbString& target, const ZbString& linkPath);
};
