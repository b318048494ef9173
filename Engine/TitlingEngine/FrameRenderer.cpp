/*
 * Paints a project as a picture in fixed 1920 x 1080 units and scales it to the size asked for.
 * DrawFrame sets the scale and clip, then paints from back to front: skyline, title caption, lower
 * third; a later layer covers an earlier one, so the order matters. DrawLetterboxedFrame places
 * that frame inside another shape, and FrameAsPng runs it on a memory surface. Text is measured
 * before the bar behind it is drawn, because its width decides the bar's.
 */
#include "TitlingEngine/FrameRenderer.h"

#include "TitlingEngine/LowerThirdStyle.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace titling {

namespace {

// Gives back the reference that pango_cairo_create_layout returned.
struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Splits 0xRRGGBB into Cairo's 0 to 1 range: 0xD81E3C becomes 216/255, 30/255 and 60/255, about
// 0.85, 0.12 and 0.24.
void SetColour(cairo_t* cr, uint32_t rgb, double alpha = 1.0) {
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                          (rgb & 0xff) / 255.0, alpha);
}

// A one-line layout of `text` in `family` at `pixels` frame units, cut with an ellipsis at
// `maxWidth` units.
Layout TextLayout(cairo_t* cr, const std::string& text, const char* family, PangoWeight weight,
                  double pixels, double maxWidth) {
    Layout layout(pango_cairo_create_layout(cr));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, family);
    pango_font_description_set_weight(font, weight);
    // Pango counts in 1/PANGO_SCALE units. An absolute size is not affected by the font
    // resolution, so text keeps its proportion to the bars.
    pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    // A line break inside the text does not start a second line, which would not fit the fixed bar
    // heights.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    // Ellipsizing takes effect only with a width set.
    pango_layout_set_width(layout.get(), static_cast<int>(maxWidth * PANGO_SCALE));
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

// Uses the logical width, which counts the spacing around the glyphs, rather than the ink, which
// is only the marks themselves.
double LayoutWidth(PangoLayout* layout) {
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

// Draws `layout` with its line vertically centred on `centreY`, starting at `x`.
void ShowCentred(cairo_t* cr, PangoLayout* layout, double x, double centreY) {
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    cairo_move_to(cr, x, centreY - static_cast<double>(logical.height) / PANGO_SCALE / 2);
    pango_cairo_show_layout(cr, layout);
}

void RoundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    // Without a new sub-path the first arc would be joined by a line to any point left from
    // earlier drawing. The arcs run clockwise from the top right corner; Cairo adds the straight
    // sides between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, x + radius, y + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

// The same buildings in every frame: a small generator of our own, not rand(), whose sequence
// differs between C libraries.
class Buildings {
public:
    explicit Buildings(uint32_t seed) : state_(seed) {}
    // Returns a value from `low` up to but not including `high`. With seed 7 the first state is
    // 1025555898, its upper 24 bits are 4006077, and divided by 2^24 that is about 0.239; so
    // Next(60, 150) gives about 81.5. Each call advances the state, so adding, removing or
    // reordering calls changes everything drawn after them.
    double Next(double low, double high) {
        // Unsigned arithmetic wraps at 2^32 by definition, which keeps the sequence equal on all
        // platforms.
        state_ = state_ * 1664525u + 1013904223u;
        return low + (high - low) * ((state_ >> 8) / 16777216.0);
    }

private:
    uint32_t state_;
};

// The stand-in for the program video: a city skyline at dusk.
void DrawProgramPicture(cairo_t* cr) {
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kFrameHeight);
    cairo_pattern_add_color_stop_rgb(sky, 0.00, 11 / 255.0, 22 / 255.0, 48 / 255.0);
    cairo_pattern_add_color_stop_rgb(sky, 0.45, 36 / 255.0, 62 / 255.0, 107 / 255.0);
    cairo_pattern_add_color_stop_rgb(sky, 0.68, 122 / 255.0, 92 / 255.0, 126 / 255.0);
    // Below this last stop, at 80% of the height, the gradient goes on in the same colour down to
    // the bottom edge.
    cairo_pattern_add_color_stop_rgb(sky, 0.80, 227 / 255.0, 155 / 255.0, 90 / 255.0);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);

    // The low sun and its glow over the horizon.
    cairo_pattern_t* glow = cairo_pattern_create_radial(1420, 640, 0, 1420, 640, 460);
    cairo_pattern_add_color_stop_rgba(glow, 0.0, 1.0, 0.88, 0.66, 0.95);
    cairo_pattern_add_color_stop_rgba(glow, 0.25, 1.0, 0.76, 0.50, 0.55);
    // Alpha reaches 0 at the outer radius and stays 0 beyond it, so painting the whole frame
    // leaves the rest of the sky as it was.
    cairo_pattern_add_color_stop_rgba(glow, 1.0, 1.0, 0.70, 0.45, 0.0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);
    cairo_arc(cr, 1420, 640, 60, 0, 2 * G_PI);
    cairo_set_source_rgb(cr, 1.0, 0.93, 0.78);
    cairo_fill(cr);

    // Far buildings, hazy; then the near ones, dark, with lit windows.
    Buildings far(7);
    cairo_set_source_rgba(cr, 44 / 255.0, 46 / 255.0, 84 / 255.0, 0.85);
    // Starts left of the frame and runs past its right edge, so that no gap shows at either side.
    // The rectangles gather in one path, filled once after the loop.
    for (double x = -20; x < kFrameWidth;) {
        const double width = far.Next(60, 150);
        const double top = far.Next(560, 720);
        cairo_rectangle(cr, x, top, width - 6, kFrameHeight - top);
        x += width;
    }
    cairo_fill(cr);

    Buildings near(1234);
    // Each building is filled at once, unlike the far ones, because its windows need another
    // colour on top of it.
    for (double x = -40; x < kFrameWidth;) {
        const double width = near.Next(110, 240);
        const double top = near.Next(620, 860);
        cairo_rectangle(cr, x, top, width - 10, kFrameHeight - top);
        cairo_set_source_rgb(cr, 12 / 255.0, 16 / 255.0, 34 / 255.0);
        cairo_fill(cr);
        // Windows stand on a 28 by 34 grid. A building 110 wide is drawn 100 wide and gets columns
        // at 16, 44 and 72; the last ends at 84, which leaves 16 free on both sides.
        for (double wy = top + 24; wy < kFrameHeight - 20; wy += 34)
            for (double wx = x + 16; wx < x + width - 34; wx += 28)
                if (near.Next(0, 1) < 0.32) {
                    cairo_rectangle(cr, wx, wy, 12, 16);
                    // This further Next call happens for lit windows only, so changing the 0.32
                    // share also changes the buildings that follow.
                    cairo_set_source_rgba(cr, 1.0, 0.84, 0.52, near.Next(0.45, 0.95));
                    cairo_fill(cr);
                }
        x += width;
    }
}

// The project's title as a caption at the top left of the frame.
void DrawTitleCaption(cairo_t* cr, const Project& project) {
    const Layout title =
        TextLayout(cr, project.title, "Sans", PANGO_WEIGHT_BOLD, 30, kFrameWidth / 2);
    const double width = LayoutWidth(title.get());
    // The 48 extra units are 26 before the text, which clear the 6-unit stripe, and 22 after it.
    RoundedRectangle(cr, 90, 60, width + 48, 58, 8);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);
    cairo_rectangle(cr, 90, 60, 6, 58);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
    ShowCentred(cr, title.get(), 90 + 26, 60 + 29);
}

void DrawLowerThird(cairo_t* cr, const Project& project) {
    constexpr double padding = 36;
    constexpr double edge = 14;
    // 1920 - 300 - 72 - 14 = 1534 units, so the widest name bar is 1620 and ends at 1770, as far
    // from the right edge as it starts from the left.
    const double maxText = kFrameWidth - 2 * kLowerThirdLeft - 2 * padding - edge;
    const Layout name = TextLayout(cr, project.name, "Sans", PANGO_WEIGHT_BOLD, 52, maxText);
    // A name 300 units wide would need 386 and gets the least width, 560; one of 600 gets 686.
    const double nameWidth =
        std::max(kNameBarMinWidth, LayoutWidth(name.get()) + 2 * padding + edge);
    // Stays null for a project without a role, which also leaves out the second bar and its
    // shadow.
    Layout role;
    double roleWidth = 0;
    if (!project.role.empty()) {
        role = TextLayout(cr, project.role, "Sans", PANGO_WEIGHT_NORMAL, 34, maxText);
        roleWidth = std::max(kRoleBarMinWidth, LayoutWidth(role.get()) + 2 * padding);
    }

    // A soft shadow under both bars, so that they stand off any picture.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    // Both shadows go into one path and one fill, before the bars that must cover them; two
    // translucent fills could show a seam where they meet.
    cairo_rectangle(cr, kLowerThirdLeft + 8, kLowerThirdTop + 8, nameWidth, kNameBarHeight);
    if (role)
        cairo_rectangle(cr, kLowerThirdLeft + 8, kLowerThirdTop + kNameBarHeight + 8, roleWidth,
                        kRoleBarHeight);
    cairo_fill(cr);

    SetColour(cr, kNameBarColour);
    cairo_rectangle(cr, kLowerThirdLeft, kLowerThirdTop, nameWidth, kNameBarHeight);
    cairo_fill(cr);
    SetColour(cr, kNameBarEdgeColour);
    cairo_rectangle(cr, kLowerThirdLeft, kLowerThirdTop, edge, kNameBarHeight);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    ShowCentred(cr, name.get(), kLowerThirdLeft + edge + padding,
                kLowerThirdTop + kNameBarHeight / 2);

    if (role) {
        const double top = kLowerThirdTop + kNameBarHeight;
        SetColour(cr, kRoleBarColour);
        cairo_rectangle(cr, kLowerThirdLeft, top, roleWidth, kRoleBarHeight);
        cairo_fill(cr);
        SetColour(cr, kRoleTextColour);
        ShowCentred(cr, role.get(), kLowerThirdLeft + padding, top + kRoleBarHeight / 2);
    }
}

} // namespace

// A target that is not 16:9 gets different scales across and down, and so a stretched picture. The
// caller's clip, scale and colour are back in place on return.
void DrawFrame(cairo_t* cr, double width, double height, const Project& project) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    // cairo_paint in the skyline fills all it can reach; the clip keeps it off the letterbox bars.
    // It is set before the scale, in the caller's units.
    cairo_clip(cr);
    cairo_scale(cr, width / kFrameWidth, height / kFrameHeight);
    DrawProgramPicture(cr);
    DrawTitleCaption(cr, project);
    if (project.HasLowerThird())
        DrawLowerThird(cr, project);
    cairo_restore(cr);
}

void DrawLetterboxedFrame(cairo_t* cr, double width, double height, const Project& project) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // The smaller of the two widths fits both ways: 1024 x 640 gives 1024 x 576 with bars of 32
    // above and below, 2000 x 900 gives 1600 x 900 with bars of 200 at the sides.
    const double frameWidth = std::min(width, height * kFrameWidth / kFrameHeight);
    const double frameHeight = frameWidth * kFrameHeight / kFrameWidth;
    cairo_translate(cr, (width - frameWidth) / 2, (height - frameHeight) / 2);
    DrawFrame(cr, frameWidth, frameHeight, project);
    cairo_restore(cr);
}

std::string FrameAsPng(const Project& project, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    std::string png;
    // Cairo returns an error surface, not null, when it fails, so the status is what to test, and
    // destroying the surface below is right in both cases.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(surface);
        DrawFrame(cr, width, height, project);
        // Read before cairo_destroy, since drawing errors are kept in the context.
        const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const cairo_status_t written = cairo_surface_write_to_png_stream(
            surface,
            [](void* closure, const unsigned char* data, unsigned int length) {
                // No exception may leave through Cairo's C frames.
                try {
                    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data),
                                                               length);
                    return CAIRO_STATUS_SUCCESS;
                } catch (...) {
                    return CAIRO_STATUS_NO_MEMORY;
                }
            },
            &png);
        // A failure midway leaves the first chunks in `png`; they are dropped so that the caller
        // never gets a partial file.
        if (!drawn || written != CAIRO_STATUS_SUCCESS)
            png.clear();
    }
    cairo_surface_destroy(surface);
    return png;
}

} // namespace titling
