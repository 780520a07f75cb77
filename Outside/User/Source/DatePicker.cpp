// The date and time picker in its date form: year, month and day as fields of
// "yyyy-MM-dd", changed with the arrow keys or typed.

#include "StandardControls.h"

#include <Outside/Gdi/Utf16.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace Outside::User {

namespace {

int DaysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[std::clamp(month, 1, 12) - 1];
}

int DayOfWeek(int year, int month, int day) {
    // Sakamoto's method; 0 is Sunday.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

bool ValidDate(const SYSTEMTIME& t) {
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysIn(t.wYear, t.wMonth);
}

struct DateData : ControlData {
    SYSTEMTIME Date{};
    bool None = false;
    int Field = 2; // 0 year, 1 month, 2 day
    int Typed = 0;
    int TypedDigits = 0;
    bool Focused = false;
};

std::u16string Format(const DateData& data) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(data.Date.wYear),
                  static_cast<unsigned>(data.Date.wMonth), static_cast<unsigned>(data.Date.wDay));
    return ToUtf16(text);
}

void Show(HWND window, DateData& data) {
    const std::u16string text = data.None ? std::u16string() : Format(data);
    DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    InvalidateRect(window, nullptr, TRUE);
}

void Changed(HWND window, DateData& data) {
    data.Date.wDayOfWeek = static_cast<WORD>(DayOfWeek(data.Date.wYear, data.Date.wMonth, data.Date.wDay));
    Show(window, data);
    if (HWND parent = GetParent(window)) {
        NMDATETIMECHANGE change{};
        change.nmhdr = {window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), DTN_DATETIMECHANGE};
        change.dwFlags = data.None ? GDT_NONE : GDT_VALID;
        change.st = data.Date;
        SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(window)), reinterpret_cast<LPARAM>(&change));
    }
}

void SetField(DateData& data, int field, int value) {
    SYSTEMTIME& t = data.Date;
    if (field == 0)
        t.wYear = static_cast<WORD>(std::clamp(value, 1601, 30827));
    else if (field == 1)
        t.wMonth = static_cast<WORD>(value < 1 ? 12 : value > 12 ? 1 : value);
    else
        t.wDay = static_cast<WORD>(value < 1                           ? DaysIn(t.wYear, t.wMonth)
                                   : value > DaysIn(t.wYear, t.wMonth) ? 1
                                                                       : value);
    t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysIn(t.wYear, t.wMonth)));
}

int FieldValue(const DateData& data, int field) {
    return field == 0 ? data.Date.wYear : field == 1 ? data.Date.wMonth : data.Date.wDay;
}

// Start and end of each field in "yyyy-MM-dd".
constexpr std::size_t FieldStart[] = {0, 5, 8};
constexpr std::size_t FieldEnd[] = {4, 7, 10};

void Paint(HWND window, DateData& data) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc == nullptr)
        return;
    const bool enabled = IsWindowEnabled(window) != 0;
    const Palette p = AskPalette(window, dc, WM_CTLCOLOREDIT);
    RECT client{};
    GetClientRect(window, &client);
    HGDIOBJ previousFont = SelectObject(dc, data.Font != nullptr ? data.Font : GetStockObject(DEFAULT_GUI_FONT));
    FillColor(dc, client, p.Background);
    FrameColor(dc, client, data.Focused && enabled ? p.Accent : p.Border);
    if (!data.None) {
        const std::u16string text = Format(data);
        const RECT area{client.left + 4, client.top, client.right - 2, client.bottom};
        DrawLabel(dc, text, area, DT_LEFT | DT_VCENTER | DT_SINGLELINE, enabled ? p.Text : p.Disabled);
        if (data.Focused) {
            const int x0 =
                area.left + MeasureText(data.Font, std::u16string_view(text).substr(0, FieldStart[data.Field])).cx;
            const std::u16string part =
                text.substr(FieldStart[data.Field], FieldEnd[data.Field] - FieldStart[data.Field]);
            const int height = LineHeight(data.Font);
            const int top = (client.top + client.bottom - height) / 2;
            const RECT mark{x0, top, x0 + MeasureText(data.Font, part).cx, top + height};
            FillColor(dc, mark, p.Accent);
            DrawLabel(dc, part, mark, DT_LEFT | DT_SINGLELINE | DT_NOCLIP, p.AccentText);
        }
    }
    SelectObject(dc, previousFont);
    EndPaint(window, &paint);
}

} // namespace

LRESULT DatePickerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NCCREATE) {
        auto data = std::make_unique<DateData>();
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        data->Date.wYear = static_cast<WORD>(local.tm_year + 1900);
        data->Date.wMonth = static_cast<WORD>(local.tm_mon + 1);
        data->Date.wDay = static_cast<WORD>(local.tm_mday);
        data->Date.wDayOfWeek = static_cast<WORD>(local.tm_wday);
        AttachData(window, std::move(data));
    }
    if (FontMessage(window, message, wParam, lParam, result))
        return result;
    auto* data = StateOf<DateData>(window);
    if (data == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE: Show(window, *data); return 0;
    case WM_NCDESTROY: DetachData(window); break;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(window, *data); return 0;
    case WM_SETTEXT: return FALSE; // the text follows the date
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        data->Focused = message == WM_SETFOCUS;
        data->TypedDigits = 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        const std::u16string text = Format(*data);
        const int x = GET_X_LPARAM(lParam) - 4;
        data->Field = 2;
        for (int f = 0; f < 2; ++f)
            if (x < MeasureText(data->Font, std::u16string_view(text).substr(0, FieldEnd[f] + 1)).cx) {
                data->Field = f;
                break;
            }
        data->TypedDigits = 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case WM_KEYDOWN:
        if (data->None)
            return 0;
        switch (wParam) {
        case VK_LEFT: data->Field = std::max(0, data->Field - 1); break;
        case VK_RIGHT: data->Field = std::min(2, data->Field + 1); break;
        case VK_UP:
        case VK_DOWN:
            SetField(*data, data->Field, FieldValue(*data, data->Field) + (wParam == VK_UP ? 1 : -1));
            Changed(window, *data);
            break;
        default: return DefWindowProcW(window, message, wParam, lParam);
        }
        data->TypedDigits = 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_CHAR: {
        const auto c = static_cast<char16_t>(wParam);
        if (data->None || c < u'0' || c > u'9')
            return 0;
        data->Typed = (data->TypedDigits == 0 ? 0 : data->Typed * 10) + (c - u'0');
        ++data->TypedDigits;
        const int digits = data->Field == 0 ? 4 : 2;
        if (data->Field != 0 || data->TypedDigits == digits) {
            if (data->Typed >= (data->Field == 0 ? 1601 : 1)) {
                SetField(*data, data->Field, data->Typed);
                Changed(window, *data);
            }
        }
        if (data->TypedDigits == digits) {
            data->TypedDigits = 0;
            data->Field = std::min(2, data->Field + 1);
        }
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case DTM_GETSYSTEMTIME: {
        auto* out = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (out == nullptr)
            return GDT_ERROR;
        if (data->None)
            return GDT_NONE;
        *out = data->Date;
        return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME: {
        if (wParam == GDT_NONE) {
            if ((StyleOf(window) & DTS_SHOWNONE) == 0)
                return FALSE;
            data->None = true;
            Show(window, *data);
            return TRUE;
        }
        const auto* in = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (wParam != GDT_VALID || in == nullptr || !ValidDate(*in))
            return FALSE;
        data->None = false;
        data->Date = *in;
        data->Date.wDayOfWeek = static_cast<WORD>(DayOfWeek(in->wYear, in->wMonth, in->wDay));
        Show(window, *data);
        return TRUE;
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace Outside::User
