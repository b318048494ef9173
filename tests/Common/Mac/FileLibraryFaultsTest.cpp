// Whole-file reads and writes under failing system calls: each failure gives the documented
// result (false, the empty text) and leaves no descriptor open.
#include "Common/Mac/FileLibrary.h"

#include "Support/ScratchFolder.h"
#include "Support/SystemCallFaults.h"
#include "Support/ZbStringText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using zb::test::FailCalls;
using zb::test::FailCallsAfterMaking;
using zb::test::ForEachFault;
using zb::test::S;
using zb::test::SystemCallFault;
using zb::test::UnderFault;
using zb::test::Z;

// Each test works on one file in a scratch folder and checks its bytes through a standard stream,
// so a written result is not judged by FileLibrary's own reading code.
class FileLibraryFaultsTest : public testing::Test {
protected:
    std::string Path() const { return folder_ / "file"; }
    std::string Contents() const {
        std::ifstream in(Path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    zb::test::ScratchFolder folder_{"FileLibraryFaults"};
};

TEST_F(FileLibraryFaultsTest, AWriteThatFailsReportsItAndLeaksNoDescriptor) {
    const SystemCallFault faults[] = {
        {"OutOfDescriptors", [](auto& c) { FailCalls(c.open, -1, EMFILE); }, false},
        {"DiskFull", [](auto& c) { FailCalls(c.write, ssize_t(-1), ENOSPC); }, false},
        {"IoErrorOnWrite", [](auto& c) { FailCalls(c.write, ssize_t(-1), EIO); }, false},
        {"DiskFullAfterAShortWrite",
         [](auto& c) {
             // The current callable is copied before c.write is replaced; a lambda that looked up
             // c.write instead would end up calling itself. Passing 2 as the size makes the first
             // call take only "co" of the eight bytes of "contents".
             const auto passed = c.write;
             c.write = [passed](int fd, const void* bytes, size_t) { return passed(fd, bytes, 2); };
             FailCalls(c.write, ssize_t(-1), ENOSPC, 1);
         },
         false},
        {"IoErrorOnClose", [](auto& c) { FailCallsAfterMaking(c.close, -1, EIO); }, false},
        {"EintrStorms",
         [](auto& c) {
             FailCalls(c.open, -1, EINTR, 0, 20);
             FailCalls(c.write, ssize_t(-1), EINTR, 0, 20);
             // The close is made and then reports EINTR, and the row still expects success: an
             // interrupted close does not count as a failed write.
             FailCallsAfterMaking(c.close, -1, EINTR);
         },
         true},
    };
    ForEachFault(faults, [&](const SystemCallFault& fault) {
        EXPECT_EQ(fault.succeeds, UnderFault(fault, [&] {
                      return FileLibrary::writeFile(Z("contents"), Z(Path()), false);
                  }));
        // After a failure only the result is checked, because a short write may have left part of
        // the text in the file.
        if (fault.succeeds) {
            EXPECT_EQ("contents", Contents());
        }
    });
}

TEST_F(FileLibraryFaultsTest, AReadThatFailsGivesTheEmptyTextAndLeaksNoDescriptor) {
    const SystemCallFault faults[] = {
        {"OutOfDescriptors", [](auto& c) { FailCalls(c.open, -1, EMFILE); }, false},
        {"FstatFails", [](auto& c) { FailCalls(c.fstat, -1, EIO); }, false},
        {"IoErrorOnRead", [](auto& c) { FailCalls(c.read, ssize_t(-1), EIO); }, false},
        {"EintrStorms",
         [](auto& c) {
             FailCalls(c.open, -1, EINTR, 0, 20);
             FailCalls(c.read, ssize_t(-1), EINTR, 0, 20);
         },
         true},
    };
    // The file is written before any fault is set up. Without it the failing rows would get the
    // empty text from a missing file and prove nothing, hence the ASSERT.
    ASSERT_TRUE(FileLibrary::writeFile(Z("contents"), Z(Path()), false));
    ForEachFault(faults, [&](const SystemCallFault& fault) {
        EXPECT_EQ(fault.succeeds ? "contents" : "",
                  S(UnderFault(fault, [&] { return FileLibrary::readFile(Z(Path())); })));
    });
}

} // namespace
