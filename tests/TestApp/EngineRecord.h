// The record that the test engines keep of what they are asked: one line per call appended to
// the file named by QUORVEL_TEST_ENGINE_RECORD (nothing without it), so that a test sees both
// what the launcher asked and that the launcher itself printed nothing. Engines are built
// against the engine boundary alone, so this needs nothing but the system.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace test_engine {

inline void Record(const std::string& line) {
    const char* path = std::getenv("QUORVEL_TEST_ENGINE_RECORD");
    if (path == nullptr)
        return;
    const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0)
        return;
    const std::string text = line + "\n";
    // One write per line: lines from several threads never mix.
    while (write(file, text.data(), text.size()) < 0 && errno == EINTR) {
    }
    close(file);
}

} // namespace test_engine
