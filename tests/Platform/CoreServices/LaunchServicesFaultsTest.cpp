// Starting an application under failing system calls: each failure gives its documented status,
// starts nothing it should not, and leaves no descriptor open.
#include <CoreServices/CoreServices.h>

#include "CoreFoundation/BundleExecutable.h"
#include "Support/ApplicationBundles.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

namespace fs = std::filesystem;
using zb::posix::ScopedSystemCallsForTesting;
using zb::posix::SystemCalls;
using zb::test::BundleFolder;
using zb::test::FailCalls;

// Fails the opens of paths that end in `suffix`.
void FailOpensOf(SystemCalls& calls, const std::string& suffix, int error) {
    const auto passed = calls.open;
    calls.open = [=](const char* path, int flags, mode_t mode) {
        const size_t length = std::strlen(path);
        if (length >= suffix.size() && suffix == path + length - suffix.size()) {
            errno = error;
            return -1;
        }
        return passed(path, flags, mode);
    };
}

// The Info.plist names "recorder"; the folder's own name would give "Recorder", planted as a
// decoy that a start must never reach because the Info.plist could not be read at the moment.
class LaunchServicesFaultsTest : public testing::Test {
protected:
    void SetUp() override {
        executable_ = folder_.MakeRecorderBundle("Recorder.app", "recorder", true);
        decoy_ = folder_.MakeRecorderBundle("Recorder.app", "Recorder", false);
        ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(Bundle().c_str()),
                                       &application_, nullptr));
    }
    fs::path Bundle() const { return folder_.Root() / "Recorder.app"; }

    BundleFolder folder_;
    fs::path executable_, decoy_;
    FSRef application_;
};

TEST_F(LaunchServicesFaultsTest, AnInfoPlistThatCannotBeReadNowNamesNoExecutable) {
    struct Case {
        const char* name;
        std::function<void(SystemCalls&)> inject;
        bool named;
    };
    const Case cases[] = {
        {"OutOfDescriptors", [](auto& c) { FailOpensOf(c, "/Info.plist", EMFILE); }, false},
        {"IoErrorOnRead", [](auto& c) { FailCalls(c.read, ssize_t(-1), EIO); }, false},
        {"OutOfMemory", [](auto& c) { FailCalls(c.read, ssize_t(-1), ENOMEM); }, false},
        {"Refused", [](auto& c) { FailOpensOf(c, "/Info.plist", EACCES); }, true},
        {"EintrStorms",
         [](auto& c) {
             FailCalls(c.open, -1, EINTR, 0, 20);
             FailCalls(c.read, ssize_t(-1), EINTR, 0, 20);
         },
         true},
    };
    for (const Case& readCase : cases) {
        SCOPED_TRACE(readCase.name);
        const int descriptors = zb::test::OpenDescriptorCount();
        std::string executable;
        {
            ScopedSystemCallsForTesting seam;
            readCase.inject(seam.Calls());
            executable = zb::cf::BundleExecutablePath(Bundle());
        }
        // A refused Info.plist is one the bundle does not offer: the folder's name counts.
        const fs::path expected = readCase.name == std::string("Refused") ? decoy_ : executable_;
        EXPECT_EQ(readCase.named ? expected.string() : "", executable);
        EXPECT_EQ(descriptors, zb::test::OpenDescriptorCount());
    }
}

TEST_F(LaunchServicesFaultsTest, AStartThatFailsReportsItAndStartsNothing) {
    struct Case {
        const char* name;
        std::function<void(SystemCalls&)> inject;
        OSStatus status;
    };
    const Case cases[] = {
        {"NoPipe", [](auto& c) { FailCalls(c.pipe2, -1, EMFILE); }, kLSUnknownErr},
        {"NoIntermediateProcess", [](auto& c) { FailCalls(c.fork, pid_t(-1), EAGAIN, 0, 1); },
         kLSUnknownErr},
        // The intermediate process inherits the table with the parent's count of forks.
        {"NoApplicationProcess", [](auto& c) { FailCalls(c.fork, pid_t(-1), EAGAIN, 1, 1); },
         kLSUnknownErr},
        {"InfoPlistOutOfDescriptors", [](auto& c) { FailOpensOf(c, "/Info.plist", EMFILE); },
         kLSNoExecutableErr},
    };
    LSApplicationParameters parameters = {0, 0, &application_, nullptr, nullptr, nullptr, nullptr};
    for (const Case& startCase : cases) {
        SCOPED_TRACE(startCase.name);
        const int descriptors = zb::test::OpenDescriptorCount();
        OSStatus status;
        {
            ScopedSystemCallsForTesting seam;
            startCase.inject(seam.Calls());
            status = LSOpenApplication(&parameters, nullptr);
        }
        EXPECT_EQ(startCase.status, status);
        EXPECT_EQ(descriptors, zb::test::OpenDescriptorCount());
    }
    EXPECT_FALSE(fs::exists(executable_.string() + ".launched"));
    EXPECT_FALSE(fs::exists(decoy_.string() + ".launched"));
}

} // namespace
