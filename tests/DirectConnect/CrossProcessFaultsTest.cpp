// The presence marker and the server record when the system fails them: each failure that
// matters, injected through the platform layer's system-call table, gives the documented result
// (false, "not running", an empty list), leaves no object that the call made once its instance
// is gone, leaves other instances' objects as they were, and leaks no descriptor.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/RecordLiveness.h"
#include "Platform/Posix/SystemCalls.h"
#include "Support/OtherUser.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DCQV::ServerPortAndChannels;
using DCQV::StandaloneApplication;
using zb::posix::ScopedSystemCallsForTesting;
using zb::posix::SystemCalls;
using zb::test::FailCalls;
using zb::test::FailDescriptorCalls;
using zb::test::ForEachFault;
using zb::test::OpenDescriptorCount;
using zb::test::SystemCallFault;
using zb::test::UnderFault;
using Sources = std::list<std::pair<int, std::vector<int>>>;

// The faults the tables below choose from, each with whether the call under test still
// succeeds under it.
const SystemCallFault kTooManyOpenFiles = {
    "EMFILE from shm_open", [](SystemCalls& calls) { FailCalls(calls.shm_open, -1, EMFILE); },
    false};
// mmap reports failure with MAP_FAILED rather than a null pointer, so the injected result has to
// be that value for the caller's check to see it.
const SystemCallFault kNoMemoryToMap = {
    "ENOMEM from mmap", [](SystemCalls& calls) { FailCalls(calls.mmap, MAP_FAILED, ENOMEM); },
    false};
// posix_fallocate returns its error number and does not set errno, so ENOSPC is given as the
// result as well as the error. A result of -1 would be no failure that the real call can produce.
const SystemCallFault kNoSpaceToAllocate = {
    "ENOSPC from posix_fallocate",
    [](SystemCalls& calls) { FailCalls(calls.posix_fallocate, ENOSPC, ENOSPC); }, false};
// This fault denies the lock after the object itself could be opened, so it shows whether a call
// that got that far still cleans up.
const SystemCallFault kNoLocks = {
    "ENOLCK from flock", [](SystemCalls& calls) { FailCalls(calls.flock, -1, ENOLCK); }, false};
// Unlike the faults above, this one ends: the interruptions run out, and a call that keeps trying
// gets through. Hence the true at the end, which makes the tests expect the ordinary result.
const SystemCallFault kInterruptedOpens = {
    "an EINTR storm on shm_open",
    [](SystemCalls& calls) { FailCalls(calls.shm_open, -1, EINTR, 0, 100); }, true};
// As with ENOSPC above, the error number is the call's result. An interrupted allocation has to be
// tried again, not reported as a full disk.
const SystemCallFault kInterruptedAllocations = {
    "an EINTR storm on posix_fallocate",
    [](SystemCalls& calls) { FailCalls(calls.posix_fallocate, EINTR, EINTR, 0, 100); }, true};
// Fewer than the others: a lock tried within a limit backs off between interrupted tries.
const SystemCallFault kInterruptedLocks = {
    "an EINTR storm on flock", [](SystemCalls& calls) { FailCalls(calls.flock, -1, EINTR, 0, 12); },
    true};

// Looks at the object's file under /dev/shm, where Linux shows POSIX shared memory. A stat opens
// nothing, so the answer is still right in a process that has no descriptor left, which the test
// of the low limit relies on.
bool ObjectExists(const std::string& name) {
    struct stat info;
    return ::stat(("/dev/shm/" + CSharedMemory::MakeSystemName(name)).c_str(), &info) == 0;
}

// An object as it stands: which one it is and what it holds.
struct StandingObject {
    // The inode tells an untouched object from one that was removed and made again under the same
    // name with the same bytes.
    ino_t inode;
    std::string bytes;
    bool operator==(const StandingObject&) const = default;
};

// GoogleTest finds this by its name and argument type when a comparison fails. It gives the size
// in place of the contents, which can be long and need not be text.
void PrintTo(const StandingObject& object, std::ostream* out) {
    *out << "inode " << object.inode << ", " << object.bytes.size() << " bytes";
}

// The objects under `names` that exist, by name.
std::map<std::string, StandingObject> Standing(const std::vector<std::string>& names) {
    std::map<std::string, StandingObject> standing;
    for (const std::string& name : names) {
        const std::string path = "/dev/shm/" + CSharedMemory::MakeSystemName(name);
        struct stat info;
        // A name without an object gets no element, so an empty map means that none of the names
        // exists.
        if (::stat(path.c_str(), &info) != 0)
            continue;
        // Reading takes a real descriptor, so snapshots are taken while no fault is installed.
        std::ifstream file(path, std::ios::binary);
        standing[name] = {info.st_ino, std::string(std::istreambuf_iterator<char>(file),
                                                   std::istreambuf_iterator<char>())};
    }
    return standing;
}

// Fixture whose object names all derive from one application name holding the process id, so that
// test processes running side by side do not meet. Tests within one process do share the names, so
// each has to leave them free for the next.
class CrossProcessFaultsTest : public testing::Test {
protected:
    // Removes what a failed test may have left, so that it does not spoil the tests after it.
    // After a test that passed the names are gone already, and the failing shm_unlink is ignored.
    void TearDown() override {
        ::shm_unlink(CSharedMemory::MakeSystemName(MarkerName()).c_str());
        ::shm_unlink(CSharedMemory::MakeSystemName(RecordName()).c_str());
    }
    std::string MarkerName() const {
        return DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kMarkerGuidText);
    }
    std::string RecordName() const {
        return DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kRecordGuidText);
    }
    // The name depends on the entry as well as on the application: {9000, {1}} and {9100, {2}}
    // have markers of their own, while two publishers of one entry meet at the same marker.
    std::string PublicationMarkerName(const std::pair<int, std::vector<int>>& entry) const {
        return DCQV::internal::PublicationMarkerName(application_, "", entry);
    }

    const std::string application_ = "zb-xproc-faults-" + std::to_string(::getpid());
    // Points into application_, which therefore has to be declared first and must not change.
    const char* const app_ = application_.c_str();
};

TEST_F(CrossProcessFaultsTest, AMarkerThatCannotBeMadeFailsAndLeavesNone) {
    const SystemCallFault faults[] = {kTooManyOpenFiles, kNoMemoryToMap,    kNoSpaceToAllocate,
                                      kNoLocks,          kInterruptedOpens, kInterruptedAllocations,
                                      kInterruptedLocks};
    ForEachFault(faults, [&](const SystemCallFault& fault) {
        {
            // The optional lets the marker be constructed under the fault and outlive it: the
            // checks that follow, and the destructor, run with the system working again.
            std::optional<StandaloneApplication> marker;
            // Starts as the opposite of what is expected, so a constructor that never writes the
            // flag fails the test instead of passing by luck.
            bool succeeded = !fault.succeeds;
            UnderFault(fault, [&] { marker.emplace(app_, nullptr, &succeeded); });
            EXPECT_EQ(fault.succeeds, succeeded);
            EXPECT_EQ(fault.succeeds, StandaloneApplication::IsLaunched(app_));
            EXPECT_EQ(fault.succeeds, ObjectExists(MarkerName())) << "a failed marker stayed";
        }
        // By now the instance is gone, so the object has to be gone as well, whether the creation
        // succeeded or not.
        EXPECT_FALSE(ObjectExists(MarkerName()));
    });
}

TEST_F(CrossProcessFaultsTest, JoiningAHeldMarkerFailsLeavingItHeld) {
    const SystemCallFault faults[] = {kTooManyOpenFiles, kNoMemoryToMap, kNoLocks,
                                      kInterruptedLocks};
    // Stays alive through all the faults, so each of them meets the same held marker.
    const StandaloneApplication holder(app_);
    ForEachFault(faults, [&](const SystemCallFault& fault) {
        // The joiner leaves under the fault too.
        EXPECT_EQ(fault.succeeds, UnderFault(fault, [&] {
                      bool succeeded = !fault.succeeds;
                      // Being local to the lambda, the joiner is destroyed before UnderFault
                      // returns, so its departure meets the fault as well as its arrival.
                      const StandaloneApplication joiner(app_, nullptr, &succeeded);
                      return succeeded;
                  }));
        // Asked without the fault: neither a failed joiner nor one that came and left may end the
        // holder's claim.
        EXPECT_TRUE(StandaloneApplication::IsLaunched(app_));
    });
}

TEST_F(CrossProcessFaultsTest, AMarkerThatCannotBeProbedIsNotRunning) {
    const SystemCallFault faults[] = {kTooManyOpenFiles, kNoMemoryToMap, kNoLocks,
                                      kInterruptedOpens, kInterruptedLocks};
    const StandaloneApplication holder(app_);
    ForEachFault(faults, [&](const SystemCallFault& fault) {
        // A probe that fails answers false even though the holder is there, since the function has
        // no other way to report an error.
        EXPECT_EQ(fault.succeeds,
                  UnderFault(fault, [&] { return StandaloneApplication::IsLaunched(app_); }));
        // A probe that could not find out whether the marker is held must not take it for
        // abandoned and remove it.
        EXPECT_TRUE(ObjectExists(MarkerName()));
    });
}

TEST_F(CrossProcessFaultsTest, APublicationThatFailsLeavesTheRecordAsItWas) {
    // Every publication allocates its entry's publication marker, so a full disk fails it even
    // where the record exists already.
    const SystemCallFault faults[] = {kTooManyOpenFiles, kNoMemoryToMap,    kNoSpaceToAllocate,
                                      kNoLocks,          kInterruptedOpens, kInterruptedLocks};
    // With no record, the publication has to make one and take it away again on failure. With a
    // record, it has to leave the other publisher's line alone.
    for (const bool recordExists : {false, true}) {
        SCOPED_TRACE(recordExists ? "the record exists" : "no record yet");
        ForEachFault(faults, [&](const SystemCallFault& fault) {
            {
                // Declared before the publisher, so it is destroyed after it: the publisher
                // withdraws from a record still in use, and the last withdrawal is this one's.
                std::optional<ServerPortAndChannels> other;
                if (recordExists) {
                    other.emplace(app_);
                    ASSERT_TRUE(other->SetPortAndChannels({9000, {1}}));
                }
                const Sources before = ServerPortAndChannels::GetAvailableSources(app_);
                // The expected list is the earlier one with the new entry at its end. With a
                // record that is {9000, {1}}, {9100, {2}}; without one, {9100, {2}} alone.
                Sources published = before;
                published.push_back({9100, {2}});
                ServerPortAndChannels publisher(app_);
                EXPECT_EQ(fault.succeeds, UnderFault(fault, [&] {
                              return publisher.SetPortAndChannels({9100, {2}});
                          }));
                // The record may stand for either of two reasons: another publisher has a line in
                // it, or this publication succeeded. Only a failure without an earlier record has
                // to leave none.
                EXPECT_EQ(recordExists || fault.succeeds, ObjectExists(RecordName()))
                    << "a failed publication left the record it made";
                EXPECT_EQ(fault.succeeds ? published : before,
                          ServerPortAndChannels::GetAvailableSources(app_));
                // The entry's own marker follows the publication's outcome alone, whether or not
                // the record existed before.
                EXPECT_EQ(fault.succeeds, ObjectExists(PublicationMarkerName({9100, {2}})));
                // The failed publication is made afresh once the system works again.
                EXPECT_TRUE(publisher.SetPortAndChannels({9100, {2}}));
                // Where the first attempt succeeded, this was the same entry published twice by
                // one publisher, and it must still be listed once.
                EXPECT_EQ(published, ServerPortAndChannels::GetAvailableSources(app_));
            }
            // Both publishers have left the scope, so the record and both entries' markers have to
            // be gone.
            EXPECT_FALSE(ObjectExists(RecordName())) << "the last withdrawal left the record";
            EXPECT_FALSE(ObjectExists(PublicationMarkerName({9100, {2}})));
            EXPECT_FALSE(ObjectExists(PublicationMarkerName({9000, {1}})));
        });
    }
}

TEST_F(CrossProcessFaultsTest, ARecordThatCannotBeReadListsNoSources) {
    const SystemCallFault faults[] = {kTooManyOpenFiles, kNoMemoryToMap, kNoLocks,
                                      kInterruptedOpens, kInterruptedLocks};
    ServerPortAndChannels publisher(app_);
    ASSERT_TRUE(publisher.SetPortAndChannels({9000, {1, 2}}));
    const Sources published = {{9000, {1, 2}}};
    ForEachFault(faults, [&](const SystemCallFault& fault) {
        // A failed read gives the same empty list as a record without sources, so a caller cannot
        // tell the two apart.
        EXPECT_EQ(fault.succeeds ? published : Sources{}, UnderFault(fault, [&] {
                      return ServerPortAndChannels::GetAvailableSources(app_);
                  }));
        // Reading again without the fault shows that the failed read changed nothing in the
        // record.
        EXPECT_EQ(published, ServerPortAndChannels::GetAvailableSources(app_));
    });
}

// Each creation first runs undisturbed to count its descriptor calls, then once for every call and
// kind of shortage. A creation that makes 5 such calls is thus run 10 more times, so a step added
// to the code under test is covered without a change here.
TEST_F(CrossProcessFaultsTest, RunningOutOfDescriptorsAtAnyStepLeavesNothingOfItsOwnBehind) {
    using Entry = std::pair<int, std::vector<int>>;
    const Entry others = {9000, {1}};
    const Entry mine = {9100, {2}};
    const Entry next = {9200, {3}};
    // What stands before the creation, and what it makes.
    struct Scene {
        // Members are destroyed in reverse order, so what the attempt made goes first, while the
        // objects that stood before it are still held.
        std::optional<StandaloneApplication> holder;
        std::optional<ServerPortAndChannels> other;
        std::optional<ServerPortAndChannels> sharer;
        std::optional<ServerPortAndChannels> publisher;
        std::optional<StandaloneApplication> marker;
    };
    const auto makeMarker = [&](Scene& scene) {
        bool succeeded = false;
        scene.marker.emplace(app_, nullptr, &succeeded);
        return succeeded;
    };
    const auto markerHeld = [&](Scene&) { return StandaloneApplication::IsLaunched(app_); };
    const auto publishMine = [&](Scene& scene) {
        // The publisher is made within the attempt, so descriptor calls of its constructor would
        // be counted and failed too.
        scene.publisher.emplace(app_);
        return scene.publisher->SetPortAndChannels(mine);
    };
    const auto minePublished = [&](Scene&) {
        const Sources sources = ServerPortAndChannels::GetAvailableSources(app_);
        return std::find(sources.begin(), sources.end(), mine) != sources.end();
    };
    const struct {
        const char* what;
        std::function<void(Scene&)> before;
        std::function<bool(Scene&)> attempt; // true when it succeeded
        std::function<bool(Scene&)> done;    // whether the outcome stands, after a success
    } creations[] = {
        {"a marker", [](Scene&) {}, makeMarker, markerHeld},
        {"joining a held marker", [&](Scene& scene) { scene.holder.emplace(app_); }, makeMarker,
         markerHeld},
        {"the record's first publication", [](Scene&) {}, publishMine, minePublished},
        {"a publication into a record another publisher made",
         [&](Scene& scene) {
             scene.other.emplace(app_);
             ASSERT_TRUE(scene.other->SetPortAndChannels(others));
         },
         publishMine, minePublished},
        {"a publication of a line another publisher holds",
         [&](Scene& scene) {
             // The same entry as the attempt's, so its marker already stands and is held. A failed
             // attempt must not remove it from under this publisher.
             scene.sharer.emplace(app_);
             ASSERT_TRUE(scene.sharer->SetPortAndChannels(mine));
         },
         publishMine, minePublished},
        {"a publication that replaces this publisher's entry",
         [&](Scene& scene) {
             // Replacing takes a publisher that already has an entry, so both publications belong
             // to the scene and only the change to the next entry is put under the fault.
             scene.other.emplace(app_);
             ASSERT_TRUE(scene.other->SetPortAndChannels(others));
             scene.publisher.emplace(app_);
             ASSERT_TRUE(scene.publisher->SetPortAndChannels(mine));
         },
         [&](Scene& scene) { return scene.publisher->SetPortAndChannels(next); },
         [&](Scene&) {
             // Success means more than the new line being there: the old line and its marker have
             // to be gone, and the other publisher's line has to keep its place in front.
             return ServerPortAndChannels::GetAvailableSources(app_) == Sources{others, next} &&
                    !ObjectExists(PublicationMarkerName(mine));
         }},
    };
    // Every name that any of the creations can touch, so one snapshot shows a leftover of each
    // kind.
    const std::vector<std::string> names = {
        MarkerName(), RecordName(), PublicationMarkerName(others), PublicationMarkerName(mine),
        PublicationMarkerName(next)};
    for (const auto& creation : creations) {
        SCOPED_TRACE(creation.what);
        int steps = 0;
        {
            Scene scene;
            creation.before(scene);
            ScopedSystemCallsForTesting seam;
            // Without a step and a count it fails nothing here, as the attempt is required to
            // succeed, and only counts the calls.
            const std::shared_ptr<int> counted = FailDescriptorCalls(seam.Calls(), EMFILE);
            ASSERT_TRUE(creation.attempt(scene));
            // Copied before done() runs, because the seam is still in place and the calls made by
            // that check would be counted as steps too.
            steps = *counted;
            ASSERT_TRUE(creation.done(scene));
        }
        // The repeated runs compare against a clean start, so a leftover of the counting run has
        // to stop the test here.
        ASSERT_TRUE(Standing(names).empty());
        for (int step = 0; step < steps; ++step) {
            // From that step on (the limit reached), and at that step alone (a moment's want).
            for (const int count : {INT_MAX, 1}) {
                SCOPED_TRACE("EMFILE from descriptor call " + std::to_string(step) +
                             (count == 1 ? " alone" : " on"));
                // Taken before the scene is built and compared after it is gone, so a descriptor
                // lost in setting up, failing or leaving shows up alike.
                const int descriptors = OpenDescriptorCount();
                {
                    Scene scene;
                    creation.before(scene);
                    const auto before = Standing(names);
                    bool succeeded;
                    {
                        // The seam ends with this block, so the checks below and the scene's
                        // destructors have descriptors again.
                        ScopedSystemCallsForTesting seam;
                        FailDescriptorCalls(seam.Calls(), EMFILE, step, count);
                        succeeded = creation.attempt(scene);
                    }
                    // Losing one descriptor need not fail the creation, so both outcomes are
                    // allowed. What is not allowed is a mixture: success has to stand in full, and
                    // failure has to leave everything as it was.
                    if (succeeded) {
                        EXPECT_TRUE(creation.done(scene));
                    } else {
                        EXPECT_EQ(before, Standing(names))
                            << "a failed creation left an object or changed one that stood";
                    }
                }
                EXPECT_TRUE(Standing(names).empty()) << "an object stayed after everyone left";
                EXPECT_EQ(descriptors, OpenDescriptorCount());
            }
        }
    }
}

// Uses the kernel's own limit in place of injected failures, so every descriptor the process opens
// counts, by whatever call. The limit applies to a child, and the test process keeps its own.
TEST_F(CrossProcessFaultsTest, ALowDescriptorLimitLeavesNothingOfItsOwnBehind) {
    // With standard input, output and error open, a limit of 3 leaves no descriptor at all, 4
    // one (the marker's, or a publication's marker but not its record), 5 enough to publish
    // (the look at another entry's marker then fails, and that entry stays).
    const struct {
        rlim_t limit;
        bool markerMade;
        bool published;
    } limits[] = {{3, false, false}, {4, true, false}, {5, true, true}, {6, true, true}};
    for (const bool othersBefore : {false, true}) {
        std::optional<StandaloneApplication> holder;
        std::optional<ServerPortAndChannels> other;
        if (othersBefore) {
            holder.emplace(app_);
            other.emplace(app_);
            ASSERT_TRUE(other->SetPortAndChannels({9000, {1}}));
        }
        // Read in the parent before any child runs. Without others it is empty, and each child has
        // to leave it as it was.
        const Sources before = ServerPortAndChannels::GetAvailableSources(app_);
        for (const auto& limit : limits) {
            SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit.limit) +
                         (othersBefore ? ", another process's objects there" : ""));
            const int status = zb::test::RunInChild(nullptr, [&] {
                ::close_range(3, ~0U, 0);
                // open gives the lowest free number, so going upwards each missing standard
                // descriptor is filled by the open made for it. Otherwise a limit of 3 could still
                // leave a free number below it.
                for (int standard = 0; standard < 3; ++standard)
                    if (::fcntl(standard, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != standard)
                        return 20;
                const struct rlimit rlimit = {limit.limit, limit.limit};
                if (::setrlimit(RLIMIT_NOFILE, &rlimit) != 0)
                    return 21;
                bool markerMade = false;
                {
                    // The block ends the marker before the publication begins, so the descriptor
                    // it held is free again and does not count against the publisher.
                    const StandaloneApplication marker(app_, nullptr, &markerMade);
                    // With another holder the name rightly exists, so only a child on its own can
                    // take it for a leftover.
                    if (!markerMade && !othersBefore && ObjectExists(MarkerName()))
                        return 10;
                }
                bool published;
                {
                    ServerPortAndChannels publisher(app_);
                    published = publisher.SetPortAndChannels({9100, {2}});
                    if (!published && ObjectExists(PublicationMarkerName({9100, {2}})))
                        return 11;
                    if (!published && !othersBefore && ObjectExists(RecordName()))
                        return 12;
                }
                if (ObjectExists(PublicationMarkerName({9100, {2}})))
                    return 13;
                if (!othersBefore && (ObjectExists(MarkerName()) || ObjectExists(RecordName())))
                    return 14;
                // One bit for each success: a limit of 4 gives 1, a limit of 5 gives 1 | 2 = 3.
                // The codes from 10 on stay clear of these sums.
                return (markerMade ? 1 : 0) | (published ? 2 : 0);
            });
            EXPECT_EQ((limit.markerMade ? 1 : 0) | (limit.published ? 2 : 0), status)
                << "10-14: an object left behind, 20-21: the child could not be set up";
            // The parent looks again with its own descriptors: other publishers' entries and
            // markers have outlived the child, whichever way its attempts ended.
            EXPECT_EQ(before, ServerPortAndChannels::GetAvailableSources(app_));
            EXPECT_EQ(othersBefore, StandaloneApplication::IsLaunched(app_));
            EXPECT_EQ(othersBefore, ObjectExists(PublicationMarkerName({9000, {1}})));
        }
    }
}

} // namespace
