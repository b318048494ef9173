/*
 * Shows a project in a GTK window, with a preview above a status bar that names the output device
 * and the project file. OpenDisplay must have returned true before a PreviewWindow is made, since
 * the constructor creates widgets. GTK then calls back into the object through the raw `this`
 * given to Draw and CloseRequested, so the object must stay at one address while its window
 * exists. A close request only hides the window; the destructor destroys it.
 */
#include "TitlingEngine/PreviewWindow.h"

#include "TitlingEngine/FrameRenderer.h"

#include <utility>

namespace titling {

namespace {

// The class names here must match those the constructor adds to the widgets.
constexpr char kStyle[] = R"(
window.titling-engine { background-color: #101217; }
.status-bar { background-color: #1a1d24; color: #aab0bc; padding: 6px 14px; }
.status-bar .output-device { color: #ffffff; font-weight: bold; }
)";

std::string OutputDeviceText(const std::string& outputDevice) {
    return "Output: " + (outputDevice.empty() ? std::string("none selected") : outputDevice);
}

} // namespace

bool PreviewWindow::OpenDisplay() {
    // The static runs the set-up once and keeps its result, so a failure is remembered too and a
    // later call does not try again.
    static const bool opened = [] {
        // Must come before gtk_init_check, which would otherwise set the whole process's locale
        // from the environment.
        gtk_disable_setlocale();
        if (!gtk_init_check())
            return false;
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE,
                     nullptr);
        GtkCssProvider* style = gtk_css_provider_new();
        gtk_css_provider_load_from_data(style, kStyle, -1);
        gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                                   GTK_STYLE_PROVIDER(style),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The display holds its own reference to the provider.
        g_object_unref(style);
        return true;
    }();
    return opened;
}

PreviewWindow::PreviewWindow(const Project& project, const std::string& projectFile,
                             const std::string& outputDevice, std::function<void()> closed)
    : project_(project), closed_(std::move(closed)) {
    window_ = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window_), project_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 640);
    gtk_widget_add_css_class(window_, "titling-engine");
    g_signal_connect(window_, "close-request", G_CALLBACK(CloseRequested), this);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* preview = gtk_drawing_area_new();
    // The content size is the least the preview asks for; the expand flags let it take the rest of
    // the window.
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(preview), 480);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(preview), 270);
    gtk_widget_set_vexpand(preview, TRUE);
    gtk_widget_set_hexpand(preview, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(preview), Draw, this, nullptr);
    gtk_box_append(GTK_BOX(column), preview);

    GtkWidget* status = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(status, "status-bar");
    // Owned by the window through its parent boxes; the pointer is kept for ShowOutputDevice and
    // is good only as long as the window.
    outputDevice_ = gtk_label_new(OutputDeviceText(outputDevice).c_str());
    gtk_widget_add_css_class(outputDevice_, "output-device");
    gtk_box_append(GTK_BOX(status), outputDevice_);
    GtkWidget* file = gtk_label_new(projectFile.empty() ? "No project" : projectFile.c_str());
    // Cuts a long path at its start, so that the file name at the end stays readable.
    gtk_label_set_ellipsize(GTK_LABEL(file), PANGO_ELLIPSIZE_START);
    gtk_widget_set_hexpand(file, TRUE);
    gtk_widget_set_halign(file, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(status), file);
    gtk_box_append(GTK_BOX(column), status);

    gtk_window_set_child(GTK_WINDOW(window_), column);
}

PreviewWindow::~PreviewWindow() {
    // Disconnected first, so that no handler can reach this object while its window is being
    // destroyed.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(GTK_WINDOW(window_));
}

void PreviewWindow::Present() {
    gtk_window_present(GTK_WINDOW(window_));
}

void PreviewWindow::ShowOutputDevice(const std::string& outputDevice) {
    gtk_label_set_text(GTK_LABEL(outputDevice_), OutputDeviceText(outputDevice).c_str());
}

void PreviewWindow::Draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self) {
    // Reads project_ at each redraw, and fits the frame to whatever size the area has then.
    DrawLetterboxedFrame(cr, width, height, static_cast<PreviewWindow*>(self)->project_);
}

// Returning TRUE stops GTK's default handler, which would destroy the window and leave window_ and
// outputDevice_ dangling. `closed_` must hold a function, and it runs at each close request, after
// the window is hidden.
gboolean PreviewWindow::CloseRequested(GtkWindow* window, gpointer self) {
    gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
    static_cast<PreviewWindow*>(self)->closed_();
    return TRUE; // kept until the engine's teardown destroys it
}

} // namespace titling
