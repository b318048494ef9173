/*
 * Checks which command line arguments count as files to open, by building an argv for each case
 * and comparing the names that come back.
 */
#include "AppKit/Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Application, OpenFileEventsAreTheArgumentsThatAreNeitherOptionsNorTheirValues) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // after the program name
        std::vector<std::string> fileNames;
    } cases[] = {
        {"none", {}, {}},
        {"a document", {"a.qvproj"}, {"a.qvproj"}},
        {"documents in order", {"a", "b"}, {"a", "b"}},
        {"option values are skipped", {"-SHOWUI", "0", "a", "-X", "b", "c"}, {"a", "c"}},
        {"an option name last", {"a", "-PROJECTFILE"}, {"a"}},
        // Whatever the launcher makes of a dash argument, what follows it is a value.
        {"what follows a dash value is skipped too", {"-OUTPUTDEVICE", "-SHOWUI", "0"}, {}},
        {"what follows an unknown option's value", {"-FOO", "-SHOWUI", "0"}, {}},
        {"a run of dash arguments", {"-A", "-B", "-C", "d", "e"}, {"e"}},
        {"an empty argument is not an option", {"", "a"}, {"", "a"}},
    };
    // A dash argument consumes the one after it, whatever that is. In "-A -B -C d e", -A takes -B
    // and -C takes d, which leaves e.
    for (const Case& c : cases) {
        // Filled completely before pointers are taken, since a later insertion could move the
        // strings and leave argv dangling.
        std::vector<std::string> storage = {"launcher"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : storage)
            argv.push_back(argument.data());
        // Ends the list with a null pointer, as the argv passed to main does.
        argv.push_back(nullptr);
        std::vector<std::string> fileNames;
        for (const char* fileName : zb::appkit::Application::OpenFileArguments(
                 static_cast<int>(storage.size()), argv.data()))
            fileNames.emplace_back(fileName);
        EXPECT_EQ(c.fileNames, fileNames) << c.name;
    }
}

} // namespace
