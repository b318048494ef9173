// The server record after its publishers crash: the entries of killed publishers go with the
// next publication, however many there were, while those of live publishers and of programs that
// write the plain text without taking part stay.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/RecordLiveness.h"
#include "DirectConnect/Source/RecordText.h"
#include "Platform/Posix/SystemCalls.h"
#include "Support/ChildProcess.h"
#include "Support/OtherUser.h"
#include "Support/SystemCallFaults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using DCQV::ServerPortAndChannels;
using DCQV::internal::SourceList;
using zb::test::ChildProcess;
using Entry = std::pair<int, std::vector<int>>;

// Lines of 11 characters ("10000;0,0," and a line feed): 5,957 of them fill the record's
// 65,535 characters to 65,527, so that no further entry fits.
constexpr int kEntriesOfAFullRecord = 65535 / 11;

Entry ElevenCharacterEntry(int index) {
    return {10000 + index, {index % 10, index / 10 % 10}};
}

class RecordLivenessTest : public testing::Test {
protected:
    void TearDown() override {
        ::shm_unlink(CSharedMemory::MakeSystemName(RecordName()).c_str());
        for (const std::string& name : markersToRemove_)
            ::shm_unlink(CSharedMemory::MakeSystemName(name).c_str());
    }

    std::string RecordName() const {
        return DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kRecordGuidText);
    }
    std::string MarkerName(const Entry& entry) {
        std::string name = DCQV::internal::PublicationMarkerName(application_, "", entry);
        markersToRemove_.push_back(name);
        return name;
    }
    static bool ObjectExists(const std::string& name) {
        struct stat info;
        return ::stat(("/dev/shm/" + CSharedMemory::MakeSystemName(name)).c_str(), &info) == 0;
    }
    // A marker whose holder is gone, as a killed publisher leaves it.
    void LeaveMarker(const Entry& entry) {
        CSharedMemory marker;
        ASSERT_TRUE(marker.InitSharedMemory(MarkerName(entry), true,
                                            DCQV::internal::kPublicationMarkerSize));
        marker.GiveUpOwnership();
    }
    // Makes the record hold `text`, as a program that does not take part writes it.
    void WriteRecord(const std::string& text) const {
        CSharedMemory record;
        ASSERT_TRUE(record.InitSharedMemory(RecordName(), true, DCQV::internal::kRecordSize));
        record.GiveUpOwnership();
        DCQV::internal::StoreRecordText(record, text);
    }
    SourceList Sources() const { return ServerPortAndChannels::GetAvailableSources(app_); }

    const std::string application_ = "zb-liveness-test-" + std::to_string(::getpid());
    const char* const app_ = application_.c_str();
    std::vector<std::string> markersToRemove_;
};

// A child that publishes `entries`, one publisher object each, and holds them until released or
// killed; it signals only once every publication succeeded.
std::unique_ptr<ChildProcess> Publish(const char* application, const std::vector<Entry>& entries) {
    auto child = std::make_unique<ChildProcess>([&](const ChildProcess::Link& parent) {
        std::vector<std::unique_ptr<ServerPortAndChannels>> publishers;
        for (const Entry& entry : entries) {
            publishers.push_back(std::make_unique<ServerPortAndChannels>(application));
            if (!publishers.back()->SetPortAndChannels(entry))
                return 1;
        }
        parent.Signal();
        parent.AwaitRelease();
        return 0;
    });
    EXPECT_TRUE(child->AwaitSignal()) << "a publication failed";
    return child;
}

TEST_F(RecordLivenessTest, PublishersKilledUntilTheRecordWouldHaveBeenFullLeaveNoEntryBehind) {
    const Entry peer = {7000, {5}};
    const Entry live = {7100, {6}};
    WriteRecord(DCQV::internal::MakeRecordText({peer}));
    std::unique_ptr<ChildProcess> livePublisher = Publish(app_, {live});

    // 60 publishers of 100 entries each: 6,000 entries, more than the 5,957 that fill it.
    constexpr int kKilled = 60;
    constexpr int kEntriesEach = 100;
    static_assert(kKilled * kEntriesEach > kEntriesOfAFullRecord);
    std::vector<Entry> lastEntries;
    for (int killed = 0; killed < kKilled; ++killed) {
        SCOPED_TRACE("publisher " + std::to_string(killed));
        lastEntries.clear();
        for (int i = 0; i < kEntriesEach; ++i)
            lastEntries.push_back(ElevenCharacterEntry(killed * kEntriesEach + i));
        std::unique_ptr<ChildProcess> publisher = Publish(app_, lastEntries);
        publisher->Kill(SIGKILL);
        ASSERT_EQ(128 + SIGKILL, publisher->Wait());
    }
    for (int i = 0; i < kKilled * kEntriesEach; ++i)
        MarkerName(ElevenCharacterEntry(i));

    // Readers see the last killed publisher's entries until the next publication.
    SourceList expected = {peer, live};
    expected.insert(expected.end(), lastEntries.begin(), lastEntries.end());
    EXPECT_EQ(expected, Sources());

    ServerPortAndChannels server(app_);
    ASSERT_TRUE(server.SetPortAndChannels({9000, {1, 2}}));
    EXPECT_EQ((SourceList{peer, live, {9000, {1, 2}}}), Sources());
    int markersLeft = 0;
    for (int i = 0; i < kKilled * kEntriesEach; ++i)
        markersLeft += ObjectExists(MarkerName(ElevenCharacterEntry(i))) ? 1 : 0;
    EXPECT_EQ(0, markersLeft) << "markers of killed publishers stayed";
    EXPECT_TRUE(ObjectExists(MarkerName(live)));

    livePublisher->Release();
    EXPECT_EQ(0, livePublisher->Wait());
    EXPECT_EQ((SourceList{peer, {9000, {1, 2}}}), Sources());
    EXPECT_FALSE(ObjectExists(MarkerName(live))) << "a withdrawal left its marker";
}

TEST_F(RecordLivenessTest, AFullRecordMakesRoomOnlyForWhatIsProvablyGone) {
    std::vector<Entry> entries;
    for (int i = 0; i < kEntriesOfAFullRecord; ++i)
        entries.push_back(ElevenCharacterEntry(i));
    const std::string full = DCQV::internal::MakeRecordText({entries.begin(), entries.end()});
    ASSERT_EQ(65527u, full.size());
    const Entry mine = {9000, {1, 2}};

    // Written by programs that do not take part: nothing proves them gone, so nothing goes.
    WriteRecord(full);
    {
        ServerPortAndChannels server(app_);
        EXPECT_FALSE(server.SetPortAndChannels(mine));
        EXPECT_FALSE(ObjectExists(MarkerName(mine))) << "a failed publication left its marker";
    }
    EXPECT_TRUE(full == DCQV::internal::MakeRecordText(Sources()));

    // The same entries with their markers left unheld, as killed publishers leave them.
    for (const Entry& entry : entries)
        LeaveMarker(entry);
    ServerPortAndChannels server(app_);
    ASSERT_TRUE(server.SetPortAndChannels(mine));
    EXPECT_EQ(SourceList{mine}, Sources());
    for (const Entry& entry : {entries.front(), entries.back()})
        EXPECT_FALSE(ObjectExists(MarkerName(entry)));
}

TEST_F(RecordLivenessTest, AnEntrysMarkerStandsExactlyAsLongAsItsPublication) {
    const Entry first = {9000, {1}};
    const Entry second = {9000, {1, 2}};
    auto publisher = std::make_unique<ServerPortAndChannels>(app_);
    auto sharer = std::make_unique<ServerPortAndChannels>(app_);

    ASSERT_TRUE(publisher->SetPortAndChannels(first));
    EXPECT_TRUE(ObjectExists(MarkerName(first)));
    ASSERT_TRUE(publisher->SetPortAndChannels(second));
    EXPECT_FALSE(ObjectExists(MarkerName(first))) << "the replaced entry's marker stayed";
    EXPECT_TRUE(ObjectExists(MarkerName(second)));

    // Two publishers of one line share its marker; the last to let go removes it.
    ASSERT_TRUE(sharer->SetPortAndChannels(second));
    ASSERT_TRUE(publisher->SetPortAndChannels({0, {}}));
    EXPECT_TRUE(ObjectExists(MarkerName(second))) << "removed under a publisher that holds it";
    sharer.reset();
    EXPECT_FALSE(ObjectExists(MarkerName(second)));

    // A publisher whose withdrawal fails leaves its entry with a marker nobody holds, and the
    // next publication takes the entry for gone.
    ASSERT_TRUE(publisher->SetPortAndChannels(first));
    {
        zb::posix::ScopedSystemCallsForTesting seam;
        zb::test::FailCalls(seam.Calls().flock, -1, ENOLCK);
        publisher.reset();
    }
    EXPECT_EQ(SourceList{first}, Sources());
    EXPECT_TRUE(ObjectExists(MarkerName(first)));
    ServerPortAndChannels next(app_);
    ASSERT_TRUE(next.SetPortAndChannels({9100, {2}}));
    EXPECT_EQ((SourceList{{9100, {2}}}), Sources());
    EXPECT_FALSE(ObjectExists(MarkerName(first)));
}

TEST_F(RecordLivenessTest, AnotherUsersMarkerNeverMakesAnEntryGone) {
    if (!zb::test::CanActAsOtherUsers())
        GTEST_SKIP() << "acting as other users needs root";
    const Entry peer = {7000, {5}};
    WriteRecord(DCQV::internal::MakeRecordText({peer}));
    ChildProcess planted(zb::test::PlantAs(zb::test::PickOtherUser(0),
                                           {CSharedMemory::MakeSystemName(MarkerName(peer)),
                                            DCQV::internal::kPublicationMarkerSize, "", 0, false}));
    ASSERT_TRUE(planted.AwaitSignal());
    ServerPortAndChannels server(app_);
    ASSERT_TRUE(server.SetPortAndChannels({9000, {1}}));
    EXPECT_EQ((SourceList{peer, {9000, {1}}}), Sources());
    EXPECT_TRUE(ObjectExists(MarkerName(peer))) << "another user's object was removed";
    planted.Release();
    planted.Wait();
}

} // namespace
