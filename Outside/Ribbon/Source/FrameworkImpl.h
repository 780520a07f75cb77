#pragma once

// The ribbon framework (CLSID_UIRibbonFramework): its commands and theme (FrameworkImpl.cpp),
// the ribbon window with its layout and painting (FrameworkLayout.cpp), and input, popups
// and the window procedures (FrameworkInput.cpp).

#include "FrameworkTypes.h"
#include "RibbonView.h"

#include <cairo.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Outside::Ribbon {

class FrameworkImpl final : public ComObject<IUIFramework, IPropertyStore> {
public:
    FrameworkImpl() : m_view(*this) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Counted::AddRef(); }
    ULONG Release() override { return Counted::Release(); }

    HRESULT Initialize(HWND frame, IUIApplication* application) override;
    HRESULT Destroy() override;
    HRESULT LoadUI(HINSTANCE instance, LPCWSTR name) override;
    HRESULT GetView(UINT viewId, REFIID riid, void** view) override;
    HRESULT GetUICommandProperty(UINT commandId, REFPROPERTYKEY key, PROPVARIANT* value) override;
    HRESULT SetUICommandProperty(UINT commandId, REFPROPERTYKEY key, REFPROPVARIANT value) override;
    HRESULT InvalidateUICommand(UINT commandId, UI_INVALIDATIONS flags, const PROPERTYKEY* key) override;
    HRESULT FlushPendingInvalidations() override;
    HRESULT SetModes(INT) override { return S_OK; }

    // The framework's own store: the theme.
    HRESULT GetCount(DWORD* count) override;
    HRESULT GetAt(DWORD index, PROPERTYKEY* key) override;
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    HRESULT Commit() override;

    // The view's part.
    UINT Height() const { return m_height; }
    bool Minimized() const { return m_minimized; }
    bool Viewable() const { return m_viewable; }
    HRESULT SetFlag(REFPROPERTYKEY key, REFPROPVARIANT value);
    void CommitFlags() { Relayout(false); }

    HWND Window() const { return m_window; }

    // Between the window's pixels and the 96-DPI units the ribbon is laid out in.
    int ToPixels(int value) const { return value * m_dpi / 96; }
    int ToLogical(int value) const { return value * 96 / m_dpi; }

    bool ControlRect(UINT commandId, RECT& rect) const;
    static LRESULT RibbonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT PopupProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    ~FrameworkImpl() override;
    Command* Find(UINT id);
    const MarkupCommand* MarkupOf(UINT id) const;
    static cairo_surface_t* Decode(const std::vector<std::uint8_t>& bytes);

    // Every command the views name gets its handler, once, in the order of the markup.
    void CreateCommands();
    void RefreshAll(Command& command);

    // Asks the command's handler for one property and keeps the answer.
    void Refresh(Command& command, const PROPERTYKEY& key);
    static void ReadCategories(Command& command, IUICollection& items);
    static void ReadItems(Command& command, IUICollection& items);
    // The recent items the handler gives (none when it gives no list of property sets).
    void ReadRecentItems(Command& command);

    // The value as the key's type holds it: numbers of a DECIMAL key may come as doubles.
    static bool Coerce(const PROPERTYKEY& key, const PROPVARIANT& value, PROPVARIANT& out);

    // Window and layout.

    bool CreateRibbonWindow();
    void Hook();
    void Unhook();
    static int TextWidth(cairo_t* cr, const std::u16string& text);

    // Text in the rectangle, centred when asked, else from its left edge; vertically centred.
    static void DrawText(cairo_t* cr, const std::u16string& text, const RECT& r, bool centre, const Rgb& colour);
    static void DrawPicture(cairo_t* cr, cairo_surface_t* picture, int x, int y, int size, bool enabled);
    std::vector<int> ChildrenOf(int parent) const;
    bool TabShown(int node) const;

    // Width of one small control's row.
    int SmallWidth(cairo_t* cr, const MarkupNode& node, const Command& command) const;

    // Lays one group out from `left` (hits only when asked); returns the width it takes.
    int LayoutGroup(cairo_t* cr, int group, GroupSize size, int left, std::vector<Hit>* hits);
    static bool IsLarge(const MarkupNode& node, GroupSize size);
    static void AddControlHits(std::vector<Hit>& hits, const MarkupNode& n, int node, const RECT& r);

    // Lays the ribbon out in a measuring context; reports a change of height to the application.
    void Relayout(bool announce);
    std::optional<UINT> Theme(const PROPERTYKEY& key) const;
    bool Dark() const;
    void Paint(cairo_t* cr);
    void PaintControl(cairo_t* cr, const MarkupNode& node, Command& command, const RECT& r, const Rgb& ink,
                      const Rgb& highlight, const Rgb& line, const Rgb& body);
    void PaintGroupButton(cairo_t* cr, int group, const RECT& r, const Rgb& ink, const Rgb& line);

    static void DropArrow(cairo_t* cr, int x, int y, const Rgb& ink);

    // Input.

    void Execute(Command& command, const PROPERTYKEY* key, const PROPVARIANT* value, IUISimplePropertySet* set);
    void Click(int x, int y);
    void Spin(Command& command, int direction);
    // Stores the value, within the spinner's range, and hands it to the handler.
    void SetSpinnerValue(Command& command, double wanted);
    // A click in a spinner's box starts typing its value: digits (a point and a minus sign
    // where its range allows), Backspace; Enter or leaving the box takes the number, within
    // the range, Escape keeps the value it had.
    void BeginSpinnerEdit(Command& command);
    bool SpinnerKey(WPARAM key);
    void SpinnerLetter(char16_t letter);
    void EndSpinnerEdit(bool take);
    void Toggle(Command& command);
    void OpenGroup(const Hit& hit);
    void OpenApplicationMenu(const Hit& hit);
    void OpenDrop(const Hit& hit, Command& command);
    void PickItem(UINT id, UINT index);
    void PickColor(UINT id, UINT type, UINT color);
    void OpenPopup(const RECT& under, std::vector<PopupEntry> entries);
    void ClosePopup();
    void PopupClick(int x, int y);
    void ActivatePopupRow(int row);
    // Arrows, Home, End, Tab and Shift+Tab move the highlighted row; Enter and Space run it,
    // Escape closes. False for other keys.
    bool PopupKey(WPARAM key);
    void SetHotRow(int row);
    void PaintPopup(cairo_t* cr);

    // Key tips: Alt shows the application menu's and the tabs' (level 1); a tab's letters
    // open it and show its controls' (level 2), a control's letters act as a click on it.
    struct KeyTip {
        std::u16string Keys;
        RECT At; // where the tip is drawn
        Hit Target;
    };
    std::vector<KeyTip> KeyTips() const;
    void ShowKeyTips();
    void HideKeyTips(bool giveFocusBack);
    bool KeyTipLetter(char16_t letter);
    void KeyTipEscape();
    void PaintKeyTips(cairo_t* cr);

    RibbonView m_view;
    HWND m_host = nullptr;
    HWND m_window = nullptr;
    HWND m_popup = nullptr;
    WNDPROC m_hostPrevious = nullptr;
    IUIApplication* m_application = nullptr;
    Markup m_markup;
    std::vector<std::unique_ptr<Command>> m_commands;
    std::map<UINT, std::size_t> m_byId;
    std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> m_theme;
    std::vector<Pending> m_pending;
    // While a flush runs: the properties it has asked for, each asked once however often invalidated.
    std::set<AskedProperty>* m_asked = nullptr;
    bool m_flushPosted = false;
    std::vector<Hit> m_hits;
    std::vector<PopupEntry> m_entries;
    int m_hotRow = -1;                 // the highlighted row of the open popup
    HWND m_focusBeforePopup = nullptr; // given back when the popup closes
    UINT m_spinnerEdited = 0;          // the spinner being typed into, 0 for none
    std::u16string m_spinnerText;      // what has been typed there
    HWND m_focusBeforeSpinner = nullptr;
    int m_keyTipLevel = 0;     // 0 while no key tips show
    std::u16string m_keyTyped; // the first letters of a longer tip
    HWND m_focusBeforeKeyTips = nullptr;
    Command* m_pressed = nullptr;
    int m_pressedGroup = -1; // the group button whose popup is open
    int m_selectedTab = -1;
    int m_neededWidth = 0;
    int m_dpi = 96;
    UINT m_height = 0;
    bool m_minimized = false;
    bool m_viewable = true;
    bool m_collapsed = false;
};

} // namespace Outside::Ribbon
