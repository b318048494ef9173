// The titling engine as a user runs it: the build tree's launcher beside the build tree's engine,
// with the sample project. Its window on an X server of the test's own (what it is titled, what
// a picture of it shows, how a run with it open ends), the run without a display, and the frame
// that the WatchFolder device writes.
#include "DirectConnect/Source/DirectConnectionCrossProcessObjects.h"

#include "DirectConnect/Source/CrossProcessNames.h"
#include "Support/ProgramRun.h"
#include "Support/ScratchFolder.h"
#include "Support/XServer.h"
#include "TitlingEngine/LowerThirdStyle.h"
#include "X11Windows.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using zb::test::ProgramRun;
using zb::x11::WindowImage;

// The path comes from a macro defined outside this file, as does ZB_LAUNCHER, the program that the
// runs start.
const char* const kSampleProject = ZB_SAMPLE_PROJECT;

// Asks as another program would, through the launcher's presence marker, so it speaks for the
// whole machine and not only for runs that a test started.
bool QuorvelIsLaunched() {
    return DCQV::StandaloneApplication::IsLaunched("Quorvel", nullptr);
}

// Looks for the name of the marker's object alone, opening and locking nothing. It thus also
// notices an object that stayed behind without a holder.
bool QuorvelMarkerNameExists() {
    const std::string name = CSharedMemory::MakeSystemName(
        DCQV::internal::MakeUniqName("Quorvel", nullptr, DCQV::internal::kMarkerGuidText));
    struct stat info;
    return ::stat(("/dev/shm/" + name).c_str(), &info) == 0;
}

// The condition is tried before the clock is looked at, so it is asked at least once even with a
// timeout of zero. The steady clock keeps a change of the system time from shortening or
// stretching the wait.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search goes on one character after each match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Pixels of the lower third's name bar (within a little of its colour, as a scaler or a
// renderer may round) in rows [fromRow, toRow).
size_t NameBarPixels(const WindowImage& image, int fromRow, int toRow) {
    // Compares one colour channel, picked by the shift: 16 for red, 8 for green, 0 for blue. A
    // difference of 10 still passes, so a wanted value of 100 accepts 90 to 110.
    const auto near = [](uint32_t pixel, int shift) {
        const int got = static_cast<int>((pixel >> shift) & 0xff);
        const int want = static_cast<int>((titling::kNameBarColour >> shift) & 0xff);
        return std::abs(got - want) <= 10;
    };
    size_t count = 0;
    for (int row = fromRow; row < toRow; ++row)
        for (int column = 0; column < image.width; ++column) {
            // Pixels lie row after row without padding. In a picture 1920 wide, row 2, column 5 is
            // element 3845. The caller has to keep the rows within the picture, as nothing here
            // checks them.
            const uint32_t pixel = image.pixels[static_cast<size_t>(row * image.width + column)];
            // All three channels have to be near; the result adds 0 or 1.
            count += near(pixel, 16) && near(pixel, 8) && near(pixel, 0);
        }
    return count;
}

// A picture shows something when it has many colours, not one.
bool ShowsSomething(const WindowImage& image) {
    const std::set<uint32_t> colours(image.pixels.begin(), image.pixels.end());
    return colours.size() > 100;
}

// What a frame of the sample project shows: much of the name bar in its lower half, nothing of
// it in its upper half (where the picture and the title caption are).
void ExpectTheLowerThirdBelow(const WindowImage& image) {
    // An empty picture ends the helper here, before its halves are looked at. The ASSERT leaves
    // this function only, and the calling test goes on as a failed one.
    ASSERT_GT(image.height, 0);
    EXPECT_TRUE(ShowsSomething(image));
    EXPECT_EQ(0u, NameBarPixels(image, 0, image.height / 2));
    // Asks for more than half a percent of the picture: for 1920 x 1080 that is 2073600 / 200 =
    // 10368 pixels, so a few stray pixels of a similar colour are not enough.
    EXPECT_GT(NameBarPixels(image, image.height / 2, image.height),
              static_cast<size_t>(image.width * image.height) / 200);
}

// The PNG file's pixels, read back with Cairo's own PNG reader; empty when it reads none.
WindowImage ReadPng(const fs::path& path) {
    WindowImage image;
    // Cairo returns a surface object even when it cannot read the file, with the error in its
    // status. So the status is what gets checked, and the surface is destroyed in both cases.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        // The stride is the distance between rows in bytes and may be larger than four times the
        // width, so rows are reached through it and not by counting pixels.
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // The mask drops each pixel's top byte, which is alpha or unused, so that only the colour
        // is left to count and compare.
        for (int row = 0; row < image.height; ++row)
            for (int column = 0; column < image.width; ++column)
                image.pixels.push_back(
                    reinterpret_cast<const uint32_t*>(data + row * stride)[column] & 0xffffff);
    }
    cairo_surface_destroy(surface);
    return image;
}

std::string FirstBytes(const fs::path& path, size_t count) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    // Cuts the string to what was really read. A short file gives fewer bytes and a missing one
    // none, so the comparison fails with a readable difference.
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

// A display name on which no X server listens.
std::string DisplayWithoutServer() {
    // Tries numbers upwards until one has neither a socket nor a lock file, the two traces an X
    // server normally leaves. The first candidate gives ":4000".
    for (int number = 4000;; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (!fs::exists(socket) && !fs::exists(lock))
            return ":" + std::to_string(number);
    }
}

// Fixture for runs of the real launcher. A test that needs a window calls OpenX11 first and builds
// its environment with OnDisplay; the others use Headless or name the variables themselves. Each
// run has to end before the next starts, since they all share the one Quorvel marker.
class TitlingEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Such a launcher would make the marker checks answer for the wrong process. A skip in
        // SetUp keeps the test's body from running at all.
        if (QuorvelIsLaunched())
            GTEST_SKIP() << "a Quorvel launcher is already running on this machine";
    }

    // A run of the launcher with the sample project; `environment` adds to the test's own.
    std::unique_ptr<ProgramRun> Launch(const Lines& arguments, const Lines& environment) const {
        // The project always comes first and the test's own arguments follow it, as in
        // -PROJECTFILE, the project, -SHOWUI, 0.
        Lines all = {"-PROJECTFILE", kSampleProject};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return std::make_unique<ProgramRun>(folder_, ZB_LAUNCHER, all, environment);
    }

    // The environment of a run on the test's X server.
    Lines OnDisplay(Lines more = {}) const {
        // Needs a successful OpenX11, which makes x_. Both display variables are set because the
        // run also gets the test's own environment, which may name the desktop the tests are
        // started from.
        more.push_back(x_->Variable());
        more.push_back("WAYLAND_DISPLAY=");
        return more;
    }

    // For runs that nobody signals: they are only waited for, so the setting for closing goes in
    // together with the cleared displays.
    static Lines Headless(Lines more = {}) {
        more.push_back("DISPLAY=");
        more.push_back("WAYLAND_DISPLAY=");
        more.push_back("QUORVEL_TITLING_ENGINE_CLOSE_MS=100");
        return more;
    }

    static bool Says(const ProgramRun& run, const std::string& text,
                     std::chrono::milliseconds timeout = 20s) {
        // Searches everything the run has written to its error output so far, so text that came
        // before the call counts as well.
        return WaitUntil([&] { return run.Errors().find(text) != std::string::npos; }, timeout);
    }

    // Waits for the run's first window and for a picture of it that shows the lower third (GTK
    // maps a window before it has drawn its first frame). The window, or 0.
    zb::x11::WindowId AwaitDrawnWindow(const ProgramRun& run, WindowImage* image) {
        const zb::x11::WindowId window = x11_->AwaitMappedWindowOf(run.Pid(), 20s);
        if (window == 0)
            return 0;
        // The result of the wait is dropped on purpose: if the bar never appears, the window is
        // still returned with the last picture taken, and the caller's checks on that picture tell
        // what was wrong.
        WaitUntil(
            [&] {
                *image = x11_->Capture(window);
                // The height check passes over a capture that gave no picture. A single pixel of
                // the bar ends the wait; how much of it there has to be is for
                // ExpectTheLowerThirdBelow to judge.
                return image->height > 0 &&
                       NameBarPixels(*image, image->height / 2, image->height) > 0;
            },
            20s);
        return window;
    }

    // Starts the test's X server and connects to it; false when there is none.
    bool OpenX11() {
        x_ = std::make_unique<zb::test::XServer>();
        if (!x_->IsRunning())
            return false;
        // Open takes the server's name directly, so the test process's own DISPLAY plays no part.
        x11_ = zb::x11::X11Connection::Open(x_->Name().c_str());
        return x11_ != nullptr;
    }

    // Named after the running test, so that each test has a folder of its own. The fixture is
    // constructed while its test is current, which makes the test info available here.
    zb::test::ScratchFolder scratch_{
        std::string("TitlingEngineTest-") +
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // Initialized from scratch_, which therefore has to stay declared before it.
    const fs::path folder_ = scratch_.path();
    std::unique_ptr<zb::test::XServer> x_;
    // Declared after x_, so it is destroyed first: the connection closes while its server is still
    // running.
    std::unique_ptr<zb::x11::X11Connection> x11_;
};

TEST_F(TitlingEngineTest, WindowBearsTheProjectTitleAndShowsTheLowerThirdOverThePicture) {
    if (!OpenX11())
        GTEST_SKIP() << zb::test::XServer::SkipReason();
    const auto run = Launch({"-OUTPUTDEVICE", "NDI"}, OnDisplay());
    ASSERT_TRUE(run->Started());
    WindowImage image;
    const zb::x11::WindowId window = AwaitDrawnWindow(*run, &image);
    ASSERT_NE(0u, window) << run->Errors();
    EXPECT_EQ("Evening news", x11_->Title(window));
    ExpectTheLowerThirdBelow(image);
    // One window in all: a second one, such as an extra dialog, would fail here even though the
    // first was right.
    EXPECT_EQ(1u, x11_->MappedWindowsOf(run->Pid()).size());
    run->Signal(SIGTERM);
    EXPECT_EQ(0, run->Wait());
}

TEST_F(TitlingEngineTest, RunWithTheWindowOpenEndsWithStatusZeroAndWithoutItsMarker) {
    if (!OpenX11())
        GTEST_SKIP() << zb::test::XServer::SkipReason();
    const struct {
        const char* how;
        int signalNumber; // 0: the window manager's close request
    } cases[] = {{"close request", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    // Every way of ending gets a launcher of its own. The checks at the end of one round also make
    // sure that the next starts without a marker.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const auto run = Launch({}, OnDisplay());
        ASSERT_TRUE(run->Started());
        WindowImage image;
        const zb::x11::WindowId window = AwaitDrawnWindow(*run, &image);
        ASSERT_NE(0u, window) << run->Errors();
        EXPECT_TRUE(QuorvelIsLaunched());
        if (c.signalNumber == 0)
            EXPECT_TRUE(x11_->RequestClose(window));
        else
            run->Signal(c.signalNumber);
        // Waiting comes before the texts are searched, since the last messages are written while
        // the run is ending.
        EXPECT_EQ(0, run->Wait());
        // The message has to appear for the close request and must be absent for both signals, so
        // the two ways of ending stay distinguishable in the output.
        EXPECT_EQ(c.signalNumber == 0,
                  run->Errors().find("main window closed") != std::string::npos)
            << run->Errors();
        EXPECT_NE(std::string::npos, run->Errors().find("torn down")) << run->Errors();
        EXPECT_FALSE(QuorvelIsLaunched());
        // Goes further than the check above: the marker must not merely be free, its name has to
        // be gone too.
        EXPECT_FALSE(QuorvelMarkerNameExists());
    }
}

TEST_F(TitlingEngineTest, HiddenStartShowsNoWindowUntilItIsQuit) {
    if (!OpenX11())
        GTEST_SKIP() << zb::test::XServer::SkipReason();
    const auto run = Launch({"-SHOWUI", "0"}, OnDisplay());
    ASSERT_TRUE(run->Started());
    // The pause below counts only from here, so a slow start cannot use it up before the engine
    // had its chance to open a window.
    ASSERT_TRUE(Says(*run, "started"));
    // Long enough for a window that ShowUI would have opened to be mapped.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(x11_->MappedWindowsOf(run->Pid()).empty());
    // That message belongs to runs without a display. Here there is one, and the window is merely
    // not shown.
    EXPECT_EQ(std::string::npos, run->Errors().find("without a window")) << run->Errors();
    EXPECT_TRUE(QuorvelIsLaunched()) << "the run ended by itself";
    // Hidden, the run has no window to close, so a signal is what ends it.
    run->Signal(SIGTERM);
    EXPECT_EQ(0, run->Wait());
    EXPECT_FALSE(QuorvelIsLaunched());
}

TEST_F(TitlingEngineTest, WithoutADisplayItSaysSoOnceAndEndsByItselfAsTheReferenceEngineDoes) {
    // The second case names a display, so it cannot use Headless and spells out the other
    // variables itself.
    const struct {
        const char* what;
        Lines environment;
        const char* said;
    } cases[] = {
        {"none named", Headless(),
         "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running without a window"},
        {"one that cannot be opened",
         {"DISPLAY=" + DisplayWithoutServer(),
          "WAYLAND_DISPLAY=", "QUORVEL_TITLING_ENGINE_CLOSE_MS=100"},
         "cannot be opened: running without a window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = Launch({"-OUTPUTDEVICE", "NDI"}, c.environment);
        ASSERT_TRUE(run->Started());
        // No signal is sent: the run has to finish by itself, and a run that did not would be
        // caught here.
        EXPECT_EQ(0, run->Wait());
        const std::string said = run->Errors();
        EXPECT_NE(std::string::npos, said.find(c.said)) << said;
        // The text looked for is the part common to both messages, so a run that gave both would
        // be counted twice and fail.
        EXPECT_EQ(1u, CountOf(said, "without a window")) << said;
        EXPECT_NE(std::string::npos, said.find("main window closed")) << said;
        EXPECT_FALSE(QuorvelIsLaunched());
    }
}

TEST_F(TitlingEngineTest, WatchFolderDeviceWritesTheFrameAsAPngWithoutADisplay) {
    // Neither folder is made here, so the engine has to create them on the way to its own folder
    // inside.
    const fs::path runtime = folder_ / "runtime", cache = folder_ / "cache";
    // The rows follow the order of preference: each one disables the choices before it and leaves
    // the next usable. In the last, XDG_RUNTIME_DIR is a relative path, which has to be passed
    // over in favour of the cache folder.
    const struct {
        const char* where;
        Lines environment;
        fs::path folder;
    } cases[] = {
        {"the folder the variable names, made with its parents",
         {"QUORVEL_WATCH_FOLDER=" + (folder_ / "out/watch").string()},
         folder_ / "out/watch"},
        {"else in the runtime folder",
         {"QUORVEL_WATCH_FOLDER=", "XDG_RUNTIME_DIR=" + runtime.string()},
         runtime / "quorvel-watch-folder"},
        {"else in the cache folder",
         {"QUORVEL_WATCH_FOLDER=", "XDG_RUNTIME_DIR=relative", "XDG_CACHE_HOME=" + cache.string()},
         cache / "quorvel-watch-folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const auto run =
            Launch({"-SHOWUI", "0", "-OUTPUTDEVICE", "WatchFolder"}, Headless(c.environment));
        ASSERT_TRUE(run->Started());
        EXPECT_EQ(0, run->Wait());
        const fs::path frame = c.folder / "program.png";
        EXPECT_NE(std::string::npos,
                  run->Errors().find("frame written to " + frame.string() + " (1920 x 1080)"))
            << run->Errors();
        // The eight bytes are the PNG signature, so the file is shown to be a PNG by its contents
        // and not by its name.
        EXPECT_EQ("\x89PNG\r\n\x1a\n", FirstBytes(frame, 8));
        const WindowImage image = ReadPng(frame);
        EXPECT_EQ(1920, image.width);
        EXPECT_EQ(1080, image.height);
        ExpectTheLowerThirdBelow(image);
        // Exact modes, 0700 for the folder and 0600 for the frame: further rights for others would
        // fail as much as missing ones for the owner.
        EXPECT_EQ(fs::perms::owner_all, fs::status(c.folder).permissions());
        EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(frame).permissions());
        // Nothing but the frame: the temporary file was renamed into place.
        EXPECT_EQ(1, std::distance(fs::directory_iterator(c.folder), fs::directory_iterator()));
    }
}

TEST_F(TitlingEngineTest, WatchFolderDeviceWritesTheFrameBesideTheWindow) {
    if (!OpenX11())
        GTEST_SKIP() << zb::test::XServer::SkipReason();
    const fs::path watch = folder_ / "watch";
    const auto run = Launch({"-OUTPUTDEVICE", "WatchFolder"},
                            OnDisplay({"QUORVEL_WATCH_FOLDER=" + watch.string()}));
    ASSERT_TRUE(run->Started());
    WindowImage image;
    ASSERT_NE(0u, AwaitDrawnWindow(*run, &image)) << run->Errors();
    // The window can be drawn before the file is written, so the message is awaited before the
    // file is read.
    ASSERT_TRUE(Says(*run, "frame written to")) << run->Errors();
    ExpectTheLowerThirdBelow(ReadPng(watch / "program.png"));
    run->Signal(SIGTERM);
    EXPECT_EQ(0, run->Wait());
}

TEST_F(TitlingEngineTest, WatchFolderThatIsNotTheUsersOwnIsRefusedAndTheRunGoesOn) {
    const fs::path target = folder_ / "target";
    fs::create_directory(target);
    const struct {
        const char* what;
        // A function and not a path, so that each folder is made only when its turn comes, and not
        // at all when the case is left out.
        std::function<fs::path()> make;
        const char* said;
        bool needsRoot;
    } cases[] = {
        {"a symbolic link to a folder",
         [&] {
             fs::create_directory_symlink(target, folder_ / "link");
             return folder_ / "link";
         },
         "not a folder (a symbolic link or a file)", false},
        {"a file",
         [&] {
             std::ofstream(folder_ / "file") << "x";
             return folder_ / "file";
         },
         "cannot be made: Not a directory", false},
        {"a folder others may write to",
         [&] {
             fs::create_directory(folder_ / "open");
             // Set in a step of its own because the umask would take rights away from a folder as
             // it is created, and it might then not be writable by others.
             fs::permissions(folder_ / "open", fs::perms::all);
             return folder_ / "open";
         },
         "writable by other users", false},
        {"another user's folder",
         [&] {
             fs::create_directory(folder_ / "theirs", target);
             // The mode is the one a proper watch folder has, which leaves the owner as the only
             // reason to refuse it.
             fs::permissions(folder_ / "theirs", fs::perms::owner_all);
             EXPECT_EQ(0, ::chown((folder_ / "theirs").c_str(), 4242, 4242));
             return folder_ / "theirs";
         },
         "not owned by this user", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // giving a folder to another user needs root
        const fs::path folder = c.make();
        const auto run = Launch({"-SHOWUI", "0", "-OUTPUTDEVICE", "WatchFolder"},
                                Headless({"QUORVEL_WATCH_FOLDER=" + folder.string()}));
        ASSERT_TRUE(run->Started());
        // A refused folder costs the run its frame and nothing more, so the status is still zero.
        EXPECT_EQ(0, run->Wait());
        // The whole sentence is compared, so the reason has to be the one for this case, as in
        // "watch folder", the path, ": writable by other users; no frame written".
        EXPECT_NE(std::string::npos, run->Errors().find("watch folder " + folder.string() + ": " +
                                                        c.said + "; no frame written"))
            << run->Errors();
        EXPECT_NE(std::string::npos, run->Errors().find("main window closed")) << run->Errors();
        // For the symbolic link, this is where a frame would land if the link were followed.
        EXPECT_FALSE(fs::exists(target / "program.png"));
        EXPECT_FALSE(fs::exists(folder / "program.png"));
    }
}

} // namespace
