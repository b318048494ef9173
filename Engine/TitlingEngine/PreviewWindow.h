// The titling engine's window (GTK 4): titled with the project's title, it shows the preview of
// the frame, letterboxed 16:9 into whatever size the window has, and under it the output device
// in use and the project file. A close request (the window manager's, when the user closes the
// window) hides it and calls `closed`; the window is destroyed with its PreviewWindow.
//
// Everything here runs on the main thread (TitlingEngine/MainThread.h), the thread that runs
// GLib's default main context, and only after OpenDisplay() succeeded there.
#pragma once

#include "TitlingEngine/Project.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace titling {

class PreviewWindow {
public:
    // Initialises GTK on its display, once per process: true when there is one. The process's
    // locale stays as the host set it (GTK would otherwise change it under the host's threads).
    static bool OpenDisplay();

    PreviewWindow(const Project& project, const std::string& projectFile,
                  const std::string& outputDevice, std::function<void()> closed);
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    // Shows the window (again, after a close) and raises it.
    void Present();
    void ShowOutputDevice(const std::string& outputDevice);

private:
    static void Draw(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer self);
    static gboolean CloseRequested(GtkWindow* window, gpointer self);

    const Project project_;
    const std::function<void()> closed_;
    GtkWidget* window_ = nullptr;
    GtkWidget* outputDevice_ = nullptr;
};

} // namespace titling
