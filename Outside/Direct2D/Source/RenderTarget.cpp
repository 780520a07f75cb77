/*
 * Carries out Direct2D drawing calls with cairo, on either a DXGI surface or a bound GDI device
 * context. BeginDraw obtains the cairo surface and a context on it, the drawing calls pass through
 * Prepare for a fresh state, and EndDraw closes the frame through EndFrame. Drawing calls return
 * nothing, so the first failure is kept in m_error until EndDraw or Flush reports it. With a DXGI
 * surface, the drawing methods also gather the device pixels they reach in m_dirty, which EndFrame
 * hands to ReleaseDC.
 */
#include "RenderTarget.h"
#include "Geometry.h"
#include "Resources.h"

#include <Outside/Gdi/Gdi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ZrD2D {

namespace {

constexpr D2D1_MATRIX_3X2_F Identity{1, 0, 0, 1, 0, 0};

// During a frame with a valid context, the cairo save stack holds one base state plus one more for
// each pushed clip. The current state above them is scratch that Prepare discards. A method that
// saves or restores must leave this arrangement behind, or a later restore would remove a clip.
class RenderTarget final : public Counted<ID2D1DCRenderTarget> {
public:
    RenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& properties, IDXGISurface1* surface)
        : m_properties(properties), m_surface(surface) {
        if (m_surface != nullptr)
            m_surface->AddRef();
        // Each axis falls back to 96 on its own here, whereas SetDpi accepts or rejects the two
        // values as a pair. Both must stay positive because GetSize divides by them.
        m_dpiX = properties.dpiX > 0 ? properties.dpiX : 96.0f;
        m_dpiY = properties.dpiY > 0 ? properties.dpiY : 96.0f;
    }
    ~RenderTarget() override {
        // Covers a target destroyed in mid-frame. It must run before the surface is released,
        // since EndFrame calls ReleaseDC on it.
        EndFrame();
        SafeRelease(m_surface);
    }

    // Converts the caller's pixels to cairo's ARGB32: one native-endian 32-bit word per pixel,
    // alpha in the top byte, colours premultiplied. With a null source the loop is skipped and the
    // image keeps the zeroes cairo creates it with.
    HRESULT CreateBitmap(D2D1_SIZE_U size, const void* source, UINT32 pitch, const D2D1_BITMAP_PROPERTIES* properties,
                         ID2D1Bitmap** bitmap) override {
        if (bitmap == nullptr || properties == nullptr)
            return E_INVALIDARG;
        *bitmap = nullptr;
        const DXGI_FORMAT format = properties->pixelFormat.format;
        if (format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_B8G8R8A8_UNORM)
            return E_INVALIDARG; // only four 8-bit channels are read
        // The limit keeps the casts to int below in range and a row at no more than 65536 bytes.
        if (size.width == 0 || size.height == 0 || size.width > 16384 || size.height > 16384)
            return E_INVALIDARG;
        const std::uint64_t row = std::uint64_t{size.width} * 4;
        // A pitch shorter than a row would make rows overlap and the last one read past its end.
        // Without a source the pitch is not looked at.
        if (source != nullptr && pitch < row)
            return E_INVALIDARG;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width),
                                                            static_cast<int>(size.height));
        // cairo reports failure through an error surface rather than a null pointer, so the status
        // is what has to be tested.
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(image);
            return E_OUTOFMEMORY;
        }
        // cairo requires a flush before its pixels are written directly and mark_dirty afterwards,
        // so that it does not work from stale contents.
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        const bool ignoreAlpha = properties->pixelFormat.alphaMode == D2D1_ALPHA_MODE_IGNORE;
        const bool straight = properties->pixelFormat.alphaMode == D2D1_ALPHA_MODE_STRAIGHT;
        for (UINT32 y = 0; source != nullptr && y < size.height; ++y) {
            // Widened before multiplying, because pitch times y can exceed 32 bits.
            const auto* in = static_cast<const unsigned char*>(source) + std::uint64_t{pitch} * y;
            auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(stride) * y);
            for (UINT32 x = 0; x < size.width; ++x, in += 4) {
                unsigned r = in[0], g = in[1], b = in[2], a = in[3];
                if (format == DXGI_FORMAT_B8G8R8A8_UNORM)
                    std::swap(r, b);
                if (ignoreAlpha)
                    a = 255;
                else if (straight) {
                    // Premultiplies with rounding to the nearest value: r = 200 with a = 128 gives
                    // (25600 + 127) / 255 = 100. Other alpha modes apart from IGNORE are copied as
                    // they are, hence taken as premultiplied already.
                    r = (r * a + 127) / 255;
                    g = (g * a + 127) / 255;
                    b = (b * a + 127) / 255;
                }
                out[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        cairo_surface_mark_dirty(image);
        *bitmap = new Bitmap(image);
        return S_OK;
    }
    // The brush records this target as its owner, and Prepare refuses it on any other target.
    HRESULT CreateSolidColorBrush(const D2D1_COLOR_F* color, const D2D1_BRUSH_PROPERTIES* properties,
                                  ID2D1SolidColorBrush** brush) override {
        if (brush == nullptr || color == nullptr)
            return E_INVALIDARG;
        *brush = new SolidColorBrush(this, *color, properties != nullptr ? properties->opacity : 1.0f);
        return S_OK;
    }

    void DrawLine(D2D1_POINT_2F from, D2D1_POINT_2F to, ID2D1Brush* brush, float width,
                  ID2D1StrokeStyle* style) override {
        if (!Prepare(brush))
            return;
        cairo_move_to(m_cr, from.x, from.y);
        cairo_line_to(m_cr, to.x, to.y);
        Stroke(width, style);
    }
    // A null rectangle is skipped without recording an error, unlike a null geometry, bitmap or
    // text layout.
    void DrawRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush, float width, ID2D1StrokeStyle* style) override {
        if (rect == nullptr || !Prepare(brush))
            return;
        std::vector<Figure> figures;
        RectFigure(figures, *rect);
        Trace(m_cr, figures, false);
        Stroke(width, style);
    }
    void FillRectangle(const D2D1_RECT_F* rect, ID2D1Brush* brush) override {
        if (rect == nullptr || !Prepare(brush))
            return;
        cairo_rectangle(m_cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
        Fill();
    }
    void DrawEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush, float width, ID2D1StrokeStyle* style) override {
        if (ellipse == nullptr || !Prepare(brush))
            return;
        std::vector<Figure> figures;
        EllipseFigure(figures, ellipse->point.x, ellipse->point.y, ellipse->radiusX, ellipse->radiusY);
        Trace(m_cr, figures, false);
        Stroke(width, style);
    }
    void FillEllipse(const D2D1_ELLIPSE* ellipse, ID2D1Brush* brush) override {
        if (ellipse == nullptr || !Prepare(brush))
            return;
        std::vector<Figure> figures;
        EllipseFigure(figures, ellipse->point.x, ellipse->point.y, ellipse->radiusX, ellipse->radiusY);
        Trace(m_cr, figures, true);
        Fill();
    }
    void DrawGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, float width, ID2D1StrokeStyle* style) override {
        // The cast fails both for null and for a geometry that is not Traceable, so one test
        // covers the two. It comes before Prepare, so the error is recorded even when the
        // transform collapses.
        auto* traced = dynamic_cast<Traceable*>(geometry);
        if (traced == nullptr) {
            Fault(E_INVALIDARG);
            return;
        }
        if (!Prepare(brush))
            return;
        Trace(m_cr, traced->Figures(), false);
        Stroke(width, style);
    }
    void FillGeometry(ID2D1Geometry* geometry, ID2D1Brush* brush, ID2D1Brush*) override {
        auto* traced = dynamic_cast<Traceable*>(geometry);
        if (traced == nullptr) {
            Fault(E_INVALIDARG);
            return;
        }
        if (!Prepare(brush))
            return;
        // Must follow Prepare, whose restore would bring back the previous fill rule. The next
        // Prepare undoes it in turn, so the shapes filled without a geometry keep cairo's default.
        cairo_set_fill_rule(m_cr, traced->FillMode() == D2D1_FILL_MODE_WINDING ? CAIRO_FILL_RULE_WINDING
                                                                               : CAIRO_FILL_RULE_EVEN_ODD);
        Trace(m_cr, traced->Figures(), true);
        Fill();
    }
    // Clips to the destination and paints the whole image through a matrix that maps the source
    // rectangle onto it. A null source means the full bitmap, and a null destination means the
    // source rectangle itself, at its own coordinates. Empty or reversed rectangles draw nothing,
    // which also keeps the divisions below away from zero.
    void DrawBitmap(ID2D1Bitmap* bitmap, const D2D1_RECT_F* destination, float opacity,
                    D2D1_BITMAP_INTERPOLATION_MODE mode, const D2D1_RECT_F* source) override {
        auto* image = dynamic_cast<Bitmap*>(bitmap);
        if (image == nullptr) {
            Fault(E_INVALIDARG);
            return;
        }
        if (!Prepare(nullptr))
            return;
        const D2D1_SIZE_U size = image->GetPixelSize();
        const D2D1_RECT_F from = source != nullptr ? *source : D2D1_RECT_F{0, 0, float(size.width), float(size.height)};
        const D2D1_RECT_F to = destination != nullptr ? *destination : from;
        const double sw = from.right - from.left, sh = from.bottom - from.top;
        if (sw <= 0 || sh <= 0 || to.right <= to.left || to.bottom <= to.top)
            return;
        cairo_rectangle(m_cr, to.left, to.top, to.right - to.left, to.bottom - to.top);
        // Has to come before cairo_clip, which consumes the path being measured.
        TouchPath(false);
        cairo_clip(m_cr);
        // With source x from 10 to 30 and destination x from 100 to 140, the scale is 2: source
        // pixel 10 lands at 100 + (10 - 10) * 2 = 100 and pixel 30 at 140.
        cairo_translate(m_cr, to.left, to.top);
        cairo_scale(m_cr, (to.right - to.left) / sw, (to.bottom - to.top) / sh);
        cairo_set_source_surface(m_cr, image->Image(), -from.left, -from.top);
        // The filter belongs to the pattern that cairo_set_source_surface has just created, so it
        // cannot be set earlier.
        cairo_pattern_set_filter(cairo_get_source(m_cr), mode == D2D1_BITMAP_INTERPOLATION_MODE_LINEAR
                                                             ? CAIRO_FILTER_BILINEAR
                                                             : CAIRO_FILTER_NEAREST);
        cairo_paint_with_alpha(m_cr, opacity);
        // Drops the destination clip, the matrix and the image source at once, then saves again so
        // the stack depth is unchanged.
        cairo_restore(m_cr);
        cairo_save(m_cr);
    }
    void DrawTextLayout(D2D1_POINT_2F origin, IDWriteTextLayout* layout, ID2D1Brush* brush,
                        D2D1_DRAW_TEXT_OPTIONS options) override {
        if (layout == nullptr) {
            Fault(E_INVALIDARG);
            return;
        }
        if (!Prepare(brush))
            return;
        // Text is always smoothed; the antialiasing mode is for shapes.
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_GRAY);
        // Filled in device space by the layout code, so it goes straight to Touch without the
        // conversion TouchPath makes.
        double box[4];
        // Qualified because this method hides the namespace function of the same name.
        if (!ZrD2D::DrawTextLayout(layout, m_cr, origin.x, origin.y, (options & D2D1_DRAW_TEXT_OPTIONS_CLIP) != 0, box))
            Fault(E_INVALIDARG);
        else
            Touch(box[0], box[1], box[2], box[3]);
    }
    // Takes effect at the next Prepare, so it may be called outside a frame. Clips already pushed
    // keep the region they had.
    void SetTransform(const D2D1_MATRIX_3X2_F* transform) override { m_transform = transform ? *transform : Identity; }
    void GetTransform(D2D1_MATRIX_3X2_F* transform) override {
        if (transform != nullptr)
            *transform = m_transform;
    }
    void SetAntialiasMode(D2D1_ANTIALIAS_MODE mode) override { m_antialias = mode; }
    D2D1_ANTIALIAS_MODE GetAntialiasMode() override { return m_antialias; }
    // The matrix is applied after the restore below, not by Prepare, because that restore would
    // discard it. The clip rectangle is therefore fixed by the transform in force now, and later
    // transforms do not move it.
    void PushAxisAlignedClip(const D2D1_RECT_F* clip, D2D1_ANTIALIAS_MODE mode) override {
        if (clip == nullptr || !Prepare(nullptr, false))
            return;
        cairo_restore(m_cr); // the clip outlives this call
        const bool mapped = ApplyMatrix();
        cairo_set_antialias(m_cr, mode == D2D1_ANTIALIAS_MODE_ALIASED ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
        if (mapped)
            cairo_rectangle(m_cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        else
            cairo_rectangle(m_cr, 0, 0, 0, 0); // a collapsed transform clips everything away
        // Saves the state without the new clip, for PopAxisAlignedClip to return to. The rectangle
        // survives because cairo does not keep the path in the saved state. The second save, after
        // clipping, becomes the base for later drawing.
        cairo_save(m_cr);
        ++m_clips;
        cairo_clip(m_cr);
        cairo_save(m_cr);
    }
    void PopAxisAlignedClip() override {
        if (!Prepare(nullptr, false))
            return;
        if (m_clips == 0) {
            Fault(D2DERR_PUSH_POP_UNBALANCED);
            return;
        }
        // The first restore takes off the scratch state and the second the clip itself. The save
        // that follows sets up the base for the next Prepare.
        cairo_restore(m_cr);
        cairo_restore(m_cr);
        --m_clips;
        cairo_save(m_cr);
    }
    void Clear(const D2D1_COLOR_F* color) override {
        if (!Prepare(nullptr, false))
            return;
        // Makes the clip extents below come back in device pixels, as Touch expects. Clear ignores
        // the transform but still respects the clips.
        cairo_identity_matrix(m_cr);
        const bool opaque = m_properties.pixelFormat.alphaMode == D2D1_ALPHA_MODE_IGNORE && color != nullptr;
        if (color != nullptr)
            cairo_set_source_rgba(m_cr, color->r, color->g, color->b, opaque ? 1.0 : color->a);
        else
            cairo_set_source_rgba(m_cr, 0, 0, 0, 0);
        // Replaces the pixels, alpha included, instead of blending over them. The next Prepare
        // puts the operator back.
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
        Touch(x0, y0, x1, y1);
        cairo_paint(m_cr);
    }
    void BeginDraw() override {
        if (m_drawing) {
            Fault(D2DERR_WRONG_STATE);
            return;
        }
        // Set before anything can fail, so that a frame without a target still accepts EndDraw,
        // which then returns the recorded error. m_cr stays null in that case and Prepare skips
        // the drawing.
        m_drawing = true;
        m_error = S_OK;
        m_clips = 0;
        m_dirty = {0, 0, 0, 0};
        HDC dc = m_boundDc;
        if (m_surface != nullptr) {
            // Direct2D draws on a surface whatever its GDI flag.
            if (m_lost || FAILED(ZRDirect3D_GetSurfaceDrawingDC(m_surface, FALSE, &m_surfaceDc))) {
                // Left null so that EndFrame does not release a device context that was never
                // obtained.
                m_surfaceDc = nullptr;
                Fault(D2DERR_RECREATE_TARGET);
                return;
            }
            dc = m_surfaceDc;
        }
        if (dc == nullptr) {
            Fault(D2DERR_NOT_INITIALIZED);
            return;
        }
        int x = 0, y = 0;
        m_image = static_cast<cairo_surface_t*>(ZRGdi_GetDCSurface(dc, &x, &y));
        if (m_image == nullptr) {
            Fault(D2DERR_RECREATE_TARGET);
            return;
        }
        // m_subRect stays all zero on a surface target, since BindDC refuses those, so only the
        // offset of the device context counts there.
        m_originX = x + m_subRect.left;
        m_originY = y + m_subRect.top;
        m_cr = cairo_create(m_image);
        if (m_boundDc != nullptr && m_hasSubRect) {
            cairo_rectangle(m_cr, m_originX, m_originY, m_subRect.right - m_subRect.left,
                            m_subRect.bottom - m_subRect.top);
            cairo_clip(m_cr);
        }
        // The base state: Prepare starts with a restore and needs this save to match it.
        cairo_save(m_cr);
    }
    HRESULT EndDraw(UINT64*, UINT64*) override {
        if (!m_drawing)
            return D2DERR_WRONG_STATE;
        if (m_clips != 0)
            Fault(D2DERR_PUSH_POP_UNBALANCED);
        // Comes before m_error is read, because releasing the surface can itself record a failure.
        EndFrame();
        m_drawing = false;
        // A lost target overrides whatever error the frame recorded, and the flag is never
        // cleared, so this result repeats for each later frame.
        if (m_lost)
            return D2DERR_RECREATE_TARGET;
        const HRESULT result = m_error;
        m_error = S_OK;
        return result;
    }
    HRESULT Flush(UINT64*, UINT64*) override {
        if (!m_drawing)
            return D2DERR_WRONG_STATE;
        if (m_lost)
            return D2DERR_RECREATE_TARGET;
        if (m_image != nullptr)
            cairo_surface_flush(m_image);
        return m_error;
    }
    void SetDpi(float dpiX, float dpiY) override {
        // Two zeroes mean the default of 96. Any other pair with a value that is not positive is
        // ignored and both old values stay.
        if (dpiX == 0 && dpiY == 0)
            dpiX = dpiY = 96.0f;
        if (dpiX > 0 && dpiY > 0) {
            m_dpiX = dpiX;
            m_dpiY = dpiY;
        }
    }
    void GetDpi(float* dpiX, float* dpiY) override {
        if (dpiX != nullptr)
            *dpiX = m_dpiX;
        if (dpiY != nullptr)
            *dpiY = m_dpiY;
    }
    D2D1_SIZE_F GetSize() override {
        float w = 0, h = 0;
        if (m_surface != nullptr) {
            DXGI_SURFACE_DESC desc{};
            if (SUCCEEDED(m_surface->GetDesc(&desc))) {
                w = static_cast<float>(desc.Width);
                h = static_cast<float>(desc.Height);
            }
        } else if (m_hasSubRect) {
            w = static_cast<float>(m_subRect.right - m_subRect.left);
            h = static_cast<float>(m_subRect.bottom - m_subRect.top);
        }
        // Pixels to units of 1/96 inch: 1920 pixels at 192 dpi give 960.
        return {w * 96.0f / m_dpiX, h * 96.0f / m_dpiY};
    }
    D2D1_PIXEL_FORMAT GetPixelFormat() override {
        return {DXGI_FORMAT_B8G8R8A8_UNORM, m_properties.pixelFormat.alphaMode == D2D1_ALPHA_MODE_UNKNOWN
                                                ? D2D1_ALPHA_MODE_PREMULTIPLIED
                                                : m_properties.pixelFormat.alphaMode};
    }
    // Refused during a frame, whose cairo context is already tied to the earlier device context
    // and sub-rectangle.
    HRESULT BindDC(HDC dc, const RECT* subRect) override {
        if (m_surface != nullptr)
            return E_NOTIMPL;
        if (m_drawing)
            return D2DERR_WRONG_STATE;
        m_boundDc = dc;
        m_hasSubRect = subRect != nullptr;
        m_subRect = subRect != nullptr ? *subRect : RECT{0, 0, 0, 0};
        return S_OK;
    }

    void Lose() noexcept { m_lost = true; }

protected:
    // Only a target without a surface answers for the DC interface, in line with BindDC.
    bool Answers(REFIID riid) const override {
        if (riid == ZR_UUIDOF(ID2D1DCRenderTarget))
            return m_surface == nullptr;
        return riid == ZR_UUIDOF(ID2D1RenderTarget);
    }

private:
    // Keeps the first error only, since later ones often follow from it. BeginDraw and EndDraw
    // reset it.
    void Fault(HRESULT result) {
        if (SUCCEEDED(m_error))
            m_error = result;
    }
    // False for a transform that collapses the plane: nothing it maps can show.
    bool ApplyMatrix() {
        // cairo puts a context into a lasting error state when given a singular matrix, which
        // would stop the rest of the frame. An infinite or NaN entry among the four makes the
        // determinant non-finite, so only the offsets need their own test.
        const double determinant =
            double(m_transform._11) * m_transform._22 - double(m_transform._12) * m_transform._21;
        if (determinant == 0 || !std::isfinite(determinant) || !std::isfinite(m_transform._31) ||
            !std::isfinite(m_transform._32))
            return false;
        cairo_matrix_t user = ToCairo(m_transform), scale, origin, product, device;
        cairo_matrix_init_scale(&scale, m_dpiX / 96.0, m_dpiY / 96.0);
        cairo_matrix_init_translate(&origin, m_originX, m_originY);
        // cairo applies the left factor first: transform, then dpi, then origin. With an x offset
        // of 5, 192 dpi and an origin of 100, x = 10 becomes (10 + 5) * 2 + 100 = 130.
        cairo_matrix_multiply(&product, &user, &scale);
        cairo_matrix_multiply(&device, &product, &origin);
        cairo_set_matrix(m_cr, &device);
        return true;
    }
    // Ready to draw with the brush (none for images and clips): a fresh state on top of the clips.
    bool Prepare(ID2D1Brush* brush, bool transformed = true) {
        if (!m_drawing) {
            Fault(D2DERR_WRONG_STATE);
            return false;
        }
        if (m_cr == nullptr)
            return false; // the frame's target is missing: EndDraw reports it
        cairo_restore(m_cr);
        cairo_save(m_cr);
        // Returns without recording an error: drawing under a collapsed transform is valid and
        // simply shows nothing.
        if (transformed && !ApplyMatrix())
            return false;
        cairo_set_antialias(m_cr,
                            m_antialias == D2D1_ANTIALIAS_MODE_ALIASED ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
        if (brush == nullptr)
            return true;
        auto* solid = dynamic_cast<SolidColorBrush*>(brush);
        if (solid == nullptr) {
            Fault(E_INVALIDARG);
            return false;
        }
        if (solid->Owner() != this) {
            Fault(D2DERR_WRONG_RESOURCE_DOMAIN);
            return false;
        }
        solid->Apply(m_cr);
        return true;
    }
    void Stroke(float width, ID2D1StrokeStyle* style) {
        // Width, caps and joins must be set before TouchPath, because the stroke extents depend on
        // them.
        cairo_set_line_width(m_cr, width);
        if (auto* stroke = dynamic_cast<StrokeStyle*>(style))
            stroke->Apply(m_cr, width);
        else {
            cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
            cairo_set_miter_limit(m_cr, 10.0);
        }
        TouchPath(true);
        cairo_stroke(m_cr);
    }
    void Fill() {
        TouchPath(false);
        cairo_fill(m_cr);
    }
    // Adds the current path's fill or stroke extents (user space) to the frame's dirty rectangle.
    void TouchPath(bool stroke) {
        if (m_surface == nullptr)
            return;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (stroke)
            cairo_stroke_extents(m_cr, &x0, &y0, &x1, &y1);
        else
            cairo_fill_extents(m_cr, &x0, &y0, &x1, &y1);
        // The path extents ignore the clip, so they are cut down to it here to keep the dirty
        // rectangle small.
        double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        cairo_clip_extents(m_cr, &cx0, &cy0, &cx1, &cy1);
        if (x1 <= x0 || y1 <= y0)
            return;
        double box[4] = {std::max(x0, cx0), std::max(y0, cy0), std::min(x1, cx1), std::min(y1, cy1)};
        if (box[2] <= box[0] || box[3] <= box[1])
            return;
        // All four corners are converted, since under a rotation or skew two opposite corners
        // would not give the bounds.
        double x[4] = {box[0], box[2], box[2], box[0]}, y[4] = {box[1], box[1], box[3], box[3]};
        double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(m_cr, &x[i], &y[i]);
            left = std::min(left, x[i]);
            top = std::min(top, y[i]);
            right = std::max(right, x[i]);
            bottom = std::max(bottom, y[i]);
        }
        TouchDevice(left, top, right, bottom);
    }
    // A device-space rectangle drawn over.
    void Touch(double left, double top, double right, double bottom) {
        // An empty box has to stop here, because TouchDevice would grow it into a real one.
        if (m_surface != nullptr && right > left && bottom > top)
            TouchDevice(left, top, right, bottom);
    }
    // Device pixels reached, grown by one for antialiasing; the union is what EndDraw copies
    // into the surface's texture.
    void TouchDevice(double left, double top, double right, double bottom) {
        if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) {
            // Bounds that cannot be computed count as everything from the origin on, so that no
            // drawn pixel is left out.
            m_dirty = {0, 0, std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::max()};
            return;
        }
        // Converting a double outside the range of LONG is undefined, so it is clamped first. As
        // an example of the growth, 10.2 to 20.4 becomes 9 to 22.
        const auto clampTo = [](double v) { return static_cast<LONG>(std::clamp(v, -1.0e9, 1.0e9)); };
        const RECT box{clampTo(std::floor(left) - 1), clampTo(std::floor(top) - 1), clampTo(std::ceil(right) + 1),
                       clampTo(std::ceil(bottom) + 1)};
        // The first box replaces the empty rectangle, as a union with it would stretch the area to
        // the origin.
        if (m_dirty.right <= m_dirty.left || m_dirty.bottom <= m_dirty.top)
            m_dirty = box;
        else
            m_dirty = {std::min(m_dirty.left, box.left), std::min(m_dirty.top, box.top),
                       std::max(m_dirty.right, box.right), std::max(m_dirty.bottom, box.bottom)};
    }
    // Releases in dependency order: the context, then the flushed image, then the surface's device
    // context, so that the drawing is complete before the pixels are handed over. Each handle is
    // cleared, which makes a second call, as from the destructor after EndDraw, do nothing.
    void EndFrame() {
        if (m_cr != nullptr) {
            cairo_destroy(m_cr);
            m_cr = nullptr;
        }
        if (m_image != nullptr) {
            cairo_surface_flush(m_image);
            cairo_surface_destroy(m_image);
            m_image = nullptr;
        }
        // The surface's device context hands the pixels to the texture when it is released.
        if (m_surfaceDc != nullptr) {
            // Only what the frame drew goes back: the rest of the image is the texture's own.
            if (FAILED(m_surface->ReleaseDC(&m_dirty)))
                Fault(D2DERR_RECREATE_TARGET);
            m_surfaceDc = nullptr;
        }
    }

    D2D1_RENDER_TARGET_PROPERTIES m_properties;
    IDXGISurface1* m_surface;
    HDC m_surfaceDc = nullptr;
    HDC m_boundDc = nullptr;
    RECT m_subRect{0, 0, 0, 0};
    bool m_hasSubRect = false;
    cairo_surface_t* m_image = nullptr;
    // Null outside a frame, and also within one whose target could not be obtained.
    cairo_t* m_cr = nullptr;
    int m_originX = 0;
    int m_originY = 0;
    float m_dpiX;
    float m_dpiY;
    D2D1_MATRIX_3X2_F m_transform = Identity;
    D2D1_ANTIALIAS_MODE m_antialias = D2D1_ANTIALIAS_MODE_PER_PRIMITIVE;
    UINT32 m_clips = 0;
    // Device pixels drawn over since BeginDraw (empty: none).
    RECT m_dirty{0, 0, 0, 0};
    bool m_drawing = false;
    bool m_lost = false;
    HRESULT m_error = S_OK;
};

} // namespace

// A null surface gives a target that draws on the device context passed to BindDC.
ID2D1DCRenderTarget* NewRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES& properties, IDXGISurface1* surface) {
    return new RenderTarget(properties, surface);
}

} // namespace ZrD2D

// Null and targets of another class are ignored. A call in mid-frame does not stop the drawing,
// but Flush and EndDraw then return D2DERR_RECREATE_TARGET.
void ZRDirect2D_LoseTarget(ID2D1RenderTarget* target) {
    if (auto* made = dynamic_cast<ZrD2D::RenderTarget*>(target))
        made->Lose();
}
