// Replacing a whole file so that a reader or a crash sees the old contents or the new, never a
// part: the one way the library rewrites a file (the preference files).
//
// The bytes go to a new file made beside the old one in the same folder (hidden: "." and the
// file's name cut to 200 bytes, ".", six letters or digits; created exclusively, mode 0600,
// close-on-exec), are written in full, flushed to disk, the new file takes its folder's owner
// and mode (FolderOwnership.h), and it is renamed over the old path, replacing a symbolic link
// there rather than following it; the folder is then flushed so that the rename itself is
// durable. `flush` false leaves out both flushes (for benchmarks that measure their cost).
// The folder is not created.
//
// Before it writes, the replace removes what writers killed before their rename left in the
// folder: entries named as replacements of the same file that are regular files of the caller
// and were last written `abandonedAge` ago or longer; nothing else, no other user's file, and
// nothing for a name of 200 bytes or more (its replacements' names could be a longer name's).
//
// True when the new contents are in place. False, with errno of the step that failed, when the
// replacement cannot be made, written (a write that writes nothing counts as EIO), flushed,
// closed without error or renamed: the old file is then untouched and the replacement removed.
// A failure of the folder's flush after the rename is not reported: the file is complete.
// Signals that interrupt a step are handled as Eintr.h says.
#pragma once

#include "Platform/Posix/ScopedFd.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace zb::posix {

struct ReplaceRules {
    bool flush = true;
    std::chrono::seconds abandonedAge{3600};
};

bool ReplaceFile(const std::string& folder, const std::string& name, const void* bytes, size_t size,
                 const ReplaceRules& rules);

// The same replacement in two steps, for a program that must know before long work that its
// file can be written: the constructor sweeps and creates the replacement (IsReady() false, with
// errno of the failed step, when it cannot be made), Commit() writes, flushes and renames it as
// ReplaceFile does, once. A replacement that was not committed, or whose Commit() failed, is
// removed by the destructor (or by Commit()); the old file is untouched until the rename.
class FileReplacement {
public:
    FileReplacement(std::string folder, std::string name, const ReplaceRules& rules = {});
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    bool IsReady() const { return file_.IsValid(); }
    bool Commit(const void* bytes, size_t size);

private:
    // Closes and removes the replacement; errno is kept.
    bool Abandon();

    std::string folder_;
    std::string name_;
    ReplaceRules rules_;
    std::string replacementPath_;
    ScopedFd file_;
};

} // namespace zb::posix
