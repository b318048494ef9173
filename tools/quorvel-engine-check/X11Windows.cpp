/*
 * Finds the visible windows of a process on an X server, reads their titles and pixels, and asks a
 * window to close. Each operation uses the connection's state, which holds the display and the
 * atoms looked up once on opening. The search walks the window tree from the root and compares
 * process ids read through a small owner of property memory. Because X errors are swallowed, a
 * window that vanishes between two calls shows up as a failed reply, and the methods answer with
 * an empty or zero value, or false.
 */
#include "X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace zb::x11 {

namespace {

// Xlib's default error handler ends the process; a window that goes away while it is looked at
// (an engine closing it) is an ordinary event here. Installed once, for every connection.
int IgnoreError(Display*, XErrorEvent*) {
    // Xlib ignores the value; returning at all is what keeps the process alive. The failed call
    // still tells its caller through its own result.
    return 0;
}

// One property's value, freed with its owner.
class Property {
public:
    // Reads at most 65536 units of 32 bits, that is 262144 bytes; a longer value is cut there. A
    // value of another type than the one asked for comes back with no items and so counts as not
    // set.
    Property(Display* display, Window window, Atom name, Atom type) {
        Atom actualType = None;
        int format = 0;
        unsigned long remaining = 0;
        if (XGetWindowProperty(display, window, name, 0, 1 << 16, False, type, &actualType,
                               &format, &count_, &remaining, &data_) != Success)
            data_ = nullptr;
        // A property the window does not have is reported as a success with type None.
        if (data_ != nullptr && actualType == None) {
            XFree(data_);
            data_ = nullptr;
        }
        format_ = format;
    }
    ~Property() {
        if (data_ != nullptr)
            XFree(data_);
    }
    // A copy would free the same memory a second time.
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    bool IsSet() const { return data_ != nullptr && count_ > 0; }
    // 32-bit items come as longs, as Xlib hands them out.
    unsigned long Item(unsigned long index) const {
        // On a 64-bit system each 32-bit item takes eight bytes here, so the index must step over
        // longs. An index past the end or another format gives 0.
        return index < count_ && format_ == 32 ? reinterpret_cast<const unsigned long*>(data_)[index]
                                               : 0;
    }
    unsigned long Count() const { return count_; }
    std::string Text() const {
        return IsSet() && format_ == 8 ? std::string(reinterpret_cast<const char*>(data_), count_)
                                       : std::string();
    }

private:
    unsigned char* data_ = nullptr;
    unsigned long count_ = 0;
    int format_ = 0;
};

} // namespace

// Atoms are numbers given out by one server, so they are kept with the connection they came from.
struct X11Connection::State {
    Display* display = nullptr;
    Atom netWmPid = None;
    Atom netWmName = None;
    Atom utf8String = None;
    Atom wmProtocols = None;
    Atom wmDeleteWindow = None;

    // IsViewable asks for more than being mapped: all the window's ancestors must be mapped too. A
    // window that is gone gives false.
    bool IsShown(Window window) const {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    // Walks depth first and stops at a match, so the inner windows of a found window are not
    // listed as well. A window with the right process id that is not shown is still searched
    // below.
    void Collect(Window window, pid_t pid, std::vector<WindowId>& found) const {
        const Property owner(display, window, netWmPid, XA_CARDINAL);
        if (owner.IsSet() && static_cast<pid_t>(owner.Item(0)) == pid && IsShown(window)) {
            found.push_back(window);
            return;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        // The window went away during the walk: it adds nothing, and the search goes on with its
        // siblings.
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
            Collect(children[i], pid, found);
        if (children != nullptr)
            XFree(children);
    }
};

std::unique_ptr<X11Connection> X11Connection::Open(const char* displayName) {
    // The static makes this happen once, before the first connection is opened. The handler
    // belongs to the whole process, so it also covers connections opened by other code in it.
    static const bool handlerInstalled = (XSetErrorHandler(&IgnoreError), true);
    (void)handlerInstalled;
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr)
        return nullptr;
    auto state = std::make_unique<State>();
    state->display = display;
    // False creates an atom the server does not know yet, instead of giving None.
    state->netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    state->netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    state->utf8String = XInternAtom(display, "UTF8_STRING", False);
    state->wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    state->wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    return std::unique_ptr<X11Connection>(new X11Connection(std::move(state)));
}

X11Connection::X11Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}

X11Connection::~X11Connection() {
    XCloseDisplay(state_->display);
}

// Walks the whole tree anew on each call. The result is a snapshot, and a window in it may be gone
// by the time it is used.
std::vector<WindowId> X11Connection::MappedWindowsOf(pid_t pid) {
    std::vector<WindowId> found;
    state_->Collect(DefaultRootWindow(state_->display), pid, found);
    return found;
}

// Looks first and tests the time afterwards, so a timeout of 0 still gives one look. With 25 ms
// the looks come at about 0, 10, 20 and 30 ms, and then 0 is returned for no window.
WindowId X11Connection::AwaitMappedWindowOf(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::vector<WindowId> windows = MappedWindowsOf(pid);
        if (!windows.empty())
            return windows.back();
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string X11Connection::Title(WindowId window) {
    const Property name(state_->display, window, state_->netWmName, state_->utf8String);
    if (name.IsSet())
        return name.Text();
    // Older programs set only WM_NAME, in various encodings; its bytes are returned unconverted.
    const Property plainName(state_->display, window, XA_WM_NAME, AnyPropertyType);
    return plainName.Text();
}

// Sends the close message only to a window that lists WM_DELETE_WINDOW; one without the protocols
// property has a count of 0 and gives false. True means the message was sent, not that the window
// acted on it.
bool X11Connection::RequestClose(WindowId window) {
    const Property protocols(state_->display, window, state_->wmProtocols, XA_ATOM);
    bool takesPart = false;
    for (unsigned long i = 0; i < protocols.Count(); ++i)
        takesPart = takesPart || protocols.Item(i) == state_->wmDeleteWindow;
    if (!takesPart)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = state_->wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(state_->wmDeleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const bool sent = XSendEvent(state_->display, window, False, NoEventMask, &event) != 0;
    // Without the flush the message could stay in Xlib's buffer while the caller waits for its
    // effect.
    XFlush(state_->display);
    return sent;
}

WindowImage X11Connection::Capture(WindowId window) {
    WindowImage image;
    XWindowAttributes attributes;
    // XGetImage is an error on a window that is not viewable, so that is tested first; the empty
    // image is the answer.
    if (XGetWindowAttributes(state_->display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable)
        return image;
    XImage* pixels = XGetImage(state_->display, window, 0, 0,
                               static_cast<unsigned int>(attributes.width),
                               static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.pixels.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // Rows run from the top and the low 24 bits are kept: in an image 100 wide, the pixel at x
        // 5, y 2 has index 205, and 0xFF102030 becomes 0x102030.
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(static_cast<uint32_t>(XGetPixel(pixels, x, y) & 0xFFFFFF));
    }
    XDestroyImage(pixels);
    return image;
}

} // namespace zb::x11
