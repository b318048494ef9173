// Internal to the platform layer: the quick reader of the XML property lists that the
// preferences store writes, for the reads that find a file new or changed.
//
// The plain shape, and nothing else, is read: an optional `<?xml version="1.0"
// encoding="UTF-8"?>` at the very start, an optional `<!DOCTYPE plist ...>` without an internal
// subset, `<plist version="1.0">` or `<plist>`, a root `<dict>` (or `<dict/>`) whose entries are
// `<key>TEXT</key>` followed by `<string>TEXT</string>`, `<string/>`, or a `<dict>` of the same
// nested at most kMaxPlainDepth deep, then `</plist>`; spaces, tabs and line feeds between the
// elements. TEXT holds no `<`, no control byte but tab and line feed, and `&` only in the five
// named entities.
//
// Contract:
// - Input of that shape gives a new dictionary (the Create rule) that reads exactly as the
//   general XML reader's: the same entries in the same order of enumeration, the last of a
//   repeated name winning, entries whose key or value is not UTF-8 left out, values built on
//   first use and kept, and reads from several threads at once.
// - Any other input (a byte order mark, another encoding, a carriage return, a comment, a CDATA
//   section, a character reference, an attribute, another kind of value, stray text, deeper
//   nesting...) gives null at the first byte that leaves the shape, with nothing read: the
//   general reader must read it. Out of memory gives null as well.
#pragma once

#include "CoreFoundation/CFPropertyList.h"

#include <cstddef>

namespace zb::cf {

// How many dictionaries the plain shape nests below the root (the store's subkeys are one).
constexpr int kMaxPlainDepth = 16;

CFPropertyListRef CreateFromPlainPropertyList(const char* bytes, size_t size);

} // namespace zb::cf
