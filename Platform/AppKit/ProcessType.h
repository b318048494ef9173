// The process-type switcher: whether the application is a regular foreground application (with
// a Dock icon and menu bar), a UI element (windows only) or a background process.
//
// On Linux nothing depends on it: it is process-wide state that starts as a foreground
// application, is read by CurrentProcessType() and changed by TransformProcessType(), from any
// thread.
#pragma once

namespace zb::appkit {

enum class ProcessType : int {
    Foreground = 0,
    UIElement = 1,
    Background = 2,
};

ProcessType CurrentProcessType();
// Makes `type` the process's type. Always succeeds on Linux.
bool TransformProcessType(ProcessType type);

} // namespace zb::appkit
