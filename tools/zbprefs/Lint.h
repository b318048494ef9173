// zbprefs: the checks of a property list's content, for lint and for import.
//
// The verdict of "is it a property list with a dictionary at its root" is the store's own
// reader's; these checks add what that reader passes silently: entries of kinds the store
// ignores, entries it reads as absent and so drops at the next change (texts that are not valid
// UTF-8, references to U+0000; in a binary list also texts holding U+0000 and keyed-archive
// identifiers) and characters that XML cannot carry (a change writes such a file in the binary
// form; no change brings such a text in). Each problem has its position: the line and column of
// an XML list, the byte offset of a binary one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zbprefs {

// Where a problem lies in a list's bytes. Lines and columns count from 1, a column in characters
// (a tab is one); byte offsets count from 0.
struct Position {
    int line = 0;             // of an XML list; 0 when the problem has no line
    int column = 0;           // with the line
    std::ptrdiff_t byte = -1; // of a binary list; -1 when the problem has no offset
};

struct Problem {
    enum Kind {
        Fault,
        IgnoredKind,     // an entry that the store reads past, and keeps when it rewrites
        NotCarriedByXML, // a text that a change rewrites in the binary form
        LeftOut,         // an entry that the store reads as absent, and a change drops
    };
    Position at;
    std::string text;
    Kind kind = Fault;
};

// At most this many problems of one file are reported; one more line says how many more it has.
constexpr size_t kLintProblemLimit = 100;

// "PATH:LINE:COLUMN" for a position in XML, "PATH: byte OFFSET" in a binary list, PATH alone for
// a problem of the whole file.
std::string Located(const std::string& path, const Position& at);

// What lint says of a problem: its text, and what the store does about it.
std::string LintText(const Problem& problem);

// The first character of a UTF-8 text that XML cannot carry, as "U+0001"; empty when there is
// none (and for a text that is not UTF-8).
std::string FirstUncarriedCharacter(const std::string& text);

// Every problem of the list's bytes, in document order (for a binary list, the order of the
// objects' offsets); a list that the reader refuses gives one problem and stops there.
std::vector<Problem> ContentProblems(const std::string& bytes);

} // namespace zbprefs
