/*
 * Checks how a new file takes its mode and owner from the folder that holds it. A file is created
 * with mode 0600, and TakeFolderOwnerAndMode is applied to its open descriptor, with results read
 * back through fstat. The tests that open up or narrow the folder end by setting it to 0700 again.
 */
#include "Platform/Posix/FolderOwnership.h"
#include "Platform/Posix/ScopedFd.h"
#include "Support/ScratchFolder.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zb::posix::FolderTraits;
using zb::posix::ScopedFd;
using zb::posix::TakeFolderOwnerAndMode;

// Keeps the setuid, setgid and sticky bits as well as the permissions, so a special bit copied
// from the folder would show. If fstat fails, the result equals no masked mode.
mode_t ModeOf(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

class FolderOwnershipTest : public testing::Test {
protected:
    ScopedFd Create(const std::string& name) {
        return ScopedFd(
            ::open((folder_ / name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void SetFolderMode(mode_t mode) { ASSERT_EQ(0, ::chmod(folder_.path().c_str(), mode)); }
    zb::test::ScratchFolder folder_{"FolderOwnership"};
};

TEST_F(FolderOwnershipTest, TheFileTakesTheFoldersReadAndWriteBitsWithoutWriteForOthers) {
    struct Case {
        mode_t folder;
        mode_t file;
    };
    // For 0777 the execute bits go, which leaves 0666, and then the write bit for others, which
    // leaves 0664. The setgid bit of 02775 and the sticky bit of 01777 are not passed on.
    const Case cases[] = {{0700, 0600},  {0755, 0644},  {0777, 0664},
                          {02775, 0664}, {01777, 0664}, {0500, 0400}};
    int number = 0;
    for (const Case& modeCase : cases) {
        SCOPED_TRACE(std::to_string(modeCase.folder));
        // The file is made while the folder is 0700, since a folder of 0500 lets only a privileged
        // process create an entry in it.
        SetFolderMode(0700);
        const ScopedFd file = Create("file" + std::to_string(number++));
        SetFolderMode(modeCase.folder);
        TakeFolderOwnerAndMode(file.Get(), folder_.path());
        EXPECT_EQ(modeCase.file, ModeOf(file.Get()));
    }
    SetFolderMode(0700);
}

TEST_F(FolderOwnershipTest, LeavesAFileWithASecondNameOrOnlyTheOwnerAsItWas) {
    SetFolderMode(0777);
    const ScopedFd linked = Create("linked");
    ASSERT_EQ(0, ::link((folder_ / "linked").c_str(), (folder_ / "second").c_str()));
    TakeFolderOwnerAndMode(linked.Get(), folder_.path());
    EXPECT_EQ(0600u, ModeOf(linked.Get())) << "maybe a planted hard link to a file of the system";

    const ScopedFd ownerOnly = Create("owner-only");
    // The folder is still 0777, so taking its mode as well would have given 0664.
    TakeFolderOwnerAndMode(ownerOnly.Get(), folder_.path(), FolderTraits::Owner);
    EXPECT_EQ(0600u, ModeOf(ownerOnly.Get()));
    SetFolderMode(0700);
}

TEST_F(FolderOwnershipTest, TheFileTakesTheFoldersOwnerWherePrivilegeAllows) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const uid_t owner = 4242;
    const gid_t group = 4343;
    SetFolderMode(0700);
    ASSERT_EQ(0, ::chown(folder_.path().c_str(), owner, group));
    const ScopedFd file = Create("file");
    {
        // A refused fchown still leaves the file usable, with its mode from the folder.
        zb::posix::ScopedSystemCallsForTesting seam;
        zb::test::FailCalls(seam.Calls().fchown, -1, EPERM);
        TakeFolderOwnerAndMode(file.Get(), folder_.path());
    }
    struct stat status;
    ASSERT_EQ(0, ::fstat(file.Get(), &status));
    EXPECT_EQ(0u, status.st_uid);
    // With the seam gone, the same call reaches the real fchown.
    TakeFolderOwnerAndMode(file.Get(), folder_.path());
    ASSERT_EQ(0, ::fstat(file.Get(), &status));
    EXPECT_EQ(owner, status.st_uid);
    EXPECT_EQ(group, status.st_gid);
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

} // namespace
