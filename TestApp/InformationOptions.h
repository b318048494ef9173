// "--help" and "--version": the two command lines on which the launcher answers instead of
// running the engine.
//
// Only argv[1], compared exactly (case-sensitive), counts: "--help" prints a short usage and
// "--version" the launcher's name and version, to standard output. Every other command line,
// "--help" in a later place included, is left to the engine run as it always was.
#pragma once

#include <cstdio>

// True when argv[1] asked for help or the version and the answer was written to `out`.
bool AnswerInformationOption(int argc, char* const* argv, std::FILE* out);
