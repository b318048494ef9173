// RegistryBinaryText: how the preferences store keeps a binary value as a text (internal to the
// store and its command-line tool; not installed).
//
// The text is Base64 in lines of 64 characters, each line (the last, shorter one included)
// ended by CR LF; no bytes give the empty text. Decoding is the Base64 codec's tolerant
// decoding.
#pragma once

#include "Common/ZbMemoryBuffer.h"
#include "Common/ZbString.h"

namespace RegistryBinaryText {

// The stored text of `bytes` in `text`; false, leaving `text` empty, when the encoder fails
// (memory ran out).
bool Encode(const ZbMemoryBuffer& bytes, ZbString& text);
// The bytes of a stored text: empty for the empty text and for a text that does not decode.
ZbMemoryBuffer Decode(const ZbString& text);
// Whether `text` is exactly what Encode makes of some bytes: Base64 whose every line, the last
// included, is ended by CR LF and holds 64 characters but the last. Nothing else marks a
// binary value in a file (it is a string like any other), so this is how a reader tells one;
// the empty text, an empty binary value's form, is a text's too and gives false.
bool IsStoredForm(const ZbString& text);

} // namespace RegistryBinaryText
