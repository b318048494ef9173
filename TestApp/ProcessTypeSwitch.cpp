/*
 * Switches the process type for the engine run's ShowUI(), which calls the two functions as a
 * pair; each has its own autorelease pool, drained on return.
 */
#include "TestApp/ProcessTypeSwitch.h"

#include "AppKit/AutoreleasePool.h"
#include "AppKit/ProcessType.h"

using zb::appkit::ProcessType;

void MakeForeground() {
    zb::appkit::AutoreleasePool pool;
    if (zb::appkit::CurrentProcessType() != ProcessType::Foreground)
        zb::appkit::TransformProcessType(ProcessType::Foreground);
}

void MakeBackground() {
    zb::appkit::AutoreleasePool pool;
    if (zb::appkit::CurrentProcessType() != ProcessType::UIElement)
        zb::appkit::TransformProcessType(ProcessType::UIElement);
}
