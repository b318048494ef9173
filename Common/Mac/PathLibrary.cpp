/*
 * Path helpers that work on text alone: they cut and join strings at a separator, and only the
 * lookup of the documents folder asks the system. A search reports a miss as an index that HasOf
 * rejects, so each index is tested before it is used for a cut. The parent and file-name helpers
 * are built from the simpler ones here, so a change to one of those reaches them too.
 */
#include "Common/PathLibrary.h"

#include <CoreServices/CoreServices.h>

namespace {

// The characters GetSafeFileName replaces, in the order it replaces them. The table's own
// terminating NUL counts as the tenth.
const char szUnsafeChars[] = "<>:\"/\\|?*";

} // namespace

// A path that ends in the separator has no name behind it and comes back whole: "/a/b" gives "b",
// while "/a/b/" stays "/a/b/".
ZbString PathLibrary::GetFileNameFromPath(const ZbString& path, const ZbString& separator) {
    const size_t last = path.IndexLastOf(separator);
    if (path.HasOf(last) && path.HasOf(last + separator.Size()))
        return path.Substr(last + separator.Size(), ZbString::maxLen);
    return path;
}

// "src" and "src/" joined with "." both give "src/.", the form FileLibrary::CopyFolder hands to
// cp.
ZbString PathLibrary::GetDirectoryWithFile(const ZbString& directory, const ZbString& fileName,
                                           const ZbString& separator) {
    if (directory.EndsWith(separator))
        return directory + fileName;
    return directory + separator + fileName;
}

ZbString PathLibrary::GetDirectoryWithoutFile(const ZbString& path, const ZbString& separator) {
    const size_t last = path.IndexLastOf(separator);
    if (path.HasOf(last))
        return path.Substr(0, last + separator.Size());
    return ZbString();
}

// Each round removes the first parent segment and the name before it: in "/a/b/../c" the segment
// is at 4 and the name starts behind the separator at 2, which leaves "/a/c". Every round shortens
// the string, so the loop ends. FileLibrary::RemoveFolder deletes the path returned here.
ZbString PathLibrary::CollapsePath(const ZbString& path, const ZbString& separator) {
    const ZbString parentSegment = separator + ".." + separator;
    ZbString collapsed = path;
    for (;;) {
        const size_t segment = collapsed.IndexOf(parentSegment, 0);
        // In "/../x" no name precedes the segment, so it stays.
        if (!collapsed.HasOf(segment) || segment == 0)
            break;
        const ZbString before = collapsed.Substr(0, segment);
        const size_t nameStart = before.IndexLastOf(separator);
        if (!before.HasOf(nameStart))
            break;
        collapsed = collapsed.Substr(0, nameStart + separator.Size()) +
                    collapsed.Substr(segment + parentSegment.Size(), ZbString::maxLen);
    }
    return collapsed;
}

ZbString PathLibrary::GetDirectoryPathWithoutLastSlash(const ZbString& path,
                                                       const ZbString& separator) {
    if (path.IsSet() && path.EndsWith(separator))
        return path.Substr(0, path.Size() - separator.Size());
    return path;
}

// The end separator goes first, else "/a/b/" would be its own folder: "/a/b", then "/a/", then
// "/a".
ZbString PathLibrary::GetParentDir(const ZbString& path, const ZbString& separator) {
    const ZbString folder = GetDirectoryPathWithoutLastSlash(path, separator);
    return GetDirectoryPathWithoutLastSlash(GetDirectoryWithoutFile(folder, separator), separator);
}

// Cuts at the first dot, whereas GetExtension takes the last: "a.tar.gz" gives "a" here and "gz"
// there.
ZbString PathLibrary::RemoveExtension(const ZbString& path) {
    const size_t dot = path.IndexOf(ZbString(".", 1), 0);
    if (path.HasOf(dot))
        return path.Substr(0, dot);
    return path;
}

ZbString PathLibrary::GetExtension(const ZbString& path) {
    const size_t dot = path.IndexLastOf(ZbString(".", 1));
    if (path.HasOf(dot))
        return path.Substr(dot + 1, ZbString::maxLen);
    return ZbString();
}

ZbString PathLibrary::GetFileNameWithoutExtensionFromPath(const ZbString& path,
                                                          const ZbString& separator) {
    return RemoveExtension(GetFileNameFromPath(path, separator));
}

ZbString PathLibrary::GetUserDocumentsDir() {
    FSRef documentsRef;
    if (FSFindFolder(kOnAppropriateDisk, kDocumentsFolderType, kDontCreateFolder, &documentsRef) !=
        noErr)
        return ZbString();
    // 4096 bytes, zero-filled: room for a path of 4095 bytes and its terminator.
    UInt8 documentsPath[4096] = {};
    if (FSRefMakePath(&documentsRef, documentsPath, sizeof documentsPath) != noErr)
        return ZbString();
    return ZbString(reinterpret_cast<const char*>(documentsPath), ZbString::maxLen);
}

ZbString PathLibrary::GetSafeFileName(const ZbString& name, const ZbString& replacement) {
    ZbString safeName = name;
    if (safeName.IsEmpty())
        return safeName;
    for (size_t i = 0; i < sizeof szUnsafeChars; ++i)
        safeName = safeName.Replace(ZbString(&szUnsafeChars[i], 1), replacement);
    // Tested after the replacements, and one dot only: "a.." becomes "a.".
    if (safeName.IsSet() && safeName[safeName.Size() - 1] == '.')
        safeName = safeName.Substr(0, safeName.Size() - 1);
    return safeName;
}

ZbString PathLibrary::NormalizePath(const ZbString& path) {
    return path.Replace(ZbString("//", 2), ZbString("/", 1));
}
