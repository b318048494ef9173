// The store under failing system calls: a change that cannot be made whole gives false and
// leaves the old file as it was, nothing is left behind, and no descriptor leaks.
#include "RegistryTestSupport.h"

#include "Support/SystemCallFaults.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace registry_test;
using zb::posix::ScopedSystemCallsForTesting;
using zb::posix::SystemCalls;
using zb::test::FailCalls;
using zb::test::FailCallsAfterMaking;

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Fails the opens of the key's own file for reading (not its lock, not its replacement).
void FailReadingOpens(SystemCalls& calls, const std::string& fileName, int error) {
    const auto passed = calls.open;
    calls.open = [=](const char* path, int flags, mode_t mode) {
        const size_t length = std::strlen(path);
        if ((flags & O_ACCMODE) == O_RDONLY && length >= fileName.size() &&
            fileName == path + length - fileName.size()) {
            errno = error;
            return -1;
        }
        return passed(path, flags, mode);
    };
}

struct Fault {
    const char* name;
    std::function<void(SystemCalls&, const std::string& fileName)> inject;
    bool changes; // whether the change still succeeds
};

class RegistryFaultsTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("kept"), Z("old")));
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("changed"), Z("old")));
    }
};

TEST_F(RegistryFaultsTest, AChangeThatFailsLeavesTheOldFileAndNothingElse) {
    const Fault faults[] = {
        {"DiskFullOnWrite", [](auto& c, auto&) { FailCalls(c.write, ssize_t(-1), ENOSPC); }, false},
        {"IoErrorOnWrite", [](auto& c, auto&) { FailCalls(c.write, ssize_t(-1), EIO); }, false},
        {"IoErrorOnFsync", [](auto& c, auto&) { FailCalls(c.fsync, -1, EIO, 0, 1); }, false},
        {"RenameRefused", [](auto& c, auto&) { FailCalls(c.rename, -1, EACCES); }, false},
        {"RenameAcrossFileSystems", [](auto& c, auto&) { FailCalls(c.rename, -1, EXDEV); }, false},
        {"OutOfDescriptors", [](auto& c, auto&) { FailCalls(c.open, -1, EMFILE); }, false},
        // A file that exists but cannot be read now must not be replaced by the change alone.
        {"OutOfDescriptorsForTheRead",
         [](auto& c, auto& name) { FailReadingOpens(c, name, EMFILE); }, false},
        {"IoErrorOnTheRead", [](auto& c, auto&) { FailCalls(c.read, ssize_t(-1), EIO); }, false},
        // A change never goes ahead without the folder's lock: it could undo another's.
        {"NoLocks", [](auto& c, auto&) { FailCalls(c.flock, -1, ENOLCK); }, false},
        {"EintrStorms",
         [](auto& c, auto&) {
             FailCalls(c.open, -1, EINTR, 0, 20);
             FailCalls(c.read, ssize_t(-1), EINTR, 0, 20);
             FailCalls(c.write, ssize_t(-1), EINTR, 0, 20);
             FailCalls(c.fsync, -1, EINTR, 0, 20);
             FailCalls(c.flock, -1, EINTR, 0, 20);
             FailCallsAfterMaking(c.close, -1, EINTR);
         },
         true},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("kept"), Z("old")));
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("changed"), Z("old")));
        const std::string before = ReadFile(UserFile());
        const std::vector<std::string> entries = Entries(UserFolder());
        const int descriptors = zb::test::OpenDescriptorCount();
        bool changed;
        {
            ScopedSystemCallsForTesting seam;
            fault.inject(seam.Calls(), FileName());
            changed = RegistryHelper::SetRegistryKey(Key(), Z("changed"), Z("new"));
        }
        EXPECT_EQ(fault.changes, changed);
        EXPECT_EQ(entries, Entries(UserFolder())) << "no replacement left behind";
        EXPECT_EQ(descriptors, zb::test::OpenDescriptorCount());
        EXPECT_EQ("old", S(RegistryHelper::GetRegistryKey(Key(), Z("kept"))));
        if (fault.changes)
            EXPECT_EQ("new", S(RegistryHelper::GetRegistryKey(Key(), Z("changed"))));
        else
            EXPECT_EQ(before, ReadFile(UserFile()));
    }
}

TEST_F(RegistryFaultsTest, AReadThatFailsGivesTheEmptyTextAndLeaksNothing) {
    const Fault faults[] = {
        {"OutOfDescriptors", [](auto& c, auto&) { FailCalls(c.open, -1, EMFILE); }, false},
        {"IoErrorOnRead", [](auto& c, auto&) { FailCalls(c.read, ssize_t(-1), EIO); }, false},
        {"EintrStorms",
         [](auto& c, auto&) {
             FailCalls(c.open, -1, EINTR, 0, 20);
             FailCalls(c.read, ssize_t(-1), EINTR, 0, 20);
         },
         true},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const int descriptors = zb::test::OpenDescriptorCount();
        std::string read;
        {
            ScopedSystemCallsForTesting seam;
            fault.inject(seam.Calls(), FileName());
            read = S(RegistryHelper::GetRegistryKey(Key(), Z("kept")));
        }
        EXPECT_EQ(fault.changes ? "old" : "", read);
        EXPECT_EQ(descriptors, zb::test::OpenDescriptorCount());
    }
}

} // namespace
