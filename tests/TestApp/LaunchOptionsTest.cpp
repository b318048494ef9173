/*
 * Checks how the launcher turns its command line into options, first through the single-value
 * parsers and then through the whole scan. Tables pair each input with its expected result, and
 * the input is streamed into parser failures. The fixture builds real files, folders and links,
 * because project paths are tested against the file system. CommandLineScan reuses that fixture
 * for each table row: it expands the placeholders, builds an argv, applies the open-file event and
 * then the arguments, and compares the three resulting options.
 */
#include "TestApp/LaunchOptions.h"
#include "TestApp/OptionParsers.h"

#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// An unset string and a set but empty one both become "", so a check that must tell them apart has
// to call IsSet itself.
std::string Text(const ZbString& text) {
    return text.IsSet() ? std::string(text.Data()) : std::string();
}

// A folder with a regular file, a folder, a FIFO and links to each; "$NAME" in a case's text
// stands for the path of NAME in it.
class LaunchOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "folder");
        std::ofstream(root_ / "file.qvproj") << "project";
        ASSERT_EQ(0, mkfifo((root_ / "fifo").c_str(), 0600));
        fs::create_symlink(root_ / "file.qvproj", root_ / "linkToFile");
        fs::create_symlink(root_ / "folder", root_ / "linkToFolder");
        // The target is never created, which makes the link exist while the file behind it does
        // not.
        fs::create_symlink(root_ / "missing", root_ / "danglingLink");
    }

    // Only a leading "$" is replaced: "$fifo" becomes the path of fifo in the scratch folder,
    // while "word" and "" come back unchanged.
    std::string Expand(const std::string& text) const {
        return text.starts_with("$") ? (root_ / text.substr(1)).string() : text;
    }

    // Must stay declared before root_, which is initialised from its path.
    zb::test::ScratchFolder scratch_{
        std::string("LaunchOptionsTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path root_ = scratch_.path();
};

// Links are judged by what they lead to, yet the accepted result is the path as given:
// "$linkToFile" must come back as the link's own path and not as that of file.qvproj.
TEST_F(LaunchOptionsTest, ProjectFileMustBeAnExistingRegularFile) {
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {
        {"$file.qvproj", true},   {"$linkToFile", true}, {"$folder", false},
        {"$linkToFolder", false}, {"$fifo", false},      {"$missing", false},
        {"$danglingLink", false}, {"", false},
    };
    for (const auto& c : cases) {
        const std::string value = Expand(c.value);
        EXPECT_EQ(c.accepted ? value : "", Text(ParseProjectFilePath(value.c_str()))) << c.value;
    }
    EXPECT_FALSE(ParseProjectFilePath(nullptr).IsSet());
}

// A value may run on after the keyword but may not fall short of it: "NDIHX" selects 4, "Deck"
// selects nothing. {true, 0} for "None" is a choice made, unlike {false, 0}, though both carry 0.
TEST(OptionParsers, OutputDeviceIsTheFirstKeywordTheValueBeginsWithIgnoringCase) {
    const struct {
        const char* value;
        OutputDeviceChoice choice;
    } cases[] = {
        {"None", {true, 0}},
        {"none", {true, 0}},
        {"NoneAtAll", {true, 0}},
        {"DeckLink", {true, 1}},
        {"DIRECTCONNECTION", {true, 2}},
        {"hdmi", {true, 3}},
        {"ndi", {true, 4}},
        {"NDIHX", {true, 4}},
        {"Tricaster", {true, 5}},
        {"watchfolder", {true, 6}},
        {"xNDI", {false, 0}},
        {" NDI", {false, 0}},
        {"Deck", {false, 0}},
        {"", {false, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.choice, ParseOutputDevice(c.value)) << c.value;
    EXPECT_EQ((OutputDeviceChoice{false, 0}), ParseOutputDevice(nullptr));
}

// Only the first character counts, so "0a" hides the UI, while " 0" and even the word "false" show
// it.
TEST(OptionParsers, ShowUIIsFalseOnlyForAValueBeginningWithZero) {
    const struct {
        const char* value;
        bool showUI;
    } cases[] = {
        {"0", false}, {"00", false}, {"0a", false}, {"false", true},
        {"1", true},  {"", true},    {" 0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.showUI, ParseShowUIParam(c.value)) << c.value;
    EXPECT_TRUE(ParseShowUIParam(nullptr));
}

struct ScanCase {
    const char* name;
    const char* inputFileName;          // of the open-file event; null without one
    std::vector<std::string> arguments; // after the program name
    // "$NAME" is expanded here as in the arguments; "" expects no project path.
    const char* projectPath;
    bool showUI;
    OutputDeviceChoice outputDevice;
};

// A row starts from the open-file event, if it has one, and applies the arguments from left to
// right. In ValueIsTakenEvenWhenItLooksLikeAnOption, -SHOWUI consumes "-OUTPUTDEVICE", which does
// not begin with 0, so the UI stays shown and "ndi" is left as a stray word that selects no
// device. In LastOccurrenceWins the later "bogus" also cancels the earlier HDMI, giving {false,
// 0}. A plain word stops the scan only as the first argument.
const ScanCase kScanCases[] = {
    {"NoArgumentsKeepTheDefaults", nullptr, {}, "", true, {false, 0}},
    {"LowerCaseShowUIZeroHidesTheUI", nullptr, {"-showui", "0"}, "", false, {false, 0}},
    {"PlainFirstArgumentStopsTheScan", nullptr, {"word", "-SHOWUI", "0"}, "", true, {false, 0}},
    {"EmptyFirstArgumentIsNoOption", nullptr, {"", "-SHOWUI", "0"}, "", true, {false, 0}},
    {"DeviceKeywordInLowerCase", nullptr, {"-OUTPUTDEVICE", "ndi"}, "", true, {true, 4}},
    {"DeviceKeywordWithALetterInFrontSelectsNothing",
     nullptr,
     {"-OUTPUTDEVICE", "xNDI"},
     "",
     true,
     {false, 0}},
    {"DeviceNoneIsAChoice", nullptr, {"-outputdevice", "none"}, "", true, {true, 0}},
    {"OptionNameAsTheLastArgumentIsIgnored",
     nullptr,
     {"-SHOWUI", "0", "-OUTPUTDEVICE"},
     "",
     false,
     {false, 0}},
    {"ProjectFileNamingAFolderIsRefused",
     nullptr,
     {"-PROJECTFILE", "$folder"},
     "",
     true,
     {false, 0}},
    {"ProjectFileInAnyCase",
     nullptr,
     {"-projectFile", "$file.qvproj"},
     "$file.qvproj",
     true,
     {false, 0}},
    {"LaterRefusedProjectFileWins",
     nullptr,
     {"-PROJECTFILE", "$file.qvproj", "-PROJECTFILE", "$missing"},
     "",
     true,
     {false, 0}},
    {"OpenFileEventIsNotTested", "$missing", {}, "$missing", true, {false, 0}},
    {"RefusedProjectFileDropsTheOpenFileEvent",
     "$file.qvproj",
     {"-PROJECTFILE", "$missing"},
     "",
     true,
     {false, 0}},
    {"ProjectFileReplacesTheOpenFileEvent",
     "$missing",
     {"-PROJECTFILE", "$file.qvproj"},
     "$file.qvproj",
     true,
     {false, 0}},
    {"UnknownOptionAndItsValueArePassedOverOneByOne",
     nullptr,
     {"-UNKNOWN", "value", "-SHOWUI", "0"},
     "",
     false,
     {false, 0}},
    {"LoneDashIsAnUnknownOption", nullptr, {"-", "-SHOWUI", "0"}, "", false, {false, 0}},
    {"ValueIsTakenEvenWhenItLooksLikeAnOption",
     nullptr,
     {"-SHOWUI", "-OUTPUTDEVICE", "ndi"},
     "",
     true,
     {false, 0}},
    {"LastOccurrenceWins",
     nullptr,
     {"-SHOWUI", "0", "-OUTPUTDEVICE", "HDMI", "-SHOWUI", "1", "-OUTPUTDEVICE", "bogus"},
     "",
     true,
     {false, 0}},
    {"WordsBetweenOptionsArePassedOver",
     nullptr,
     {"-OUTPUTDEVICE", "Tricaster", "stray", "-SHOWUI", "0"},
     "",
     false,
     {true, 5}},
};

class CommandLineScan : public LaunchOptionsTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(CommandLineScan, SetsTheOptions) {
    const ScanCase& c = GetParam();
    std::vector<std::string> storage = {"Korvane Quorvel"};
    for (const std::string& argument : c.arguments)
        storage.push_back(Expand(argument));
    // Pointers are taken only after storage is complete, since a further push_back could move the
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    // Ends the array as main's argv ends; the count passed to the scan comes from storage and
    // leaves this null out.
    argv.push_back(nullptr);
    const std::string inputFileName = c.inputFileName ? Expand(c.inputFileName) : "";

    // A null name means that there was no open-file event. The event goes in before the scan, so
    // that -PROJECTFILE can replace or drop it.
    LaunchOptions options =
        InitialLaunchOptions(c.inputFileName != nullptr ? inputFileName.c_str() : nullptr);
    ScanCommandLine(static_cast<int>(storage.size()), argv.data(), options);

    EXPECT_EQ(*c.projectPath ? Expand(c.projectPath) : "", Text(options.projectPath));
    EXPECT_EQ(c.showUI, options.showUI);
    EXPECT_EQ(c.outputDevice, options.outputDevice);
}

// Googletest builds the test names from these, so row names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineScan, ::testing::ValuesIn(kScanCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
