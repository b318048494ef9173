// The store under failing system calls: a change that cannot be made whole gives false and
// leaves the old file as it was, nothing is left behind, and no descriptor leaks.
#include "RegistryTestSupport.h"

#include "Support/SystemCallFaults.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

using namespace registry_test;
using zb::posix::SystemCalls;
using zb::test::FailCalls;
using zb::test::FailCallsAfterMaking;
using zb::test::ForEachFault;
using zb::test::SystemCallFault;
using zb::test::UnderFault;

// Directory iteration has no defined order, so the names are sorted; two listings of an unchanged
// folder then compare equal.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Fails the opens of the key's own file for reading (not its lock, not its replacement).
void FailReadingOpens(SystemCalls& calls, const std::string& fileName, int error) {
    // The function in place so far is copied and captured by value, because the new one outlives
    // this call and hands the opens it does not fail on to it.
    const auto passed = calls.open;
    calls.open = [=](const char* path, int flags, mode_t mode) {
        const size_t length = std::strlen(path);
        // O_ACCMODE strips flags such as O_CLOEXEC before the comparison, and O_RDONLY then picks
        // out pure reads. The length test comes before the subtraction, so a path shorter than the
        // file name never gives a pointer before its start.
        if ((flags & O_ACCMODE) == O_RDONLY && length >= fileName.size() &&
            fileName == path + length - fileName.size()) {
            errno = error;
            return -1;
        }
        return passed(path, flags, mode);
    };
}

// Starts each test with one key file holding two values: "changed" is the target of the failing
// change, and "kept" shows whether the rest of the file survives.
class RegistryFaultsTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("kept"), Z("old")));
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("changed"), Z("old")));
    }
};

TEST_F(RegistryFaultsTest, AChangeThatFailsLeavesTheOldFileAndNothingElse) {
    // The last field of a row says whether the call is expected to succeed under the fault.
    // Interrupted calls are the one row here with true, since EINTR asks for another try rather
    // than reporting a failure.
    const SystemCallFault faults[] = {
        {"DiskFullOnWrite", [](auto& c) { FailCalls(c.write, ssize_t(-1), ENOSPC); }, false},
        {"IoErrorOnWrite", [](auto& c) { FailCalls(c.write, ssize_t(-1), EIO); }, false},
        {"IoErrorOnFsync", [](auto& c) { FailCalls(c.fsync, -1, EIO, 0, 1); }, false},
        {"RenameRefused", [](auto& c) { FailCalls(c.rename, -1, EACCES); }, false},
        {"RenameAcrossFileSystems", [](auto& c) { FailCalls(c.rename, -1, EXDEV); }, false},
        {"OutOfDescriptors", [](auto& c) { FailCalls(c.open, -1, EMFILE); }, false},
        // A file that exists but cannot be read now must not be replaced by the change alone.
        {"OutOfDescriptorsForTheRead",
         [name = FileName()](auto& c) { FailReadingOpens(c, name, EMFILE); }, false},
        {"IoErrorOnTheRead", [](auto& c) { FailCalls(c.read, ssize_t(-1), EIO); }, false},
        // A change never goes ahead without the folder's lock: it could undo another's.
        {"NoLocks", [](auto& c) { FailCalls(c.flock, -1, ENOLCK); }, false},
        {"EintrStorms",
         [](auto& c) {
             FailCalls(c.open, -1, EINTR, 0, 20);
             FailCalls(c.read, ssize_t(-1), EINTR, 0, 20);
             FailCalls(c.write, ssize_t(-1), EINTR, 0, 20);
             FailCalls(c.fsync, -1, EINTR, 0, 20);
             FailCalls(c.flock, -1, EINTR, 0, 20);
             // Close needs its own kind of fault: on Linux a close that reports EINTR has already
             // released the descriptor, so repeating it could close one that another thread has
             // just been given.
             FailCallsAfterMaking(c.close, -1, EINTR);
         },
         true},
    };
    ForEachFault(faults, [&](const SystemCallFault& fault) {
        // Both values are set again for each fault, because a row that succeeds leaves "new"
        // behind and the next row must start from "old".
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("kept"), Z("old")));
        ASSERT_TRUE(RegistryHelper::SetRegistryKey(Key(), Z("changed"), Z("old")));
        const std::string before = ReadFile(UserFile());
        // Listed after the successful changes above, so any helper file the store keeps between
        // changes is already in it and just the leavings of the faulty change would differ.
        const std::vector<std::string> entries = Entries(UserFolder());
        EXPECT_EQ(fault.succeeds, UnderFault(fault, [&] {
                      return RegistryHelper::SetRegistryKey(Key(), Z("changed"), Z("new"));
                  }));
        EXPECT_EQ(entries, Entries(UserFolder())) << "no replacement left behind";
        EXPECT_EQ("old", S(RegistryHelper::GetRegistryKey(Key(), Z("kept"))));
        // Either the new value is there, or the file is the same byte for byte; a file that merely
        // still parses would not be enough.
        if (fault.succeeds)
            EXPECT_EQ("new", S(RegistryHelper::GetRegistryKey(Key(), Z("changed"))));
        else
            EXPECT_EQ(before, ReadFile(UserFile()));
    });
}

TEST_F(RegistryFaultsTest, AReadThatFailsGivesTheEmptyTextAndLeaksNothing) {
    const SystemCallFault faults[] = {
        {"OutOfDescriptors", [](auto& c) { FailCalls(c.open, -1, EMFILE); }, false},
        {"IoErrorOnRead", [](auto& c) { FailCalls(c.read, ssize_t(-1), EIO); }, false},
        {"EintrStorms",
         [](auto& c) {
             FailCalls(c.open, -1, EINTR, 0, 20);
             FailCalls(c.read, ssize_t(-1), EINTR, 0, 20);
         },
         true},
    };
    // The caller of a read cannot tell a failure from a missing value, as both give the empty
    // text; interrupted opens and reads must still give "old".
    ForEachFault(faults, [&](const SystemCallFault& fault) {
        EXPECT_EQ(fault.succeeds ? "old" : "", S(UnderFault(fault, [&] {
                      return RegistryHelper::GetRegistryKey(Key(), Z("kept"));
                  })));
    });
}

} // namespace
