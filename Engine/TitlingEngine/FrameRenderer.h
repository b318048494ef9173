// The titling engine's frame: the project's lower third over the program picture (a drawn
// stand-in for the video the engine would key onto: a city at dusk), with the project's title
// as a small caption at the top left. 16:9; drawn with Cairo and Pango, so it needs no display
// and may be drawn on any thread.
#pragma once

#include "TitlingEngine/Project.h"

#include <cairo.h>

#include <string>

namespace titling {

// Draws the frame into the rectangle (0, 0, width, height) of `cr`, which should be 16:9.
void DrawFrame(cairo_t* cr, double width, double height, const Project& project);

// Draws the frame into the largest 16:9 rectangle centred in (0, 0, width, height), with black
// bars beside or above and below it: the preview of a window of any shape.
void DrawLetterboxedFrame(cairo_t* cr, double width, double height, const Project& project);

// The frame as the bytes of a PNG file of width x height pixels (RGB, no alpha); empty when
// Cairo could not make it (out of memory, a size it does not take).
std::string FrameAsPng(const Project& project, int width, int height);

} // namespace titling
