// The message box: a modal pop-up with a text, a mark for its kind and its buttons.

#include "StandardControls.h"

#include <Outside/User/Language.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace Outside::User {

namespace {

struct BoxButton {
    int Id;
    const char16_t* Text;
};

struct BoxState {
    UINT Type = 0;
    std::vector<BoxButton> Buttons;
    int Result = 0;
    HFONT Font = nullptr;
    HWND DisabledOwner = nullptr; // the owner the box disabled, until it is enabled again
};

// Ends the box with its answer. The owner takes input again before the box goes, as on
// Windows: a close or click that reaches it as soon as the box is gone is not refused.
void EndBox(HWND box, BoxState& state, int result) {
    state.Result = result;
    if (HWND owner = std::exchange(state.DisabledOwner, nullptr))
        EnableWindow(owner, TRUE);
    DestroyWindow(box);
}

// The buttons of the kind of box, labelled in the thread's interface language.
std::vector<BoxButton> ButtonsOf(UINT type) {
    const bool slovenian = PRIMARYLANGID(GetThreadUILanguage()) == LANG_SLOVENIAN;
    const BoxButton ok{IDOK, slovenian ? u"V redu" : u"OK"}, cancel{IDCANCEL, slovenian ? u"Prekliči" : u"Cancel"},
        yes{IDYES, slovenian ? u"Da" : u"Yes"}, no{IDNO, slovenian ? u"Ne" : u"No"},
        abort{IDABORT, slovenian ? u"Prekini" : u"Abort"}, retry{IDRETRY, slovenian ? u"Poskusi znova" : u"Retry"},
        ignore{IDIGNORE, slovenian ? u"Prezri" : u"Ignore"};
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    default: return {ok};
    }
}

bool Has(const BoxState& state, int id) {
    return std::any_of(state.Buttons.begin(), state.Buttons.end(), [id](const BoxButton& b) { return b.Id == id; });
}

int Scale(int value, UINT dpi) { return static_cast<int>(static_cast<long long>(value) * dpi / 96); }

// The height of the text drawn in this font in a box of this width, its lines wrapped there.
int WrappedHeight(HFONT font, const std::u16string& text, int width) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr)
        return 0;
    HGDIOBJ previous = SelectObject(dc, font);
    RECT rect{0, 0, width, 0};
    const int height =
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return std::max(0, height);
}

// The width the caption needs in the title bar: its text in the caption's font, set bold as
// window managers set titles, beside the window's icon and the buttons a manager may add to
// the close button (one that offers minimising for every window) and the room about its label.
int CaptionWidth(const char16_t* caption, UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (caption == nullptr || caption[0] == 0 ||
        !SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return 0;
    metrics.lfCaptionFont.lfWeight = FW_BOLD;
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    if (font == nullptr)
        return 0;
    const int text = MeasureText(font, caption).cx;
    DeleteObject(font);
    return text + 5 * metrics.iCaptionWidth + Scale(16, dpi);
}

} // namespace

LRESULT MessageBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // Escape in a box with only OK answers OK; without Cancel it answers nothing.
        if (id == IDCANCEL && !Has(*state, IDCANCEL))
            id = state->Buttons.size() == 1 ? IDOK : 0;
        if (id != 0 && Has(*state, id))
            EndBox(window, *state, id);
        return 0;
    }
    case WM_CLOSE:
        if (Has(*state, IDCANCEL) || state->Buttons.size() == 1)
            EndBox(window, *state, Has(*state, IDCANCEL) ? IDCANCEL : state->Buttons.front().Id);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (dc == nullptr)
            return 0;
        RECT client{};
        GetClientRect(window, &client);
        FillColor(dc, client, RGB(255, 255, 255));
        const UINT dpi = GetDpiForWindow(window);
        const int band = Scale(42, dpi);
        FillColor(dc, {client.left, client.bottom - band, client.right, client.bottom}, RGB(240, 240, 240));
        const UINT icon = state->Type & 0xF0;
        if (icon != 0) {
            const COLORREF color = icon == MB_ICONERROR      ? RGB(196, 43, 28)
                                   : icon == MB_ICONWARNING  ? RGB(234, 163, 0)
                                   : icon == MB_ICONQUESTION ? RGB(0, 99, 177)
                                                             : RGB(0, 120, 215);
            const int size = Scale(32, dpi), at = Scale(12, dpi);
            const RECT mark{at, at, at + size, at + size};
            FillColor(dc, mark, color);
            const char16_t* sign = icon == MB_ICONERROR      ? u"\u00D7"
                                   : icon == MB_ICONWARNING  ? u"!"
                                   : icon == MB_ICONQUESTION ? u"?"
                                                             : u"i";
            HGDIOBJ previous = SelectObject(dc, state->Font);
            DrawLabel(dc, sign, mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE, RGB(255, 255, 255));
            SelectObject(dc, previous);
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        static HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        static HBRUSH face = CreateSolidBrush(RGB(240, 240, 240));
        const bool button = message == WM_CTLCOLORBTN;
        SetBkColor(reinterpret_cast<HDC>(wParam), button ? RGB(240, 240, 240) : RGB(255, 255, 255));
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(button ? face : white);
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User

using namespace Outside::User;

extern "C" {

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if ((type & MB_TYPEMASK) > MB_RETRYCANCEL || (owner != nullptr && !IsWindow(owner))) {
        SetLastError(22); // EINVAL
        return 0;
    }
    HWND top = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
    const UINT dpi = top != nullptr ? GetDpiForWindow(top) : GetDpiForSystem();
    BoxState state;
    state.Type = type;
    state.Buttons = ButtonsOf(type);
    LOGFONTW font{};
    font.lfHeight = -Scale(12, dpi);
    font.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Segoe UI";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    state.Font = CreateFontIndirectW(&font);

    // Size: the text's lines, the mark and the buttons.
    const std::u16string message = text != nullptr ? std::u16string(text) : std::u16string();
    int textWidth = 0, lines = 0;
    for (std::size_t start = 0; start <= message.size(); ++lines) {
        std::size_t end = message.find(u'\n', start);
        if (end == std::u16string::npos)
            end = message.size();
        std::u16string_view line = std::u16string_view(message).substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        textWidth = std::max<int>(textWidth, MeasureText(state.Font, line).cx);
        start = end + 1;
    }
    const int lineHeight = LineHeight(state.Font);
    const int margin = Scale(12, dpi), iconSpace = (type & 0xF0) != 0 ? Scale(44, dpi) : 0;
    // The buttons as wide as the widest label needs ("Poskusi znova"), at least the usual width.
    int buttonWidth = Scale(75, dpi);
    for (const BoxButton& b : state.Buttons)
        buttonWidth = std::max(buttonWidth, static_cast<int>(MeasureText(state.Font, b.Text).cx) + Scale(16, dpi));
    const int buttonHeight = Scale(23, dpi), gap = Scale(8, dpi);
    const int count = static_cast<int>(state.Buttons.size());
    const int buttonsWidth = count * buttonWidth + (count - 1) * gap + 2 * margin;
    const bool wraps = textWidth + 2 > Scale(560, dpi);
    textWidth = std::min(textWidth + 2, Scale(560, dpi));
    // A line wider than that wraps in the label: the text is as tall as its wrapped lines.
    const int block =
        wraps ? std::max(lines * lineHeight, WrappedHeight(state.Font, message, textWidth)) : lines * lineHeight;
    const char16_t* title = caption != nullptr ? caption : u"Error";
    // A caption longer than the widest text is cut by the title bar.
    const int captionWidth = std::min(CaptionWidth(title, dpi), Scale(560, dpi) + 2 * margin + iconSpace);
    const int width = std::max({buttonsWidth, margin + iconSpace + textWidth + margin, captionWidth});
    const int textHeight = std::max(block, iconSpace > 0 ? Scale(32, dpi) : 0);
    const int height = margin + textHeight + margin + Scale(42, dpi);
    RECT frame{0, 0, width, height};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
    RECT around{0, 0, 1024, 768};
    if (top != nullptr)
        GetWindowRect(top, &around);
    else
        GetWindowRect(GetDesktopWindow(), &around);
    const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    const int x = around.left + (around.right - around.left - frameWidth) / 2;
    const int y = around.top + (around.bottom - around.top - frameHeight) / 2;

    HWND box = CreateWindowExW((type & MB_TOPMOST) != 0 ? WS_EX_TOPMOST : 0, u"ZR.MessageBox", title, style, x, y,
                               frameWidth, frameHeight, top, nullptr, nullptr, &state);
    if (box == nullptr) {
        DeleteObject(state.Font);
        return 0;
    }
    HWND label = CreateWindowExW(0, u"Static", message.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, margin + iconSpace,
                                 margin + (textHeight - block) / 2, textWidth, block, box, nullptr, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(state.Font), FALSE);
    const int chosen = (type & MB_DEFBUTTON3) != 0 ? 2 : (type & MB_DEFBUTTON2) != 0 ? 1 : 0;
    HWND focus = nullptr;
    int bx = width - margin - (count * buttonWidth + (count - 1) * gap);
    for (int i = 0; i < count; ++i, bx += buttonWidth + gap) {
        const BoxButton& b = state.Buttons[static_cast<std::size_t>(i)];
        const bool isDefault = i == std::min(chosen, count - 1);
        HWND button = CreateWindowExW(
            0, u"Button", b.Text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
            bx, height - Scale(42, dpi) + (Scale(42, dpi) - buttonHeight) / 2, buttonWidth, buttonHeight, box,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(b.Id)), nullptr, nullptr);
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(state.Font), FALSE);
        if (isDefault)
            focus = button;
    }

    const bool ownerEnabled = top != nullptr && IsWindowEnabled(top);
    if (ownerEnabled) {
        EnableWindow(top, FALSE);
        state.DisabledOwner = top;
    }
    ShowWindow(box, SW_SHOW);
    SetForegroundWindow(box);
    if (focus != nullptr)
        SetFocus(focus);
    MSG msg;
    while (IsWindow(box)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The program is ending: its main loop sees the quit message too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            EndBox(box, state, state.Result);
            break;
        }
        if (got < 0)
            break;
        if (!IsDialogMessageW(box, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (HWND owner = std::exchange(state.DisabledOwner, nullptr))
        EnableWindow(owner, TRUE); // the loop ended otherwise (the display is gone)
    if (ownerEnabled)
        SetForegroundWindow(top);
    DeleteObject(state.Font);
    return state.Result;
}

} // extern "C"
