/*
 * Implements the Direct2D factory on top of the New... functions for geometries and render
 * targets, plus two free functions. The factory keeps no state of its own: a call checks its
 * pointers, builds one object and hands it to the caller through the out parameter.
 * D2D1CreateFactory makes the factory and returns it by interface id, while D2D1MakeRotateMatrix
 * is plain arithmetic and needs no factory.
 */
#include "Geometry.h"
#include "RenderTarget.h"
#include "Resources.h"

#include <cmath>
#include <vector>

namespace ZrD2D {

namespace {

// The unnamed namespace keeps this class apart from the DirectWrite class of the same name in the
// same outer namespace.
class Factory final : public Counted<ID2D1Factory> {
public:
    HRESULT CreateRectangleGeometry(const D2D1_RECT_F* rect, ID2D1RectangleGeometry** geometry) override {
        if (rect == nullptr || geometry == nullptr)
            return E_INVALIDARG;
        *geometry = NewRectangleGeometry(*rect);
        return S_OK;
    }
    HRESULT CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT* rect,
                                           ID2D1RoundedRectangleGeometry** geometry) override {
        if (rect == nullptr || geometry == nullptr)
            return E_INVALIDARG;
        *geometry = NewRoundedRectangleGeometry(*rect);
        return S_OK;
    }
    HRESULT CreateEllipseGeometry(const D2D1_ELLIPSE* ellipse, ID2D1EllipseGeometry** geometry) override {
        if (ellipse == nullptr || geometry == nullptr)
            return E_INVALIDARG;
        *geometry = NewEllipseGeometry(*ellipse);
        return S_OK;
    }
    HRESULT CreateGeometryGroup(D2D1_FILL_MODE mode, ID2D1Geometry** geometries, UINT32 count,
                                ID2D1GeometryGroup** group) override {
        if (group == nullptr || (geometries == nullptr && count != 0))
            return E_INVALIDARG;
        *group = nullptr;
        std::vector<ID2D1Geometry*> members;
        for (UINT32 i = 0; i < count; ++i) {
            // A group copies its members' figures through Traceable, so a member without that
            // interface is refused. A null entry fails the cast as well. No reference has been
            // taken yet, so leaving early needs no clean-up.
            if (dynamic_cast<Traceable*>(geometries[i]) == nullptr)
                return E_INVALIDARG;
            members.push_back(geometries[i]);
        }
        *group = NewGeometryGroup(mode, std::move(members));
        return S_OK;
    }
    HRESULT CreatePathGeometry(ID2D1PathGeometry** geometry) override {
        if (geometry == nullptr)
            return E_INVALIDARG;
        *geometry = NewPathGeometry();
        return S_OK;
    }
    HRESULT CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES* properties, const float* dashes, UINT32 count,
                              ID2D1StrokeStyle** style) override {
        if (properties == nullptr || style == nullptr || (dashes == nullptr && count != 0))
            return E_INVALIDARG;
        *style = new StrokeStyle(*properties, dashes, count);
        return S_OK;
    }
    HRESULT CreateDxgiSurfaceRenderTarget(IDXGISurface* surface, const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                          ID2D1RenderTarget** target) override {
        if (surface == nullptr || properties == nullptr || target == nullptr)
            return E_INVALIDARG;
        *target = nullptr;
        IDXGISurface1* gdi = nullptr;
        if (FAILED(surface->QueryInterface(ZR_UUIDOF(IDXGISurface1), reinterpret_cast<void**>(&gdi))))
            return E_NOINTERFACE;
        *target = NewRenderTarget(*properties, gdi);
        // Gives back the reference that the query added; from here on the target can rely only on
        // one it took itself.
        gdi->Release();
        return S_OK;
    }
    HRESULT CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                 ID2D1DCRenderTarget** target) override {
        if (properties == nullptr || target == nullptr)
            return E_INVALIDARG;
        *target = NewRenderTarget(*properties, nullptr);
        return S_OK;
    }

protected:
    bool Answers(REFIID riid) const override { return riid == ZR_UUIDOF(ID2D1Factory); }
};

} // namespace

} // namespace ZrD2D

HRESULT D2D1CreateFactory(D2D1_FACTORY_TYPE, REFIID riid, const D2D1_FACTORY_OPTIONS*, void** factory) {
    if (factory == nullptr)
        return E_POINTER;
    *factory = nullptr;
    auto* made = new ZrD2D::Factory();
    const HRESULT result = made->QueryInterface(riid, factory);
    // Drops the local reference in either case: after a successful query the caller's reference
    // keeps the factory alive, after a failed one nothing does.
    made->Release();
    return result;
}

void D2D1MakeRotateMatrix(float angle, D2D1_POINT_2F center, D2D1_MATRIX_3X2_F* matrix) {
    if (matrix == nullptr)
        return;
    // The translation row keeps the center in place. For 90 degrees about (10, 0), c is 0 and s is
    // 1, so the row becomes (10, -10) and the point (10, 0) maps to (0 + 10, 10 - 10), which is
    // itself.
    const double radians = angle * ZrD2D::Pi / 180.0;
    const auto c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
    *matrix = {c, s, -s, c, center.x - center.x * c + center.y * s, center.y - center.x * s - center.y * c};
}
