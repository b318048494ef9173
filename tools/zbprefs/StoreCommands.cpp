// zbprefs list and which: what the store holds in each place, as its reads see it.
#include "Command.h"
#include "KeyTarget.h"
#include "PlaceState.h"

#include "Common/Mac/PreferenceFiles.h"
#include "Common/Mac/PreferencePlaces.h"
#include "Common/Mac/PreferencesCache.h"
#include "Platform/Posix/SystemCalls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace zbprefs {
namespace {

namespace fs = std::filesystem;
using PreferencePlaces::Place;
using PreferencesCache::FileRead;
using PreferencesCache::FileState;
using Json = nlohmann::ordered_json;
using Rows = std::vector<std::vector<std::string>>;

// The characters of a UTF-8 text (its bytes that do not continue a character).
size_t Width(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them
        // alone. For example, C3 A9 is one character: C3 gives C0 and counts, A9 gives 80 and does
        // not.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Columns padded to their widest cell; the last cell of a row is not padded.
std::string Table(const Rows& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            // Rows may differ in length, so a column is added when the first row reaches it.
            if (widths.size() <= i)
                widths.push_back(0);
            widths[i] = std::max(widths[i], Width(row[i]));
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The subtraction is unsigned but cannot wrap, because widths[i] is the maximum over
            // the same cells. In a column 5 wide, a cell of 2 characters gets 5 - 2 + 2 = 5
            // spaces, which leaves two spaces before the next column.
            if (i + 1 < row.size())
                line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        // When the last cell is empty, the padding of the cell before it would end the line; it is
        // cut here.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

bool Print(const Json& document) {
    // The replace handler writes a replacement character for bytes that are not UTF-8. The default
    // handler would throw, and names and paths can come from the command line or the disk.
    return WriteOut(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

std::string TextOfEntryName(const void* name) {
    // The cast below holds only for a CFString. ListKey tests the type itself before it calls, so
    // there an empty result means the empty name and not a name of another type.
    if (CFGetTypeID(name) != CFStringGetTypeID())
        return std::string();
    return TextOf(static_cast<CFStringRef>(name));
}

// ---- list without a key ---------------------------------------------------------------------

int ListKeys(const Invocation& invocation) {
    Rows rows;
    Json keys = Json::array();
    // Each file found is read again by its place and key, so that the row tells how the store sees
    // it and not just that it lies there.
    for (const FoundKeyFile& found : FindKeyFiles()) {
        const KeyName key(found.key);
        const std::vector<Place> places = PreferencePlaces::SearchOrder(key.fileName.Get());
        // found.place was counted in the search order of FindKeyFiles' probe key. Using it here
        // needs SearchOrder to give the same places in the same order for every key.
        const Place& place = places[found.place];
        const FileRead read =
            PreferenceFiles::ReadFile(place.folderURL.Get(), place.fileName.Get());
        const std::string note = StateNote(place, read);
        // A file that vanished after the folder was scanned reads as Missing, whose note is empty,
        // so its row shows no remark; the JSON state still says "missing".
        rows.push_back({place.name, found.key, note.empty() ? "" : "(ignored: " + note + ")"});
        keys.push_back(
            {{"place", place.name},
             {"key", found.key},
             {"path", PreferencePlaces::FilePath(place.folderURL.Get(), place.fileName.Get())},
             {"state", StateName(read.state)}});
    }
    if (invocation.json)
        return Print(Json{{"keys", keys}}) ? kSuccess : kFailure;
    return WriteOut(Table(rows)) ? kSuccess : kFailure;
}

// ---- list with a key ------------------------------------------------------------------------

// An entry as list shows it: its property-list kind and, for a string, whether it is a binary
// value.
struct Value {
    std::string kind;
    std::string type; // "string" or "binary" for a string; empty for any other kind
};

Value ValueOf(const void* value) {
    // The kind decides first, since only a string may be cast to CFStringRef and asked for its
    // type.
    Value shown{PreferenceFiles::KindOf(value), ""};
    if (shown.kind == "string")
        shown.type = ValueType(static_cast<CFStringRef>(value));
    return shown;
}

struct Entry {
    Value value;
    std::string place;
    std::map<std::string, Value> values; // a subkey's names and their kinds
};

// A root entry counts for the store as a value (a string) or a subkey (a dictionary); a
// subkey's entry only as a string.
bool IsIgnored(const std::string& kind, bool inSubkey) {
    // At the root "string" and "dict" count, and another kind is ignored. In a subkey a "dict" is
    // ignored too, because subkeys do not nest.
    return kind != "string" && (inSubkey || kind != "dict");
}

std::string KindLabel(const Value& value, bool inSubkey) {
    // The subkey test comes first because "dict" has two meanings: at the root it gives "subkey",
    // inside a subkey it falls through to "dict (ignored)".
    if (value.kind == "dict" && !inSubkey)
        return "subkey";
    if (!value.type.empty())
        return value.type;
    return IsIgnored(value.kind, inSubkey) ? value.kind + " (ignored)" : value.kind;
}

// The empty name is a name like any other for the store's reads and changes of a value, but
// the library's enumeration (EnumRegistryKeys) and its read of a subkey's values
// (GetRegistrySubkeyValues) leave it out: shown, it says so.
std::string NameCell(const std::string& name) {
    // Two quote characters stand for the empty name, which would otherwise leave a blank cell in
    // the table. JSON output keeps the name empty.
    return name.empty() ? "\"\"" : name;
}
const char* NameNote(const std::string& name, bool inSubkey) {
    if (!name.empty())
        return "";
    return inSubkey ? "(the empty name: a read of the subkey's values leaves it out)"
                    : "(the empty name: enumeration leaves it out)";
}

Json ValueJson(const std::string& name, const Value& value, bool inSubkey) {
    // ordered_json keeps the order of insertion, so name, kind and type come first and the fields
    // that ListKey adds follow them.
    Json item = {{"name", name},
                 {"kind", value.kind == "dict" && !inSubkey ? "subkey" : value.kind}};
    if (!value.type.empty())
        item["type"] = value.type;
    return item;
}

// The names of every enumerated place, each from the first place that has it (the union that
// the store's enumeration makes, and the empty name beside), sorted by their bytes.
int ListKey(const Invocation& invocation, const KeyName& key) {
    // A std::map gives the order by bytes and lets the callback below see whether an earlier place
    // has already supplied a name.
    std::map<std::string, Entry> entries;
    bool anyFile = false;
    for (const Place& place : PreferencePlaces::SearchOrder(key.fileName.Get())) {
        if (!place.enumerated)
            continue;
        FileRead read = PreferenceFiles::ReadFile(place.folderURL.Get(), place.fileName.Get());
        // A file that cannot be used is passed over without a message, and read.root is touched
        // only after this test.
        if (read.state != FileState::Read)
            continue;
        anyFile = true;
        // CFDictionaryApplyFunction takes a plain function pointer, so its lambda can capture
        // nothing. What it needs travels through this struct, which stays alive because the call
        // finishes before the loop goes on.
        struct Context {
            std::map<std::string, Entry>* entries;
            const char* place;
        } target{&entries, place.name};
        CFDictionaryApplyFunction(
            read.root.Get(),
            [](const void* name, const void* value, void* opaque) {
                auto* context = static_cast<Context*>(opaque);
                if (CFGetTypeID(name) != CFStringGetTypeID())
                    return;
                const std::string text = TextOfEntryName(name);
                // The first place wins, and with the whole entry: if scratch and user both have a
                // subkey of one name, only the values in the scratch one are listed, and the two
                // are not merged.
                if (context->entries->count(text) != 0)
                    return;
                Entry entry{ValueOf(value), context->place, {}};
                if (entry.value.kind == "dict")
                    CFDictionaryApplyFunction(
                        static_cast<CFDictionaryRef>(value),
                        [](const void* subName, const void* subValue, void* values) {
                            if (CFGetTypeID(subName) == CFStringGetTypeID())
                                (*static_cast<std::map<std::string, Value>*>(
                                    values))[TextOfEntryName(subName)] = ValueOf(subValue);
                        },
                        &entry.values);
                (*context->entries)[text] = std::move(entry);
            },
            &target);
    }
    // Also reached when files exist but none of them could be read as a dictionary, which is why
    // the message points to which: that command shows the state of each place.
    if (!anyFile)
        return NotFound(invocation, "no file of key " + Quoted(key.given) +
                                        " in scratch, user or local (see zbprefs which)");
    if (invocation.json) {
        Json list = Json::array();
        for (const auto& [name, entry] : entries) {
            Json item = ValueJson(name, entry.value, false);
            item["place"] = entry.place;
            // Set at this level and again for each subkey value, because the same kind can count
            // in one and be ignored in the other.
            item["ignored"] = IsIgnored(entry.value.kind, false);
            if (entry.value.kind == "dict") {
                Json values = Json::array();
                for (const auto& [subName, subValue] : entry.values) {
                    Json value = ValueJson(subName, subValue, true);
                    value["ignored"] = IsIgnored(subValue.kind, true);
                    values.push_back(value);
                }
                item["values"] = values;
            }
            list.push_back(item);
        }
        return Print(Json{{"key", key.given}, {"file", key.file.fileName}, {"entries", list}})
                   ? kSuccess
                   : kFailure;
    }
    Rows rows;
    for (const auto& [name, entry] : entries) {
        // A subkey's values follow its own row, indented by two spaces and with an empty place
        // cell, since they come from the place named in the row above.
        rows.push_back(
            {NameCell(name), KindLabel(entry.value, false), entry.place, NameNote(name, false)});
        for (const auto& [subName, subValue] : entry.values)
            rows.push_back(
                {"  " + NameCell(subName), KindLabel(subValue, true), "", NameNote(subName, true)});
    }
    return WriteOut(Table(rows)) ? kSuccess : kFailure;
}

} // namespace

int List(const Invocation& invocation) {
    if (invocation.words.size() > 1)
        return UsageError(invocation, "takes at most one KEY");
    if (invocation.words.empty())
        return ListKeys(invocation);
    const KeyName key(invocation.words[0]);
    // Tested before any file is looked for: a key with no usable character has no file name of its
    // own.
    if (key.IsEmpty())
        return UsageError(invocation, "the key " + Quoted(key.given) + " names no file");
    return ListKey(invocation, key);
}

int Which(const Invocation& invocation) {
    if (invocation.words.size() != 2)
        return UsageError(invocation, "needs KEY NAME");
    const KeyName key(invocation.words[0]);
    if (key.IsEmpty())
        return UsageError(invocation, "the key " + Quoted(key.given) + " names no file");
    const std::string& nameText = invocation.words[1];
    // Null when the text is not valid UTF-8. The report is still made, and the lookup of the entry
    // below tests for it.
    AutoRelease<CFStringRef> name(MakeString(nameText));

    Rows rows = {{"place", "exists", "trusted", "holds", "path", "note"}};
    Json places = Json::array();
    std::string answer;
    for (const Place& place : PreferencePlaces::SearchOrder(key.fileName.Get())) {
        const std::string path =
            PreferencePlaces::FilePath(place.folderURL.Get(), place.fileName.Get());
        struct stat status;
        // lstat does not follow a symbolic link, so a link to nothing exists here while ReadFile
        // reports it as Missing. The note below uses that difference.
        const bool exists = !path.empty() && zb::posix::Sys().lstat(path.c_str(), &status) == 0;
        const FileRead read =
            PreferenceFiles::ReadFile(place.folderURL.Get(), place.fileName.Get());
        const bool readable = read.state == FileState::Read;
        // The raw entry of any type. CFDictionaryGetValue needs a real dictionary, hence the test
        // of readable first.
        CFTypeRef entry =
            readable && name ? CFDictionaryGetValue(read.root.Get(), name.Get()) : nullptr;
        const bool holds = PreferenceFiles::ValueIn(read.root.Get(), name.Get()) != nullptr;
        // Only the first holder answers. If user and local both hold the name, user gets
        // "answers", while local shows "yes" under holds and no note.
        const bool answers = holds && answer.empty();
        if (answers)
            answer = place.name;
        std::string note = StateNote(place, read);
        if (exists && read.state == FileState::Missing)
            note = "a symbolic link to nothing";
        // An entry without a value means that the name is there with another type. The file was
        // read in that case, so no state note is lost by the overwrite.
        if (entry != nullptr && !holds)
            note = Quoted(nameText) + " is not a text (" +
                   std::string(PreferenceFiles::KindOf(entry)) + "), which a read passes over";
        if (answers)
            note = "answers";
        // A dash marks a question that does not arise: trust for an absent file, or holding for
        // one that was not read. JSON has null in the same spots. A file refused outside scratch
        // still shows "yes" under trusted, as the rule is scratch's alone.
        rows.push_back({place.name, exists ? "yes" : "no",
                        exists ? (IsUntrusted(place, read) ? "no" : "yes") : "-",
                        readable ? (holds ? "yes" : "no") : "-", path.empty() ? "-" : path, note});
        Json item = {{"place", place.name},
                     {"path", path.empty() ? Json() : Json(path)},
                     {"exists", exists},
                     {"trusted", exists ? Json(!IsUntrusted(place, read)) : Json()},
                     {"holds", readable ? Json(holds) : Json()},
                     {"answers", answers},
                     {"state", StateName(read.state)}};
        if (!read.problem.empty())
            item["problem"] = read.problem;
        places.push_back(item);
    }
    // The report is written even when no place answers, and the exit code then tells the outcome.
    // A failed write is returned first.
    const bool written = invocation.json
                             ? Print(Json{{"key", key.given},
                                          {"file", key.file.fileName},
                                          {"name", nameText},
                                          {"answer", answer.empty() ? Json() : Json(answer)},
                                          {"places", places}})
                             : WriteOut(Table(rows));
    if (!written)
        return kFailure;
    if (answer.empty())
        return NotFound(invocation, "no place holds the value " + Quoted(nameText) + " of key " +
                                        Quoted(key.given));
    return kSuccess;
}

} // namespace zbprefs
