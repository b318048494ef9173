// The titling engine's project: a title and one lower third, read from a project file of text
// lines "key: value", as Engine/Sample.qvproj holds them:
//   title: Evening news
//   lower third: Anna Example, reporter
//
// The reading is tolerant, since a project file may come from anywhere (a file manager opens
// any *.qvproj with the launcher):
// - keys are matched ignoring ASCII case and the blanks around them; a line without ":" or
//   with another key is ignored; when a key comes twice, the last one counts;
// - the lower third's value is the name, then after the first "," the role (both trimmed);
//   without a name there is no lower third;
// - a missing or empty title gives kUntitledTitle;
// - bytes that are not UTF-8 read as U+FFFD, control characters as spaces, a byte-order mark
//   at the start and carriage returns at line ends are dropped, and a value is cut to
//   kMaxValueCharacters characters;
// - a file that is not a regular file (a folder, a FIFO: never waited on), that cannot be
//   read or that is larger than kMaxProjectFileBytes gives the default project (the untitled
//   title, no lower third) and says why in `problem`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace titling {

inline constexpr char kUntitledTitle[] = "Untitled project";
inline constexpr size_t kMaxProjectFileBytes = 1024 * 1024;
inline constexpr size_t kMaxValueCharacters = 200;

struct Project {
    std::string title = kUntitledTitle; // UTF-8, never empty
    std::string name;                   // the lower third's first line; empty: no lower third
    std::string role;                   // its second line; may be empty

    bool HasLowerThird() const { return !name.empty(); }
};

// The project that `text` describes, by the rules above.
Project ParseProject(std::string_view text);

// The project in the file at `path`; the default project, with `problem` set to a short
// reason, when the file cannot be read as one. `problem` is emptied on success.
Project ReadProjectFile(const char* path, std::string* problem);

} // namespace titling
