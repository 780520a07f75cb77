// The tree view on a real X server: its pictures in the light and the dark theme, colours
// set by custom drawing as the server shows them, and a click through XTest.

#include "TestWindows.h"

#include <Outside/Gdi/Images.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace OutsideTests;
using ZrTesting::ClickAt;
using ZrTesting::ExpectLooksLike;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

namespace {

// The tests click and read pixels through m_display, the fixture's connection to the server, so a
// check passes only once the tree's input or drawing has made the trip through X.
class TreeViewOnX : public ZrTesting::XServerTest<> {
protected:
    // Runs once before the first test of the suite, so the tests share what it starts and each
    // must take its own windows down again; the destructor of Scene does that.
    static void SetUpTestSuite() { StartXServer({.fonts = ZR_TEST_FONTS_CONF}); }
};

// Three layers, the first two open with their shapes; one shape is selected in its layer
// (drawn in the shape view's colours) while the caret is on another item.
struct Scene {
    // Chooses the colours of the marked item and the background pixel that Shown waits for, so it
    // has to agree with the theme set in the constructor.
    bool Dark;
    // Counts finished paints of the whole tree; Shown compares it with an earlier value to know
    // that a new paint took place.
    int Paints = 0;
    // The item data of the shape that custom drawing colours. Shapes get 11, 12, 13 in the first
    // layer and 14, 15, 16 in the second, so 12 is Shapes[1].
    LPARAM Marked = 12;
    // What the parent heard of label editing: the ends' texts ("(cancelled)" for none).
    int Began = 0;
    std::vector<std::u16string> Ended;
    // The parent's answer to TVN_ENDLABELEDITW: TRUE lets the tree store the typed text, FALSE
    // leaves the old text in place.
    bool TakeLabels = true;
    // The image the parent gives for I_IMAGECALLBACK.
    int CallbackImage = 0;
    // Top's procedure, which hears the tree's notifications. It captures this, and the window is
    // created with the address of this member, so a Scene must stay where it was built for as long
    // as Top lives.
    Handler Procedure = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // Asked for items whose image is I_IMAGECALLBACK. The mask says which of the two images is
        // wanted, and only those fields are filled in.
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == TVN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMTVDISPINFOW*>(lp);
            if ((info->item.mask & TVIF_IMAGE) != 0)
                info->item.iImage = CallbackImage;
            if ((info->item.mask & TVIF_SELECTEDIMAGE) != 0)
                info->item.iSelectedImage = CallbackImage;
            return 0;
        }
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == TVN_BEGINLABELEDITW) {
            ++Began;
            // FALSE permits the edit here; TRUE would cancel it.
            return FALSE;
        }
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == TVN_ENDLABELEDITW) {
            const auto* info = reinterpret_cast<NMTVDISPINFOW*>(lp);
            // A null text means that the edit was cancelled. The text is copied because the
            // pointer is good only during the notification.
            Ended.push_back(info->item.pszText != nullptr ? std::u16string(info->item.pszText) : u"(cancelled)");
            return TakeLabels ? TRUE : FALSE;
        }
        // The message is tested first, since lp points to an NMHDR only for WM_NOTIFY.
        if (m != WM_NOTIFY || reinterpret_cast<NMHDR*>(lp)->code != NM_CUSTOMDRAW)
            return DefWindowProcW(w, m, wp, lp);
        auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(lp);
        switch (draw->nmcd.dwDrawStage) {
        // Both flags are needed: without the first no item stage would arrive and the marked item
        // would keep its usual colours, without the second Paints would never grow and Shown would
        // fail.
        case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        // This is the stage after the whole control. An item's own post-paint stage has another
        // value and falls to the default case, so a paint counts once however many items it draws.
        case CDDS_POSTPAINT: ++Paints; return 0;
        case CDDS_ITEMPREPAINT:
            // Level 1 holds the shapes; the layers are at level 0 and carry data 0.
            if (draw->iLevel == 1 && draw->nmcd.lItemlParam == Marked) {
                // A COLORREF holds blue in the high byte and red in the low one: 0xEBD4B9 is red
                // B9, green D4, blue EB, which the server shows as 0xB9D4EB.
                draw->clrTextBk = Dark ? 0x1D1D1D : 0xEBD4B9;
                draw->clrText = Dark ? 0xFFC17A : 0x9830AD;
                return CDRF_NOTIFYPOSTPAINT;
            }
            return CDRF_DODEFAULT;
        default: return CDRF_DODEFAULT;
        }
    };
    HWND Top = nullptr;
    HWND Tree = nullptr;
    // A negative height asks for characters 12 pixels high, without the font's internal leading.
    // WM_SETFONT does not hand the font over, so the Scene deletes it.
    HFONT Font =
        CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, u"Segoe UI");
    std::vector<HTREEITEM> Layers;
    // The six shapes in the order they stand in the tree: 0 to 2 under the first layer, 3 to 5
    // under the second. The placeholder of the third layer is not among them.
    std::vector<HTREEITEM> Shapes;

    // The extra styles go to the tree, for check boxes or label editing. Top is a popup without a
    // frame and the tree starts at its 0, 0, so a point in the tree is the same point in Top's
    // native window and needs only Top's origin added to become a screen point.
    explicit Scene(bool dark, DWORD extra = 0) : Dark(dark) {
        Top =
            CreateWindowExW(0, TestClass(), u"Tree", WS_POPUP, 40, 40, 240, 200, nullptr, nullptr, nullptr, &Procedure);
        Tree = CreateWindowExW(0, WC_TREEVIEWW, u"",
                               WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | extra, 0,
                               0, 240, 200, Top, reinterpret_cast<HMENU>(2036), nullptr, nullptr);
        SendMessageW(Tree, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
        SetWindowTheme(Tree, dark ? u"DarkMode_Explorer" : u"Explorer", nullptr);
        int data = 10;
        for (const char16_t* layer : {u"Power lines", u"Towers", u"Protection zones"}) {
            HTREEITEM item = Add(layer, TVI_ROOT, 0);
            Layers.push_back(item);
            // The size is read after the push, so 3 means the last layer. Its one empty child
            // gives it a button, and it stays closed until a test opens it.
            if (Layers.size() == 3) {
                Add(u"", item, 0); // the placeholder: a button, nothing yet
                continue;
            }
            for (int n = 1; n <= 3; ++n) {
                // For n = 1 the text is "Shape 1: (1) [4]". The digits are made by adding to '0',
                // which works only while n + 3 stays below 10. Both layers use the same three
                // texts, so only handles and data tell their shapes apart.
                const std::u16string text = u"Shape " + std::u16string(1, static_cast<char16_t>(u'0' + n)) +
                                            u": (1) [" + std::u16string(1, static_cast<char16_t>(u'0' + n + 3)) + u"]";
                Shapes.push_back(Add(text.c_str(), item, ++data));
            }
            TreeView_Expand(Tree, item, TVE_EXPAND);
        }
        // The caret starts on the first shape of the second layer, data 14, away from the marked
        // item so that the two colourings can be told apart.
        TreeView_SelectItem(Tree, Shapes[3]);
        ShowWindow(Top, SW_SHOW);
        // The focus comes after the window is shown; the tree then draws its caret in the focused
        // colour that the colour test reads.
        SetFocus(Tree);
    }
    // The windows go before the font, because the tree uses it until it is destroyed.
    ~Scene() {
        DestroyWindow(Top);
        DeleteObject(Font);
    }
    // TVI_LAST keeps the order of the calls, on which the indexes of Layers and Shapes rest. The
    // cast is needed because the same structure serves for reading text; an insertion only reads
    // it.
    HTREEITEM Add(const char16_t* text, HTREEITEM parent, LPARAM param) {
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = const_cast<LPWSTR>(text);
        insert.item.lParam = param;
        return TreeView_InsertItem(Tree, &insert);
    }
    // TRUE asks for the rectangle of the text alone, not the whole row, so its left edge is the
    // point from which the tests find button, box and picture. The item's parents have to be open,
    // as a hidden item has no rectangle.
    RECT Label(HTREEITEM item) {
        RECT r{};
        TreeView_GetItemRect(Tree, item, &r, TRUE);
        return r;
    }
    // Painted and shown by the server.
    bool Shown(::Display* display) {
        // The count is taken before the invalidation, so that only a paint made after this call
        // satisfies the wait. A paint left over from earlier would not prove that the latest
        // changes were drawn.
        const int before = Paints;
        InvalidateRect(Tree, nullptr, TRUE);
        if (!PumpUntil([&] { return Paints > before; }))
            return false;
        XSync(display, False);
        // The server has the picture once a pixel of the background reads back.
        const ::Window native = ZRUser_GetNativeWindow(Top);
        // The point 230, 190 lies near the bottom right corner of the 240 x 200 window, clear of
        // the rows, so its colour depends on the theme alone.
        return PumpUntil([&] { return PixelAt(display, native, 230, 190) == (Dark ? 0x191919u : 0xFFFFFFu); });
    }
};

TEST_F(TreeViewOnX, ThreeLayersLookAsStoredInTheLightAndTheDarkTheme) {
    for (const bool dark : {false, true}) {
        // Each pass builds and destroys its own Scene, so the dark tree takes nothing over from
        // the light one.
        Scene scene(dark);
        ASSERT_TRUE(scene.Shown(m_display)) << (dark ? "dark" : "light");
        ExpectLooksLike(m_display, ZRUser_GetNativeWindow(scene.Top),
                        std::string(ZR_TEST_PICTURES) + (dark ? "/tree-view-dark.png" : "/tree-view-light.png"));
    }
}

TEST_F(TreeViewOnX, CustomDrawColoursReachTheScreen) {
    Scene scene(false);
    ASSERT_TRUE(scene.Shown(m_display));
    const ::Window native = ZRUser_GetNativeWindow(scene.Top);
    const RECT marked = scene.Label(scene.Shapes[1]); // data 12
    // One pixel in from the label's corner is ground, not a letter, so the exact colour can be
    // compared.
    EXPECT_EQ(PixelAt(m_display, native, marked.left + 1, marked.top + 1), 0xB9D4EBu) << "0xEBD4B9 as red, green, blue";
    const RECT caret = scene.Label(scene.Shapes[3]);
    EXPECT_EQ(PixelAt(m_display, native, caret.left + 1, caret.top + 1), 0xCCE8FFu) << "the focused caret";
    const RECT plain = scene.Label(scene.Shapes[2]);
    // Shapes[2] has data 13 and is neither marked nor selected, which shows that the colours set
    // for its neighbour do not spill over.
    EXPECT_EQ(PixelAt(m_display, native, plain.left + 1, plain.top + 1), 0xFFFFFFu);
}

TEST_F(TreeViewOnX, AClickOnTheServerSelectsAndOpens) {
    Scene scene(false);
    ASSERT_TRUE(scene.Shown(m_display));
    RECT window{};
    GetWindowRect(scene.Top, &window);
    const RECT label = scene.Label(scene.Shapes[0]);
    ClickAt(m_display, window.left + (label.left + label.right) / 2, window.top + (label.top + label.bottom) / 2);
    // The click travels to the server and comes back as an event, so the selection changes only
    // while messages are pumped.
    EXPECT_TRUE(PumpUntil([&] { return TreeView_GetSelection(scene.Tree) == scene.Shapes[0]; }));
    // The placeholder's button opens the third layer.
    const RECT layer = scene.Label(scene.Layers[2]);
    // Ten pixels left of the text is the button, as this tree has neither boxes nor pictures
    // between the two.
    ClickAt(m_display, window.left + layer.left - 10, window.top + (layer.top + layer.bottom) / 2);
    EXPECT_TRUE(PumpUntil([&] {
        return (SendMessageW(scene.Tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(scene.Layers[2]), TVIS_EXPANDED) &
                TVIS_EXPANDED) != 0;
    }));
}

TEST_F(TreeViewOnX, CheckBoxesStartClearAndTurnOverByAClickOnTheBoxOrSpace) {
    Scene scene(false, TVS_CHECKBOXES);
    // Set before the first paint, so the stored picture shows one ticked box among the clear ones.
    TreeView_SetCheckState(scene.Tree, scene.Layers[1], TRUE);
    ASSERT_TRUE(scene.Shown(m_display));
    // The macro takes the state image's index less one: a clear box is image 1 and gives 0, a
    // ticked one is image 2 and gives 1. An item with no box would give 0 - 1, a huge unsigned
    // number, so 0 also proves that the box is there.
    for (HTREEITEM shape : scene.Shapes)
        EXPECT_EQ(TreeView_GetCheckState(scene.Tree, shape), 0u) << "every item has a clear box";
    EXPECT_EQ(TreeView_GetCheckState(scene.Tree, scene.Layers[1]), 1u);
    const ::Window native = ZRUser_GetNativeWindow(scene.Top);
    ExpectLooksLike(m_display, native, std::string(ZR_TEST_PICTURES) + "/tree-view-checkboxes.png");

    // The box lies left of the label, after the button.
    const RECT label = scene.Label(scene.Shapes[0]);
    TVHITTESTINFO hit{};
    hit.pt = {label.left - 8, (label.top + label.bottom) / 2};
    EXPECT_EQ(TreeView_HitTest(scene.Tree, &hit), scene.Shapes[0]);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMSTATEICON));
    RECT window{};
    GetWindowRect(scene.Top, &window);
    ClickAt(m_display, window.left + hit.pt.x, window.top + hit.pt.y);
    EXPECT_TRUE(PumpUntil([&] { return TreeView_GetCheckState(scene.Tree, scene.Shapes[0]) == 1u; }));
    EXPECT_EQ(TreeView_GetSelection(scene.Tree), scene.Shapes[3]) << "a click on the box leaves the caret";
    ClickAt(m_display, window.left + (label.left + label.right) / 2, window.top + (label.top + label.bottom) / 2);
    EXPECT_TRUE(PumpUntil([&] { return TreeView_GetSelection(scene.Tree) == scene.Shapes[0]; }));
    EXPECT_EQ(TreeView_GetCheckState(scene.Tree, scene.Shapes[0]), 1u) << "a click on the label selects only";

    // Space turns the caret item's box over, both ways.
    XSetInputFocus(m_display, native, RevertToParent, CurrentTime);
    SetFocus(scene.Tree);
    ZrTesting::PressKey(m_display, XK_space);
    // The box was ticked, so the first press must be seen to clear it before the second is sent;
    // otherwise the last wait would be met by the old state.
    EXPECT_TRUE(PumpUntil([&] { return TreeView_GetCheckState(scene.Tree, scene.Shapes[0]) == 0u; }));
    ZrTesting::PressKey(m_display, XK_space);
    EXPECT_TRUE(PumpUntil([&] { return TreeView_GetCheckState(scene.Tree, scene.Shapes[0]) == 1u; }));
}

// A strip of 16 x 16 pictures, one solid colour each (0xRRGGBB, opaque).
HBITMAP Strip(const std::vector<std::uint32_t>& colours) {
    // Two colours make a bitmap 32 wide: columns 0 to 15 take the first and 16 to 31 the second,
    // by x / 16.
    const int width = 16 * static_cast<int>(colours.size());
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(y * width + x)] = 0xFF000000u | colours[static_cast<std::size_t>(x / 16)];
    // The bitmap gets its own copy of the pixels, so the vector may go when the function returns.
    return CreateBitmap(width, 16, 1, 32, pixels.data());
}

// Layers show a closed folder, the selected item its open one, shapes their own picture;
// a mask leaves the shapes' picture's left half out, an item with no image has none and one
// with the callback image shows the one its parent gives.
TEST_F(TreeViewOnX, ItemsShowTheirImagesAndTheSelectedOneItsSelectedImage) {
    Scene scene(false);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 1);
    ASSERT_NE(images, nullptr);
    HBITMAP folders = Strip({0xD83B01, 0x107C10});
    HBITMAP shape = Strip({0x0063B1});
    // White where the picture is left out: the shape's left half.
    std::vector<std::uint32_t> maskBits(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            maskBits[static_cast<std::size_t>(y * 16 + x)] = x < 8 ? 0xFFFFFFFFu : 0xFF000000u;
    HBITMAP mask = CreateBitmap(16, 16, 1, 32, maskBits.data());
    // An added bitmap is cut into pieces as wide as the list's pictures, and the index of the
    // first piece comes back. The 32 wide strip fills 0 and 1, so the shape lands at 2.
    EXPECT_EQ(ImageList_Add(images, folders, nullptr), 0);
    EXPECT_EQ(ImageList_Add(images, shape, mask), 2);
    ASSERT_EQ(ImageList_GetImageCount(images), 3);
    // Measured while the tree has no pictures: the base for the shift of 19 pixels and for the
    // move back at the end.
    const RECT before = scene.Label(scene.Shapes[0]);
    EXPECT_EQ(TreeView_SetImageList(scene.Tree, images, TVSIL_NORMAL), nullptr);
    EXPECT_EQ(TreeView_GetImageList(scene.Tree, TVSIL_NORMAL), images);
    // Only the fields named in the mask change, so the item keeps its text and data.
    const auto setImages = [&](HTREEITEM item, int image, int selected) {
        TVITEMW change{};
        change.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        change.hItem = item;
        change.iImage = image;
        change.iSelectedImage = selected;
        TreeView_SetItem(scene.Tree, &change);
    };
    for (HTREEITEM layer : scene.Layers)
        setImages(layer, 0, 1);
    for (HTREEITEM item : scene.Shapes)
        setImages(item, 2, 1);
    setImages(scene.Shapes[5], I_IMAGENONE, I_IMAGENONE);
    // The parent answers with CallbackImage, which is 0, so this shape shows the closed folder.
    setImages(scene.Shapes[4], I_IMAGECALLBACK, I_IMAGECALLBACK);
    TreeView_SelectItem(scene.Tree, scene.Layers[1]);
    ASSERT_TRUE(scene.Shown(m_display));

    const RECT label = scene.Label(scene.Shapes[0]);
    EXPECT_EQ(label.left - before.left, 16 + 3) << "the text moves right of the picture";
    const ::Window native = ZRUser_GetNativeWindow(scene.Top);
    // Reads column x of an item's picture. The sum puts column 0 at 17 pixels left of the label's
    // edge, so column 8 is at left - 9. The label is asked for anew on each call.
    const auto picture = [&](HTREEITEM item, int x) {
        const RECT r = scene.Label(item);
        return PixelAt(m_display, native, r.left + 2 - 3 - 16 + x, (r.top + r.bottom) / 2);
    };
    EXPECT_EQ(picture(scene.Layers[0], 8), 0xD83B01u) << "a layer's closed folder";
    EXPECT_EQ(picture(scene.Layers[1], 8), 0x107C10u) << "the selected layer's open folder";
    EXPECT_EQ(picture(scene.Shapes[0], 12), 0x0063B1u) << "the shape's picture";
    EXPECT_EQ(picture(scene.Shapes[0], 4), 0xFFFFFFu) << "left out by the mask";
    EXPECT_EQ(picture(scene.Shapes[5], 12), 0xFFFFFFu) << "no image";
    EXPECT_EQ(picture(scene.Shapes[4], 8), 0xD83B01u) << "the image the parent gave";
    ExpectLooksLike(m_display, native, std::string(ZR_TEST_PICTURES) + "/tree-view-images.png");

    // The picture is the item's icon to a hit test; a click there selects it.
    TVHITTESTINFO hit{};
    // Eight pixels left of the label is column 9 of the picture, in the half that the mask keeps.
    hit.pt = {label.left - 8, (label.top + label.bottom) / 2};
    EXPECT_EQ(TreeView_HitTest(scene.Tree, &hit), scene.Shapes[0]);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMICON));
    RECT window{};
    GetWindowRect(scene.Top, &window);
    ClickAt(m_display, window.left + hit.pt.x, window.top + hit.pt.y);
    EXPECT_TRUE(PumpUntil([&] { return TreeView_GetSelection(scene.Tree) == scene.Shapes[0]; }));
    EXPECT_TRUE(PumpUntil([&] { return picture(scene.Shapes[0], 8) == 0x107C10u; })) << "now its selected image";
    EXPECT_TRUE(PumpUntil([&] { return picture(scene.Layers[1], 8) == 0xD83B01u; })) << "and the layer's closed again";

    // Taken away, the pictures go and the text moves back.
    EXPECT_EQ(TreeView_SetImageList(scene.Tree, nullptr, TVSIL_NORMAL), images);
    EXPECT_TRUE(PumpUntil([&] { return scene.Label(scene.Shapes[0]).left == before.left; }));
    ImageList_Destroy(images);
    for (HBITMAP bitmap : {folders, shape, mask})
        DeleteObject(bitmap);
}

std::u16string TextOf(HWND tree, HTREEITEM item) {
    // Starts zeroed, so a failed read gives an empty text. With the terminator it holds at most 63
    // characters.
    char16_t text[64] = {};
    TVITEMW read{};
    read.mask = TVIF_HANDLE | TVIF_TEXT;
    read.hItem = item;
    read.pszText = text;
    read.cchTextMax = 64;
    TreeView_GetItem(tree, &read);
    return text;
}

TEST_F(TreeViewOnX, AClickOnTheCaretsLabelEditsItAndReturnKeepsWhatWasTyped) {
    Scene scene(false, TVS_EDITLABELS);
    ASSERT_TRUE(scene.Shown(m_display));
    const ::Window native = ZRUser_GetNativeWindow(scene.Top);
    XSetInputFocus(m_display, native, RevertToParent, CurrentTime);
    RECT window{};
    GetWindowRect(scene.Top, &window);
    const RECT label = scene.Label(scene.Shapes[3]);
    const auto clickLabel = [&] {
        ClickAt(m_display, window.left + (label.left + label.right) / 2, window.top + (label.top + label.bottom) / 2);
    };
    // The scene has already put the caret on Shapes[3], so this one click is enough to open the
    // edit.
    clickLabel();
    HWND edit = nullptr;
    // The condition also stores the handle, which stays null until the tree has made its edit
    // window.
    ASSERT_TRUE(PumpUntil([&] {
        return (edit = reinterpret_cast<HWND>(SendMessageW(scene.Tree, TVM_GETEDITCONTROL, 0, 0))) != nullptr;
    })) << "the caret's label opens for editing";
    EXPECT_EQ(scene.Began, 1);
    EXPECT_EQ(GetFocus(), edit);
    ZrTesting::TypeText(m_display, "Tower-7");
    XSync(m_display, False);
    // The edit opens with its text selected. Were the typing added to the old 16 characters, the
    // length would be 23 and not 7.
    ASSERT_TRUE(PumpUntil([&] { return GetWindowTextLengthW(edit) == 7; })) << "the typing replaces the whole text";
    const auto shown = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // The picture has no single pixel to wait for, so messages are pumped for 200 ms and the
    // result, which tells only that time has passed, is not used.
    PumpUntil([&] { return std::chrono::steady_clock::now() > shown; });
    XSync(m_display, False);
    ExpectLooksLike(m_display, native, std::string(ZR_TEST_PICTURES) + "/tree-view-label-edit.png");
    ZrTesting::PressKey(m_display, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return scene.Ended.size() == 1; }));
    EXPECT_EQ(scene.Ended[0], u"Tower-7");
    EXPECT_EQ(TextOf(scene.Tree, scene.Shapes[3]), u"Tower-7");
    EXPECT_EQ(SendMessageW(scene.Tree, TVM_GETEDITCONTROL, 0, 0), 0);
    EXPECT_EQ(GetFocus(), scene.Tree) << "the tree has the keys again";

    // Escape drops what was typed; a parent that says no keeps the old text.
    HWND again =
        reinterpret_cast<HWND>(SendMessageW(scene.Tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(scene.Shapes[0])));
    ASSERT_NE(again, nullptr);
    ZrTesting::TypeText(m_display, "gone");
    ZrTesting::PressKey(m_display, XK_Escape);
    // Ended grows through the whole test, so each edit is recognised by the new size.
    ASSERT_TRUE(PumpUntil([&] { return scene.Ended.size() == 2; }));
    EXPECT_EQ(scene.Ended[1], u"(cancelled)");
    EXPECT_EQ(TextOf(scene.Tree, scene.Shapes[0]), u"Shape 1: (1) [4]");
    // From here on the parent still hears the typed text but answers FALSE.
    scene.TakeLabels = false;
    again =
        reinterpret_cast<HWND>(SendMessageW(scene.Tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(scene.Shapes[0])));
    ASSERT_NE(again, nullptr);
    ZrTesting::TypeText(m_display, "refused");
    ZrTesting::PressKey(m_display, XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return scene.Ended.size() == 3; }));
    EXPECT_EQ(scene.Ended[2], u"refused");
    EXPECT_EQ(TextOf(scene.Tree, scene.Shapes[0]), u"Shape 1: (1) [4]");

    // Deleting the item being edited takes the edit away with it, unheard.
    again =
        reinterpret_cast<HWND>(SendMessageW(scene.Tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(scene.Shapes[5])));
    ASSERT_NE(again, nullptr);
    TreeView_DeleteItem(scene.Tree, scene.Shapes[5]);
    // Nothing is pumped after the deletion, so the edit has to be gone by the time that call
    // returns.
    EXPECT_FALSE(IsWindow(again));
    EXPECT_EQ(scene.Ended.size(), 3u);
}

// The scroll bars of a window the dark test names, and a scroll-bar control of a dark visual
// style, draw dark beside a light tree; the dark bar still scrolls by a click on its arrow.
HWND g_darkWindow = nullptr;

TEST_F(TreeViewOnX, ScrollBarsOfWindowsAllowedDarkDrawDark) {
    Scene scene(false);
    // The scene shows nine rows, which do not fit in 110 pixels, so the tree gets a vertical bar
    // 17 wide at its right edge, from x = 183 to 199.
    MoveWindow(scene.Tree, 0, 0, 200, 110, TRUE);
    HWND bar = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 214, 0, 17, 110, scene.Top,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
    // In order: the range 0 to 100, a page of 20 and the position 30.
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 100, 20, 30, 0};
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    const ::Window native = ZRUser_GetNativeWindow(scene.Top);
    // Beside the thumb, which stands two pixels in: the bar's own ground.
    const auto treeBar = [&] { return PixelAt(m_display, native, 200 - 17 + 1, 60); };
    const auto controlBar = [&] { return PixelAt(m_display, native, 214 + 1, 80); };
    ASSERT_TRUE(PumpUntil([&] { return treeBar() == 0xF0F0F0u && controlBar() == 0xF0F0F0u; })) << "light at first";

    // The lambda below captures nothing, since a plain function pointer is wanted, so it learns
    // the window from this global, which is set first.
    g_darkWindow = scene.Tree;
    ZRUser_SetDarkScrollBarTest([](HWND window) -> BOOL { return window == g_darkWindow; });
    SetWindowTheme(bar, u"DarkMode_Explorer", nullptr);
    // The new colours show only after a repaint, so both windows are invalidated.
    InvalidateRect(scene.Top, nullptr, TRUE);
    InvalidateRect(scene.Tree, nullptr, TRUE);
    EXPECT_TRUE(PumpUntil([&] { return treeBar() == 0x171717u; })) << "the tree is allowed dark";
    EXPECT_TRUE(PumpUntil([&] { return controlBar() == 0x171717u; })) << "the control has the dark style";
    ExpectLooksLike(m_display, native, std::string(ZR_TEST_PICTURES) + "/dark-scroll-bars.png");

    RECT window{};
    GetWindowRect(scene.Top, &window);
    const auto position = [&] {
        SCROLLINFO now{sizeof now, SIF_POS, 0, 0, 0, 0, 0};
        GetScrollInfo(scene.Tree, SB_VERT, &now);
        return now.nPos;
    };
    ASSERT_EQ(position(), 0);
    // The point 192, 102 falls in the last 17 pixels of the bar, where its down arrow is.
    ClickAt(m_display, window.left + 200 - 8, window.top + 110 - 8);
    EXPECT_TRUE(PumpUntil([&] { return position() > 0; })) << "the down arrow";
    EXPECT_EQ(treeBar(), 0x171717u);

    // Without the test the window's bars take their own colours again.
    ZRUser_SetDarkScrollBarTest(nullptr);
    g_darkWindow = nullptr;
    // Only the tree is repainted, as its colour alone should change back.
    InvalidateRect(scene.Tree, nullptr, TRUE);
    EXPECT_TRUE(PumpUntil([&] { return treeBar() == 0xF0F0F0u; }));
    EXPECT_EQ(controlBar(), 0x171717u) << "the style stays";
}

} // namespace
