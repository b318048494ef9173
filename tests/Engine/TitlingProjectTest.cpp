// The titling engine's project reading: the sample, the tolerant reading of texts from anywhere,
// and files that are no project file at all.
#include "TitlingEngine/Project.h"

#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using titling::kUntitledTitle;
using titling::Project;

struct TextCase {
    const char* name;
    std::string text;
    // What the parser should give: kUntitledTitle where the text sets no title, an empty name or
    // role where it sets none.
    std::string title, lowerThirdName, role;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it the struct would show up as a dump of its bytes.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

// Must stay above kTexts: both are initialised at run time in the order of their definitions, and
// rows of the table copy this string.
const std::string kReplacement = "\xEF\xBF\xBD"; // U+FFFD

std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// A broken sequence gives one replacement character per byte, so \xE2\x82 becomes two. The text
// with a NUL passes its length, 20, because a plain literal would end at the NUL. Long values are
// cut at 200 characters, not bytes: 150 one-byte letters and 100 two-byte ones leave 150 + 50,
// which is 250 bytes.
const TextCase kTexts[] = {
    {"Sample",
     "Quorvel sample project\nThis file is opaque to the reference engine.\n"
     "title: Evening news\nlower third: Anna Example, reporter\n",
     "Evening news", "Anna Example", "reporter"},
    {"Empty", "", kUntitledTitle, "", ""},
    {"KeysIgnoreCaseAndBlanks", "  TITLE :Late show\n\tLower Third\t:  Bo Lee ,  host \n",
     "Late show", "Bo Lee", "host"},
    {"UnknownKeysAndLinesWithoutColonAreIgnored",
     "colour: red\njust a line\ntitles: no\ntitle: Kept\n", "Kept", "", ""},
    {"LastOfAKeyCounts", "title: First\ntitle: Second\nlower third: A, a\nlower third: B\n",
     "Second", "B", ""},
    {"EmptyTitleIsTheDefault", "title:   \nlower third: Anna, reporter\n", kUntitledTitle, "Anna",
     "reporter"},
    {"RoleKeepsLaterCommas", "lower third: Anna, reporter, Paris\n", kUntitledTitle, "Anna",
     "reporter, Paris"},
    {"NoNameNoLowerThird", "lower third: , reporter\n", kUntitledTitle, "", "reporter"},
    {"ColonInTheValue", "title: News: late edition\n", "News: late edition", "", ""},
    {"CarriageReturnsAndByteOrderMark", "\xEF\xBB\xBFtitle: Windows\r\nlower third: Ann, host\r\n",
     "Windows", "Ann", "host"},
    {"LastLineWithoutNewline", "title: Tail", "Tail", "", ""},
    {"Utf8Kept", "title: Nachrichten \u00fcber Z\u00fcrich\n", "Nachrichten \u00fcber Z\u00fcrich",
     "", ""},
    {"InvalidUtf8Replaced", "title: bad \xFF\xC3 end\nlower third: \xE2\x82, x\n",
     "bad " + kReplacement + kReplacement + " end", kReplacement + kReplacement, "x"},
    {"ControlCharactersReadAsSpaces",
     "title: one\x01two\x7fthree\x1b[31m\n" + std::string("lower third: x\0y, z\n", 20),
     "one two three [31m", "x y", "z"},
    {"LongValuesCut", "title: " + std::string(5000, 'x') + "\n", std::string(200, 'x'), "", ""},
    {"LongValuesCutAtACharacter", "title: " + std::string(150, 'a') + Repeated("\u00e9", 100),
     std::string(150, 'a') + Repeated("\u00e9", 50), "", ""},
};

class ProjectText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProjectText, ReadsAsExpected) {
    const TextCase& c = GetParam();
    const Project project = titling::ParseProject(c.text);
    EXPECT_EQ(c.title, project.title);
    EXPECT_EQ(c.lowerThirdName, project.name);
    EXPECT_EQ(c.role, project.role);
    // The name alone decides: the text ", reporter" has a role but no name, and so no lower third.
    EXPECT_EQ(!c.lowerThirdName.empty(), project.HasLowerThird());
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// a new row needs such a name.
INSTANTIATE_TEST_SUITE_P(Cases, ProjectText, ::testing::ValuesIn(kTexts),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(ProjectFile, TheSampleReadsAsItsLinesSay) {
    // Starts non-empty so that the check below proves a successful read clears it.
    std::string problem = "left over";
    const Project project = titling::ReadProjectFile(ZB_SAMPLE_PROJECT, &problem);
    EXPECT_EQ("", problem);
    EXPECT_EQ("Evening news", project.title);
    EXPECT_EQ("Anna Example", project.name);
    EXPECT_EQ("reporter", project.role);
}

TEST(ProjectFile, WhatIsNoProjectFileGivesTheDefaultProjectAndSaysWhy) {
    const zb::test::ScratchFolder scratch("ProjectFile");
    const fs::path fifo = scratch / "fifo", big = scratch / "big", full = scratch / "full";
    // Without the fifo its row below would only test a missing file, so a failure here ends the
    // test.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // The title line has 15 bytes, so this file is 15 over the limit; the next one's line has 17,
    // which the subtraction takes off again. The temporary streams close at the end of their
    // statements, so the contents are written before the reads below.
    std::ofstream(big) << "title: Too big\n" << std::string(titling::kMaxProjectFileBytes, ' ');
    // Exactly at the limit is still read.
    std::ofstream(full) << "title: Just fits\n"
                        << std::string(titling::kMaxProjectFileBytes - 17, ' ');
    const struct {
        fs::path path;
        std::string problem;
        std::string title;
    } cases[] = {
        {scratch / "missing", "No such file or directory", kUntitledTitle},
        {scratch.path(), "not a regular file", kUntitledTitle},
        {fifo, "not a regular file", kUntitledTitle}, // and no wait for a writer
        {big, "larger than 1024 KiB", kUntitledTitle},
        {full, "", "Just fits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string problem;
        const Project project = titling::ReadProjectFile(c.path.c_str(), &problem);
        EXPECT_EQ(c.problem, problem);
        EXPECT_EQ(c.title, project.title);
        // Holds for the readable file too, as it has a title line only.
        EXPECT_FALSE(project.HasLowerThird());
    }
}

} // namespace
