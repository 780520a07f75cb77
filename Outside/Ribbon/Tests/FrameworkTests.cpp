/*
 * Drives the ribbon framework through its public COM interfaces and checks what it asks of the
 * application and tells it. Recorder plays both the application and the handler of the commands
 * and logs the callbacks, Host supplies a window to attach to, and NewFramework creates the object
 * under test. The tests depend on the APPLICATION_RIBBON resource, whose command ids and total of
 * 19 commands appear in the expected values. Recorder's reference count shows whether the
 * framework has let go of it.
 */
#include <Outside/Resources/Resources.h>
#include <Outside/Ribbon/UIRibbon.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

namespace {

// An application that answers labels and records what the framework asks and tells.
struct Recorder : IUIApplication, IUICommandHandler {
    std::vector<std::pair<UINT, UI_COMMANDTYPE>> Created, Destroyed;
    std::vector<UI_VIEWVERB> Views;
    // The key index is the first field of the key's format id, so keys are told apart here by that
    // field alone.
    std::vector<std::pair<UINT, DWORD>> Asked; // command, key index
    // Starts at one for the test's own local object, and Release never deletes it. A count of 1 at
    // the end therefore means that the framework has returned its references.
    ULONG Count = 1;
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
    HRESULT OnViewChanged(UINT, UI_VIEWTYPE, IUnknown* view, UI_VIEWVERB verb, INT) override {
        Views.push_back(verb);
        // Applications may hold the view for a moment, also while it goes.
        if (view != nullptr) {
            // When the last release takes the ribbon down, this pair runs in the middle of it.
            // Taking and dropping a reference then must not start the teardown a second time.
            view->AddRef();
            view->Release();
        }
        return S_OK;
    }
    HRESULT OnCreateUICommand(UINT command, UI_COMMANDTYPE type, IUICommandHandler** handler) override {
        Created.emplace_back(command, type);
        // The same object serves as handler for each command, and each one adds a reference to the
        // shared count.
        return QueryInterface(IID_IUICommandHandler, reinterpret_cast<void**>(handler));
    }
    HRESULT OnDestroyUICommand(UINT command, UI_COMMANDTYPE type, IUICommandHandler*) override {
        Destroyed.emplace_back(command, type);
        return S_OK;
    }
    HRESULT Execute(UINT, UI_EXECUTIONVERB, const PROPERTYKEY*, const PROPVARIANT*, IUISimplePropertySet*) override {
        return S_OK;
    }
    HRESULT UpdateProperty(UINT command, REFPROPERTYKEY key, const PROPVARIANT*, PROPVARIANT* value) override {
        Asked.emplace_back(command, key.fmtid.Data1);
        // Only the label of command 400 is answered. The failure below makes the framework fall
        // back on the markup, which is how 401 comes to be labelled "Save".
        if (command == 400 && IsEqualPropertyKey(key, UI_PKEY_Label))
            return InitPropVariantFromString(u"Open\u2026", value);
        return E_FAIL;
    }
    // Counts the requests for one property over all commands together; repeated requests count
    // again.
    std::size_t AskedFor(const PROPERTYKEY& key) const {
        std::size_t n = 0;
        for (const auto& [command, index] : Asked)
            n += index == key.fmtid.Data1;
        return n;
    }
};

struct Host {
    HWND Window = nullptr;
    Host() {
        // The static initialiser runs once per process. Each test makes a Host, and registering
        // the same class name a second time would fail.
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &DefWindowProcW;
            wc.lpszClassName = u"RibbonTestHost";
            return RegisterClassExW(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        Window = CreateWindowExW(0, u"RibbonTestHost", u"host", WS_OVERLAPPEDWINDOW, 0, 0, 700, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    }
    // The tests release their framework before the Host goes out of scope, so the window outlives
    // the ribbon attached to it.
    ~Host() { DestroyWindow(Window); }
};

// The caller owns the one reference and has to release it.
IUIFramework* NewFramework() {
    IUIFramework* framework = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_UIRibbonFramework, nullptr, CLSCTX_INPROC_SERVER, IID_IUIFramework,
                               reinterpret_cast<void**>(&framework)),
              S_OK);
    return framework;
}

TEST(RibbonFramework, InitializesOnceAndLoadsOnlyAfterwards) {
    Host host;
    Recorder application;
    IUIFramework* framework = NewFramework();
    ASSERT_NE(framework, nullptr);
    void* view = nullptr;
    // Loading and asking for the view must both fail until Initialize has succeeded.
    EXPECT_EQ(framework->LoadUI(GetModuleHandleW(nullptr), u"APPLICATION_RIBBON"), E_FAIL);
    EXPECT_EQ(framework->GetView(0, IID_IUIRibbon, &view), E_FAIL);
    // A call refused for a null argument does not use up the single initialisation: the valid call
    // after these two still succeeds, and only the next one fails.
    EXPECT_EQ(framework->Initialize(nullptr, &application), E_INVALIDARG);
    EXPECT_EQ(framework->Initialize(host.Window, nullptr), E_INVALIDARG);
    ASSERT_EQ(framework->Initialize(host.Window, &application), S_OK);
    EXPECT_EQ(framework->Initialize(host.Window, &application), E_FAIL);
    // The resource does not exist. Any failure code will do, and the framework must still give
    // back the application when it is released.
    EXPECT_TRUE(FAILED(framework->LoadUI(GetModuleHandleW(nullptr), u"NO_SUCH_RIBBON")));
    framework->Release();
    EXPECT_EQ(application.Count, 1u) << "released with the framework";
}

TEST(RibbonFramework, CommandsPropertiesAndInvalidations) {
    Host host;
    Recorder application;
    IUIFramework* framework = NewFramework();
    ASSERT_EQ(framework->Initialize(host.Window, &application), S_OK);
    ASSERT_EQ(framework->LoadUI(GetModuleHandleW(nullptr), u"APPLICATION_RIBBON"), S_OK);
    // Loading reports the view exactly twice, first as created and then as sized.
    EXPECT_EQ(application.Views, (std::vector<UI_VIEWVERB>{UI_VIEWVERB_CREATE, UI_VIEWVERB_SIZE}));
    // Stops the test if the count differs, because the later sums build on 19.
    ASSERT_EQ(application.Created.size(), 19u);
    const std::vector<std::pair<UINT, UI_COMMANDTYPE>> kinds = {
        {100, UI_COMMANDTYPE_ANCHOR},  {400, UI_COMMANDTYPE_ACTION},     {402, UI_COMMANDTYPE_BOOLEAN},
        {404, UI_COMMANDTYPE_DECIMAL}, {405, UI_COMMANDTYPE_COLLECTION}, {407, UI_COMMANDTYPE_COLORANCHOR},
        {500, UI_COMMANDTYPE_CONTEXT}, {300, UI_COMMANDTYPE_GROUP}};
    // Searches the whole list, so the order in which commands are created is left open.
    for (const auto& kind : kinds)
        EXPECT_NE(std::find(application.Created.begin(), application.Created.end(), kind), application.Created.end())
            << kind.first;
    // The total matches one label request per command while loading.
    EXPECT_EQ(application.AskedFor(UI_PKEY_Label), 19u);

    // The handler's label wins over the markup's; unknown commands are refused.
    PROPVARIANT value;
    ASSERT_EQ(framework->GetUICommandProperty(400, UI_PKEY_Label, &value), S_OK);
    EXPECT_EQ(std::u16string(value.pwszVal), u"Open\u2026");
    PropVariantClear(&value);
    ASSERT_EQ(framework->GetUICommandProperty(401, UI_PKEY_Label, &value), S_OK);
    EXPECT_EQ(std::u16string(value.pwszVal), u"Save");
    PropVariantClear(&value);
    EXPECT_EQ(framework->GetUICommandProperty(9999, UI_PKEY_Label, &value), E_INVALIDARG);

    // Numbers of a DECIMAL key may come as doubles; other types are refused.
    PROPVARIANT number;
    InitPropVariantFromDouble(-12.5, &number);
    ASSERT_EQ(framework->SetUICommandProperty(404, UI_PKEY_DecimalValue, number), S_OK);
    ASSERT_EQ(framework->GetUICommandProperty(404, UI_PKEY_DecimalValue, &value), S_OK);
    EXPECT_EQ(value.vt, VT_DECIMAL);
    // A DECIMAL keeps sign, digits and scale apart: -12.5 becomes 125 with one decimal place and
    // the negative sign.
    EXPECT_EQ(value.decVal.scale, 1);
    EXPECT_EQ(value.decVal.sign, DECIMAL_NEG);
    EXPECT_EQ(value.decVal.Lo64, 125u);
    PROPVARIANT text;
    InitPropVariantFromString(u"x", &text);
    // A refused value stays with the test, which clears it on the next line.
    EXPECT_EQ(framework->SetUICommandProperty(404, UI_PKEY_DecimalValue, text), E_INVALIDARG);
    PropVariantClear(&text);

    // Invalidations wait for the flush (or the window's next message); all commands at once.
    const std::size_t enabledBefore = application.AskedFor(UI_PKEY_Enabled);
    EXPECT_EQ(framework->InvalidateUICommand(UI_ALL_COMMANDS, UI_INVALIDATIONS_STATE, nullptr), S_OK);
    // Invalidating alone must not call the handler. Only the flush below does, once for each of
    // the 19 commands.
    EXPECT_EQ(application.AskedFor(UI_PKEY_Enabled), enabledBefore);
    EXPECT_EQ(framework->FlushPendingInvalidations(), S_OK);
    EXPECT_EQ(application.AskedFor(UI_PKEY_Enabled), enabledBefore + 19);
    EXPECT_EQ(framework->InvalidateUICommand(400, UI_INVALIDATIONS_VALUE, nullptr), E_INVALIDARG);

    // Invalidations up to a flush are merged: each property of a command is asked for once.
    const auto askedOf = [&](UINT command, const PROPERTYKEY& key) {
        return std::count(application.Asked.begin(), application.Asked.end(), std::make_pair(command, key.fmtid.Data1));
    };
    const auto labelBefore = askedOf(400, UI_PKEY_Label);
    const auto enabledOf400 = askedOf(400, UI_PKEY_Enabled);
    const std::size_t enabledAll = application.AskedFor(UI_PKEY_Enabled);
    // Queues twelve overlapping invalidations. Enabled of command 400 is covered by the state of
    // all commands, by its own key and by all its properties, three times over, yet the flush may
    // ask for it only once.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(framework->InvalidateUICommand(400, UI_INVALIDATIONS_PROPERTY, &UI_PKEY_Label), S_OK);
        EXPECT_EQ(framework->InvalidateUICommand(UI_ALL_COMMANDS, UI_INVALIDATIONS_STATE, nullptr), S_OK);
        EXPECT_EQ(framework->InvalidateUICommand(400, UI_INVALIDATIONS_PROPERTY, &UI_PKEY_Enabled), S_OK);
        EXPECT_EQ(framework->InvalidateUICommand(400, UI_INVALIDATIONS_ALLPROPERTIES, nullptr), S_OK);
    }
    EXPECT_EQ(framework->FlushPendingInvalidations(), S_OK);
    EXPECT_EQ(askedOf(400, UI_PKEY_Label), labelBefore + 1);
    EXPECT_EQ(askedOf(400, UI_PKEY_Enabled), enabledOf400 + 1);
    // Command 400 counts once here despite its extra invalidations, and the other 18 commands once
    // each through their state: 18 + 1 = 19.
    EXPECT_EQ(application.AskedFor(UI_PKEY_Enabled), enabledAll + 19);
    // The next flush asks again.
    EXPECT_EQ(framework->InvalidateUICommand(400, UI_INVALIDATIONS_PROPERTY, &UI_PKEY_Label), S_OK);
    EXPECT_EQ(framework->FlushPendingInvalidations(), S_OK);
    // One request came from the merged flush and one from this flush, so merging does not carry
    // over from one flush to the next.
    EXPECT_EQ(askedOf(400, UI_PKEY_Label), labelBefore + 2);

    IUIRibbon* ribbon = nullptr;
    ASSERT_EQ(framework->GetView(0, IID_IUIRibbon, reinterpret_cast<void**>(&ribbon)), S_OK);
    UINT height = 0;
    ribbon->GetHeight(&height);
    // The tab row and the body together: 24 + 94 = 118.
    EXPECT_EQ(height, 118u);
    IPropertyStore* flags = nullptr;
    ASSERT_EQ(ribbon->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&flags)), S_OK);
    PROPVARIANT yes;
    InitPropVariantFromBoolean(TRUE, &yes);
    EXPECT_EQ(flags->SetValue(UI_PKEY_Minimized, yes), S_OK);
    // The store takes only the view's own flags, so a command property is refused even though its
    // value is a valid boolean.
    EXPECT_EQ(flags->SetValue(UI_PKEY_Label, yes), E_INVALIDARG);
    flags->Commit();
    ribbon->GetHeight(&height);
    // Once the flag is committed, only the tab row's 24 pixels are left.
    EXPECT_EQ(height, 24u);
    // Both pointers count as references to the framework, so they have to go before its own
    // release can be the last.
    flags->Release();
    ribbon->Release();

    EXPECT_EQ(framework->Destroy(), S_OK);
    // Destroy does the whole teardown itself while the test still holds the framework: the
    // commands are reported destroyed, the view's last event is its destruction, and the
    // application's references are back.
    EXPECT_EQ(application.Destroyed.size(), 19u);
    EXPECT_EQ(application.Views.back(), UI_VIEWVERB_DESTROY);
    EXPECT_EQ(application.Count, 1u);
    framework->Release();
}

// Leaves out the call to Destroy. The final Release has to do the same teardown, with the same
// reports to the application, before the object disappears.
TEST(RibbonFramework, TheLastReleaseTakesTheRibbonDown) {
    Host host;
    Recorder application;
    IUIFramework* framework = NewFramework();
    ASSERT_EQ(framework->Initialize(host.Window, &application), S_OK);
    ASSERT_EQ(framework->LoadUI(GetModuleHandleW(nullptr), u"APPLICATION_RIBBON"), S_OK);
    framework->Release();
    EXPECT_EQ(application.Views.back(), UI_VIEWVERB_DESTROY);
    EXPECT_EQ(application.Destroyed.size(), 19u);
    // Back to the local object's own count: neither the application reference nor any of the
    // handler references is left behind.
    EXPECT_EQ(application.Count, 1u);
}

} // namespace
