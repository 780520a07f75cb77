/*
 * Forwards the making, removing and configuring of resources to a real renderer held inside, and
 * keeps a list of text, fill and image draws in place of drawing them. A test hands the object to
 * code that draws, then reads the list and the counters. Layouts and images come from the inner
 * renderer, so the texts, alignments and sizes recorded are those of real resources. Nothing here
 * resets the list or the counters: they grow from frame to frame until the test clears them.
 */
#pragma once

// A 2-D canvas that makes its resources on a real Direct2D renderer and records what is
// drawn with them: fills, images and text layouts with their boxes, texts and alignments.

#include <Core/ObjectImpl.h>
#include <Core/Utf.h>
#include <Graphics/Canvas.h>

#include <string>
#include <vector>

namespace ComponentTests {

class RecordingCanvas final : public Core::impl::ObjectImpl<Graphics::ICanvasRenderer> {
public:
    // One recorded draw. The alignment stays -1 for fills and images, so a text entry is told from
    // them by its kind, not by an empty text.
    struct Call {
        std::string kind; // "fill", "image", "text"
        Graphics::CanvasBox box;
        std::string text;
        int alignment = -1;
    };
    // Entries stand in the order drawn, so what lies on top comes later in the list.
    std::vector<Call> Calls;
    int Begins = 0;

    RecordingCanvas() : m_inner(Graphics::CanvasRendererDirect2D, false) {}
    Graphics::ICanvasRenderer& Inner() { return *m_inner.Get(); }

    void SetRenderTarget(Graphics::IRenderTarget* target) override { Inner().SetRenderTarget(target); }
    // Counts the frame and reports success without starting one on the inner renderer. EndDraw and
    // Clear are not forwarded either, which keeps the inner renderer free of a half-open frame.
    bool BeginDraw() override {
        ++Begins;
        return true;
    }
    bool EndDraw() override { return true; }
    void Clear() override {}
    void SetDefaultBrush(Graphics::ISolidBrush* brush) override { Inner().SetDefaultBrush(brush); }
    void ReleaseNativeResources() override { Inner().ReleaseNativeResources(); }
    void CreateNativeResources() override { Inner().CreateNativeResources(); }
    void RemoveResource(Graphics::ICanvasResource* resource) override {
        ++Removed;
        Inner().RemoveResource(resource);
    }
    // Counted before the inner call, so a layout that fails to be made counts too.
    bool CreateTextLayout(const Graphics::TextLayoutDescription& d, Graphics::IFont* f,
                          Graphics::ITextLayout** l) override {
        ++Layouts;
        return Inner().CreateTextLayout(d, f, l);
    }
    bool CreateTextLayout(const std::string& t, Graphics::IFont* f, Graphics::ITextLayout** l) override {
        ++Layouts;
        return Inner().CreateTextLayout(t, f, l);
    }
    bool CreateFont(const std::string& family, float size, Graphics::IFont** font) override {
        return Inner().CreateFont(family, size, font);
    }
    bool CreateSolidBrush(float r, float g, float b, float a, Graphics::ISolidBrush** brush) override {
        return Inner().CreateSolidBrush(r, g, b, a, brush);
    }
    bool CreateSolidBrush(Graphics::ISolidBrush** brush) override { return Inner().CreateSolidBrush(brush); }
    bool CreatePen(Graphics::IPen** pen) override { return Inner().CreatePen(pen); }
    bool CreateImage(Graphics::IImage** image) override {
        ++Images;
        return Inner().CreateImage(image);
    }
    bool CreateRectangleGeometry(Graphics::IRectangleGeometry** g) override {
        return Inner().CreateRectangleGeometry(g);
    }
    bool CreateRoundedRectangleGeometry(Graphics::IRoundedRectangleGeometry** g) override {
        return Inner().CreateRoundedRectangleGeometry(g);
    }
    bool CreateEllipseGeometry(Graphics::IEllipseGeometry** g) override { return Inner().CreateEllipseGeometry(g); }
    bool CreatePathGeometry(Graphics::IPathGeometry** g) override { return Inner().CreatePathGeometry(g); }
    bool CreateGeometryGroup(Graphics::IGeometryGroup** g) override { return Inner().CreateGeometryGroup(g); }
    // The text is read back from the layout itself, in UTF-8. The layout must not be null; the
    // brush is ignored.
    void DrawTextLayout(Graphics::ITextLayout* layout, const Graphics::CanvasBox& box,
                        Graphics::ISolidBrush*) override {
        Calls.push_back({"text", box, Core::Utf::ToUtf8(layout->GetText()), layout->GetTextAlignment()});
    }
    // Drawn at a point, the entry gets a box without extent: x 5 and y 7 give {{5, 7}, {5, 7}}.
    void DrawTextLayout(Graphics::ITextLayout* layout, float x, float y, Graphics::ISolidBrush*) override {
        Calls.push_back({"text", {{x, y}, {x, y}}, Core::Utf::ToUtf8(layout->GetText()), layout->GetTextAlignment()});
    }
    // Reads the alpha from the brush, which must therefore not be null.
    void FillRectangle(Graphics::ISolidBrush* brush, const Graphics::CanvasBox& box) override {
        Calls.push_back({"fill", box, {}, -1});
        LastFillAlpha = brush->GetAlpha();
    }
    // This and the empty draws below leave no entry, so a test cannot see shapes, lines or
    // ellipses through this canvas.
    void FillEllipse(Graphics::ISolidBrush*, const Graphics::CanvasBox&) override {}
    void FillGeometry(Graphics::IGeometry*, Graphics::ISolidBrush*) override {}
    void DrawRectangle(Graphics::IPen*, const Graphics::CanvasBox&) override {}
    void DrawEllipse(Graphics::IPen*, const Graphics::CanvasBox&) override {}
    void DrawLine(Graphics::IPen*, const Geometry::Point2<float>&, const Geometry::Point2<float>&) override {}
    void DrawGeometry(Graphics::IGeometry*, Graphics::ISolidBrush*, float) override {}
    void DrawGeometry(Graphics::IGeometry*, Graphics::IPen*) override {}
    // An image of 16 by 32 is recorded with the text "16x32", its own size, which may differ from
    // the box.
    void DrawImage(Graphics::IImage* image, const Graphics::CanvasBox& box) override {
        Calls.push_back(
            {"image", box, std::to_string(image->GetWidth()) + "x" + std::to_string(image->GetHeight()), -1});
    }
    bool CreateMatrix(Graphics::IMatrix** matrix) override { return Inner().CreateMatrix(matrix); }
    // Transforms and clips are dropped, so recorded boxes are in the coordinates the caller
    // passed.
    void SetTransform(Graphics::IMatrix*) override {}
    void PushClip(const Graphics::CanvasBox&) override {}
    void PopClip() override {}
    void SetDpi(Geometry::Point2<float> dpi) override { Inner().SetDpi(dpi); }
    Geometry::Point2<float> GetDpi() override { return Inner().GetDpi(); }
    std::uint64_t GetResourceCount() override { return Inner().GetResourceCount(); }
    void SetColorFontsEnabled(bool enabled) override { Inner().SetColorFontsEnabled(enabled); }
    void SetAlphaMode(int mode) override { Inner().SetAlphaMode(mode); }

    int Layouts = 0;
    int Images = 0;
    int Removed = 0;
    // Alpha of the latest fill; 0 before the first one as well, so check Calls for a fill before
    // relying on it.
    float LastFillAlpha = 0.0f;

private:
    Graphics::CanvasRenderer m_inner;
};

} // namespace ComponentTests
