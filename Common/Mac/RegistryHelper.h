// RegistryHelper: a registry of named text values kept in property-list files.
//
// A key (a path-like text; "/" and "\" become dots, see Normalize) holds named values and may
// hold named subkeys, each a flat group of named values. Every key is one property-list file,
// "<vendor id>.<normalised key>.plist", in a preferences folder: the user domain's (-32763) or
// the local domain's (-32765), or a folder named by its POSIX path (the AtPath forms). Every
// change rewrites the file whole, as XML; a file that holds a text XML cannot carry (a control
// character other than tab, line feed and carriage return, U+FFFE or U+FFFF: in a binary file,
// or one written elsewhere) is rewritten in the binary property-list form instead, so that its
// key stays changeable and keeps every value, and only while it holds such a text. Reads keep each
// parsed file in a cache of the process and use it again only while a stat of the file shows it
// unchanged (see SetReadCacheLimit), so a read gives what reading the file at that moment gives.
//
// Reads search the places scratch (/tmp), user, local and network (the local folder's
// "Network" subfolder) and take the first file that holds the entry; enumeration unites
// scratch, user and local. A file in /tmp is trusted only when it belongs to the caller or to
// root and others may not write it. A missing, unreadable or unparsable file, or one whose root
// is not a dictionary, reads as absent; so does an entry of the wrong kind.
//
// Changes write the user domain unless a domain or a folder is given; a domain's folder is
// created when missing, an explicit folder never. The file is replaced so that a reader or a
// crash sees the old contents or the new, never a part; the new file takes its folder's owner
// and group and the folder's permission bits without write for others; a link
// planted at the file's path is replaced, never followed; and changes of the same folder by
// several processes are serialised by a lock file in the folder, so none is lost. A change never
// goes ahead without that lock: where it cannot be made (a folder the caller may not write),
// where what lies at its name cannot be trusted (anything but a regular file of the caller's or
// the folder's owner that is closed to group and others) and where another process holds it for
// more than ten seconds, the change fails and writes nothing. Reads never wait for it.
//
// Results: changes return true exactly when the file was written (a null text fails them, and so
// does a key file that is there but cannot be read at the time: out of descriptors or memory, an
// I/O error); reads give the empty text, buffer, map or set for an absent value and for every
// failure (a text that is not valid UTF-8 fails a change and reads as absent). A name, subkey or
// value that a change brings in holding a character that XML cannot carry fails it, whatever
// form the file is in. A ZbString or ZbUnicodeString whose text holds a NUL character (which
// would cut it short, so that "good\0/../evil" named the key "good") is refused wherever it
// becomes a key, a subkey, a name, a value or a folder: the change fails and writes nothing, the
// read gives its empty result; the bytes of a binary value may hold NUL as any other byte. The
// empty text is a value name like any other for the changes (but for the ZbString form of
// SetRegistryKeyAtPath) and for GetRegistryKey, as files written by other programs may hold one;
// EnumRegistryKeys and GetRegistrySubkeyValues leave it out. Nothing throws, logs or shows a
// message. All members are static.
#pragma once

#include "Common/ZbExport.h"
#include "Common/ZbMemoryBuffer.h"
#include "Common/ZbString.h"
#include "Common/ZbUnicodeString.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

class ZB_EXPORT RegistryHelper {
public:
    RegistryHelper() = delete;

    // Turns a key into a file-name component in `output` (at least 260 bytes): ASCII letters
    // in lower case; digits, "-", "." and "_" unchanged; "/" and "\" as "."; every other byte
    // (space, punctuation, control bytes, 0x80 and above) dropped, whatever the locale. At most
    // 259 bytes are kept, always NUL-terminated; a null key or one that yields nothing gives the
    // empty text. Keys whose file name grows past the system's name limit (255 bytes) cannot be
    // stored: their changes fail and their reads give nothing.
    static void Normalize(char* output, const char* key);

    // ---- Changes ----------------------------------------------------------------------------
    // In the user domain.
    static bool SetRegistryKey(const ZbString& key, const ZbString& name, const ZbString& value);
    // In `domain` (any Folder Manager domain code; only user and local have a folder).
    static bool SetRegistryKey(const char* key, const char* name, const char* value,
                               int16_t domain);
    // A value of a subkey; an entry of that name that is not a dictionary is replaced by one.
    static bool SetRegistrySubkey(const ZbString& key, const ZbString& subkey, const ZbString& name,
                                  const ZbString& value, int16_t domain);
    static bool SetRegistrySubkey(const char* key, const char* subkey, const char* name,
                                  const char* value, int16_t domain);
    // In an existing folder. The ZbString form refuses (false, no file touched) an empty key
    // or name; the text form stores an empty name as it is.
    static bool SetRegistryKeyAtPath(const ZbString& key, const ZbString& name,
                                     const ZbString& value, const ZbString& folder);
    static bool SetRegistryKeyAtPath(const char* key, const char* name, const char* value,
                                     const char* folder);
    static bool SetRegistrySubkeyAtPath(const char* key, const char* subkey, const char* name,
                                        const char* value, const char* folder);
    // Local domain, then user domain; the result is the user domain's (writing the machine-wide
    // folder usually needs administrator rights).
    static bool FullSetRegistryKey(const ZbString& key, const ZbString& name,
                                   const ZbString& value);
    // Wide texts are stored as UTF-8 (the multibyte text of the current locale).
    static bool SetRegistryKeyUnicode(const ZbUnicodeString& key, const ZbUnicodeString& name,
                                      const ZbUnicodeString& value);
    static bool FullSetRegistryKeyUnicode(const ZbUnicodeString& key, const ZbUnicodeString& name,
                                          const ZbUnicodeString& value);
    // Bytes are stored as Base64 in lines of 64 characters, each ended by CR LF; no bytes as
    // the empty text.
    static bool SetRegistryKeyBinary(const ZbString& key, const ZbString& name,
                                     const ZbMemoryBuffer& bytes);
    static bool FullSetRegistryKeyBinary(const ZbString& key, const ZbString& name,
                                         const ZbMemoryBuffer& bytes);
    // Stores the empty text under the name in the user domain, so that it hides the local
    // domain's value; the entry stays in the file.
    static bool RemoveRegistryKeyValue(const ZbString& key, const ZbString& name);

    // ---- Reads ------------------------------------------------------------------------------
    // The first string entry of the name in the search order, even an empty one.
    static ZbString GetRegistryKey(const ZbString& key, const ZbString& name);
    // Copies exactly `length` bytes into `output`: the text, then NULs up to `length` (a text
    // exactly `length` long gets no terminator). False, leaving `output` untouched, for an
    // absent or empty text, a text longer than `length`, a null output or a negative length.
    static bool GetRegistryKey(const char* key, const char* name, char* output, int32_t length);
    // From the key's file in `folder` only.
    static ZbString GetRegistryKeyAtPath(const ZbString& key, const ZbString& name,
                                         const ZbString& folder);
    static ZbUnicodeString GetRegistryKeyUnicode(const ZbUnicodeString& key,
                                                 const ZbUnicodeString& name);
    // Empty when absent, empty or not decodable.
    static ZbMemoryBuffer GetRegistryKeyBinary(const ZbString& key, const ZbString& name);
    static ZbMemoryBuffer GetRegistryKeyBinaryAtPath(const ZbString& key, const ZbString& name,
                                                     const ZbString& folder);
    // The string values of the first place's subkey of that name (places are never merged);
    // entries with an empty name or a value that is not a string are left out.
    static std::map<ZbString, ZbString> GetRegistrySubkeyValues(const ZbString& key,
                                                                const ZbString& subkey);
    // The names of every entry (values, subkeys and entries of other kinds alike), in
    // ZbString's order (longest first); the empty name, which GetRegistryKey reads, is left out.
    static std::set<ZbString> EnumRegistryKeys(const ZbString& key);
    static std::set<ZbString> EnumRegistryKeysAtPath(const ZbString& key, const ZbString& folder);

    // ---- The read cache -----------------------------------------------------------------------
    // Reads keep the parsed files of the process, shared by its threads, the least recently used
    // going first when the kept files' sizes (each counted as at least 4 KiB) would pass the
    // limit: 16 MiB, or ZB_PREFERENCES_CACHE_LIMIT (bytes) from the environment at the first read.
    // A kept file is used only when a stat shows the same file (device, inode, size, times to the
    // nanosecond) last touched more than two seconds before it was read, so that a change in
    // place within one timestamp tick is never missed; a file changed more recently is parsed at
    // every read. 0 turns the cache off and empties it, as ZB_PREFERENCES_CACHE=0 does.
    static void SetReadCacheLimit(size_t bytes);

    // ---- Hexadecimal ------------------------------------------------------------------------
    // Two upper-case digits per byte, high half first; empty for empty.
    static ZbString EncodeToHex(const ZbString& bytes);
    // Each pair of digits as one byte; empty for an empty text or one of odd length. Digits
    // "0"-"9", "A"-"F" and "a"-"f" count 0 to 15; any other character counts 0.
    static ZbString DecodeFromHex(const ZbString& text);
};
