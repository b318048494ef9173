// zbprefs: the checks of a property list's content, for lint and for import.
//
// The verdict of "is it a property list with a dictionary at its root" is the store's own
// reader's; these checks add what that reader passes silently: entries of kinds the store
// ignores, entries it reads as absent and so drops at the next change (texts that are not valid
// UTF-8, references to U+0000; in a binary list also texts holding U+0000 and keyed-archive
// identifiers) and characters that XML cannot carry (a change writes such a file in the binary
// form; no change brings such a text in). Lines are those of an XML list (1 for the first line;
// 0 for a binary list, which has none).
#pragma once

#include <string>
#include <vector>

namespace zbprefs {

struct Problem {
    enum Kind {
        Fault,
        IgnoredKind,     // an entry that the store reads past, and keeps when it rewrites
        NotCarriedByXML, // a text that a change rewrites in the binary form
        LeftOut,         // an entry that the store reads as absent, and a change drops
    };
    int line = 0;
    std::string text;
    Kind kind = Fault;
};

// What lint says of a problem: its text, and what the store does about it.
std::string LintText(const Problem& problem);

// The first character of a UTF-8 text that XML cannot carry, as "U+0001"; empty when there is
// none (and for a text that is not UTF-8).
std::string FirstUncarriedCharacter(const std::string& text);

// Every problem of the list's bytes, in document order; a list that the reader refuses gives
// one problem and stops there.
std::vector<Problem> ContentProblems(const std::string& bytes);

} // namespace zbprefs
