// X11Windows: what the engine validator and the launcher's window tests ask of an X server about
// the windows of one process: which top-level windows it has mapped, their titles and their
// pixels, and the window manager's close request.
//
// A connection is opened with X11Connection::Open(display name, null for $DISPLAY); it is null
// when there is no X display (none named, or it cannot be opened), which callers report as "no
// display" rather than as a failure of the engine. A window belongs to a process when its
// _NET_WM_PID property holds the process id, as GTK and Qt set it on their top-level windows;
// the whole window tree is searched, so the same holds with a reparenting window manager.
//
// RequestClose() sends what a window manager sends when the user closes a window: a
// WM_PROTOCOLS client message with WM_DELETE_WINDOW. It is false when the window does not take
// part in that protocol or the message could not be sent. Capture() reads the window's pixels
// as 0xRRGGBB values, row by row; empty when the window is not viewable.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zb::x11 {

using WindowId = unsigned long;

struct WindowImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // width * height values, 0xRRGGBB
};

class X11Connection {
public:
    static std::unique_ptr<X11Connection> Open(const char* displayName = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The viewable windows whose _NET_WM_PID is `pid`, in stacking order, bottom first.
    std::vector<WindowId> MappedWindowsOf(pid_t pid);
    // Waits until `pid` has a viewable window or `timeout` has passed; 0 when none came.
    WindowId AwaitMappedWindowOf(pid_t pid, std::chrono::milliseconds timeout);

    // _NET_WM_NAME (UTF-8), else WM_NAME; empty when the window has neither.
    std::string Title(WindowId window);
    bool RequestClose(WindowId window);
    WindowImage Capture(WindowId window);

private:
    struct State;
    explicit X11Connection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace zb::x11
