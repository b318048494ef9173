/*
 * Turns the bytes of a project file into a Project. ReadProjectFile loads the file up to the size
 * cap and passes the text to ParseProject, which repairs the encoding of the whole text once and
 * then walks it line by line. Lines and keys are views into that repaired text; CleanValue makes
 * the copies that the Project keeps. A failure travels as a non-empty `problem`, which also
 * decides that the default project is returned.
 */
#include "TitlingEngine/Project.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace titling {

namespace {

// The result is a view of the same characters, so it lasts only as long as they do. Text of
// nothing but blanks gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The sizes are compared first because g_ascii_strncasecmp looks at key.size() characters only:
// without that, "tit" would match "title".
bool KeyIs(std::string_view key, std::string_view expected) {
    return key.size() == expected.size() &&
           g_ascii_strncasecmp(key.data(), expected.data(), key.size()) == 0;
}

// Valid UTF-8 without control characters, trimmed, at most kMaxValueCharacters characters.
std::string CleanValue(std::string_view value) {
    value = Trimmed(value);
    std::string clean;
    const char* at = value.data();
    const char* const end = value.data() + value.size();
    for (size_t characters = 0; at < end && characters < kMaxValueCharacters; ++characters) {
        // The step comes from the character's first byte alone, hence the clamp to the end of the
        // value.
        const char* next = g_utf8_next_char(at);
        if (next > end)
            next = end;
        const unsigned char first = static_cast<unsigned char>(*at);
        // The text was made valid UTF-8 as a whole, so each step is one whole character.
        if (first < 0x20 || first == 0x7f)
            clean.push_back(' ');
        else
            clean.append(at, static_cast<size_t>(next - at));
        at = next;
    }
    // Trimmed again, since control characters at either end have become spaces and the cut may
    // fall just after a blank.
    return std::string(Trimmed(clean));
}

} // namespace

Project ParseProject(std::string_view text) {
    // A NUL byte is a control character like the others; read as a space before the UTF-8 check,
    // it cannot cut the text short there.
    std::string bytes(text);
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    const std::unique_ptr<char, decltype(&g_free)> valid(
        g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
    // `valid` owns the characters that all the views below point into, so it has to outlive the
    // loop.
    std::string_view rest(valid.get());
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3);

    Project project;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        // Consumes the line with its newline: for "a: b\nc" the newline is at 4, five bytes go and
        // "c" is left. A last line without a newline takes all the rest, which ends the loop.
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Only the first colon separates, so "title: News: late" has the value "News: late".
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = Trimmed(line.substr(0, colon));
        const std::string_view value = line.substr(colon + 1);
        if (KeyIs(key, "title")) {
            project.title = CleanValue(value);
            if (project.title.empty())
                project.title = kUntitledTitle;
        } else if (KeyIs(key, "lower third")) {
            // Only the first comma separates: "A, b, c" gives the name "A" and the role "b, c".
            // Both fields are set each time, so a later line without a comma also clears an
            // earlier role.
            const size_t comma = value.find(',');
            project.name = CleanValue(value.substr(0, comma));
            project.role = comma == std::string_view::npos ? std::string()
                                                           : CleanValue(value.substr(comma + 1));
        }
    }
    return project;
}

Project ReadProjectFile(const char* path, std::string* problem) {
    // An empty `problem` stands for success further down, so an old message must not survive.
    problem->clear();
    // Without blocking: opening a FIFO would otherwise wait for a writer.
    const int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        *problem = std::strerror(errno);
        return Project();
    }
    std::string text;
    struct stat status;
    if (fstat(file, &status) != 0) {
        *problem = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        *problem = "not a regular file";
    } else if (static_cast<unsigned long long>(status.st_size) > kMaxProjectFileBytes) {
        *problem = "larger than " + std::to_string(kMaxProjectFileBytes / 1024) + " KiB";
    } else {
        // One byte more than the cap, so that a file that grew since fstat is caught as well.
        text.resize(kMaxProjectFileBytes + 1);
        // read may return less than was asked for, so it is repeated until the end of the file or
        // a full buffer.
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t now = read(file, text.data() + got, text.size() - got);
            if (now < 0 && errno == EINTR)
                continue;
            if (now < 0) {
                *problem = std::strerror(errno);
                break;
            }
            if (now == 0)
                break;
            got += static_cast<size_t>(now);
        }
        // Drops the unread tail, whose zero bytes would otherwise reach the parser as spaces.
        text.resize(got);
        if (problem->empty() && got > kMaxProjectFileBytes)
            *problem = "larger than " + std::to_string(kMaxProjectFileBytes / 1024) + " KiB";
    }
    close(file);
    return problem->empty() ? ParseProject(text) : Project();
}

} // namespace titling
