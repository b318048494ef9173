// zbprefs: the checks of a property list's content, for lint and for import.
//
// The verdict of "is it a property list with a dictionary at its root" is the store's own
// reader's; these checks add what that reader passes silently: entries of kinds the store
// ignores, texts that are not valid UTF-8 (the reader drops them) and characters that XML
// cannot carry (other readers refuse the file). Lines are those of an XML list (1 for the first
// line; 0 for a binary list, which has none).
#pragma once

#include <string>
#include <vector>

namespace zbprefs {

struct Problem {
    int line = 0;
    std::string text;
    bool ignoredKind = false; // an entry that the store reads past, and keeps when it rewrites
};

// Every problem of the list's bytes, in document order; a list that the reader refuses gives
// one problem and stops there.
std::vector<Problem> ContentProblems(const std::string& bytes);

} // namespace zbprefs
