/*
 * Pins down the text of the shared record in which an application's servers list their ports and
 * channels, and how publishing changes it. The first two tests convert between text and list; the
 * others publish through ServerPortAndChannels instances and compare the record with what is
 * expected, or plant text as a foreign writer would. Instances with one application name share one
 * record: a publication replaces the instance's own earlier entry, its destruction withdraws the
 * entry, and the withdrawal that empties the record removes its name. Child processes provide
 * separate lifetimes and users and contain a hang or a SIGBUS.
 */
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/RecordText.h"
#include "Support/ChildProcess.h"
#include "Support/OtherUser.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DCQV::ServerPortAndChannels;
using DCQV::internal::GetAvailableDataFromString;
using DCQV::internal::MakeRecordText;
using DCQV::internal::SourceList;
using zb::test::ChildProcess;
using zb::test::OtherUser;
using zb::test::RunInChild;

// A line is a port, one separator character, then channels with one separator character after
// each, so the x, y and z of 9000x1y2z do the work of the semicolon and the commas. A line feed
// straight after a separator ends the line.
TEST(RecordText, ReadingRules) {
    // White space before a number is skipped, line feeds included. In "9000;1,\r\n9100;2," the
    // carriage return after the comma keeps the line open, the search for a number runs on to
    // 9100, its semicolon counts as a separator, and 9000 ends up with channels 1, 9100 and 2.
    const struct {
        const char* what;
        const char* text;
        // A number that cannot be read ends the reading and loses the whole line it stands in:
        // with 9100;1,x the valid channel 1 goes too, and just the lines before remain. Running
        // out of text is no such error.
        SourceList sources;
    } cases[] = {
        {"empty text", "", {}},
        {"two lines", "9000;1,2,\n9100;0,\n", {{9000, {1, 2}}, {9100, {0}}}},
        {"last line without its line feed", "9000;1,2", {{9000, {1, 2}}}},
        {"port 0 dropped", "0;1,\n9000;1,\n", {{9000, {1}}}},
        {"line without channels dropped", "9000;\n9100;2,\n", {{9100, {2}}}},
        {"white space before numbers", "  9000; 1,\t2,\n", {{9000, {1, 2}}}},
        {"any separator character", "9000x1y2z\n9100;3,\n", {{9000, {1, 2}}, {9100, {3}}}},
        {"signs", "+9000;-1,\n-5;+2,\n", {{9000, {-1}}, {-5, {2}}}},
        {"leading zeros", "009000;007,\n", {{9000, {7}}}},
        {"32-bit extremes", "2147483647;-2147483648,\n", {{2147483647, {-2147483648}}}},
        {"a carriage return is white space before the next line's numbers",
         "9000;1,\r\n9100;2,\n",
         {{9000, {1, 9100, 2}}}},
        {"space and line feed after a separator continue the line",
         "9000;1, \n9100;2,\n",
         {{9000, {1, 9100, 2}}}},
        {"trailing white space", "9000;1,\n\n  \n", {{9000, {1}}}},
        {"empty lines between lines", "9000;1,\n\n\n9100;2,\n", {{9000, {1}}, {9100, {2}}}},
        {"last line ending in white space without its line feed",
         "9000;1,\n9100;2,3, \t",
         {{9000, {1}}, {9100, {2, 3}}}},
        {"last line ending in a carriage return", "9000;1,\r", {{9000, {1}}}},
        {"a space and a line feed after the last separator", "9000;1, \n", {{9000, {1}}}},
        {"port out of range ends reading", "9000;1,\n2147483648;1,\n9100;1,\n", {{9000, {1}}}},
        {"channel out of range ends reading",
         "9000;1,\n9100;1,-2147483649,\n9200;1,\n",
         {{9000, {1}}}},
        {"very long number ends reading", "9000;1,\n99999999999999999999999;1,\n", {{9000, {1}}}},
        {"letters where a port is expected", "9000;1,\nabc\n9100;1,\n", {{9000, {1}}}},
        {"letters where a channel is expected", "9000;1,\n9100;1,x,\n9200;1,\n", {{9000, {1}}}},
        {"a lone sign", "9000;1,\n9100;-,\n", {{9000, {1}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sources, GetAvailableDataFromString(c.text)) << c.what;
    EXPECT_EQ(SourceList{}, GetAvailableDataFromString(nullptr));
}

TEST(RecordText, WritingIsExactAndReadsBack) {
    const struct {
        SourceList sources;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{{9000, {1, 2}}, {9100, {0}}}, "9000;1,2,\n9100;0,\n"},
        {{{9000, {}}}, "9000;\n"},
        {{{-5, {-1, 2147483647}}, {2147483647, {-2147483648}}},
         "-5;-1,2147483647,\n2147483647;-2147483648,\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, MakeRecordText(c.sources));
        // An entry without channels is written but dropped by the reader, so it cannot be read
        // back. The check for an empty list comes first because front() needs an element.
        if (!c.sources.empty() && !c.sources.front().second.empty()) {
            EXPECT_EQ(c.sources, GetAvailableDataFromString(c.text));
        }
    }
}

class ServerPortAndChannelsTest : public testing::Test {
protected:
    void TearDown() override { ::shm_unlink(SystemName().c_str()); }

    std::string SystemName() const {
        return CSharedMemory::MakeSystemName(
            DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kRecordGuidText));
    }
    // On Linux the object named N is the file /dev/shm/N.
    std::string ObjectPath() const { return "/dev/shm/" + SystemName(); }
    bool RecordExists() const {
        struct stat info;
        return ::stat(ObjectPath().c_str(), &info) == 0;
    }
    // The record's text as the system holds it: its bytes up to the first NUL.
    std::string RecordText() const {
        std::ifstream file(ObjectPath(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Without a NUL, find gives npos and substr returns the whole segment.
        return bytes.substr(0, bytes.find('\0'));
    }
    // Makes the record hold `text`, as another program might have written it.
    void WriteRecord(const std::string& text) const {
        CSharedMemory record;
        ASSERT_TRUE(record.InitSharedMemory(
            DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kRecordGuidText), true,
            DCQV::internal::kRecordSize));
        // The record has to outlast this local object, since the tests read it after the return.
        record.GiveUpOwnership();
        DCQV::internal::StoreRecordText(record, text);
    }
    SourceList Sources() const { return ServerPortAndChannels::GetAvailableSources(app_); }

    const std::string application_ = "zb-record-test-" + std::to_string(::getpid());
    const char* const app_ = application_.c_str();
};

TEST_F(ServerPortAndChannelsTest, PublicationRules) {
    ServerPortAndChannels servers[] = {{app_}, {app_}, {app_}};
    const struct {
        const char* what;
        int server;
        int port;
        std::vector<int> channels;
        const char* record;
    } steps[] = {
        {"first entry", 0, 9000, {1, 2}, "9000;1,2,\n"},
        {"second server appends", 1, 9100, {0}, "9000;1,2,\n9100;0,\n"},
        {"new channels move the entry to the end", 0, 9000, {1, 3}, "9100;0,\n9000;1,3,\n"},
        {"a new port moves the entry from the front to the end",
         1,
         9150,
         {5},
         "9000;1,3,\n9150;5,\n"},
        {"a new port replaces the old one at the end", 0, 9200, {4}, "9150;5,\n9200;4,\n"},
        {"an entry already there is not written twice", 2, 9200, {4}, "9150;5,\n9200;4,\n"},
        {"its withdrawal removes that one entry", 2, 0, {}, "9150;5,\n"},
        {"a line without channels is written", 0, 9300, {}, "9150;5,\n9300;\n"},
        {"the next rewrite drops it", 1, -1, {}, ""},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(servers[step.server].SetPortAndChannels({step.port, step.channels}))
            << step.what;
        EXPECT_EQ(step.record, RecordText()) << step.what;
    }
    EXPECT_FALSE(RecordExists()) << "the withdrawal that empties the record removes its name";
    EXPECT_EQ(SourceList{}, Sources());
}

TEST_F(ServerPortAndChannelsTest, SameEntryTwiceDoesNotRewriteTheRecord) {
    ServerPortAndChannels server(app_);
    ASSERT_TRUE(server.SetPortAndChannels({9000, {1}}));
    // Takes the server's entry away behind its back. The server compares with the entry it
    // remembers, not with the record, so the next call returns true and 9000 stays missing.
    WriteRecord("9100;2,\n");
    EXPECT_TRUE(server.SetPortAndChannels({9000, {1}}));
    EXPECT_EQ("9100;2,\n", RecordText());
}

TEST_F(ServerPortAndChannelsTest, WithdrawingUnregisteredRewritesWhatItRead) {
    WriteRecord("0;1,\n9000;\n-5;-1,\n9100;1,2,\n");
    EXPECT_EQ((SourceList{{-5, {-1}}, {9100, {1, 2}}}), Sources());
    ServerPortAndChannels server(app_);
    // Port 0 means withdrawal whatever the channels. The server has no entry to remove, yet the
    // record is rewritten from the two entries that reading keeps, so the lines for port 0 and for
    // 9000 disappear.
    EXPECT_TRUE(server.SetPortAndChannels({0, {7}}));
    EXPECT_EQ("-5;-1,\n9100;1,2,\n", RecordText()) << "negative numbers stay as they are";
}

// Channels that make port 9000's line exactly `length` characters long ("9000;", the
// channels, the line feed).
std::vector<int> ChannelsForLineLength(size_t length) {
    // Six characters are fixed: "9000;" and the line feed. Channel 1 takes two characters with its
    // comma and channel 10 three, which settles an odd rest. For 65535, 65529 are left: one 10 and
    // 32763 ones. The length must be 6 or at least 8, or the unsigned subtraction wraps around.
    size_t left = length - 6;
    std::vector<int> channels;
    if (left % 2 != 0) {
        channels.push_back(10);
        left -= 3;
    }
    channels.insert(channels.end(), left / 2, 1);
    return channels;
}

TEST_F(ServerPortAndChannelsTest, PublicationWhoseTextWouldNotFitFailsAndChangesNothing) {
    // With its NUL this text takes up the 65536 bytes of the segment exactly.
    const std::vector<int> longest = ChannelsForLineLength(65535);
    ASSERT_EQ(65535u, MakeRecordText({{9000, longest}}).size());
    {
        ServerPortAndChannels server(app_);
        EXPECT_TRUE(server.SetPortAndChannels({9000, longest})) << "the longest text fits";
        EXPECT_TRUE(MakeRecordText({{9000, longest}}) == RecordText());
    }

    ServerPortAndChannels other(app_);
    ServerPortAndChannels server(app_);
    ASSERT_TRUE(other.SetPortAndChannels({8000, {1}}));
    ASSERT_TRUE(server.SetPortAndChannels({9100, {2}}));
    const std::string before = RecordText();
    // 9000's line would replace 9100's after 8000's: one character too many, and far too many.
    for (const size_t length : {size_t{65536 - 8}, size_t{200000}}) {
        // The 8 characters of 8000's line and the 65528 of the new one make 65536, which leaves no
        // byte for the NUL.
        EXPECT_FALSE(server.SetPortAndChannels({9000, ChannelsForLineLength(length)})) << length;
        EXPECT_TRUE(before == RecordText()) << length << ": the record changed";
    }
    // Still registered with its old entry: publishing it again touches nothing, and a new
    // port replaces 9100, not the entry that failed.
    WriteRecord("8000;1,\n9100;2,\n7000;3,\n");
    // The line for 7000 stands last, so a rewrite would be visible: it would move 9100 behind it.
    EXPECT_TRUE(server.SetPortAndChannels({9100, {2}}));
    EXPECT_EQ("8000;1,\n9100;2,\n7000;3,\n", RecordText());
    ASSERT_TRUE(server.SetPortAndChannels({9200, {4}}));
    EXPECT_EQ("8000;1,\n7000;3,\n9200;4,\n", RecordText());
}

TEST_F(ServerPortAndChannelsTest, RecordWithoutANulIsReadToTheSegmentsEnd) {
    // Another program may fill the whole segment: its text then ends at the segment's end.
    std::string full;
    // 8191 lines of 8 characters are 65528, and the 8 of the last entry make 65536.
    for (int i = 0; i < 8191; ++i)
        full += "9000;1,\n";
    full += "9999;77,";
    ASSERT_EQ(65536u, full.size());
    WriteRecord("");
    CSharedMemory record;
    ASSERT_TRUE(record.InitSharedMemory(
        DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kRecordGuidText), false,
        DCQV::internal::kRecordSize));
    // Copied straight into the mapping up to its last byte, so that no NUL is left.
    std::memcpy(record.GetBuffer(), full.data(), full.size());
    const SourceList sources = Sources();
    ASSERT_EQ(8192u, sources.size());
    EXPECT_EQ((std::pair<int, std::vector<int>>{9999, {77}}), sources.back());
}

TEST_F(ServerPortAndChannelsTest, MissingRecordOrNamesGiveEmptyResultsAndCreateNothing) {
    EXPECT_EQ(SourceList{}, Sources());
    EXPECT_EQ(SourceList{}, ServerPortAndChannels::GetAvailableSources(nullptr));
    EXPECT_FALSE(RecordExists());
    ServerPortAndChannels nameless(nullptr);
    EXPECT_FALSE(nameless.SetPortAndChannels({9000, {1}}));
    { ServerPortAndChannels unused(app_); }
    EXPECT_FALSE(RecordExists()) << "an object that never published touched the record";
}

TEST_F(ServerPortAndChannelsTest, RecordStaysWhenItsCreatorLeaves) {
    // The child publishes first and so is the one that creates the record. Its instance is
    // destroyed when the function returns after the release, with a second server still
    // registered.
    ChildProcess creator([&](const ChildProcess::Link& parent) {
        ServerPortAndChannels server(app_);
        if (!server.SetPortAndChannels({9000, {1}}))
            return 1;
        parent.Signal();
        parent.AwaitRelease();
        return 0;
    });
    ASSERT_TRUE(creator.AwaitSignal());
    ServerPortAndChannels other(app_);
    ASSERT_TRUE(other.SetPortAndChannels({9100, {2}}));
    creator.Release();
    ASSERT_EQ(0, creator.Wait());

    EXPECT_EQ((SourceList{{9100, {2}}}), Sources()) << "readers lost the remaining server";
    // Opened after the creator left. Had the name gone with it, this instance would make a new
    // record while the other kept the old one, and neither would see the other's entry.
    ServerPortAndChannels later(app_);
    ASSERT_TRUE(later.SetPortAndChannels({9200, {3}}));
    EXPECT_EQ((SourceList{{9100, {2}}, {9200, {3}}}), Sources());
    ASSERT_TRUE(other.SetPortAndChannels({0, {}}));
    ASSERT_TRUE(later.SetPortAndChannels({0, {}}));
    EXPECT_FALSE(RecordExists());
}

TEST_F(ServerPortAndChannelsTest, SixteenConcurrentPublishersAllEndUpInTheRecord) {
    constexpr int kPublishers = 16;
    int start[2];
    // A starting gate: reading blocks until every copy of the write end is closed. That is why
    // each child closes its own copy first; one left open would keep them all waiting.
    ASSERT_EQ(0, ::pipe2(start, O_CLOEXEC));
    std::vector<std::unique_ptr<ChildProcess>> publishers;
    for (int i = 0; i < kPublishers; ++i) {
        publishers.push_back(
            std::make_unique<ChildProcess>([&, i](const ChildProcess::Link& parent) {
                ::close(start[1]);
                char byte;
                while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
                }
                ServerPortAndChannels server(app_);
                const bool published = server.SetPortAndChannels({10000 + i, {i, i + 1}});
                // Signals while the server is alive and then waits, so its entry is still in the
                // record when the parent counts.
                parent.Signal();
                parent.AwaitRelease();
                return published ? 0 : 1;
            }));
        ASSERT_TRUE(publishers.back()->Started());
    }
    ::close(start[0]);
    ::close(start[1]); // every publisher starts at once
    for (const auto& publisher : publishers)
        ASSERT_TRUE(publisher->AwaitSignal());

    const SourceList sources = Sources();
    EXPECT_EQ(static_cast<size_t>(kPublishers), sources.size());
    // The order depends on who came first, so the entries are searched for, not compared in
    // sequence.
    for (int i = 0; i < kPublishers; ++i)
        EXPECT_NE(sources.end(), std::find(sources.begin(), sources.end(),
                                           std::pair<int, std::vector<int>>{10000 + i, {i, i + 1}}))
            << "lost the entry of publisher " << i;

    // All are released before the first wait, so the withdrawals can run against each other too.
    for (const auto& publisher : publishers)
        publisher->Release();
    for (const auto& publisher : publishers)
        EXPECT_EQ(0, publisher->Wait());
    EXPECT_FALSE(RecordExists()) << "the last withdrawal removes the record's name";
}

TEST_F(ServerPortAndChannelsTest, AnotherUsersRecordReadsEmptyAndTakesNoPublication) {
    if (!zb::test::CanActAsOtherUsers())
        GTEST_SKIP() << "acting as other users needs root";
    const OtherUser planter = zb::test::PickOtherUser(0);
    const OtherUser user = zb::test::PickOtherUser(1);
    const struct {
        const char* what;
        int lock;
        bool shrinkAndRegrow;
    } plantings[] = {
        {"planted with an entry", 0, false},
        {"held under an exclusive lock", LOCK_EX, false},
        {"truncated and regrown in a loop", 0, true},
    };
    for (const auto& planting : plantings) {
        // Root is no exception: an object is only ever one's own.
        for (const OtherUser* caller : {&user, static_cast<const OtherUser*>(nullptr)}) {
            SCOPED_TRACE(std::string(planting.what) + ", as " +
                         (caller != nullptr ? "another user" : "root"));
            ChildProcess planted(
                zb::test::PlantAs(planter, {SystemName(), DCQV::internal::kRecordSize, "9000;1,\n",
                                            planting.lock, planting.shrinkAndRegrow}));
            ASSERT_TRUE(planted.AwaitSignal());
            const int status = RunInChild(caller, [&] {
                // Repeated to give the truncating planter many chances to cut the object short in
                // the middle of a read or a publication.
                for (int i = 0; i < 200; ++i) {
                    if (!Sources().empty())
                        return 1;
                    ServerPortAndChannels server(app_);
                    if (server.SetPortAndChannels({9100 + i, {2}}))
                        return 2;
                }
                return 0;
            });
            EXPECT_EQ(0, status) << "1: read its entries, 2: published into it, -1: hung, "
                                    "135: SIGBUS";
            // While the planter truncates and regrows the object, its text changes by itself and
            // there is nothing fixed to compare.
            if (!planting.shrinkAndRegrow) {
                EXPECT_EQ("9000;1,\n", RecordText()) << "the other user's record was written";
            }
            planted.Kill(SIGKILL);
            planted.Wait();
            ::shm_unlink(SystemName().c_str());
        }
    }
}

TEST_F(ServerPortAndChannelsTest, StuckHolderOfTheRecordLockMakesCallsFailNotHang) {
    WriteRecord("9000;1,\n");
    // A flock lock belongs to the open file description, so it stays held while the process is
    // stopped. The signal has to go out before SIGSTOP, as a stopped process can send nothing.
    ChildProcess stuck([&](const ChildProcess::Link& parent) {
        CSharedMemory record;
        if (!record.InitSharedMemory(
                DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kRecordGuidText), false,
                DCQV::internal::kRecordSize) ||
            ::flock(record.GetDescriptor(), LOCK_EX) != 0)
            return 1;
        parent.Signal();
        ::raise(SIGSTOP);
        return 0;
    });
    ASSERT_TRUE(stuck.AwaitSignal());
    // Run in a child so that waiting without end becomes status -1 instead of blocking the test.
    // The server's destructor runs there too and must not hang on the lock either.
    const int status = RunInChild(nullptr, [&] {
        if (!Sources().empty())
            return 1;
        ServerPortAndChannels server(app_);
        return server.SetPortAndChannels({9100, {2}}) ? 2 : 0;
    });
    EXPECT_EQ(0, status) << "1: read without the lock, 2: published without it, -1: hung";
    stuck.Kill(SIGKILL);
    stuck.Wait();
    EXPECT_EQ("9000;1,\n", RecordText());
}

TEST_F(ServerPortAndChannelsTest, RecordShrunkUnderAPublisherFailsItsPublicationNotTheProcess) {
    const int status = RunInChild(nullptr, [&] {
        ServerPortAndChannels server(app_);
        if (!server.SetPortAndChannels({9000, {1}}))
            return 1;
        // Touching a mapped page that lies past the file's end raises SIGBUS, which would kill the
        // process; hence the child.
        if (::truncate(ObjectPath().c_str(), 0) != 0)
            return 2;
        if (server.SetPortAndChannels({9100, {2}}))
            return 3;
        // The next publication opens the record afresh.
        if (!server.SetPortAndChannels({9200, {3}}))
            return 4;
        // Just 9200 is left: neither the truncated 9000 nor the failed 9100 comes back.
        return Sources() == SourceList{{9200, {3}}} ? 0 : 5;
    });
    EXPECT_EQ(0, status) << "3: published into the shrunk record, 135: SIGBUS";
}

} // namespace
