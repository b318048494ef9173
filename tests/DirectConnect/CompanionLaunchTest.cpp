/*
 * Starts recorder executables through the companion launcher and compares what they report with
 * what was asked for. The fixture lays out three bundles under its own root; a case launches by
 * application name, and the recorder that ran writes a record next to its executable for the test
 * to read. The first test checks the choice of companion, its arguments, session and descriptors,
 * the second that damaged bundles and bad arguments give false. Both also ask for children left
 * behind, so another child of the test process would make them fail.
 */
#include "DirectConnect/Source/CompanionLaunch.h"
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "Common/InstallPaths.h"
#include "Support/ApplicationBundles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using DCQV::internal::LaunchStandaloneApplicationAtRoot;
using zb::test::BundleFolder;

// No child of this process is left, running or as a zombie.
bool NoChildLeft() {
    // waitpid gives 0 while a child still runs and a pid for a zombie, so -1 with ECHILD is the
    // one answer that means no children.
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

bool OnlyStandardDescriptors(const std::string& descriptors) {
    std::istringstream numbers(descriptors);
    int descriptor;
    while (numbers >> descriptor)
        if (descriptor > 2)
            return false;
    return true;
}

class CompanionLaunchTest : public testing::Test {
protected:
    void SetUp() override {
        executables_[0] = folder_.MakeRecorderBundle(zb::install::kBrisolaApplicationPath,
                                                     "brisola-recorder", true);
        // Without Info.plist: the executable is named after the bundle.
        executables_[1] = folder_.MakeRecorderBundle(zb::install::kDunmereApplicationPath,
                                                     "Korvane DunmereServer", false);
        executables_[2] = folder_.MakeRecorderBundle(zb::install::kQuorvelApplicationPath,
                                                     "Korvane Quorvel", true);
    }
    bool Launch(const char* applicationName, const char* hostProcessId) const {
        return LaunchStandaloneApplicationAtRoot(folder_.Root().string(), applicationName,
                                                 hostProcessId);
    }

    BundleFolder folder_;
    fs::path executables_[3];
};

TEST_F(CompanionLaunchTest, StartsTheCompanionOfTheNameWithItsArguments) {
    // Left open across exec on purpose: the companion must not get it.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    // A descriptor below 3 would pass OnlyStandardDescriptors even if the companion inherited it,
    // and the check would prove nothing.
    ASSERT_GE(inheritable, 3);
    const std::vector<std::string> four = {"-OUTPUTDEVICE", "DirectConnection", "-HOSTPID"};
    // Names match without regard to case but as a whole, so Brisola2 and the empty name both get
    // companion 2; a null process id arrives as an empty argument.
    const struct {
        const char* applicationName;
        const char* hostProcessId;
        int companion;
        std::vector<std::string> arguments;
    } cases[] = {
        {"Brisola", "123", 0, {"-OUTPUTDEVICE", "DirectConnection", "-HOSTPID", "123"}},
        {"bRISOLa", "9", 0, {"-OUTPUTDEVICE", "DirectConnection", "-HOSTPID", "9"}},
        {"DUNmere",
         "77",
         1,
         {"-OUTPUTDEVICE", "DirectConnection", "-HOSTPID", "77", "-SHOWUI", "0"}},
        {"", "5", 2, {"-OUTPUTDEVICE", "DirectConnection", "-HOSTPID", "5"}},
        {"Brisola2", nullptr, 2, {"-OUTPUTDEVICE", "DirectConnection", "-HOSTPID", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.applicationName);
        ASSERT_TRUE(Launch(c.applicationName, c.hostProcessId));
        EXPECT_TRUE(NoChildLeft());
        const auto record = BundleFolder::Launched(executables_[c.companion]);
        ASSERT_TRUE(record.has_value());
        ASSERT_FALSE(record->argv.empty());
        EXPECT_EQ(executables_[c.companion].string(), record->argv[0]);
        EXPECT_EQ(c.arguments,
                  std::vector<std::string>(record->argv.begin() + 1, record->argv.end()));
        EXPECT_TRUE(record->sessionLeader) << "not in a session of its own";
        EXPECT_TRUE(OnlyStandardDescriptors(record->descriptors)) << record->descriptors;
        // The companion just read is covered too: its record must be gone by now, or it could pass
        // for that of a later case.
        for (const fs::path& other : executables_)
            EXPECT_FALSE(fs::exists(other.string() + ".launched")) << other;
    }
    ::close(inheritable);
}

TEST_F(CompanionLaunchTest, FailsWhenTheCompanionCannotBeStarted) {
    const fs::path executable = executables_[2];
    const fs::path bundle = executable.parent_path().parent_path().parent_path();
    const struct {
        const char* what;
        std::function<void()> breakBundle;
        const char* hostProcessId;
    } cases[] = {
        {"not installed", [&] { fs::remove_all(bundle); }, "1"},
        {"executable missing", [&] { fs::remove(executable); }, "1"},
        {"executable not executable",
         [&] { fs::permissions(executable, fs::perms(0644), fs::perm_options::replace); }, "1"},
        {"not a valid executable",
         [&] {
             fs::remove(executable);
             // With mode 0755 set below, the permissions allow execution and exec itself has to
             // report the failure.
             BundleFolder::WriteFile(executable, "neither ELF nor a script\n");
             fs::permissions(executable, fs::perms(0755), fs::perm_options::replace);
         },
         "1"},
        {"Info.plist names a path, not a file name",
         [&] {
             // From the executable's folder this path leads back to the real recorder, so a
             // launcher that simply joined it would succeed.
             BundleFolder::WriteFile(bundle / "Contents/Info.plist",
                                     BundleFolder::InfoPlist("../MacOS/Korvane Quorvel"));
         },
         "1"},
        {"process id text not ASCII", [] {}, "\xd9\xa1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that the damage of one does not cause the failure of the
        // next.
        folder_.MakeRecorderBundle(zb::install::kQuorvelApplicationPath, "Korvane Quorvel", true);
        c.breakBundle();
        // The name x selects companion 2, the one just damaged; the other two are intact, so a
        // fallback to them would show as true.
        EXPECT_FALSE(Launch("x", c.hostProcessId));
        EXPECT_TRUE(NoChildLeft());
    }
    // Null is refused, unlike the empty name, which selects companion 2.
    EXPECT_FALSE(Launch(nullptr, "1"));
    EXPECT_FALSE(DCQV::StandaloneApplication::LaunchStandaloneApplication(nullptr, "1", "", false));
    EXPECT_FALSE(fs::exists(executable.string() + ".launched"));
}

} // namespace
