/*
 * Reads and tries to remove a real POSIX shared memory object through SharedMemoryFolder. The
 * fixture creates the object and keeps its own descriptor. Each test opens the object by name and
 * then changes its state from outside, by cutting it short or locking it, to see how the opened
 * file reacts.
 */
#include "tools/zbps/SharedMemoryFolder.h"

#include "Common/SharedMemory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using zbps::SharedMemoryFolder;

class SharedMemoryFolderTest : public testing::Test {
protected:
    void SetUp() override {
        // O_EXCL makes the setup fail on a leftover object instead of reusing its contents.
        descriptor_ = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(descriptor_, 0);
        // The growth is zero-filled, so only the first 10 of the 65536 bytes are text and ReadText
        // must stop there.
        ASSERT_EQ(0, ::ftruncate(descriptor_, 65536));
        const std::string text = "9000;1,2,\n";
        ASSERT_EQ(static_cast<ssize_t>(text.size()),
                  ::pwrite(descriptor_, text.data(), text.size(), 0));
    }
    void TearDown() override {
        ::shm_unlink(name_.c_str());
        // TearDown also runs after a failed SetUp, when the descriptor may still be -1.
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    const std::string name_ =
        CSharedMemory::MakeSystemName("zb-zbps-folder-test-" + std::to_string(::getpid()));
    int descriptor_ = -1;
};

TEST_F(SharedMemoryFolderTest, TextIsReadNoFurtherThanTheObjectReachesNow) {
    SharedMemoryFolder folder;
    SharedMemoryFolder::Lookup lookup = folder.Open(name_);
    ASSERT_EQ(SharedMemoryFolder::Found::kOpened, lookup.found);
    EXPECT_EQ("9000;1,2,\n", lookup.file->ReadText(65536));
    // Reading the size seen at the open (as a mapping of it would) ends in SIGBUS.
    ASSERT_EQ(0, ::ftruncate(descriptor_, 4));
    EXPECT_EQ("9000", lookup.file->ReadText(65536));
}

TEST_F(SharedMemoryFolderTest, RecordThatAWriterHoldsIsNotWaitedFor) {
    SharedMemoryFolder folder;
    SharedMemoryFolder::Lookup lookup = folder.Open(name_);
    ASSERT_EQ(SharedMemoryFolder::Found::kOpened, lookup.found);
    const int writer = ::shm_open(name_.c_str(), O_RDWR, 0);
    ASSERT_GE(writer, 0);
    // An flock belongs to the open file description, so this second open conflicts with the
    // folder's own even inside one process.
    ASSERT_EQ(0, ::flock(writer, LOCK_EX));
    EXPECT_EQ(std::nullopt, lookup.file->ReadText(65536));
    EXPECT_TRUE(lookup.file->IsHeld());
    EXPECT_EQ(SharedMemoryFolder::Removal::kHeld,
              folder.RemoveIfUnheld(name_, *lookup.file, false));
    ::close(writer);
    // Closing the writer's only descriptor dropped its lock.
    EXPECT_FALSE(lookup.file->IsHeld());
    EXPECT_EQ("9000;1,2,\n", lookup.file->ReadText(65536));
}

} // namespace
