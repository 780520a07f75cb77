// The shape view: its texts, the control and its factory, the tree's filling in batches,
// the operations that fill and empty it, the handler's notifications and the keys between
// tree, grid and editor, on the window system's offscreen back end.

#include "ShapeViewControlInternal.h"

#include <gtest/gtest.h>

#include <Core/ObjectImpl.h>
#include <Core/Utf.h>
#include <Data/ExportsSchema.h>
#include <Data/JsonDocument.h>
#include <Data/Schema.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <UI/Theme.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ShapeHooks.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using ZR::Spatial::Shape::impl::CreateShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using ZR::UI::Components::IShapeViewControlHandler;
using ZR::UI::Components::SelectionZoomType;
using ZR::UI::Components::ShapeViewControl;
using ZR::UI::Components::impl::ShapeViewControlImpl;
using ZR::UI::Components::impl::ShapeViewControlInternal;

namespace {

using Point = ShapeLayerImpl::Point;

std::string Utf8(const CString& text) { return text.ToUtf8(); }

// A row's value as the grid shows it: texts as they stand, reals in "%.6f".
std::string ValueText(const CMFCPropertyGridProperty* row) {
    // A type other than text or real prints its number, so a row of an unexpected type fails a
    // comparison with a readable text instead of showing a wrong value. A 32-bit integer reads as
    // <vt 3>.
    const COleVariant& value = row->GetValue();
    if (value.vt == VT_BSTR)
        return Utf8(CString(value.bstrVal));
    if (value.vt == VT_R8) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6f", value.dblVal);
        return buffer;
    }
    return "<vt " + std::to_string(value.vt) + ">";
}

// Presses Enter on the next message box shown and keeps its text.
std::vector<std::u16string>& BoxTexts() {
    // A timer callback gets no pointer of its own, so the texts have to live where the callback
    // and the tests both reach them. They outlast a single test: clear the list before counting.
    static std::vector<std::u16string> texts;
    return texts;
}
void AnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
    // This runs on a timer inside the message box's own loop, as the code that opened the box is
    // blocked until it closes. The tests therefore start the timer first and then do what opens
    // the box. Ticks that find no popup with a label of identifier 0 in front do nothing and wait
    // for the next one.
    HWND box = GetForegroundWindow();
    if (box == nullptr || (GetWindowLongPtrW(box, GWL_STYLE) & WS_POPUP) == 0 || GetDlgItem(box, 0) == nullptr)
        return;
    // The timer stops before the key is sent, so one timer answers one box. A timer whose box does
    // not come keeps ticking and would answer a later one, so start it just where a box is
    // expected.
    KillTimer(nullptr, id);
    HWND label = GetDlgItem(box, 0);
    // The buffer has room for the terminating null; the second resize cuts the text to the
    // characters really copied.
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(label, text.data(), static_cast<int>(text.size()))));
    BoxTexts().push_back(std::move(text));
    ZRUser_InjectKey(box, 36, TRUE);
    ZRUser_InjectKey(box, 36, FALSE);
}

// The grid's page: "Group" lines and "  Name = value" lines under them, read-only rows marked "(ro)".
std::vector<std::string> Page(const CMFCPropertyGridCtrl& grid) {
    // Two levels are printed, the groups and their direct rows, which is enough for the point and
    // part pages. Rows nested deeper do not appear here; AllRows below lists those.
    std::vector<std::string> lines;
    for (int g = 0; g < grid.GetPropertyCount(); ++g) {
        const CMFCPropertyGridProperty* group = grid.GetProperty(g);
        lines.push_back(Utf8(CString(group->GetName())));
        for (int r = 0; r < group->GetSubItemsCount(); ++r) {
            const CMFCPropertyGridProperty* row = group->GetSubItem(r);
            lines.push_back("  " + Utf8(CString(row->GetName())) + " = " + ValueText(row) +
                            (row->IsEnabled() ? "" : " (ro)"));
        }
    }
    return lines;
}

// Each notification becomes one line of text, so a test can compare the whole sequence and catch
// extra, missing and reordered calls in one step. Indices are written as they arrive: "point 1 2
// 1" is part index 1, point index 2 and zoom 1. The fixture holds the recorder as a member and the
// control gets a plain pointer to it, so the handler is taken off the control in TearDown.
class Recorder final : public Core::impl::ObjectImpl<IShapeViewControlHandler> {
public:
    std::vector<std::string> Calls;
    std::vector<ShapeViewControlImpl*> Controls;
    ShapeObjectImpl* LastShape = nullptr;

    // Controls and Calls grow together, so an entry in one belongs to the entry at the same place
    // in the other.
    void Note(ShapeViewControlImpl* control, std::string call) {
        Controls.push_back(control);
        Calls.push_back(std::move(call));
    }
    void OnViewEvent(ShapeViewControlImpl* c) override { Note(c, "event"); }
    void OnViewEmptied(ShapeViewControlImpl* c) override { Note(c, "emptied"); }
    void OnSelectionCleared(ShapeViewControlImpl* c) override { Note(c, "cleared"); }
    void OnShapeSelected(ShapeViewControlImpl* c, ShapeObjectImpl* shape, SelectionZoomType zoom) override {
        LastShape = shape;
        // The position counts from zero; adding one gives the number in the tree's label, so
        // "shape 2" belongs to the item "LineStringZ 2" or "Point 2".
        Note(c, "shape " + std::to_string(shape->Position + 1) + " " + std::to_string(static_cast<int>(zoom)));
    }
    void OnLayerSelected(ShapeViewControlImpl* c, ShapeLayerImpl* layer, SelectionZoomType zoom) override {
        Note(c, std::string("layer ") + layer->GetName() + " " + std::to_string(static_cast<int>(zoom)));
    }
    void OnShapeModified(ShapeViewControlImpl* c, ShapeObjectImpl*) override { Note(c, "modified"); }
    void OnPartSelected(ShapeViewControlImpl* c, ShapeObjectImpl*, std::int32_t part, SelectionZoomType zoom) override {
        Note(c, "part " + std::to_string(part) + " " + std::to_string(static_cast<int>(zoom)));
    }
    void OnPointSelected(ShapeViewControlImpl* c, ShapeObjectImpl*, std::int32_t part, std::int32_t point,
                         SelectionZoomType zoom) override {
        Note(c, "point " + std::to_string(part) + " " + std::to_string(point) + " " +
                    std::to_string(static_cast<int>(zoom)));
    }
};

// A layer of `count` shapes, each a point at (i, 2i, type-dependent z).
Core::Ptr<ShapeLayerImpl> PointLayer(const char* name, int count, std::int32_t type = 1) {
    auto layer = CreateShapeLayer(type);
    layer->SetName(name);
    for (int i = 0; i < count; ++i) {
        // The z is 5 when the type has the 0x1000 bit and 0 otherwise. That matters because the
        // labels go by the heights found, not just by the layer's type: type 1 gives "Point" and
        // 0x1001 gives "PointZ".
        const Point point{static_cast<double>(i), 2.0 * i, (type & 0x1000) != 0 ? 5.0 : 0.0};
        layer->AddShapeObject(std::span<const Point>(&point, 1));
    }
    return layer;
}

class ShapeView : public ::testing::Test {
protected:
    // The order matters. The colours are fixed by Create, so the dark mode comes before it. The
    // styles are cleared and set to a visible child while there is no parent yet, and SetParent
    // then shows the window. The handler comes last, so nothing that happens during the setup is
    // recorded.
    void SetUp() override {
        m_panel = Core::MakeObject<::UI::impl::BasicControlImpl>();
        m_panel->Create(u"Panel", 400, 600);
        ShowWindow(m_panel->GetHandle(), SW_SHOW);
        Control = ShapeViewControlImpl::CreateInstance("en");
        Control->SetDarkMode(false);
        Control->Create(L"ShapeView");
        Control->RemoveStyle(0xFFFFFFFF);
        Control->AddStyle(0x50000000);
        Control->SetParent(m_panel.GetRaw());
        m_layout = Core::MakeObject<::UI::impl::StackLayoutImpl>(m_panel.GetRaw());
        m_layout->Initialize();
        m_layout->AddControl(Control);
        m_layout->Update();
        Control->SetHandler(&Handler);
    }
    // Taken down in the reverse order: first the handler, so that emptying the view reports to
    // nobody, then the layout that refers to the control, then the control, and last the panel
    // window that contained it.
    void TearDown() override {
        Control->SetHandler(nullptr);
        m_layout->Clear();
        m_layout = nullptr;
        Control = nullptr;
        DestroyWindow(m_panel->GetHandle());
        m_panel = nullptr;
    }
    // The factory returns the public class, while the object behind it is the internal one. The
    // cast gives the tests the adapter, the tree and the editor's state.
    ShapeViewControlInternal& Internal() { return static_cast<ShapeViewControlInternal&>(*Control.GetRaw()); }
    CMirelShapeView& View() { return Internal().GetView(); }
    CTreeCtrl& Tree() { return View().GetTree(); }

    // Direct children only, in display order. A layer that has not been expanded gives one empty
    // text, its placeholder, so a size of 1 does not mean that one shape is listed.
    std::vector<std::string> Children(HTREEITEM parent) {
        std::vector<std::string> texts;
        for (HTREEITEM item = Tree().GetChildItem(parent); item != nullptr; item = Tree().GetNextSiblingItem(item))
            texts.push_back(Utf8(Tree().GetItemText(item)));
        return texts;
    }
    std::vector<std::string> Roots() { return Children(TVI_ROOT); }
    // An index past the end gives null and not the last item. Passing that on makes the tree calls
    // fail, which usually means that the parent was not expanded first.
    HTREEITEM Child(HTREEITEM parent, std::size_t index) {
        HTREEITEM item = Tree().GetChildItem(parent);
        for (std::size_t i = 0; i < index && item != nullptr; ++i)
            item = Tree().GetNextSiblingItem(item);
        return item;
    }
    // While more shapes remain to be listed, the last child is the "Load More" item, so choosing
    // this one is how the tests ask for the next batch.
    HTREEITEM LastChild(HTREEITEM parent) {
        HTREEITEM last = nullptr;
        for (HTREEITEM item = Tree().GetChildItem(parent); item != nullptr; item = Tree().GetNextSiblingItem(item))
            last = item;
        return last;
    }

    Recorder Handler;
    Core::Ptr<ShapeViewControlImpl> Control;
    ::UI::impl::BasicControlImpl& Panel() { return *m_panel.GetRaw(); }

private:
    Core::Ptr<::UI::impl::BasicControlImpl> m_panel;
    Core::Ptr<::UI::impl::StackLayoutImpl> m_layout;
};

} // namespace

// ---- the texts

TEST(ShapeViewTexts, EveryRowInEnglishAndSlovenian) {
    // A row of the case file holds the number, the key, the English and the Slovenian text. Each
    // text is asked for by number and, for English, by key as well, so the two lookups cannot
    // drift apart; the wide form is compared with the converted UTF-8 text. A text added to the
    // table needs its row here and the count raised.
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("ShapeView") / "texts.cases");
    ASSERT_EQ(cases.size(), 113u);
    const TextCatalog english("en");
    const TextCatalog slovenian("sl");
    for (const auto& line : cases) {
        ASSERT_EQ(line.Fields.size(), 4u) << line.Where();
        const auto id = static_cast<TextId>(std::stoi(line.Fields[0]));
        EXPECT_EQ(TextCatalog::KeyOf(id), line.Fields[1]) << line.Where();
        EXPECT_EQ(english.Translate(id), line.Fields[2]) << line.Where();
        EXPECT_EQ(english.Translate(line.Fields[1]), line.Fields[2]) << line.Where();
        EXPECT_EQ(slovenian.Translate(id), line.Fields[3]) << line.Where();
        EXPECT_EQ(slovenian.TranslateW(id), Core::Utf::ToUtf16(line.Fields[3])) << line.Where();
    }
}

TEST(ShapeViewTexts, OtherLanguagesOutOfRangeAndGeometryNames) {
    // A language without texts shows the key with look-alike letters, so an untranslated text
    // stands out on screen but can still be read. The result depends on the key alone.
    const TextCatalog other("de");
    EXPECT_EQ(other.Translate(TextId::LoadedShapes), "LθαdεdShαpεs");
    EXPECT_EQ(other.Translate("Unique"), "Un1q⩂ε");
    // The table has 113 texts numbered 0 to 112, so 113 is the first number past the end. That and
    // a negative number give an empty text in the known and the unknown languages alike.
    for (const char* language : {"en", "sl", "de"}) {
        const TextCatalog texts(language);
        EXPECT_EQ(texts.Translate(static_cast<TextId>(113)), "");
        EXPECT_EQ(texts.Translate(static_cast<TextId>(-1)), "");
    }
    const TextCatalog sl("sl");
    const TextCatalog en("en");
    // Geometry names are put together from a translated base and the suffix Z, M or ZM, which
    // stays as it is: the Slovenian for MultiPoint followed by Z. In English the key is the text
    // itself.
    const std::pair<const char*, const char*> names[] = {{"MultiPointZ", "MultiTočkaZ"},
                                                         {"Null", "Brez"},
                                                         {"LineStringZ", "LinijaZ"},
                                                         {"MultiPolygonM", "MultiPoligonM"},
                                                         {"MultiLineStringZM", "MultiLinijaZM"},
                                                         {"PointM", "TočkaM"}};
    for (const auto& [key, text] : names) {
        EXPECT_EQ(sl.Translate(key), text) << key;
        EXPECT_EQ(en.Translate(key), key) << key;
    }
    // Null has no suffixed forms: the key is unknown and shows marked.
    EXPECT_EQ(en.Translate("NullZ"), "N⩂llZ");
    EXPECT_EQ(sl.Translate("NullZ"), "N⩂llZ");
    // With the marking switched off, a missing text falls back to the plain key.
    TextCatalog plain("de");
    plain.SetPseudoFallback(false);
    EXPECT_EQ(plain.Translate(TextId::LoadedShapes), "LoadedShapes");
    // Number and key lead to the same entry, so the second call replaces the first although it
    // names the text in another way.
    TextCatalog twice("en");
    twice.SetText(TextId::Yes, "en", "Sure");
    twice.SetText("Yes", "en", "Certainly");
    EXPECT_EQ(twice.Translate(TextId::Yes), "Certainly");
}

// ---- the control

TEST(ShapeViewFactory, OneReferenceAndNoWindow) {
    // The window is made by Create and not by the factory, so a fresh control has no handle. The
    // extra reference taken and given back must leave the object alive for the checks that follow.
    Core::Ptr<ShapeViewControlImpl> control = ShapeViewControlImpl::CreateInstance("sl");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->GetHandle(), nullptr);
    auto* raw = control.GetRaw();
    raw->AddReference();
    raw->Release();
    // One reference: the value wrapper adds its own and gives it back.
    {
        ShapeViewControl value(control);
        EXPECT_EQ(value.GetHandle(), nullptr);
    }
    // Before Create the adapter points at nothing, yet the view already has its texts in the
    // language given to the factory.
    auto& internal = static_cast<ShapeViewControlInternal&>(*control.GetRaw());
    EXPECT_EQ(internal.GetAdapter().control, nullptr);
    EXPECT_EQ(internal.GetAdapter().target, nullptr);
    EXPECT_EQ(internal.GetView().GetTextLoadedShapes(), u"(Naloženi objekti)");
}

TEST_F(ShapeView, TheMainProgramsSequenceShowsItInTheLayout) {
    HWND window = Control->GetHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, View().m_hWnd);
    // The style is compared as a whole: after clearing everything and adding two bits, nothing
    // else may be left or put in by the window itself.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), 0x50000000u);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT client{};
    GetClientRect(window, &client);
    // The panel is 400 by 600 including its frame, so the bounds are lower than that. They show
    // that the layout stretched the control and did not leave it at its initial size.
    EXPECT_GT(client.right, 300);
    EXPECT_GT(client.bottom, 500);
    // The tree takes a quarter above the grid.
    RECT tree{};
    RECT grid{};
    GetWindowRect(Tree().m_hWnd, &tree);
    GetWindowRect(View().GetGrid().m_hWnd, &grid);
    // The height may be off by 2 pixels from an exact quarter, which allows for rounding and
    // borders. The tree must end at or above the top of the grid, so the two never overlap.
    EXPECT_NEAR(tree.bottom - tree.top, client.bottom / 4, 2);
    EXPECT_LE(tree.bottom, grid.top);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(Tree().m_hWnd, GWL_STYLE)), 0x50001025u);
    // The adapter refers to the object the host holds, since that is what the handler receives as
    // the sender.
    EXPECT_EQ(Internal().GetAdapter().control, &Internal());
    EXPECT_EQ(Internal().GetTreeControl().GetRaw(), View().GetTreeControl().GetRaw());
    EXPECT_FALSE(View().IsDarkColours());
    // The grid returns its seven colours through references, so there must be a variable for each
    // of them even though just two are looked at.
    COLORREF background = 0;
    COLORREF text = 0;
    COLORREF group = 0;
    COLORREF groupText = 0;
    COLORREF description = 0;
    COLORREF descriptionText = 0;
    COLORREF line = 0;
    View().GetGrid().GetCustomColors(background, text, group, groupText, description, descriptionText, line);
    EXPECT_EQ(background, 0xE6E6E6u);
    EXPECT_EQ(group, 0xEFEFEFu);
    // Too late: the colours stay.
    Control->SetDarkMode(true);
    EXPECT_FALSE(View().IsDarkColours());
    View().GetGrid().GetCustomColors(background, text, group, groupText, description, descriptionText, line);
    EXPECT_EQ(background, 0xE6E6E6u);
    // The tree keeps its own background, so it is asked by message; it has to match the grid's
    // light colour after the late switch too.
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(Tree().m_hWnd, TVM_GETBKCOLOR, 0, 0)), 0xE6E6E6u);
}

TEST_F(ShapeView, AVisibleChildStyleShowsItOnlyOnceInAParent) {
    // Shown before it has a parent, it would map as a framed window of its own for a moment,
    // which a window manager focuses and then hands the keyboard elsewhere when it goes.
    auto second = ShapeViewControlImpl::CreateInstance("en");
    second->Create(L"ShapeView");
    second->RemoveStyle(0xFFFFFFFF);
    second->AddStyle(0x50000000);
    // The style already says visible, yet the window stays hidden because it has no parent. The
    // wish to be shown is kept and carried out by SetParent.
    HWND window = second->GetHandle();
    EXPECT_FALSE(IsWindowVisible(window));
    second->SetParent(&Panel());
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetParent(window), Panel().GetHandle());
    // Hidden before the parent, it stays hidden in it.
    auto third = ShapeViewControlImpl::CreateInstance("en");
    third->Create(L"ShapeView");
    third->RemoveStyle(0xFFFFFFFF);
    third->AddStyle(0x50000000);
    // Removing the visible style while the window is still waiting must also cancel the kept wish,
    // or SetParent would show a window that its owner had hidden.
    third->RemoveStyle(WS_VISIBLE);
    third->SetParent(&Panel());
    EXPECT_FALSE(IsWindowVisible(third->GetHandle()));
}

// This is the counterpart of the late switch in the fixture test: called before Create, the dark
// mode reaches both grid and tree. Without any style changes the window is a plain child that is
// not shown.
TEST(ShapeViewFactory, DarkModeBeforeCreateSelectsTheDarkColours) {
    auto control = ShapeViewControlImpl::CreateInstance("en");
    control->SetDarkMode(true);
    control->Create(L"ShapeView");
    auto& view = static_cast<ShapeViewControlInternal&>(*control.GetRaw()).GetView();
    EXPECT_TRUE(view.IsDarkColours());
    COLORREF c[7] = {};
    view.GetGrid().GetCustomColors(c[0], c[1], c[2], c[3], c[4], c[5], c[6]);
    EXPECT_EQ(c[0], 0x303030u);
    EXPECT_EQ(c[1], 0xE0E0E0u);
    EXPECT_EQ(c[2], 0x202020u);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(view.GetTree().m_hWnd, TVM_GETBKCOLOR, 0, 0)), 0x303030u);
    EXPECT_FALSE(IsWindowVisible(control->GetHandle()));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(control->GetHandle(), GWL_STYLE)), static_cast<DWORD>(WS_CHILD));
}

// ---- the tree

TEST_F(ShapeView, AWholeLayerListsItsShapesInBatchesOf501) {
    // 1200 shapes are listed as 501, 501 and the last 198. While a further batch may follow, one
    // more child offers it, so the counts are 502, then 1003, then exactly 1200 with no such item
    // left.
    auto layer = PointLayer("Poles", 1200);
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Roots(), std::vector<std::string>{"Poles"});
    auto texts = Children(root);
    ASSERT_EQ(texts.size(), 502u);
    EXPECT_EQ(texts.front(), "Point 1: (1) [1]");
    EXPECT_EQ(texts[500], "Point 501: (1) [1]");
    EXPECT_EQ(texts.back(), "    Load More...");
    EXPECT_EQ(View().CountLoadMoreItems(), 1u);
    // The first child was selected without a selection notification.
    EXPECT_EQ(Tree().GetSelectedItem(), Child(root, 0));
    EXPECT_EQ(Handler.Calls, std::vector<std::string>{"cleared"});

    // Choosing the last item is what loads: it is replaced by the next batch and, if needed, by a
    // new item of its kind at the end. The numbering goes on at 502.
    Tree().SelectItem(LastChild(root));
    texts = Children(root);
    ASSERT_EQ(texts.size(), 1003u);
    EXPECT_EQ(texts[501], "Point 502: (1) [1]");
    EXPECT_EQ(texts[1001], "Point 1002: (1) [1]");
    EXPECT_EQ(texts.back(), "    Load More...");
    EXPECT_EQ(View().CountLoadMoreItems(), 1u);

    Tree().SelectItem(LastChild(root));
    texts = Children(root);
    ASSERT_EQ(texts.size(), 1200u);
    EXPECT_EQ(texts.back(), "Point 1200: (1) [1]");
    EXPECT_EQ(View().CountLoadMoreItems(), 0u);
    EXPECT_EQ(View().CountShapeItems(), 1200u);

    // Collapsing and expanding starts again at the first batch.
    Tree().Expand(root, TVE_COLLAPSE);
    SendMessageW(Tree().m_hWnd, WM_KEYDOWN, VK_ADD, 0);
    // The plus key works on the selected item, so the root is selected before it is pressed. The
    // recorded calls are dropped right before the last expanding, so the check at the end is about
    // the rebuilding and not about choosing the root.
    Tree().SelectItem(root);
    Handler.Calls.clear();
    SendMessageW(Tree().m_hWnd, WM_KEYDOWN, VK_ADD, 0);
    texts = Children(root);
    ASSERT_EQ(texts.size(), 502u);
    EXPECT_EQ(texts.back(), "    Load More...");
    EXPECT_EQ(View().CountLoadMoreItems(), 1u);
    EXPECT_EQ(View().CountShapeItems(), 501u);
    // Nothing was chosen while the items were rebuilt.
    EXPECT_TRUE(Handler.Calls.empty());
}

// A full batch ends with the "Load More" item even if nothing is left. Choosing it then just
// removes it: 502 children become 501 and no shape is listed twice.
TEST_F(ShapeView, ExactlyOneBatchEndsInALoadMoreThatAddsNothing) {
    auto layer = PointLayer("Exact", 501);
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    ASSERT_EQ(Children(root).size(), 502u);
    Tree().SelectItem(LastChild(root));
    const auto texts = Children(root);
    ASSERT_EQ(texts.size(), 501u);
    EXPECT_EQ(texts.back(), "Point 501: (1) [1]");
    EXPECT_EQ(View().CountLoadMoreItems(), 0u);
}

TEST_F(ShapeView, LoadedShapesListOnlyThemselves) {
    auto layer = PointLayer("Trees", 10);
    // Indices 2 and 6 show up as Point 3 and Point 7, since labels count from one and keep the
    // shape's place in its layer. The layer gets a first child "(Loaded shapes)" in front of them,
    // which tells such a list from a whole layer.
    Control->AddShapes({layer->GetShapeObjectAt(std::uint64_t{2}), layer->GetShapeObjectAt(std::uint64_t{6})}, true);
    EXPECT_EQ(Roots(), std::vector<std::string>{"Trees"});
    EXPECT_EQ(Children(Tree().GetRootItem()),
              (std::vector<std::string>{"(Loaded shapes)", "Point 3: (1) [1]", "Point 7: (1) [1]"}));
    EXPECT_TRUE(Control->ContainsShape(layer->GetShapeObjectAt(std::uint64_t{2})));
    EXPECT_TRUE(Control->ContainsShape(layer->GetShapeObjectAt(std::uint64_t{6})));
    EXPECT_FALSE(Control->ContainsShape(layer->GetShapeObjectAt(std::uint64_t{3})));
}

// The label gives the number, the parts in round brackets and all points in square ones: 2 parts
// with 4 and 5 points give (2) [9]. One raised point is enough for the Z in the type. A name
// replaces the type, and rule violations are added in braces, here {2}.
TEST_F(ShapeView, PartsPointsLabelsAndErrors) {
    auto layer = CreateShapeLayer(2);
    layer->SetName("Lines");
    const std::vector<Point> four{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Point> five{{0, 0, 1.5}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 3, 0}};
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(four));
    ASSERT_TRUE(shape->AddPartPoints(five.data(), 5, false));
    ShapeObjectImpl* named = layer->AddShapeObject(std::span<const Point>(four));
    named->GetExtras().Name = "Span A";
    named->GetExtras().RuleViolations.push_back({1, {}, "too long"});
    named->GetExtras().RuleViolations.push_back({2, {}, "too high"});
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    EXPECT_EQ(Children(root), (std::vector<std::string>{"LineStringZ 1: (2) [9]", "Span A 2: (1) [4] {2}"}));
    HTREEITEM first = Child(root, 0);
    Tree().Expand(first, TVE_EXPAND);
    EXPECT_EQ(Children(first), (std::vector<std::string>{"Part 1 [4]", "Part 2 [5]"}));
    HTREEITEM part = Child(first, 1);
    Tree().Expand(part, TVE_EXPAND);
    const auto points = Children(part);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0], "[1]: 0.000000 0.000000 1.500000");
    EXPECT_EQ(points[4], "[5]: 0.000000 3.000000 0.000000");
    // An item's data is its index counted from zero, while its text counts from one: "[5]" carries
    // 4 and "Part 2" carries 1. The view finds the part through the point's parent item.
    EXPECT_EQ(Tree().GetItemData(Child(part, 4)), 4u);
    EXPECT_EQ(Tree().GetItemData(part), 1u);

    // Four choices from the point up to the layer each give a pair: the old selection is cleared
    // and then the new one reported, with zoom 1. The clearing must come first, or a host would
    // drop what it has just been told to select.
    Handler.Calls.clear();
    Tree().SelectItem(Child(part, 2));
    Tree().SelectItem(part);
    Tree().SelectItem(Child(root, 1));
    Tree().SelectItem(root);
    EXPECT_EQ(Handler.Calls, (std::vector<std::string>{"cleared", "point 1 2 1", "cleared", "part 1 1", "cleared",
                                                       "shape 2 1", "cleared", "layer Lines 1"}));
    // The handler must receive the control that the host created, not the inner view.
    for (ShapeViewControlImpl* control : Handler.Controls)
        EXPECT_EQ(control, Control.GetRaw());
}

TEST_F(ShapeView, PointZLayersSayPointZInTheViewsLanguage) {
    auto layer = PointLayer("Heights", 2, 0x1001);
    Control->AddLayer(layer.GetRaw(), true);
    // Adding one shape below a layer that is already listed in full appends it again at the end,
    // so there are three children for two shapes and the last repeats PointZ 2.
    Control->AddShape(layer->GetShapeObjectAt(std::uint64_t{1}));
    auto texts = Children(Tree().GetRootItem());
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "PointZ 1: (1) [1]");
    EXPECT_EQ(texts[2], "PointZ 2: (1) [1]");
    // The second control is filled through its view directly and needs no parent, layout or
    // handler. Listing a layer, adding a shape and updating an item must all make the name in the
    // same way, so each of the three is checked.
    auto sl = ShapeViewControlImpl::CreateInstance("sl");
    sl->Create(L"ShapeView");
    auto& view = static_cast<ShapeViewControlInternal&>(*sl.GetRaw()).GetView();
    view.AddLayer(layer.GetRaw(), true);
    // A Slovenian view names the type in Slovenian from the start ("Poligon 1", not "Polygon 1").
    HTREEITEM item = view.GetTree().GetChildItem(view.GetTree().GetRootItem());
    EXPECT_EQ(Utf8(view.GetTree().GetItemText(item)), "TočkaZ 1: (1) [1]");
    view.AddShape(layer->GetShapeObjectAt(std::uint64_t{1}));
    EXPECT_EQ(Utf8(view.GetTree().GetItemText(view.GetTree().GetNextSiblingItem(item))), "TočkaZ 2: (1) [1]");
    view.UpdateShapeItem(layer->GetShapeObjectAt(std::uint64_t{0}));
    EXPECT_EQ(Utf8(view.GetTree().GetItemText(item)), "TočkaZ 1: (1) [1]");
}

// ---- filling and emptying

TEST_F(ShapeView, ShowLayersByTheirSelections) {
    // The same call lists different things depending on what is selected in the layers, so the
    // selection is set up before each call. Each call replaces what the view showed before.
    auto poles = PointLayer("Poles", 5);
    auto trees = PointLayer("Trees", 5);
    // One layer without a selection: the whole layer, its first shape chosen.
    Control->ShowLayers({poles.GetRaw()});
    EXPECT_EQ(Roots(), std::vector<std::string>{"Poles"});
    EXPECT_EQ(Children(Tree().GetRootItem()).size(), 5u);
    EXPECT_EQ(Tree().GetSelectedItem(), Child(Tree().GetRootItem(), 0));
    // Contained means loaded one by one. A shape that is listed as part of its whole layer does
    // not count.
    EXPECT_FALSE(Control->ContainsShape(poles->GetShapeObjectAt(std::uint64_t{0})));
    // Choosing the item selected its shape in the layer.
    EXPECT_TRUE(poles->IsSelected(poles->GetShapeObjectAt(std::uint64_t{0})));
    poles->DeselectAllShapeObjects();
    // One layer with one selected shape: the loaded shapes, the shape chosen and opened.
    poles->SelectShapeObject(poles->GetShapeObjectAt(std::uint64_t{3}), false);
    Control->ShowLayers({poles.GetRaw()});
    HTREEITEM root = Tree().GetRootItem();
    EXPECT_EQ(Children(root), (std::vector<std::string>{"(Loaded shapes)", "Point 4: (1) [1]"}));
    EXPECT_EQ(Tree().GetSelectedItem(), Child(root, 1));
    // The state is masked twice on purpose: the tree may return bits other than the one asked for.
    EXPECT_NE(Tree().GetItemState(Child(root, 1), TVIS_EXPANDED) & TVIS_EXPANDED, 0u);
    EXPECT_TRUE(Control->ContainsShape(poles->GetShapeObjectAt(std::uint64_t{3})));
    // Two layers, one with a selection: only that one.
    poles->DeselectAllShapeObjects();
    trees->SelectShapeObject(trees->GetShapeObjectAt(std::uint64_t{1}), false);
    Control->ShowLayers({poles.GetRaw(), trees.GetRaw()});
    EXPECT_EQ(Roots(), std::vector<std::string>{"Trees"});
    // The view's own choices clear the old selection and select nothing in the host.
    for (const std::string& call : Handler.Calls)
        EXPECT_EQ(call, "cleared");
}

// The first layer opens even though it is added with false, because the view was empty. The second
// stays closed with one empty child, which gives it the expand sign until its shapes are listed.
// The third opens because it was asked to.
TEST_F(ShapeView, AddLayerExpandsTheFirstAndWhenAsked) {
    auto a = PointLayer("A", 2);
    auto b = PointLayer("B", 2);
    auto c = PointLayer("C", 2);
    Control->AddLayer(a.GetRaw(), false);
    Control->AddLayer(b.GetRaw(), false);
    Control->AddLayer(c.GetRaw(), true);
    HTREEITEM first = Tree().GetRootItem();
    HTREEITEM second = Tree().GetNextSiblingItem(first);
    HTREEITEM third = Tree().GetNextSiblingItem(second);
    EXPECT_NE(Tree().GetItemState(first, TVIS_EXPANDED) & TVIS_EXPANDED, 0u);
    EXPECT_EQ(Tree().GetItemState(second, TVIS_EXPANDED) & TVIS_EXPANDED, 0u);
    EXPECT_EQ(Children(second), std::vector<std::string>{""});
    EXPECT_NE(Tree().GetItemState(third, TVIS_EXPANDED) & TVIS_EXPANDED, 0u);
    EXPECT_EQ(Children(third).size(), 2u);
}

TEST_F(ShapeView, AddShapeRemoveShapeAndTheEmptiedView) {
    auto layer = PointLayer("Poles", 4);
    auto other = PointLayer("Other", 2);
    // No root item for its layer: loaded, not listed.
    Control->AddShape(other->GetShapeObjectAt(std::uint64_t{0}));
    EXPECT_TRUE(Control->ContainsShape(other->GetShapeObjectAt(std::uint64_t{0})));
    EXPECT_TRUE(Roots().empty());
    // Clear forgets the loaded shapes too, including this one that has no item in the tree.
    Control->Clear();
    EXPECT_FALSE(Control->ContainsShape(other->GetShapeObjectAt(std::uint64_t{0})));

    Control->AddShapes({layer->GetShapeObjectAt(std::uint64_t{0}), layer->GetShapeObjectAt(std::uint64_t{2})}, true);
    HTREEITEM root = Tree().GetRootItem();
    Control->AddShape(layer->GetShapeObjectAt(std::uint64_t{3}));
    EXPECT_EQ(Children(root).back(), "Point 4: (1) [1]");
    Control->RemoveShape(layer->GetShapeObjectAt(std::uint64_t{2}));
    EXPECT_FALSE(Control->ContainsShape(layer->GetShapeObjectAt(std::uint64_t{2})));
    EXPECT_EQ(Children(root), (std::vector<std::string>{"(Loaded shapes)", "Point 1: (1) [1]", "Point 4: (1) [1]"}));
    Control->RemoveShape(layer->GetShapeObjectAt(std::uint64_t{0}));
    Control->RemoveShape(layer->GetShapeObjectAt(std::uint64_t{3}));
    // "(Loaded shapes)" still counts as a child; choosing it clears no selection of the host's.
    EXPECT_EQ(Roots(), std::vector<std::string>{"Poles"});
    EXPECT_TRUE(Handler.Calls.empty());
    Handler.Calls.clear();
    // The "(Loaded shapes)" item is taken out by hand, so the layer has no children left. Removing
    // a shape that is not listed then still looks at the layer, finds it empty, removes it and
    // reports the emptied view, exactly once and as the last call.
    Tree().DeleteItem(Tree().GetChildItem(root));
    Control->RemoveShape(layer->GetShapeObjectAt(std::uint64_t{1}));
    EXPECT_TRUE(Roots().empty());
    // The tree moved its selection to the layer before the layer went.
    ASSERT_FALSE(Handler.Calls.empty());
    EXPECT_EQ(Handler.Calls.back(), "emptied");
    EXPECT_EQ(std::count(Handler.Calls.begin(), Handler.Calls.end(), "emptied"), 1);
    EXPECT_EQ(Handler.Controls.back(), Control.GetRaw());

    // An unexpanded layer keeps its placeholder.
    auto a = PointLayer("A", 2);
    auto b = PointLayer("B", 2);
    Control->Clear();
    Control->AddLayer(a.GetRaw(), true);
    Control->AddLayer(b.GetRaw(), false);
    // The closed layer B has one placeholder child and none of its shapes listed. Removing one of
    // its shapes must not take the placeholder for the last shape and remove the whole layer.
    Control->RemoveShape(b->GetShapeObjectAt(std::uint64_t{0}));
    EXPECT_EQ(Roots(), (std::vector<std::string>{"A", "B"}));
    // Removing the layers: emptied once, and never when switched off.
    Handler.Calls.clear();
    // Two layers are listed, so removing the first reports nothing; the view is empty after the
    // second and says so once. With the notice switched off the same removal stays silent but
    // still empties the tree.
    Control->RemoveLayer(a.GetRaw());
    EXPECT_EQ(std::count(Handler.Calls.begin(), Handler.Calls.end(), "emptied"), 0);
    Control->RemoveLayer(b.GetRaw());
    EXPECT_EQ(std::count(Handler.Calls.begin(), Handler.Calls.end(), "emptied"), 1);
    EXPECT_EQ(Handler.Calls.back(), "emptied");
    Control->AddLayer(a.GetRaw(), true);
    Control->SetNotifyWhenEmptied(false);
    Handler.Calls.clear();
    Control->RemoveLayer(a.GetRaw());
    EXPECT_TRUE(Roots().empty());
    EXPECT_EQ(std::count(Handler.Calls.begin(), Handler.Calls.end(), "emptied"), 0);
}

TEST_F(ShapeView, ShowLayerPropertiesAndRefreshSelectionDoNotNotify) {
    auto layer = PointLayer("Poles", 3);
    auto missing = PointLayer("Missing", 1);
    // Refreshing with nothing listed and nothing selected must do no harm.
    Control->RefreshSelection();
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM selected = Tree().GetSelectedItem();
    Handler.Calls.clear();
    // A layer that is not in the view is ignored. One that is gets its page in the grid while the
    // tree's selection stays where it was, so the page can belong to something other than the
    // selected item.
    Control->ShowLayerProperties(missing.GetRaw());
    Control->ShowLayerProperties(layer.GetRaw());
    EXPECT_EQ(Tree().GetSelectedItem(), selected);
    Control->RefreshSelection();
    // Only the clearing of the old selection, never a selection.
    for (const std::string& call : Handler.Calls)
        EXPECT_EQ(call, "cleared");
}

// ---- the handler

TEST_F(ShapeView, WithoutAHandlerNothingIsSentAndAWrongTargetGivesTheCastError) {
    auto layer = PointLayer("Poles", 3);
    Control->AddLayer(layer.GetRaw(), true);
    Handler.Calls.clear();
    // Choosing an item and removing the layer both normally report. Without a handler they must
    // run through all the same and send nothing.
    Control->SetHandler(nullptr);
    Tree().SelectItem(Child(Tree().GetRootItem(), 1));
    Control->RemoveLayer(layer.GetRaw());
    EXPECT_TRUE(Handler.Calls.empty());

    struct Stranger final : Core::impl::ObjectImpl<Core::IObject> {};
    auto stranger = Core::MakeObject<Stranger>();
    // The pointer claims to be a handler although the object behind it is not one. The adapter
    // must ask the object at run time and raise the cast error; going by the static type it would
    // call through a table that has no such entries.
    Control->SetHandler(reinterpret_cast<IShapeViewControlHandler*>(static_cast<Core::IObject*>(stranger.GetRaw())));
    // The accessor gives a const reference, and the test needs to call the notifications itself
    // instead of provoking them through the tree.
    auto& adapter = const_cast<ZR::UI::Components::impl::InternalShapeViewHandler&>(Internal().GetAdapter());
    try {
        adapter.OnSelectionCleared(&View());
        FAIL() << "no cast error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot cast to desired interface"), std::string::npos)
            << error.what();
    }
    // The real handler is set before the stranger is released at the end of the test. A
    // modification without a shape is dropped, so just the plain event arrives.
    Control->SetHandler(&Handler);
    adapter.OnShapeModified(&View(), nullptr);
    adapter.OnViewEvent(&View());
    EXPECT_EQ(Handler.Calls, std::vector<std::string>{"event"});
}

// ---- drawing and the references of shape items

TEST_F(ShapeView, SelectedShapesDrawMarkedAndAShapeGoneFromItsLayerDrawsNormally) {
    auto layer = PointLayer("Poles", 3);
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    HTREEITEM second = Child(root, 1);
    // The first item, chosen by the view, selected its shape.
    layer->DeselectAllShapeObjects();
    layer->SelectShapeObject(layer->GetShapeObjectAt(std::uint64_t{1}), false);
    // The notification is filled in as the tree would send it before painting an item, with the
    // item, its data and its level, where 0 is a layer and 1 a shape. The result starts at -1, so
    // a handler that does not set it is noticed.
    auto draw = [&](HTREEITEM item, int level) {
        NMTVCUSTOMDRAW note{};
        note.nmcd.hdr.code = NM_CUSTOMDRAW;
        note.nmcd.hdr.idFrom = CMirelShapeView::kTreeId;
        note.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        note.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(item);
        note.nmcd.lItemlParam = static_cast<LPARAM>(Tree().GetItemData(item));
        note.iLevel = level;
        LRESULT result = -1;
        View().OnTreeCustomDraw(&note.nmcd.hdr, &result);
        return std::make_tuple(result, note.clrTextBk, note.clrText);
    };
    // The selected shape gets its own two colours and asks to be called again after painting. An
    // unselected shape and a layer item are left to the tree's normal drawing.
    EXPECT_EQ(std::get<0>(draw(second, 1)), CDRF_NOTIFYPOSTPAINT);
    EXPECT_EQ(std::get<1>(draw(second, 1)), 0xEBD4B9u);
    EXPECT_EQ(std::get<2>(draw(second, 1)), 0x9830ADu);
    EXPECT_EQ(std::get<0>(draw(Child(root, 0), 1)), CDRF_DODEFAULT);
    EXPECT_EQ(std::get<0>(draw(root, 0)), CDRF_DODEFAULT);

    // The layer lets the shape go; the item still holds it and draws it normally.
    ShapeObjectImpl* shape = layer->GetShapeObjectAt(std::uint64_t{1});
    // The item has a reference of its own, so the shape stays valid after the layer has let it go.
    // Without that reference the next paint would read freed memory. Since the shape is no longer
    // selected in any layer, it is drawn like the others.
    layer->RemoveShapeObject(shape);
    EXPECT_EQ(std::get<0>(draw(second, 1)), CDRF_DODEFAULT);
    // A real repaint follows the hand-made one, before and after invalidating, so the tree's own
    // painting meets the orphaned shape too.
    UpdateWindow(Tree().m_hWnd);
    InvalidateRect(Tree().m_hWnd, nullptr, TRUE);
    UpdateWindow(Tree().m_hWnd);
    Handler.Calls.clear();
    // Choosing an item whose shape has left its layer clears the old selection and reports no new
    // one, since there is no layer to select it in.
    Tree().SelectItem(second);
    EXPECT_EQ(Handler.Calls, std::vector<std::string>{"cleared"});
    // Removing it from the view takes its item away and lets the shape go.
    Control->RemoveShape(shape);
    EXPECT_EQ(View().CountShapeItems(), 2u);
    EXPECT_EQ(Children(root), (std::vector<std::string>{"Point 1: (1) [1]", "Point 3: (1) [1]"}));
}

// ---- keys

TEST_F(ShapeView, KeysMoveTheFocusBetweenTreeGridAndEditor) {
    auto layer = PointLayer("Poles", 3);
    Control->AddLayer(layer.GetRaw(), true);
    HWND tree = Tree().m_hWnd;
    HWND grid = View().GetGrid().m_hWnd;
    // Enter or Tab moves the focus from the tree to the grid; Tab or Escape moves it back. The
    // tree listens for key presses and the grid for characters, so the tests send different
    // messages to the two.
    SetFocus(tree);
    SendMessageW(tree, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(GetFocus(), grid);
    SendMessageW(grid, WM_CHAR, 9, 0);
    EXPECT_EQ(GetFocus(), tree);
    SendMessageW(tree, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetFocus(), grid);
    SendMessageW(grid, WM_CHAR, 27, 0);
    EXPECT_EQ(GetFocus(), tree);
    // The tree asks for Tab itself. Otherwise a dialog's message loop would use the key to go to
    // the next control and the tree would not see it.
    EXPECT_EQ(SendMessageW(tree, WM_GETDLGCODE, 0, 0), DLGC_WANTTAB);
    // Enter in the grid is swallowed.
    SetFocus(grid);
    EXPECT_EQ(SendMessageW(grid, WM_CHAR, 13, 0), 0);
    EXPECT_EQ(GetFocus(), grid);

    // An editor restores the text it had on first focus; the next one saves its own.
    auto* row = new CMFCPropertyGridProperty(u"X", COleVariant(u"first"), u"", 0);
    View().GetGrid().AddProperty(row);
    SetFocus(grid);
    ASSERT_TRUE(View().GetGrid().EditItem(row, nullptr));
    ASSERT_TRUE(Internal().GetEditorControl());
    HWND editor = Internal().GetEditorControl()->GetHandle();
    // The first focus stores the text the editor holds at that moment. Escape puts back "first"
    // over the typed text, keeps the editor window and hands the focus to the grid, and the row's
    // value is unchanged.
    SetFocus(editor);
    ASSERT_TRUE(Internal().GetSavedEditorText().has_value());
    EXPECT_EQ(*Internal().GetSavedEditorText(), u"first");
    SetWindowTextW(editor, u"typed");
    SendMessageW(editor, WM_CHAR, 27, 0);
    ASSERT_TRUE(IsWindow(editor));
    char16_t shown[64] = {};
    GetWindowTextW(editor, shown, 64);
    EXPECT_EQ(std::u16string(shown), u"first");
    EXPECT_EQ(Utf8(row->FormatProperty()), "first");
    EXPECT_EQ(GetFocus(), grid);
    View().GetGrid().EndEditItem(FALSE);
    MSG message;
    // Messages still waiting are handled before the check, so closing the editor has finished. The
    // saved text must then be gone, or the next editor would restore "first" into a row that now
    // holds "second".
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    EXPECT_FALSE(Internal().GetSavedEditorText().has_value());
    row->SetValue(COleVariant(u"second"));
    // Opened without the grid's focus: routed right after.
    SetFocus(tree);
    ASSERT_TRUE(View().GetGrid().EditItem(row, nullptr));
    ASSERT_TRUE(Internal().GetEditorControl());
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    SetFocus(grid);
    SetFocus(Internal().GetEditorControl()->GetHandle());
    ASSERT_TRUE(Internal().GetSavedEditorText().has_value());
    EXPECT_EQ(*Internal().GetSavedEditorText(), u"second");
    SendMessageW(Internal().GetEditorControl()->GetHandle(), WM_CHAR, 9, 0);
    EXPECT_EQ(GetFocus(), tree);
}

// ---- the part and point pages

TEST_F(ShapeView, PointPageShowsCoordinatesStateAndTheSegmentToTheNextPoint) {
    auto layer = CreateShapeLayer(2);
    layer->SetName("Lines");
    const std::vector<Point> line{{0, 0, 0}, {3, 4, 12}, {3, 4, 20}};
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(line));
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM item = Child(Tree().GetRootItem(), 0);
    Tree().Expand(item, TVE_EXPAND);
    HTREEITEM part = Child(item, 0);
    Tree().Expand(part, TVE_EXPAND);
    Handler.Calls.clear();
    Tree().SelectItem(Child(part, 0));
    // From (0, 0, 0) to (3, 4, 12) the distance in plan is 5, so the length is the root of 25 +
    // 144, which is 13. The slope is 12 / 5 = 240 %, an angle of 67.38 degrees. The determinant 0
    // * 4 - 3 * 0 is 0 because the first point is the origin. The coordinates are the only rows
    // that can be edited.
    EXPECT_EQ(Page(View().GetGrid()),
              (std::vector<std::string>{"Point Properties", "  Sequence = 1 (ro)", "Coordinates", "  X = 0.000000",
                                        "  Y = 0.000000", "  Z = 0.000000", "Point State", "  Hole = false (ro)",
                                        "  MouseOver = true (ro)", "  Selected = true (ro)", "  Visible = true (ro)",
                                        "  Error = false (ro)", "Line Properties", "  Length = 13.00 m (ro)",
                                        "  Incline ° = 67.38 ° (ro)", "  Incline % = 240.00 % (ro)",
                                        "  Determinant = 0.00 (ro)"}));
    EXPECT_EQ(Handler.Calls, (std::vector<std::string>{"cleared", "point 0 0 1"}));
    EXPECT_TRUE(layer->IsSelected(shape));

    // A vertical segment: 90 degrees and an infinite slope, printed as the C library prints it.
    Tree().SelectItem(Child(part, 1));
    auto page = Page(View().GetGrid());
    ASSERT_EQ(page.size(), 17u);
    EXPECT_EQ(page[14], "  Incline ° = 90.00 ° (ro)");
    EXPECT_EQ(page[15], "  Incline % = inf % (ro)");

    // The last point has no segment: three groups.
    Tree().SelectItem(Child(part, 2));
    page = Page(View().GetGrid());
    ASSERT_EQ(page.size(), 12u);
    EXPECT_EQ(page[0], "Point Properties");
    EXPECT_EQ(page[1], "  Sequence = 3 (ro)");
    EXPECT_EQ(page[5], "  Z = 20.000000");
}

TEST_F(ShapeView, OutOfRangeIndicesLogAndLeaveThePage) {
    auto layer = CreateShapeLayer(2);
    layer->SetName("Lines");
    const std::vector<Point> line{{0, 0, 0}, {3, 4, 12}};
    layer->AddShapeObject(std::span<const Point>(line));
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM item = Child(Tree().GetRootItem(), 0);
    Tree().Expand(item, TVE_EXPAND);
    HTREEITEM part = Child(item, 0);
    Tree().Expand(part, TVE_EXPAND);
    Tree().SelectItem(Child(part, 1));
    const auto before = Page(View().GetGrid());
    ASSERT_EQ(before.size(), 12u);

    ZrTesting::LogCapture log;
    // The items are given indices that their shape does not have, as if it had shrunk since they
    // were listed. Index 7 in a part with 2 points gives (7/2) with the part's index in front.
    // With the part's own index at 5 of 1, the part and the point below it give the same message,
    // since the part is checked first.
    Tree().SetItemData(Child(part, 1), 7);
    View().RefreshSelectedShape(Child(part, 1), true, SelectionZoomType::None, true, true);
    Tree().SetItemData(part, 5);
    View().RefreshSelectedShape(part, true, SelectionZoomType::None, true, true);
    View().RefreshSelectedShape(Child(part, 1), true, SelectionZoomType::None, true, true);
    EXPECT_EQ(
        ZrTesting::LogCapture::Messages(Platform::Logger::LevelError, "Part index out of bounds"),
        (std::vector<std::string>{"Part index out of bounds [Lines] [0] (7/2)",
                                  "Part index out of bounds [Lines] (5/1)", "Part index out of bounds [Lines] (5/1)"}));
    // A refused refresh leaves the old page whole, not half filled or empty.
    EXPECT_EQ(Page(View().GetGrid()), before);
}

TEST_F(ShapeView, PartPageRowsByLayerKind) {
    // The ring is 4 by 3, so the area is 12 and the length 14, and the closing point counts among
    // the 5. The circularity is 4 * pi * 12 / 14^2 = 0.769370, which would be 1 for a circle.
    // Points show neither figure, lines just the length, polygons all of them.
    const std::vector<Point> ring{{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}, {0, 0, 0}};
    const std::vector<Point> hole{{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 0}};
    struct Case {
        std::int32_t type;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {1, {"Part Properties", "  Sequence = 1 (ro)", "  Num. Points = 5 (ro)"}},
        {2, {"Part Properties", "  Sequence = 1 (ro)", "  Num. Points = 5 (ro)", "  Total Length = 14.000000 (ro)"}},
        {3,
         {"Part Properties", "  Sequence = 1 (ro)", "  Num. Points = 5 (ro)", "  Area = 12.000000 (ro)",
          "  Total Length = 14.000000 (ro)", "  Circularity = 0.769370 (ro)", "  Ring type = Exterior (ro)"}},
    };
    for (const Case& c : cases) {
        auto layer = CreateShapeLayer(c.type);
        layer->SetName("Kinds");
        ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(ring));
        if (c.type == 3) {
            ASSERT_TRUE(shape->AddPartPoints(hole.data(), 4, true));
        }
        // The view is emptied for each kind, so the first root item is the layer of this pass.
        Control->Clear();
        Control->AddLayer(layer.GetRaw(), true);
        HTREEITEM item = Child(Tree().GetRootItem(), 0);
        Tree().Expand(item, TVE_EXPAND);
        Handler.Calls.clear();
        View().RefreshSelectedShape(Child(item, 0), false, SelectionZoomType::None, false, false);
        EXPECT_EQ(Page(View().GetGrid()), c.rows) << c.type;
        // The part's points are marked hovered and the shape selected, without a selection callback.
        EXPECT_EQ(Handler.Calls, (std::vector<std::string>{"cleared"})) << c.type;
        EXPECT_TRUE(layer->IsSelected(shape));
        for (std::size_t n = 0; n < ring.size(); ++n) {
            EXPECT_NE(std::as_const(shape->Parts[0].Flags)[n][1], 0) << c.type;
        }
        if (c.type == 3) {
            // The hole is a triangle with legs of 1, so its area is 0.5 and is shown as positive.
            // Being a hole comes from the flag given when the part was added.
            View().RefreshSelectedShape(Child(item, 1), false, SelectionZoomType::None, false, false);
            const auto page = Page(View().GetGrid());
            ASSERT_EQ(page.size(), 7u);
            EXPECT_EQ(page[3], "  Area = 0.500000 (ro)");
            EXPECT_EQ(page[6], "  Ring type = Interior (ro)");
        }
    }
}

TEST(ShapeViewMeasures, PartAreaAndLengthOfRandomRings) {
    // Star-shaped rings around the origin (simple by construction), against the shoelace
    // and perimeter sums done apart in long double.
    std::uint32_t seed = 12345;
    // The fixed seed gives the same rings on every run, so a failure can be repeated. Dropping the
    // low 8 of 32 bits leaves 24, and dividing by 2^24 gives a number from 0 up to but not
    // including 1. The multiplication is meant to wrap.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int round = 0; round < 50; ++round) {
        auto layer = CreateShapeLayer(3);
        const int count = 3 + static_cast<int>(next() * 30);
        std::vector<Point> ring;
        for (int i = 0; i < count; ++i) {
            // Each corner moves forward by less than half a step from its own place, so the angles
            // keep rising and the ring does not cross itself. That matters because the shoelace
            // sum is the true area of a simple ring alone.
            const double angle = 2 * 3.141592653589793 * (i + 0.5 * next()) / count;
            const double radius = 1 + 100 * next();
            // The centre lies at (1000, -500), away from the origin, so the products in the area
            // sum are large compared with their result and a careless sum would lose digits.
            ring.push_back({1000 + radius * std::cos(angle), -500 + radius * std::sin(angle), 0});
        }
        // The first corner is repeated at the end to close the ring; the sums below run over pairs
        // of neighbours and would otherwise miss the last side.
        ring.push_back(ring.front());
        ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(ring));
        long double area = 0;
        long double length = 0;
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            area += static_cast<long double>(ring[i].x) * ring[i + 1].y -
                    static_cast<long double>(ring[i + 1].x) * ring[i].y;
            length += std::hypot(static_cast<long double>(ring[i + 1].x - ring[i].x),
                                 static_cast<long double>(ring[i + 1].y - ring[i].y));
        }
        const auto a = CMirelShapeView::PartArea(shape, 0);
        const auto l = CMirelShapeView::PartLength(shape, 0);
        ASSERT_TRUE(a && l);
        // The sum's sign depends on the direction of the ring and it is twice the area, hence the
        // absolute value and the half. The tolerances grow with the figures, since the rings
        // differ much in size.
        EXPECT_NEAR(*a, static_cast<double>(std::fabs(area) / 2), 1e-6 * *a);
        EXPECT_NEAR(*l, static_cast<double>(length), 1e-9 * *l);
    }
    auto lines = CreateShapeLayer(2);
    const std::vector<Point> one{{0, 0, 0}};
    ShapeObjectImpl* single = lines->AddShapeObject(std::span<const Point>(one));
    // A single point has no side and no area. The result is then empty and not zero, so the page
    // can tell missing from measured.
    EXPECT_FALSE(CMirelShapeView::PartArea(single, 0));
    EXPECT_FALSE(CMirelShapeView::PartLength(single, 0));
}

TEST_F(ShapeView, AFoldedGroupStaysFoldedOnTheNextPage) {
    auto layer = CreateShapeLayer(2);
    layer->SetName("Lines");
    const std::vector<Point> line{{0, 0, 0}, {3, 4, 12}, {6, 8, 0}};
    layer->AddShapeObject(std::span<const Point>(line));
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM item = Child(Tree().GetRootItem(), 0);
    Tree().Expand(item, TVE_EXPAND);
    HTREEITEM part = Child(item, 0);
    Tree().Expand(part, TVE_EXPAND);
    Tree().SelectItem(Child(part, 0));
    CMFCPropertyGridCtrl& grid = View().GetGrid();
    ASSERT_EQ(Utf8(CString(grid.GetProperty(1)->GetName())), "Coordinates");
    // Folding is remembered by the group's title. The rows are made anew for each page, so the
    // state cannot live in them; the next point's page looks up "Coordinates" and folds its new
    // group.
    grid.GetProperty(1)->Expand(FALSE);
    Tree().SelectItem(Child(part, 1));
    ASSERT_EQ(grid.GetPropertyCount(), 4);
    EXPECT_FALSE(grid.GetProperty(1)->IsExpanded());
    EXPECT_TRUE(grid.GetProperty(0)->IsExpanded());
    EXPECT_EQ(View().GetExpandMap().at("Coordinates"), false);
    // The part page has no "Coordinates": the entry stays for the point pages after it.
    Tree().SelectItem(part);
    // The part's group is folded under its own title, so it does not affect the first group of the
    // point page, which has another one. Coming back to the part finds it still folded.
    grid.GetProperty(0)->Expand(FALSE);
    Tree().SelectItem(Child(part, 2));
    EXPECT_FALSE(grid.GetProperty(1)->IsExpanded());
    grid.GetProperty(1)->Expand(TRUE);
    Tree().SelectItem(Child(part, 0));
    EXPECT_TRUE(grid.GetProperty(1)->IsExpanded());
    Tree().SelectItem(part);
    EXPECT_FALSE(grid.GetProperty(0)->IsExpanded());
    // With the shape page's "Geometry Properties", which the view opened first.
    EXPECT_EQ(View().GetExpandMap().size(), 6u);
}

// The expression language stands apart; here an expression is a plain number or fails.
Data::Variant NumberOnly(ShapeObjectImpl&, const std::string& expression) {
    // The whole text has to be a number: the end pointer must have moved, which rules out an empty
    // text, and must stand at the terminating null, which rules out "12abc". A Null result is how
    // an expression reports failure.
    char* end = nullptr;
    const double value = std::strtod(expression.c_str(), &end);
    return end != expression.c_str() && *end == '\0' ? Data::Variant(value) : Data::Variant();
}

TEST_F(ShapeView, CoordinateEditsAreCheckedAndWrittenThroughThePointUpdate) {
    using ZR::Spatial::Shape::impl::ShapeHooks;
    // The hooks apply to the whole process. They are put back by a destructor because a failed
    // ASSERT leaves the test early, and later tests would otherwise run with this evaluator.
    const ShapeHooks saved = ZR::Spatial::Shape::impl::GetShapeHooks();
    ShapeHooks hooks = saved;
    hooks.EvaluateExpression = &NumberOnly;
    ZR::Spatial::Shape::impl::SetShapeHooks(hooks);
    struct Restore {
        ShapeHooks hooks;
        ~Restore() { ZR::Spatial::Shape::impl::SetShapeHooks(hooks); }
    } restore{saved};
    auto layer = CreateShapeLayer(2);
    layer->SetName("Lines");
    const std::vector<Point> line{{0, 0, 0}, {3, 4, 12}};
    ShapeObjectImpl* shape = layer->AddShapeObject(std::span<const Point>(line));
    // Adding the shape may have marked it as modified; the mark is taken off so that the later
    // check speaks of the edit.
    shape->SetModified(false);
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM item = Child(Tree().GetRootItem(), 0);
    Tree().Expand(item, TVE_EXPAND);
    HTREEITEM part = Child(item, 0);
    Tree().Expand(part, TVE_EXPAND);
    Tree().SelectItem(Child(part, 1));
    CMFCPropertyGridCtrl& grid = View().GetGrid();
    CMFCPropertyGridProperty* x = grid.GetProperty(1)->GetSubItem(0);
    CMFCPropertyGridProperty* z = grid.GetProperty(1)->GetSubItem(2);
    // This repeats what the grid does when an editor closes: the text is already in the row and
    // then the parent is told. The message is sent and not posted, so everything has been written,
    // or refused, when the lambda returns.
    auto commit = [&](CMFCPropertyGridProperty* row, const char16_t* text) {
        row->SetValue(COleVariant(CString(text)));
        View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(row));
    };
    Handler.Calls.clear();
    ZrTesting::LogCapture log;
    // A leading equals sign makes the text an expression. The point, the row in its six decimals,
    // the modified mark and the shape's box all have to follow: the largest x goes from 3 to 12.5.
    commit(x, u"=12.5");
    EXPECT_EQ(shape->Parts[0].Points[1].x, 12.5);
    EXPECT_EQ(ValueText(x), "12.500000");
    EXPECT_TRUE(shape->IsModified());
    EXPECT_EQ(shape->Box.max.x, 12.5);
    EXPECT_EQ(ZrTesting::LogCapture::Messages(Platform::Logger::LevelInfo, "Expression"),
              (std::vector<std::string>{"Expression [=12.5] executed successfully with the result: 12.50"}));
    // Blanks around a plain number are accepted.
    commit(z, u" -7.25 ");
    EXPECT_EQ(shape->Parts[0].Points[1].z, -7.25);
    EXPECT_EQ(Handler.Calls, (std::vector<std::string>{"modified", "modified"}));

    // Refused texts write nothing, show the box once each and put the stored value back.
    Handler.Calls.clear();
    BoxTexts().clear();
    // Text without digits, digits with a rest, a decimal comma and an empty text. Each must be
    // refused as a whole; taking the readable beginning would silently store 12 or 1.
    for (const char16_t* bad : {u"abc", u"12abc", u"1,5", u""}) {
        // The timer is started anew in each pass, as it ends itself with the box it answers, and
        // it must run before the commit, which blocks until the box is closed.
        SetTimer(nullptr, 0, 5, &AnswerBox);
        commit(x, bad);
        EXPECT_EQ(shape->Parts[0].Points[1].x, 12.5);
        EXPECT_EQ(ValueText(x), "12.500000");
    }
    EXPECT_EQ(BoxTexts().size(), 4u);
    if (!BoxTexts().empty()) {
        EXPECT_EQ(BoxTexts()[0], View().GetTexts().TranslateW(TextId::SpecifiedValueIsNotAllowed));
    }
    // A failed expression goes to the log and shows no box, so no timer is set here; a box would
    // hold the test up for good.
    commit(x, u"=NoSuchAttribute*2");
    EXPECT_EQ(shape->Parts[0].Points[1].x, 12.5);
    EXPECT_EQ(ValueText(x), "12.500000");
    EXPECT_EQ(ZrTesting::LogCapture::Messages(Platform::Logger::LevelError, "Expression"),
              (std::vector<std::string>{"Expression [=NoSuchAttribute*2] not compatible with current layer [Lines]"}));
    EXPECT_TRUE(Handler.Calls.empty());

    // A stale point item is checked before anything is written.
    Tree().SetItemData(Child(part, 1), 9);
    commit(x, u"1");
    EXPECT_EQ(shape->Parts[0].Points[1].x, 12.5);
}

// ---- the shape and layer pages, their edits and the JSON rows

namespace {

// Runs the work posted to this thread so far.
void RunPostedWork() {
    // The event is never set. Waiting on it for no time at all in an alertable way lets the calls
    // queued for this thread run and then returns. Work posted afterwards needs another call.
    Platform::Threading::AlertableEvent event;
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(event, 0, true, false);
}

// "Group" and "  Name = value" lines of every row, nested groups indented further.
std::vector<std::string> AllRows(const CMFCPropertyGridCtrl& grid) {
    // The rows wait on a list of their own instead of the call stack, so the depth of a page is no
    // limit. Groups and children go on in reverse, because the last one added is taken first and
    // the result should read from top to bottom.
    std::vector<std::string> lines;
    std::vector<std::pair<const CMFCPropertyGridProperty*, int>> pending;
    for (int g = grid.GetPropertyCount() - 1; g >= 0; --g)
        pending.push_back({grid.GetProperty(g), 0});
    while (!pending.empty()) {
        auto [row, depth] = pending.back();
        pending.pop_back();
        const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
        // A row without children counts as a heading when its value is empty, so a group that has
        // no rows is still listed. Otherwise it would come out as a value of an unknown type.
        if (row->GetSubItemsCount() > 0 || row->GetValue().vt == VT_EMPTY) {
            lines.push_back(indent + Utf8(CString(row->GetName())));
        } else {
            const COleVariant& value = row->GetValue();
            std::string shown = ValueText(row);
            // Whole numbers carry their width, so a test can tell a 32-bit row from a 64-bit one
            // that shows the same digits.
            if (value.vt == VT_I4)
                shown = std::to_string(value.lVal) + " (i4)";
            else if (value.vt == VT_I8)
                shown = std::to_string(value.llVal) + " (i8)";
            lines.push_back(indent + Utf8(CString(row->GetName())) + " = " + shown);
        }
        for (int n = row->GetSubItemsCount() - 1; n >= 0; --n)
            pending.push_back({row->GetSubItem(n), depth + 1});
    }
    return lines;
}

// The search takes the last group first, so with two rows of one name it need not return the upper
// one: look for names that occur once on the page. The result is null if there is none, and it
// becomes invalid when the page is rebuilt.
CMFCPropertyGridProperty* FindRow(const CMFCPropertyGridCtrl& grid, const std::string& name) {
    std::vector<CMFCPropertyGridProperty*> pending;
    for (int g = 0; g < grid.GetPropertyCount(); ++g)
        pending.push_back(grid.GetProperty(g));
    while (!pending.empty()) {
        CMFCPropertyGridProperty* row = pending.back();
        pending.pop_back();
        if (Utf8(CString(row->GetName())) == name)
            return row;
        for (int n = 0; n < row->GetSubItemsCount(); ++n)
            pending.push_back(row->GetSubItem(n));
    }
    return nullptr;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A shape's item and its page say one type and height: a flat polygon of a PolygonZ layer is a
// "Polygon" with no Z, a raised line of a flat layer a "LineStringZ".
TEST_F(ShapeView, AShapesItemAndItsPageSayTheSameTypeAndHeight) {
    struct Case {
        std::int32_t layerType;
        double z;
        const char* item;
        const char* hasZ;
    };
    // The height found in the points decides, not the layer's type. Layer type 0x1003 with z = 0
    // gives "Polygon" and No, and the flat type 3 with z = 2 gives "PolygonZ" and Yes. Item and
    // page must come to the same answer, or the user would read two types for one shape.
    for (const Case& c :
         {Case{0x1003, 0.0, "Polygon 1: (1) [4]", "No"}, Case{0x1003, 5.0, "PolygonZ 1: (1) [4]", "Yes"},
          Case{3, 2.0, "PolygonZ 1: (1) [4]", "Yes"}, Case{2, 1.5, "LineStringZ 1: (1) [4]", "Yes"},
          Case{0x1002, 0.0, "LineString 1: (1) [4]", "No"}}) {
        auto layer = CreateShapeLayer(c.layerType);
        const std::vector<Point> ring{{0, 0, c.z}, {1, 0, c.z}, {1, 1, c.z}, {0, 0, c.z}};
        layer->AddShapeObject(std::span<const Point>(ring));
        Control->Clear();
        Control->AddLayer(layer.GetRaw(), true);
        HTREEITEM item = Child(Tree().GetRootItem(), 0);
        EXPECT_EQ(Utf8(Tree().GetItemText(item)), c.item) << c.layerType << " " << c.z;
        View().RefreshSelectedShape(item, false, SelectionZoomType::None, true, true);
        EXPECT_EQ(ValueText(FindRow(View().GetGrid(), "Has Z")), c.hasZ) << c.layerType << " " << c.z;
    }
}

namespace Types = ZR::Api::Spatial::AttributeTypes;

// Height (Double), Kind (String), Count (Integer) on three points.
Core::Ptr<ShapeLayerImpl> AttributeLayer() {
    auto layer = PointLayer("Poles", 3);
    layer->AddHeaderObject("Height", Types::Double);
    layer->AddHeaderObject("Kind", Types::String);
    layer->AddHeaderObject("Count", Types::Integer);
    // Two of the three heights are equal and one differs, while Kind and Count are the same
    // throughout. A selection can therefore be made to show either a common value or the text for
    // multiple values.
    const double heights[] = {10, 20, 10};
    for (std::uint64_t i = 0; i < 3; ++i) {
        ShapeObjectImpl* shape = layer->GetShapeObjectAt(i);
        shape->SetAttributeValueAt(layer->GetHeaderObject("Height"), Data::Variant(heights[i]));
        shape->SetAttributeValueAt(layer->GetHeaderObject("Kind"), Data::Variant::FromString("pole"));
        shape->SetAttributeValueAt(layer->GetHeaderObject("Count"), Data::Variant(std::int64_t{3}));
    }
    return layer;
}

// "<Attribute>*<number>" and plain numbers, enough of the expression language for the view.
Data::Variant ProductOnly(ShapeObjectImpl& shape, const std::string& expression) {
    // Without a star the whole text must be a number, as in NumberOnly. With one, the part before
    // it must name an attribute of the shape's layer, or the result is Null and counts as failed.
    // For a height of 20, "Height*2" gives 40, so the result differs from shape to shape.
    const auto star = expression.find('*');
    if (star == std::string::npos) {
        char* end = nullptr;
        const double value = std::strtod(expression.c_str(), &end);
        return end != expression.c_str() && *end == '\0' ? Data::Variant(value) : Data::Variant();
    }
    const std::string name = expression.substr(0, star);
    if (shape.GetLayer() == nullptr || shape.GetLayer()->GetHeaderObject(name) == nullptr)
        return {};
    const double factor = std::strtod(expression.c_str() + star + 1, nullptr);
    return Data::Variant(shape.GetAttributeValue(name).Value.ToDouble() * factor);
}

// The whole set of hooks is saved, one of them is replaced and the destructor puts the set back,
// also when an ASSERT ends the test early. Several scopes must be nested, since each restores what
// it found.
struct HookScope {
    explicit HookScope(Data::Variant (*evaluate)(ShapeObjectImpl&, const std::string&))
        : saved(ZR::Spatial::Shape::impl::GetShapeHooks()) {
        auto hooks = saved;
        hooks.EvaluateExpression = evaluate;
        ZR::Spatial::Shape::impl::SetShapeHooks(hooks);
    }
    ~HookScope() { ZR::Spatial::Shape::impl::SetShapeHooks(saved); }
    ZR::Spatial::Shape::impl::ShapeHooks saved;
};

} // namespace

TEST_F(ShapeView, ShapePageShowsOneShapeOrTheCommonValuesOfTheSelection) {
    auto layer = AttributeLayer();
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    CMFCPropertyGridCtrl& grid = View().GetGrid();
    // Adding the layer chose its first item and thereby selected its shape, so the selection is
    // emptied to start from a known state.
    layer->DeselectAllShapeObjects();
    Handler.Calls.clear();
    View().RefreshSelectedShape(Child(root, 0), true, SelectionZoomType::Center, true, true);
    const auto one = AllRows(grid);
    EXPECT_EQ(
        std::vector<std::string>(one.begin(), one.begin() + 4),
        (std::vector<std::string>{"Attribute Properties", "  Height = 10.000000", "  Kind = pole", "  Count = 3"}));
    EXPECT_TRUE(Contains(one, "  Determined Geometry Type = Point"));
    // The figures of the geometry are integers and keep their type in the row. A point has no
    // area, so that row must be missing altogether and not show zero.
    EXPECT_TRUE(Contains(one, "  Num. Points = 1 (i4)"));
    // Either answer will do: the check is that the row exists, as building the layer may or may
    // not leave the shape marked.
    EXPECT_TRUE(Contains(one, "  Is modified = No") || Contains(one, "  Is modified = Yes"));
    EXPECT_FALSE(Contains(one, "  Area = 0.000000"));
    EXPECT_EQ(Handler.Calls, (std::vector<std::string>{"cleared", "shape 1 1"}));
    // Ctrl-click adds the second shape without clearing the host's selection; values that differ.
    Handler.Calls.clear();
    View().RefreshSelectedShape(Child(root, 1), false, SelectionZoomType::None, false, true);
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 2u);
    const auto two = AllRows(grid);
    // The heights are 10 and 20, so the row shows the text for differing values; the kind is the
    // same in both and stays readable.
    EXPECT_EQ(two[1], "  Height = (Multiple values)");
    EXPECT_EQ(two[2], "  Kind = pole");
    EXPECT_TRUE(Handler.Calls.empty());
    // Ctrl-click on a selected shape deselects it; the one left shows the item's own values.
    View().RefreshSelectedShape(Child(root, 1), false, SelectionZoomType::None, false, true);
    EXPECT_FALSE(layer->IsSelected(layer->GetShapeObjectAt(std::uint64_t{1})));
    EXPECT_EQ(AllRows(grid)[1], "  Height = 20.000000");
    EXPECT_TRUE(Handler.Calls.empty());
    // With none selected, no attribute rows.
    layer->DeselectAllShapeObjects();
    View().RefreshSelectedShape(Child(root, 2), false, SelectionZoomType::None, false, false);
    EXPECT_EQ(AllRows(grid)[0], "Geometry Properties");
}

TEST_F(ShapeView, LoadedShapesSelectsTheListedShapesAndShowsAnEmptyGeometryGroup) {
    auto layer = AttributeLayer();
    // Two of the layer's three shapes are loaded. Showing the "(Loaded shapes)" item selects
    // exactly these two, so the third must not be touched, and the attribute rows combine the
    // values of the two. The geometry group stays as a heading with nothing under it.
    Control->AddShapes({layer->GetShapeObjectAt(std::uint64_t{0}), layer->GetShapeObjectAt(std::uint64_t{1})}, true);
    HTREEITEM root = Tree().GetRootItem();
    layer->DeselectAllShapeObjects();
    View().RefreshSelectedShape(Child(root, 0), false, SelectionZoomType::None, false, false);
    EXPECT_EQ(layer->GetSelectedShapeObjectCount(), 2u);
    EXPECT_FALSE(layer->IsSelected(layer->GetShapeObjectAt(std::uint64_t{2})));
    EXPECT_EQ(AllRows(View().GetGrid()),
              (std::vector<std::string>{"Attribute Properties", "  Height = (Multiple values)", "  Kind = pole",
                                        "  Count = 3", "Geometry Properties"}));
}

TEST_F(ShapeView, TheSchemaHidesNamesGroupsLocksAndOffersEqualAndLikeOptions) {
    auto layer = AttributeLayer();
    layer->AddHeaderObject("Secret", Types::String);
    layer->AddHeaderObject("Free", Types::String);
    // The columns take effect by their names: they give a title and a group to attributes the
    // layer already has. Secret is made invisible, Count read-only, Kind limited to its list, and
    // Free gets no column, so it shows how an attribute the schema does not know is treated.
    Core::Ptr<Data::Interfaces::ISchema> schema = Data::Schema().GetInterface();
    ASSERT_TRUE(schema->AddColumn("Height", "Measures", "Pole height", 13, "Metres above ground", "m", nullptr));
    ASSERT_TRUE(schema->AddColumn("Kind", "Measures", "Kind of pole", 19, "", "", nullptr));
    ASSERT_TRUE(schema->AddColumn("Count", "Other", "Count", 5, "", "", nullptr));
    ASSERT_TRUE(schema->AddColumn("Secret", "Other", "Secret", 19, "", "", nullptr));
    schema->SetVisible("Secret", false, nullptr);
    schema->SetReadOnly("Count", true, nullptr);
    schema->SetAllowAnyValue("Kind", false, nullptr);
    // The helper takes the text to show, the text to store and the kind of comparison. An ASSERT
    // inside it leaves the helper and not the test, so a failure there is reported but the test
    // goes on.
    auto allowed = [&](const char* text, const char* stored, int comparison) {
        Core::Ptr<Data::Interfaces::IAllowedValue> value;
        const Data::Variant variant = Data::Variant::FromString(stored);
        ASSERT_TRUE(Data_CreateAllowedValue(&variant, comparison, text, "", "", "", value.GetAddressOf(), nullptr));
        ASSERT_TRUE(schema->AddAllowedValue("Kind", value.GetRaw(), nullptr));
    };
    // Four values give two options. "Bigger" has a comparison that cannot be offered as a choice,
    // and the second "Wooden pole" falls together with the first, keeping its place in the list
    // but storing "timber".
    allowed("Wooden pole", "wood", 1);
    allowed("Steel", "steel", 6);
    allowed("Bigger", "big", 2);
    allowed("Wooden pole", "timber", 1);
    layer->Information().Attributes.SetSchema(schema);
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    layer->DeselectAllShapeObjects();
    View().RefreshSelectedShape(Child(root, 0), false, SelectionZoomType::None, true, true);
    const auto page = AllRows(View().GetGrid());
    // The groups come in the order in which the columns first name them, and the attribute without
    // a column goes to the standard group at the end. The hidden one has no row at all.
    EXPECT_EQ(std::vector<std::string>(page.begin(), page.begin() + 7),
              (std::vector<std::string>{"Measures", "  Pole height = 10.000000", "  Kind of pole = pole", "Other",
                                        "  Count = 3", "Attribute Properties", "  Free = "}));
    EXPECT_FALSE(Contains(page, "  Secret = "));
    CMFCPropertyGridProperty* kind = FindRow(View().GetGrid(), "Kind of pole");
    ASSERT_NE(kind, nullptr);
    // A list that allows no other value locks the text field, so the options are the one way to
    // change it. Count is locked by the read-only mark and Free stays open.
    EXPECT_FALSE(kind->IsAllowEdit());
    ASSERT_EQ(kind->GetOptionCount(), 2);
    EXPECT_EQ(Utf8(CString(kind->GetOption(0))), "Wooden pole");
    EXPECT_EQ(Utf8(CString(kind->GetOption(1))), "Steel");
    EXPECT_FALSE(FindRow(View().GetGrid(), "Count")->IsAllowEdit());
    EXPECT_TRUE(FindRow(View().GetGrid(), "Free")->IsAllowEdit());
    EXPECT_NE(
        Utf8(CString(FindRow(View().GetGrid(), "Pole height")->GetDescription())).find("Name: Height\nType: Double"),
        std::string::npos);

    // The option writes its stored text, the later of two equal texts.
    kind->SetValue(COleVariant(CString(u"Wooden pole")));
    View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(kind));
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("Kind").Value.GetString(), "timber");
}

TEST_F(ShapeView, ValueEditsWriteEverySelectedShapeAndRefuseBadTexts) {
    HookScope hooks(&ProductOnly);
    auto layer = AttributeLayer();
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    // Choosing the item in the tree changes the layer's selection, so all three shapes are
    // selected again and the page is built once more for them. The ASSERT further down makes sure
    // that the edits really meet three shapes.
    layer->SelectAllShapeObjects();
    View().RefreshSelectedShape(Child(root, 0), false, SelectionZoomType::None, false, false);
    Tree().SelectItem(Child(root, 0));
    layer->SelectAllShapeObjects();
    View().RefreshSelectedShape(Child(root, 0), false, SelectionZoomType::None, false, false);
    CMFCPropertyGridCtrl& grid = View().GetGrid();
    // The row is looked up again for each edit and returned, so a check can read what the row
    // shows after the write.
    auto commit = [&](const char* name, const char16_t* text) {
        CMFCPropertyGridProperty* row = FindRow(grid, name);
        row->SetValue(COleVariant(CString(text)));
        View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(row));
        return row;
    };
    auto values = [&](const char* name) {
        std::vector<std::string> texts;
        for (std::uint64_t i = 0; i < 3; ++i)
            texts.push_back(layer->GetShapeObjectAt(i)->GetAttributeValue(name).Value.ToString());
        return texts;
    };
    ASSERT_EQ(layer->GetSelectedShapeObjectCount(), 3u);
    Handler.Calls.clear();
    // The placeholder writes nothing.
    commit("Height", u"(MULTIPLE VALUES)");
    EXPECT_EQ(values("Height"), (std::vector<std::string>{"10.000000", "20.000000", "10.000000"}));
    // An expression per shape.
    CMFCPropertyGridProperty* height = commit("Height", u"= Height * 2");
    EXPECT_EQ(values("Height"), (std::vector<std::string>{"20.000000", "40.000000", "20.000000"}));
    EXPECT_EQ(ValueText(height), "20.000000");
    EXPECT_EQ(Handler.Calls, std::vector<std::string>(3, "modified"));
    // A blank first: plain text.
    commit("Kind", u" =x");
    EXPECT_EQ(values("Kind"), std::vector<std::string>(3, " =x"));
    // A failed expression writes nothing and shows the stored value.
    ZrTesting::LogCapture log;
    // Each of the three shapes tries the expression and logs its own error. No box comes up, so no
    // timer is set.
    commit("Kind", u"=Missing*2");
    EXPECT_EQ(values("Kind"), std::vector<std::string>(3, " =x"));
    EXPECT_EQ(ValueText(FindRow(grid, "Kind")), " =x");
    EXPECT_EQ(ZrTesting::LogCapture::Messages(Platform::Logger::LevelError, "Expression").size(), 3u);
    // Numbers are read whole: one box, nothing written, the row shows the stored value.
    for (const char16_t* bad : {u"abc", u"12abc"}) {
        BoxTexts().clear();
        SetTimer(nullptr, 0, 5, &AnswerBox);
        commit("Count", bad);
        EXPECT_EQ(values("Count"), std::vector<std::string>(3, "3"));
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Specified value is not allowed!"});
        EXPECT_EQ(ValueText(FindRow(grid, "Count")), "3");
    }
    // For a number the blanks around it are dropped, unlike in the text attribute above. The
    // expression after it is a constant and gives all the shapes the same height.
    commit("Count", u" 12 ");
    EXPECT_EQ(values("Count"), std::vector<std::string>(3, "12"));
    commit("Height", u"=12.5");
    EXPECT_EQ(values("Height"), std::vector<std::string>(3, "12.500000"));
}

TEST_F(ShapeView, LayerPageFiguresTypesProjectionAndTheAttributeButtons) {
    // The layer has attributes and no shapes, so its page must come from the definition alone. The
    // three attributes are also the starting point for the numbers that the buttons give out
    // below.
    auto empty = CreateShapeLayer(0x1006);
    empty->SetName("Empty");
    empty->AddHeaderObject("A", Types::Integer);
    empty->AddHeaderObject("B", Types::String);
    empty->AddHeaderObject("C", Types::Double);
    const auto crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    ASSERT_TRUE(crs);
    empty->Information().SourceCrs = crs;
    Control->AddLayer(empty.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    View().RefreshSelectedShape(root, false, SelectionZoomType::None, false, false);
    CMFCPropertyGridCtrl& grid = View().GetGrid();
    // No shapes, no extent: the box's figures are blank, not the empty box's ±1.7976931348623157e+308.
    for (const char* figure : {"Min.X", "Max.X", "Min.Y", "Max.Y", "Min.Z", "Max.Z"})
        EXPECT_EQ(ValueText(FindRow(grid, figure)), "") << figure;
    const auto page = AllRows(grid);
    EXPECT_TRUE(Contains(page, "    Layer Geometry Type = MultiPolygon"));
    // The same titles can occur in several groups, so the four lines are taken right behind their
    // heading and their order is checked as well.
    const auto layerDefinition = std::find(page.begin(), page.end(), "  Layer Definition");
    ASSERT_NE(layerDefinition, page.end());
    EXPECT_EQ(std::vector<std::string>(layerDefinition + 1, layerDefinition + 5),
              (std::vector<std::string>{"    Layer Geometry Type = MultiPolygon", "    Is Multipart = Yes",
                                        "    Has Z = Yes", "    Has M = No"}));
    EXPECT_TRUE(Contains(page, "    Determined Geometry Type = PolygonZ"));
    // The source system as projinfo gives it.
    auto projinfo = [](const char* format) {
        auto run = ZrTesting::RunCommand({"projinfo", "-q", "--single-line", "-o", format, "EPSG:3794"});
        std::string text = run.output;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    };
    std::string proj = projinfo("PROJ");
    // The page leaves out the " +type=crs" that the tool adds, which is 10 characters with its
    // blank. If the tool did not print it, erase would throw and the test would fail here.
    proj.erase(proj.find(" +type=crs"), 10);
    EXPECT_EQ(ValueText(FindRow(grid, "Proj4")), proj);
    EXPECT_EQ(ValueText(FindRow(grid, "OGC WKT")), projinfo("WKT1_GDAL"));
    EXPECT_EQ(ValueText(FindRow(grid, "Source")->GetSubItem(0)), "Slovenia 1996 / Slovene National Grid");
    EXPECT_EQ(FindRow(grid, "SrsId")->GetValue().lVal, 3794);
    EXPECT_EQ(FindRow(grid, "Target"), nullptr);

    // The add button, twice: Att-4 and Att-5, the page rebuilt each time.
    for (const char* expected : {"4   : Integer         Att-4", "5   : Integer         Att-5"}) {
        auto* add = static_cast<CMFCPropertyGridButtonProperty*>(FindRow(grid, "  (Add new attribute)"));
        ASSERT_NE(add, nullptr);
        add->OnClickButton(CPoint(0, 0));
        EXPECT_EQ(empty->Information().Attributes.GetCount(), std::string(expected)[0] == '4' ? 3u : 4u);
        RunPostedWork();
        EXPECT_NE(FindRow(grid, expected), nullptr) << expected;
    }
    // The remove button of the first attribute.
    auto* remove =
        static_cast<CMFCPropertyGridButtonProperty*>(FindRow(grid, "1   : Integer         A")->GetSubItem(2));
    remove->OnClickButton(CPoint(0, 0));
    RunPostedWork();
    EXPECT_EQ(empty->GetHeaderObject("A"), nullptr);
    EXPECT_NE(FindRow(grid, "1   : String          B"), nullptr);

    // Renames: a taken name is refused with the table's message and restored; a free one re-titles.
    CMFCPropertyGridProperty* third = FindRow(grid, "3   : Integer         Att-4");
    ASSERT_NE(third, nullptr);
    // Choosing the layer builds the page anew and makes the earlier pointer invalid, so the row is
    // fetched a second time.
    Tree().SelectItem(root);
    third = FindRow(grid, "3   : Integer         Att-4");
    CMFCPropertyGridProperty* name = third->GetSubItem(0);
    BoxTexts().clear();
    SetTimer(nullptr, 0, 5, &AnswerBox);
    name->SetValue(COleVariant(CString(u"B")));
    View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(name));
    EXPECT_EQ(ValueText(name), "Att-4");
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(Core::Utf::ToUtf8(BoxTexts()[0]).find("already exists. Name must be unique!"), std::string::npos);
    // A rename changes the title of the existing row without a rebuild, so the pointers to the row
    // and its children stay usable for the steps that follow.
    name->SetValue(COleVariant(CString(u"NewName")));
    View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(name));
    EXPECT_EQ(Utf8(CString(third->GetName())), "3   : Integer         NewName");
    EXPECT_NE(empty->GetHeaderObject("NewName"), nullptr);
    // A retype re-titles; a refused one shows its reason and restores the row.
    CMFCPropertyGridProperty* type = third->GetSubItem(1);
    type->SetValue(COleVariant(CString(u"Double")));
    View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(type));
    EXPECT_EQ(Utf8(CString(third->GetName())), "3   : Double          NewName");
    BoxTexts().clear();
    SetTimer(nullptr, 0, 5, &AnswerBox);
    // Setting the type it already has is refused with a message, and the row goes back to showing
    // the current type.
    type->SetValue(COleVariant(CString(u"Double")));
    View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(type));
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(ValueText(type), "Double");

    // Editing off: no add button and seven fixed layer rows.
    Control->SetAllowEditing(false);
    View().RefreshSelectedShape(root, false, SelectionZoomType::None, false, false);
    EXPECT_EQ(FindRow(grid, "  (Add new attribute)"), nullptr);
    CMFCPropertyGridProperty* properties = FindRow(grid, "Properties");
    ASSERT_EQ(properties->GetSubItemsCount(), 7);
    for (int n = 0; n < 7; ++n)
        EXPECT_FALSE(properties->GetSubItem(n)->IsAllowEdit());
}

// The layer page's z figures are those of all the layer's corners, also for one shape.
TEST_F(ShapeView, TheLayerPagesZFiguresAreTheSmallestAndLargestCornerHeights) {
    struct Case {
        const char* name;
        std::vector<std::vector<Point>> rings;
        double min, max;
    };
    // The cases catch different mistakes: in the second the smallest height is in one polygon and
    // the largest in the other, and in the third the largest is 0 below which everything lies, so
    // a figure that started from zero would still have to find -4.
    const std::vector<Case> cases{
        {"one terrain polygon",
         {{{0, 0, 301.25}, {10, 0, 308.5}, {10, 10, 314.92}, {0, 10, 306.0}, {0, 0, 301.25}}},
         301.25,
         314.92},
        {"two polygons",
         {{{0, 0, 10}, {1, 0, 20}, {1, 1, 30}, {0, 0, 10}}, {{5, 5, 5}, {6, 5, 7}, {6, 6, 7}, {5, 5, 5}}},
         5.0,
         30.0},
        {"below zero", {{{0, 0, -4}, {1, 0, 0}, {1, 1, 0}, {0, 0, -4}}}, -4.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = CreateShapeLayer(0x1003);
        layer->SetName(c.name);
        for (const auto& ring : c.rings)
            ASSERT_NE(layer->AddShapeObject(std::span<const Point>(ring)), nullptr);
        Control->AddLayer(layer.GetRaw(), true);
        View().RefreshSelectedShape(Tree().GetRootItem(), false, SelectionZoomType::None, false, false);
        CMFCPropertyGridCtrl& grid = View().GetGrid();
        // The heights are passed on and not calculated, so they are compared exactly. Clearing at
        // the end makes the next layer the first root item again.
        EXPECT_EQ(FindRow(grid, "Min.Z")->GetValue().dblVal, c.min);
        EXPECT_EQ(FindRow(grid, "Max.Z")->GetValue().dblVal, c.max);
        Control->Clear();
    }
}

TEST_F(ShapeView, JsonRowsTheEditorAndItsSave) {
    auto layer = PointLayer("Poles", 1);
    layer->AddHeaderObject("Doc", Types::JsonDocument);
    ShapeObjectImpl* shape = layer->GetShapeObjectAt(std::uint64_t{0});
    // The document has every kind of value: a number that fits 32 bits, a fraction, text, null,
    // true, an object inside, 2^32, which needs 64 bits, and 2^64 - 1, which fits no signed type.
    // The odd spacing shows that the page goes by the parsed content.
    const std::string spaced = "{ \"a\" : [1, 2.5, \"x\", null, true],\n  \"b\": {\"c\": \"d\"}, "
                               "\"big\": 4294967296, \"huge\": 18446744073709551615 }";
    shape->SetAttributeValueAt(layer->GetHeaderObject("Doc"),
                               Data::Variant(Data::JsonDocument::Parse(spaced).GetInterface()));
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    layer->DeselectAllShapeObjects();
    View().RefreshSelectedShape(Child(root, 0), false, SelectionZoomType::None, true, true);
    const auto page = AllRows(View().GetGrid());
    // Each object or array becomes a group and each plain value a row, with array elements named
    // by their index. Texts keep their quotes, so "null" as a text could be told from a real null.
    // The number that is too large gets a row saying so and is not cut to fit.
    EXPECT_EQ(std::vector<std::string>(page.begin(), page.begin() + 14),
              (std::vector<std::string>{"Attribute Properties", "  JSON DOCUMENT: [Doc]",
                                        "       (Edit JSON...) = ", "    Doc", "      a", "        [0] = 1 (i4)",
                                        "        [1] = 2.500000", "        [2] = \"x\"", "        [3] = null",
                                        "        [4] = true", "      b", "        c = \"d\"",
                                        "      big = 4294967296 (i8)", "      huge = Unsupported!!!"}));
    // The JSON rows are for reading; they do not count among the rows whose edits are written to
    // attributes.
    EXPECT_TRUE(View().GetValueItemCount() == 0);
    // Invalid JSON: the box, false.
    BoxTexts().clear();
    SetTimer(nullptr, 0, 5, &AnswerBox);
    EXPECT_FALSE(View().ValidateJsonText("{\"a\":"));
    EXPECT_EQ(BoxTexts().size(), 1u);
    // Valid text must pass without a box. No timer is running any more, so an unexpected box would
    // not be answered.
    EXPECT_TRUE(View().ValidateJsonText("[1]"));
}

namespace {

// Steps run one by one on a timer inside the modal loops; each says when it is done.
std::vector<std::function<bool()>>& Steps() {
    static std::vector<std::function<bool()>> steps;
    return steps;
}
void RunSteps(HWND, UINT, UINT_PTR id, DWORD) {
    // The timer ends itself once the list is empty. A step that returns false stays at the front
    // and is tried again on the next tick, so steps can wait for a window to appear.
    if (Steps().empty()) {
        KillTimer(nullptr, id);
        return;
    }
    // The step is erased after it has returned, so until then it is still the first in the list. A
    // step must not enter a message loop of its own, or the timer would run the same step again
    // inside it.
    if (Steps().front()())
        Steps().erase(Steps().begin());
}

} // namespace

TEST_F(ShapeView, TheJsonEditorSavesCompactTextCancelsAndRefusesBadJson) {
    auto layer = PointLayer("Poles", 1);
    layer->AddHeaderObject("Doc", Types::JsonDocument);
    ShapeObjectImpl* shape = layer->GetShapeObjectAt(std::uint64_t{0});
    shape->SetAttributeValueAt(layer->GetHeaderObject("Doc"),
                               Data::Variant(Data::JsonDocument::Parse("{\"a\":1}").GetInterface()));
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM item = Child(Tree().GetRootItem(), 0);
    Tree().SelectItem(item);
    RunPostedWork();
    CMFCPropertyGridCtrl& grid = View().GetGrid();
    // The button is looked up on each use, since saving rebuilds the page and makes an old pointer
    // invalid.
    auto button = [&] { return static_cast<CMFCPropertyGridButtonProperty*>(FindRow(grid, "   (Edit JSON...)")); };
    auto stored = [&] { return Data::JsonDocument(shape->GetAttributeValue("Doc").Value.ToJsonDocument()).ToString(); };
    auto editor = [&] { return View().GetOpenEditor(); };
    // This makes a step that waits for the editor, fills in the text unless it is empty, and
    // presses a button: command 1 is OK and 2 is Cancel. Text and command are copied into the
    // step, because it runs long after this call has ended.
    auto type = [&](const std::u16string& text, int command) {
        return [&, text, command] {
            if (editor() == nullptr)
                return false;
            if (!text.empty())
                SetWindowTextW(editor()->GetEditor()->GetHandle(), text.c_str());
            // The command is posted and not sent. Handling it may open the message box, and a sent
            // command would not return to the step before that box was closed.
            PostMessageW(editor()->GetHandle(), WM_COMMAND, static_cast<WPARAM>(command), 0);
            return true;
        };
    };
    ASSERT_NE(button(), nullptr);

    // Cancel: nothing changes and nothing is posted.
    Steps() = {type(u"", 2)};
    SetTimer(nullptr, 0, 5, &RunSteps);
    const auto before = View().CountRefreshes();
    button()->OnClickButton(CPoint(0, 0));
    RunPostedWork();
    EXPECT_EQ(View().CountRefreshes(), before);
    EXPECT_EQ(stored(), "{\"a\":1}");

    // Bad JSON: the box captioned "Json is not valid", the editor stays; then a spaced save.
    const std::u16string spaced = u"{ \"a\" : [1, 2.5, \"x\", null, true],\n    \"b\": { \"c\" : \"d\" } }";
    std::u16string caption;
    std::u16string message;
    // Three steps run in one click: save broken text, answer the box, save good text. That the
    // third step finds the editor still open proves that the refused save did not close it.
    Steps() = {type(u"{\"a\": ", 1),
               [&] {
                   HWND box = GetForegroundWindow();
                   // The foreground window must be a different one from the editor; otherwise the
                   // box has not come up yet and the step waits for the next tick.
                   if (box == nullptr || editor() == nullptr || box == editor()->GetHandle())
                       return false;
                   caption.resize(256);
                   caption.resize(static_cast<std::size_t>(GetWindowTextW(box, caption.data(), 256)));
                   HWND label = GetDlgItem(box, 0);
                   message.resize(256);
                   message.resize(static_cast<std::size_t>(GetWindowTextW(label, message.data(), 256)));
                   ZRUser_InjectKey(box, 36, TRUE);
                   ZRUser_InjectKey(box, 36, FALSE);
                   return true;
               },
               type(spaced, 1)};
    SetTimer(nullptr, 0, 5, &RunSteps);
    Handler.Calls.clear();
    button()->OnClickButton(CPoint(0, 0));
    EXPECT_EQ(caption, u"Json is not valid");
    // The search backwards from position 0 can match at the start alone, so this checks how the
    // message begins. The rest of it comes from the parser and may vary.
    EXPECT_EQ(Core::Utf::ToUtf8(message).rfind("Json content is not valid!", 0), 0u) << Core::Utf::ToUtf8(message);
    // Written through the shape, which the handler hears of; the page comes once, after the click.
    EXPECT_EQ(Handler.Calls, std::vector<std::string>{"modified"});
    // The shape is written during the click, while the page is rebuilt later by posted work, and
    // exactly once. The rebuild cannot happen inside the click, as it would remove the button that
    // is still being handled.
    const auto clicked = View().CountRefreshes();
    RunPostedWork();
    EXPECT_EQ(View().CountRefreshes(), clicked + 1);
    ZrTesting::TempFolder folder;
    const auto file = folder.Path() / "spaced.json";
    // The stream is a temporary and closes at the end of this line, so the file is complete before
    // jq reads it. The tool serves as an independent judge of what compact JSON looks like, with
    // the members in their original order.
    std::ofstream(file) << Core::Utf::ToUtf8(spaced);
    const auto jq = ZrTesting::RunCommand({"jq", "-c", ".", file.string()});
    ASSERT_EQ(jq.status, 0);
    std::string expected = jq.output;
    while (!expected.empty() && expected.back() == '\n')
        expected.pop_back();
    EXPECT_EQ(stored(), expected);
    EXPECT_TRUE(shape->IsModified());
    EXPECT_NE(FindRow(grid, "b"), nullptr);
    EXPECT_TRUE(Steps().empty());

    // A refresh posted for an item that has gone by the time it runs does nothing.
    Steps() = {type(u"{\"z\": 1}", 1)};
    SetTimer(nullptr, 0, 5, &RunSteps);
    button()->OnClickButton(CPoint(0, 0));
    const auto gone = View().CountRefreshes();
    Control->Clear();
    RunPostedWork();
    EXPECT_EQ(View().CountRefreshes(), gone);
}

TEST_F(ShapeView, LayerRowsNameLabelGroupIdentifierAndColour) {
    auto layer = AttributeLayer();
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    Tree().SelectItem(root);
    CMFCPropertyGridCtrl& grid = View().GetGrid();
    CMFCPropertyGridProperty* properties = FindRow(grid, "Properties");
    ASSERT_NE(properties, nullptr);
    // The rows of the layer are addressed by their place: 0 is the name, 1 the label, 2 the group,
    // 4 the identifier and 5 the colour. A new row among them moves these numbers. Value and
    // notice follow each other as in a real edit.
    auto commit = [&](int index, const COleVariant& value) {
        CMFCPropertyGridProperty* row = properties->GetSubItem(index);
        row->SetValue(value);
        View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(row));
        return row;
    };
    commit(0, COleVariant(CString(u"Masts")));
    commit(1, COleVariant(CString(u"Label 1")));
    commit(2, COleVariant(CString(u"Network")));
    commit(4, COleVariant(CString(u"Count")));
    EXPECT_STREQ(layer->GetName(), "Masts");
    EXPECT_EQ(layer->FindTextProperty("Label").value_or(""), "Label 1");
    EXPECT_EQ(layer->FindTextProperty("Group").value_or(""), "Network");
    EXPECT_STREQ(layer->GetIdentifierName(), "Count");
    // An attribute the layer lacks leaves the identifier as it was, and the row says so.
    ZrTesting::LogCapture log;
    // The name is checked against the layer's attributes before it is stored. On refusal the row
    // goes back to "Count", so grid and layer do not show different identifiers.
    CMFCPropertyGridProperty* identifier = commit(4, COleVariant(CString(u"Nothing")));
    EXPECT_STREQ(layer->GetIdentifierName(), "Count");
    EXPECT_EQ(ValueText(identifier), "Count");
    // The colour: red in the lowest byte; alpha stays.
    const float alpha = layer->GetStyleRecord()->Symbols[3].Color.a;
    commit(5, COleVariant(static_cast<LONG>(0x00FF8000), VT_I4));
    const auto& fill = layer->GetStyleRecord()->Symbols[3].Color;
    EXPECT_FLOAT_EQ(fill.r, 0.0f);
    EXPECT_FLOAT_EQ(fill.g, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(fill.b, 1.0f);
    EXPECT_FLOAT_EQ(fill.a, alpha);
    // The page is built again from the stored fractions, which must round back to exactly the same
    // number: 128 / 255 returns as 0x80.
    View().RefreshSelectedShape(root, false, SelectionZoomType::None, false, false);
    EXPECT_EQ(static_cast<CMFCPropertyGridColorProperty*>(FindRow(grid, "Properties")->GetSubItem(5))->GetColor(),
              0x00FF8000u);
    // Changes to the layer are not changes to a shape, so the handler must not hear "modified" for
    // them.
    EXPECT_TRUE(Handler.Calls.empty() || Handler.Calls.back() != "modified");
}

TEST_F(ShapeView, DatesJsonAndOptionsThatCannotBeWrittenGetTheBox) {
    auto layer = AttributeLayer();
    layer->AddHeaderObject("When", Types::DateTime);
    layer->AddHeaderObject("Doc", Types::JsonDocument);
    Core::Ptr<Data::Interfaces::ISchema> schema = Data::Schema().GetInterface();
    ASSERT_TRUE(schema->AddColumn("Kind", "Attribute Properties", "Kind", 19, "", "", nullptr));
    Core::Ptr<Data::Interfaces::IAllowedValue> number;
    // The option stores a number while the attribute holds text. Choosing "Seven" therefore finds
    // its option and then cannot be written, which is a different failure from a text that cannot
    // be read.
    const Data::Variant seven(std::int64_t{7});
    ASSERT_TRUE(Data_CreateAllowedValue(&seven, 1, "Seven", "", "", "", number.GetAddressOf(), nullptr));
    ASSERT_TRUE(schema->AddAllowedValue("Kind", number.GetRaw(), nullptr));
    layer->Information().Attributes.SetSchema(schema);
    // Documents that differ: the page gives "Doc" a value row, where JSON text is typed.
    for (std::uint64_t i : {1, 2})
        layer->GetShapeObjectAt(i)->SetAttributeValueAt(
            layer->GetHeaderObject("Doc"),
            Data::Variant(Data::JsonDocument::Parse("[" + std::to_string(i) + "]").GetInterface()));
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    layer->DeselectAllShapeObjects();
    // Choosing the item selects the second shape, and the third is added to it, so the page stands
    // for two shapes whose documents are [1] and [2].
    Tree().SelectItem(Child(root, 1));
    layer->SelectShapeObject(layer->GetShapeObjectAt(std::uint64_t{2}), false);
    ASSERT_EQ(layer->GetSelectedShapeObjectCount(), 2u);
    View().RefreshSelectedShape(Child(root, 1), false, SelectionZoomType::None, false, false);
    CMFCPropertyGridCtrl& grid = View().GetGrid();
    auto commit = [&](const char* name, const char16_t* text) {
        CMFCPropertyGridProperty* row = FindRow(grid, name);
        EXPECT_NE(row, nullptr) << name;
        // FindRow may return nothing; leaving here keeps the rest of the test running after the
        // failure has been noted.
        if (row == nullptr)
            return;
        row->SetValue(COleVariant(CString(text)));
        View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(row));
    };
    ZrTesting::LogCapture log;
    // Three refusals for three reasons: the date cannot be read, the option does not fit the
    // attribute, and the JSON text is incomplete. Each must show exactly one box although two
    // shapes are selected.
    for (auto [name, text] :
         {std::pair{"When", u"yesterday"}, std::pair{"Kind", u"Seven"}, std::pair{"Doc", u"{\"a\":"}}) {
        BoxTexts().clear();
        SetTimer(nullptr, 0, 5, &AnswerBox);
        commit(name, text);
        EXPECT_EQ(BoxTexts().size(), 1u) << name;
    }
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{1})->GetAttributeValue("Kind").Value.GetString(), "pole");
    // A readable date is written to both shapes as a real date and not as the typed text.
    commit("When", u"2024-05-06T07:08:09Z");
    for (std::uint64_t i : {1, 2})
        EXPECT_EQ(layer->GetShapeObjectAt(i)->GetAttributeValue("When").Value.GetType(),
                  Data::Structures::ValueType::DateTime);
    // The text is parsed before it is stored, so the spaces typed do not survive and both shapes
    // get the same document.
    commit("Doc", u"{ \"k\" : [ 1 , 2 ] }");
    EXPECT_EQ(
        Data::JsonDocument(layer->GetShapeObjectAt(std::uint64_t{2})->GetAttributeValue("Doc").Value.ToJsonDocument())
            .GetCompactText(),
        "{\"k\":[1,2]}");
    // A JSON null writes nothing and shows nothing.
    BoxTexts().clear();
    // No box is expected and no timer is set. The document written just before must still be
    // there, so typing null is no way of deleting it.
    commit("Doc", u"null");
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(
        Data::JsonDocument(layer->GetShapeObjectAt(std::uint64_t{1})->GetAttributeValue("Doc").Value.ToJsonDocument())
            .GetCompactText(),
        "{\"k\":[1,2]}");
}

// A view in Slovenian on a panel of its own.
class ShapeViewLanguages : public ::testing::Test {
protected:
    // Panel and control are created by their member initializers before this body runs, in the
    // order of their declaration. What is left to do here is to make their windows.
    ShapeViewLanguages() {
        panel->Create(u"Panel", 400, 600);
        control->Create(L"ShapeView");
    }
    ~ShapeViewLanguages() override {
        // The control is released first, while the panel's window still exists, in the same order
        // as in the other fixture's TearDown.
        control = nullptr;
        DestroyWindow(panel->GetHandle());
    }
    CMirelShapeView& View() { return static_cast<ShapeViewControlInternal&>(*control.GetRaw()).GetView(); }

    Core::Ptr<::UI::impl::BasicControlImpl> panel = Core::MakeObject<::UI::impl::BasicControlImpl>();
    Core::Ptr<ShapeViewControlImpl> control = ShapeViewControlImpl::CreateInstance("sl");
};

TEST_F(ShapeViewLanguages, MultipleValuesReadInTheViewsLanguage) {
    auto& view = View();
    auto layer = AttributeLayer();
    control->AddLayer(layer.GetRaw(), true);
    // With all three shapes selected the heights differ, so the row has to show the text for
    // multiple values, here from the Slovenian table.
    layer->SelectAllShapeObjects();
    HTREEITEM root = view.GetTree().GetRootItem();
    view.RefreshSelectedShape(view.GetTree().GetChildItem(root), false, SelectionZoomType::None, false, false);
    EXPECT_EQ(AllRows(view.GetGrid())[1], "  Height = (Več vrednosti)");
}

// A schema column without a group of its own (every reader's columns) is under the page's heading
// in the view's language; a group the schema names stays as it is.
TEST_F(ShapeViewLanguages, TheSchemasDefaultGroupReadsInTheViewsLanguage) {
    auto& view = View();
    auto layer = AttributeLayer();
    Core::Ptr<Data::Interfaces::ISchema> schema = Data::Schema().GetInterface();
    // Height is in the group with the standard English name and Kind in one named by the schema.
    // The first is taken for the page's own heading and translated; the second is the user's text
    // and stays. Count has no column and must join Height under the one translated heading, not
    // open a second group.
    ASSERT_TRUE(schema->AddColumn("Height", "Attribute Properties", "Višina", 13, "", "", nullptr));
    ASSERT_TRUE(schema->AddColumn("Kind", "Stebri", "Vrsta", 19, "", "", nullptr));
    layer->Information().Attributes.SetSchema(schema);
    control->AddLayer(layer.GetRaw(), true);
    layer->DeselectAllShapeObjects();
    layer->SelectShapeObject(layer->GetShapeObjectAt(std::uint64_t{0}), false);
    HTREEITEM root = view.GetTree().GetRootItem();
    view.RefreshSelectedShape(view.GetTree().GetChildItem(root), false, SelectionZoomType::None, false, false);
    const auto rows = AllRows(view.GetGrid());
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
              (std::vector<std::string>{"Atributne lastnosti", "  Višina = 10.000000", "  Count = 3", "Stebri",
                                        "  Vrsta = pole"}));
    EXPECT_FALSE(Contains(rows, "Attribute Properties"));
}

TEST_F(ShapeView, CodedValuesShowTheirTextsAndDeepJsonBuildsWithoutRecursion) {
    auto layer = AttributeLayer();
    layer->AddHeaderObject("Doc", Types::JsonDocument);
    Core::Ptr<Data::Interfaces::IAllowedValue> coded;
    const Data::Variant pole = Data::Variant::FromString("pole");
    ASSERT_TRUE(Data_CreateAllowedValue(&pole, 1, "Wooden pole", "", "", "", coded.GetAddressOf(), nullptr));
    // The allowed value is set on the attribute itself, without a schema, so this covers the other
    // source of texts for stored values.
    layer->GetHeaderObject("Kind")->SetAllowedValues(true, {coded});
    std::string deep;
    // The text is 200 opening brackets, a 7 and 200 closing ones. Building the page with one
    // nested call per level would use the call stack in proportion to the document's depth.
    for (int i = 0; i < 200; ++i)
        deep += "[";
    deep += "7";
    for (int i = 0; i < 200; ++i)
        deep += "]";
    ShapeObjectImpl* shape = layer->GetShapeObjectAt(std::uint64_t{0});
    shape->SetAttributeValueAt(layer->GetHeaderObject("Doc"),
                               Data::Variant(Data::JsonDocument::Parse(deep).GetInterface()));
    Control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = Tree().GetRootItem();
    layer->DeselectAllShapeObjects();
    // Going to the second item and back makes the first a newly chosen item, since adding the
    // layer had already chosen it.
    Tree().SelectItem(Child(root, 1));
    Tree().SelectItem(Child(root, 0));
    // The host would have cleared the selection; here the test does.
    layer->DeselectAllShapeObjects();
    layer->SelectShapeObject(shape, false);
    View().RefreshSelectedShape(Child(root, 0), false, SelectionZoomType::None, false, false);
    CMFCPropertyGridCtrl& grid = View().GetGrid();
    CMFCPropertyGridProperty* kind = FindRow(grid, "Kind");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(ValueText(kind), "Wooden pole");
    // After a write the row shows the stored value with the coded text.
    kind->SetValue(COleVariant(CString(u"pole")));
    View().SendMessage(AFX_WM_PROPERTY_CHANGED, CMirelShapeView::kGridId, reinterpret_cast<LPARAM>(kind));
    EXPECT_EQ(ValueText(kind), "pole - Wooden pole");
    // 200 nested arrays: 200 groups and the number at the bottom.
    const auto rows = AllRows(grid);
    const auto seven = std::find_if(rows.begin(), rows.end(), [](const std::string& line) {
        return line.find("[0] = 7 (i4)") != std::string::npos;
    });
    ASSERT_NE(seven, rows.end());
    // The number lies 202 levels down: the attribute group is level 0, the document's row 1, its
    // name 2, and each of the 200 arrays adds one. With two blanks per level the bracket stands at
    // position 404.
    EXPECT_EQ(seven->find('['), 2u * 202);
}

// The click posts work that refers to the view, and the control is released before that work runs.
// The posted work must notice this and do nothing; the attribute count of 3 shows that it did not
// add one to the layer, which the test still holds.
TEST(ShapeViewLifetime, WorkPostedByAButtonFindsTheViewGoneAndDoesNothing) {
    auto layer = AttributeLayer();
    auto control = ShapeViewControlImpl::CreateInstance("en");
    control->Create(L"ShapeView");
    auto& view = static_cast<ShapeViewControlInternal&>(*control.GetRaw()).GetView();
    control->AddLayer(layer.GetRaw(), true);
    HTREEITEM root = view.GetTree().GetRootItem();
    view.RefreshSelectedShape(root, false, SelectionZoomType::None, false, false);
    auto* add = static_cast<CMFCPropertyGridButtonProperty*>(FindRow(view.GetGrid(), "  (Add new attribute)"));
    ASSERT_NE(add, nullptr);
    add->OnClickButton(CPoint(0, 0));
    control = nullptr;
    RunPostedWork();
    EXPECT_EQ(layer->Information().Attributes.GetCount(), 3u);
}
