// The look of the titling engine's frame, in the units of a 1920 x 1080 frame (the renderer
// scales them to any size): the lower third's bars and where they stand. The name bar's colour
// is used nowhere else in the frame, so that a picture of the frame shows where the lower third
// is (the window tests look for it).
#pragma once

#include <cstdint>

namespace titling {

inline constexpr double kFrameWidth = 1920;
inline constexpr double kFrameHeight = 1080;

inline constexpr uint32_t kNameBarColour = 0xD81E3C; // 0xRRGGBB
inline constexpr uint32_t kNameBarEdgeColour = 0x8E0F24;
inline constexpr uint32_t kRoleBarColour = 0xF4F4F4;
inline constexpr uint32_t kRoleTextColour = 0x0E1C3A;

// The lower third's top left corner, its bars' heights and their least widths.
inline constexpr double kLowerThirdLeft = 150;
inline constexpr double kLowerThirdTop = 790;
inline constexpr double kNameBarHeight = 92;
inline constexpr double kRoleBarHeight = 58;
inline constexpr double kNameBarMinWidth = 560;
inline constexpr double kRoleBarMinWidth = 420;

} // namespace titling
