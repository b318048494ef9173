// zbps as a process: its exit status, standard output and standard error, over markers held by
// child processes, markers left by killed ones and records with entries. Every name is unique
// to the run, and nothing here cleans the known names: other programs' markers stay untouched.
#include "Common/SharedMemory.h"
#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"
#include "DirectConnect/Source/RecordLiveness.h"
#include "DirectConnect/Source/RecordText.h"
#include "Support/ChildProcess.h"
#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using DCQV::internal::kMarkerGuidText;
using DCQV::internal::kRecordGuidText;
using DCQV::internal::MakeUniqName;
using zb::test::ChildProcess;
using zb::test::ScratchFolder;

using ZbpsRun = zb::test::ProgramRun::Result;

// Runs of blanks count as one separator, so the column widths of the listing don't matter. A text
// with a blank in it is split as well: "(sub-name S)" gives the two fields "(sub-name" and "S)".
std::vector<std::string> Fields(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

// Turns an application and an optional sub-name into the name of the shared memory object, by the
// functions of the library itself. The tests compare the tool's output with this name and use it
// to look the object up.
std::string MarkerSystemName(const std::string& application, const char* subName = nullptr) {
    return CSharedMemory::MakeSystemName(
        MakeUniqName(application.c_str(), subName, kMarkerGuidText));
}

// Differs from the marker's name by the GUID text alone, so one application has two separate
// objects.
std::string RecordSystemName(const std::string& application, const char* subName = nullptr) {
    return CSharedMemory::MakeSystemName(
        MakeUniqName(application.c_str(), subName, kRecordGuidText));
}

// Looks at the directory entry without opening the object, so it also works for a FIFO and for an
// object of another user.
bool ObjectExists(const std::string& systemName) {
    struct stat info;
    return ::lstat(("/dev/shm/" + systemName).c_str(), &info) == 0;
}

// A child that holds the marker for these names until it is released or killed.
std::unique_ptr<ChildProcess> HoldMarker(const std::string& application,
                                         const char* subName = nullptr) {
    // The marker lives inside the child's function: a release lets the function return and
    // destroys the marker, while a kill skips that. The signal is sent whether or not the marker
    // was taken, and the exit status 1 tells of a failure, so callers that release the child check
    // for 0.
    auto holder = std::make_unique<ChildProcess>([&](const ChildProcess::Link& parent) {
        bool held = false;
        DCQV::StandaloneApplication marker(application.c_str(), subName, &held);
        parent.Signal();
        parent.AwaitRelease();
        return held ? 0 : 1;
    });
    // Once the signal is here the child has made its marker, and the tool can be run without a
    // race.
    EXPECT_TRUE(holder->AwaitSignal());
    return holder;
}

// Leaves the marker behind as a holder that was killed does.
void LeaveStaleMarker(const std::string& application, const char* subName = nullptr) {
    std::unique_ptr<ChildProcess> holder = HoldMarker(application, subName);
    // SIGKILL can't be caught, so no destructor runs in the child and the object stays behind.
    holder->Kill(SIGKILL);
    // The child must be gone before the tool looks, or the marker could still count as running.
    // The expected status is 137.
    ASSERT_EQ(128 + SIGKILL, holder->Wait());
    ASSERT_TRUE(ObjectExists(MarkerSystemName(application, subName)));
}

// Runs the tool to its end and takes its listing apart. Objects are found by their system name,
// which doesn't depend on the order of the lines or on what else the machine has in shared memory.
class ZbpsTest : public testing::Test {
protected:
    // Shared memory outlives the process, so the names the tests may have made are unlinked even
    // after a failed assertion. An unlink of a name that doesn't exist just fails, and the result
    // is ignored.
    void TearDown() override {
        for (const std::string& application : {app_, app_ + "-other"}) {
            for (const char* subName : {"", "S"}) {
                ::shm_unlink(MarkerSystemName(application, subName).c_str());
                ::shm_unlink(RecordSystemName(application, subName).c_str());
            }
        }
        ::shm_unlink(CSharedMemory::MakeSystemName(
                         DCQV::internal::PublicationMarkerName(app_, "", {9100, {0}}))
                         .c_str());
    }

    // Waits for the tool to end, so changes made after this call can't show in the result.
    ZbpsRun Zbps(const std::vector<std::string>& arguments) const {
        return zb::test::ProgramRun(scratch_.path(), ZB_ZBPS, arguments).Finish();
    }

    // The fields of the listing's line for the object `systemName`; empty when it is not listed.
    static std::vector<std::string> Row(const ZbpsRun& run, const std::string& systemName) {
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            const std::vector<std::string> fields = Fields(line);
            // The fields are the kind, the state, the process id, the system name and then the
            // application. Lines with fewer than four fields can't be an object's line and are
            // passed over.
            if (fields.size() >= 4 && fields[3] == systemName)
                return fields;
        }
        // Tests that read a field with at(1) get an exception for a missing row, which fails the
        // test instead of reading past the end.
        return {};
    }

    // The indented lines that follow the object's line.
    static std::vector<std::string> Details(const ZbpsRun& run, const std::string& systemName) {
        std::istringstream lines(run.output);
        std::vector<std::string> details;
        bool inRow = false;
        for (std::string line; std::getline(lines, line);) {
            // A line that doesn't begin with eight blanks starts something new, so it decides anew
            // whether the indented lines after it belong to the wanted object.
            if (line.rfind("        ", 0) != 0) {
                const std::vector<std::string> fields = Fields(line);
                inRow = fields.size() >= 4 && fields[3] == systemName;
            } else if (inRow) {
                // The indent is cut off: eight blanks and "port 9000 channels 3" give "port 9000
                // channels 3".
                details.push_back(line.substr(8));
            }
        }
        return details;
    }

    // The process id makes the names unique to the run, so tests running side by side don't see
    // each other's objects.
    const std::string app_ = "zb-zbps-test-" + std::to_string(::getpid());
    const ScratchFolder scratch_{"zbps"};
};

TEST_F(ZbpsTest, HelpVersionAndUsageErrors) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* output;      // a piece of standard output ("" for none at all)
        const char* errorsStart; // how standard error begins ("" for none at all)
    } cases[] = {
        {{"--help"}, 0, "Usage: zbps", ""},
        {{"-h"}, 0, "clean [--dry-run]", ""},
        {{"--version"}, 0, "zbps ", ""},
        {{"--bogus"}, 2, "", "zbps: unknown option '--bogus'"},
        {{"-ax"}, 2, "", "zbps: unknown option '-x'"},
        {{"--app"}, 2, "", "zbps: option '--app' needs a value"},
        {{"--sub", "S", "--app", "A"}, 2, "", "zbps: --sub must follow the --app"},
        {{"--app", "A", "--sub", "S", "--sub", "T"}, 2, "", "zbps: one --sub for each --app"},
        {{"--dry-run"}, 2, "", "zbps: --dry-run belongs to the clean command"},
        {{"frobnicate"}, 2, "", "zbps: unknown command 'frobnicate'"},
        {{"clean", "list"}, 2, "", "zbps: unexpected argument 'list'"},
    };
    for (const auto& c : cases) {
        // No case has an empty argument list, so there is a first argument to show.
        SCOPED_TRACE(c.arguments.front());
        const ZbpsRun run = Zbps(c.arguments);
        EXPECT_EQ(c.status, run.status);
        if (*c.output == '\0')
            EXPECT_EQ("", run.output);
        else
            EXPECT_NE(std::string::npos, run.output.find(c.output)) << run.output;
        if (*c.errorsStart == '\0') {
            EXPECT_EQ("", run.errors);
        } else {
            EXPECT_EQ(0u, run.errors.rfind(c.errorsStart, 0)) << run.errors;
            // One newline means the message is a single line, with no usage text after it.
            EXPECT_EQ(1, std::count(run.errors.begin(), run.errors.end(), '\n')) << run.errors;
        }
    }
}

TEST_F(ZbpsTest, ListsTheKnownNamesAndSaysWhenAnAskedForNameHasNothing) {
    const ZbpsRun known = Zbps({});
    EXPECT_EQ(0, known.status) << known.errors;
    // The state of the known names is left unchecked, since a program on this machine may be
    // holding them; that they are listed is what counts.
    for (const char* application : {"Quorvel", "Brisola", "Dunmere"}) {
        const std::vector<std::string> marker = Row(known, MarkerSystemName(application));
        ASSERT_FALSE(marker.empty()) << known.output;
        EXPECT_EQ("marker", marker[0]);
        EXPECT_EQ(application, marker.back());
        EXPECT_EQ("record", Row(known, RecordSystemName(application)).at(0));
    }

    // An asked-for name with nothing behind it gives status 1, though its marker still gets a line
    // with the state absent.
    const ZbpsRun nothing = Zbps({"--only", "--app", app_});
    EXPECT_EQ(1, nothing.status);
    EXPECT_EQ("absent", Row(nothing, MarkerSystemName(app_)).at(1));
    EXPECT_TRUE(Row(nothing, MarkerSystemName("Quorvel")).empty()) << "--only lists known names";
    EXPECT_EQ("zbps: no marker or record for " + app_ + " in /dev/shm\n", nothing.errors);
}

TEST_F(ZbpsTest, MarkerOfAChildIsRunningWithItsPidAndOneOfAKilledChildIsStale) {
    // Both markers belong to one application and differ by the sub-name, so a mix-up of the two
    // would show as a wrong state.
    std::unique_ptr<ChildProcess> holder = HoldMarker(app_);
    LeaveStaleMarker(app_, "S");

    // A --sub belongs to the --app before it, so the application is given twice: once without a
    // sub-name and once with S.
    const ZbpsRun run = Zbps({"--only", "--app", app_, "--app", app_, "--sub", "S"});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ((std::vector<std::string>{"marker", "running", std::to_string(holder->Pid()),
                                        MarkerSystemName(app_), app_}),
              Row(run, MarkerSystemName(app_)))
        << run.output;
    // A stale marker has no living holder, so a dash stands in the place of the process id.
    EXPECT_EQ((std::vector<std::string>{"marker", "stale", "-", MarkerSystemName(app_, "S"), app_,
                                        "(sub-name", "S)"}),
              Row(run, MarkerSystemName(app_, "S")))
        << run.output;
    EXPECT_EQ("absent", Row(run, RecordSystemName(app_)).at(1));

    // Without its sub-name, the name addresses the running marker alone.
    const ZbpsRun withoutSubName = Zbps({"--only", "--app", app_});
    EXPECT_TRUE(Row(withoutSubName, MarkerSystemName(app_, "S")).empty());
    // The child is let go after the last listing, because the marker has to be held while the tool
    // looks. Its status 0 confirms that it did hold it.
    holder->Release();
    EXPECT_EQ(0, holder->Wait());
}

TEST_F(ZbpsTest, CleanRemovesOnlyStaleMarkersAndDryRunNothing) {
    std::unique_ptr<ChildProcess> holder = HoldMarker(app_);
    LeaveStaleMarker(app_, "S");
    const std::vector<std::string> names = {"--only", "--app", app_, "--app", app_, "--sub", "S"};
    // Puts the command before the options and the names after them: clean({"--dry-run"}) runs
    // clean --dry-run --only --app A --app A --sub S, with A for the application.
    auto clean = [&](std::vector<std::string> options) {
        options.insert(options.begin(), "clean");
        options.insert(options.end(), names.begin(), names.end());
        return Zbps(options);
    };
    const std::string stale = MarkerSystemName(app_, "S");

    // The dry run comes first, as the real one leaves nothing stale to show.
    const ZbpsRun dryRun = clean({"--dry-run"});
    EXPECT_EQ(0, dryRun.status) << dryRun.errors;
    // The whole output is compared, so a word about the running marker would fail the test too.
    EXPECT_EQ("would remove stale marker " + stale + " " + app_ + " (sub-name S)\n", dryRun.output);
    EXPECT_TRUE(ObjectExists(stale)) << "a dry run removed the marker";

    const ZbpsRun cleaned = clean({});
    EXPECT_EQ(0, cleaned.status) << cleaned.errors;
    EXPECT_EQ("removed stale marker " + stale + " " + app_ + " (sub-name S)\n", cleaned.output);
    EXPECT_FALSE(ObjectExists(stale));
    // Asks the library and not the tool whether the marker still counts as running.
    EXPECT_TRUE(DCQV::StandaloneApplication::IsLaunched(app_.c_str()))
        << "clean removed a running marker";

    // Nothing left to clean is a success with no output, unlike a listing that finds nothing,
    // which gives status 1.
    const ZbpsRun again = clean({});
    EXPECT_EQ(0, again.status);
    EXPECT_EQ("", again.output);
    holder->Release();
    EXPECT_EQ(0, holder->Wait());
}

TEST_F(ZbpsTest, RecordShowsTheEntriesOfItsNamesOnly) {
    // The first two servers share one record, as they have the same application and no sub-name;
    // the third one writes to a record of its own.
    DCQV::ServerPortAndChannels first(app_.c_str());
    DCQV::ServerPortAndChannels second(app_.c_str());
    DCQV::ServerPortAndChannels withSubName(app_.c_str(), "S");
    ASSERT_TRUE(first.SetPortAndChannels({9000, {1, 2}}));
    ASSERT_TRUE(second.SetPortAndChannels({9100, {0}}));
    ASSERT_TRUE(withSubName.SetPortAndChannels({7000, {5}}));

    const ZbpsRun run = Zbps({"--only", "--app", app_});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ((std::vector<std::string>{"record", "present", "-", RecordSystemName(app_), app_}),
              Row(run, RecordSystemName(app_)))
        << run.output;
    // Both entries of the shared record are listed, in the order they were published.
    EXPECT_EQ((std::vector<std::string>{"port 9000 channels 1,2", "port 9100 channels 0"}),
              Details(run, RecordSystemName(app_)));
    EXPECT_EQ("absent", Row(run, MarkerSystemName(app_)).at(1));

    const ZbpsRun subName = Zbps({"--only", "--app", app_, "--sub", "S"});
    EXPECT_EQ(0, subName.status);
    EXPECT_EQ((std::vector<std::string>{"port 7000 channels 5"}),
              Details(subName, RecordSystemName(app_, "S")));
    // Asking for the sub-name must not bring the record without one into the listing.
    EXPECT_TRUE(Row(subName, RecordSystemName(app_)).empty());
}

TEST_F(ZbpsTest, DeadEntriesAreMarkedAndCleanDropsThemAndDryRunShowsThem) {
    // A program that does not take part writes the plain text: nothing tells it dead.
    {
        CSharedMemory record;
        ASSERT_TRUE(record.InitSharedMemory(MakeUniqName(app_.c_str(), nullptr, kRecordGuidText),
                                            true, DCQV::internal::kRecordSize));
        // The record has to outlast this block, since the listing below expects its text, so
        // ownership is given up before the object is destroyed.
        record.GiveUpOwnership();
        // The port stands before the semicolon and a comma follows the channel; the listing shows
        // this text as "port 7000 channels 5".
        DCQV::internal::StoreRecordText(record, "7000;5,\n");
    }
    // This entry belongs to the test process itself, which lives on through each run of the tool.
    DCQV::ServerPortAndChannels live(app_.c_str());
    ASSERT_TRUE(live.SetPortAndChannels({9000, {1, 2}}));
    ChildProcess killed([&](const ChildProcess::Link& parent) {
        DCQV::ServerPortAndChannels server(app_.c_str());
        // A failed publication ends the child before its signal, and its status is then 1.
        if (!server.SetPortAndChannels({9100, {0}}))
            return 1;
        parent.Signal();
        parent.AwaitRelease();
        return 0;
    });
    ASSERT_TRUE(killed.AwaitSignal());
    // The kill keeps the server's destructor from running, so the entry on port 9100 stays in the
    // record with no living publisher.
    killed.Kill(SIGKILL);
    ASSERT_EQ(128 + SIGKILL, killed.Wait());
    // An entry published by a server has a marker of its own, named after the application, the
    // sub-name and the entry. It is a separate object from the record, so a clean has two things
    // to remove.
    const std::string deadMarker =
        CSharedMemory::MakeSystemName(DCQV::internal::PublicationMarkerName(app_, "", {9100, {0}}));
    const std::string record = RecordSystemName(app_);

    const ZbpsRun listed = Zbps({"--only", "--app", app_});
    EXPECT_EQ(0, listed.status) << listed.errors;
    EXPECT_EQ((std::vector<std::string>{"port 7000 channels 5", "port 9000 channels 1,2",
                                        "port 9100 channels 0 dead"}),
              Details(listed, record))
        << listed.output;

    // The dry run and the real clean share this text and differ by the words before it.
    const std::string dropped =
        "dead entry port 9100 channels 0 from record " + record + " " + app_ + "\n";
    const ZbpsRun dryRun = Zbps({"clean", "--dry-run", "--only", "--app", app_});
    EXPECT_EQ(0, dryRun.status) << dryRun.errors;
    EXPECT_EQ("would remove " + dropped, dryRun.output);
    // A new listing proves that the dry run left all three entries in the record.
    EXPECT_EQ(3u, Details(Zbps({"--only", "--app", app_}), record).size()) << "a dry run cleaned";
    EXPECT_TRUE(ObjectExists(deadMarker));

    const ZbpsRun cleaned = Zbps({"clean", "--only", "--app", app_});
    EXPECT_EQ(0, cleaned.status) << cleaned.errors;
    EXPECT_EQ("removed " + dropped, cleaned.output);
    EXPECT_EQ((std::vector<std::string>{"port 7000 channels 5", "port 9000 channels 1,2"}),
              Details(Zbps({"--only", "--app", app_}), record));
    // The marker of the dead entry must go together with the entry's text.
    EXPECT_FALSE(ObjectExists(deadMarker));

    const ZbpsRun again = Zbps({"clean", "--only", "--app", app_});
    EXPECT_EQ(0, again.status);
    EXPECT_EQ("", again.output);
}

TEST_F(ZbpsTest, AllAddsTheCallersOtherObjectsOfAMarkersOrARecordsSize) {
    const std::string other = app_ + "-other";
    // No --app names this application later, so the tool can find its objects just by going
    // through the shared memory.
    LeaveStaleMarker(other);
    DCQV::ServerPortAndChannels server(other.c_str());
    ASSERT_TRUE(server.SetPortAndChannels({9000, {3}}));
    // An object of another size under a decimal name is nobody's marker or record.
    const std::string odd = MarkerSystemName(other, "S");
    // O_EXCL makes the call fail if the object is already there, so the size set below belongs to
    // an object made here.
    const int descriptor = ::shm_open(odd.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(0, ::ftruncate(descriptor, 7));
    ::close(descriptor);

    const ZbpsRun run = Zbps({"--all", "--only"});
    EXPECT_EQ(0, run.status) << run.errors;
    // No application was given for this object, so a dash stands where its name would be.
    EXPECT_EQ((std::vector<std::string>{"marker", "stale", "-", MarkerSystemName(other), "-"}),
              Row(run, MarkerSystemName(other)))
        << run.output;
    EXPECT_EQ("present", Row(run, RecordSystemName(other)).at(1));
    EXPECT_EQ((std::vector<std::string>{"port 9000 channels 3"}),
              Details(run, RecordSystemName(other)));
    EXPECT_TRUE(Row(run, odd).empty()) << "a 7-byte object was listed";

    // A dry run only, since a real one would clean every stale marker of the caller's.
    const ZbpsRun dryRun = Zbps({"clean", "--dry-run", "--all", "--only"});
    EXPECT_EQ(0, dryRun.status) << dryRun.errors;
    // The caller may have other stale objects, so the line is searched for and the whole output is
    // not compared.
    EXPECT_NE(std::string::npos,
              dryRun.output.find("would remove stale marker " + MarkerSystemName(other) + "\n"))
        << dryRun.output;
    EXPECT_EQ(std::string::npos, dryRun.output.find(odd)) << "a 7-byte object would be cleaned";
    // The entry of this record has a living publisher, so a clean has nothing to say about it.
    EXPECT_EQ(std::string::npos, dryRun.output.find(RecordSystemName(other)));
    EXPECT_TRUE(ObjectExists(MarkerSystemName(other)));
}

TEST_F(ZbpsTest, OtherUsersObjectsAndFilesThatAreNoObjectsAreNotLookedInto) {
    // Changing the owner to another user takes privileges that an ordinary test run lacks.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a marker to another user needs root";
    const std::string foreign = MarkerSystemName(app_);
    const int descriptor = ::shm_open(foreign.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(0, ::ftruncate(descriptor, 1));
    // The owner is changed through the open descriptor, after the size is set, so the tool finds a
    // finished object of uid 65534.
    ASSERT_EQ(0, ::fchown(descriptor, 65534, 65534));
    ::close(descriptor);
    // A FIFO under a marker's name must not hang the look.
    const std::string fifo = MarkerSystemName(app_, "S");
    // Opening a FIFO to read normally waits for a writer, and none ever comes here.
    ASSERT_EQ(0, ::mkfifo(("/dev/shm/" + fifo).c_str(), 0600));

    const ZbpsRun run = Zbps({"--only", "--app", app_, "--app", app_, "--sub", "S"});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ("other-user", Row(run, foreign).at(1)) << run.output;
    EXPECT_EQ((std::vector<std::string>{"owned by uid 65534"}), Details(run, foreign));
    EXPECT_EQ("not-a-file", Row(run, fifo).at(1)) << run.output;

    const ZbpsRun all = Zbps({"--all", "--only"});
    EXPECT_TRUE(Row(all, foreign).empty()) << "another user's marker was listed";
    // Clean is asked for both names outright and must still leave them alone, without a message
    // and with status 0.
    const ZbpsRun clean = Zbps({"clean", "--only", "--app", app_, "--app", app_, "--sub", "S"});
    EXPECT_EQ(0, clean.status);
    EXPECT_EQ("", clean.output);
    EXPECT_TRUE(ObjectExists(foreign));
    EXPECT_TRUE(ObjectExists(fifo));
}

} // namespace
