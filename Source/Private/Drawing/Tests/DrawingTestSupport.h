/*
 * Runs drawing tests against a real device while recording what the drawing asks of its renderers.
 * The suite makes the window and device once, and SetUp then gives each test a new camera,
 * georeferencer and drawing. A test attaches renderers through Initialize, drives the drawing, and
 * compares the recorded calls, the renderers' layer lists and the captured log lines. The log
 * lines sit in one process-wide list that SetUp clears, so a test sees just its own. Renderers
 * hold the georeferencer by raw pointer, so the drawing and the renderers have to be released
 * before it.
 */
#pragma once

// A graphics device on an offscreen window for the suite, shape layer renderers that
// record the calls the drawing makes, a drawing that shows its state to the tests, a
// log capture and small layer builders.
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>

#include <Core/LogRecord.h>
#include <Outside/User/User.h>
#include <ZR/Renderers/GraphicsEngine/Camera.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace DrawingTesting {

using ZR::Renderers::Shape::LayerObject;
using ZR::Renderers::Shape::LayerRenderer;
using ZR::Spatial::Drawing::impl::ShapeDrawingImpl;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Point = ShapeLayerImpl::Point;

struct LogLine {
    std::int32_t level;
    std::string function;
    std::string message;
};

// A static inside an inline function is one list for the whole program, built on first use, so the
// hook and the tests share it across source files.
inline std::vector<LogLine>& Lines() {
    static std::vector<LogLine> lines;
    return lines;
}

// Null text becomes an empty string, because building a std::string from a null pointer is
// undefined.
inline void CaptureLine(std::int32_t level, const char* function, const char*, std::int32_t, const char* message) {
    Lines().push_back({level, function != nullptr ? function : "", message != nullptr ? message : ""});
}

// Counts exact matches by adding each comparison as 0 or 1: with the messages a, b, a the count of
// a is 2.
inline std::size_t CountLines(const std::string& text) {
    std::size_t n = 0;
    for (const LogLine& line : Lines())
        n += line.message == text;
    return n;
}

// Gives the first match or null. The pointer leads into the list, so it holds only until the next
// captured line or the next clear.
inline const LogLine* FindLine(const std::string& text) {
    for (const LogLine& line : Lines())
        if (line.message == text)
            return &line;
    return nullptr;
}

// A shape layer renderer that records each call (operation and layer) and then does
// what the map's renderer does.
class RecordingRenderer final : public LayerRenderer {
public:
    // Equality compares the layer by address, so two layers of one name are different calls.
    // GoogleTest finds PrintTo by itself and shows a failed comparison as, for example,
    // Create(plain).
    struct Call {
        std::string operation;
        ShapeLayer* layer;
        friend bool operator==(const Call&, const Call&) = default;
        friend void PrintTo(const Call& call, std::ostream* out) {
            *out << call.operation << "(" << (call.layer != nullptr ? call.layer->GetName() : "null") << ")";
        }
    };

    RecordingRenderer(const Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>& device,
                      const Core::Ptr<ZR::Renderers::GraphicsEngine::impl::Camera>& camera,
                      ZR::Renderers::Georeference::WorldGeoreferencer* georeferencer)
        : LayerRenderer(device, camera, georeferencer) {}

    // Drawing and committing do nothing and give fixed answers, so this renderer shows layer
    // bookkeeping but no pixels.
    void Draw() override {}
    bool CommitLayerObjectsWithMode(std::uint32_t) override { return true; }
    int CommitLayerObjectsFinal() override { return 0; }
    // The call is recorded before it is passed on, so it is listed ahead of whatever the base
    // class does in answer, and also when the base class refuses it.
    LayerObject* CreateLayerObject(ShapeLayer* layer) override {
        calls.push_back({"Create", layer});
        return LayerRenderer::CreateLayerObject(layer);
    }
    void ChangeToSupportLayer(ShapeLayer* layer) override {
        calls.push_back({"Support", layer});
        LayerRenderer::ChangeToSupportLayer(layer);
    }
    AppResult RemoveLayerObject(ShapeLayer* layer) override {
        calls.push_back({"Remove", layer});
        return LayerRenderer::RemoveLayerObject(layer);
    }
    AppResult MoveLayerUp(ShapeLayer* layer) override {
        calls.push_back({"Up", layer});
        return LayerRenderer::MoveLayerUp(layer);
    }
    AppResult MoveLayerDown(ShapeLayer* layer) override {
        calls.push_back({"Down", layer});
        return LayerRenderer::MoveLayerDown(layer);
    }
    AppResult SetForegroundLayer(ShapeLayer* layer) override {
        calls.push_back({"Foreground", layer});
        return LayerRenderer::SetForegroundLayer(layer);
    }

    // The layers of the regular objects in draw order.
    std::vector<ShapeLayer*> RegularLayers() const {
        std::vector<ShapeLayer*> layers;
        for (LayerObject* object : GetRegularObjects())
            layers.push_back(object->GetShapeLayer());
        return layers;
    }
    // After the drawing's Initialize these are the sketch layers, in the order polygon, point,
    // line.
    std::vector<ShapeLayer*> SupportLayers() const {
        std::vector<ShapeLayer*> layers;
        for (LayerObject* object : GetSupportObjects())
            layers.push_back(object->GetShapeLayer());
        return layers;
    }
    // Returns copies in call order, so the result outlives a later clear of the record.
    std::vector<Call> CallsOf(const std::string& operation) const {
        std::vector<Call> found;
        for (const Call& call : calls)
            if (call.operation == operation)
                found.push_back(call);
        return found;
    }

    std::vector<Call> calls;

private:
    // The private destructor keeps tests from placing a renderer on the stack or deleting it;
    // Core::Ptr holds it instead.
    ~RecordingRenderer() override = default;
};

// The drawing with its state open to the tests.
class TestDrawing final : public ShapeDrawingImpl {
public:
    using ShapeDrawingImpl::ApplySketchStyles;
    using ShapeDrawingImpl::attributeControlLayer;
    using ShapeDrawingImpl::centroidLayer;
    using ShapeDrawingImpl::drawnObject;
    using ShapeDrawingImpl::hoverPoints;
    using ShapeDrawingImpl::hoverSegments;
    using ShapeDrawingImpl::restrictionManager;
    using ShapeDrawingImpl::secondaryWidthLayer;
    using ShapeDrawingImpl::selectedPoints;
    using ShapeDrawingImpl::widthLayer;

    // The drawing and its action manager each keep this flag, so both are set together to stay in
    // agreement.
    void SetAutomaticValidation(bool on) {
        automaticValidation = on;
        actionManager.automaticValidation = on;
    }

private:
    ~TestDrawing() override = default;
};

// One device for the suite on an offscreen window; Mesa in software.
class DrawingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The environment has to be set before the window and the device exist; the last argument
        // replaces a value that is already there.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ZR.Drawing.Tests";
        RegisterClassExW(&wc);
        s_window = CreateWindowExW(0, u"ZR.Drawing.Tests", u"map", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                   nullptr, nullptr, nullptr);
        auto made = Core::MakeObject<ZR::Renderers::GraphicsEngine::impl::GraphicsDevice>();
        // A failure leaves s_device null without a message here; the assertion in SetUp then
        // reports it for each test.
        if (s_window != nullptr && made->InitializeGraphicsDevice(s_window, s_window) == S_OK)
            s_device = new Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>(made);
    }
    // The device goes before the window it was initialised with, and both pointers return to null
    // so that a following suite starts afresh.
    static void TearDownTestSuite() {
        delete s_device;
        s_device = nullptr;
        if (s_window != nullptr)
            DestroyWindow(s_window);
        s_window = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(s_device, nullptr) << "no graphics device";
        Lines().clear();
        // The earlier hook is kept so that TearDown can put it back.
        m_previous = Platform::Logger::SetLogHook(&CaptureLine);
        // One scene unit per world unit around the origin, the camera 512 units above it.
        camera = Core::MakeObject<ZR::Renderers::GraphicsEngine::impl::Camera>();
        camera->SetPosition(0.0, 0.0, -512.0);
        camera->LookAt({0.0, 0.0, -512.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
        camera->SetViewport(320, 240);
        georeferencer = Core::MakeObject<ZR::Renderers::Georeference::WorldGeoreferencer>(camera);
        georeferencer->SetOrigin({0.0, 0.0, 0.0});
        georeferencer->SetScale({1.0, 1.0, 1.0});
        drawing = Core::MakeObject<TestDrawing>();
    }
    // The hook is restored last, so lines logged while the objects are released still go to the
    // capture.
    void TearDown() override {
        drawing = nullptr;
        renderers.clear();
        georeferencer = nullptr;
        Platform::Logger::SetLogHook(m_previous);
    }

    // The fixture keeps a reference too, so tests can reach a renderer by index and it lives until
    // TearDown.
    Core::Ptr<RecordingRenderer> MakeRenderer() {
        auto renderer = Core::MakeObject<RecordingRenderer>(*s_device, camera, georeferencer.GetRaw());
        renderers.push_back(renderer);
        return renderer;
    }
    // The drawing initialised with count renderers, their set-up calls forgotten.
    void Initialize(std::size_t count) {
        // The loop at the end also clears renderers the test made itself with MakeRenderer. Their
        // layer objects stay; just the record of calls is emptied.
        std::vector<Core::Ptr<Core::IObject>> list;
        for (std::size_t i = 0; i < count; ++i)
            list.emplace_back(static_cast<Core::IObject*>(MakeRenderer().GetRaw()));
        drawing->Initialize(list);
        for (const auto& renderer : renderers)
            renderer->calls.clear();
    }

    static const Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>& DeviceOf() { return *s_device; }
    // Clears the 320 x 240 back buffer to black, runs the drawing calls in a scene and
    // reads the pixels back (A8R8G8B8, rows from the top).
    static std::vector<std::uint32_t> DrawScene(const std::function<void()>& draw) {
        IDirect3DDevice9* native = (*s_device)->GetNativeDevice();
        D3DVIEWPORT9 viewport{0, 0, 320, 240, 0.0f, 1.0f};
        native->SetViewport(&viewport);
        // Without a depth test the later drawing lies on top, without culling the winding of a
        // polygon does not matter, and without lighting the colours stay as given.
        native->SetRenderState(D3DRS_ZENABLE, 0);
        native->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        native->SetRenderState(D3DRS_LIGHTING, 0);
        native->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        native->BeginScene();
        draw();
        native->EndScene();
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        native->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        native->CreateOffscreenPlainSurface(320, 240, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        // The back buffer is copied into system memory, where it can be locked; this needs a
        // surface of the same size and format.
        native->GetRenderTargetData(back, copy);
        D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        std::vector<std::uint32_t> pixels(320 * 240);
        // Rows are copied one at a time because the pitch may be larger than the 320 * 4 = 1280
        // bytes of pixels in a row.
        for (int y = 0; y < 240; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * 320],
                        static_cast<const char*>(locked.pBits) + y * locked.Pitch, 320 * 4);
        copy->UnlockRect();
        // Both surfaces were handed out with a reference that is given back here.
        copy->Release();
        back->Release();
        return pixels;
    }

    static Core::Ptr<ShapeLayerImpl> Layer(std::int32_t type, const char* name) {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(type);
        layer->SetName(name);
        return layer;
    }
    static ShapeObjectImpl* Add(ShapeLayerImpl& layer, const std::vector<Point>& points) {
        return layer.AddShapeObject(std::span<const Point>(points));
    }
    // A closed ring of four points whose last repeats the first: Triangle(10, 0) runs (10, 0),
    // (14, 0), (10, 4), (10, 0). Tests that count points rely on the four.
    static std::vector<Point> Triangle(double x, double y) {
        return {{x, y, 0}, {x + 4, y, 0}, {x, y + 4, 1}, {x, y, 0}};
    }
    // The cast to the interface gives the pointer the drawing works with, so results can be
    // compared directly.
    static ShapeDrawingImpl::LayerPtr AsLayer(const Core::Ptr<ShapeLayerImpl>& layer) {
        return ShapeDrawingImpl::LayerPtr(static_cast<ZR::Interfaces::IShapeLayer*>(layer.GetRaw()));
    }
    static ShapeDrawingImpl::ObjectPtr AsObject(ShapeObjectImpl* object) {
        return ShapeDrawingImpl::ObjectPtr(static_cast<ZR::Interfaces::IShapeObject*>(object));
    }

    // Members are destroyed in reverse order, so this order also releases the drawing first and
    // the camera last.
    Core::Ptr<ZR::Renderers::GraphicsEngine::impl::Camera> camera;
    Core::Ptr<ZR::Renderers::Georeference::WorldGeoreferencer> georeferencer;
    std::vector<Core::Ptr<RecordingRenderer>> renderers;
    Core::Ptr<TestDrawing> drawing;

private:
    // Inline statics give one window and one device to the fixture and the fixtures derived from
    // it.
    static inline HWND s_window = nullptr;
    static inline Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>* s_device = nullptr;
    Platform::Logger::LogHook m_previous = nullptr;
};

} // namespace DrawingTesting
