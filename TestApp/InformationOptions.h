// "--help" (or "-h") and "--version": the command lines on which the launcher answers instead of
// running the engine.
//
// Only argv[1], compared exactly (case-sensitive), counts: "--help" and "-h" print a short usage,
// with the places where this launcher looks for its engine, in order, and every exit status;
// "--version" prints the launcher's name and version; both to `out`. Every other command line,
// "--help" in a later place included, is left to the engine run as it always was.
#pragma once

#include <cstdio>

// True when argv[1] asked for help or the version and the answer was written to `out`.
bool AnswerInformationOption(int argc, char* const* argv, std::FILE* out);
