#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/RecordText.h"
#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using DCQV::ServerPortAndChannels;
using DCQV::internal::GetAvailableDataFromString;
using DCQV::internal::MakeRecordText;
using DCQV::internal::SourceList;
using zb::test::ChildProcess;

TEST(RecordText, ReadingRules) {
    const struct {
        const char* what;
        const char* text;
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
        return bytes.substr(0, bytes.find('\0'));
    }
    // Makes the record hold `text`, as another program might have written it.
    void WriteRecord(const std::string& text) const {
        CSharedMemory record;
        ASSERT_TRUE(record.InitSharedMemory(
            DCQV::internal::MakeUniqName(app_, nullptr, DCQV::internal::kRecordGuidText), true,
            DCQV::internal::kRecordSize));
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
    WriteRecord("9100;2,\n");
    EXPECT_TRUE(server.SetPortAndChannels({9000, {1}}));
    EXPECT_EQ("9100;2,\n", RecordText());
}

TEST_F(ServerPortAndChannelsTest, WithdrawingUnregisteredRewritesWhatItRead) {
    WriteRecord("0;1,\n9000;\n-5;-1,\n9100;1,2,\n");
    EXPECT_EQ((SourceList{{-5, {-1}}, {9100, {1, 2}}}), Sources());
    ServerPortAndChannels server(app_);
    EXPECT_TRUE(server.SetPortAndChannels({0, {7}}));
    EXPECT_EQ("-5;-1,\n9100;1,2,\n", RecordText()) << "negative numbers stay as they are";
}

TEST_F(ServerPortAndChannelsTest, RecordTextIsCutAt65535Characters) {
    ServerPortAndChannels server(app_);
    std::vector<int> channels(20000);
    for (size_t i = 0; i < channels.size(); ++i)
        channels[i] = 1000000 + static_cast<int>(i);
    ASSERT_TRUE(server.SetPortAndChannels({9000, channels}));
    const std::string full = MakeRecordText({{9000, channels}});
    ASSERT_GT(full.size(), 65535u);
    EXPECT_EQ(full.substr(0, 65535), RecordText());
    struct stat info;
    ASSERT_EQ(0, ::stat(ObjectPath().c_str(), &info));
    EXPECT_EQ(65536, info.st_size);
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
    for (int i = 0; i < kPublishers; ++i)
        EXPECT_NE(sources.end(), std::find(sources.begin(), sources.end(),
                                           std::pair<int, std::vector<int>>{10000 + i, {i, i + 1}}))
            << "lost the entry of publisher " << i;

    for (const auto& publisher : publishers)
        publisher->Release();
    for (const auto& publisher : publishers)
        EXPECT_EQ(0, publisher->Wait());
    EXPECT_FALSE(RecordExists()) << "the last withdrawal removes the record's name";
}

} // namespace
