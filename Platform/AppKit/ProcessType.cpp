/*
 * Holds the process type in one atomic integer; the release store pairs with the acquire load, so
 * concurrent reads and changes are well defined.
 */
#include "AppKit/ProcessType.h"

#include <atomic>

namespace zb::appkit {
namespace {

std::atomic<int> processType{static_cast<int>(ProcessType::Foreground)};

} // namespace

ProcessType CurrentProcessType() {
    return static_cast<ProcessType>(processType.load(std::memory_order_acquire));
}

bool TransformProcessType(ProcessType type) {
    processType.store(static_cast<int>(type), std::memory_order_release);
    return true;
}

} // namespace zb::appkit
