#include "TitlingEngine/MainThread.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

namespace titling {

void RunOnMainThread(const std::function<void()>& work) {
    struct Call {
        const std::function<void()>& work;
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
    } call{work, {}, {}, false};
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto& handed = *static_cast<Call*>(data);
            handed.work();
            // Told while the lock is held: the waiter's Call may go as soon as it sees `ran`.
            const std::lock_guard<std::mutex> lock(handed.mutex);
            handed.ran = true;
            handed.done.notify_all();
            return G_SOURCE_REMOVE;
        },
        &call);
    std::unique_lock<std::mutex> lock(call.mutex);
    call.done.wait(lock, [&] { return call.ran; });
}

} // namespace titling
