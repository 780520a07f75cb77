// The shape view on a real X server: the colours of shapes selected in their layer in the
// light and the dark look, their plain look once deselected, a click on "Load More", and
// the pictures of both looks.

#include "ShapeViewControlInternal.h"

#include <gtest/gtest.h>

#include <UI/Theme.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <X11/keysym.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

using ZR::Spatial::Shape::impl::CreateShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::UI::Components::impl::ShapeViewControlImpl;
using ZR::UI::Components::impl::ShapeViewControlInternal;
using ZrTesting::PumpUntil;

namespace {

using Point = ShapeLayerImpl::Point;

// Shape i is a single point at (i, 2i, 0), so with a count of 3 the points are (0, 0, 0), (1, 2,
// 0) and (2, 4, 0), and no two shapes coincide.
Core::Ptr<ShapeLayerImpl> PointLayer(const char* name, int count) {
    auto layer = CreateShapeLayer(1);
    layer->SetName(name);
    for (int i = 0; i < count; ++i) {
        const Point point{static_cast<double>(i), 2.0 * i, 0.0};
        layer->AddShapeObject(std::span<const Point>(&point, 1));
    }
    return layer;
}

// The key goes through the X server, which delivers it according to the focus, so the caller must
// have put the focus in the right window first. Without the flush both events could wait in Xlib's
// buffer while the test polls for their effect.
void Press(::Display* display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

// The timer procedure is a plain function pointer and its lambda can capture nothing, so the
// callable travels through this variable. There is one slot: a second call before the timer fires
// replaces the first callable.
std::function<void()> g_inside;
// Call this before a call that blocks in its own message loop; the timer then fires inside that
// loop and the callable can act on the open window.
void WhenInsideLoop(std::function<void()> user) {
    g_inside = std::move(user);
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        // A timer repeats until it is killed. Killing it first keeps it from firing again if the
        // callable pumps messages.
        KillTimer(nullptr, id);
        // The slot is emptied before the callable runs, so the callable may itself register
        // another one without it being overwritten afterwards.
        auto run = std::move(g_inside);
        g_inside = nullptr;
        if (run)
            run();
    });
}

class ShapeViewOnX : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        // Under a window manager: a pop-up without a caption stands where it is put, unframed.
        StartXServer({.screen = "1280x1024x24", .fonts = ZR_TEST_FONTS_CONF});
    }
    // The layout is cleared while the panel's window still exists, and the base class comes last.
    // The null checks cover a test that ended before Build had made everything.
    void TearDown() override {
        if (m_layout)
            m_layout->Clear();
        m_layout = nullptr;
        Control = nullptr;
        if (Panel)
            DestroyWindow(Panel->GetHandle());
        Panel = nullptr;
        XServerTest::TearDown();
    }
    // The main program's sequence on a panel of 300 x 400.
    void Build(bool dark) {
        Panel = Core::MakeObject<UI::impl::BasicControlImpl>();
        Panel->CreateEx(0, u"Panel", WS_POPUP, 40, 40, 300, 400, nullptr);
        Control = ShapeViewControlImpl::CreateInstance("en");
        Control->SetDarkMode(dark);
        Control->Create(L"ShapeView");
        // Clearing every bit first makes the bits added next the whole style, whatever Create
        // chose.
        Control->RemoveStyle(0xFFFFFFFF);
        Control->AddStyle(0x50000000);
        Control->SetParent(Panel.GetRaw());
        m_layout = Core::MakeObject<UI::impl::StackLayoutImpl>(Panel.GetRaw());
        m_layout->Initialize();
        m_layout->AddControl(Control);
        Panel->Show(SW_SHOW);
        m_layout->Update();
        Native = ZRUser_GetNativeWindow(Panel->GetHandle());
    }
    // The cast is unchecked: it relies on CreateInstance returning a ShapeViewControlInternal, and
    // on Build having run.
    CMirelShapeView& View() { return static_cast<ShapeViewControlInternal&>(*Control.GetRaw()).GetView(); }
    // The colours of the tree's part of the window, as 0xRRGGBB.
    std::set<std::uint32_t> TreeColours() {
        // Without a screenshot the set stays empty. A poll for a colour then simply tries again,
        // but a test for a colour's absence must also ask for one that is present.
        std::set<std::uint32_t> colours;
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, Native);
        if (shot == nullptr)
            return colours;
        RECT tree{};
        GetWindowRect(View().GetTree().m_hWnd, &tree);
        RECT panel{};
        GetWindowRect(Panel->GetHandle(), &panel);
        // Both rectangles are in screen coordinates and the picture starts at the panel's corner,
        // so the panel's origin is subtracted: with the panel at 40, a tree edge at screen x 40 is
        // column 0.
        for (int y = tree.top - panel.top; y < tree.bottom - panel.top; ++y)
            for (int x = tree.left - panel.left; x < tree.right - panel.left; ++x)
                colours.insert(ZrTesting::PixelOf(shot, x, y));
        cairo_surface_destroy(shot);
        return colours;
    }
    // Each poll takes a new screenshot, because painting follows a change only after messages have
    // been handled.
    bool Shows(std::uint32_t colour) {
        return PumpUntil([&] { return TreeColours().count(colour) != 0; });
    }
    // The condition looks only at the clock, so messages go on being handled for 300 ms. Shows
    // returns at the first matching pixel, when the rest of the window may still be unpainted; a
    // picture comparison needs all of it.
    void Settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    Core::Ptr<UI::impl::BasicControlImpl> Panel;
    Core::Ptr<ShapeViewControlImpl> Control;
    ::Window Native = 0;

private:
    Core::Ptr<UI::impl::StackLayoutImpl> m_layout;
};

} // namespace

TEST_F(ShapeViewOnX, ASelectedShapeIsMarkedInTheLightLookUntilDeselected) {
    Build(false);
    auto layer = PointLayer("Poles", 3);
    layer->SelectShapeObject(layer->GetShapeObjectAt(std::uint64_t{1}), false);
    Control->AddLayer(layer.GetRaw(), true);
    ASSERT_TRUE(Shows(0xB9D4EB));
    EXPECT_TRUE(Shows(0xAD3098));
    Settle();
    ZrTesting::ExpectLooksLike(m_display, Native, ZR_TEST_PICTURES "/shape-view-light.png");

    layer->DeselectShapeObject(layer->GetShapeObjectAt(std::uint64_t{1}));
    // The shape is deselected directly in the layer, so the test asks for the tree's repaint
    // itself.
    InvalidateRect(View().GetTree().m_hWnd, nullptr, TRUE);
    EXPECT_TRUE(PumpUntil([&] {
        // The third colour guards the other two: an empty set from a failed screenshot would
        // satisfy both absences.
        const auto colours = TreeColours();
        return colours.count(0xB9D4EB) == 0 && colours.count(0xAD3098) == 0 && colours.count(0xE6E6E6) != 0;
    }));
}

TEST_F(ShapeViewOnX, ASelectedShapeIsMarkedInTheDarkLook) {
    Build(true);
    auto layer = PointLayer("Poles", 3);
    layer->SelectShapeObject(layer->GetShapeObjectAt(std::uint64_t{1}), false);
    Control->AddLayer(layer.GetRaw(), true);
    ASSERT_TRUE(Shows(0x1D1D1D));
    EXPECT_TRUE(Shows(0x7AC1FF));
    EXPECT_TRUE(Shows(0x303030));
    Settle();
    ZrTesting::ExpectLooksLike(m_display, Native, ZR_TEST_PICTURES "/shape-view-dark.png");
}

TEST_F(ShapeViewOnX, AClickOnLoadMoreListsTheNextBatch) {
    Build(false);
    auto layer = PointLayer("Poles", 1200);
    Control->AddLayer(layer.GetRaw(), true);
    CTreeCtrl& tree = View().GetTree();
    HTREEITEM root = tree.GetRootItem();
    HTREEITEM more = nullptr;
    // The loop ends on the root's last child, which is where the "Load More" row is expected; the
    // text check below confirms it.
    for (HTREEITEM item = tree.GetChildItem(root); item != nullptr; item = tree.GetNextSiblingItem(item))
        more = item;
    ASSERT_NE(more, nullptr);
    ASSERT_EQ(tree.GetItemText(more).ToUtf8(), "    Load More...");
    // The row lies far below the visible part of a panel 400 high. It has to be scrolled in, and
    // the scrolling finished, before its rectangle is read for the click.
    tree.EnsureVisible(more);
    Settle();
    RECT rect{};
    ASSERT_TRUE(tree.GetItemRect(more, &rect, TRUE));
    // TRUE above asks for the rectangle of the text alone, so its middle lies on the label. It is
    // in the tree's client coordinates, while the click needs screen ones.
    POINT at{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(tree.m_hWnd, &at);
    ZrTesting::ClickAt(m_display, at.x, at.y);
    ASSERT_TRUE(PumpUntil([&] { return View().CountShapeItems() == 1002; }));
    std::string last;
    // The rows are walked afresh after the click, skipping the "Load More" row, so that the last
    // shape's text remains. With 1002 of 1200 shapes listed 198 are left, hence one such row
    // still.
    for (HTREEITEM item = tree.GetChildItem(root); item != nullptr; item = tree.GetNextSiblingItem(item)) {
        const std::string text = tree.GetItemText(item).ToUtf8();
        if (text != "    Load More...")
            last = text;
    }
    EXPECT_EQ(last, "Point 1002: (1) [1]");
    EXPECT_EQ(View().CountLoadMoreItems(), 1u);
}

TEST_F(ShapeViewOnX, TheTextEditorPopsUpAtThePointerInsideTheScreen) {
    Build(false);
    struct Case {
        int X, Y;
        int Left, Top; // -1: not checked
    };
    // The right edge at the pointer, the top at it; moved right where it would leave the
    // screen on the left (this window system does not tell the screen's size for the rest).
    const Case cases[] = {{1000, 80, 1000 - 800, 80}, {100, 80, 0, 80}, {1100, 900, 1100 - 800, -1}};
    // A window under the whole screen, so that the pointer is seen wherever it goes.
    auto cover = Core::MakeObject<UI::impl::BasicControlImpl>();
    cover->CreateEx(0, u"Cover", WS_POPUP, 0, 0, 1280, 1024, nullptr);
    cover->Show(SW_SHOW);
    Settle();
    for (const Case& c : cases) {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), c.X, c.Y, CurrentTime);
        XFlush(m_display);
        // The motion reaches the window system some time after the request. The editor is placed
        // by the pointer, so opening it earlier could use the previous case's position.
        ASSERT_TRUE(PumpUntil([&] {
            POINT pointer{};
            GetCursorPos(&pointer);
            return pointer.x == c.X && pointer.y == c.Y;
        }));
        auto editor = Core::MakeObject<ZR::UI::Components::impl::TextEditorWindowImpl>();
        editor->Create(u"Edit...", 800, 600);
        RECT frame{};
        bool popup = false;
        // Registered before EditTextInPopup, which returns only once the editor is closed. Frame
        // and style are read in here, while the window still exists, and command 1 then saves and
        // ends the loop.
        WhenInsideLoop([&] {
            GetWindowRect(editor->GetHandle(), &frame);
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(editor->GetHandle(), GWL_STYLE));
            // WS_CAPTION consists of two bits, one of them WS_BORDER, so the whole mask is
            // compared: a window with just a border does not count as captioned.
            popup = (style & WS_POPUP) != 0 && (style & WS_CAPTION) != WS_CAPTION;
            SetWindowTextW(editor->GetEditor()->GetHandle(), u"{\"b\": 2}");
            SendMessageW(editor->GetHandle(), WM_COMMAND, 1, 0);
        });
        const auto edited = View().EditTextInPopup(editor, "{\"a\": 1}");
        ASSERT_TRUE(edited.has_value());
        EXPECT_EQ(*edited, "{\"b\": 2}");
        EXPECT_TRUE(popup);
        EXPECT_GE(frame.left, 0) << c.X;
        EXPECT_GE(frame.top, 0) << c.X;
        EXPECT_LE(frame.right, 1280) << c.X;
        // With a width of 800, a pointer at 1000 gives 200 and one at 1100 gives 300; at 100 the
        // result would be -700 and becomes 0.
        EXPECT_EQ(frame.left, c.Left) << c.X;
        if (c.Top >= 0) {
            EXPECT_EQ(frame.top, c.Top) << c.X;
        }
    }
    // An empty editor reference is refused.
    EXPECT_THROW(View().EditTextInPopup(nullptr, "x"), std::runtime_error);
    // TearDown knows only the panel, so the test destroys this window itself.
    DestroyWindow(cover->GetHandle());
}

TEST_F(ShapeViewOnX, KeysMoveTheFocusBetweenTreeAndGrid) {
    Build(false);
    auto layer = PointLayer("Poles", 3);
    Control->AddLayer(layer.GetRaw(), true);
    CTreeCtrl& tree = View().GetTree();
    HWND grid = View().GetGrid().m_hWnd;
    RECT rect{};
    ASSERT_TRUE(tree.GetItemRect(tree.GetRootItem(), &rect, TRUE));
    POINT at{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(tree.m_hWnd, &at);
    // The click gives the tree the focus to start from. Every key after it waits for the focus to
    // arrive, since the next key goes to whichever window holds it: Tab crosses in both
    // directions, Return goes from tree to grid and Escape back.
    ZrTesting::ClickAt(m_display, at.x, at.y);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == tree.m_hWnd; }));
    Press(m_display, XK_Tab);
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == grid; }));
    Press(m_display, XK_Escape);
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == tree.m_hWnd; }));
    Press(m_display, XK_Return);
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == grid; }));
    Press(m_display, XK_Tab);
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == tree.m_hWnd; }));
}
