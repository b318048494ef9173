// The text of the server port and channels record, internal to DirectConnect/Source.
//
// A line per entry: the port in decimal, ";", each channel in decimal followed by ",", and a
// line feed. Reading skips white space before every number (line feeds included) and exactly one
// character after it; only a line feed ends a line's channels; lines with port 0 or without
// channels are dropped. The end of the text (after white space or not) ends the last line.
// Where a number is expected and none can be read (another character, or a value outside the
// signed 32-bit range), reading ends: the entries completed before are returned and the one
// being read is dropped.
#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

class CSharedMemory;

namespace DCQV::internal {

using SourceList = std::list<std::pair<int, std::vector<int>>>;

inline constexpr unsigned int kRecordSize = 65536;
// The longest text that the record stores whole: the segment less its terminating NUL.
inline constexpr size_t kLongestRecordText = kRecordSize - 1;

// Empty for null or empty text.
SourceList GetAvailableDataFromString(const char* text);

// The record text of `sources`, in order; empty for no entries.
std::string MakeRecordText(const SourceList& sources);

// Appends the record line of `entry`, its line feed included.
void AppendRecordLine(std::string& text, const std::pair<int, std::vector<int>>& entry);

// A copy of the record's text: its bytes up to the first NUL, never past the segment.
std::string CopyRecordText(const CSharedMemory& record);

// Stores `text` at the start of the record, cut to the segment's size less one, followed by
// zero bytes.
void StoreRecordText(CSharedMemory& record, const std::string& text);

} // namespace DCQV::internal
