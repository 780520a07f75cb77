/*
 * Declares the COM contract between a host program and the ribbon. The program gives IUIFramework
 * a window and an IUIApplication, then loads markup. The framework asks the application for one
 * IUICommandHandler per command, pulls property values through UpdateProperty and reports user
 * actions through Execute. Values travel as PROPVARIANTs named by the property keys below, whose
 * property id doubles as the expected value type. Numeric values, GUIDs and method order are
 * binary contract, so changing one breaks programs already built against them.
 */
#pragma once

// The ribbon framework: a ribbon drawn on a host window from markup compiled into a
// "UIFILE" resource, driven through command handlers and property keys.

#include <Outside/Com/ComBase.h>
#include <Outside/Com/ObjIdl.h>
#include <Outside/Com/PropIdl.h>
#include <Outside/User/User.h>

#include <cstdint>

// Keeps the entry points exported even when the library is built with hidden symbol visibility.
#define ZRRIBBON_API __attribute__((visibility("default")))

// Bit flags that can be combined. STATE asks for UI_PKEY_Enabled again. VALUE and PROPERTY ask for
// the one key passed along and need it to be non-null, unless ALLPROPERTIES is set too.
// ALLPROPERTIES asks for the standard set of the command's kind.
typedef int32_t UI_INVALIDATIONS;
#define UI_INVALIDATIONS_STATE 0x1
#define UI_INVALIDATIONS_VALUE 0x2
#define UI_INVALIDATIONS_PROPERTY 0x4
#define UI_INVALIDATIONS_ALLPROPERTIES 0x8
// Zero is a wildcard for InvalidateUICommand, so it cannot serve as a command's own id; markup
// nodes with command 0 get no command object.
#define UI_ALL_COMMANDS 0

typedef int32_t UI_EXECUTIONVERB;
#define UI_EXECUTIONVERB_EXECUTE 0
#define UI_EXECUTIONVERB_PREVIEW 1
#define UI_EXECUTIONVERB_CANCELPREVIEW 2

typedef int32_t UI_VIEWTYPE;
#define UI_VIEWTYPE_RIBBON 1
// Passed to IUIApplication::OnViewChanged. CREATE arrives near the end of LoadUI, DESTROY from
// Destroy while the ribbon window still exists.
typedef int32_t UI_VIEWVERB;
#define UI_VIEWVERB_CREATE 0
#define UI_VIEWVERB_DESTROY 1
#define UI_VIEWVERB_SIZE 2
#define UI_VIEWVERB_ERROR 3

// Tells the application what kind of handler a command needs. The same type is derived again for
// OnDestroyUICommand. The list is not in numeric order, so check the numbers in use before adding
// one.
typedef int32_t UI_COMMANDTYPE;
#define UI_COMMANDTYPE_UNKNOWN 0
#define UI_COMMANDTYPE_GROUP 1
#define UI_COMMANDTYPE_ACTION 2
#define UI_COMMANDTYPE_ANCHOR 3
#define UI_COMMANDTYPE_CONTEXT 4
#define UI_COMMANDTYPE_COLLECTION 5
#define UI_COMMANDTYPE_RECENTITEMS 9
#define UI_COMMANDTYPE_COMMANDCOLLECTION 6
#define UI_COMMANDTYPE_DECIMAL 7
#define UI_COMMANDTYPE_BOOLEAN 8
#define UI_COMMANDTYPE_COLORANCHOR 11

typedef int32_t UI_SWATCHCOLORTYPE;
#define UI_SWATCHCOLORTYPE_NOCOLOR 0
#define UI_SWATCHCOLORTYPE_AUTOMATIC 1
#define UI_SWATCHCOLORTYPE_RGB 2

// Says who owns the HBITMAP after CreateImage: with TRANSFER the image takes it over, with COPY
// the caller still has to delete its own.
typedef int32_t UI_OWNERSHIP;
#define UI_OWNERSHIP_TRANSFER 0
#define UI_OWNERSHIP_COPY 1

// Values of UI_PKEY_ContextAvailable, which is asked for tab groups.
#define UI_CONTEXTAVAILABILITY_NOTAVAILABLE 0
#define UI_CONTEXTAVAILABILITY_AVAILABLE 1
#define UI_CONTEXTAVAILABILITY_ACTIVE 2

// Means that no item is selected. It has the same bits as a signed -1, so a handler answering
// VT_I4 -1 for UI_PKEY_SelectedItem ends up with this value.
#define UI_COLLECTION_INVALIDINDEX 0xFFFFFFFFu

// The ribbon's property keys: the identifier carries the key's index, the property id
// the value type the key holds.
#define ZR_DEFINE_UIPROPERTYKEY(name, type, index)                                                                     \
    inline constexpr PROPERTYKEY name = {                                                                              \
        {0x00000000 + (index), 0x7363, 0x696e, {0x84, 0x41, 0x79, 0x8a, 0xcf, 0x5a, 0xeb, 0xb7}}, (type)}

// Expands to {{0x00000001, 0x7363, 0x696e, ...}, 11}, since VT_BOOL is 11. Keys of one type share
// their property id, as Keytip and Label both do with VT_LPWSTR, so a comparison has to include
// the GUID part as well.
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_Enabled, VT_BOOL, 1);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_LabelDescription, VT_LPWSTR, 2);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_Keytip, VT_LPWSTR, 3);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_Label, VT_LPWSTR, 4);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_TooltipDescription, VT_LPWSTR, 5);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_TooltipTitle, VT_LPWSTR, 6);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_LargeImage, VT_UNKNOWN, 7);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_SmallImage, VT_UNKNOWN, 9);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_CommandId, VT_UI4, 100);
// Collection keys work differently from the rest: the handler receives an empty IUICollection in
// currentValue and fills it, and whatever it puts in newValue is discarded.
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_ItemsSource, VT_UNKNOWN, 101);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_Categories, VT_UNKNOWN, 102);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_CategoryId, VT_UI4, 103);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_SelectedItem, VT_UI4, 104);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_CommandType, VT_UI4, 105);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_ItemImage, VT_UNKNOWN, 106);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_BooleanValue, VT_BOOL, 200);
// Decimal keys also accept a VT_R8 double, which is converted before it is stored.
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_DecimalValue, VT_DECIMAL, 201);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_StringValue, VT_LPWSTR, 202);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_MaxValue, VT_DECIMAL, 203);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_MinValue, VT_DECIMAL, 204);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_Increment, VT_DECIMAL, 205);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_DecimalPlaces, VT_UI4, 206);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_FormatString, VT_LPWSTR, 207);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_RepresentativeString, VT_LPWSTR, 208);
// The recent items: a safe array of IUISimplePropertySet objects (each with UI_PKEY_Label,
// optionally UI_PKEY_LabelDescription and UI_PKEY_Pinned), asked for whenever the
// application menu opens; picking one executes the list's command with UI_PKEY_SelectedItem
// (the item's index) and the item's set.
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_RecentItems, VT_ARRAY | VT_UNKNOWN, 350);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_Pinned, VT_BOOL, 351);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_Color, VT_UI4, 400);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_ColorType, VT_UI4, 401);
// This key and UI_PKEY_Minimized describe the ribbon as a whole, not one command, and accept
// VT_BOOL only.
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_Viewable, VT_BOOL, 1000);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_Minimized, VT_BOOL, 1001);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_ContextAvailable, VT_UI4, 1100);
// Keys from here to UI_PKEY_DarkModeRibbon are set through the IPropertyStore that the framework
// object also implements. The type must match exactly, and Commit makes the change visible.
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_GlobalBackgroundColor, VT_UI4, 2000);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_GlobalHighlightColor, VT_UI4, 2001);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_GlobalTextColor, VT_UI4, 2002);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_ApplicationButtonColor, VT_UI4, 2003);
ZR_DEFINE_UIPROPERTYKEY(UI_PKEY_DarkModeRibbon, VT_BOOL, 2004);

// {926749FA-2615-4987-8845-C33E65F2B957}
inline constexpr CLSID CLSID_UIRibbonFramework = {
    0x926749fa, 0x2615, 0x4987, {0x88, 0x45, 0xc3, 0x3e, 0x65, 0xf2, 0xb9, 0x57}};
// {0F7434B6-59B6-4250-999E-D168D6AE4293}
inline constexpr CLSID CLSID_UIRibbonImageFromBitmapFactory = {
    0x0f7434b6, 0x59b6, 0x4250, {0x99, 0x9e, 0xd1, 0x68, 0xd6, 0xae, 0x42, 0x93}};

// The interface ids are compared byte for byte in QueryInterface. Being inline, they can be
// included in many source files without duplicate definitions.
inline constexpr IID IID_IUIFramework = {0xf4f0385d, 0x6872, 0x43a8, {0xad, 0x09, 0x4c, 0x33, 0x9c, 0xb3, 0xf5, 0xc5}};
inline constexpr IID IID_IUIApplication = {
    0xd428903c, 0x729a, 0x491d, {0x91, 0x0d, 0x68, 0x2a, 0x08, 0xff, 0x25, 0x22}};
inline constexpr IID IID_IUICommandHandler = {
    0x75ae0a2d, 0xdc03, 0x4c9f, {0x88, 0x83, 0x06, 0x96, 0x60, 0xd0, 0xbe, 0xb6}};
inline constexpr IID IID_IUISimplePropertySet = {
    0xc205bb48, 0x5b1c, 0x4219, {0xa1, 0x06, 0x15, 0xbd, 0x0a, 0x5f, 0x24, 0xe2}};
inline constexpr IID IID_IUICollection = {0xdf4f45bf, 0x6f9d, 0x4dd7, {0x9d, 0x68, 0xd8, 0xf9, 0xcd, 0x18, 0xc4, 0xdb}};
inline constexpr IID IID_IUIRibbon = {0x803982ab, 0x370a, 0x4f7e, {0xa9, 0xe7, 0x87, 0x84, 0x03, 0x6a, 0x6e, 0x26}};
inline constexpr IID IID_IUIImage = {0x23c8c838, 0x4de6, 0x436b, {0xab, 0x01, 0x55, 0x54, 0xbb, 0x7c, 0x30, 0xdd}};
inline constexpr IID IID_IUIImageFromBitmap = {
    0x18aba7f3, 0x4c1c, 0x4ba2, {0xbf, 0x6c, 0xf5, 0xc3, 0x32, 0x6f, 0xa8, 0x16}};

// Interface types stay visible so that their type information is shared across library boundaries,
// which dynamic_cast on an interface pointer relies on.
#define ZR_UI_INTERFACE struct __attribute__((visibility("default")))

// Read-only bag of values that describes a gallery item, a category or a recent item. The
// destructor is protected here and in the other interfaces, so an object can only be given up
// through Release, not deleted through an interface pointer.
ZR_UI_INTERFACE IUISimplePropertySet : IUnknown {
    virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT * value) = 0;

protected:
    ~IUISimplePropertySet() = default;
};

// GetItem hands out a reference that the caller must release.
ZR_UI_INTERFACE IUICollection : IUnknown {
    virtual HRESULT GetCount(UINT * count) = 0;
    virtual HRESULT GetItem(UINT index, IUnknown * *item) = 0;
    virtual HRESULT Add(IUnknown * item) = 0;
    virtual HRESULT Insert(UINT index, IUnknown * item) = 0;
    virtual HRESULT RemoveAt(UINT index) = 0;
    virtual HRESULT Replace(UINT index, IUnknown * item) = 0;
    virtual HRESULT Clear() = 0;

protected:
    ~IUICollection() = default;
};

// UpdateProperty is a pull: the framework passes the value it holds, or null if it has none, and
// an empty newValue. Leaving newValue VT_EMPTY or returning a failure keeps the old value.
ZR_UI_INTERFACE IUICommandHandler : IUnknown {
    virtual HRESULT Execute(UINT commandId, UI_EXECUTIONVERB verb, const PROPERTYKEY* key,
                            const PROPVARIANT* currentValue, IUISimplePropertySet* commandExecutionProperties) = 0;
    virtual HRESULT UpdateProperty(UINT commandId, REFPROPERTYKEY key, const PROPVARIANT* currentValue,
                                   PROPVARIANT* newValue) = 0;

protected:
    ~IUICommandHandler() = default;
};

// If OnCreateUICommand fails, the command still exists with its markup label and images, but it is
// never asked for properties and gets no OnDestroyUICommand.
ZR_UI_INTERFACE IUIApplication : IUnknown {
    virtual HRESULT OnViewChanged(UINT viewId, UI_VIEWTYPE typeId, IUnknown * view, UI_VIEWVERB verb,
                                  INT reasonCode) = 0;
    virtual HRESULT OnCreateUICommand(UINT commandId, UI_COMMANDTYPE typeId, IUICommandHandler * *handler) = 0;
    virtual HRESULT OnDestroyUICommand(UINT commandId, UI_COMMANDTYPE typeId, IUICommandHandler * handler) = 0;

protected:
    ~IUIApplication() = default;
};

ZR_UI_INTERFACE IUIRibbon : IUnknown {
    virtual HRESULT GetHeight(UINT * height) = 0;
    virtual HRESULT LoadSettingsFromStream(IStream * stream) = 0;
    virtual HRESULT SaveSettingsToStream(IStream * stream) = 0;

protected:
    ~IUIRibbon() = default;
};

ZR_UI_INTERFACE IUIImage : IUnknown {
    virtual HRESULT GetBitmap(HBITMAP * bitmap) = 0;

protected:
    ~IUIImage() = default;
};

ZR_UI_INTERFACE IUIImageFromBitmap : IUnknown {
    virtual HRESULT CreateImage(HBITMAP bitmap, UI_OWNERSHIP options, IUIImage * *image) = 0;

protected:
    ~IUIImageFromBitmap() = default;
};

// Expected order is Initialize, LoadUI, Destroy. LoadUI fails before Initialize and while a ribbon
// window exists; Initialize fails a second time until Destroy has run.
ZR_UI_INTERFACE IUIFramework : IUnknown {
    virtual HRESULT Initialize(HWND frameWnd, IUIApplication * application) = 0;
    virtual HRESULT Destroy() = 0;
    virtual HRESULT LoadUI(HINSTANCE instance, LPCWSTR resourceName) = 0;
    virtual HRESULT GetView(UINT viewId, REFIID riid, void** view) = 0;
    virtual HRESULT GetUICommandProperty(UINT commandId, REFPROPERTYKEY key, PROPVARIANT * value) = 0;
    virtual HRESULT SetUICommandProperty(UINT commandId, REFPROPERTYKEY key, REFPROPVARIANT value) = 0;
    virtual HRESULT InvalidateUICommand(UINT commandId, UI_INVALIDATIONS flags, const PROPERTYKEY* key) = 0;
    virtual HRESULT FlushPendingInvalidations() = 0;
    virtual HRESULT SetModes(INT modes) = 0;

protected:
    ~IUIFramework() = default;
};

extern "C" {
// The in-process server's class objects (CoCreateInstance finds them here).
ZRRIBBON_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);

// The layer's own entry points for the tests: the ribbon's window (null before LoadUI),
// and where a command's control is drawn in it (FALSE when it is not shown).
ZRRIBBON_API HWND ZRRibbon_GetWindow(IUIFramework* framework);
// The rectangle is in pixels and stays untouched when the result is FALSE.
ZRRIBBON_API BOOL ZRRibbon_GetControlRect(IUIFramework* framework, UINT commandId, RECT* rect);
}
