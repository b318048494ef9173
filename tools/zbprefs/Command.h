// zbprefs: what every subcommand shares: its parsed options and arguments, the exit statuses
// and the messages on standard error.
//
// Exit statuses: 0 success; 1 when what was asked for does not exist, a check found a problem
// or a change could not be written (a message on standard error says what and where); 2 for a
// usage error (one line on standard error).
#pragma once

#include <string>
#include <vector>

namespace zbprefs {

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

struct Invocation {
    std::string command;            // "get", "set", ...
    std::vector<std::string> words; // the arguments after the options
    bool json = false;
    bool binary = false;    // get: decode a binary value; set: store the bytes of `binaryFile`
    std::string binaryFile; // set --binary FILE|-
    bool hex = false;
    bool local = false;
    std::string folder; // --folder DIR (empty when not given)
    std::string subkey; // --subkey SUBKEY (empty when not given)
    bool subkeyGiven = false;
    bool once = false; // watch --once
};

// Prints "zbprefs: <message>" on standard error and returns `status`.
int Fail(int status, const std::string& message);
// A usage error of the subcommand: "zbprefs <command>: <message> (see zbprefs --help)".
int UsageError(const Invocation& invocation, const std::string& message);

// Writes all of `bytes` to standard output; false (with a message) when it cannot.
bool WriteOut(const std::string& bytes);

// The bytes of a file, or of standard input for "-"; false (with a message) when it cannot be
// read.
bool ReadInput(const std::string& source, std::string& bytes);

// Text in double quotes for messages, with control bytes shown as escapes.
std::string Quoted(const std::string& text);

int Get(const Invocation& invocation);
int Set(const Invocation& invocation);
int Delete(const Invocation& invocation);
int Reset(const Invocation& invocation);
int List(const Invocation& invocation);
int Which(const Invocation& invocation);
int Export(const Invocation& invocation);
int Import(const Invocation& invocation);
int Lint(const Invocation& invocation);
int Watch(const Invocation& invocation);

} // namespace zbprefs
