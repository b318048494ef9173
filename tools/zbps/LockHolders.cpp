/*
 * Parses the kernel's lock table into a multimap from a file's device and inode to the process ids
 * holding locks on it. FromText does the parsing, OfThisMachine feeds it /proc/locks, and Of
 * answers queries from the result. An instance is a snapshot: locks taken or dropped afterwards do
 * not show in it.
 */
#include "tools/zbps/LockHolders.h"

#include "Platform/Posix/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace zbps {
namespace {

// Far beyond any machine's lock table (a line is about 60 bytes).
constexpr size_t kLongestLockTable = size_t{64} << 20;

// The views point into `line`, so the text behind it must outlive them. Runs of blanks count as
// one separator, and trailing blanks add no empty field.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > start)
            fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

// Succeeds only if the entire text is one number that fits: "12x", an empty text and an
// overflowing value are refused.
template <typename Number>
bool ReadWhole(std::string_view text, Number& value, int base) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// "major:minor:inode", the first two in hexadecimal.
bool ReadFileKey(std::string_view text, unsigned long& major, unsigned long& minor,
                 unsigned long long& inode) {
    // "00:1a:1234" gives major 0, minor 26 and inode 1234. With fewer than two colons the text is
    // refused before any substring is taken.
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos)
        return false;
    return ReadWhole(text.substr(0, first), major, 16) &&
           ReadWhole(text.substr(first + 1, second - first - 1), minor, 16) &&
           ReadWhole(text.substr(second + 1), inode, 10);
}

} // namespace

LockHolders LockHolders::FromText(std::string_view locksText) {
    LockHolders result;
    size_t lineStart = 0;
    while (lineStart < locksText.size()) {
        size_t lineEnd = locksText.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = locksText.size();
        const std::vector<std::string_view> fields =
            SplitFields(locksText.substr(lineStart, lineEnd - lineStart));
        // Must advance before the checks below, because a `continue` would otherwise read the same
        // line forever.
        lineStart = lineEnd + 1;
        // "1: FLOCK  ADVISORY  WRITE 4321 00:1a:1234 0 EOF"; a waiter has "->" after the number.
        if (fields.size() < 6 || fields[1] == "->")
            continue;
        pid_t pid = 0;
        unsigned long major = 0;
        unsigned long minor = 0;
        unsigned long long inode = 0;
        if (!ReadWhole(fields[4], pid, 10) || pid <= 0 ||
            !ReadFileKey(fields[5], major, minor, inode))
            continue;
        // A multimap, since several processes can hold shared locks on one file at the same time.
        result.holders_.emplace(FileKey{major, minor, inode}, pid);
    }
    return result;
}

LockHolders LockHolders::OfThisMachine() {
    // /proc/locks reports a size of 0; the layer's reader reads such a file to its end.
    const std::optional<std::string> text =
        zb::posix::ReadRegularFile("/proc/locks", kLongestLockTable);
    return text ? FromText(*text) : LockHolders{};
}

std::vector<pid_t> LockHolders::Of(dev_t device, ino_t inode) const {
    std::vector<pid_t> pids;
    // The table lists major and minor separately, so the device number is split the same way to
    // match the stored keys.
    const auto [first, last] = holders_.equal_range(FileKey{major(device), minor(device), inode});
    for (auto it = first; it != last; ++it)
        pids.push_back(it->second);
    // std::unique drops only neighbouring repeats, so sorting has to come first: 7, 3, 7 becomes
    // 3, 7.
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    return pids;
}

} // namespace zbps
