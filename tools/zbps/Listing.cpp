#include "tools/zbps/Listing.h"

#include <cstring>
#include <string>

namespace zbps {
namespace {

// Gives "-" for no holders, so the column is never blank, and "12,34" for processes 12 and 34.
std::string HoldersText(const std::vector<pid_t>& holders) {
    if (holders.empty())
        return "-";
    std::string text;
    for (const pid_t pid : holders) {
        if (!text.empty())
            text += ',';
        text += std::to_string(pid);
    }
    return text;
}

void PrintDetails(std::FILE* output, const ObjectRow& row) {
    constexpr char kIndent[] = "        ";
    switch (row.state) {
    case ObjectState::kOtherUsers:
        std::fprintf(output, "%sowned by uid %u\n", kIndent, static_cast<unsigned>(row.owner));
        break;
    case ObjectState::kNotAFile:
        std::fprintf(output, "%snot a regular file, so not a shared-memory object\n", kIndent);
        break;
    case ObjectState::kUnreadable:
        std::fprintf(output, "%scannot be looked at: %s\n", kIndent, std::strerror(row.error));
        break;
    case ObjectState::kBusy:
        std::fprintf(output, "%sa writer holds it locked; its entries cannot be read now\n",
                     kIndent);
        break;
    default: {
        size_t index = 0;
        for (const auto& entry : row.entries) {
            const bool gone = index < row.gone.size() && row.gone[index];
            std::fprintf(output, "%s%s%s\n", kIndent, EntryText(entry).c_str(),
                         gone ? " dead" : "");
            ++index;
        }
        break;
    }
    }
}

} // namespace

std::string EntryText(const std::pair<int, std::vector<int>>& entry) {
    std::string text = "port " + std::to_string(entry.first) + " channels ";
    for (size_t i = 0; i < entry.second.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(entry.second[i]);
    }
    return text;
}

// The switch has no default, so a compiler can warn when a new ObjectState lacks a word; "?" is
// reached only by a value outside the enumeration.
const char* StateWord(ObjectState state) {
    switch (state) {
    case ObjectState::kAbsent:
        return "absent";
    case ObjectState::kOtherUsers:
        return "other-user";
    case ObjectState::kRunning:
        return "running";
    case ObjectState::kStale:
        return "stale";
    case ObjectState::kPresent:
        return "present";
    case ObjectState::kBusy:
        return "busy";
    case ObjectState::kNotAFile:
        return "not-a-file";
    case ObjectState::kUnreadable:
        return "unreadable";
    }
    return "?";
}

void PrintListing(std::FILE* output, const std::vector<ObjectRow>& rows) {
    // Widths are minimums and cut nothing: 20 fits the longest system name, while a holder list
    // such as "4321,4322" exceeds its 8 and shifts the rest of that line.
    constexpr char kRowFormat[] = "%-6s  %-10s  %-8s  %-20s  %s\n";
    std::fprintf(output, kRowFormat, "OBJECT", "STATE", "HOLDERS", "SYSTEM NAME", "NAME");
    for (const ObjectRow& row : rows) {
        // The strings behind these c_str() pointers are temporaries that live until the whole call
        // ends; keep them inside the call expression.
        std::fprintf(output, kRowFormat, row.kind == ObjectKind::kMarker ? "marker" : "record",
                     StateWord(row.state), HoldersText(row.holders).c_str(), row.systemName.c_str(),
                     row.names ? DisplayName(*row.names).c_str() : "-");
        PrintDetails(output, row);
    }
}

} // namespace zbps
