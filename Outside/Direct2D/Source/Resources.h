/*
 * Keeps what Direct2D callers set on stroke styles, brushes and bitmaps and turns it into cairo
 * state when something is drawn. A stroke style and a brush each put their settings on a cairo
 * context through Apply, so both must be applied before the stroke call that uses them. A bitmap
 * instead hands out the cairo surface it owns.
 */
#pragma once

// The resources a render target draws with: stroke styles, solid brushes and bitmaps.

#include "Layer.h"

#include <algorithm>
#include <vector>

namespace ZrD2D {

class StrokeStyle final : public Counted<ID2D1StrokeStyle> {
public:
    StrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES& properties, const float* dashes, UINT32 count)
        : m_properties(properties), m_dashes(dashes, dashes + count) {}
    D2D1_STROKE_STYLE_PROPERTIES GetProperties() override { return m_properties; }
    // Sets cap, join and dashes on the context for a stroke of `width`.
    void Apply(cairo_t* cr, float width) const {
        static constexpr cairo_line_cap_t Caps[4] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_CAP_ROUND,
                                                     CAIRO_LINE_CAP_ROUND};
        // Cairo has one cap for both ends, so startCap decides. The triangle cap has no cairo
        // counterpart and becomes round; the clamp keeps larger values inside the table.
        cairo_set_line_cap(cr, Caps[std::min<UINT32>(m_properties.startCap, 3)]);
        static constexpr cairo_line_join_t Joins[4] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_BEVEL,
                                                       CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_MITER};
        cairo_set_line_join(cr, Joins[std::min<UINT32>(m_properties.lineJoin, 3)]);
        // A miter is never shorter than the stroke is wide, so a limit below 1 is raised to 1.
        cairo_set_miter_limit(cr, std::max(1.0f, m_properties.miterLimit));
        std::vector<double> pattern;
        switch (m_properties.dashStyle) {
        case D2D1_DASH_STYLE_DASH: pattern = {2, 2}; break;
        case D2D1_DASH_STYLE_DOT: pattern = {0, 2}; break;
        case D2D1_DASH_STYLE_DASH_DOT: pattern = {2, 2, 0, 2}; break;
        case D2D1_DASH_STYLE_DASH_DOT_DOT: pattern = {2, 2, 0, 2, 0, 2}; break;
        case D2D1_DASH_STYLE_CUSTOM: pattern.assign(m_dashes.begin(), m_dashes.end()); break;
        default: break;
        }
        // Dots of no length need a round or square cap to show.
        if (!pattern.empty() && m_properties.dashCap != D2D1_CAP_STYLE_FLAT)
            cairo_set_line_cap(cr, Caps[std::min<UINT32>(m_properties.dashCap, 3)]);
        // Dash lengths count in stroke widths, while cairo wants user units: DASH_DOT at width 3
        // becomes {6, 6, 0, 6}.
        for (double& p : pattern)
            p *= width;
        // A solid style arrives here with an empty pattern, and a count of 0 switches off dashes
        // left by an earlier stroke.
        cairo_set_dash(cr, pattern.data(), static_cast<int>(pattern.size()), m_properties.dashOffset * width);
    }

private:
    D2D1_STROKE_STYLE_PROPERTIES m_properties;
    std::vector<float> m_dashes;
};

class SolidColorBrush final : public Counted<ID2D1SolidColorBrush> {
public:
    SolidColorBrush(ID2D1RenderTarget* owner, const D2D1_COLOR_F& color, float opacity)
        : m_owner(owner), m_color(color), m_opacity(opacity) {}
    void SetColor(const D2D1_COLOR_F* color) override {
        if (color != nullptr)
            m_color = *color;
    }
    D2D1_COLOR_F GetColor() override { return m_color; }
    // Opacity scales alpha alone, as cairo takes colours that are not premultiplied.
    void Apply(cairo_t* cr) const { cairo_set_source_rgba(cr, m_color.r, m_color.g, m_color.b, m_color.a * m_opacity); }
    ID2D1RenderTarget* Owner() const noexcept { return m_owner; }

private:
    ID2D1RenderTarget* m_owner; // not counted: brushes belong to their target's domain
    D2D1_COLOR_F m_color;
    float m_opacity;
};

class Bitmap final : public Counted<ID2D1Bitmap> {
public:
    // Takes over the caller's reference to the surface, which the destructor gives back.
    explicit Bitmap(cairo_surface_t* image) : m_image(image) {}
    ~Bitmap() override { cairo_surface_destroy(m_image); }
    D2D1_SIZE_U GetPixelSize() override {
        return {static_cast<UINT32>(cairo_image_surface_get_width(m_image)),
                static_cast<UINT32>(cairo_image_surface_get_height(m_image))};
    }
    // Borrowed: the pointer is good while the bitmap lives, unless the caller takes its own cairo
    // reference.
    cairo_surface_t* Image() const noexcept { return m_image; }

private:
    cairo_surface_t* m_image;
};

} // namespace ZrD2D
