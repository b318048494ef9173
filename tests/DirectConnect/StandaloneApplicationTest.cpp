/*
 * Checks the marker that tells whether an application is running: a one-byte shared memory object
 * whose name is built from an application name, a GUID text and an optional sub-name. The fixture
 * derives the system name itself and looks at the object with stat, so a test can compare what
 * IsLaunched reports with what exists and tell by the inode whether the object was replaced. Child
 * processes play the other holders. A child signals once its object is set up, and the test waits
 * for that signal before it looks, then releases the child, kills it or leaves it stopped.
 */
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "Support/ChildProcess.h"
#include "Support/OtherUser.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DCQV::StandaloneApplication;
using DCQV::internal::kMarkerGuidText;
using DCQV::internal::kRecordGuidText;
using DCQV::internal::MakeUniqName;
using zb::test::ChildProcess;
using zb::test::OtherUser;
using zb::test::RunInChild;

// The parts are joined as application name, underscore, GUID text and sub-name, with no separator
// before the sub-name, so "B" turns the ending 0A31 into 0A31B. An empty application name still
// leaves the leading underscore.
TEST(MakeUniqName, JoinsTheApplicationNameTheGuidTextAndTheSubName) {
    const struct {
        const char* applicationName;
        const char* subName;
        const char* guidText;
        const char* name;
    } cases[] = {
        {"Quorvel", nullptr, kMarkerGuidText, "Quorvel_AFF11E8D_95AB_4B8B_97AD_74E4B3330A31"},
        {"Quorvel", "", kMarkerGuidText, "Quorvel_AFF11E8D_95AB_4B8B_97AD_74E4B3330A31"},
        {"Quorvel", "B", kMarkerGuidText, "Quorvel_AFF11E8D_95AB_4B8B_97AD_74E4B3330A31B"},
        {"Dunmere", "x y", kRecordGuidText, "Dunmere_7CFFCE4C_4F5E_4295_A116_0D69C6087354x y"},
        {"", nullptr, kRecordGuidText, "_7CFFCE4C_4F5E_4295_A116_0D69C6087354"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, MakeUniqName(c.applicationName, c.subName, c.guidText));
    // The launcher's marker, as every other program must find it.
    EXPECT_EQ("10303374063706071354",
              CSharedMemory::MakeSystemName(MakeUniqName("Quorvel", nullptr, kMarkerGuidText)));
}

// The application name holds the process id, so two test processes running at once do not meet
// each other's markers.
class StandaloneApplicationTest : public testing::Test {
protected:
    // A killed or stopped holder leaves its object behind, and later tests in this process use the
    // same names, so both are unlinked here. For a name that does not exist shm_unlink fails, and
    // that result is ignored.
    void TearDown() override {
        for (const char* subName : {"", "B"})
            ::shm_unlink(SystemName(subName).c_str());
    }
    // A null and an empty sub-name give the same result, so the "" in TearDown also covers markers
    // made with null.
    std::string SystemName(const char* subName) const {
        return CSharedMemory::MakeSystemName(
            MakeUniqName(application_.c_str(), subName, kMarkerGuidText));
    }
    // On Linux the object named N is the file /dev/shm/N; 0 when there is none.
    ino_t MarkerInode(const char* subName = nullptr, struct stat* info = nullptr) const {
        // A caller that passes info gets the whole stat result, but its contents count only when
        // the returned inode is not 0.
        struct stat scratch;
        struct stat* into = info != nullptr ? info : &scratch;
        return ::stat(("/dev/shm/" + SystemName(subName)).c_str(), into) == 0 ? into->st_ino : 0;
    }
    bool IsLaunched(const char* subName = nullptr) const {
        return StandaloneApplication::IsLaunched(application_.c_str(), subName);
    }

    // Computed once per fixture in the test process, so code run in a child uses the parent's
    // process id here, not its own.
    const std::string application_ = "zb-marker-test-" + std::to_string(::getpid());
    // Points into application_ and so must be declared after it: members are initialised in
    // declaration order.
    const char* const app_ = application_.c_str();
};

TEST_F(StandaloneApplicationTest, MarkerIsAOneByteObjectOfItsOwnerThatGoesWithIt) {
    {
        bool succeeded = false;
        StandaloneApplication marker(app_, nullptr, &succeeded);
        EXPECT_TRUE(succeeded);
        struct stat info;
        // An assertion, because the checks below would read an unset info if stat had failed.
        ASSERT_NE(0u, MarkerInode(nullptr, &info));
        EXPECT_EQ(1, info.st_size);
        // The mask drops the file type bits and keeps the permissions: read and write for the
        // owner, nothing for group and others.
        EXPECT_EQ(0600u, info.st_mode & 07777);
        EXPECT_TRUE(IsLaunched());
        EXPECT_TRUE(IsLaunched("")) << "a null and an empty sub-name name the same marker";
        EXPECT_FALSE(IsLaunched("B"));
        EXPECT_EQ(0u, MarkerInode("B")) << "IsLaunched created a marker";
    }
    EXPECT_EQ(0u, MarkerInode());
    EXPECT_FALSE(IsLaunched());

    StandaloneApplication withSubName(app_, "B");
    EXPECT_TRUE(IsLaunched("B"));
    EXPECT_FALSE(IsLaunched());
}

TEST_F(StandaloneApplicationTest, NullApplicationNameFailsAndMakesNothing) {
    // Starts as true, so the check proves that the constructor wrote false.
    bool succeeded = true;
    StandaloneApplication marker(nullptr, nullptr, &succeeded);
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(StandaloneApplication::IsLaunched(nullptr, nullptr));
    // The result pointer is optional on the failing path too. There is nothing to check
    // afterwards; the constructor just has to return.
    StandaloneApplication withoutFlag(nullptr);
}

// The marker that created the object owns its name. Here first creates it and second joins;
// destroying first removes the name although second still lives, so third creates a new object
// under the same name. When second goes, it must leave alone what now belongs to third.
TEST_F(StandaloneApplicationTest, SecondMarkerInOneProcessJoinsAndRemovesNothing) {
    auto first = std::make_unique<StandaloneApplication>(app_);
    bool succeeded = false;
    auto second = std::make_unique<StandaloneApplication>(app_, "", &succeeded);
    EXPECT_TRUE(succeeded);
    first.reset();
    EXPECT_EQ(0u, MarkerInode()) << "the owner removes the name";
    EXPECT_FALSE(IsLaunched());
    auto third = std::make_unique<StandaloneApplication>(app_);
    EXPECT_NE(0u, MarkerInode());
    second.reset();
    EXPECT_TRUE(IsLaunched()) << "a non-owner removed the new owner's marker";
    third.reset();
    EXPECT_EQ(0u, MarkerInode());
}

TEST_F(StandaloneApplicationTest, LiveHolderInAnotherProcessKeepsItsMarker) {
    ChildProcess holder([&](const ChildProcess::Link& parent) {
        bool succeeded = false;
        StandaloneApplication marker(app_, nullptr, &succeeded);
        parent.Signal();
        parent.AwaitRelease();
        // Returning destroys the marker before the process ends, so the name must be gone by the
        // time Wait has returned.
        return succeeded ? 0 : 1;
    });
    ASSERT_TRUE(holder.AwaitSignal());
    const ino_t inode = MarkerInode();
    ASSERT_NE(0u, inode);
    EXPECT_TRUE(IsLaunched());
    {
        // This marker joins an object it does not own, so neither its creation nor its end may
        // change the inode.
        bool succeeded = false;
        StandaloneApplication joined(app_, nullptr, &succeeded);
        EXPECT_TRUE(succeeded);
        EXPECT_EQ(inode, MarkerInode()) << "a live holder's marker was taken over";
    }
    EXPECT_EQ(inode, MarkerInode());
    EXPECT_TRUE(IsLaunched());

    holder.Release();
    EXPECT_EQ(0, holder.Wait());
    EXPECT_EQ(0u, MarkerInode());
    EXPECT_FALSE(IsLaunched());
}

TEST_F(StandaloneApplicationTest, MarkerOfAKilledHolderIsNotRunningAndIsTakenOver) {
    ChildProcess holder([&](const ChildProcess::Link& parent) {
        // The pause below keeps the marker alive until SIGKILL, which runs no destructors, so the
        // name outlives its holder.
        StandaloneApplication marker(app_);
        parent.Signal();
        ::pause();
        return 0;
    });
    ASSERT_TRUE(holder.AwaitSignal());
    EXPECT_TRUE(IsLaunched());
    holder.Kill(SIGKILL);
    // Death by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(128 + SIGKILL, holder.Wait());

    const ino_t abandoned = MarkerInode();
    ASSERT_NE(0u, abandoned) << "the killed holder's object stays behind";
    EXPECT_FALSE(IsLaunched());
    EXPECT_EQ(abandoned, MarkerInode()) << "IsLaunched must not touch the object";
    {
        bool succeeded = false;
        StandaloneApplication marker(app_, nullptr, &succeeded);
        EXPECT_TRUE(succeeded);
        const ino_t fresh = MarkerInode();
        EXPECT_NE(0u, fresh);
        EXPECT_NE(abandoned, fresh);
        EXPECT_TRUE(IsLaunched());
    }
    EXPECT_EQ(0u, MarkerInode()) << "the new marker's owner removes it";
}

TEST_F(StandaloneApplicationTest, MarkerWorksWithStandardInputClosed) {
    // A copy numbered 3 or higher keeps standard input for later. If descriptor 0 is already
    // closed this gives -1, and nothing is restored at the end.
    const int saved = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ::close(0);
    {
        // Opening takes the lowest free descriptor, so the marker's object can now get number 0,
        // which has to count as a valid one.
        StandaloneApplication marker(app_);
        EXPECT_TRUE(IsLaunched());
    }
    // Descriptor 0 must be closed again once the marker is gone; if the marker had leaked it,
    // F_GETFD would succeed.
    EXPECT_EQ(-1, ::fcntl(0, F_GETFD));
    const ino_t left = MarkerInode();
    if (saved >= 0) {
        ::dup2(saved, 0);
        ::close(saved);
    }
    EXPECT_EQ(0u, left) << "the marker was left behind";
}

TEST_F(StandaloneApplicationTest, AnotherUsersMarkerIsNotRunningAndIsNeverJoined) {
    if (!zb::test::CanActAsOtherUsers())
        GTEST_SKIP() << "acting as other users needs root";
    const OtherUser planter = zb::test::PickOtherUser(0);
    const OtherUser user = zb::test::PickOtherUser(1);
    for (const int lock : {LOCK_SH, LOCK_EX}) {
        // Root is no exception: an object is only ever one's own.
        for (const OtherUser* caller : {&user, static_cast<const OtherUser*>(nullptr)}) {
            SCOPED_TRACE(std::string(lock == LOCK_SH ? "shared" : "exclusive") + " lock, as " +
                         (caller != nullptr ? "another user" : "root"));
            ChildProcess planted(zb::test::PlantAs(planter, {SystemName(""), 1, "", lock}));
            ASSERT_TRUE(planted.AwaitSignal());
            const ino_t inode = MarkerInode();
            // The child's answer comes back as its exit status; 0 means that the marker was
            // neither reported as running nor joined.
            const int status = RunInChild(caller, [&] {
                if (IsLaunched())
                    return 1;
                bool succeeded = true;
                StandaloneApplication marker(app_, nullptr, &succeeded);
                return succeeded ? 2 : 0;
            });
            EXPECT_EQ(0, status) << "1: reported running, 2: joined it, -1: hung";
            EXPECT_EQ(inode, MarkerInode()) << "the other user's object was touched";
            // The name is unlinked only after the planter has ended, so each of the four rounds,
            // two locks times two callers, plants its own object.
            planted.Release();
            EXPECT_EQ(0, planted.Wait());
            ::shm_unlink(SystemName("").c_str());
        }
    }
}

TEST_F(StandaloneApplicationTest, StuckHolderOfTheMarkerLockMakesTheMarkerFailNotHang) {
    // A process stopped while it held the exclusive lock, as one taking over an abandoned
    // marker holds it for a moment.
    ChildProcess stuck([&](const ChildProcess::Link& parent) {
        CSharedMemory marker;
        if (!marker.InitSharedMemory(MakeUniqName(app_, nullptr, kMarkerGuidText), true, 1) ||
            ::flock(marker.GetDescriptor(), LOCK_EX) != 0)
            return 1;
        // Signals only once the lock is held, and before stopping, since a stopped process could
        // not signal. While stopped it keeps its descriptors open, and with them the lock.
        parent.Signal();
        ::raise(SIGSTOP);
        return 0;
    });
    ASSERT_TRUE(stuck.AwaitSignal());
    // The constructor runs in a child, so that waiting for the lock forever would show as status
    // -1 instead of blocking the whole test run.
    const int status = RunInChild(nullptr, [&] {
        bool succeeded = true;
        StandaloneApplication marker(app_, nullptr, &succeeded);
        return succeeded ? 1 : 0;
    });
    EXPECT_EQ(0, status) << "1: held a marker it could not lock, -1: hung";
}

} // namespace
