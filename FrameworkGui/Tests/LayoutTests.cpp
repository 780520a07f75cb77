/*
 * Checks how a stack layout divides its space and how dragging a splitter changes the size rules
 * of its neighbours. The tests put real child windows into a visible host, let the layout arrange
 * them, and read the positions back in the parent's client coordinates. Splitter tests send mouse
 * messages to the host window, then compare rules, which are in units, with bands, which are in
 * pixels. At 96 dpi one scaled unit is one pixel.
 */
#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using UI::SizeRule;
using UI::impl::BasicControlImpl;
using UI::impl::StackLayoutImpl;

// Owns a visible parent window and the controls placed in it. Children keeps a reference to each
// control, because Child() hands out only the bare handle.
struct Host {
    Core::Ptr<BasicControlImpl> Parent = Core::MakeObject<BasicControlImpl>();
    std::vector<Core::Ptr<BasicControlImpl>> Children;

    Host(int width, int height) {
        Parent->CreateEx(0, u"Host", WS_POPUP, 0, 0, width, height, nullptr);
        Parent->SetSize(width, height);
        // Entries of windows that cannot be seen take no space.
        ShowWindow(Parent->GetHandle(), SW_SHOW);
    }
    // The child controls are let go while their parent still exists. The IsWindow check skips a
    // parent window that is already gone.
    ~Host() {
        Children.clear();
        if (IsWindow(Parent->GetHandle()))
            DestroyWindow(Parent->GetHandle());
    }
    HWND Child() {
        auto child = Core::MakeObject<BasicControlImpl>();
        child->Create(Parent->GetHandle(), 10, 10);
        Children.push_back(child);
        return child->GetHandle();
    }
};

// GetWindowRect answers in screen coordinates, while layouts place windows in the client area of
// the parent. The 2 maps both corners, as a RECT is laid out as two POINTs.
RECT PlaceOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

struct Band {
    int Offset, Size;
};

Band VerticalBand(HWND window) {
    const RECT r = PlaceOf(window);
    return {r.top, r.bottom - r.top};
}

Band HorizontalBand(HWND window) {
    const RECT r = PlaceOf(window);
    return {r.left, r.right - r.left};
}

TEST(StackLayout, ScaledAndWeightedEntriesShareTheHeight) {
    struct Case {
        int Dpi;
        std::vector<Band> Expected;
    };
    // At 96 dpi the fixed entry takes 20 and leaves 480 for weights 1 and 3, so 120 and 360. At
    // 144 dpi it takes 30 and leaves 470: a unit is 117.5, which gives 118 and 352.5 rounded to
    // 353. Sizes are rounded one by one, so the bands end at 501, one pixel past the height.
    for (const Case& c : {Case{96, {{0, 20}, {20, 120}, {140, 360}}}, Case{144, {{0, 30}, {30, 118}, {148, 353}}}}) {
        Host host(200, 500);
        auto layout = Core::MakeObject<StackLayoutImpl>(c.Dpi);
        const HWND a = host.Child(), b = host.Child(), d = host.Child();
        layout->AddWindowSized(a, UI::Scaled, 20);
        // An entry added without a rule counts as weight 1.
        layout->AddWindow(b);
        layout->AddWindowSized(d, UI::Weight, 3);
        layout->ArrangeDirect(0, 0, 200, 500, nullptr);
        const HWND windows[] = {a, b, d};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(VerticalBand(windows[i]).Offset, c.Expected[i].Offset) << c.Dpi << " entry " << i;
            EXPECT_EQ(VerticalBand(windows[i]).Size, c.Expected[i].Size) << c.Dpi << " entry " << i;
        }
    }
}

TEST(StackLayout, SizeRulesRoundAndTakeFractionsFromTheWeights) {
    auto layout = Core::MakeObject<StackLayoutImpl>(96);
    Host host(1000, 100);
    layout->SetOrientation(UI::Horizontal);
    // 25 px for two weights: a unit of 12.5 px rounds half up to 13.
    const HWND a = host.Child(), b = host.Child();
    layout->AddWindowSized(a, UI::Weight, 1);
    layout->AddWindowSized(b, UI::Pixels, 975);
    auto spacer = Core::MakeObject<UI::impl::EmptyLayoutImpl>();
    // An empty layout takes its share like a window does; without it the first entry would get all
    // 25 pixels.
    layout->AddLayoutSized(spacer, UI::Weight, 1);
    layout->ArrangeDirect(0, 0, 1000, 100, nullptr);
    EXPECT_EQ(HorizontalBand(a).Size, 13);
    EXPECT_EQ(HorizontalBand(b).Offset, 13);

    // A fraction of the whole, taken with the fixed sizes wherever it stands.
    auto second = Core::MakeObject<StackLayoutImpl>(96);
    second->SetOrientation(UI::Horizontal);
    const HWND w = host.Child(), f = host.Child(), p = host.Child();
    second->AddWindow(w);
    // 0.3 of the full 1000 is 300, not 0.3 of what the other entries leave. With the fixed 100
    // taken as well, 600 remain for the weighted entry in front.
    second->AddWindowSized(f, UI::Fraction, 0.3);
    second->AddWindowSized(p, UI::Pixels, 100);
    second->ArrangeDirect(0, 0, 1000, 100, nullptr);
    EXPECT_EQ(HorizontalBand(w).Size, 600);
    EXPECT_EQ(HorizontalBand(f).Offset, 600);
    EXPECT_EQ(HorizontalBand(f).Size, 300);
    EXPECT_EQ(HorizontalBand(p).Offset, 900);

    auto bad = Core::MakeObject<StackLayoutImpl>(96);
    // Adding an entry of unknown kind is accepted; the exception comes when the layout is
    // arranged.
    bad->AddWindowSized(host.Child(), 7, 1);
    EXPECT_THROW(bad->ArrangeDirect(0, 0, 10, 10, nullptr), std::logic_error);
}

TEST(StackLayout, HiddenEntriesTakeNoSpaceAndMarginsApplyInsideEachSlot) {
    Host host(300, 300);
    auto layout = Core::MakeObject<StackLayoutImpl>(96);
    const HWND hidden = host.Child(), shown = host.Child();
    ShowWindow(hidden, SW_HIDE);
    auto hiddenLayout = Core::MakeObject<StackLayoutImpl>(96);
    hiddenLayout->AddWindow(host.Child());
    hiddenLayout->SetVisible(false);
    // The two hidden entries ask for 50 and 70 pixels. If they counted, the visible one would
    // start 120 pixels lower.
    layout->AddWindowSized(hidden, UI::Pixels, 50);
    layout->AddLayoutSized(hiddenLayout, UI::Pixels, 70);
    layout->AddWindowSized(shown, UI::Pixels, 30);
    // Left 10 and right 1 narrow the slot from 200 to 189; top 1 and bottom 2 cut its height from
    // 30 to 27. The slot itself keeps its 30 pixels.
    layout->SetMargins(10, 1, 1, 2);
    layout->ArrangeDirect(5, 7, 200, 300, nullptr);
    const RECT r = PlaceOf(shown);
    EXPECT_EQ(r.left, 5 + 10);
    EXPECT_EQ(r.top, 7 + 1);
    EXPECT_EQ(r.bottom - r.top, 27);
    EXPECT_EQ(r.right - r.left, 200 - 11);
}

// A host of 200 by 400 with an upper window, one or two splitters and a lower window, already
// arranged. Window must stay declared first: members are initialised in declaration order, and the
// other three are built from it.
struct SplitterFixture {
    Host Window{200, 400};
    UI::StackLayout Layout;
    HWND Upper, Lower;

    explicit SplitterFixture(int dpi, double upper = 100, double lower = 100, bool twoBands = false)
        : Layout(UI::Control(Window.Parent), UI::Vertical), Upper(Window.Child()), Lower(Window.Child()) {
        Layout->SetDpi(dpi);
        Layout->AddWindowSized(Upper, UI::Scaled, upper);
        // The bar is 6 units thick, and each neighbour keeps at least 3 units.
        Layout->AddSplitter({6, UI::Scaled}, {3, UI::Scaled}, {3, UI::Scaled});
        if (twoBands)
            Layout->AddSplitter({6, UI::Scaled}, {3, UI::Scaled}, {3, UI::Scaled});
        Layout->AddWindowSized(Lower, UI::Scaled, lower);
        Layout->Update();
    }
    UI::impl::SplitterControllerImpl& Controller() {
        return *dynamic_cast<UI::impl::SplitterControllerImpl*>(Layout->GetSplitterController());
    }
    // Coordinates are in the parent's client area. SendMessageW returns after the message is
    // handled, so a test can check the state right away. No button flags are passed in wParam.
    void Send(UINT message, int x, int y) { SendMessageW(Window.Parent->GetHandle(), message, 0, MAKELPARAM(x, y)); }
};

TEST(SplitterLayout, ADragAtDoubleDpiMovesHalfAsManyUnits) {
    SplitterFixture f(192);
    ASSERT_EQ(f.Controller().GetSplitterCount(), 1u);
    // At 192 dpi a unit is two pixels: the upper 100 units end at 200, and the bar of 6 units
    // reaches 212.
    const RECT band = f.Controller().GetSplitterRect(0);
    EXPECT_EQ(band.top, 200);
    EXPECT_EQ(band.bottom, 212);
    f.Send(WM_LBUTTONDOWN, 50, 205);
    EXPECT_TRUE(f.Controller().IsDragging());
    EXPECT_EQ(GetCapture(), f.Window.Parent->GetHandle());
    EXPECT_NE(f.Controller().GetSplittingWindow(), nullptr);
    f.Send(WM_MOUSEMOVE, 50, 245);
    f.Send(WM_LBUTTONUP, 50, 245);
    EXPECT_FALSE(f.Controller().IsDragging());
    // The pointer went from 205 to 245, which is 40 pixels or 20 units. The upper entry gains what
    // the lower one loses, so their sum stays 200.
    EXPECT_EQ(f.Layout->GetRule(0).value, 120);
    EXPECT_EQ(f.Layout->GetRule(2).value, 80);
    EXPECT_EQ(GetCapture(), nullptr);
    // The new rules are applied at once.
    EXPECT_EQ(VerticalBand(f.Upper).Size, 240);
}

TEST(SplitterLayout, LimitsStopTheBarAtTheNeighboursMinimum) {
    SplitterFixture f(96, 100, 20);
    // The limits say how far the bar can move up and down: 100 - 3 = 97 and 20 - 3 = 17.
    EXPECT_EQ(f.Controller().GetLimits(0), (std::pair<int, int>(97, 17)));
    f.Send(WM_LBUTTONDOWN, 50, 102);
    // The pointer travels 288 pixels, but the bar stops after 17, which leaves the lower entry at
    // its minimum of 3.
    f.Send(WM_LBUTTONUP, 50, 390);
    EXPECT_EQ(f.Layout->GetRule(0).value, 117);
    EXPECT_EQ(f.Layout->GetRule(2).value, 3);

    // A minimum larger than the neighbour gives a limit of 0, never a negative one.
    SplitterFixture g(96, 2, 100);
    EXPECT_EQ(g.Controller().GetLimits(0).first, 0);
    EXPECT_THROW(g.Controller().GetLimits(1), std::out_of_range);
}

TEST(SplitterLayout, TwoSplittersInARowActAsOne) {
    SplitterFixture f(96, 100, 100, true);
    ASSERT_EQ(f.Controller().GetSplitterCount(), 1u);
    const RECT band = f.Controller().GetSplitterRect(0);
    EXPECT_EQ(band.top, 100);
    EXPECT_EQ(band.bottom, 112);
    f.Send(WM_LBUTTONDOWN, 50, 110);
    f.Send(WM_LBUTTONUP, 50, 100);
    EXPECT_EQ(f.Layout->GetRule(0).value, 90);
    // The lower window is entry 3 here because each of the two splitters has an entry of its own.
    // The drag of 10 pixels upwards skips both and changes only the windows around them.
    EXPECT_EQ(f.Layout->GetRule(3).value, 110);
}

TEST(SplitterLayout, MouseOutsideASplitterStartsNoDrag) {
    SplitterFixture f(96);
    // At 96 dpi the bar covers 100 to 106, so 20 lies above it and 102 further down hits it.
    f.Send(WM_LBUTTONDOWN, 50, 20);
    EXPECT_FALSE(f.Controller().IsDragging());
    EXPECT_EQ(GetCapture(), nullptr);
    f.Send(WM_LBUTTONUP, 50, 30);
    EXPECT_EQ(f.Layout->GetRule(0).value, 100);
    // Losing the capture ends a drag without moving anything.
    f.Send(WM_LBUTTONDOWN, 50, 102);
    EXPECT_TRUE(f.Controller().IsDragging());
    SendMessageW(f.Window.Parent->GetHandle(), WM_CAPTURECHANGED, 0, 0);
    EXPECT_FALSE(f.Controller().IsDragging());
    // Sending WM_CAPTURECHANGED by hand does not itself release the capture, so it is given up
    // here and cannot reach the next test.
    ReleaseCapture();
}

TEST(StackLayout, EntriesAreReplacedFoundAndRemoved) {
    Host host(100, 100);
    auto layout = Core::MakeObject<StackLayoutImpl>(120);
    const HWND a = host.Child();
    layout->AddWindow(a);
    // Adding the same window again changes its rule and does not make a second entry.
    layout->AddWindowSized(a, UI::Pixels, 5);
    EXPECT_EQ(layout->GetEntryCount(), 1u);
    EXPECT_EQ(layout->GetRule(0).kind, UI::Pixels);
    auto child = Core::MakeObject<StackLayoutImpl>(96);
    layout->AddLayout(child);
    // The child layout takes over the dpi of the layout it is added to, 120 in place of its own
    // 96.
    EXPECT_EQ(child->GetDpi(), 120);
    EXPECT_EQ(layout->IndexOfLayout(child.Get()), 1);
    // Returns the index of the changed entry, or -1 for a layout that is not in the stack.
    EXPECT_EQ(layout->SetLayoutSize(child.Get(), UI::Scaled, 4), 1);
    auto stranger = Core::MakeObject<StackLayoutImpl>(96);
    EXPECT_EQ(layout->SetLayoutSize(stranger.Get(), UI::Scaled, 4), -1);
    layout->RemoveWindow(a);
    EXPECT_EQ(layout->GetEntryCount(), 1u);
    // Indexes outside the stack are ignored. One entry is left after the removal, so -1 and 5 name
    // no neighbour and its value stays 4.
    layout->MoveSplit(-1, 0, 10);
    layout->MoveSplit(0, 5, 10);
    EXPECT_EQ(layout->GetRule(0).value, 4);
    layout->Clear();
    EXPECT_EQ(layout->GetEntryCount(), 0u);
}

} // namespace
