/*
 * Checks that ReadRegularFile gives the whole contents of a regular file up to a cap in bytes and
 * nullopt in the other cases. An empty string and nullopt are different answers: the first is a
 * file that was read and holds nothing. The tests go from real files, a FIFO and a folder to an
 * fstat that reports a wrong size, and then to failing calls, where the count of open descriptors
 * must stay the same.
 */
#include "Platform/Posix/RegularFile.h"
#include "Support/ScratchFolder.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using zb::posix::ReadRegularFile;
using zb::posix::ScopedSystemCallsForTesting;

class RegularFileTest : public testing::Test {
protected:
    // The temporary stream is closed at the end of its statement, so the bytes are in the file
    // before the path is returned.
    std::string Plant(const std::string& name, const std::string& bytes) {
        const std::string path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    zb::test::ScratchFolder folder_{"RegularFile"};
};

TEST_F(RegularFileTest, ReadsOnlyARegularFileWithinTheCap) {
    const std::string file = Plant("file", std::string("ab\0cd", 5));
    const std::string empty = Plant("empty", "");
    const std::string fifo = folder_ / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // The cap is inclusive: these five bytes pass with a cap of 5 and are refused with a cap of 4.
    EXPECT_EQ(std::string("ab\0cd", 5), ReadRegularFile(file, 5));
    EXPECT_EQ("", ReadRegularFile(empty, 5));
    EXPECT_EQ(std::nullopt, ReadRegularFile(file, 4)) << "larger than the cap";
    // A plain blocking open of a FIFO for reading waits until a writer appears, so a mistake here
    // would hang the test instead of failing it.
    EXPECT_EQ(std::nullopt, ReadRegularFile(fifo, 5)) << "refused without waiting for a writer";
    EXPECT_EQ(std::nullopt, ReadRegularFile(folder_.path(), 5));
    EXPECT_EQ(std::nullopt, ReadRegularFile(folder_ / "missing", 5));
}

// The size fstat reports and the bytes the reads find differ when the file changes while it is
// read; the seam makes fstat report the size the file had when it was opened.
TEST_F(RegularFileTest, AFileThatChangesSizeWhileReadGivesWhatItHoldsAtItsEnd) {
    struct Case {
        const char* name;
        off_t sizeAtOpen;
        size_t cap;
        std::optional<std::string> read;
    };
    const std::string bytes(3000, 'x');
    // In GrewPastTheCap the reported size of 10 is below the cap of 2999, so only counting the
    // bytes read can reveal the 3000. Shrank must give 3000 bytes with no padding up to 5000, and
    // WasEmpty must read on despite a size of zero.
    const Case cases[] = {
        {"GrewWithinTheCap", 10, 4096, bytes},
        {"GrewPastTheCap", 10, 2999, std::nullopt},
        {"Shrank", 5000, 8192, bytes},
        {"WasEmpty", 0, 4096, bytes},
    };
    const std::string path = Plant("changing", bytes);
    for (const Case& changeCase : cases) {
        SCOPED_TRACE(changeCase.name);
        ScopedSystemCallsForTesting seam;
        const auto passed = seam.Calls().fstat;
        // The real fstat still fills in the rest of the status, so the file is still seen as a
        // regular one; only its size is changed.
        seam.Calls().fstat = [&](int fd, struct stat* status) {
            const int result = passed(fd, status);
            status->st_size = changeCase.sizeAtOpen;
            return result;
        };
        EXPECT_EQ(changeCase.read, ReadRegularFile(path, changeCase.cap));
    }
}

TEST_F(RegularFileTest, FailedCallsGiveNothingAndLeakNoDescriptor) {
    struct Case {
        const char* name;
        std::function<void(zb::posix::SystemCalls&)> inject;
        bool read;
    };
    const Case cases[] = {
        {"OpenOutOfDescriptors", [](auto& calls) { zb::test::FailCalls(calls.open, -1, EMFILE); },
         false},
        {"FstatFails", [](auto& calls) { zb::test::FailCalls(calls.fstat, -1, EIO); }, false},
        {"ReadFails", [](auto& calls) { zb::test::FailCalls(calls.read, ssize_t(-1), EIO); },
         false},
        {"EintrStorms",
         [](auto& calls) {
             zb::test::FailCalls(calls.open, -1, EINTR, 0, 20);
             zb::test::FailCalls(calls.read, ssize_t(-1), EINTR, 0, 20);
         },
         true},
    };
    const std::string path = Plant("file", "contents");
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        // FstatFails and ReadFails strike after the file was opened, so a missing close on those
        // paths would raise this count.
        const int before = zb::test::OpenDescriptorCount();
        {
            ScopedSystemCallsForTesting seam;
            failure.inject(seam.Calls());
            EXPECT_EQ(failure.read, ReadRegularFile(path, 100).has_value());
        }
        EXPECT_EQ(before, zb::test::OpenDescriptorCount());
    }
}

} // namespace
