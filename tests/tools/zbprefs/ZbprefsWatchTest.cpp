// zbprefs watch as a process: its lines for the changes a read sees, --once and --json, the end
// by SIGINT and SIGTERM, and its usage errors. A running watch tells nobody when its watch is in
// place, so each test changes the value again and again until the tool has printed.
#include "Common/Mac/PreferenceNames.h"
#include "Common/Mac/RegistryHelper.h"
#include "Common/Mac/RegistryTestSupport.h"
#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Each test gets its own scratch folder and its own key, named after the test, and the preference
// folders of the environment point into that scratch folder. The tool and the test's own writes
// therefore meet there and not in the real preferences of the user.
class ZbprefsWatchTest : public testing::Test {
protected:
    // The process id in the key keeps two runs at the same time apart, and the test name keeps the
    // tests of one run apart.
    ZbprefsWatchTest()
        : folder_(std::string("zbprefs-watch-") +
                  testing::UnitTest::GetInstance()->current_test_info()->name()),
          key_("ZbTool " + std::to_string(::getpid()) + "/" +
               testing::UnitTest::GetInstance()->current_test_info()->name()) {
        // The home folder is made here, while the user and local folders are just named, so a
        // watch may start before they exist.
        fs::create_directories(folder_ / "home");
        environment_.Set("HOME", (folder_ / "home").string());
        environment_.Set("XDG_CONFIG_HOME", (folder_ / "user").string());
        environment_.Set("XDG_CONFIG_DIRS", (folder_ / "local").string());
    }

    // Gives the file name through the same rule the preferences use, so the expected paths follow
    // from the key and are not spelled out in the tests.
    std::string FileName() const { return PreferenceNames::KeyFile(key_.c_str()).fileName; }
    ZbString Z(const std::string& text) const { return ZbString(text.data(), text.size()); }

    // Starts `zbprefs watch arguments...` with the test's environment.
    std::unique_ptr<zb::test::ProgramRun> Watch(const std::vector<std::string>& arguments) {
        // The subcommand has to come first: {"--once", key, "Colour"} is run as watch --once key
        // Colour.
        std::vector<std::string> words = {"watch"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return std::make_unique<zb::test::ProgramRun>(folder_.path(), ZBPREFS_PATH, words);
    }

    // Makes change after change (`change` gets its number) until `printed` holds for the watch's
    // output; false when it never does within ten seconds.
    static bool ChangeUntil(const zb::test::ProgramRun& run, const std::function<void(int)>& change,
                            const std::function<bool(const std::string&)>& printed) {
        // A steady clock keeps the ten seconds right even if the system time is set during the
        // run.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The rising number makes each value differ from the one before it, so a write that came
        // too early for the watch is followed by a real change. The deadline is looked at before a
        // round, so the last round may end a little after it.
        for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
            change(round);
            std::this_thread::sleep_for(100ms);
            if (printed(run.Output()))
                return true;
        }
        return false;
    }

    zb::test::ScratchFolder folder_;
    zb::test::ScopedEnvironment environment_;
    const std::string key_;
};

TEST_F(ZbprefsWatchTest, OnceWithJsonPrintsTheFirstChangeAsOneObjectAndEnds) {
    // The tool is started before the first change, since it is expected to report changes and not
    // the value it finds.
    const auto run = Watch({"--once", "--json", key_, "Colour"});
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(ChangeUntil(
        *run,
        [&](int round) {
            RegistryHelper::SetRegistryKey(Z(key_), Z("Colour"),
                                           Z("blue " + std::to_string(round)));
        },
        [](const std::string& out) { return !out.empty(); }));
    // No signal is sent here: --once has to end the tool by itself within the ten seconds.
    const zb::test::ProgramRun::Result result = run->Finish(10s);
    EXPECT_EQ(result.status, 0) << result.errors;
    // More than one change may have been made by now, yet a single line must come out.
    ASSERT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    const Json line = Json::parse(result.output);
    EXPECT_EQ(line["key"], key_);
    EXPECT_EQ(line["name"], "Colour");
    EXPECT_EQ(line["type"], "string");
    // Which round the watch saw first is unknown, so just the start of the value is compared;
    // rfind with position 0 looks nowhere else.
    EXPECT_EQ(line["value"].get<std::string>().rfind("blue ", 0), 0u);
    EXPECT_EQ(line["layer"], "user");
    EXPECT_EQ(line["path"], (folder_ / "user" / FileName()).string());
}

TEST_F(ZbprefsWatchTest, AFolderWatchWaitsForItsFolderAndTellsEachNameOfTheKey) {
    // Two levels are missing when the watch starts; the first round of changes makes them.
    const fs::path folder = folder_ / "not" / "yet";
    // No name follows the key, so the tool itself has to say which name changed.
    const auto run = Watch({"--folder", folder.string(), "--json", key_});
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(ChangeUntil(
        *run,
        [&](int round) {
            fs::create_directories(folder);
            RegistryHelper::SetRegistryKeyAtPath(Z(key_), Z("Width"), Z(std::to_string(round)),
                                                 Z(folder.string()));
        },
        [](const std::string& out) { return !out.empty(); }));
    run->Signal(SIGTERM);
    const zb::test::ProgramRun::Result result = run->Finish(10s);
    EXPECT_EQ(result.status, 128 + SIGTERM);
    // Several changes may have been printed before the signal, and several objects in a row are
    // not one JSON document, so the first line is parsed alone.
    const Json line = Json::parse(result.output.substr(0, result.output.find('\n')));
    EXPECT_EQ(line["name"], "Width");
    EXPECT_EQ(line["layer"], "folder");
    EXPECT_EQ(line["path"], (folder / FileName()).string());
}

TEST_F(ZbprefsWatchTest, PlainLinesUntilASignalEndsTheWatchByThatSignal) {
    // Both passes use the same key, so the second one starts with the value the first one left;
    // the round number still brings changes for it to see.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const auto run = Watch({key_, "Colour"});
        ASSERT_TRUE(run->Started());
        // The value holds quotes and a tab. In a plain line the quotes are expected with a
        // backslash before them and the tab as the four characters \x09.
        const std::string line = "\"Colour\": \"say \\\"hi\\\"\\x09now ";
        const std::string from = "\" from user (" + (folder_ / "user" / FileName()).string() + ")";
        const auto printed = [&](const std::string& out) {
            // A line counts once its newline is there, so a half-written one keeps the changes
            // going. The round number between the two fixed parts is not compared.
            const size_t start = out.find(line);
            const size_t end = out.find('\n', start);
            return start != std::string::npos && end != std::string::npos &&
                   out.compare(end - from.size(), from.size(), from) == 0;
        };
        ASSERT_TRUE(ChangeUntil(
            *run,
            [&](int round) {
                RegistryHelper::SetRegistryKey(Z(key_), Z("Colour"),
                                               Z("say \"hi\"\tnow " + std::to_string(round)));
            },
            printed))
            << run->Output();
        run->Signal(signal);
        const zb::test::ProgramRun::Result result = run->Finish(10s);
        // That is 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(result.status, 128 + signal) << "ended by the signal, as an interrupted command";
        EXPECT_EQ(result.errors, "");
        EXPECT_TRUE(printed(result.output)) << "every line written before the end";
    }
}

TEST_F(ZbprefsWatchTest, UsageErrorsEndAtOnceWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {key_, "Colour", "extra"},
        {" ?! ", "Colour"},
        {"--local", key_},
        {"--subkey", "Window", key_, "Width"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto run = Watch(arguments);
        // A case wrongly accepted would start a watch that waits for changes, so the time limit
        // matters here too.
        const zb::test::ProgramRun::Result result = run->Finish(10s);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors.find("zbprefs watch: "), std::string::npos) << result.errors;
    }
}

} // namespace
