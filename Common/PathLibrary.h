// PathLibrary: stateless operations on path texts held in ZbString.
//
// Splits a path into folder, file name and extension, joins a folder and a file name, removes a
// trailing separator, finds the parent folder, resolves "/../" segments, makes a text safe as a
// file name and finds the user's Documents folder. Every operation returns a new string and
// leaves its arguments alone; only GetUserDocumentsDir looks at the file system. The operations
// that take a separator are defined for a one-character separator: pass kPathSeparator.
//
// Nothing fails or throws: a path that lacks what an operation looks for comes back unchanged or
// as the empty string, as each operation states. The empty path gives the empty string from every
// operation except GetDirectoryWithFile.
#pragma once

#include "Common/ZbExport.h"
#include "Common/ZbString.h"

// The path separator "/". File scope on purpose: every unit that includes this header has its
// own copy, built before main and never written afterwards.
static const ZbString kPathSeparator("/", ZbString::maxLen);

class ZB_EXPORT PathLibrary {
public:
    PathLibrary() = delete;

    // The text after the last separator; the whole path when it has no separator or ends with
    // one ("/a/b/c.txt" -> "c.txt", "/a/b/" -> "/a/b/").
    static ZbString GetFileNameFromPath(const ZbString& path, const ZbString& separator);

    // directory + separator + fileName, without doubling a separator that ends the directory.
    // The file name is not examined. An empty directory gives separator + fileName.
    static ZbString GetDirectoryWithFile(const ZbString& directory, const ZbString& fileName,
                                         const ZbString& separator);

    // The path up to and including its last separator ("/a/b/c.txt" -> "/a/b/"); empty when the
    // path holds no separator.
    static ZbString GetDirectoryWithoutFile(const ZbString& path, const ZbString& separator);

    // Resolves complete "/../" segments, each removing the name before it: "/a/b/../c" ->
    // "/a/c". A "/../" at the very start, or one with no separator before it, stops the process
    // ("/a/../../b" -> "/../b", "a/../b" unchanged); a final "/.." stays; "." and empty segments
    // are not removed for their own sake.
    static ZbString CollapsePath(const ZbString& path, const ZbString& separator);

    // The path without one trailing separator ("/a//" -> "/a/", "/" -> "").
    static ZbString GetDirectoryPathWithoutLastSlash(const ZbString& path,
                                                     const ZbString& separator);

    // The parent folder without a trailing separator: "/a/b/c/" and "/a/b/c.txt" -> "/a/b";
    // "/a", "/" and a name without separator -> "".
    static ZbString GetParentDir(const ZbString& path, const ZbString& separator);

    // The text before the first "." of the whole path ("/a.b/c.txt" -> "/a"); the path
    // unchanged when it holds no ".".
    static ZbString RemoveExtension(const ZbString& path);

    // The text after the last "." ("archive.tar.gz" -> "gz", "name." -> ""); empty when the
    // path holds no ".".
    static ZbString GetExtension(const ZbString& path);

    // RemoveExtension of GetFileNameFromPath: "/x/archive.tar.gz" -> "archive".
    static ZbString GetFileNameWithoutExtensionFromPath(const ZbString& path,
                                                        const ZbString& separator);

    // The absolute path of the user's Documents folder (at most 4095 bytes), or the empty
    // string when there is no such folder.
    static ZbString GetUserDocumentsDir();

    // The name with each of < > : " / \ | ? * and NUL replaced by `replacement` (one character
    // after the other, in that order, each pass over the previous pass's result), then one
    // final "." removed. "a<b>:c.txt." with "_" -> "a_b__c.txt"; "." -> "".
    static ZbString GetSafeFileName(const ZbString& name, const ZbString& replacement);

    // Each "//" replaced by "/" in one left-to-right pass: n slashes in a row become n/2
    // rounded up ("a///b" -> "a//b").
    static ZbString NormalizePath(const ZbString& path);
};
