/*
 * Tests the ribbon code at three depths: the application object and its combo box and gallery
 * handlers called directly, the host over a recording framework, and the host over the real ribbon
 * layer. At the first depth PROPVARIANTs go in by hand and the answers are compared field by
 * field. RibbonHost registers its recording object under the framework's class id, so whatever the
 * host sends through COM can be read back as a list of calls. RealRibbon finds controls by command
 * id, injects mouse and key input at their rectangles, pumps the message queue and checks what the
 * callbacks saw. Both fixtures create the window before the ribbon and release the ribbon before
 * the window.
 */
#include <UI/RibbonApplication.h>
#include <UI/RibbonFramework.h>
#include <UI/Window.h>

#include <UI/Bitmap.h>

#include <Outside/Com/OleAuto.h>
#include <Outside/Gdi/Images.h>
#include <Outside/Gdi/Utf16.h>

#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <cairo.h>

#include <map>
#include <string>
#include <vector>

namespace {

using UI::impl::CComboBoxCommandHandler;
using UI::impl::CGalleryCommandHandler;
using UI::impl::RibbonApplication;

// A property value that clears itself.
struct Value {
    // Starts as VT_EMPTY and is cleared once when the scope ends, so a string or interface pointer
    // that a handler writes into it needs no release in the test.
    PROPVARIANT V;
    Value() { PropVariantInit(&V); }
    ~Value() { PropVariantClear(&V); }
    // A copy would duplicate the raw pointer inside, and both destructors would then free the same
    // string or release the same interface.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
};

// The application object with its two handlers, as the host makes them.
struct Objects {
    // A plain COM pointer: the constructor below takes one reference and the destructor gives it
    // back, so the object lives at least as long as this struct.
    RibbonApplication* Application = new RibbonApplication();
    Objects() {
        Application->AddRef();
        // The two handlers are not kept here. Combo() and Gallery() reach them through the
        // application's members, so those references must not be used once Objects has gone.
        Application->SetHandlers(new CComboBoxCommandHandler(), new CGalleryCommandHandler());
    }
    ~Objects() { Application->Release(); }
    CComboBoxCommandHandler& Combo() { return *Application->m_comboBox; }
    CGalleryCommandHandler& Gallery() { return *Application->m_gallery; }
};

// The framework's collection for the item keys.
struct Items : IUICollection {
    // Each entry owns one reference, taken in Add and given back in Clear.
    std::vector<IUnknown*> List;
    // Starts at 1 for the test that has the object on its stack. Release only counts and never
    // deletes, so a handler's AddRef and Release pairs cannot destroy it.
    ULONG Count = 1;
    HRESULT QueryInterface(REFIID riid, void** object) override {
        // Answers for its two interfaces alone. For others the out pointer is set to null, as COM
        // requires, so a caller that ignores the result does not hold a stale pointer.
        if (riid == IID_IUnknown || riid == IID_IUICollection) {
            *object = static_cast<IUICollection*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++Count; }
    ULONG Release() override { return --Count; }
    HRESULT GetCount(UINT* count) override {
        *count = static_cast<UINT>(List.size());
        return S_OK;
    }
    // The item goes out with a reference of its own, which the caller must release. An index past
    // the end makes at() throw; it does not come back as an error code.
    HRESULT GetItem(UINT index, IUnknown** item) override {
        *item = List.at(index);
        (*item)->AddRef();
        return S_OK;
    }
    HRESULT Add(IUnknown* item) override {
        item->AddRef();
        List.push_back(item);
        return S_OK;
    }
    // Insert, RemoveAt and Replace refuse, so a handler can fill the collection only by calling
    // Add, and the order of List is the order of those calls.
    HRESULT Insert(UINT, IUnknown*) override { return E_NOTIMPL; }
    HRESULT RemoveAt(UINT) override { return E_NOTIMPL; }
    HRESULT Replace(UINT, IUnknown*) override { return E_NOTIMPL; }
    HRESULT Clear() override {
        for (IUnknown* item : List)
            item->Release();
        // The list is emptied after the releases. The destructor calls Clear again, and with an
        // empty list that second pass releases nothing twice.
        List.clear();
        return S_OK;
    }
    ~Items() { Clear(); }
    // Lends the collection without AddRef. The callers therefore hold the result as a bare
    // PROPVARIANT and not as a Value, whose destructor would release a reference that was never
    // taken.
    PROPVARIANT AsValue() {
        PROPVARIANT v;
        PropVariantInit(&v);
        v.vt = VT_UNKNOWN;
        v.punkVal = this;
        return v;
    }
    std::u16string Text(std::size_t index, const PROPERTYKEY& key) {
        IUISimplePropertySet* set = nullptr;
        EXPECT_EQ(List.at(index)->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&set)), S_OK);
        Value value;
        set->GetValue(key, &value.V);
        // The text now belongs to value, so the property set can be released before the string is
        // copied out.
        set->Release();
        return value.V.vt == VT_LPWSTR ? std::u16string(value.V.pwszVal) : u"<none>";
    }
};

// The keys that must fail for a command without callbacks. UI_PKEY_ColorType is absent because the
// application object answers it with no callback at all, which the first test checks separately.
const PROPERTYKEY AllKeys[] = {UI_PKEY_BooleanValue,
                               UI_PKEY_Enabled,
                               UI_PKEY_DecimalValue,
                               UI_PKEY_MinValue,
                               UI_PKEY_MaxValue,
                               UI_PKEY_Increment,
                               UI_PKEY_DecimalPlaces,
                               UI_PKEY_FormatString,
                               UI_PKEY_RepresentativeString,
                               UI_PKEY_ContextAvailable,
                               UI_PKEY_Color,
                               UI_PKEY_StringValue,
                               UI_PKEY_Label,
                               UI_PKEY_ItemsSource,
                               UI_PKEY_SelectedItem};

// Covers command 9 with no callbacks: Execute still returns S_OK, each key of AllKeys gives
// E_FAIL, and only the colour type has an answer. A callback is then registered to check how keys
// are compared.
TEST(RibbonHandlers, ACommandWithNothingRegisteredAnswersOnlyTheColourType) {
    Objects objects;
    IUICommandHandler* handler = nullptr;
    ASSERT_EQ(objects.Application->OnCreateUICommand(9, UI_COMMANDTYPE_ACTION, &handler), S_OK);
    // An action command is served by the application object itself; the collection command in a
    // later test gets the combo box handler instead.
    EXPECT_EQ(handler, static_cast<IUICommandHandler*>(objects.Application));
    EXPECT_EQ(handler->Execute(9, UI_EXECUTIONVERB_EXECUTE, nullptr, nullptr, nullptr), S_OK);
    for (const PROPERTYKEY& key : AllKeys) {
        Value value;
        // Data1 of the format id is the number that tells ribbon keys apart, so a failure message
        // names the key concerned.
        EXPECT_EQ(handler->UpdateProperty(9, key, nullptr, &value.V), E_FAIL) << key.fmtid.Data1;
    }
    Value type;
    ASSERT_EQ(handler->UpdateProperty(9, UI_PKEY_ColorType, nullptr, &type.V), S_OK);
    EXPECT_EQ(type.V.vt, VT_UI4);
    EXPECT_EQ(type.V.ulVal, 2u);
    // A key spelt with another value type is not the key.
    objects.Application->m_enabled[9] = [] { return true; };
    PROPERTYKEY wrongType = UI_PKEY_Enabled;
    // In a ribbon key pid holds the value type, VT_BOOL for Enabled. Only that part is changed
    // here, and command 9 now has an Enabled callback, so a lookup comparing the format id alone
    // would return S_OK.
    wrongType.pid = VT_UI4;
    Value wrong;
    EXPECT_EQ(handler->UpdateProperty(9, wrongType, nullptr, &wrong.V), E_FAIL);
    // Gives back the reference handed out by OnCreateUICommand. The object lives on through the
    // one held by Objects.
    handler->Release();
}

// The decimal value and the six spinner properties all draw on one SpinnerInitValues. The counter
// in the provider shows whether it was kept after the first request or fetched anew for each
// property.
TEST(RibbonHandlers, SpinnerValuesAreAskedOnceAndScaleTheDecimalValue) {
    Objects objects;
    RibbonApplication& app = *objects.Application;
    int asked = 0;
    app.m_spinners[5].provider = [&] {
        ++asked;
        return UI::SpinnerInitValues{0, 10, 0.5, 1, u"", u"AAAAA"};
    };
    app.m_decimalValue[5] = [] { return -2.5; };
    Value decimal;
    ASSERT_EQ(app.UpdateProperty(5, UI_PKEY_DecimalValue, nullptr, &decimal.V), S_OK);
    EXPECT_EQ(decimal.V.vt, VT_DECIMAL);
    // The provider gives one decimal place, so -2.5 is stored as 25 with scale 1 and the negative
    // sign byte 0x80: 25 / 10, negated.
    EXPECT_EQ(decimal.V.decVal.scale, 1);
    EXPECT_EQ(decimal.V.decVal.sign, 0x80);
    EXPECT_EQ(decimal.V.decVal.Hi32, 0u);
    EXPECT_EQ(decimal.V.decVal.Lo64, 25u);
    Value minimum, maximum, increment, places, format, representative;
    ASSERT_EQ(app.UpdateProperty(5, UI_PKEY_MinValue, nullptr, &minimum.V), S_OK);
    ASSERT_EQ(app.UpdateProperty(5, UI_PKEY_MaxValue, nullptr, &maximum.V), S_OK);
    ASSERT_EQ(app.UpdateProperty(5, UI_PKEY_Increment, nullptr, &increment.V), S_OK);
    ASSERT_EQ(app.UpdateProperty(5, UI_PKEY_DecimalPlaces, nullptr, &places.V), S_OK);
    ASSERT_EQ(app.UpdateProperty(5, UI_PKEY_FormatString, nullptr, &format.V), S_OK);
    ASSERT_EQ(app.UpdateProperty(5, UI_PKEY_RepresentativeString, nullptr, &representative.V), S_OK);
    // Seven properties have been read by now, the decimal value first, and the provider ran for
    // the first of them only.
    EXPECT_EQ(asked, 1);
    // The one decimal place is not forced on the limits: a maximum of 10 is stored as 10, not as
    // 100 with scale 1. The increment 0.5 needs a scale by itself and becomes 5 with scale 1.
    EXPECT_EQ(maximum.V.decVal.Lo64, 10u);
    EXPECT_EQ(increment.V.decVal.scale, 1);
    EXPECT_EQ(increment.V.decVal.Lo64, 5u);
    EXPECT_EQ(places.V.ulVal, 1u);
    EXPECT_EQ(std::u16string(format.V.pwszVal), u"");
    EXPECT_EQ(std::u16string(representative.V.pwszVal), u"AAAAA");
    // Halves round away from zero; a new provider empties the cache.
    app.m_decimalValue[5] = [] { return 0.25; };
    Value rounded;
    ASSERT_EQ(app.UpdateProperty(5, UI_PKEY_DecimalValue, nullptr, &rounded.V), S_OK);
    // 0.25 at one decimal place is 2.5 tenths. Rounding away from zero gives 3, where rounding to
    // even would give 2.
    EXPECT_EQ(rounded.V.decVal.Lo64, 3u);
    EXPECT_EQ(rounded.V.decVal.sign, 0);
}

// The framework hands Execute raw variants, while the callbacks take a plain double or int. This
// test follows the conversion in that direction, the opposite of the UpdateProperty tests.
TEST(RibbonHandlers, ExecuteTurnsDecimalsAndColoursIntoNumbers) {
    Objects objects;
    RibbonApplication& app = *objects.Application;
    double spun = 0;
    app.m_decimalExecute[3] = [&](double value) { spun = value; };
    Value current;
    // Describes -1.5 as 150 with scale 2: 150 / 100, negated by the sign byte. The DECIMAL shares
    // its storage with the variant, so its fields are set one at a time, which leaves the type
    // written here intact.
    current.V.vt = VT_DECIMAL;
    current.V.decVal.scale = 2;
    current.V.decVal.sign = 0x80;
    current.V.decVal.Lo64 = 150;
    EXPECT_EQ(app.Execute(3, UI_EXECUTIONVERB_EXECUTE, &UI_PKEY_DecimalValue, &current.V, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(spun, -1.5);

    std::vector<int> colours;
    app.m_colorExecute[4] = [&](int colour) { colours.push_back(colour); };
    Value automatic, rgb, none;
    InitPropVariantFromUInt32(UI_SWATCHCOLORTYPE_AUTOMATIC, &automatic.V);
    InitPropVariantFromUInt32(UI_SWATCHCOLORTYPE_RGB, &rgb.V);
    InitPropVariantFromUInt32(UI_SWATCHCOLORTYPE_NOCOLOR, &none.V);
    // Plays the set of execution properties that comes along with an RGB choice. It knows the
    // colour key alone and lives on the stack, so its reference counts are constants.
    struct ColourSet : IUISimplePropertySet {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
            if (!IsEqualPropertyKey(key, UI_PKEY_Color))
                return E_FAIL;
            return InitPropVariantFromUInt32(0x3366CC, value);
        }
    } chosen;
    // Automatic and "no colour" carry no property set, since the swatch type says it all: they
    // reach the callback as 8 and 0. For RGB the number is read from chosen and passed on
    // unchanged.
    app.Execute(4, UI_EXECUTIONVERB_EXECUTE, &UI_PKEY_ColorType, &automatic.V, nullptr);
    app.Execute(4, UI_EXECUTIONVERB_EXECUTE, &UI_PKEY_ColorType, &rgb.V, &chosen);
    // Preview and cancel run the same callback as a real choice. The cancel passes on the colour
    // it is given, here "no colour", so the last entry in colours is 0.
    app.Execute(4, UI_EXECUTIONVERB_PREVIEW, &UI_PKEY_ColorType, &rgb.V, &chosen);
    app.Execute(4, UI_EXECUTIONVERB_CANCELPREVIEW, &UI_PKEY_ColorType, &none.V, nullptr);
    EXPECT_EQ(colours, (std::vector<int>{8, 0x3366CC, 0x3366CC, 0}));
}

// Takes each collection handler through a full round: the handler fills an Items collection, is
// asked for the selected index, and is then executed with an item out of that same collection.
TEST(RibbonHandlers, CombosAndGalleriesFillTheFrameworksCollections) {
    Objects objects;
    objects.Combo().m_items[20] = [](std::vector<std::u16string>& items) {
        items = {u"Smreka", u"\u010Ce\u0161nja", u"Ro\u017Ea"};
    };
    // The current text matches none of the three entries, and the index expected for it below is
    // 0. The gallery gives the same answer for a value that it does not have.
    objects.Combo().m_text[20] = [] { return std::u16string(u"not an item"); };
    std::u16string chosen;
    objects.Combo().m_execute[20] = [&](const std::u16string& text) { chosen = text; };
    IUICommandHandler* handler = nullptr;
    ASSERT_EQ(objects.Application->OnCreateUICommand(20, UI_COMMANDTYPE_COLLECTION, &handler), S_OK);
    // The collection command is routed to the combo box handler, so the calls below go through it
    // and not through the application object.
    EXPECT_EQ(handler, static_cast<IUICommandHandler*>(&objects.Combo()));
    Items items;
    PROPVARIANT collection = items.AsValue();
    Value answer, selected;
    ASSERT_EQ(handler->UpdateProperty(20, UI_PKEY_ItemsSource, &collection, &answer.V), S_OK);
    ASSERT_EQ(items.List.size(), 3u);
    EXPECT_EQ(items.Text(1, UI_PKEY_Label), u"\u010Ce\u0161nja");
    ASSERT_EQ(handler->UpdateProperty(20, UI_PKEY_SelectedItem, nullptr, &selected.V), S_OK);
    EXPECT_EQ(selected.V.ulVal, 0u);
    IUISimplePropertySet* item = nullptr;
    items.List[2]->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&item));
    // The current value is null here, so the handler has to take the chosen text from the item's
    // own property set, passed as the last argument.
    handler->Execute(20, UI_EXECUTIONVERB_EXECUTE, &UI_PKEY_SelectedItem, nullptr, item);
    EXPECT_EQ(chosen, u"Ro\u017Ea");
    Value none;
    // A combo box entry does not support UI_PKEY_StringValue and says so with E_NOTIMPL, unlike
    // the gallery item below, which answers E_FAIL for a key it does not serve.
    EXPECT_EQ(item->GetValue(UI_PKEY_StringValue, &none.V), E_NOTIMPL);
    item->Release();
    // The label still comes from the application object's table.
    objects.Application->m_label[20] = [] { return std::u16string(u"Species"); };
    Value label;
    ASSERT_EQ(handler->UpdateProperty(20, UI_PKEY_Label, nullptr, &label.V), S_OK);
    EXPECT_EQ(std::u16string(label.V.pwszVal), u"Species");
    handler->Release();

    // A gallery item with an image carries a copy of it.
    const GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
    ULONG_PTR token = 0;
    // GDI+ runs from here to GdiplusShutdown at the end of the test, which encloses all the work
    // with images.
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    // Sixteen pixels of four bytes, so 64 bytes in all.
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 0xFF);
    UI::IBitmap* made = nullptr;
    ASSERT_TRUE(UI::BitmapFactory::FromPixels(4, 4, pixels.data(), pixels.size(), &made));
    // Held through a unique_ptr so that the test can drop the image at a chosen moment. The raw
    // reference is given back at once, which leaves this wrapper as the test's hold on it.
    auto bitmap = std::make_unique<UI::Bitmap>(made);
    made->Release();
    // An item is made of label, value, category id and image. The lambda captures the pointer by
    // reference, and its null check lets it still run after bitmap.reset(), when it would give the
    // first item an empty image.
    objects.Gallery().m_items[30] = [&](std::vector<UI::RibbonItem>& list) {
        list.push_back({u"Thin", u"thin", 1, bitmap ? *bitmap : UI::Bitmap()});
        list.push_back({u"Bold", u"bold", 2, {}});
    };
    // The selection is named by value, not by label: "bold" finds the item labelled "Bold", the
    // second in the list, hence index 1 below.
    objects.Gallery().m_selection[30] = [] { return std::u16string(u"bold"); };
    std::u16string value;
    objects.Gallery().m_execute[30] = [&](const std::u16string& text) { value = text; };
    Items gallery;
    PROPVARIANT galleryValue = gallery.AsValue();
    Value galleryAnswer, gallerySelected;
    ASSERT_EQ(objects.Gallery().UpdateProperty(30, UI_PKEY_ItemsSource, &galleryValue, &galleryAnswer.V), S_OK);
    ASSERT_EQ(gallery.List.size(), 2u);
    ASSERT_EQ(objects.Gallery().UpdateProperty(30, UI_PKEY_SelectedItem, nullptr, &gallerySelected.V), S_OK);
    EXPECT_EQ(gallerySelected.V.ulVal, 1u);
    objects.Gallery().m_selection[30] = [] { return std::u16string(u"absent"); };
    Value absent;
    objects.Gallery().UpdateProperty(30, UI_PKEY_SelectedItem, nullptr, &absent.V);
    EXPECT_EQ(absent.V.ulVal, 0u);
    // The item, its bitmap and the provider's cache let go of the image; the copy stays.
    bitmap.reset();
    objects.Gallery().m_itemCache.clear();
    IUISimplePropertySet* first = nullptr;
    gallery.List[0]->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&first));
    Value image, category, commandId, other;
    ASSERT_EQ(first->GetValue(UI_PKEY_ItemImage, &image.V), S_OK);
    IUIImage* copy = nullptr;
    // Adds a reference for copy next to the one that image holds. The first is released by hand
    // below, the second when image is cleared.
    ASSERT_EQ(image.V.punkVal->QueryInterface(IID_IUIImage, reinterpret_cast<void**>(&copy)), S_OK);
    HBITMAP handle = nullptr;
    copy->GetBitmap(&handle);
    auto* surface = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(handle));
    ASSERT_NE(surface, nullptr) << "the copy outlives the item's bitmap";
    EXPECT_EQ(cairo_image_surface_get_width(surface), 4);
    // Gives back the surface reference obtained from the handle. The bitmap handle itself is not
    // deleted by the test.
    cairo_surface_destroy(surface);
    copy->Release();
    EXPECT_EQ(first->GetValue(UI_PKEY_CategoryId, &category.V), S_OK);
    EXPECT_EQ(category.V.ulVal, 1u);
    // Two kinds of "no" are told apart: S_FALSE for a property that the item knows but has no
    // value for, such as its command id or a missing image, and E_FAIL for a key it does not
    // serve, such as the key tip.
    EXPECT_EQ(first->GetValue(UI_PKEY_CommandId, &commandId.V), S_FALSE);
    EXPECT_EQ(first->GetValue(UI_PKEY_Keytip, &other.V), E_FAIL);
    first->GetValue(UI_PKEY_StringValue, &other.V);
    IUISimplePropertySet* second = nullptr;
    gallery.List[1]->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&second));
    Value noImage;
    EXPECT_EQ(second->GetValue(UI_PKEY_ItemImage, &noImage.V), S_FALSE);
    // The callback receives the value "bold" and not the label "Bold", so labels can be translated
    // without a change to what the program gets.
    objects.Gallery().Execute(30, UI_EXECUTIONVERB_EXECUTE, &UI_PKEY_SelectedItem, nullptr, second);
    EXPECT_EQ(value, u"bold");
    second->Release();
    first->Release();
    // Without the framework's collection the items cannot be given.
    Value noCollection;
    EXPECT_EQ(objects.Gallery().UpdateProperty(30, UI_PKEY_ItemsSource, nullptr, &noCollection.V), E_FAIL);
    GdiplusShutdown(token);
}

// The packed number has brightness in bits 16 to 23, saturation in bits 8 to 15 and hue in the
// lowest byte: red is brightness 0x98, saturation 0xFF, hue 0. Brightness does not follow the
// channel value linearly, as a grey of 180 gives 0xCC, which is 204. The mask 0xFF further down
// picks out the hue.
TEST(RibbonHsb, ColoursPackAsTheRibbonExpects) {
    using Color = Geometry::Color4<float>;
    EXPECT_EQ(UI::impl::ToRibbonHsb(Color{1, 0, 0, 1}), 0x98FF00u);
    EXPECT_EQ(UI::impl::ToRibbonHsb(Color{1, 1, 1, 1}), 0xFF0000u);
    EXPECT_EQ(UI::impl::ToRibbonHsb(Color{180.0f / 255, 180.0f / 255, 180.0f / 255, 1}), 0xCC0000u);
    EXPECT_EQ(UI::impl::ToRibbonHsb(Color{0, 0, 0, 1}), 0u);
    // Green and blue: hue 85 and 170 (-85 modulo 256).
    EXPECT_EQ(UI::impl::ToRibbonHsb(Color{0, 1, 0, 1}) & 0xFF, 85u);
    EXPECT_EQ(UI::impl::ToRibbonHsb(Color{0, 0, 1, 1}) & 0xFF, 171u);
}

// A framework that records what the host asks of it, registered for the ribbon's class.
struct RecordingFramework : IUIFramework, IPropertyStore, IClassFactory {
    // One call of InvalidateUICommand. Key is the number from the property key's format id, or 0
    // if the call came without a key.
    struct Invalidation {
        UINT Command;
        UI_INVALIDATIONS Flags;
        DWORD Key;
    };
    std::vector<Invalidation> Invalidations;
    // Property number and value of each SetValue call, in order. The variant is copied bit by bit
    // and never cleared, which suits the booleans and numbers read by the tests; a string or
    // interface pointer would still belong to the caller.
    std::vector<std::pair<DWORD, PROPVARIANT>> Stored;
    // The host's application object, kept by Initialize with a reference. Tests call it directly
    // to play the framework's side, for instance to report a change of the view.
    IUIApplication* Application = nullptr;
    // The answer to a request for the decimal value of any command, set by the test beforehand.
    DECIMAL Decimal{};
    ULONG Count = 1;

    // Serves three interfaces from one object. Each cast is needed because every base has its own
    // vtable pointer, and IUnknown is answered through IUIFramework each time, so that comparing
    // IUnknown pointers still identifies the object.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IUIFramework)
            *object = static_cast<IUIFramework*>(this);
        else if (riid == IID_IPropertyStore)
            *object = static_cast<IPropertyStore*>(this);
        else if (riid == IID_IClassFactory)
            *object = static_cast<IClassFactory*>(this);
        else
            return E_NOINTERFACE;
        ++Count;
        return S_OK;
    }
    ULONG AddRef() override { return ++Count; }
    // Counts without deleting, because the object is a member of the fixture and dies with it,
    // whatever number of references is left.
    ULONG Release() override { return --Count; }
    // The class object hands itself out as the new instance. The host thus talks to the very
    // object that the fixture owns, and the test can read its records without searching for it.
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override { return QueryInterface(riid, object); }
    HRESULT LockServer(BOOL) override { return S_OK; }
    HRESULT Initialize(HWND, IUIApplication* application) override {
        Application = application;
        application->AddRef();
        return S_OK;
    }
    HRESULT Destroy() override { return S_OK; }
    HRESULT LoadUI(HINSTANCE, LPCWSTR) override { return S_OK; }
    // There is no view to be had, which is how the tests reach the host's behaviour without one:
    // height 0 and a MinimizeRibbon that does nothing.
    HRESULT GetView(UINT, REFIID, void**) override { return E_FAIL; }
    HRESULT GetUICommandProperty(UINT, REFPROPERTYKEY key, PROPVARIANT* value) override {
        PropVariantInit(value);
        if (!IsEqualPropertyKey(key, UI_PKEY_DecimalValue))
            return E_FAIL;
        // The DECIMAL covers the whole variant, with its reserved word in the place of vt. Copying
        // it overwrites the type, so vt must be set afterwards.
        value->decVal = Decimal;
        value->vt = VT_DECIMAL;
        return S_OK;
    }
    HRESULT SetUICommandProperty(UINT, REFPROPERTYKEY, REFPROPVARIANT) override { return S_OK; }
    HRESULT InvalidateUICommand(UINT command, UI_INVALIDATIONS flags, const PROPERTYKEY* key) override {
        Invalidations.push_back({command, flags, key != nullptr ? key->fmtid.Data1 : 0});
        return S_OK;
    }
    HRESULT FlushPendingInvalidations() override { return S_OK; }
    HRESULT SetModes(INT) override { return S_OK; }
    HRESULT GetCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
    HRESULT GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
    HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
        Stored.emplace_back(key.fmtid.Data1, value);
        return S_OK;
    }
    HRESULT Commit() override { return S_OK; }
    // Runs after TearDown, when the fixture's members are destroyed. Until then the application
    // object stays alive through this reference, even though the ribbon has been released.
    ~RecordingFramework() {
        if (Application != nullptr)
            Application->Release();
    }
};

class RibbonHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before Initialize, which creates the framework by its class id and would
        // otherwise not get the recording object. The cast chooses one of three bases; a direct
        // conversion to IUnknown would be ambiguous.
        ASSERT_EQ(CoRegisterClassObject(CLSID_UIRibbonFramework, static_cast<IClassFactory*>(&m_fake),
                                        CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
        m_window.emplace(u"Ribbon host", 300, 200);
        m_host.emplace(*m_window);
        UI::IRibbonFramework* created = nullptr;
        ASSERT_TRUE(UI::CreateRibbonFramework(&created));
        // The reference from CreateRibbonFramework passes to m_ribbon, so created is not released
        // separately.
        m_ribbon = Core::Ptr<UI::IRibbonFramework>::Adopt(created);
        EXPECT_EQ(m_ribbon->GetRibbonHeight(), 0u) << "no framework before Initialize";
        ASSERT_TRUE(m_ribbon->Initialize(*m_host));
    }
    void TearDown() override {
        // SetUp in reverse: the ribbon goes while its window still exists, then the control and
        // the window. The class registration comes last, and it has to be revoked before m_fake,
        // which it points to, is destroyed.
        m_ribbon = nullptr;
        m_host.reset();
        m_window.reset();
        CoRevokeClassObject(m_cookie);
    }
    // Picks the records of one command and keeps the order of the calls, so a test can compare the
    // sequence as well as the set.
    std::vector<std::pair<UI_INVALIDATIONS, DWORD>> Invalidated(UINT command) const {
        std::vector<std::pair<UI_INVALIDATIONS, DWORD>> found;
        for (const auto& i : m_fake.Invalidations)
            if (i.Command == command)
                found.emplace_back(i.Flags, i.Key);
        return found;
    }

    // The first member is destroyed last, so the ribbon and the window below it are gone before
    // the object they were connected to.
    RecordingFramework m_fake;
    DWORD m_cookie = 0;
    std::optional<UI::Window> m_window;
    std::optional<UI::Control> m_host;
    Core::Ptr<UI::IRibbonFramework> m_ribbon;
};

// What is invalidated follows from which callbacks a command has. Setting the Enabled callback
// twice still gives a single record, and a command without callbacks gives none.
TEST_F(RibbonHost, InvalidationsNameEachRegisteredKeyOnce) {
    m_ribbon->SetOnEnabled(1, [] { return true; });
    m_ribbon->SetOnEnabled(1, [] { return false; });
    m_ribbon->InvalidateState(1);
    EXPECT_EQ(Invalidated(1), (std::vector<std::pair<UI_INVALIDATIONS, DWORD>>{{UI_INVALIDATIONS_STATE, 1}}));

    m_ribbon->SetOnComboBoxItems(2, [](std::vector<std::u16string>&) {});
    m_ribbon->SetOnEnabled(2, [] { return true; });
    m_ribbon->InvalidateState(2);
    // Only the number is checked: a command with combo box entries and an Enabled callback gives
    // two records for one InvalidateState.
    EXPECT_EQ(Invalidated(2).size(), 2u);

    m_ribbon->SetOnBooleanValue(3, [] { return true; });
    m_ribbon->SetOnSpinnerValues(3, [] { return UI::SpinnerInitValues{}; });
    m_ribbon->InvalidateValue(3);
    m_ribbon->InvalidateProperties(3);
    // InvalidateValue names the boolean key once. InvalidateProperties names it again under the
    // property flag and adds the six keys that a spinner provider serves. There is no record for
    // the decimal value, because command 3 has no callback for it.
    EXPECT_EQ(Invalidated(3), (std::vector<std::pair<UI_INVALIDATIONS, DWORD>>{
                                  {UI_INVALIDATIONS_VALUE, 200},
                                  {UI_INVALIDATIONS_PROPERTY, 200},
                                  {UI_INVALIDATIONS_PROPERTY, 204},
                                  {UI_INVALIDATIONS_PROPERTY, 203},
                                  {UI_INVALIDATIONS_PROPERTY, 205},
                                  {UI_INVALIDATIONS_PROPERTY, 206},
                                  {UI_INVALIDATIONS_PROPERTY, 207},
                                  {UI_INVALIDATIONS_PROPERTY, 208},
                              }));

    m_ribbon->SetOnGallerySelection(4, [] { return std::u16string(); });
    m_ribbon->InvalidateProperties(4);
    // The selection callback alone leads to four keys. Key 1 is among them, the one recorded for
    // Enabled above, although command 4 has no Enabled callback.
    EXPECT_EQ(Invalidated(4), (std::vector<std::pair<UI_INVALIDATIONS, DWORD>>{{UI_INVALIDATIONS_PROPERTY, 1},
                                                                               {UI_INVALIDATIONS_PROPERTY, 104},
                                                                               {UI_INVALIDATIONS_PROPERTY, 101},
                                                                               {UI_INVALIDATIONS_PROPERTY, 102}}));
    // The next check looks at the whole list rather than one command, so the records from commands
    // 1 to 4 have to go first.
    m_fake.Invalidations.clear();
    m_ribbon->InvalidateValue(99);
    m_ribbon->InvalidateProperties(99);
    m_ribbon->InvalidateState(99);
    EXPECT_TRUE(m_fake.Invalidations.empty()) << "nothing registered, nothing invalidated";
}

// AddContextMenuItem copies the execute handler as it stands at that moment. The one set
// afterwards replaces the command's handler but not the copy, so running the entry appends 1 and
// not 2. Without a handler the call fails and adds no definition.
TEST_F(RibbonHost, ContextMenuItemsNeedAndKeepTheirExecuteHandler) {
    EXPECT_EQ(ZrTesting::ErrorOf([&] { m_ribbon->AddContextMenuItem(7, "Map", "Layers", "Show"); }),
              "Command 7 does not have Execute handler set. Make sure to call SetOnCommandExecute before adding it to "
              "context menu");
    // The definitions are read from the implementation class, so the interface pointer has to be
    // cast to it first.
    auto* impl = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(m_ribbon.Get());
    ASSERT_NE(impl, nullptr);
    EXPECT_TRUE(impl->GetContextMenuDefinitions().empty());
    std::vector<int> ran;
    m_ribbon->SetOnCommandExecute(7, [&] { ran.push_back(1); });
    m_ribbon->AddContextMenuItem(7, "Map", "Layers", "Show");
    m_ribbon->SetOnCommandExecute(7, [&] { ran.push_back(2); });
    impl->GetContextMenuDefinitions().at("Map").at("Layers").at(0).handler();
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(impl->GetContextMenuDefinitions().at("Map").at("Layers").at(0).text, "Show");
}

// A menu's entries in order: the text, and the submenu it opens (null for an item).
std::vector<std::pair<std::string, HMENU>> Entries(HMENU menu) {
    std::vector<std::pair<std::string, HMENU>> entries;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // Zeroed for each entry, so an entry without text reads as an empty string. Texts of up to
        // 127 characters fit, with room for the terminator.
        char16_t text[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        // Set again on each pass because the call overwrites it with the length of the text it
        // found; a value left over from a short entry would cut the next one.
        info.cch = 128;
        EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
        entries.emplace_back(Outside::ToUtf8(text), info.hSubMenu);
    }
    return entries;
}

// The submenus of a menu by their titles (their order is that of the host's tables).
std::map<std::string, HMENU> SubMenus(HMENU menu) {
    std::map<std::string, HMENU> found;
    // Submenus with the same title would fall together here, as emplace keeps the first. The test
    // therefore also compares the number of entries in the top menu.
    for (const auto& [text, sub] : Entries(menu))
        if (sub != nullptr)
            found.emplace(text, sub);
    return found;
}

// An entry that opens a submenu gets " >" added, so comparing with plain texts also proves that
// the entries are items.
std::vector<std::string> Texts(HMENU menu) {
    std::vector<std::string> texts;
    for (const auto& [text, sub] : Entries(menu))
        texts.push_back(sub == nullptr ? text : text + " >");
    return texts;
}

// Builds a menu from definitions made in several steps, checks its shape, then runs each entry
// through the outer menu. One handler is replaced between adding and building, to show which of
// the two the entry holds.
TEST_F(RibbonHost, BuildContextMenuNestsMenusAndSubMenusAroundTheKeptHandlers) {
    UI::ContextMenu untouched;
    untouched->AddSeparator();
    m_ribbon->BuildContextMenu(untouched);
    EXPECT_EQ(GetMenuItemCount(untouched->GetHandle()), 1) << "nothing registered, nothing added";

    // Each handler notes its generation and its command, so "first 7" and "second 7" can be told
    // apart after the handler of command 7 is replaced.
    std::vector<std::string> ran;
    for (int command : {7, 8, 9})
        m_ribbon->SetOnCommandExecute(command, [&ran, command] { ran.push_back("first " + std::to_string(command)); });
    m_ribbon->AddContextMenuItem(7, "Karte", "Ebenen", "Zeigen");
    m_ribbon->AddContextMenuItem(8, "Karte", "Ebenen", "Verbergen");
    m_ribbon->AddContextMenuItem(9, "Karte", "Beschriftung", "H\u00F6he");
    // The same command stands under a second menu. Both places become entries with their own ids,
    // and each keeps the handler that was current when it was added.
    m_ribbon->AddContextMenuItem(7, "Tabelle", "Zeilen", "Zeigen");
    m_ribbon->SetOnCommandExecute(7, [&ran] { ran.push_back("second 7"); });

    UI::ContextMenu target;
    int own = 0;
    target->AddItem("Eigenes", [&own] { ++own; });
    m_ribbon->BuildContextMenu(target);
    const auto top = Entries(target->GetHandle());
    // The target's own item plus one submenu for each of the two menu names. The three calls for
    // "Karte" share one submenu.
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0], (std::pair<std::string, HMENU>{"Eigenes", nullptr})) << "the target's own item stays first";
    const auto menus = SubMenus(target->GetHandle());
    ASSERT_EQ(menus.size(), 2u);
    const auto map = SubMenus(menus.at("Karte"));
    const auto table = SubMenus(menus.at("Tabelle"));
    ASSERT_EQ(map.size(), 2u);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(Texts(map.at("Ebenen")), (std::vector<std::string>{"Zeigen", "Verbergen"})) << "items keep their order";
    EXPECT_EQ(Texts(map.at("Beschriftung")), std::vector<std::string>{"H\u00F6he"});
    EXPECT_EQ(Texts(table.at("Zeilen")), std::vector<std::string>{"Zeigen"});

    // Every item is run through the outer menu, with the handler kept when it was added.
    ASSERT_EQ(target->GetCommands().size(), 5u);
    std::map<std::string, std::string> byCrumb;
    for (const auto& [id, items] : target->GetCommands()) {
        ASSERT_EQ(items.size(), 1u);
        if (items[0].Text == "Eigenes")
            continue;
        // Emptied for each id, so that ran[0] is what this one entry did and a second handler
        // would show up in the size.
        ran.clear();
        target->InvokeCommand(id);
        ASSERT_EQ(ran.size(), 1u);
        // The breadcrumb starts with its own separator and runs from the innermost menu outwards,
        // so joining it to the text gives a complete path. The text alone would not do as a key,
        // because "Zeigen" occurs twice.
        byCrumb[items[0].Text + items[0].Breadcrumb] = ran[0];
    }
    EXPECT_EQ(byCrumb, (std::map<std::string, std::string>{
                           {"Zeigen \u2B9C Ebenen \u2B9C Karte", "first 7"},
                           {"Verbergen \u2B9C Ebenen \u2B9C Karte", "first 8"},
                           {"H\u00F6he \u2B9C Beschriftung \u2B9C Karte", "first 9"},
                           {"Zeigen \u2B9C Zeilen \u2B9C Tabelle", "first 7"},
                       }));
    // The loop skipped the target's own item, so a count other than 0 would mean that a built
    // entry ran a handler that is not its own.
    EXPECT_EQ(own, 0);
}

TEST_F(RibbonHost, ValuesThemesAndTheResizeMessage) {
    m_fake.Decimal.scale = 2;
    m_fake.Decimal.sign = 0x80;
    m_fake.Decimal.Lo64 = 1234;
    // 1234 with scale 2 and the negative sign byte is -(1234 / 100). The recording framework gives
    // this for any command, so the number 11 has no significance here.
    EXPECT_DOUBLE_EQ(m_ribbon->GetDecimalValue(11), -12.34);
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 0u) << "no view";
    EXPECT_NO_THROW(m_ribbon->MinimizeRibbon()) << "a missing view is ignored";

    m_ribbon->ApplyDarkTheme();
    // The dark theme is three stored properties, a boolean first and then two packed colours.
    // 0xCC0000 is the number that the HSB test gets for a grey of 180/255: brightness 204, no
    // saturation.
    ASSERT_EQ(m_fake.Stored.size(), 3u);
    EXPECT_EQ(m_fake.Stored[0].first, 2004u);
    EXPECT_EQ(m_fake.Stored[0].second.boolVal, VARIANT_TRUE);
    EXPECT_EQ(m_fake.Stored[1].first, 2002u);
    EXPECT_EQ(m_fake.Stored[1].second.ulVal, 0xCC0000u);
    EXPECT_EQ(m_fake.Stored[2].first, 2003u);
    EXPECT_EQ(m_fake.Stored[2].second.ulVal, 0xCC0000u);

    // A change of the ribbon's size: the callback, then WM_SIZE with the outer size.
    std::vector<std::string> order;
    std::pair<int, int> size{0, 0};
    (*m_window)->AddMessageHandler(WM_SIZE, [&](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        // The size is taken only from messages with SIZE_RESTORED, while each WM_SIZE is entered
        // in order. A message of another kind would thus show as a wrong size and not as a missing
        // entry.
        if (wParam == SIZE_RESTORED)
            size = {LOWORD(lParam), HIWORD(lParam)};
        order.push_back("size");
        return false;
    });
    m_ribbon->SetOnRibbonResized([&] { order.push_back("resized"); });
    ASSERT_NE(m_fake.Application, nullptr);
    // Called through the pointer that Initialize kept, as a framework would do it. Creating the
    // view is declined and must not trigger anything; the size verb is the one that leads to the
    // callback and the message.
    EXPECT_EQ(m_fake.Application->OnViewChanged(0, UI_VIEWTYPE_RIBBON, nullptr, UI_VIEWVERB_CREATE, 0), E_NOTIMPL);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(m_fake.Application->OnViewChanged(0, UI_VIEWTYPE_RIBBON, nullptr, UI_VIEWVERB_SIZE, 0), S_OK);
    RECT outer{};
    GetWindowRect(m_window->GetPtr()->GetHandle(), &outer);
    EXPECT_EQ(order, (std::vector<std::string>{"resized", "size"}));
    // The message carries the size of the window with its frame, taken from GetWindowRect, whereas
    // a WM_SIZE from the system carries the client size.
    EXPECT_EQ(size,
              std::make_pair(static_cast<int>(outer.right - outer.left), static_cast<int>(outer.bottom - outer.top)));
}

// Uses neither fixture, because it needs a ribbon that was created but not initialized. Reading
// the height is allowed and gives 0, while registering a callback or invalidating raises an error
// with a fixed text.
TEST(RibbonHostAlone, OperationsBeforeInitializeFailClearly) {
    UI::IRibbonFramework* created = nullptr;
    ASSERT_TRUE(UI::CreateRibbonFramework(&created));
    Core::Ptr<UI::IRibbonFramework> ribbon = Core::Ptr<UI::IRibbonFramework>::Adopt(created);
    EXPECT_EQ(ribbon->GetRibbonHeight(), 0u);
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ribbon->SetOnEnabled(1, [] { return true; }); }),
              "The ribbon framework is not initialized");
    EXPECT_EQ(ZrTesting::ErrorOf([&] { ribbon->InvalidateState(1); }), "The ribbon framework is not initialized");
}

// The ribbon layer itself under the host, on the offscreen back end, with the test markup.
class RealRibbon : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.emplace(u"Ribbon", 640, 300);
        m_window->GetPtr()->Show(SW_SHOW);
        UI::IRibbonFramework* created = nullptr;
        ASSERT_TRUE(UI::CreateRibbonFramework(&created));
        m_ribbon = Core::Ptr<UI::IRibbonFramework>::Adopt(created);
        ASSERT_TRUE(m_ribbon->Initialize(UI::Control(*m_window)));
        // Set before the markup is loaded, since the commands are reported during loading; a
        // callback set later would miss them.
        m_ribbon->SetOnCommandCreated([this](int command) { m_created.push_back(command); });
    }
    void TearDown() override {
        m_ribbon = nullptr;
        m_window.reset();
    }
    HWND Top() const { return m_window->GetPtr()->GetHandle(); }
    // The raw framework is needed for ZRRibbon_GetControlRect. The callers use the pointer briefly
    // and do not release it.
    IUIFramework* Framework() const {
        return dynamic_cast<UI::impl::RibbonFrameworkImpl*>(m_ribbon.Get())->GetFramework();
    }
    // The rectangle is in the host's client coordinates, the same that Click takes. If the control
    // is not laid out, for instance inside a collapsed group, the test records a failure and gets
    // an empty rectangle.
    RECT Rect(UINT command) const {
        RECT r{};
        EXPECT_TRUE(ZRRibbon_GetControlRect(Framework(), command, &r)) << command;
        return r;
    }
    static void Pump() {
        MSG msg;
        // PeekMessageW returns at once when the queue is empty, so the loop ends there.
        // GetMessageW would wait for a message that may not come.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // A click at a point of the host's client area (the ribbon sits at its top left).
    void Click(HWND top, int x, int y) {
        ZRUser_InjectMouse(top, WM_LBUTTONDOWN, x, y);
        ZRUser_InjectMouse(top, WM_LBUTTONUP, x, y);
        // Dispatches what the press and the release have queued, so a test can check the effect
        // straight after the click.
        Pump();
    }
    void ClickCentre(UINT command) {
        // Looked up for each click, because the position changes with the window's width and with
        // the tab that is open.
        const RECT r = Rect(command);
        Click(Top(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Picks a row of the open drop-down (the window holding the capture).
    void PickRow(int row) {
        HWND popup = GetCapture();
        ASSERT_NE(popup, nullptr) << "a drop-down is open";
        // Rows are 22 pixels high and start 1 pixel down, and 11 more leads to the middle of one:
        // row 2 is clicked at y = 1 + 44 + 11 = 56.
        Click(popup, 20, 1 + row * 22 + 11);
    }

    std::optional<UI::Window> m_window;
    Core::Ptr<UI::IRibbonFramework> m_ribbon;
    std::vector<int> m_created;
};

// Follows the height through loading, minimizing, hiding and narrowing. A failed load comes first
// and must not use up the one markup that a framework accepts, as the next load has to succeed.
TEST_F(RealRibbon, LoadsItsMarkupAndReportsItsHeight) {
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 0u) << "no view before the markup";
    EXPECT_FALSE(m_ribbon->LoadMarkup("NO_SUCH_RIBBON"));
    std::pair<int, int> size{0, 0};
    m_window->GetPtr()->AddMessageHandler(WM_SIZE, [&](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        size = {LOWORD(lParam), HIWORD(lParam)};
        return false;
    });
    int resized = 0;
    m_ribbon->SetOnRibbonResized([&] { ++resized; });
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 118u);
    EXPECT_GE(resized, 1);
    RECT outer{};
    GetWindowRect(Top(), &outer);
    EXPECT_EQ(size.first, outer.right - outer.left) << "the host re-arranges under the ribbon";
    // Each command of the views once, in the order of the markup.
    EXPECT_EQ(m_created, (std::vector<int>{100, 101, 200, 300, 400, 401, 301, 402, 403, 302, 404, 405, 406, 407, 201,
                                           500, 501, 502, 503}));
    EXPECT_FALSE(m_ribbon->LoadApplicationRibbon()) << "one markup per framework";

    // Minimized, the ribbon keeps the 24 pixels of its tab row, the same height as in the narrow
    // window further down. Hidden it has none, and each way back must restore the full 118.
    m_ribbon->MinimizeRibbon();
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 24u);
    m_ribbon->RestoreRibbon();
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 118u);
    m_ribbon->HideRibbon();
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 0u);
    m_ribbon->ShowRibbon();
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 118u);

    // Too narrow even for group buttons: only the tab row stays, and the host hears of it.
    const int before = resized;
    m_window->GetPtr()->SetSize(120, 300);
    Pump();
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 24u);
    EXPECT_GT(resized, before);
    m_window->GetPtr()->SetSize(640, 300);
    Pump();
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 118u);
}

// What a group shows at a width: L as laid out, M with its large buttons small, P as a group button.
std::string GroupSizes(IUIFramework* framework) {
    std::string sizes;
    // Each group is paired with one control inside it. A group that has a rectangle while its
    // control has none is shown as a button, hence P; otherwise a control taller than 22 pixels
    // makes it L. The letters sort in the order of shrinking, L < M < P, which the width test
    // relies on.
    for (const auto& [group, large] : std::vector<std::pair<UINT, UINT>>{{300, 400}, {301, 402}, {302, 404}}) {
        RECT box{}, control{};
        if (!ZRRibbon_GetControlRect(framework, group, &box)) {
            sizes += '-';
        } else if (!ZRRibbon_GetControlRect(framework, large, &control)) {
            sizes += 'P';
        } else {
            // Values has no large button: its medium size is its large one.
            sizes += control.bottom - control.top > 22 ? 'L' : 'M';
        }
    }
    return sizes;
}

TEST_F(RealRibbon, GroupsShrinkFromTheLastOneThenBecomeGroupButtons) {
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());
    // "LLM" is already the full layout, as the third group never shows an L. The first change is
    // thus in the second group, between 480 and 470 pixels, and the third turns into a button
    // while the other two are still medium.
    const std::vector<std::pair<int, std::string>> table = {{640, "LLM"}, {480, "LLM"}, {470, "LMM"}, {400, "MMM"},
                                                            {330, "MMP"}, {200, "MMP"}, {180, "MPP"}, {160, "PPP"}};
    for (const auto& [width, expected] : table) {
        m_window->GetPtr()->SetSize(width, 300);
        Pump();
        EXPECT_EQ(GroupSizes(Framework()), expected) << width;
        EXPECT_EQ(m_ribbon->GetRibbonHeight(), 118u) << width;
    }
    // Every width on the way down: groups only ever shrink, each fits, sizes go down from the left.
    std::string last = "LLM";
    for (int width = 700; width >= 150; width -= 5) {
        m_window->GetPtr()->SetSize(width, 300);
        Pump();
        const std::string sizes = GroupSizes(Framework());
        RECT client{}, group{};
        GetClientRect(Top(), &client);
        ASSERT_TRUE(ZRRibbon_GetControlRect(Framework(), 302, &group)) << width;
        // Group 302 stands furthest right, so if its right edge lies within the client area, the
        // groups before it fit as well.
        EXPECT_LE(group.right, client.right) << width;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Letters grow as groups shrink. Not less than the previous letter means that no group
            // grew while the window got narrower, and the comparison with the left neighbour means
            // that no group is smaller than the one after it.
            EXPECT_GE(sizes[i], last[i]) << width << " " << sizes;
            if (i > 0) {
                EXPECT_LE(sizes[i - 1], sizes[i]) << width << " " << sizes;
            }
        }
        last = sizes;
    }
    // Widening again must lead back to the full layout, so the shrinking leaves nothing behind.
    m_window->GetPtr()->SetSize(640, 300);
    Pump();
    EXPECT_EQ(GroupSizes(Framework()), "LLM");
}

// At 160 pixels all three groups are buttons, and each opens a popup whose rows do what the
// controls would do. The callbacks change local variables, so the effect of each row can be read
// directly.
TEST_F(RealRibbon, AGroupButtonOpensTheGroupsControls) {
    int opened = 0, saved = 0;
    double year = 2020;
    bool grid = false;
    m_ribbon->SetOnCommandExecute(400, [&] { ++opened; });
    m_ribbon->SetOnCommandExecute(401, [&] { ++saved; });
    m_ribbon->SetOnBooleanValue(402, [&] { return grid; });
    m_ribbon->SetOnCommandExecute(402, [&] { grid = !grid; });
    m_ribbon->SetOnSpinnerValues(404, [] { return UI::SpinnerInitValues{2000, 3000, 1, 0, u"", u"AAAAAAA"}; });
    m_ribbon->SetOnDecimalValue(404, [&] { return year; });
    m_ribbon->SetOnDecimalExecute(404, [&](double value) { year = value; });
    std::vector<int> colours;
    m_ribbon->SetOnColorExecute(407, [&](int colour) { colours.push_back(colour); });
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());
    m_window->GetPtr()->SetSize(160, 300);
    Pump();
    ASSERT_EQ(GroupSizes(Framework()), "PPP");
    // File: Open, Save.
    ClickCentre(300);
    PickRow(1);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(GetCapture(), nullptr) << "the group's popup closed";
    ClickCentre(300);
    PickRow(0);
    EXPECT_EQ(opened, 1);
    // Show: the toggle goes down through its row.
    ClickCentre(301);
    PickRow(0);
    EXPECT_TRUE(grid);
    // Values: the spinner's up and down rows, then the combo box opens its own list.
    ClickCentre(302);
    PickRow(0);
    EXPECT_EQ(year, 2021);
    // A pick closes the popup, so the group has to be opened again for each step. Two picks of the
    // down row lead from 2021 to 2019.
    ClickCentre(302);
    PickRow(1);
    ClickCentre(302);
    PickRow(1);
    EXPECT_EQ(year, 2019);
    ClickCentre(302);
    PickRow(2);
    EXPECT_EQ(GetCapture(), nullptr) << "a combo box without items opens nothing";
    ClickCentre(302);
    // The spinner takes two rows, up and down, so the colour picker, the fourth control of the
    // group, is on row 4 and not on row 3.
    PickRow(4);
    EXPECT_NE(GetCapture(), nullptr) << "the colour picker's swatches";
    // A pick goes to the window that holds the capture, which is now the swatch list and no longer
    // the group's popup.
    PickRow(3);
    EXPECT_EQ(colours.size(), 1u);
}

// Types into the spinner's box and ends each entry with Return, Escape or a change of focus. The
// value is compared along with the list of committed values, as that list shows whether the
// callback ran at all.
TEST_F(RealRibbon, ASpinnersBoxTakesTypedDigitsWithinItsRange) {
    // xkb key codes as the back end delivers them: the digits' row, a letter, the editing keys.
    constexpr UINT Key0 = 19, Key1 = 10, KeyA = 38, KeyBack = 22, KeyEscape = 9, KeyReturn = 36;
    const auto press = [this](UINT key) {
        ZRUser_InjectKey(Top(), key, TRUE);
        ZRUser_InjectKey(Top(), key, FALSE);
        Pump();
    };
    const auto type = [&](const std::string& keys) {
        // The codes for 1 to 9 follow one another from 10, and 0 comes after 9 at 19, so it needs
        // a case of its own: '3' is 10 + 2 = 12.
        for (const char c : keys)
            press(c == 'a' ? KeyA : c == '0' ? Key0 : Key1 + static_cast<UINT>(c - '1'));
    };
    double year = 2021;
    std::vector<double> committed;
    m_ribbon->SetOnSpinnerValues(404, [] { return UI::SpinnerInitValues{2000, 3000, 1, 0, u"", u"AAAAAAA"}; });
    m_ribbon->SetOnDecimalValue(404, [&] { return year; });
    m_ribbon->SetOnDecimalExecute(404, [&](double value) {
        committed.push_back(value);
        year = value;
    });
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());
    Pump();
    const RECT r = Rect(404);
    // In the box, left of its arrows.
    const auto intoBox = [&] { Click(Top(), r.right - 24, (r.top + r.bottom) / 2); };
    // In Keys a digit is typed as it is, 'a' is the letter and 'b' is Backspace. Escape says which
    // key ends the entry, and Kept is the value of year afterwards.
    struct Case {
        const char* Keys;
        bool Escape;
        double Kept;
    };
    // Letters are not taken; Backspace takes back a digit; outside the range the nearest end.
    const Case cases[] = {{"2030", false, 2030},
                          {"2a09b35", false, 2035},
                          {"99999", false, 3000},
                          {"12", false, 2000},
                          {"2040", true, 2000}};
    // The cases build on one another: Escape keeps 2000 because "12" before it was raised to the
    // minimum. In "2a09b35" the letter is dropped, 209 loses its 9, and 35 makes it 2035.
    for (const Case& c : cases) {
        // The click starts a fresh entry: "2030" typed over the 2021 shown gives 2030, not an
        // eight-digit number cut down to the maximum.
        intoBox();
        for (const char* k = c.Keys; *k != 0; ++k) {
            if (*k == 'b')
                press(KeyBack);
            else
                type(std::string(1, *k));
        }
        press(c.Escape ? KeyEscape : KeyReturn);
        EXPECT_EQ(year, c.Kept) << c.Keys;
    }
    EXPECT_EQ(committed, (std::vector<double>{2030, 2035, 3000, 2000})) << "Escape commits nothing";
    // Leaving the box takes what was typed.
    intoBox();
    type("2044");
    SetFocus(Top());
    Pump();
    EXPECT_EQ(year, 2044);
}

// Opens the group popups with the mouse and then uses the keyboard alone. Besides the rows that
// ran, it checks who has the capture and the focus, since both must go back when the popup closes.
TEST_F(RealRibbon, TheKeysMoveThroughAnOpenPopupsRowsAndRunThem) {
    // xkb key codes as the back end delivers them.
    constexpr UINT KeyEscape = 9, KeyReturn = 36, KeyTab = 23, KeyShift = 50, KeySpace = 65, KeyUp = 111, KeyDown = 116,
                   KeyEnd = 115, KeyHome = 110;
    const auto press = [this](UINT key) {
        ZRUser_InjectKey(Top(), key, TRUE);
        ZRUser_InjectKey(Top(), key, FALSE);
        Pump();
    };
    int opened = 0, saved = 0;
    double year = 2020;
    m_ribbon->SetOnCommandExecute(400, [&] { ++opened; });
    m_ribbon->SetOnCommandExecute(401, [&] { ++saved; });
    m_ribbon->SetOnSpinnerValues(404, [] { return UI::SpinnerInitValues{2000, 3000, 1, 0, u"", u"AAAAAAA"}; });
    m_ribbon->SetOnDecimalValue(404, [&] { return year; });
    m_ribbon->SetOnDecimalExecute(404, [&](double value) { year = value; });
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());
    m_window->GetPtr()->SetSize(160, 300);
    Pump();
    ASSERT_EQ(GroupSizes(Framework()), "PPP");
    // A focused child of the host gets its focus back when the popup closes.
    const HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 250, 100, 20,
                                      m_window->GetPtr()->GetHandle(), nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    SetFocus(edit);

    // File: Open, Save. Down onto Open, Down onto Save, Return.
    ClickCentre(300);
    ASSERT_NE(GetCapture(), nullptr);
    EXPECT_NE(GetFocus(), edit) << "the ribbon takes the keys while its popup is open";
    press(KeyDown);
    press(KeyDown);
    press(KeyReturn);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetFocus(), edit);
    // Up from nothing wraps to the last row; Home to the first; End, then Space.
    ClickCentre(300);
    press(KeyUp);
    // Home puts the highlight on Open whichever row Up had reached, so Space must add to opened
    // and not to saved.
    press(KeyHome);
    press(KeySpace);
    EXPECT_EQ(opened, 1);
    ClickCentre(300);
    press(KeyHome);
    press(KeyEnd);
    press(KeyReturn);
    EXPECT_EQ(saved, 2);
    // Tab and Shift+Tab move like the arrows, wrapping round; Return on no row does nothing.
    ClickCentre(300);
    // With no row highlighted Return runs nothing and leaves the popup open, so the Tab presses
    // below still go to the same popup.
    press(KeyReturn);
    EXPECT_NE(GetCapture(), nullptr) << "no row is highlighted yet";
    press(KeyTab);
    press(KeyTab);
    press(KeyTab);
    // Shift must stay down while Tab is pressed, so its two halves are injected by hand; press
    // would let it go before the Tab came.
    ZRUser_InjectKey(Top(), KeyShift, TRUE);
    press(KeyTab);
    ZRUser_InjectKey(Top(), KeyShift, FALSE);
    press(KeyReturn);
    EXPECT_EQ(saved, 3) << "Open, Save, Open, then back to Save";
    // Values: the spinner's down row, then Escape closes without running anything.
    ClickCentre(302);
    // The first Down reaches the spinner's up row and the second its down row, so Return takes
    // 2020 to 2019.
    press(KeyDown);
    press(KeyDown);
    press(KeyReturn);
    EXPECT_EQ(year, 2019);
    ClickCentre(302);
    press(KeyDown);
    press(KeyEscape);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(year, 2019);
    EXPECT_EQ(GetFocus(), edit);
    // Without a popup the ribbon's keys are no longer taken.
    press(KeyDown);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(saved, 3);
}

// Goes through the kinds of control at full width: button, toggle, spinner, combo box, gallery,
// colour picker and application menu. The callbacks are all set before the markup is loaded.
TEST_F(RealRibbon, ClicksRunTheRegisteredHandlers) {
    std::vector<std::string> ran;
    m_ribbon->SetOnCommandExecute(400, [&] { ran.push_back("open"); });
    m_ribbon->SetOnCommandExecute(101, [&] { ran.push_back("exit"); });
    bool grid = false;
    m_ribbon->SetOnBooleanValue(402, [&] { return grid; });
    m_ribbon->SetOnCommandExecute(402, [&] {
        // The callback changes only the program's variable. The invalidation makes the ribbon ask
        // for the value again, and without it GetBooleanValue could still give the earlier answer.
        grid = !grid;
        m_ribbon->InvalidateValue(402);
    });
    double year = 2020;
    m_ribbon->SetOnSpinnerValues(404, [] { return UI::SpinnerInitValues{2000, 3000, 1, 0, u"", u"AAAAAAA"}; });
    m_ribbon->SetOnDecimalValue(404, [&] { return year; });
    m_ribbon->SetOnDecimalExecute(404, [&](double value) { year = value; });
    std::u16string species;
    m_ribbon->SetOnComboBoxItems(405, [](std::vector<std::u16string>& items) {
        items = {u"Smreka", u"\u010Ce\u0161nja", u"Ro\u017Ea"};
    });
    m_ribbon->SetOnComboBoxExecute(405, [&](const std::u16string& text) { species = text; });
    std::vector<int> colours;
    m_ribbon->SetOnColorExecute(407, [&](int colour) { colours.push_back(colour); });
    std::u16string style;
    m_ribbon->SetOnGalleryItems(406, [](std::vector<UI::RibbonItem>& items) {
        items.push_back({u"Thin", u"thin", 0, {}});
        items.push_back({u"Bold", u"bold", 0, {}});
    });
    m_ribbon->SetOnGalleryExecute(406, [&](const std::u16string& value) { style = value; });
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());

    ClickCentre(400);
    EXPECT_EQ(ran, std::vector<std::string>{"open"});
    // Command 400 has no Enabled callback, so the state is written straight into the framework and
    // read back from there.
    ASSERT_TRUE(m_ribbon->SetCommandEnabled(400, false) == S_OK);
    EXPECT_FALSE(m_ribbon->IsCommandEnabled(400));
    ClickCentre(400);
    EXPECT_EQ(ran.size(), 1u) << "a disabled button does nothing";

    EXPECT_FALSE(m_ribbon->GetBooleanValue(402));
    ClickCentre(402);
    EXPECT_TRUE(grid);
    EXPECT_TRUE(m_ribbon->GetBooleanValue(402)) << "the toggle was invalidated and asked again";

    const RECT spinner = Rect(404);
    // A point near the upper right corner of the spinner, which is its up arrow: one step of 1
    // leads from 2020 to 2021.
    Click(Top(), spinner.right - 5, spinner.top + 3);
    EXPECT_DOUBLE_EQ(year, 2021);
    EXPECT_DOUBLE_EQ(m_ribbon->GetDecimalValue(404), 2021);
    EXPECT_EQ(m_ribbon->SetDecimalValue(404, 2500), S_OK);
    EXPECT_DOUBLE_EQ(m_ribbon->GetDecimalValue(404), 2500);

    ClickCentre(405);
    PickRow(1);
    EXPECT_EQ(species, u"\u010Ce\u0161nja");
    EXPECT_EQ(m_ribbon->GetStringValue(405), u"\u010Ce\u0161nja");

    ClickCentre(406);
    PickRow(1);
    EXPECT_EQ(style, u"bold");

    ClickCentre(407);
    // The first row is the automatic colour, passed on as 8 just as in the direct Execute test.
    // Row 3 is a swatch and gives its colour, 0x0000FF.
    PickRow(0);
    ClickCentre(407);
    PickRow(3);
    EXPECT_EQ(colours, (std::vector<int>{8, 0x0000FF}));

    // Command 100 opens a drop-down whose first row is command 101, the one with the "exit"
    // handler.
    ClickCentre(100);
    PickRow(0);
    EXPECT_EQ(ran.back(), "exit");
}

TEST(RealRibbonDpi, TheRibbonGrowsWithTheWindowsDpi) {
    // The DPI and the thread's awareness are both set before the window is created, so that it
    // comes up at 144 DPI from the start.
    ZRUser_SetSystemDpi(144);
    const DPI_AWARENESS_CONTEXT previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    {
        // The inner scope destroys the ribbon and then the window before the settings are put
        // back. The ribbon is declared second, so it goes first.
        UI::Window window(u"Ribbon at 144 DPI", 960, 400);
        UI::RibbonFramework ribbon{UI::Control(window)};
        int opened = 0;
        ribbon->SetOnCommandExecute(400, [&] { ++opened; });
        ASSERT_TRUE(ribbon->LoadApplicationRibbon());
        // 144 / 96 is 1.5, and 118 pixels times 1.5 makes 177.
        EXPECT_EQ(ribbon->GetRibbonHeight(), 177u);
        RECT r{};
        IUIFramework* framework = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(ribbon.Get())->GetFramework();
        ASSERT_TRUE(ZRRibbon_GetControlRect(framework, 400, &r));
        // At 96 DPI there are 118 - 24 = 94 pixels below the tab row, so a button of 100 pixels or
        // more can only be a scaled one.
        EXPECT_GE(r.bottom - r.top, 100) << "the large button in pixels";
        HWND top = window.GetPtr()->GetHandle();
        // Clicks 3 pixels inside the lower right corner. That point belongs to the button only if
        // clicks are matched against the scaled rectangle too.
        ZRUser_InjectMouse(top, WM_LBUTTONDOWN, r.right - 3, r.bottom - 3);
        ZRUser_InjectMouse(top, WM_LBUTTONUP, r.right - 3, r.bottom - 3);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        EXPECT_EQ(opened, 1);
    }
    // The awareness belongs to the thread and not to the window, so without this, later tests on
    // the same thread would run with it.
    SetThreadDpiAwarenessContext(previous);
    ZRUser_SetSystemDpi(0);
}

// Turns the usual order round: the window closes while the ribbon is still held. The height must
// drop to 0, and invalidating and flushing must still go through, as a program may do both while
// it shuts down.
TEST_F(RealRibbon, AHostClosedFirstLeavesNoView) {
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());
    m_window->GetPtr()->Close();
    Pump();
    EXPECT_EQ(m_ribbon->GetRibbonHeight(), 0u);
    m_ribbon->InvalidateState(400);
    EXPECT_EQ(m_ribbon->FlushPendingInvalidations(), S_OK);
}

TEST_F(RealRibbon, GalleryItemsStandUnderTheirCategories) {
    m_ribbon->SetOnGalleryCategories(406, [](std::vector<UI::RibbonCategory>& categories) {
        // The headings follow the order of this list and not the ids: category 2 comes first, so
        // its item "Dashed" stands above "Hatched" although it was added after it.
        categories = {{2, u"Lines"}, {1, u"Areas"}};
    });
    m_ribbon->SetOnGalleryItems(406, [](std::vector<UI::RibbonItem>& items) {
        items.push_back({u"Hatched", u"hatched", 1, {}});
        items.push_back({u"Dashed", u"dashed", 2, {}});
        items.push_back({u"Loose", u"loose", 7, {}});
    });
    std::vector<std::u16string> chosen;
    m_ribbon->SetOnGalleryExecute(406, [&](const std::u16string& value) { chosen.push_back(value); });
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());
    // Lines, Dashed, Areas, Hatched, then Loose of no listed category; a heading chooses nothing.
    for (int row : {1, 3, 4, 0}) {
        ClickCentre(406);
        PickRow(row);
    }
    // Four picks but three values: row 0 is the heading "Lines", which runs no callback.
    EXPECT_EQ(chosen, (std::vector<std::u16string>{u"dashed", u"hatched", u"loose"}));
    EXPECT_EQ(GetCapture(), nullptr) << "the drop-down closed";
}

// The lists are empty while the markup loads and are filled afterwards. The counter and the picks
// show that the gallery asks when it first opens, keeps the answer, and asks again only once it is
// invalidated.
TEST_F(RealRibbon, AGalleryAsksForItsItemsWhenItOpens) {
    // The program's data comes after the ribbon: the base maps of a main window, say.
    std::vector<std::u16string> names;
    int asked = 0;
    m_ribbon->SetOnGalleryCategories(406, [](std::vector<UI::RibbonCategory>&) {});
    m_ribbon->SetOnGalleryItems(406, [&](std::vector<UI::RibbonItem>& items) {
        ++asked;
        for (const std::u16string& name : names)
            items.push_back({name, name, 0, {}});
    });
    std::vector<std::u16string> chosen;
    m_ribbon->SetOnGalleryExecute(406, [&](const std::u16string& value) { chosen.push_back(value); });
    std::vector<std::u16string> species;
    m_ribbon->SetOnComboBoxItems(405, [&](std::vector<std::u16string>& items) { items = species; });
    std::u16string typed;
    m_ribbon->SetOnComboBoxExecute(405, [&](const std::u16string& text) { typed = text; });
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());
    // Filled after loading. Had the gallery asked during the load and kept that answer, its list
    // would be empty and there would be no row 1 to pick.
    names = {u"None", u"OpenStreetMap"};
    species = {u"Smreka", u"Bukev"};
    ClickCentre(406);
    PickRow(1);
    EXPECT_EQ(chosen, std::vector<std::u16string>{u"OpenStreetMap"});
    ClickCentre(405);
    PickRow(1);
    EXPECT_EQ(typed, u"Bukev");
    // Asked once until invalidated, then again.
    names.push_back(u"Ortofoto");
    ClickCentre(406);
    // The list kept from the first opening has two rows, so row 2 lies below its end and the pick
    // chooses nothing.
    PickRow(2);
    EXPECT_EQ(chosen.size(), 1u) << "the list is the one asked for first";
    EXPECT_EQ(asked, 1);
    m_ribbon->InvalidateItemsSource(406);
    // Sends the pending invalidation on before the next click, so the gallery has already dropped
    // its old list when it opens.
    EXPECT_EQ(m_ribbon->FlushPendingInvalidations(), S_OK);
    ClickCentre(406);
    PickRow(2);
    EXPECT_EQ(chosen, (std::vector<std::u16string>{u"OpenStreetMap", u"Ortofoto"}));
}

TEST_F(RealRibbon, ContextualTabsShowWhenTheirGroupIsAvailable) {
    // The callback captures this by reference, so changing it has no effect by itself; the ribbon
    // has to be made to ask again.
    unsigned char available = UI_CONTEXTAVAILABILITY_NOTAVAILABLE;
    m_ribbon->SetOnContextAvailable(500, [&] { return available; });
    ASSERT_TRUE(m_ribbon->LoadApplicationRibbon());
    RECT r{};
    EXPECT_FALSE(ZRRibbon_GetControlRect(Framework(), 501, &r));
    available = UI_CONTEXTAVAILABILITY_AVAILABLE;
    // Makes the ribbon ask for the availability of group 500 again, and the flush carries that out
    // at once. The tab 501 then has a rectangle.
    m_ribbon->InvalidateProperties(500);
    EXPECT_EQ(m_ribbon->FlushPendingInvalidations(), S_OK);
    EXPECT_TRUE(ZRRibbon_GetControlRect(Framework(), 501, &r));
    // A tab that has become available is not opened by that, so it is clicked first; group 503 is
    // laid out only while its tab is the open one.
    ClickCentre(501);
    EXPECT_TRUE(ZRRibbon_GetControlRect(Framework(), 503, &r)) << "the contextual tab's groups show";
}

} // namespace
