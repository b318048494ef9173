// The file layer of the preferences store (internal to RegistryHelper and its command-line
// tool): the reads of a key's file through its places and the preferences cache, the entries a
// read takes, the read-change-write of a file, its removal, its permissions and the flush of
// the preferences cache.
//
// The top of the store, over the layers below it, each of which knows only those below
// itself: the names (PreferenceNames: a key's file name), the places (PreferencePlaces: the
// search order as paths) and the cache (PreferencesCache: stat, keep, evict, and the read and
// parse of a file through the platform layer).
//
// A key is kept in one property-list file, "<vendor id>.<normalised key>.plist", whose root
// dictionary maps value names to strings and subkey names to dictionaries of strings; the file
// is XML unless it holds a text that XML cannot carry (see ChangeFileAtDomain). Reads
// look in the places scratch ("/tmp/"), user, local and network (the local folder's
// "Network/" subfolder) and stop at the first file that yields the entry; a missing,
// unreadable or unparsable file, one larger than 8 MiB (refused unread, see
// CFURLCreateDataAndPropertiesFromResource), or one whose root is not a dictionary, reads as
// absent.
// Reads go through the cache of parsed files (PreferencesCache), which gives what reading the
// file gives at that moment. Every returned Core Foundation object belongs to the caller
// (a root dictionary may be shared with the cache: it is immutable).
#pragma once

#include "Common/Mac/PreferencesCache.h"

#include <CoreFoundation/CoreFoundation.h>

#include <functional>

namespace PreferenceFiles {

// The file `fileName` in the folder read as the store reads it (through the preferences cache);
// NoFolder for a null folder. Only the state Read counts as a file, every other state reads as
// absent.
PreferencesCache::FileRead ReadFile(CFURLRef folderURL, CFStringRef fileName);

// The entry that a read takes from a root dictionary (or from a subkey's dictionary): the value
// `name` when that entry is a string, the subkey when it is a dictionary; null for an absent
// entry or one of another kind, and for a null dictionary or name. Not retained.
CFStringRef ValueIn(CFDictionaryRef dictionary, CFStringRef name);
CFDictionaryRef SubkeyIn(CFDictionaryRef dictionary, CFStringRef subkey);

// The property-list kind of an entry: "string", "dict", "array", "integer", "real",
// "boolean", "date", "data"; "unknown" for anything else (null included). A store's value is a
// "string" entry, a subkey a "dict" entry; every other kind is ignored by its reads.
const char* KindOf(CFTypeRef value);

// A key file's root dictionary (immutable), or null: for a domain (its preferences folder is
// not created), or for an explicit folder (a POSIX path).
CFDictionaryRef GetDictionaryAtDomain(SInt16 domain, CFStringRef fileName);
CFDictionaryRef GetDictionaryAtPath(CFStringRef folder, CFStringRef fileName);

// A value's string, or null when absent or not a string.
CFStringRef GetRegistryKeyAtDomain(SInt16 domain, CFStringRef fileName, CFStringRef name);
CFStringRef GetRegistryKeyAtPath(CFStringRef folder, CFStringRef fileName, CFStringRef name);
// A subkey's dictionary, or null when absent or not a dictionary.
CFDictionaryRef GetRegistrySubkeyAtDomain(SInt16 domain, CFStringRef fileName, CFStringRef subkey);
CFDictionaryRef GetRegistrySubkeyAtPath(CFStringRef folder, CFStringRef fileName,
                                        CFStringRef subkey);

// The read search order (PreferencePlaces, the one list of the places): scratch, user, local,
// network; the first place whose file holds a string (a dictionary for a subkey) wins. The
// forms with a file name's text are those of RegistryHelper, which has that text already.
CFStringRef FindRegistryKey(CFStringRef fileName, CFStringRef name);
CFStringRef FindRegistryKey(const char* fileName, CFStringRef name);
CFDictionaryRef FindRegistrySubkey(CFStringRef fileName, CFStringRef subkey);
CFDictionaryRef FindRegistrySubkey(const char* fileName, CFStringRef subkey);
// The root dictionaries that enumeration unites, in order: scratch ("/tmp"), user, local
// (never network); `visit` is called for each that exists.
void ForEachEnumeratedRoot(const char* fileName, const std::function<void(CFDictionaryRef)>& visit);

// Changes one key file: `edit` gets a mutable copy of the file's root dictionary (an empty
// one when the file reads as absent) and returns whether it made its change; the copy is then
// written back. A file that is there but cannot be read at the time (PreferencesCache::FileState::
// Unreadable: out of descriptors or memory, an I/O error) fails the change, writing nothing, so
// that its other values are never replaced by the change alone. For a domain the
// preferences folder is found or created first, and the change fails at once, writing nothing, when
// it cannot be; an explicit folder is never created. The read-change-write holds the folder's lock
// (PreferenceFolderLock), so that changes of other processes are never lost; a folder path of any
// length the system accepts is locked. A lock that cannot be had (none can be made in the folder,
// what lies at its name cannot be trusted, or another process keeps it beyond the wait limit)
// fails the change at once, writing nothing. The file is replaced whole (a reader or a crash sees
// the old or the new file; the caller's hour-old temporaries of the same file, left by killed
// writers, are removed first, see CFURLWriteDataAndPropertiesToResource, which gives the new file
// its folder's owner and mode before it is renamed into place), FixPermissions follows a failed
// write (the file left there takes its folder's owner and mode), FlushPreferencesCache follows the
// write whether or not it succeeded, and the result is the write's.
//
// The copy is written as XML, or in the binary form when the file read holds a text that XML
// cannot carry (the C0 controls other than tab, line feed and carriage return, U+FFFE, U+FFFF:
// from a binary file, or an XML one that refers to such a character; U+0000 no read gives), so
// that such a key stays changeable and keeps every value. The texts that the edit brings in are
// the caller's to check (CheckNewText): where the file read holds no such text, a change whose
// edit brought one in fails (TextNotCarried) rather than write it in binary form. A folder whose
// text holds U+0000 names no folder: the change fails at once (EmbeddedNul), writing nothing.
using Edit = std::function<bool(CFMutableDictionaryRef root)>;
bool ChangeFileAtDomain(SInt16 domain, CFStringRef fileName, const char* normalizedKey,
                        const Edit& edit);
bool ChangeFileAtPath(CFStringRef folder, CFStringRef fileName, const char* normalizedKey,
                      const Edit& edit);

// Why the calling thread's last change wrote nothing, where it was refused for its texts, so
// that a tool can say why: `text` names the refused text ("key", "name", "value", "subkey",
// "folder"; empty when the change's edit brought it in). Each change through RegistryHelper or
// ChangeFileAtDomain/ChangeFileAtPath starts from None; a change that fails otherwise leaves
// None.
enum class Refusal {
    None,
    EmbeddedNul,    // a caller's text holds a NUL character (which would cut it short)
    TextNotCarried, // a new key, name or value holds a character a preference file cannot carry
};
struct ChangeRefusal {
    Refusal reason = Refusal::None;
    const char* text = "";
};
ChangeRefusal LastChangeRefusal();
// Starts a change's record (None), and notes a refusal.
void ClearChangeRefusal();
void NoteChangeRefusal(Refusal reason, const char* text);
// Whether a text that a change brings in (a name, a value, a subkey's name) can be stored: true
// when XML carries it; otherwise the refusal is noted (TextNotCarried, `text`).
bool CheckNewText(CFStringRef string, const char* text);

enum class Removal { Removed, Missing, Failed, Unlocked };

// Removes a key's whole file from the folder while holding the folder's lock, so that no
// change of another process writes it back from a copy read before; then flushes the
// preferences cache. `error` (when not null) gets errno for Failed. Unlocked: the folder's lock
// could not be had (PreferenceFolderLock, whose Why() tells why) and nothing was removed.
Removal RemoveFile(CFURLRef folderURL, CFStringRef fileName, const char* normalizedKey, int* error);

// Gives the file the owner and group of its folder and the folder's read and write bits
// without write for others (no execute, set-id or sticky bit). A symbolic link at the
// path, or a file with more than one link, is left alone rather than changed; nothing is
// reported.
void FixPermissions(CFURLRef fileURL);
// Tells the preferences cache that the key's file changed: the process's cache (PreferencesCache)
// drops what it kept of that file in every folder, and the platform's preferences service is
// synchronised.
void FlushPreferencesCache(const char* normalizedKey);

} // namespace PreferenceFiles
