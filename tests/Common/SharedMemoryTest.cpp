/*
 * Checks how shared memory objects are named, created, opened, grown and removed, looking both at
 * an instance and at the object's file under /dev/shm. The rule behind most tests is ownership:
 * the instance that creates an object removes its name, while one that finds it already there may
 * use and grow it but leaves the name alone. Where that depends on separate processes, users or
 * descriptor limits, a child process plays the other part and reports the step that failed through
 * its exit status. The tests of the fixture share one object name per process, which is unlinked
 * after each of them.
 */
#include "Common/SharedMemory.h"

#include "Support/ChildProcess.h"
#include "Support/OtherUser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zb::test::ChildProcess;

// On Linux the object named N is the file /dev/shm/N.
std::string ObjectPath(const std::string& name) {
    return "/dev/shm/" + CSharedMemory::MakeSystemName(name);
}

// Callers that want just the answer pass no `info`; stat needs somewhere to write all the same,
// hence the local one.
bool ObjectExists(const std::string& name, struct stat* info = nullptr) {
    struct stat scratch;
    return ::stat(ObjectPath(name).c_str(), info != nullptr ? info : &scratch) == 0;
}

// The -1 for a missing object cannot be mistaken for the size of an empty one.
off_t ObjectSize(const std::string& name) {
    struct stat info;
    return ObjectExists(name, &info) ? info.st_size : -1;
}

// This is the state expected before use, after a failure and after freeing. Descriptor 0 stands
// for "none" here, which is why a real object must not keep that number.
void ExpectEmpty(const CSharedMemory& memory) {
    EXPECT_FALSE(memory.IsInited());
    EXPECT_EQ(nullptr, memory.GetBuffer());
    EXPECT_EQ(0u, memory.GetCurrentSize());
    EXPECT_EQ("", memory.GetName());
    EXPECT_FALSE(memory.IsOwner());
    EXPECT_EQ(0, memory.GetDescriptor());
}

// The results are the full 64-bit hash in decimal. Programs that share an object meet under this
// name, so a change in the hash would part them. The empty name is valid and gives the hash's
// starting value.
TEST(SharedMemorySystemName, IsTheDecimalFnv1aOfTheNameBytes) {
    const struct {
        std::string name;
        const char* systemName;
    } cases[] = {
        {"", "14695981039346656037"},
        {"a", "12638187200555641996"},
        {"foobar", "9625390261332436968"},
        // Bytes count as unsigned: a sign-extended 0xff would give another hash.
        {"\xff\x80", "763964901368980842"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.systemName, CSharedMemory::MakeSystemName(c.name)) << c.name;
}

class SharedMemoryTest : public testing::Test {
protected:
    void TearDown() override {
        // Nothing the tests make may stay behind, whatever failed.
        ::shm_unlink(CSharedMemory::MakeSystemName(name_).c_str());
    }
    // The process id keeps test programs that run at the same time away from each other's objects.
    const std::string name_ = "zb-shm-test-" + std::to_string(::getpid());
};

TEST_F(SharedMemoryTest, CreatorOwnsTheObjectAndRemovesItsName) {
    CSharedMemory memory;
    ASSERT_TRUE(memory.InitSharedMemory(name_, true, 4096));
    EXPECT_TRUE(memory.IsInited());
    EXPECT_TRUE(memory.IsOwner());
    EXPECT_EQ(name_, memory.GetName());
    EXPECT_EQ(4096u, memory.GetCurrentSize());
    // Builds the string from an explicit length, so all 4096 bytes are compared instead of
    // stopping at the first zero.
    EXPECT_EQ(std::string(4096, '\0'), std::string(memory.GetBuffer(), 4096));
    EXPECT_NE(0, ::fcntl(memory.GetDescriptor(), F_GETFD) & FD_CLOEXEC);

    struct stat info;
    ASSERT_TRUE(ObjectExists(name_, &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask drops the file type but keeps the set-id and sticky bits, so neither these nor any
    // access for group or others may be set.
    EXPECT_EQ(0600u, info.st_mode & 07777);
    EXPECT_EQ(4096, info.st_size);
    EXPECT_TRUE(memory.NamesThisObject());

    memory.FreeSharedMemory();
    ExpectEmpty(memory);
    EXPECT_FALSE(ObjectExists(name_));
    // Freeing twice must be harmless, since the instance is already empty the second time.
    memory.FreeSharedMemory();
    ExpectEmpty(memory);
}

TEST_F(SharedMemoryTest, ReinitialisingAnOwnerReplacesItsObjectEvenUnderTheSameName) {
    CSharedMemory memory;
    ASSERT_TRUE(memory.InitSharedMemory(name_, true, 64));
    memory.GetBuffer()[0] = 'x';
    struct stat before;
    ASSERT_TRUE(ObjectExists(name_, &before));

    ASSERT_TRUE(memory.InitSharedMemory(name_, true, 64));
    struct stat after;
    ASSERT_TRUE(ObjectExists(name_, &after));
    // The inode number tells a new object from the old one reused under the same name; the zero
    // byte below confirms that the old content did not come along.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_TRUE(memory.IsOwner());
    EXPECT_EQ('\0', memory.GetBuffer()[0]);
}

// Each row must leave no trace in the instance or in /dev/shm. The resize that follows has nothing
// to work on and must fail too, instead of creating an object.
TEST_F(SharedMemoryTest, FailuresLeaveTheInstanceEmptyAndNoObjectBehind) {
    const struct {
        const char* what;
        bool create;
        unsigned int size;
    } cases[] = {
        {"opening an object that does not exist", false, 16},
        {"creating with size 0", true, 0},
        {"opening with size 0", false, 0},
    };
    for (const auto& c : cases) {
        CSharedMemory memory;
        EXPECT_FALSE(memory.InitSharedMemory(name_, c.create, c.size)) << c.what;
        ExpectEmpty(memory);
        EXPECT_FALSE(memory.ResizeBuffer(32)) << c.what;
        EXPECT_FALSE(ObjectExists(name_)) << c.what;
    }
}

// The order is fixed by signals: the child creates and writes, the parent reads, overwrites and
// frees, and only then does the child look again. Its exit status is 1 if creating failed and 2 if
// the parent's text did not arrive.
TEST_F(SharedMemoryTest, OnlyTheCreatingProcessOwnsAndRemovesTheObject) {
    ChildProcess creator([&](const ChildProcess::Link& parent) {
        CSharedMemory memory;
        if (!memory.InitSharedMemory(name_, true, 4096) || !memory.IsOwner())
            return 1;
        std::strcpy(memory.GetBuffer(), "from the creator");
        parent.Signal();
        parent.AwaitRelease();
        return std::strcmp(memory.GetBuffer(), "from the other") == 0 ? 0 : 2;
    });
    ASSERT_TRUE(creator.AwaitSignal());

    CSharedMemory memory;
    // Asking to create an object that exists opens it instead of failing, and the result is not an
    // owner.
    ASSERT_TRUE(memory.InitSharedMemory(name_, true, 4096));
    EXPECT_FALSE(memory.IsOwner());
    EXPECT_STREQ("from the creator", memory.GetBuffer());
    std::strcpy(memory.GetBuffer(), "from the other");
    memory.FreeSharedMemory();
    EXPECT_TRUE(ObjectExists(name_)) << "an instance that did not create it removed the name";

    creator.Release();
    EXPECT_EQ(0, creator.Wait());
    // The child's instance was destroyed when its function returned, and that removed the name.
    EXPECT_FALSE(ObjectExists(name_));
}

TEST_F(SharedMemoryTest, AnotherProcessOpeningWithASmallerSizeNeverShrinksTheObject) {
    CSharedMemory owner;
    ASSERT_TRUE(owner.InitSharedMemory(name_, true, 16384));
    // Marks the very last byte, the first to be lost if an opener cut the object to its own
    // smaller size.
    owner.GetBuffer()[16383] = 'z';

    ChildProcess opener([&](const ChildProcess::Link&) {
        CSharedMemory smaller;
        // Asks for 1 byte of a 16384-byte object: the call succeeds and the size stays. The second
        // opener asks for 32768 and grows it, without becoming its owner even though it passed the
        // create flag.
        if (!smaller.InitSharedMemory(name_, false, 1) || ObjectSize(name_) != 16384)
            return 1;
        CSharedMemory larger;
        if (!larger.InitSharedMemory(name_, true, 32768) || larger.IsOwner())
            return 2;
        return larger.GetBuffer()[16383] == 'z' ? 0 : 3;
    });
    EXPECT_EQ(0, opener.Wait());
    // A shrunk object would end this process with SIGBUS here.
    ASSERT_EQ(32768, ObjectSize(name_));
    EXPECT_EQ('z', owner.GetBuffer()[16383]);
}

TEST_F(SharedMemoryTest, ResizeBufferNeverShrinks) {
    CSharedMemory owner;
    ASSERT_TRUE(owner.InitSharedMemory(name_, true, 8192));
    char* const buffer = owner.GetBuffer();
    buffer[0] = 'o';
    // A size up to the current 8192 succeeds without any change. The buffer's address must stay
    // the same as well, so pointers that callers hold remain valid.
    for (unsigned int size : {1u, 8192u}) {
        EXPECT_TRUE(owner.ResizeBuffer(size)) << size;
        EXPECT_EQ(buffer, owner.GetBuffer()) << size;
        EXPECT_EQ(8192u, owner.GetCurrentSize()) << size;
        EXPECT_EQ(8192, ObjectSize(name_)) << size;
    }

    // A non-owner reopens the same object and grows it.
    CSharedMemory other;
    ASSERT_TRUE(other.InitSharedMemory(name_, false, 4096));
    // Growing as a non-owner extends the object in place, so the content written by the owner is
    // still there afterwards.
    ASSERT_TRUE(other.ResizeBuffer(12288));
    EXPECT_FALSE(other.IsOwner());
    EXPECT_EQ(12288u, other.GetCurrentSize());
    EXPECT_EQ('o', other.GetBuffer()[0]);
    EXPECT_EQ(12288, ObjectSize(name_));

    // The owner makes a new, zero-filled object under the same name.
    ASSERT_TRUE(owner.ResizeBuffer(16384));
    EXPECT_TRUE(owner.IsOwner());
    EXPECT_EQ(16384u, owner.GetCurrentSize());
    EXPECT_EQ('\0', owner.GetBuffer()[0]);
    EXPECT_EQ(16384, ObjectSize(name_));
    // The name now leads to the owner's new object, while this instance still maps the old one.
    // Instances that should go on sharing have to open the name again.
    EXPECT_FALSE(other.NamesThisObject());
    EXPECT_EQ('o', other.GetBuffer()[0]) << "the old object stays mapped";
}

TEST_F(SharedMemoryTest, AnotherUsersObjectIsNeverTakenNorSizedNorRemoved) {
    if (!zb::test::CanActAsOtherUsers())
        GTEST_SKIP() << "acting as other users needs root";
    // The child makes a 16-byte object under the name as a different user and keeps it until it is
    // released below.
    ChildProcess planted(zb::test::PlantAs(zb::test::PickOtherUser(0),
                                           {CSharedMemory::MakeSystemName(name_), 16, "", 0}));
    ASSERT_TRUE(planted.AwaitSignal());
    // A second user, different from the one who made the object, so the callers tried are a
    // stranger and root.
    const zb::test::OtherUser user = zb::test::PickOtherUser(1);
    // Root is no exception: an object is only ever one's own.
    for (const zb::test::OtherUser* caller :
         {&user, static_cast<const zb::test::OtherUser*>(nullptr)}) {
        const int status = zb::test::RunInChild(caller, [&] {
            // Both ways in are tried, since a create request also opens an object that it finds.
            // The exit status tells which of them took it.
            for (const bool create : {true, false}) {
                CSharedMemory memory;
                if (memory.InitSharedMemory(name_, create, 4096) || memory.IsInited())
                    return create ? 1 : 2;
            }
            return 0;
        });
        EXPECT_EQ(0, status) << (caller != nullptr ? "another user" : "root")
                             << " (1: took it creating, 2: took it opening)";
        EXPECT_EQ(16, ObjectSize(name_)) << "the other user's object was sized or removed";
    }
    planted.Release();
    EXPECT_EQ(0, planted.Wait());
}

// Restores standard input when the test ends.
class StandardInputClosed {
public:
    // The copy is placed at 3 or above, so it does not fill one of the standard numbers. Once 0 is
    // closed it is the lowest free descriptor, which is what the next open gets.
    StandardInputClosed() : saved_(::fcntl(0, F_DUPFD_CLOEXEC, 3)) { ::close(0); }
    ~StandardInputClosed() {
        // If standard input was closed from the start, the copy failed with -1 and there is
        // nothing to put back.
        if (saved_ >= 0) {
            ::dup2(saved_, 0);
            ::close(saved_);
        }
    }

private:
    int saved_;
};

TEST_F(SharedMemoryTest, DescriptorZeroFromAClosedStandardInputIsMovedAway) {
    // Declared before the instance, so it is destroyed after it: standard input returns only when
    // the object's descriptor is gone.
    StandardInputClosed closed;
    CSharedMemory memory;
    ASSERT_TRUE(memory.InitSharedMemory(name_, true, 16));
    EXPECT_TRUE(memory.IsInited());
    EXPECT_NE(0, memory.GetDescriptor());
    EXPECT_NE(0, ::fcntl(memory.GetDescriptor(), F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(-1, ::fcntl(0, F_GETFD)) << "descriptor 0 stays free";
    // An instance that had kept descriptor 0 would look like one without an object, and freeing it
    // could leave the name behind.
    memory.FreeSharedMemory();
    EXPECT_FALSE(ObjectExists(name_)) << "the owner lost track of its object";
}

TEST_F(SharedMemoryTest, NoObjectStaysBehindWhenDescriptorZeroCannotBeMoved) {
    // Runs in a child because the lowered limit and the used-up descriptors would spoil the rest
    // of the test program. Exit status 1 means that the limit could not be set; 2 to 4 name the
    // check that failed.
    ChildProcess child([&](const ChildProcess::Link&) {
        // Every descriptor but 0 in use: the create gets 0 and has nowhere to move it.
        const struct rlimit limit = {32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 1;
        // Opens until the limit of 32 is reached and keeps every descriptor. Closing 0 afterwards
        // leaves exactly one free number, so a copy to a higher one must fail.
        while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
        }
        ::close(0);
        CSharedMemory memory;
        if (memory.InitSharedMemory(name_, true, 16))
            return 2;
        // Descriptor 0 has to be closed again as well, or the failed call would have leaked it.
        if (memory.IsInited() || ::fcntl(0, F_GETFD) != -1)
            return 3;
        // The check works without a free descriptor, since stat takes a path and opens nothing.
        return ObjectExists(name_) ? 4 : 0;
    });
    EXPECT_EQ(0, child.Wait());
    EXPECT_FALSE(ObjectExists(name_));
}

} // namespace
