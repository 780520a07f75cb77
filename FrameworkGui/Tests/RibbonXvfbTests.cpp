/*
 * Drives a ribbon inside real windows on an X server and checks which handlers run, where the
 * focus goes and what is drawn. A test loads a ribbon, either through the raw IUIFramework with a
 * recording application or through UI::RibbonFramework with lambdas, then shows the window and
 * waits until the server reports it viewable. Clicks and keys go in through the X server and come
 * back as window messages, so each effect is awaited with PumpUntil before it is checked. Control
 * positions are asked of the ribbon by command number, and drawings are compared with stored
 * pictures once painting has settled.
 */
#include <UI/RibbonFramework.h>
#include <UI/Window.h>

#include <Outside/Com/ComCounted.h>
#include <Outside/Com/OleAuto.h>
#include <Outside/Ribbon/UIRibbon.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using ZrTesting::ExpectLooksLike;
using ZrTesting::PixelOf;
using ZrTesting::PumpUntil;
using ZrTesting::Screenshot;

// Records what the ribbon tells its command handlers.
struct RecordingApplication : IUIApplication, IUICommandHandler {
    // One Execute call, kept in order of arrival so that a test can check both the count and the
    // sequence.
    struct Call {
        UINT Command;
        UI_EXECUTIONVERB Verb;
        bool Boolean;
    };
    std::vector<Call> Calls;
    // Starts at one for the test's own reference. Release never deletes, because the object lives
    // on the test's stack, so a final value of one means that every reference taken was given
    // back.
    ULONG Count = 1;
    // Both bases derive from IUnknown, so the casts choose which base's pointer goes out. IUnknown
    // is answered with the IUIApplication pointer each time, which keeps the object's COM identity
    // stable. A successful answer counts as a new reference for the caller to release.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IUIApplication)
            *object = static_cast<IUIApplication*>(this);
        else if (riid == IID_IUICommandHandler)
            *object = static_cast<IUICommandHandler*>(this);
        else
            return E_NOINTERFACE;
        ++Count;
        return S_OK;
    }
    ULONG AddRef() override { return ++Count; }
    ULONG Release() override { return --Count; }
    HRESULT OnViewChanged(UINT, UI_VIEWTYPE, IUnknown*, UI_VIEWVERB, INT) override { return S_OK; }
    // Every command gets this same object as its handler, whatever its number or type. The
    // reference added by QueryInterface belongs to the caller.
    HRESULT OnCreateUICommand(UINT, UI_COMMANDTYPE, IUICommandHandler** handler) override {
        return QueryInterface(IID_IUICommandHandler, reinterpret_cast<void**>(handler));
    }
    HRESULT OnDestroyUICommand(UINT, UI_COMMANDTYPE, IUICommandHandler*) override { return S_OK; }
    HRESULT Execute(UINT command, UI_EXECUTIONVERB verb, const PROPERTYKEY* key, const PROPVARIANT* value,
                    IUISimplePropertySet*) override {
        // True only when the call carries the boolean property with a value other than
        // VARIANT_FALSE. A plain button, which passes no such key, is therefore recorded as false,
        // and a null key or value is never dereferenced.
        const bool boolean = key != nullptr && IsEqualPropertyKey(*key, UI_PKEY_BooleanValue) && value != nullptr &&
                             value->boolVal != VARIANT_FALSE;
        Calls.push_back({command, verb, boolean});
        return S_OK;
    }
    // Supplies no property values; a derived recorder overrides this to answer for the properties
    // it knows.
    HRESULT UpdateProperty(UINT, REFPROPERTYKEY, const PROPVARIANT*, PROPVARIANT*) override { return E_FAIL; }
};

// Shared fixture: one X server for the suite, plus helpers that turn window handles and client
// points into what the X calls need.
class RibbonOnX11 : public ZrTesting::XServerTest<> {
protected:
    // The screen is larger than any window opened here, and its 24-bit depth lets pixels be
    // compared as 0xRRGGBB. The font configuration is fixed because text in other fonts would not
    // match the stored pictures.
    static void SetUpTestSuite() { StartXServer({.screen = "800x600x24", .fonts = ZR_TEST_FONTS_CONF}); }

    // Mapping is asynchronous, so the server is polled while messages are pumped. IsViewable also
    // requires all ancestors to be mapped. The attributes start zeroed, which reads as IsUnmapped,
    // so a failed query counts as not yet shown.
    bool Shown(HWND window) {
        const ::Window native = ZRUser_GetNativeWindow(window);
        return PumpUntil([&] {
            XWindowAttributes attributes{};
            XGetWindowAttributes(m_display, native, &attributes);
            return attributes.map_state == IsViewable;
        });
    }

    // A click through the X server at a client point of the window.
    void ClickAt(HWND window, int x, int y) {
        POINT point{x, y};
        // The injected click takes screen coordinates, while control rectangles and popup rows are
        // given in client coordinates.
        ClientToScreen(window, &point);
        ZrTesting::ClickAt(m_display, point.x, point.y);
    }
};

TEST_F(RibbonOnX11, AClickRunsTheButtonsHandlerWithItsCommandAndVerb) {
    UI::Window window(u"Ribbon layer", 640, 240);
    RecordingApplication application;
    IUIFramework* framework = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_UIRibbonFramework, nullptr, CLSCTX_INPROC_SERVER, IID_IUIFramework,
                               reinterpret_cast<void**>(&framework)),
              S_OK);
    HWND host = window.GetPtr()->GetHandle();
    // Initialize must come before LoadUI: it ties the framework to the window and to the
    // application that is asked for command handlers while the markup loads.
    ASSERT_EQ(framework->Initialize(host, &application), S_OK);
    ASSERT_EQ(framework->LoadUI(GetModuleHandleW(nullptr), u"APPLICATION_RIBBON"), S_OK);
    window->Show(SW_SHOW);
    ASSERT_TRUE(Shown(host));

    RECT open{}, grid{};
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 400, &open));
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 402, &grid));
    ClickAt(host, (open.left + open.right) / 2, (open.top + open.bottom) / 2);
    // Stops the test before Calls[0] is read if the click never arrives.
    ASSERT_TRUE(PumpUntil([&] { return !application.Calls.empty(); }));
    EXPECT_EQ(application.Calls[0].Command, 400u);
    EXPECT_EQ(application.Calls[0].Verb, UI_EXECUTIONVERB_EXECUTE);
    ClickAt(host, (grid.left + grid.right) / 2, (grid.top + grid.bottom) / 2);
    // Exactly two calls are expected, one for each click, so a handler that ran twice for the
    // first click would not pass as the toggle's call.
    ASSERT_TRUE(PumpUntil([&] { return application.Calls.size() == 2; }));
    EXPECT_EQ(application.Calls[1].Command, 402u);
    EXPECT_TRUE(application.Calls[1].Boolean) << "the toggle goes down";

    // Destroy makes the framework drop its window and application, and Release gives up the test's
    // own reference. Both must come before the count is checked, and before the application on the
    // stack goes away.
    framework->Destroy();
    framework->Release();
    EXPECT_EQ(application.Count, 1u) << "the framework let go of the application";
}

TEST_F(RibbonOnX11, AToggleChangesStateAndTheRibbonLooksAsStored) {
    UI::Window window(u"Ribbon host", 640, 240);
    UI::RibbonFramework ribbon{UI::Control(window)};
    bool grid = false;
    int gridAsked = 0;
    // Counts the questions as well as answering them, so the test can tell a fresh query from a
    // value the ribbon already had.
    ribbon->SetOnBooleanValue(402, [&] {
        ++gridAsked;
        return grid;
    });
    // The handler owns the state. The ribbon learns of the change only by asking again, which
    // InvalidateValue brings about.
    ribbon->SetOnCommandExecute(402, [&] {
        grid = !grid;
        ribbon->InvalidateValue(402);
    });
    // The remaining controls get constant answers, so that the picture comes out the same on every
    // run.
    ribbon->SetOnBooleanValue(403, [] { return true; });
    ribbon->SetOnSpinnerValues(404, [] { return UI::SpinnerInitValues{2000, 3000, 1, 0, u"", u"AAAAAAA"}; });
    ribbon->SetOnDecimalValue(404, [] { return 2024.0; });
    ribbon->SetOnComboBoxText(405, [] { return std::u16string(u"Smreka"); });
    ribbon->SetOnColor(407, [] { return 0x0000C0; });
    ASSERT_TRUE(ribbon->LoadApplicationRibbon());
    window->Show(SW_SHOW);
    HWND host = window.GetPtr()->GetHandle();
    ASSERT_TRUE(Shown(host));
    const ::Window native = ZRUser_GetNativeWindow(host);

    IUIFramework* framework = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(ribbon.Get())->GetFramework();
    RECT r{};
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 402, &r));
    // The ribbon may already have asked while loading and painting, so only questions beyond this
    // number show that the click led to a new one.
    const int asked = gridAsked;
    ClickAt(host, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(PumpUntil([&] { return grid && gridAsked > asked; })) << "the handler ran and invalidated the value";
    EXPECT_TRUE(ribbon->GetBooleanValue(402));
    // The pressed toggle is drawn highlighted.
    XSync(m_display, False);
    // Declared outside the lambda so that the failure message can print the last pixel seen.
    std::uint32_t corner = 0;
    // The repaint may come some time after the value changes, so a new screenshot is taken on each
    // round. A failed screenshot just means another try, and each surface is destroyed before its
    // pixel is judged, so polling does not pile them up.
    ASSERT_TRUE(PumpUntil([&] {
        XSync(m_display, False);
        cairo_surface_t* shot = Screenshot(m_display, native);
        if (shot == nullptr)
            return false;
        // Two pixels in from the top left corner lies within the button's background, where the
        // highlight colour shows.
        corner = PixelOf(shot, r.left + 2, r.top + 2);
        cairo_surface_destroy(shot);
        return corner == 0xCCE0F7;
    })) << std::hex
        << corner;
    ExpectLooksLike(m_display, native, ZR_TEST_PICTURES "/ribbon.png");
}

TEST_F(RibbonOnX11, ANarrowWindowShowsSmallerGroupsAndGroupButtonsThatOpen) {
    UI::Window window(u"Narrow ribbon", 320, 200);
    UI::RibbonFramework ribbon{UI::Control(window)};
    int saved = 0;
    ribbon->SetOnCommandExecute(401, [&] { ++saved; });
    ribbon->SetOnBooleanValue(403, [] { return true; });
    ASSERT_TRUE(ribbon->LoadApplicationRibbon());
    window->Show(SW_SHOW);
    HWND host = window.GetPtr()->GetHandle();
    ASSERT_TRUE(Shown(host));
    const ::Window native = ZRUser_GetNativeWindow(host);
    IUIFramework* framework = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(ribbon.Get())->GetFramework();
    // 320 px: large buttons in small rows, Values as a group button; 160 px: three group buttons.
    RECT open{}, values{};
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 400, &open));
    // A row is 22 px high, so a large button laid out in a small row may be no taller than that.
    EXPECT_LE(open.bottom - open.top, 22);
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 302, &values));
    const auto drawn = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Used as a delay that keeps messages running: the condition is only the clock, so painting
    // goes on, which a plain sleep would prevent. The result does not matter.
    PumpUntil([&] { return std::chrono::steady_clock::now() > drawn; });
    // Only the return value counts here: a control without a place in the current layout has no
    // rectangle.
    EXPECT_FALSE(ZRRibbon_GetControlRect(framework, 404, &values)) << "the spinner sits behind the group button";
    XSync(m_display, False);
    ExpectLooksLike(m_display, native, ZR_TEST_PICTURES "/ribbon-medium.png");

    window.GetPtr()->SetSize(160, 200);
    RECT file{};
    // The new layout is in force once Open has lost its own place. Asking for the group button's
    // rectangle before that could give a position from the old layout.
    ASSERT_TRUE(PumpUntil([&] { return !ZRRibbon_GetControlRect(framework, 400, &file); }));
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 300, &file));
    const auto resized = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() > resized; });
    XSync(m_display, False);
    ExpectLooksLike(m_display, native, ZR_TEST_PICTURES "/ribbon-group-buttons.png");
    ClickAt(host, (file.left + file.right) / 2, (file.top + file.bottom) / 2);
    HWND popup = nullptr;
    // The open popup holds the mouse capture, which is how the test gets hold of its window.
    ASSERT_TRUE(PumpUntil([&] { return (popup = GetCapture()) != nullptr; })) << "the group's controls open";
    ASSERT_TRUE(Shown(popup));
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() > settle; });
    XSync(m_display, False);
    ExpectLooksLike(m_display, ZRUser_GetNativeWindow(popup), ZR_TEST_PICTURES "/ribbon-group-popup.png");
    // Popup rows are 22 px high below a 1 px border. 1 + 22 + 11 = 34 is the middle of the second
    // row, which is Save.
    ClickAt(popup, 20, 1 + 22 + 11);
    ASSERT_TRUE(PumpUntil([&] { return saved == 1; })) << "Save ran from the group's popup";

    // The same through the keyboard: the group opens, Down twice onto Save, Return.
    ClickAt(host, (file.left + file.right) / 2, (file.top + file.bottom) / 2);
    // The window has not been resized since, so the group button's rectangle still holds for the
    // second opening.
    ASSERT_TRUE(PumpUntil([&] { return GetCapture() != nullptr; }));
    ZrTesting::PressKey(m_display, XK_Down);
    ZrTesting::PressKey(m_display, XK_Down);
    XSync(m_display, False);
    const auto moved = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // That something did not happen can only be checked after giving it time to happen, so the
    // Down keys get 200 ms to be handled before the count is read.
    PumpUntil([&] { return std::chrono::steady_clock::now() > moved; });
    EXPECT_EQ(saved, 1) << "moving runs nothing";
    ZrTesting::PressKey(m_display, XK_Return);
    XSync(m_display, False);
    ASSERT_TRUE(PumpUntil([&] { return saved == 2; })) << "Save ran from the keyboard";
    // Running the command also closes the popup, which releases the capture.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(RibbonOnX11, AContextMenuBuiltFromTheRibbonRunsTheCommandsHandler) {
    UI::Window window(u"Ribbon menu", 640, 240);
    UI::RibbonFramework ribbon{UI::Control(window)};
    int opened = 0;
    ribbon->SetOnCommandExecute(400, [&] { ++opened; });
    // The texts after the command number are the path through the menu: two nested submenus and
    // then the item that runs command 400.
    ribbon->AddContextMenuItem(400, "Datei", "Projekt", "\u00D6ffnen");
    ASSERT_TRUE(ribbon->LoadApplicationRibbon());
    window->Show(SW_SHOW);
    HWND host = window.GetPtr()->GetHandle();
    ASSERT_TRUE(Shown(host));

    UI::ContextMenu menu;
    ribbon->BuildContextMenu(menu);
    // Inside the menu's loop: Down onto "Datei", Right into it and into "Projekt", Return.
    SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        // The timer can fire before the menu exists; it then stays alive and looks again at the
        // next tick.
        if (ZRUser_GetMenuWindow() == nullptr)
            return;
        // Stopped before any key is sent, so that a later tick cannot send the sequence twice.
        // With no window given to SetTimer, the id passed to the callback is the one that
        // identifies the timer. The callback cannot reach the fixture's m_display, so it opens a
        // connection of its own.
        KillTimer(nullptr, id);
        ::Display* inside = XOpenDisplay(nullptr);
        for (KeySym sym : {XK_Down, XK_Right, XK_Right, XK_Return}) {
            const KeyCode code = XKeysymToKeycode(inside, sym);
            XTestFakeKeyEvent(inside, code, True, CurrentTime);
            XTestFakeKeyEvent(inside, code, False, CurrentTime);
        }
        // Closing the connection also sends the key events still in its buffer, so no separate
        // flush is needed.
        XCloseDisplay(inside);
    });
    POINT at{40, 120};
    ClientToScreen(host, &at);
    menu->Show(window.GetPtr().Get(), at.x, at.y);
    // Can be checked without waiting, since the menu loop has already ended and the command has
    // run by the time Show returns.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ZRUser_GetMenuWindow(), nullptr);
}

// One recent item: its label, handed to the ribbon as a property set.
class RecentItem final : public Outside::Com::Answering<IUISimplePropertySet> {
public:
    explicit RecentItem(std::u16string label) : m_label(std::move(label)) {}
    // Answers only for the label. The string is copied into the value, so the caller clears it and
    // does not depend on the item's lifetime.
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
        if (!IsEqualPropertyKey(key, UI_PKEY_Label))
            return E_FAIL;
        return InitPropVariantFromString(m_label.c_str(), value);
    }
    const std::u16string& Label() const { return m_label; }

private:
    bool Answers(REFIID riid) const override { return riid == IID_IUISimplePropertySet; }
    std::u16string m_label;
};

// Gives the recent list (command 2) and records the item picked from it.
struct RecentApplication : RecordingApplication {
    std::vector<std::u16string> Items;
    int Asked = 0;
    // Empty until something is picked, which keeps "nothing picked" apart from a pick of index 0.
    std::optional<UINT> Picked;
    std::u16string PickedLabel;
    // A pick arrives as the list's command with the item's index as the value and the item itself
    // as the property set. The label is read back from that set, which shows that the ribbon
    // passes on the right object and not just the right number. Every call, pick or not, is then
    // recorded by the base.
    HRESULT Execute(UINT command, UI_EXECUTIONVERB verb, const PROPERTYKEY* key, const PROPVARIANT* value,
                    IUISimplePropertySet* set) override {
        if (command == 2 && key != nullptr && IsEqualPropertyKey(*key, UI_PKEY_SelectedItem) && value != nullptr &&
            value->vt == VT_UI4) {
            Picked = value->ulVal;
            PROPVARIANT label;
            // Initialised first so that PropVariantClear is valid even when there is no set or
            // GetValue fails.
            PropVariantInit(&label);
            if (set != nullptr && SUCCEEDED(set->GetValue(UI_PKEY_Label, &label)) && label.vt == VT_LPWSTR)
                PickedLabel = label.pwszVal;
            PropVariantClear(&label);
        }
        return RecordingApplication::Execute(command, verb, key, value, set);
    }
    // Builds a new array from Items on each request, so a change to Items shows at the next
    // request. An empty list gives an array of no elements and still succeeds.
    HRESULT UpdateProperty(UINT command, REFPROPERTYKEY key, const PROPVARIANT*, PROPVARIANT* value) override {
        if (command != 2 || !IsEqualPropertyKey(key, UI_PKEY_RecentItems))
            return E_FAIL;
        ++Asked;
        SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(Items.size()));
        for (LONG i = 0; i < static_cast<LONG>(Items.size()); ++i) {
            auto* item = new RecentItem(Items[static_cast<std::size_t>(i)]);
            // For VT_UNKNOWN the interface pointer itself is passed, not its address, and the
            // array adds its own reference. The Release that follows gives up the one from new,
            // leaving the array as the item's only owner.
            SafeArrayPutElement(array, &i, static_cast<IUnknown*>(item));
            item->Release(); // the array holds it
        }
        PropVariantInit(value);
        // The array now belongs to the value: clearing it destroys the array and releases the
        // items.
        value->vt = VT_ARRAY | VT_UNKNOWN;
        value->parray = array;
        return S_OK;
    }
};

TEST_F(RibbonOnX11, TheApplicationMenuListsTheRecentItemsAndRunsTheListsCommandWithThePickedOne) {
    UI::Window window(u"Recent items", 640, 240);
    RecentApplication application;
    application.Items = {u"Sava corridor 2026", u"Drava north", u"Kr\u0161ko substation"};
    IUIFramework* framework = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_UIRibbonFramework, nullptr, CLSCTX_INPROC_SERVER, IID_IUIFramework,
                               reinterpret_cast<void**>(&framework)),
              S_OK);
    HWND host = window.GetPtr()->GetHandle();
    ASSERT_EQ(framework->Initialize(host, &application), S_OK);
    ASSERT_EQ(framework->LoadUI(GetModuleHandleW(nullptr), u"RECENT_RIBBON"), S_OK);
    window->Show(SW_SHOW);
    ASSERT_TRUE(Shown(host));
    EXPECT_EQ(application.Asked, 0) << "the list is asked for when the menu opens";

    RECT menu{};
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 100, &menu));
    // Uses EXPECT because ASSERT returns without a value and so cannot stand in a lambda that
    // returns one. A failed opening yields null, which the callers check themselves.
    const auto open = [&] {
        ClickAt(host, (menu.left + menu.right) / 2, (menu.top + menu.bottom) / 2);
        HWND popup = nullptr;
        EXPECT_TRUE(PumpUntil([&] { return (popup = GetCapture()) != nullptr; })) << "the application menu opens";
        return popup;
    };
    HWND popup = open();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(Shown(popup));
    EXPECT_EQ(application.Asked, 1);
    RECT size{};
    GetClientRect(popup, &size);
    // Five rows of 22 px and a 1 px border above and below make 112.
    EXPECT_EQ(size.bottom, 5 * 22 + 2) << "Exit, the heading and three items";
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() > settle; });
    XSync(m_display, False);
    ExpectLooksLike(m_display, ZRUser_GetNativeWindow(popup), ZR_TEST_PICTURES "/ribbon-recent-items.png");

    // The heading is no item: a click on it closes the menu and runs nothing.
    ClickAt(popup, 30, 1 + 22 + 11);
    // Waiting for the popup to close also makes sure that the next opening does not find the old
    // popup's capture.
    ASSERT_TRUE(PumpUntil([&] { return GetCapture() == nullptr; }));
    EXPECT_FALSE(application.Picked);
    popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(application.Asked, 2);
    // 1 + 66 + 11 = 78 is the middle of the fourth row. After Exit and the heading that is the
    // second item, so index 1 and "Drava north" are expected.
    ClickAt(popup, 30, 1 + 3 * 22 + 11);
    ASSERT_TRUE(PumpUntil([&] { return application.Picked.has_value(); }));
    EXPECT_EQ(*application.Picked, 1u);
    EXPECT_EQ(application.PickedLabel, u"Drava north");

    // The list is asked for again at the next opening: a shorter list, fewer rows.
    application.Items = {u"Mura"};
    popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(application.Asked, 3);
    GetClientRect(popup, &size);
    // Exit, the heading and one item: 3 * 22 + 2 = 68.
    EXPECT_EQ(size.bottom, 3 * 22 + 2);
    ZrTesting::PressKey(m_display, XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return GetCapture() == nullptr; }));

    framework->Destroy();
    framework->Release();
    EXPECT_EQ(application.Count, 1u);
}

TEST_F(RibbonOnX11, AltShowsKeyTipsWhoseLettersOpenTabsAndRunCommands) {
    UI::Window window(u"Key tips", 640, 240);
    UI::RibbonFramework ribbon{UI::Control(window)};
    int opened = 0, saved = 0;
    bool labels = false;
    ribbon->SetOnCommandExecute(400, [&] { ++opened; });
    ribbon->SetOnCommandExecute(401, [&] { ++saved; });
    ribbon->SetOnBooleanValue(403, [&] { return labels; });
    ribbon->SetOnCommandExecute(403, [&] { labels = !labels; });
    ASSERT_TRUE(ribbon->LoadApplicationRibbon());
    window->Show(SW_SHOW);
    HWND host = window.GetPtr()->GetHandle();
    ASSERT_TRUE(Shown(host));
    const ::Window native = ZRUser_GetNativeWindow(host);
    IUIFramework* framework = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(ribbon.Get())->GetFramework();
    RECT home{}, grid{};
    ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 200, &home));
    // Gives the focus a known home, so that the later checks can tell when the ribbon takes the
    // keys and when it hands them back.
    SetFocus(host);
    // The letter goes down and up while Alt is still held, so it arrives as an Alt combination and
    // not as Alt alone followed by a letter. The flush sends the events at once, since Xlib would
    // otherwise keep them buffered.
    const auto withAlt = [&](KeySym key) {
        const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
        XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), False, CurrentTime);
        XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
        XFlush(m_display);
    };
    const auto pause = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    };

    // Alt alone: the ribbon takes the keys and shows the tips of the application menu and tabs.
    ZrTesting::PressKey(m_display, XK_Alt_L);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() != host && GetFocus() != nullptr; })) << "the ribbon takes the keys";
    // Kept for the rest of the test: focus on this window means key tip mode is on, focus on the
    // host means it is off.
    const HWND keys = GetFocus();
    EXPECT_EQ(GetParent(keys), host);
    // A point 6 px left of the Home tab's centre and 6 px above its bottom edge, covered by the
    // tip while it shows. The same point is probed at the end to see that the tip has gone.
    const int tipX = (home.left + home.right) / 2 - 6, tipY = home.bottom - 6;
    ASSERT_TRUE(PumpUntil([&] { return ZrTesting::PixelAt(m_display, native, tipX, tipY) == 0x404040; }))
        << "the Home tab's tip";
    pause(200);
    ExpectLooksLike(m_display, native, ZR_TEST_PICTURES "/ribbon-keytips.png");

    // A tab's letter (made up from its label when the markup names none) opens it; Escape
    // goes back to the tabs' tips.
    ZrTesting::TypeText(m_display, "v");
    // Control 402 sits on the Home tab, so losing its rectangle shows that another tab is open,
    // and getting it back below shows that Home has returned.
    ASSERT_TRUE(PumpUntil([&] { return !ZRRibbon_GetControlRect(framework, 402, &grid); })) << "View is open";
    ZrTesting::PressKey(m_display, XK_Escape);
    pause(200);
    EXPECT_EQ(GetFocus(), keys) << "one level back, the tips still show";
    // The Home tab's letter, then a control's: it runs and the keys go back.
    ZrTesting::TypeText(m_display, "h");
    ASSERT_TRUE(PumpUntil([&] { return ZRRibbon_GetControlRect(framework, 402, &grid); })) << "Home is open";
    pause(200);
    ExpectLooksLike(m_display, native, ZR_TEST_PICTURES "/ribbon-keytips-home.png");
    ZrTesting::TypeText(m_display, "o");
    ASSERT_TRUE(PumpUntil([&] { return opened == 1; }));
    EXPECT_EQ(GetFocus(), host);

    // Alt with a letter goes straight to the tab; a tip of two letters waits for both, and a
    // letter of no tip changes nothing.
    withAlt(XK_h);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == keys; }));
    // The x belongs to no tip and must not disturb the s after it, which is only the first half of
    // SA. Nothing may run until the a arrives.
    ZrTesting::TypeText(m_display, "xs");
    pause(200);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(GetFocus(), keys);
    ZrTesting::TypeText(m_display, "a");
    ASSERT_TRUE(PumpUntil([&] { return saved == 1; })) << "Save's tip is SA";
    // A check box's made-up tip turns it over.
    withAlt(XK_h);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == keys; }));
    ZrTesting::TypeText(m_display, "l");
    ASSERT_TRUE(PumpUntil([&] { return labels; }));

    // Alt twice shows and hides them; Escape at the top level hides them too.
    ZrTesting::PressKey(m_display, XK_Alt_L);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == keys; }));
    ZrTesting::PressKey(m_display, XK_Alt_L);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == host; }));
    ZrTesting::PressKey(m_display, XK_Alt_L);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == keys; }));
    ZrTesting::PressKey(m_display, XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == host; }));
    pause(200);
    EXPECT_NE(ZrTesting::PixelAt(m_display, native, tipX, tipY), 0x404040ul) << "the tips are gone";
    // Showing and hiding the tips must not have run either command again.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(saved, 1);
}

} // namespace
