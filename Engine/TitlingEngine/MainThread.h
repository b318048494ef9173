// Work handed from the launcher's worker thread to the main thread, where GTK lives. The
// launcher's main thread runs GLib's default main context for as long as an engine exists, so
// g_main_context_invoke(NULL, ...) runs the work there; RunOnMainThread then waits until it has
// run, so the work may use the caller's objects. On a thread that owns the default context (or
// when no thread owns it) the work runs at once on the calling thread, as GLib does.
#pragma once

#include <functional>

namespace titling {

void RunOnMainThread(const std::function<void()>& work);

} // namespace titling
