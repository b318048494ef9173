/*
 * Feeds LockHolders hand-written text in the layout of /proc/locks and checks which pids it gives
 * for a device and inode, so no real lock is needed.
 */
#include "tools/zbps/LockHolders.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace {

using zbps::LockHolders;

TEST(LockHolders, ListsTheHoldersOfOneFileAndNotItsWaiters) {
    // Device 0:1a (hexadecimal) and inode 5001 is the file asked about.
    const LockHolders holders =
        LockHolders::FromText("1: FLOCK  ADVISORY  READ  4321 00:1a:5001 0 EOF\n"
                              "2: FLOCK  ADVISORY  READ  77 00:1a:5001 0 EOF\n"
                              "2: -> FLOCK  ADVISORY  WRITE 999 00:1a:5001 0 EOF\n"
                              "3: FLOCK  ADVISORY  READ  4321 00:1a:5001 0 EOF\n"
                              "4: FLOCK  ADVISORY  WRITE 555 00:1a:5002 0 EOF\n"
                              "5: FLOCK  ADVISORY  WRITE 556 00:10:5001 0 EOF\n"
                              "6: POSIX  ADVISORY  WRITE 0 00:1a:5001 0 EOF\n"
                              "7: FLOCK  ADVISORY  WRITE -1 00:1a:5001 0 EOF\n"
                              "8: FLOCK  ADVISORY  WRITE 12x 00:1a:5001 0 EOF\n"
                              "9: FLOCK  ADVISORY  WRITE 13 00:1a 0 EOF\n"
                              "garbage\n"
                              "\n"
                              "10: FLOCK  ADVISORY  WRITE 14 00:1a:5001");
    // The result is sorted and names 4321 once, though locks 1 and 3 both carry it. The "->"
    // waiter 999, the pids 0, -1 and 12x, and the entry without an inode all drop out. Pid 14
    // counts even though its line stops right after the inode.
    EXPECT_EQ((std::vector<pid_t>{14, 77, 4321}), holders.Of(makedev(0, 0x1a), 5001));
    EXPECT_EQ((std::vector<pid_t>{555}), holders.Of(makedev(0, 0x1a), 5002));
    // Inode 5001 exists on two devices here, so matching by inode alone would mix 556 into the
    // first result.
    EXPECT_EQ((std::vector<pid_t>{556}), holders.Of(makedev(0, 0x10), 5001));
    EXPECT_TRUE(holders.Of(makedev(0, 0x1a), 5003).empty());
    EXPECT_TRUE(LockHolders::FromText("").Of(makedev(0, 0x1a), 5001).empty());
}

} // namespace
