/*
 * Checks that the process type starts as foreground and follows each transform.
 */
#include "AppKit/ProcessType.h"

#include <gtest/gtest.h>

namespace {

using zb::appkit::ProcessType;

TEST(ProcessType, StartsAsAForegroundApplicationAndKeepsTheLastTransform) {
    EXPECT_EQ(ProcessType::Foreground, zb::appkit::CurrentProcessType());
    // Foreground comes last, so the process ends with the type it started with.
    for (ProcessType type :
         {ProcessType::UIElement, ProcessType::Background, ProcessType::Foreground}) {
        EXPECT_TRUE(zb::appkit::TransformProcessType(type));
        EXPECT_EQ(type, zb::appkit::CurrentProcessType());
    }
}

} // namespace
