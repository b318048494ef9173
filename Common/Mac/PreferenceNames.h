// PreferenceNames: the names of the preferences store's files, made from keys alone (internal
// to the store and its command-line tool; not installed).
//
// The leaf of the store: nothing here touches a file or a folder. A key becomes its normalised
// text (RegistryHelper::Normalize), that text its file name "<vendor id>.<normalised key>.plist"
// and its application identifier "<vendor id>.<normalised key>", and a file name found in a
// folder is a key's file only when that key gives the same name back.
#pragma once

#include <string>

namespace PreferenceNames {

// Buffers for names made from a normalised key: at most 259 bytes and a terminator.
constexpr int kNameBufferSize = 260;

// The rule of RegistryHelper::Normalize: `output` (kNameBufferSize bytes) gets the key's ASCII
// letters in lower case, its digits and "-", "." and "_", each "/" or "\" as ".", everything
// else left out, cut to 259 bytes; the empty text for a null key.
void Normalize(char* output, const char* key);

// "<vendor id>.<normalised key>.plist" and "<vendor id>.<normalised key>" into a buffer of
// kNameBufferSize bytes, each cut to 258 bytes when longer.
void MakeFileName(char* fileName, const char* normalizedKey);
void MakeApplicationId(char* applicationId, const char* normalizedKey);

// A key's normalised text and its file name.
struct KeyFile {
    explicit KeyFile(const char* key);
    char normalizedKey[kNameBufferSize];
    char fileName[kNameBufferSize];
};

// The normalised key of a file name of the store ("<vendor id>.<key>.plist"), or false for a
// name that is not one (the folder lock, a temporary file, another vendor's file).
bool KeyOfFileName(const std::string& fileName, std::string& normalizedKey);

} // namespace PreferenceNames
