// Dialog boxes from templates: the template's controls made in dialog units of its font,
// the dialog manager's procedure and the modal loop.

#include "StandardControls.h"
#include "WindowState.h"

#include <Outside/Resources/Resources.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Outside::User {

namespace {

struct DialogData : ControlData {
    bool OwnFont = false;
    bool Ended = false;
    INT_PTR Result = 0;
    int BaseX = 0; // average character width
    int BaseY = 0; // character height
    HWND LastFocus = nullptr;
};

// The dialog's state, made at its first use; a control's own state is never replaced.
DialogData& DialogOf(HWND dialog) {
    if (auto* data = StateOf<DialogData>(dialog))
        return *data;
    if (DataOf(dialog) == nullptr && IsWindow(dialog)) {
        AttachData(dialog, std::make_unique<DialogData>());
        if (auto* data = StateOf<DialogData>(dialog))
            return *data;
    }
    thread_local DialogData none;
    none = DialogData{};
    return none;
}

// Base units of a font: the average width of the Latin letters and the line height.
std::pair<int, int> BaseUnits(HFONT font) {
    const SIZE letters = MeasureText(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return {std::max(1, static_cast<int>((letters.cx / 26 + 1) / 2)), LineHeight(font)};
}

// A template read: the dialog and its items. Reads never pass `end`.
struct Item {
    DWORD Style = 0;
    DWORD ExStyle = 0;
    short X = 0, Y = 0, Width = 0, Height = 0;
    DWORD Id = 0;
    std::u16string Class;
    std::u16string Text;
    std::vector<unsigned char> Extra;
};

struct Template {
    DWORD Style = 0;
    DWORD ExStyle = 0;
    short X = 0, Y = 0, Width = 0, Height = 0;
    std::u16string Class;
    std::u16string Title;
    WORD PointSize = 0;
    WORD Weight = FW_NORMAL;
    BYTE Italic = 0;
    BYTE CharSet = DEFAULT_CHARSET;
    std::u16string Face;
    std::vector<Item> Items;
};

class Reader {
public:
    // `size` bytes from `start`; SIZE_MAX when the template's size is not known.
    Reader(const unsigned char* start, std::size_t size) : m_start(start), m_left(size) {}
    template <class T>
    bool Get(T& out) {
        if (m_left < sizeof(T))
            return false;
        std::memcpy(&out, m_start + m_offset, sizeof(T));
        Advance(sizeof(T));
        return true;
    }
    // A text up to its null, or an ordinal (0xFFFF then the number, given as "#<number>").
    bool Name(std::u16string& out, bool* ordinal = nullptr, WORD* number = nullptr) {
        WORD first;
        if (!Get(first))
            return false;
        out.clear();
        if (first == 0xFFFF) {
            WORD value;
            if (!Get(value))
                return false;
            if (ordinal != nullptr)
                *ordinal = true;
            if (number != nullptr)
                *number = value;
            out = u"#" + ToUtf16(std::to_string(value));
            return true;
        }
        for (WORD c = first; c != 0;) {
            out.push_back(static_cast<char16_t>(c));
            if (!Get(c))
                return false;
        }
        return true;
    }
    bool Align(std::size_t to) { return Skip((to - m_offset % to) % to, nullptr); }
    bool Skip(std::size_t bytes, std::vector<unsigned char>* into) {
        if (m_left < bytes)
            return false;
        if (into != nullptr)
            into->assign(m_start + m_offset, m_start + m_offset + bytes);
        Advance(bytes);
        return true;
    }

private:
    void Advance(std::size_t bytes) {
        m_offset += bytes;
        if (m_left != SIZE_MAX)
            m_left -= bytes;
    }
    const unsigned char* m_start;
    std::size_t m_left;
    std::size_t m_offset = 0;
};

// The classes of the predefined ordinals.
std::u16string ClassOfOrdinal(WORD ordinal) {
    switch (ordinal) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return {};
    }
}

std::optional<Template> Parse(const void* data, std::size_t size) {
    const auto* start = static_cast<const unsigned char*>(data);
    Reader r(start, size);
    Template t;
    WORD version = 0, signature = 0;
    if (!r.Get(version) || !r.Get(signature))
        return std::nullopt;
    const bool extended = version == 1 && signature == 0xFFFF;
    WORD count = 0;
    if (extended) {
        DWORD help;
        if (!r.Get(help) || !r.Get(t.ExStyle) || !r.Get(t.Style))
            return std::nullopt;
    } else {
        r = Reader(start, size);
        if (!r.Get(t.Style) || !r.Get(t.ExStyle))
            return std::nullopt;
    }
    std::u16string menu;
    WORD classOrdinal = 0;
    bool classIsOrdinal = false;
    if (!r.Get(count) || !r.Get(t.X) || !r.Get(t.Y) || !r.Get(t.Width) || !r.Get(t.Height) || !r.Name(menu) ||
        !r.Name(t.Class, &classIsOrdinal, &classOrdinal) || !r.Name(t.Title))
        return std::nullopt;
    if (classIsOrdinal)
        t.Class = classOrdinal == 0x8002 ? std::u16string() : t.Class;
    if ((t.Style & (DS_SETFONT | DS_FIXEDSYS)) != 0) {
        if (!r.Get(t.PointSize))
            return std::nullopt;
        if (extended && (!r.Get(t.Weight) || !r.Get(t.Italic) || !r.Get(t.CharSet)))
            return std::nullopt;
        if (!r.Name(t.Face))
            return std::nullopt;
    }
    for (WORD i = 0; i < count; ++i) {
        Item item;
        if (!r.Align(4))
            return std::nullopt;
        if (extended) {
            DWORD help;
            if (!r.Get(help) || !r.Get(item.ExStyle) || !r.Get(item.Style) || !r.Get(item.X) || !r.Get(item.Y) ||
                !r.Get(item.Width) || !r.Get(item.Height) || !r.Get(item.Id))
                return std::nullopt;
        } else {
            WORD id;
            if (!r.Get(item.Style) || !r.Get(item.ExStyle) || !r.Get(item.X) || !r.Get(item.Y) || !r.Get(item.Width) ||
                !r.Get(item.Height) || !r.Get(id))
                return std::nullopt;
            item.Id = id;
        }
        bool ordinal = false, textOrdinal = false;
        WORD number = 0, textNumber = 0;
        if (!r.Name(item.Class, &ordinal, &number) || !r.Name(item.Text, &textOrdinal, &textNumber))
            return std::nullopt;
        if (ordinal)
            item.Class = ClassOfOrdinal(number);
        if (textOrdinal)
            item.Text.clear(); // an image resource's number: the layer's controls show no images from it
        WORD extra = 0;
        if (!r.Get(extra) || !r.Skip(extra, &item.Extra))
            return std::nullopt;
        t.Items.push_back(std::move(item));
    }
    return t;
}

// The first control the keyboard focus may start on: by the styles, so that it is found
// while the dialog is still hidden.
HWND FirstTabStop(HWND dialog) {
    struct Search {
        HWND Dialog;
        HWND Found = nullptr;
    } search{dialog};
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
            if (GetParent(child) == s->Dialog && (style & (WS_TABSTOP | WS_VISIBLE)) == (WS_TABSTOP | WS_VISIBLE) &&
                (style & WS_DISABLED) == 0) {
                s->Found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

bool ReturnsItsOwnResult(UINT message) {
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG: return true;
    default: return false;
    }
}

LRESULT DefaultDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND: {
        auto dc = reinterpret_cast<HDC>(wParam);
        RECT client{};
        GetClientRect(dialog, &client);
        auto brush =
            reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
        if (brush != nullptr)
            FillRect(dc, &client, brush);
        else
            FillColor(dc, client, RGB(240, 240, 240));
        return 1;
    }
    case WM_CTLCOLORDLG: return 0;
    case WM_CLOSE:
        // Closing is cancelling.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_SETFONT: DialogOf(dialog).Font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(DialogOf(dialog).Font);
    case WM_SETFOCUS: {
        HWND to = DialogOf(dialog).LastFocus;
        if (to == nullptr || !IsChild(dialog, to))
            to = FirstTabStop(dialog);
        if (to != nullptr)
            SetFocus(to);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == 0) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(dialog, focus))
                DialogOf(dialog).LastFocus = focus;
        }
        return DefWindowProcW(dialog, message, wParam, lParam);
    case WM_NEXTDLGCTL: {
        HWND to = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                      : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0 ? TRUE : FALSE);
        if (to != nullptr) {
            SetFocus(to);
            if ((SendMessageW(to, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
                SendMessageW(to, EM_SETSEL, 0, -1);
        }
        return 0;
    }
    case DM_GETDEFID: {
        for (HWND child = GetNextDlgTabItem(dialog, nullptr, FALSE), first = child; child != nullptr;) {
            if ((SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0)
                return MAKELONG(GetDlgCtrlID(child), DC_HASDEFID);
            child = GetNextDlgTabItem(dialog, child, FALSE);
            if (child == first)
                break;
        }
        return 0;
    }
    case WM_NCDESTROY: {
        const DialogData* data = StateOf<DialogData>(dialog);
        if (data != nullptr && data->OwnFont && data->Font != nullptr)
            DeleteObject(data->Font);
        DetachData(dialog);
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
    default: return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

HWND MakeDialog(HINSTANCE instance, const Template& t, HWND parent, DLGPROC procedure, LPARAM initParam) {
    HFONT font = nullptr;
    bool ownFont = false;
    if ((t.Style & (DS_SETFONT | DS_FIXEDSYS)) != 0 && t.PointSize != 0 && t.PointSize != 0x7FFF) {
        const UINT dpi = GetDpiForSystem();
        font = CreateFontW(-static_cast<int>((t.PointSize * dpi + 36) / 72), 0, 0, 0, t.Weight, t.Italic, 0, 0,
                           t.CharSet, 0, 0, CLEARTYPE_QUALITY, 0, t.Face.c_str());
        ownFont = font != nullptr;
    }
    const auto [baseX, baseY] = BaseUnits(font);
    const auto mapX = [&](int v) { return v * baseX / 4; };
    const auto mapY = [&](int v) { return v * baseY / 8; };

    const bool child = (t.Style & WS_CHILD) != 0;
    const DWORD style = t.Style & ~static_cast<DWORD>(WS_VISIBLE);
    RECT frame{0, 0, mapX(t.Width), mapY(t.Height)};
    if (!child)
        AdjustWindowRectEx(&frame, style, FALSE, t.ExStyle);
    int x = mapX(t.X), y = mapY(t.Y);
    HWND owner = parent != nullptr && !child ? GetAncestor(parent, GA_ROOT) : parent;
    if (!child) {
        RECT ownerRect{};
        if ((t.Style & DS_CENTER) != 0) {
            if (owner != nullptr)
                GetWindowRect(owner, &ownerRect);
            else
                GetWindowRect(GetDesktopWindow(), &ownerRect);
            x = (ownerRect.left + ownerRect.right - (frame.right - frame.left)) / 2;
            y = (ownerRect.top + ownerRect.bottom - (frame.bottom - frame.top)) / 2;
        } else if (owner != nullptr && (t.Style & DS_ABSALIGN) == 0) {
            POINT origin{x, y};
            ClientToScreen(owner, &origin);
            x = origin.x + frame.left;
            y = origin.y + frame.top;
        }
    }
    const char16_t* className = t.Class.empty() ? u"#32770" : t.Class.c_str();
    HWND dialog = CreateWindowExW(t.ExStyle, className, t.Title.c_str(), style, x, y, frame.right - frame.left,
                                  frame.bottom - frame.top, owner, nullptr, instance, nullptr);
    if (dialog == nullptr) {
        if (ownFont)
            DeleteObject(font);
        return nullptr;
    }
    DialogData& data = DialogOf(dialog);
    data.Font = font;
    data.OwnFont = ownFont;
    data.BaseX = baseX;
    data.BaseY = baseY;
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    if (font != nullptr)
        SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    HFONT controlFont = font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (const Item& item : t.Items) {
        HWND control =
            CreateWindowExW(item.ExStyle | WS_EX_NOPARENTNOTIFY, item.Class.c_str(), item.Text.c_str(),
                            item.Style | WS_CHILD, mapX(item.X), mapY(item.Y), mapX(item.Width), mapY(item.Height),
                            dialog, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(item.Id)), instance,
                            item.Extra.empty() ? nullptr : const_cast<unsigned char*>(item.Extra.data()));
        if (control == nullptr) {
            if ((t.Style & DS_NOFAILCREATE) != 0)
                continue;
            const int error = errno;
            DestroyWindow(dialog);
            errno = error != 0 ? error : EINVAL;
            return nullptr;
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(controlFont), FALSE);
    }
    HWND first = FirstTabStop(dialog);
    const LRESULT focus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    if (!IsWindow(dialog)) {
        errno = ECANCELED;
        return nullptr;
    }
    if (focus != 0 && first != nullptr) {
        SetFocus(first);
        if ((SendMessageW(first, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
            SendMessageW(first, EM_SETSEL, 0, -1);
    }
    if ((t.Style & WS_VISIBLE) != 0 && !DialogOf(dialog).Ended) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
    }
    return dialog;
}

// A module's dialog template and its size.
const void* FindTemplate(HINSTANCE instance, LPCWSTR name, std::size_t& size) {
    HRSRC found = FindResourceW(reinterpret_cast<HMODULE>(instance), name, RT_DIALOG);
    if (found == nullptr)
        return nullptr;
    HGLOBAL loaded = LoadResource(reinterpret_cast<HMODULE>(instance), found);
    size = SizeofResource(reinterpret_cast<HMODULE>(instance), found);
    return loaded != nullptr ? LockResource(loaded) : nullptr;
}

HWND CreateFrom(HINSTANCE instance, const void* data, std::size_t size, HWND parent, DLGPROC procedure,
                LPARAM initParam) {
    if (data == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const std::optional<Template> parsed = Parse(data, size);
    if (!parsed) {
        errno = EINVAL;
        return nullptr;
    }
    return MakeDialog(instance, *parsed, parent, procedure, initParam);
}

INT_PTR RunModal(HINSTANCE instance, const void* data, std::size_t size, HWND owner, DLGPROC procedure,
                 LPARAM initParam) {
    HWND root = owner != nullptr ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (data == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const std::optional<Template> parsed = Parse(data, size);
    if (!parsed) {
        errno = EINVAL;
        return -1;
    }
    Template t = *parsed;
    t.Style &= ~static_cast<DWORD>(WS_VISIBLE);
    const bool disabled = root != nullptr && IsWindowEnabled(root);
    if (disabled)
        EnableWindow(root, FALSE);
    HWND dialog = MakeDialog(instance, t, root, procedure, initParam);
    if (dialog == nullptr) {
        if (disabled)
            EnableWindow(root, TRUE);
        return -1;
    }
    if (!DialogOf(dialog).Ended) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
    }
    bool quit = false;
    WPARAM quitCode = 0;
    while (IsWindow(dialog) && !DialogOf(dialog).Ended) {
        MSG msg;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            quitCode = msg.wParam;
            break;
        }
        if (got < 0)
            break;
        if (!IsWindow(dialog) || !IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    INT_PTR result = -1;
    if (IsWindow(dialog)) {
        const DialogData& data = DialogOf(dialog);
        result = data.Ended ? data.Result : -1;
    }
    if (disabled)
        EnableWindow(root, TRUE);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
    return result;
}

} // namespace

LRESULT DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(window, message, wParam, lParam);
}

} // namespace Outside::User

using namespace Outside::User;

extern "C" {

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (procedure != nullptr) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        const INT_PTR handled = procedure(dialog, message, wParam, lParam);
        if (!IsWindow(dialog) || (ReturnsItsOwnResult(message) && (handled != 0 || message == WM_INITDIALOG)))
            return handled;
        if (handled != 0)
            return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
    } else if (message == WM_INITDIALOG) {
        return TRUE;
    }
    return DefaultDialogMessage(dialog, message, wParam, lParam);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC procedure,
                                LPARAM initParam) {
    return CreateFrom(instance, dialogTemplate, SIZE_MAX, parent, procedure, initParam);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC procedure, LPARAM initParam) {
    std::size_t size = 0;
    const void* data = FindTemplate(instance, templateName, size);
    if (data == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return CreateFrom(instance, data, size, parent, procedure, initParam);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC procedure,
                                LPARAM initParam) {
    return RunModal(instance, dialogTemplate, SIZE_MAX, owner, procedure, initParam);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC procedure, LPARAM initParam) {
    std::size_t size = 0;
    const void* data = FindTemplate(instance, templateName, size);
    if (data == nullptr) {
        errno = ENOENT;
        return -1;
    }
    return RunModal(instance, data, size, owner, procedure, initParam);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!IsWindow(dialog)) {
        errno = EBADF;
        return FALSE;
    }
    DialogData& data = DialogOf(dialog);
    data.Ended = true;
    data.Result = result;
    ShowWindow(dialog, SW_HIDE);
    PostMessageW(dialog, WM_NULL, 0, 0); // wakes the modal loop
    return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    const auto* data = StateOf<DialogData>(dialog);
    if (data == nullptr || rect == nullptr) {
        errno = EINVAL;
        return FALSE;
    }
    rect->left = rect->left * data->BaseX / 4;
    rect->right = rect->right * data->BaseX / 4;
    rect->top = rect->top * data->BaseY / 8;
    rect->bottom = rect->bottom * data->BaseY / 8;
    return TRUE;
}

LONG GetDialogBaseUnits(void) {
    const auto [x, y] = BaseUnits(nullptr);
    return static_cast<LONG>(MAKELONG(x, y));
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr && SetWindowTextW(item, text);
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        if (buffer != nullptr && size > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(item, buffer, size));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr)
        return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

} // extern "C"
