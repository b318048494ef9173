// The baseline of FirstWindowBench: the least a GTK 4 program does to show a window (GTK's
// start on the display, one window, the main loop), so that the benchmark's ratio tells what the
// launcher and the titling engine add to it. It runs until it is ended by a signal.
#include <gtk/gtk.h>

int main() {
    if (!gtk_init_check())
        return 1;
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "Baseline");
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 640);
    gtk_window_present(GTK_WINDOW(window));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
