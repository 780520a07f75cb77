// Pop-up menus and their modal loop. Every level of an open menu is a pop-up window of
// the class "#32768"; the first level holds the capture, and the loop takes the
// thread's key and mouse input while it runs. A top-level window's menu bar is drawn in
// its surface above the client area, in as many rows as its items take in the window's
// width; while one of its items is open the window holds the capture and the same loop
// runs, moving between the bar's items.

#include "MenuModel.h"
#include "StandardControls.h"
#include "WindowState.h"

#include <Outside/Gdi/TextMetrics.h>
#include <Outside/Gdi/Utf16.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Outside::User {

namespace {

constexpr int Border = 2;
constexpr int SeparatorHeight = 7;
constexpr int CheckWidth = 24;
constexpr int ArrowWidth = 20;

struct Level {
    HMENU Menu = nullptr;
    std::vector<MenuItem> Items;
    HWND Window = nullptr;
    int Hot = -1;
    int ItemHeight = 0;
    std::vector<int> Tops; // client top of each item, then the bottom
};

// The menu bar a tracking runs on.
struct BarState {
    HWND Owner = nullptr;
    std::vector<MenuItem> Items;
    std::vector<RECT> Cells; // in the window's coordinates (its top-left corner)
    int Hot = -1;
    bool Open = false; // the hot item's pop-up shows
};

struct Tracker {
    std::vector<Level> Levels;
    BarState* Bar = nullptr;
    HWND Owner = nullptr;
    // Sizes follow the owner's DPI; colours its dark setting (UseImmersiveDarkModeColors).
    int Dpi = 96;
    bool Dark = false;
    HFONT Font = nullptr;
    Tracker() = default;
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
    ~Tracker() {
        if (Font != nullptr)
            DeleteObject(Font);
    }
    int Scale(int value) const { return value * Dpi / 96; }
    HFONT TextFont() const { return Font != nullptr ? Font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }
    bool Done = false;
    UINT Chosen = 0;
    bool PressedInside = false;
    bool Moved = false;
    POINT Start{};
};

thread_local Tracker* t_tracker = nullptr;

// The label without its "&" marks ("&&" stands for "&"), the accelerator after a tab, and
// where the mnemonic (the letter after the first single "&") is in the label (-1 for none).
std::u16string Shown(const std::u16string& text, std::u16string* accelerator, int* mnemonic = nullptr) {
    std::u16string out;
    const std::size_t tab = text.find(u'\t');
    const std::u16string label = text.substr(0, tab);
    if (accelerator != nullptr)
        *accelerator = tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
    if (mnemonic != nullptr)
        *mnemonic = -1;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == u'&' && i + 1 < label.size()) {
            ++i;
            if (label[i] != u'&' && mnemonic != nullptr && *mnemonic < 0)
                *mnemonic = static_cast<int>(out.size());
        }
        out += label[i];
    }
    return out;
}

char16_t Folded(char16_t c) {
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - u'a' + u'A');
    // Latin-1 and Latin Extended-A letters (the Slovenian ones among them).
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x100 && c <= 0x17F && c != 0x138 && c != 0x149 && (c & 1) == 1 && c != 0x131)
        return static_cast<char16_t>(c - 1);
    return c;
}

// The mnemonic of an item, folded to upper case; 0 for none.
char16_t MnemonicOf(const MenuItem& item) {
    if (item.Separator())
        return 0;
    int at = -1;
    const std::u16string label = Shown(item.Text, nullptr, &at);
    return at >= 0 ? Folded(label[static_cast<std::size_t>(at)]) : 0;
}

// The default GUI font scaled to a DPI; null at 96, where the stock font serves. The caller
// deletes it.
HFONT ScaledFont(int dpi) {
    if (dpi == 96 || dpi <= 0)
        return nullptr;
    LOGFONTW font{};
    if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font) == 0)
        return nullptr;
    font.lfHeight = font.lfHeight * dpi / 96;
    return CreateFontIndirectW(&font);
}

HFONT StockFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

int DpiOf(HWND window) {
    const UINT dpi = window != nullptr ? GetDpiForWindow(window) : GetDpiForSystem();
    return dpi != 0 ? static_cast<int>(dpi) : 96;
}

bool DarkFor(HWND window) {
    if (window == nullptr)
        return false;
    HWND root = GetAncestor(window, GA_ROOT);
    return GetPropW(window, u"UseImmersiveDarkModeColors") != nullptr ||
           (root != nullptr && GetPropW(root, u"UseImmersiveDarkModeColors") != nullptr);
}

// Space left and right of a bar item's text.
constexpr int BarPadding = 7;

// The height of one row of the bar.
int BarHeightIn(HFONT font, int dpi) { return LineHeight(font) + 6 * dpi / 96; }

// The bar's items side by side from the left edge, in rows one under the other: an item that
// does not fit in the rest of its row starts the next one (an item wider than the bar takes a
// row of its own). Separators take no room. A bar without a width yet keeps to one row.
std::vector<RECT> BarCells(const std::vector<MenuItem>& items, HFONT font, int dpi, int barWidth) {
    const int row = BarHeightIn(font, dpi);
    std::vector<RECT> cells;
    int x = 0, top = 0;
    for (const MenuItem& item : items) {
        const int width =
            item.Separator() ? 0 : MeasureText(font, Shown(item.Text, nullptr)).cx + 2 * BarPadding * dpi / 96;
        if (x > 0 && barWidth > 0 && x + width > barWidth) {
            x = 0;
            top += row;
        }
        cells.push_back({x, top, x + width, top + row});
        x += width;
    }
    return cells;
}

// The cells of a window's bar, at the window's DPI and width.
std::vector<RECT> CellsOf(const Window& w, const std::vector<MenuItem>& items, int dpi) {
    HFONT made = ScaledFont(dpi);
    std::vector<RECT> cells = BarCells(items, made != nullptr ? made : StockFont(), dpi, w.Rect.right - w.Rect.left);
    if (made != nullptr)
        DeleteObject(made);
    return cells;
}

// The underline of a label's mnemonic, a pixel under the baseline of the text that starts at
// `x`, centred in `row` (the DC holds the font).
void DrawMnemonicLine(HDC dc, HFONT font, std::u16string_view label, int mnemonic, int x, const RECT& row,
                      COLORREF color, int thickness) {
    if (mnemonic < 0)
        return;
    const int before = MeasureText(font, label.substr(0, static_cast<std::size_t>(mnemonic))).cx;
    const int width = MeasureText(font, label.substr(static_cast<std::size_t>(mnemonic), 1)).cx;
    TEXTMETRICW metrics{};
    const int height = LineHeight(font);
    const int ascent = GetTextMetricsW(dc, &metrics) ? metrics.tmAscent : height * 4 / 5;
    const int baseline = row.top + (row.bottom - row.top - height) / 2 + ascent;
    FillColor(dc, {x + before, baseline + 1, x + before + width, baseline + 1 + thickness}, color);
}

void Measure(const Tracker& t, Level& level, SIZE& size) {
    const HFONT font = t.TextFont();
    level.ItemHeight = LineHeight(font) + t.Scale(8);
    int width = t.Scale(60), y = t.Scale(Border);
    level.Tops.clear();
    for (const MenuItem& item : level.Items) {
        level.Tops.push_back(y);
        if (item.Separator()) {
            y += t.Scale(SeparatorHeight);
            continue;
        }
        std::u16string accelerator;
        const int text = MeasureText(font, Shown(item.Text, &accelerator)).cx;
        const int keys = accelerator.empty() ? 0 : MeasureText(font, accelerator).cx + t.Scale(24);
        width = std::max(width, t.Scale(CheckWidth) + text + keys + t.Scale(ArrowWidth));
        y += level.ItemHeight;
    }
    level.Tops.push_back(y);
    size = {width + 2 * t.Scale(Border), y + t.Scale(Border)};
}

int ItemAtClient(const Level& level, int x, int y) {
    RECT client{};
    GetClientRect(level.Window, &client);
    if (x < client.left || x >= client.right || y < client.top || y >= client.bottom)
        return -2; // outside the level
    for (std::size_t i = 0; i < level.Items.size(); ++i)
        if (y >= level.Tops[i] && y < level.Tops[i + 1])
            return static_cast<int>(i);
    return -1;
}

void Redraw(const Level& level) { InvalidateRect(level.Window, nullptr, TRUE); }

// `index` is the position of the item that opens the level in its menu (0 for the first).
void OpenLevel(Tracker& t, HMENU menu, POINT at, int index) {
    // The owner fills and greys the items before they are shown.
    if (t.Owner != nullptr)
        SendMessageW(t.Owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(index, FALSE));
    Level level;
    level.Menu = menu;
    level.Items = ItemsOf(menu);
    SIZE size{};
    Measure(t, level, size);
    RECT desk{};
    GetWindowRect(GetDesktopWindow(), &desk);
    if (desk.right > desk.left) {
        at.x = std::max<LONG>(desk.left, std::min<LONG>(at.x, desk.right - size.cx));
        at.y = std::max<LONG>(desk.top, std::min<LONG>(at.y, desk.bottom - size.cy));
    }
    // The level is known before its window paints.
    t.Levels.push_back(std::move(level));
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"#32768", u"", WS_POPUP, at.x, at.y, size.cx,
                                  size.cy, t.Owner, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        t.Levels.pop_back();
        return;
    }
    t.Levels.back().Window = window;
    ShowWindow(window, SW_SHOWNA);
}

void CloseLevelsAfter(Tracker& t, std::size_t keep) {
    while (t.Levels.size() > keep) {
        HWND window = t.Levels.back().Window;
        t.Levels.pop_back();
        DestroyWindow(window);
    }
}

int Step(const Level& level, int from, int direction) {
    const int count = static_cast<int>(level.Items.size());
    if (count == 0)
        return -1;
    for (int k = 1; k <= count; ++k) {
        const int i = ((from < 0 && direction < 0 ? count : from) + direction * k + count * 2) % count;
        if (level.Items[static_cast<std::size_t>(i)].Selectable())
            return i;
    }
    return -1;
}

void OpenSubmenu(Tracker& t, std::size_t levelIndex, bool selectFirst) {
    Level& level = t.Levels[levelIndex];
    if (level.Hot < 0)
        return;
    const MenuItem& item = level.Items[static_cast<std::size_t>(level.Hot)];
    if (item.Sub == nullptr || item.Disabled())
        return;
    CloseLevelsAfter(t, levelIndex + 1);
    RECT rect{};
    GetWindowRect(t.Levels[levelIndex].Window, &rect);
    OpenLevel(t, item.Sub,
              {rect.right - t.Scale(Border),
               rect.top + t.Levels[levelIndex].Tops[static_cast<std::size_t>(level.Hot)] - t.Scale(Border)},
              level.Hot);
    if (selectFirst && t.Levels.size() == levelIndex + 2) {
        Level& sub = t.Levels.back();
        sub.Hot = Step(sub, -1, 1);
        Redraw(sub);
    }
}

void Choose(Tracker& t, const MenuItem& item) {
    if (!item.Selectable() || item.Sub != nullptr)
        return;
    t.Chosen = item.Id;
    t.Done = true;
}

void RepaintBar(HWND window) {
    std::lock_guard lock(g_lock);
    if (Window* w = Find(window))
        PaintMenuBar(w);
}

// The next bar item in a direction (round the ends), separators passed over; -1 for none.
int StepBar(const BarState& bar, int from, int direction) {
    const int count = static_cast<int>(bar.Items.size());
    for (int k = 1; k <= count; ++k) {
        const int i = ((from < 0 && direction < 0 ? count : from) + direction * k + count * 2) % count;
        if (!bar.Items[static_cast<std::size_t>(i)].Separator())
            return i;
    }
    return -1;
}

// The bar item under a screen point, or -1.
int BarItemAt(const BarState& bar, POINT screen) {
    RECT frame{};
    GetWindowRect(bar.Owner, &frame);
    const POINT p{screen.x - frame.left, screen.y - frame.top};
    for (std::size_t i = 0; i < bar.Cells.size(); ++i) {
        const RECT& c = bar.Cells[i];
        if (!bar.Items[i].Separator() && p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

// Highlights a bar item and shows its pop-up under it (none for a command or a greyed item).
void OpenBarItem(Tracker& t, int index, bool selectFirst) {
    BarState& bar = *t.Bar;
    CloseLevelsAfter(t, 0);
    bar.Hot = index;
    bar.Open = false;
    if (index >= 0) {
        const MenuItem& item = bar.Items[static_cast<std::size_t>(index)];
        if (item.Sub != nullptr && !item.Disabled()) {
            RECT frame{};
            GetWindowRect(bar.Owner, &frame);
            const RECT& cell = bar.Cells[static_cast<std::size_t>(index)];
            OpenLevel(t, item.Sub, {frame.left + cell.left, frame.top + cell.bottom}, index);
            bar.Open = !t.Levels.empty();
            if (selectFirst && bar.Open) {
                Level& level = t.Levels.back();
                level.Hot = Step(level, -1, 1);
                Redraw(level);
            }
        }
    }
    RepaintBar(bar.Owner);
}

// Keys on the bar while none of its pop-ups shows.
void BarKey(Tracker& t, WPARAM key) {
    BarState& bar = *t.Bar;
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
        bar.Hot = StepBar(bar, bar.Hot, key == VK_RIGHT ? 1 : -1);
        RepaintBar(bar.Owner);
        break;
    case VK_DOWN:
    case VK_UP:
    case VK_RETURN:
    case VK_SPACE:
        if (bar.Hot >= 0) {
            const MenuItem& item = bar.Items[static_cast<std::size_t>(bar.Hot)];
            if (item.Sub != nullptr)
                OpenBarItem(t, bar.Hot, true);
            else if (key == VK_RETURN || key == VK_SPACE)
                Choose(t, item);
        }
        break;
    case VK_ESCAPE:
    case VK_MENU:
    case VK_F1 + 9: t.Done = true; break;
    default: break;
    }
}

// The bar item whose mnemonic a letter is (folded), or -1.
int BarMnemonic(const std::vector<MenuItem>& items, char16_t typed) {
    const char16_t wanted = Folded(typed);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].Disabled() && MnemonicOf(items[i]) == wanted)
            return static_cast<int>(i);
    return -1;
}

// A typed character picks the item of the innermost level whose mnemonic it is: the only one
// runs (or opens its submenu), several take the highlight in turn.
void Mnemonic(Tracker& t, char16_t typed) {
    if (t.Bar != nullptr && t.Levels.empty() && typed > u' ') {
        const int at = BarMnemonic(t.Bar->Items, typed);
        if (at >= 0 && t.Bar->Items[static_cast<std::size_t>(at)].Sub != nullptr)
            OpenBarItem(t, at, true);
        else if (at >= 0)
            Choose(t, t.Bar->Items[static_cast<std::size_t>(at)]);
        return;
    }
    if (t.Levels.empty() || typed <= u' ')
        return;
    const std::size_t inner = t.Levels.size() - 1;
    Level& level = t.Levels[inner];
    const char16_t wanted = Folded(typed);
    std::vector<int> matches;
    for (std::size_t i = 0; i < level.Items.size(); ++i)
        if (level.Items[i].Selectable() && MnemonicOf(level.Items[i]) == wanted)
            matches.push_back(static_cast<int>(i));
    if (matches.empty())
        return;
    if (matches.size() > 1) {
        auto next = std::upper_bound(matches.begin(), matches.end(), level.Hot);
        level.Hot = next == matches.end() ? matches.front() : *next;
        Redraw(level);
        return;
    }
    level.Hot = matches.front();
    Redraw(level);
    const MenuItem& item = level.Items[static_cast<std::size_t>(level.Hot)];
    if (item.Sub != nullptr)
        OpenSubmenu(t, inner, true);
    else
        Choose(t, item);
}

// The keys that move in or close the menu; the others may be typed mnemonics.
bool IsMenuKey(WPARAM key) {
    switch (key) {
    case VK_DOWN:
    case VK_UP:
    case VK_HOME:
    case VK_END:
    case VK_RIGHT:
    case VK_LEFT:
    case VK_ESCAPE:
    case VK_RETURN:
    case VK_SPACE:
    case VK_MENU:
    case VK_F1 + 9: return true;
    default: return false;
    }
}

void Key(Tracker& t, WPARAM key) {
    if (t.Bar != nullptr && t.Levels.empty()) {
        BarKey(t, key);
        return;
    }
    if (t.Levels.empty())
        return;
    const std::size_t inner = t.Levels.size() - 1;
    Level& level = t.Levels[inner];
    switch (key) {
    case VK_DOWN:
    case VK_UP:
        level.Hot = Step(level, level.Hot, key == VK_DOWN ? 1 : -1);
        Redraw(level);
        break;
    case VK_HOME:
        level.Hot = Step(level, -1, 1);
        Redraw(level);
        break;
    case VK_END:
        level.Hot = Step(level, -1, -1);
        Redraw(level);
        break;
    case VK_RIGHT: {
        // On an item without a submenu the bar's next item opens.
        const bool opens = level.Hot >= 0 && level.Items[static_cast<std::size_t>(level.Hot)].Sub != nullptr &&
                           !level.Items[static_cast<std::size_t>(level.Hot)].Disabled();
        if (opens || t.Bar == nullptr)
            OpenSubmenu(t, inner, true);
        else
            OpenBarItem(t, StepBar(*t.Bar, t.Bar->Hot, 1), true);
        break;
    }
    case VK_LEFT:
        if (inner > 0)
            CloseLevelsAfter(t, inner);
        else if (t.Bar != nullptr)
            OpenBarItem(t, StepBar(*t.Bar, t.Bar->Hot, -1), true);
        break;
    case VK_ESCAPE:
        if (inner > 0) {
            CloseLevelsAfter(t, inner);
        } else if (t.Bar != nullptr) {
            // Back on the bar, its item still highlighted.
            CloseLevelsAfter(t, 0);
            t.Bar->Open = false;
            RepaintBar(t.Bar->Owner);
        } else {
            t.Done = true;
        }
        break;
    case VK_RETURN:
    case VK_SPACE:
        if (level.Hot >= 0) {
            const MenuItem& item = level.Items[static_cast<std::size_t>(level.Hot)];
            if (item.Sub != nullptr)
                OpenSubmenu(t, inner, true);
            else
                Choose(t, item);
        }
        break;
    case VK_MENU:
    case VK_F1 + 9: t.Done = true; break;
    default: break;
    }
}

// The innermost level under a screen point, with the item under it.
int LevelAt(Tracker& t, POINT screen, int& item) {
    for (int i = static_cast<int>(t.Levels.size()) - 1; i >= 0; --i) {
        POINT p = screen;
        ScreenToClient(t.Levels[static_cast<std::size_t>(i)].Window, &p);
        item = ItemAtClient(t.Levels[static_cast<std::size_t>(i)], p.x, p.y);
        if (item != -2)
            return i;
    }
    item = -2;
    return -1;
}

void Mouse(Tracker& t, const MSG& msg) {
    POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    ClientToScreen(msg.hwnd, &screen);
    int item = -2;
    const int at = LevelAt(t, screen, item);
    const int onBar = at < 0 && t.Bar != nullptr ? BarItemAt(*t.Bar, screen) : -1;
    switch (msg.message) {
    case WM_MOUSEMOVE: {
        if (screen.x != t.Start.x || screen.y != t.Start.y)
            t.Moved = true;
        // Along the bar the highlight follows, and the open pop-up with it.
        if (onBar >= 0 && onBar != t.Bar->Hot) {
            if (t.Bar->Open) {
                OpenBarItem(t, onBar, false);
            } else {
                t.Bar->Hot = onBar;
                RepaintBar(t.Bar->Owner);
            }
        }
        if (at < 0)
            return;
        Level& level = t.Levels[static_cast<std::size_t>(at)];
        const int hot = item >= 0 && !level.Items[static_cast<std::size_t>(item)].Separator() ? item : -1;
        if (hot == level.Hot)
            return;
        level.Hot = hot;
        Redraw(level);
        CloseLevelsAfter(t, static_cast<std::size_t>(at) + 1);
        OpenSubmenu(t, static_cast<std::size_t>(at), false);
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (onBar >= 0 && !(onBar == t.Bar->Hot && t.Bar->Open)) {
            const MenuItem& pressed = t.Bar->Items[static_cast<std::size_t>(onBar)];
            if (pressed.Sub == nullptr) {
                Choose(t, pressed);
                return;
            }
            OpenBarItem(t, onBar, false);
            t.Start = screen;
            t.Moved = t.PressedInside = false;
            return;
        }
        if (at < 0) {
            t.Done = true; // a press outside (or on the open bar item) dismisses the menu
            return;
        }
        t.PressedInside = true;
        if (item >= 0) {
            t.Levels[static_cast<std::size_t>(at)].Hot = item;
            OpenSubmenu(t, static_cast<std::size_t>(at), false);
        }
        return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (at >= 0 && item >= 0 && (t.PressedInside || t.Moved))
            Choose(t, t.Levels[static_cast<std::size_t>(at)].Items[static_cast<std::size_t>(item)]);
        return;
    default: return;
    }
}

void PaintLevel(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    RECT client{};
    GetClientRect(window, &client);
    const Level* level = nullptr;
    if (t_tracker != nullptr)
        for (const Level& l : t_tracker->Levels)
            if (l.Window == window)
                level = &l;
    const bool dark = t_tracker != nullptr && t_tracker->Dark;
    const COLORREF background = dark ? RGB(43, 43, 43) : RGB(249, 249, 249), text = dark ? RGB(255, 255, 255) : 0,
                   grey = dark ? RGB(120, 120, 120) : RGB(160, 160, 160),
                   hot = dark ? RGB(65, 65, 65) : RGB(145, 201, 247),
                   border = dark ? RGB(90, 90, 90) : RGB(160, 160, 160);
    FillColor(dc, client, background);
    FrameColor(dc, client, border);
    if (level != nullptr) {
        const Tracker& t = *t_tracker;
        const int edge = t.Scale(Border), checkWidth = t.Scale(CheckWidth), arrowWidth = t.Scale(ArrowWidth);
        HGDIOBJ previous = SelectObject(dc, t.TextFont());
        for (std::size_t i = 0; i < level->Items.size(); ++i) {
            const MenuItem& item = level->Items[i];
            const RECT r{edge, level->Tops[i], client.right - edge, level->Tops[i + 1]};
            if (item.Separator()) {
                const int middle = (r.top + r.bottom) / 2;
                FillColor(dc, {r.left + checkWidth, middle, r.right - t.Scale(4), middle + std::max(1, t.Scale(1))},
                          border);
                continue;
            }
            if (static_cast<int>(i) == level->Hot)
                FillColor(dc, r, hot);
            const COLORREF color = item.Disabled() ? grey : text;
            if ((item.State & MFS_CHECKED) != 0)
                DrawLabel(dc, u"\u2713", {r.left, r.top, r.left + checkWidth, r.bottom},
                          DT_CENTER | DT_VCENTER | DT_SINGLELINE, color);
            std::u16string accelerator;
            int mnemonic = -1;
            const std::u16string label = Shown(item.Text, &accelerator, &mnemonic);
            DrawLabel(dc, label, {r.left + checkWidth, r.top, r.right - arrowWidth, r.bottom},
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE, color);
            DrawMnemonicLine(dc, t.TextFont(), label, mnemonic, r.left + checkWidth, r, color, std::max(1, t.Scale(1)));
            if (!accelerator.empty())
                DrawLabel(dc, accelerator, {r.left + checkWidth, r.top, r.right - arrowWidth, r.bottom},
                          DT_RIGHT | DT_VCENTER | DT_SINGLELINE, color);
            if (item.Sub != nullptr)
                DrawLabel(dc, u"\u203A", {r.right - arrowWidth, r.top, r.right, r.bottom},
                          DT_CENTER | DT_VCENTER | DT_SINGLELINE, color);
        }
        SelectObject(dc, previous);
    }
    EndPaint(window, &paint);
}

bool IsKey(UINT message) { return message >= WM_KEYDOWN && message <= WM_SYSCHAR + 1; }
bool IsMouse(UINT message) { return message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL; }

// Sizes, colours and font of a tracking from its owner.
void SetUp(Tracker& t, HWND owner) {
    t.Owner = owner;
    t.Dpi = DpiOf(owner);
    t.Dark = DarkFor(owner);
    t.Font = ScaledFont(t.Dpi);
}

// The menu's message loop, until it is done or WM_QUIT comes (kept in `quit`, `quitCode`).
void RunLoop(Tracker& t, bool& quit, int& quitCode) {
    while (!t.Done) {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The display is gone: the menu closes without a choice.
            if (MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_FAILED) {
                t.Chosen = 0;
                t.Done = true;
            }
            continue;
        }
        if (msg.message == WM_QUIT) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            return;
        }
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            Key(t, msg.wParam);
            // The character comes next in the queue, and the loop takes it.
            if (!IsMenuKey(msg.wParam))
                TranslateMessage(&msg);
        } else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR)
            Mnemonic(t, static_cast<char16_t>(msg.wParam));
        else if (IsMouse(msg.message))
            Mouse(t, msg);
        else if (!IsKey(msg.message)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (t.Owner != nullptr && !IsWindow(t.Owner))
            t.Done = true;
    }
}

// Runs the menu bar of a window from one of its items: opened (`open`), or only highlighted
// for the keyboard; `keys` highlights the first item of an opened pop-up.
void TrackBar(HWND window, int index, bool open, bool keys) {
    BarState bar;
    bar.Owner = window;
    int width = 0;
    HMENU menu = nullptr;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr || w->Menu == nullptr)
            return;
        menu = w->Menu;
        width = w->Rect.right - w->Rect.left;
    }
    bar.Items = ItemsOf(menu);
    if (index < 0 || index >= static_cast<int>(bar.Items.size()))
        return;
    Tracker t;
    SetUp(t, window);
    bar.Cells = BarCells(bar.Items, t.TextFont(), t.Dpi, width);
    const MenuItem& first = bar.Items[static_cast<std::size_t>(index)];
    if (open && first.Sub == nullptr) {
        // A command on the bar itself.
        if (first.Selectable())
            PostMessageW(window, WM_COMMAND, first.Id, 0);
        return;
    }
    t.Bar = &bar;
    GetCursorPos(&t.Start);
    t_tracker = &t;
    SendMessageW(window, WM_ENTERMENULOOP, FALSE, 0);
    SetCapture(window);
    bar.Hot = index;
    if (open)
        OpenBarItem(t, index, keys);
    else
        RepaintBar(window);
    bool quit = false;
    int quitCode = 0;
    RunLoop(t, quit, quitCode);
    if (GetCapture() == window)
        ReleaseCapture();
    CloseLevelsAfter(t, 0);
    t_tracker = nullptr;
    if (IsWindow(window)) {
        RepaintBar(window);
        SendMessageW(window, WM_EXITMENULOOP, FALSE, 0);
    }
    if (quit)
        PostQuitMessage(quitCode);
    if (t.Chosen != 0 && IsWindow(window))
        PostMessageW(window, WM_COMMAND, t.Chosen, 0);
}

} // namespace

int MenuBarHeight(UINT dpi) {
    HFONT made = ScaledFont(static_cast<int>(dpi));
    const int height = BarHeightIn(made != nullptr ? made : StockFont(), static_cast<int>(dpi));
    if (made != nullptr)
        DeleteObject(made);
    return height;
}

bool MeasureMenuBar(Window* w) {
    if (w == nullptr || w->Menu == nullptr)
        return false;
    const int dpi = DpiOf(w->Handle);
    const std::vector<RECT> cells = CellsOf(*w, ItemsOf(w->Menu), dpi);
    // Its rows, at least one.
    const int height = std::max<int>(MenuBarHeight(static_cast<UINT>(dpi)), cells.empty() ? 0 : cells.back().bottom);
    if (height == w->MenuBar)
        return false;
    w->MenuBar = height;
    return true;
}

// The bar as measured, drawn (the whole window again when its height changed); answers the
// client area (with the lock held).
static RECT ShowMenuBarLocked(Window* w, bool resized) {
    if (resized && (w->Style & WS_VISIBLE) != 0)
        InvalidateLocked(w, nullptr, true);
    PaintMenuBar(w);
    return ClientRect(*w);
}

void RemeasureMenuBar(HWND window) {
    RECT client{};
    bool resized = false;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr || w->Parent != nullptr || w->Menu == nullptr)
            return;
        resized = MeasureMenuBar(w);
        client = ShowMenuBarLocked(w, resized);
    }
    if (resized)
        SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
}

void PaintMenuBar(Window* w) {
    if (w->Surface == nullptr || w->Menu == nullptr || w->MenuBar <= 0)
        return;
    const int dpi = DpiOf(w->Handle);
    HFONT made = ScaledFont(dpi);
    const HFONT font = made != nullptr ? made : StockFont();
    const std::vector<MenuItem> items = ItemsOf(w->Menu);
    const RECT bar{0, 0, w->Rect.right - w->Rect.left, w->MenuBar};
    // The tracking of this bar on this thread, if any, marks its item.
    const BarState* state = t_tracker != nullptr && t_tracker->Bar != nullptr && t_tracker->Bar->Owner == w->Handle
                                ? t_tracker->Bar
                                : nullptr;
    if (HDC dc = ZRGdi_CreateSurfaceDC(w->Surface, 0, 0, &bar)) {
        const bool dark = DarkFor(w->Handle);
        const COLORREF background = dark ? RGB(32, 32, 32) : RGB(255, 255, 255), text = dark ? RGB(255, 255, 255) : 0,
                       grey = dark ? RGB(120, 120, 120) : RGB(160, 160, 160),
                       hot = dark ? RGB(65, 65, 65) : RGB(229, 243, 255),
                       open = dark ? RGB(80, 80, 80) : RGB(204, 232, 255);
        FillColor(dc, bar, background);
        HGDIOBJ previous = SelectObject(dc, font);
        const std::vector<RECT> cells = BarCells(items, font, dpi, bar.right);
        const int padding = BarPadding * dpi / 96;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const MenuItem& item = items[i];
            if (item.Separator())
                continue;
            const RECT& cell = cells[i];
            if (state != nullptr && state->Hot == static_cast<int>(i))
                FillColor(dc, cell, state->Open ? open : hot);
            const COLORREF color = item.Disabled() ? grey : text;
            int mnemonic = -1;
            const std::u16string label = Shown(item.Text, nullptr, &mnemonic);
            const RECT inside{cell.left + padding, cell.top, cell.right, cell.bottom};
            DrawLabel(dc, label, inside, DT_LEFT | DT_VCENTER | DT_SINGLELINE, color);
            DrawMnemonicLine(dc, font, label, mnemonic, inside.left, cell, color, std::max(1, dpi / 96));
        }
        SelectObject(dc, previous);
        ZRGdi_DeleteDC(dc);
    }
    if (made != nullptr)
        DeleteObject(made);
    Present(w, bar);
}

void KeyMenu(HWND window, char16_t letter) {
    HMENU menu = GetMenu(window);
    if (menu == nullptr || t_tracker != nullptr)
        return;
    const std::vector<MenuItem> items = ItemsOf(menu);
    if (letter == 0) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!items[i].Separator()) {
                TrackBar(window, static_cast<int>(i), false, true);
                return;
            }
        return;
    }
    const int at = BarMnemonic(items, letter);
    if (at >= 0)
        TrackBar(window, at, true, true);
}

void MenuBarPressed(HWND window, POINT screen) {
    if (t_tracker != nullptr)
        return;
    BarState bar;
    bar.Owner = window;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr || w->Menu == nullptr)
            return;
        bar.Items = ItemsOf(w->Menu);
        bar.Cells = CellsOf(*w, bar.Items, DpiOf(window));
    }
    const int at = BarItemAt(bar, screen);
    if (at >= 0)
        TrackBar(window, at, true, false);
}

LRESULT MenuProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintLevel(window); return 0;
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the menu closes.
        if (t_tracker != nullptr && !t_tracker->Levels.empty() && t_tracker->Levels.front().Window == window &&
            reinterpret_cast<HWND>(lParam) != window)
            t_tracker->Done = true;
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace Outside::User

using namespace Outside::User;

extern "C" {

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS*) {
    if (t_tracker != nullptr || !IsMenu(menu) || (owner != nullptr && !IsWindow(owner)))
        return FALSE;
    Tracker tracker;
    tracker.Start = {x, y};
    SetUp(tracker, owner);
    t_tracker = &tracker;
    if (owner != nullptr)
        SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    OpenLevel(tracker, menu, {x, y}, 0);
    if (tracker.Levels.empty()) {
        t_tracker = nullptr;
        if (owner != nullptr && IsWindow(owner))
            SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
        return FALSE;
    }
    HWND first = tracker.Levels.front().Window;
    SetCapture(first);
    bool quit = false;
    int quitCode = 0;
    RunLoop(tracker, quit, quitCode);
    if (GetCapture() == first) {
        tracker.Done = true;
        ReleaseCapture();
    }
    CloseLevelsAfter(tracker, 0);
    t_tracker = nullptr;
    if (owner != nullptr && IsWindow(owner))
        SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    if (quit)
        PostQuitMessage(quitCode);
    if ((flags & TPM_RETURNCMD) != 0)
        return static_cast<BOOL>(tracker.Chosen);
    if (tracker.Chosen != 0 && owner != nullptr && (flags & TPM_NONOTIFY) == 0)
        PostMessageW(owner, WM_COMMAND, tracker.Chosen, 0);
    return tracker.Chosen != 0 ? TRUE : FALSE;
}

BOOL EndMenu(void) {
    if (t_tracker == nullptr)
        return FALSE;
    t_tracker->Done = true;
    return TRUE;
}

HWND ZRUser_GetMenuWindow(void) {
    if (t_tracker == nullptr || t_tracker->Levels.empty())
        return nullptr;
    return t_tracker->Levels.back().Window;
}

BOOL SetMenu(HWND window, HMENU menu) {
    if (menu != nullptr && !IsMenu(menu))
        return FALSE;
    RECT client{};
    bool resized = false;
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr || w->Parent != nullptr || (w->Style & WS_CHILD) != 0)
            return FALSE;
        const int before = w->MenuBar;
        w->Menu = menu;
        if (menu == nullptr)
            w->MenuBar = 0;
        else
            MeasureMenuBar(w);
        resized = w->MenuBar != before;
        client = ShowMenuBarLocked(w, resized);
    }
    // The client area moved down or up: its children and contents are laid out again.
    if (resized)
        SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    return TRUE;
}

HMENU GetMenu(HWND window) {
    std::lock_guard lock(g_lock);
    const Window* w = Find(window);
    return w != nullptr && w->Parent == nullptr ? w->Menu : nullptr;
}

BOOL DrawMenuBar(HWND window) {
    {
        std::lock_guard lock(g_lock);
        Window* w = Find(window);
        if (w == nullptr || w->Menu == nullptr)
            return FALSE;
    }
    // Items added or renamed may take another number of rows.
    RemeasureMenuBar(window);
    return TRUE;
}

} // extern "C"
