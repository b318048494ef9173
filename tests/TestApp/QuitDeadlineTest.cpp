/*
 * Runs the deadline in child processes, because a run that outlives its grace period ends with its
 * whole process. Each child holds the marker, requests the quit if its case says so, sleeps, and
 * calls Finish; its exit status tells how it ended. The parent then looks for the marker's file,
 * under the name it formed before the first child.
 */
#include "TestApp/QuitDeadline.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"
#include "Support/OtherUser.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(QuitDeadline, EndsARunThatOutlivesTheGracePeriodAfterAQuitRequestAndOnlyThat) {
    const std::string application = "zb-deadline-test-" + std::to_string(::getpid());
    const std::string markerPath =
        "/dev/shm/" + CSharedMemory::MakeSystemName(DCQV::internal::MakeUniqName(
                          application.c_str(), nullptr, DCQV::internal::kMarkerGuidText));
    // Measured against the grace period of 1 s: 50 ms is in time and 60 s is cut short. 1500 ms
    // passes without a request, so the period does not run from construction.
    const struct {
        const char* what;
        bool quit;
        std::chrono::milliseconds runAfterQuit; // then Finish
        int status;
    } cases[] = {
        {"finished within the grace period", true, 50ms, 0},
        {"still running at its end", true, 60s, QuitDeadline::kHungEngineExitStatus},
        {"no quit request, however long the run", false, 1500ms, 0},
    };
    for (const auto& c : cases) {
        const int status = zb::test::RunInChild(nullptr, [&] {
            zb::appkit::QuitRequest quitRequest;
            QuitDeadline deadline(quitRequest, 1s);
            deadline.HoldMarker(application.c_str());
            if (!DCQV::StandaloneApplication::IsLaunched(application.c_str()))
                return 1;
            if (c.quit)
                quitRequest.Request();
            std::this_thread::sleep_for(c.runAfterQuit);
            deadline.Finish();
            return DCQV::StandaloneApplication::IsLaunched(application.c_str()) ? 2 : 0;
        });
        EXPECT_EQ(c.status, status) << c.what << " (1: no marker, 2: marker stayed, -1: hung)";
        struct stat info;
        EXPECT_NE(0, ::stat(markerPath.c_str(), &info)) << c.what << ": the marker stayed behind";
    }
}

} // namespace
