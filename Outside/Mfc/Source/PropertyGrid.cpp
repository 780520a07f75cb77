// Rows of the property grid: values shown and parsed without the locale.

#include <Outside/Mfc/AfxPropertyGridCtrl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

// Holds the rows of a property grid: each keeps a typed variant, turns it into text for drawing
// and editing, and parses the edited text back into the same type. FormatProperty and TextToVar
// are the two directions. OnUpdateValue commits the in-place editor's text through TextToVar, and
// SpinBy uses it when no editor is open. A row owns its sub-items and shares the grid pointer with
// them. The colour row keeps its colour both as a COLORREF and in the variant, and picks a new one
// from a pop-up palette or a small red, green and blue dialog.
IMPLEMENT_DYNAMIC(CMFCPropertyGridProperty, CObject)
IMPLEMENT_DYNAMIC(CMFCPropertyGridColorProperty, CMFCPropertyGridProperty)

CAfxRegisteredMessage::operator UINT() const {
    // Zero means not registered yet. Two threads may both see zero and both register, which does
    // no harm because the same name yields the same number. A failed registration leaves zero, so
    // the next use tries again.
    UINT number = m_nMessage.load(std::memory_order_acquire);
    if (number == 0) {
        number = RegisterWindowMessageW(m_lpszName); // the same number for every caller
        m_nMessage.store(number, std::memory_order_release);
    }
    return number;
}

// Starts at zero, so the message is registered when its number is first asked for and not during
// static initialisation.
const CAfxRegisteredMessage AFX_WM_PROPERTY_CHANGED{u"AFX_WM_PROPERTY_CHANGED", {0}};

namespace {

// Widens char by char without any code page, so it suits only ASCII text such as the digits and
// signs the formatters here produce.
CString Ascii(const std::string& text) { return CString(std::u16string(text.begin(), text.end())); }

// One character above 0x7F spoils the whole text: the result is then the single character 0x01,
// which the number, date and colour parsers all refuse. A digit from another script therefore
// can't be dropped silently and leave a different number behind.
std::string Narrow(const CString& text) {
    std::string out;
    for (TCHAR c : text.Str()) {
        if (c > 0x7F)
            return std::string(1, '\x01'); // never a number
        out += static_cast<char>(c);
    }
    return out;
}

std::string Trimmed(const CString& text) {
    // Trim works in place, so it is given a copy and the caller's text keeps its spaces.
    CString copy = text;
    copy.Trim();
    return Narrow(copy);
}

// The target type sets the range: "300" parsed into a BYTE is out of range and refused, and a
// minus sign is refused for unsigned types. The whole text must be used up, so "12x" fails
// although from_chars reads the 12.
template <typename T>
bool ParseInteger(const std::string& text, T& out) {
    if (text.empty())
        return false;
    const char* first = text.data();
    // from_chars doesn't accept a leading plus, so it is stepped over here. A lone "+" leaves
    // nothing to parse and fails.
    if (*first == '+')
        ++first;
    auto [end, error] = std::from_chars(first, text.data() + text.size(), out, 10);
    return error == std::errc() && end == text.data() + text.size();
}

bool ParseDouble(const std::string& text, double& out) {
    if (text.empty())
        return false;
    const char* first = text.data();
    if (*first == '+')
        ++first;
    auto [end, error] = std::from_chars(first, text.data() + text.size(), out);
    // from_chars also reads "inf" and "nan", so a successful parse still has to be tested for a
    // finite value.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// to_chars without a precision writes the shortest text that parses back to the same double,
// always with a point as the decimal mark: 0.1 gives "0.1". ParseDouble reads that form back
// unchanged.
std::string FormatDouble(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// An OLE date as "YYYY-MM-DD HH:MM:SS" (the time left off at midnight).
std::string FormatDate(double date) {
    // A date that can't be converted shows as empty text. As an example, 2.5 is noon two days
    // after 1899-12-30 and gives "1900-01-01 12:00:00", while 2.0 gives only "1900-01-01".
    SYSTEMTIME time{};
    if (!VariantTimeToSystemTime(date, &time))
        return std::string();
    char buffer[40];
    if (time.wHour == 0 && time.wMinute == 0 && time.wSecond == 0)
        snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", time.wYear, time.wMonth, time.wDay);
    else
        snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
                 time.wMinute, time.wSecond);
    return buffer;
}

// Reads back what FormatDate writes, and also accepts a "T" between date and time. The output is
// written only by the final conversion, after the fields have been checked.
bool ParseDate(const std::string& text, double& out) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int used = 0;
    // The %n count isn't part of sscanf's result, so three fields are expected. The count must be
    // 10, which refuses shortened dates: "2024-1-5" uses only 8 characters.
    if (sscanf(text.c_str(), "%4u-%2u-%2u%n", &year, &month, &day, &used) != 3 || used != 10)
        return false;
    // Anything after the date has to be a complete time that reaches the end of the text, so
    // "2024-01-05 10:30" is refused for its missing seconds.
    if (text.size() > 10) {
        int more = 0;
        if (sscanf(text.c_str() + 10, "%c%2u:%2u:%2u%n", &separator, &hour, &minute, &second, &more) != 4 ||
            (separator != 'T' && separator != ' ') || static_cast<size_t>(10 + more) != text.size())
            return false;
    }
    // February has 29 here so that the table serves every year; the leap test below then refuses
    // the 29th in other years. 2000 is a leap year, 1900 is not.
    static const unsigned days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || hour > 23 || minute > 59 || second > 59)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return false;
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    return SystemTimeToVariantTime(&time, &out) != 0;
}

} // namespace

// A heading row without a value of its own. With isValueList set, its text is put together from
// its sub-items.
CMFCPropertyGridProperty::CMFCPropertyGridProperty(const CString& groupName, DWORD_PTR data, BOOL isValueList)
    : m_strName(groupName), m_dwData(data), m_bGroup(TRUE), m_bIsValueList(isValueList) {}

// Value and original start out equal, so the row counts as unmodified until one of them changes.
// The last three text parameters are ignored.
CMFCPropertyGridProperty::CMFCPropertyGridProperty(const CString& name, const COleVariant& value, LPCTSTR description,
                                                   DWORD_PTR data, LPCTSTR, LPCTSTR, LPCTSTR)
    : m_strName(name), m_varValue(value), m_varValueOrig(value), m_strDescr(description), m_dwData(data) {
    if (m_varValue.vt == VT_BOOL) {
        // A two-entry list; the texts are the grid's (set when the row joins one).
        m_lstOptions = {CString(u"True"), CString(u"False")};
        m_dwFlags = AFX_PROP_HAS_LIST;
        m_bAllowEdit = FALSE;
    }
}

// A row owns its sub-items and deletes the whole subtree. It doesn't unlink itself from its parent
// or tell the grid, so a sub-item should be destroyed through RemoveSubItem and not deleted
// directly.
CMFCPropertyGridProperty::~CMFCPropertyGridProperty() {
    for (CMFCPropertyGridProperty* item : m_lstSubItems)
        delete item;
}

// Passes the grid down the whole subtree. Boolean rows take over the grid's own words for true and
// false, the same words FormatProperty shows and TextToVar compares with, so the list offers only
// texts that parse.
void CMFCPropertyGridProperty::SetOwnerList(CMFCPropertyGridCtrl* list) {
    m_pWndList = list;
    if (list != nullptr && m_varValue.vt == VT_BOOL)
        m_lstOptions = {list->m_strTrue, list->m_strFalse};
    for (CMFCPropertyGridProperty* item : m_lstSubItems)
        item->SetOwnerList(list);
}

// On TRUE the row takes ownership of the item; on FALSE it stays with the caller. An item that
// already has a parent is refused, since two parents would both delete it.
BOOL CMFCPropertyGridProperty::AddSubItem(CMFCPropertyGridProperty* item) {
    if (item == nullptr || item->m_pParent != nullptr || item == this)
        return FALSE;
    // Gaining a sub-item makes a plain value row a group, and FormatProperty then returns empty
    // text for it unless it is a value list.
    if (!m_bGroup)
        m_bGroup = TRUE;
    item->m_pParent = this;
    item->SetOwnerList(m_pWndList);
    m_lstSubItems.push_back(item);
    return TRUE;
}

// Looks among the direct sub-items first and then depth first below them, so the removal is done
// by the item's actual parent. Without destroy, ownership goes back to the caller; with it, the
// caller's pointer is set to null.
BOOL CMFCPropertyGridProperty::RemoveSubItem(CMFCPropertyGridProperty*& item, BOOL destroy) {
    auto found = std::find(m_lstSubItems.begin(), m_lstSubItems.end(), item);
    if (found == m_lstSubItems.end()) {
        for (CMFCPropertyGridProperty* child : m_lstSubItems) {
            if (child->RemoveSubItem(item, destroy))
                return TRUE;
        }
        return FALSE;
    }
    m_lstSubItems.erase(found);
    // The grid is told while the item still exists, before it may be deleted below.
    if (m_pWndList != nullptr)
        m_pWndList->ForgetProperty(item);
    item->m_pParent = nullptr;
    if (destroy) {
        delete item;
        item = nullptr;
    }
    return TRUE;
}

CMFCPropertyGridProperty* CMFCPropertyGridProperty::GetSubItem(int index) const {
    return index >= 0 && index < GetSubItemsCount() ? m_lstSubItems[static_cast<size_t>(index)] : nullptr;
}

// Assigns the flags and doesn't add to them, so a spin row given an option becomes a plain list
// row. With noDuplicates the comparison is exact, including case.
BOOL CMFCPropertyGridProperty::AddOption(LPCTSTR option, BOOL noDuplicates) {
    CString text(option);
    if (noDuplicates && std::find(m_lstOptions.begin(), m_lstOptions.end(), text) != m_lstOptions.end())
        return FALSE;
    m_lstOptions.push_back(text);
    m_dwFlags = AFX_PROP_HAS_LIST;
    return TRUE;
}

void CMFCPropertyGridProperty::RemoveAllOptions() {
    m_lstOptions.clear();
    m_dwFlags = 0;
}

// The pointer belongs to the stored string, so use it before the option list changes. An index out
// of range gives null.
LPCTSTR CMFCPropertyGridProperty::GetOption(int index) const {
    return index >= 0 && index < GetOptionCount() ? m_lstOptions[static_cast<size_t>(index)].GetString() : nullptr;
}

void CMFCPropertyGridProperty::SetName(LPCTSTR name, BOOL redraw) {
    m_strName = name;
    if (redraw)
        Redraw();
}

// Sets the value from code: the row is redrawn, but the grid's OnPropertyChanged isn't called. If
// a value can't be converted to the row's type, the row stays exactly as it was.
void CMFCPropertyGridProperty::SetValue(const COleVariant& value) {
    if (m_varValue.vt != VT_EMPTY && m_varValue.vt != VT_NULL && value.vt != m_varValue.vt) {
        // The row keeps its type: a value of another type is converted or refused. A row
        // without a value yet (empty or null) takes the type of its first one.
        COleVariant converted;
        if (FAILED(VariantChangeType(&converted, &value, 0, m_varValue.vt)))
            return;
        m_varValue = converted;
    } else {
        m_varValue = value;
    }
    // Modified means different from the original and not merely assigned: with an original of 5,
    // setting 7 marks the row and setting 5 again clears the mark.
    m_bIsModified = !(m_varValue == m_varValueOrig);
    Redraw();
}

// Changes only what the current value is compared with; the value itself stays and nothing is
// redrawn.
void CMFCPropertyGridProperty::SetOriginalValue(const COleVariant& value) {
    m_varValueOrig = value;
    m_bIsModified = !(m_varValue == m_varValueOrig);
}

// Puts the original back as the current value, without notifying the grid.
void CMFCPropertyGridProperty::ResetOriginalValue() {
    m_varValue = m_varValueOrig;
    m_bIsModified = FALSE;
    Redraw();
}

BOOL CMFCPropertyGridProperty::Enable(BOOL enable) {
    m_bEnabled = enable;
    Redraw();
    return TRUE;
}

// With adjustLayout FALSE only the flag changes, so several rows can be switched before the caller
// lays the grid out once.
void CMFCPropertyGridProperty::Show(BOOL show, BOOL adjustLayout) {
    if (m_bVisible == show)
        return;
    m_bVisible = show;
    if (m_pWndList != nullptr && adjustLayout)
        m_pWndList->AdjustLayout();
}

void CMFCPropertyGridProperty::Expand(BOOL expand) {
    if (!m_bGroup || m_bExpanded == expand)
        return;
    m_bExpanded = expand;
    if (m_pWndList != nullptr) {
        // Collapsing would hide a selected row further down. The selected row's parents are walked
        // upwards, and if this row is among them the selection moves here before the layout is
        // redone.
        if (!expand && m_pWndList->m_pSel != nullptr && m_pWndList->m_pSel != this) {
            for (CMFCPropertyGridProperty* at = m_pWndList->m_pSel->m_pParent; at != nullptr; at = at->m_pParent) {
                if (at == this) {
                    m_pWndList->SetCurSel(this, FALSE);
                    break;
                }
            }
        }
        m_pWndList->AdjustLayout();
    }
}

BOOL CMFCPropertyGridProperty::IsSelected() const { return m_pWndList != nullptr && m_pWndList->m_pSel == this; }

BOOL CMFCPropertyGridProperty::HasButton() const {
    return (m_dwFlags & (AFX_PROP_HAS_LIST | AFX_PROP_HAS_BUTTON | AFX_PROP_HAS_SPIN)) != 0;
}

void CMFCPropertyGridProperty::OnClickButton(CPoint point) {
    // A list or button flag takes precedence over the spin flag. OnDrawButton makes the same
    // choice, so the two tests must stay in step or a click would do something other than what is
    // drawn.
    if ((m_dwFlags & (AFX_PROP_HAS_LIST | AFX_PROP_HAS_BUTTON)) == 0 && (m_dwFlags & AFX_PROP_HAS_SPIN) != 0) {
        // The upper half steps up, the lower half down.
        SpinBy(point.y < (m_rectButton.top + m_rectButton.bottom) / 2 ? 1 : -1);
        return;
    }
    if ((m_dwFlags & AFX_PROP_HAS_LIST) != 0 && m_pWndList != nullptr) {
        // The editor must exist before its list can be dropped down, so editing starts first and
        // the editor is then fetched, which may give null. A row with only the button flag does
        // nothing here.
        m_pWndList->EditItem(this);
        if (CWnd* editor = m_pWndList->GetInPlaceWnd())
            editor->SendMessage(CB_SHOWDROPDOWN, TRUE, 0);
    }
}

void CMFCPropertyGridProperty::EnableSpinControl(BOOL enable, int minimum, int maximum) {
    if (!enable) {
        m_dwFlags &= ~static_cast<DWORD>(AFX_PROP_HAS_SPIN);
        m_nMinValue = m_nMaxValue = 0;
        return;
    }
    m_dwFlags |= AFX_PROP_HAS_SPIN;
    // The limits may come in either order: 10 and 1 give the range 1 to 10. The current value
    // isn't touched here; it is brought into range when it is next stepped or committed from the
    // editor.
    m_nMinValue = std::min(minimum, maximum);
    m_nMaxValue = std::max(minimum, maximum);
}

// Steps the editor's text while the row is being edited and the stored value otherwise. With an
// editor open only its text changes, and OnUpdateValue commits it later.
void CMFCPropertyGridProperty::SpinBy(int delta) {
    if ((m_dwFlags & AFX_PROP_HAS_SPIN) == 0 || !m_bEnabled)
        return;
    CString text = FormatProperty();
    if (m_pWndInPlace != nullptr)
        m_pWndInPlace->GetWindowText(text);
    long long value = 0;
    const std::string plain = Trimmed(text);
    // Empty text counts as 0, so stepping up from a blank field starts at 1 if the range allows
    // it. Text that isn't a whole number is left alone.
    if (!plain.empty() && !ParseInteger(plain, value))
        return;
    // At a limit the value stays: with a range of 0 to 10, stepping up from 10 gives 10 again, and
    // the comparison at the end then suppresses the notification.
    value = std::clamp<long long>(value + delta, m_nMinValue, m_nMaxValue);
    const CString stepped = Ascii(std::to_string(value));
    if (m_pWndInPlace != nullptr) {
        m_pWndInPlace->SetWindowText(stepped);
        // Selects the whole text, so that typing replaces the stepped number.
        m_pWndInPlace->SendMessage(EM_SETSEL, 0, -1);
        return;
    }
    // TextToVar edits the variant in place, so the old value is copied first to tell whether
    // anything really changed.
    const COleVariant before = m_varValue;
    if (!TextToVar(stepped))
        return;
    m_bIsModified = !(m_varValue == m_varValueOrig);
    Redraw();
    if (!(before == m_varValue) && m_pWndList != nullptr)
        m_pWndList->OnPropertyChanged(this);
}

// Commits the editor's text. FALSE means the text was refused; having no editor counts as success.
// It records the change in flags and doesn't notify the grid itself.
BOOL CMFCPropertyGridProperty::OnUpdateValue() {
    if (m_pWndInPlace == nullptr)
        return TRUE;
    CString text;
    m_pWndInPlace->GetWindowText(text);
    const COleVariant before = m_varValue;
    if ((m_dwFlags & AFX_PROP_HAS_SPIN) != 0) {
        // A spin row's value is brought into its range, as its buttons would keep it.
        long long value = 0;
        // Unlike in SpinBy, blank text is refused here.
        if (!ParseInteger(Trimmed(text), value))
            return FALSE;
        // With a range of 0 to 100, typing 250 commits 100. The clamped number still has to fit
        // the row's type, which TextToVar checks.
        text = Ascii(std::to_string(std::clamp<long long>(value, m_nMinValue, m_nMaxValue)));
    }
    if (!TextToVar(text))
        return FALSE;
    // The two flags answer different questions: m_bValueChanged compares with the value before
    // this commit, m_bIsModified with the original.
    m_bValueChanged = !(before == m_varValue);
    m_bIsModified = !(m_varValue == m_varValueOrig);
    return TRUE;
}

CString CMFCPropertyGridProperty::FormatProperty() {
    if (m_bGroup && !m_bIsValueList)
        return CString();
    // Sub-items holding 10 and 20 show as "10; 20". A plain group among them contributes empty
    // text but keeps its separator.
    if (m_bIsValueList) {
        CString joined;
        for (size_t i = 0; i < m_lstSubItems.size(); ++i) {
            if (i > 0)
                joined += u"; ";
            joined += m_lstSubItems[i]->FormatProperty();
        }
        return joined;
    }
    const VARIANT& v = m_varValue;
    switch (v.vt) {
    case VT_BSTR: return CString(v.bstrVal != nullptr ? v.bstrVal : u"");
    case VT_I1: return Ascii(std::to_string(static_cast<int>(v.cVal)));
    case VT_UI1: return Ascii(std::to_string(v.bVal));
    case VT_I2: return Ascii(std::to_string(v.iVal));
    case VT_UI2: return Ascii(std::to_string(v.uiVal));
    case VT_I4:
    case VT_INT: return Ascii(std::to_string(v.lVal));
    case VT_UI4:
    case VT_UINT: return Ascii(std::to_string(v.ulVal));
    case VT_I8: return Ascii(std::to_string(v.llVal));
    case VT_UI8: return Ascii(std::to_string(v.ullVal));
    case VT_R4: return Ascii(FormatDouble(static_cast<double>(v.fltVal)));
    case VT_R8: return Ascii(FormatDouble(v.dblVal));
    case VT_BOOL:
        // The grid's words are used when there is a grid and English ones otherwise. TextToVar
        // makes the same choice, so the text shown is also accepted when typed.
        return v.boolVal != VARIANT_FALSE ? (m_pWndList != nullptr ? m_pWndList->m_strTrue : CString(u"True"))
                                          : (m_pWndList != nullptr ? m_pWndList->m_strFalse : CString(u"False"));
    case VT_DATE: return Ascii(FormatDate(v.date));
    default: return CString();
    }
}

// The variant's current type decides how the text is read, so editing never changes the type,
// except that an empty variant becomes a string. Strings keep their surrounding spaces; numbers
// and dates are parsed from trimmed text.
BOOL CMFCPropertyGridProperty::TextToVar(const CString& text) {
    VARIANT& v = m_varValue;
    const std::string plain = Trimmed(text);
    switch (v.vt) {
    case VT_BSTR: m_varValue = COleVariant(text); return TRUE;
    case VT_EMPTY: m_varValue = COleVariant(text); return TRUE;
    case VT_I1: {
        // Parsed as int8_t so that the range is -128 to 127 whether or not plain char is signed.
        int8_t value;
        if (!ParseInteger(plain, value))
            return FALSE;
        v.cVal = static_cast<char>(value);
        return TRUE;
    }
    case VT_UI1: return ParseInteger(plain, v.bVal);
    case VT_I2: return ParseInteger(plain, v.iVal);
    case VT_UI2: return ParseInteger(plain, v.uiVal);
    case VT_I4:
    case VT_INT: return ParseInteger(plain, v.lVal);
    case VT_UI4:
    case VT_UINT: return ParseInteger(plain, v.ulVal);
    case VT_I8: return ParseInteger(plain, v.llVal);
    case VT_UI8: return ParseInteger(plain, v.ullVal);
    case VT_R4: {
        double value;
        // The range is checked before narrowing: 1e39 is a valid double but too large for a float,
        // so it is refused.
        if (!ParseDouble(plain, value) || std::fabs(value) > std::numeric_limits<float>::max())
            return FALSE;
        v.fltVal = static_cast<float>(value);
        return TRUE;
    }
    case VT_R8: return ParseDouble(plain, v.dblVal);
    case VT_BOOL: {
        const CString trueText = m_pWndList != nullptr ? m_pWndList->m_strTrue : CString(u"True");
        const CString falseText = m_pWndList != nullptr ? m_pWndList->m_strFalse : CString(u"False");
        // Case is ignored, but only the two words themselves are accepted; "1" or "yes" is refused
        // unless the grid uses it as one of its words.
        if (text.CompareNoCase(trueText) == 0)
            v.boolVal = VARIANT_TRUE;
        else if (text.CompareNoCase(falseText) == 0)
            v.boolVal = VARIANT_FALSE;
        else
            return FALSE;
        return TRUE;
    }
    case VT_DATE: return ParseDate(plain, v.date);
    default: return FALSE;
    }
}

// An empty rectangle means there is no area to repaint. UpdateWindow paints at once and doesn't
// wait for the message loop, so a pressed button is visible before the colour row opens its
// palette.
void CMFCPropertyGridProperty::Redraw() {
    if (m_pWndList == nullptr || m_pWndList->m_hWnd == nullptr || m_Rect.IsRectEmpty())
        return;
    m_pWndList->InvalidateRect(&m_Rect, TRUE);
    m_pWndList->UpdateWindow();
}

void CMFCPropertyGridProperty::OnDrawValue(HDC dc, CRect rect) {
    CString text = FormatProperty();
    rect.left += 4;
    DrawTextW(dc, text, text.GetLength(), &rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void CMFCPropertyGridProperty::OnDrawButton(HDC dc, CRect rect) {
    // The button follows the grid's colours: a red part of Color(0) below 128 selects the dark
    // set.
    const bool dark = m_pWndList != nullptr && GetRValue(m_pWndList->Color(0)) < 128;
    const COLORREF face = m_bButtonIsDown ? (dark ? RGB(0x62, 0x62, 0x62) : RGB(0xCC, 0xE4, 0xF7))
                                          : (dark ? RGB(0x3C, 0x3C, 0x3C) : RGB(0xE1, 0xE1, 0xE1));
    const COLORREF edge = m_bButtonIsDown ? (dark ? RGB(0x9A, 0x9A, 0x9A) : RGB(0x00, 0x54, 0x99))
                                          : (dark ? RGB(0x6E, 0x6E, 0x6E) : RGB(0xAD, 0xAD, 0xAD));
    HBRUSH fill = CreateSolidBrush(face);
    FillRect(dc, &rect, fill);
    DeleteObject(fill);
    HBRUSH frame = CreateSolidBrush(edge);
    FrameRect(dc, &rect, frame);
    DeleteObject(frame);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, dark ? RGB(0xF0, 0xF0, 0xF0) : RGB(0, 0, 0));
    if ((m_dwFlags & (AFX_PROP_HAS_LIST | AFX_PROP_HAS_BUTTON)) == 0 && (m_dwFlags & AFX_PROP_HAS_SPIN) != 0) {
        // Spin buttons: an up arrow over a down arrow.
        const int cx = (rect.left + rect.right) / 2;
        const int middle = (rect.top + rect.bottom) / 2;
        MoveToEx(dc, rect.left, middle, nullptr);
        LineTo(dc, rect.right, middle);
        // LineTo leaves out its end point, hence the extra 1. The upper arrow's rows are 1, 3 and
        // 5 pixels wide going down towards the middle line, and the lower arrow mirrors them.
        for (int i = 0; i < 3; ++i) {
            MoveToEx(dc, cx - i, middle - 3 + i, nullptr);
            LineTo(dc, cx + i + 1, middle - 3 + i);
            MoveToEx(dc, cx - i, middle + 3 - i, nullptr);
            LineTo(dc, cx + i + 1, middle + 3 - i);
        }
    } else if ((m_dwFlags & AFX_PROP_HAS_LIST) != 0 && (m_dwFlags & AFX_PROP_HAS_BUTTON) == 0) {
        // A drop-down arrow.
        const int cx = (rect.left + rect.right) / 2;
        const int cy = (rect.top + rect.bottom) / 2;
        // The rows are 7, 5, 3 and 1 pixels wide, from cx - 3 + i up to but not including cx + 4 -
        // i.
        for (int i = 0; i < 4; ++i) {
            MoveToEx(dc, cx - 3 + i, cy - 1 + i, nullptr);
            LineTo(dc, cx + 4 - i, cy - 1 + i);
        }
    } else {
        CRect text = rect;
        if (m_bButtonIsDown)
            text.OffsetRect(1, 1);
        DrawTextW(dc, u"...", 3, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// Colours.

namespace {
// The order is the order on screen, row by row with kColumns cells each, and a cell number from
// the pop-up indexes this table directly.
const COLORREF kPalette[] = {
    RGB(0, 0, 0),       RGB(153, 51, 0),    RGB(51, 51, 0),     RGB(0, 51, 0),      RGB(0, 51, 102),
    RGB(0, 0, 128),     RGB(51, 51, 153),   RGB(51, 51, 51),    RGB(128, 0, 0),     RGB(255, 102, 0),
    RGB(128, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 128),   RGB(0, 0, 255),     RGB(102, 102, 153),
    RGB(128, 128, 128), RGB(255, 0, 0),     RGB(255, 153, 0),   RGB(153, 204, 0),   RGB(51, 153, 102),
    RGB(51, 204, 204),  RGB(51, 102, 255),  RGB(128, 0, 128),   RGB(153, 153, 153), RGB(255, 0, 255),
    RGB(255, 204, 0),   RGB(255, 255, 0),   RGB(0, 255, 0),     RGB(0, 255, 255),   RGB(0, 204, 255),
    RGB(153, 51, 102),  RGB(192, 192, 192), RGB(255, 153, 204), RGB(255, 204, 153), RGB(255, 255, 153),
    RGB(204, 255, 204), RGB(204, 255, 255), RGB(153, 204, 255), RGB(204, 153, 255), RGB(255, 255, 255)};
} // namespace

COLORREF CMFCPropertyGridColorProperty::PaletteColor(int cell) {
    return cell >= 0 && cell < PaletteSize() ? kPalette[cell] : CLR_INVALID;
}
int CMFCPropertyGridColorProperty::PaletteSize() { return static_cast<int>(sizeof kPalette / sizeof kPalette[0]); }

CMFCPropertyGridColorProperty::CMFCPropertyGridColorProperty(const CString& name, const COLORREF& color, void*,
                                                             LPCTSTR description, DWORD_PTR data)
    : CMFCPropertyGridProperty(name, COleVariant(static_cast<LONG>(color)), description, data), m_Color(color) {
    // The list flag gives the row a drop-down arrow, but this class's OnClickButton opens the
    // palette where the base would open a combo box.
    m_dwFlags = AFX_PROP_HAS_LIST;
}

// Writes both copies of the colour: drawing and formatting use m_Color, while the modified test
// compares the variants. Like SetValue it doesn't notify the grid; OnClickButton does that after a
// pick.
void CMFCPropertyGridColorProperty::SetColor(COLORREF color) {
    m_Color = color;
    m_varValue = COleVariant(static_cast<LONG>(color));
    m_bIsModified = !(m_varValue == m_varValueOrig);
    Redraw();
}

// A null label switches the button off. An empty label shows no button either, because the pop-up
// tests the text.
void CMFCPropertyGridColorProperty::EnableOtherButton(LPCTSTR label, BOOL, BOOL) {
    m_bOther = label != nullptr;
    m_strOtherLabel = label;
}

void CMFCPropertyGridColorProperty::EnableAutomaticButton(LPCTSTR label, COLORREF automatic, BOOL enable) {
    m_strAutoLabel = enable ? CString(label) : CString();
    m_ColorAutomatic = automatic;
}

CString CMFCPropertyGridColorProperty::FormatProperty() {
    char buffer[16];
    // Written in the order red, green, blue, although a COLORREF keeps red in its lowest byte:
    // RGB(255, 153, 0) is 0x0099FF as a number and shows as "FF9900".
    snprintf(buffer, sizeof buffer, "%02X%02X%02X", GetRValue(m_Color), GetGValue(m_Color), GetBValue(m_Color));
    return Ascii(buffer);
}

// Accepts six hexadecimal digits with or without a leading "#". The colour is assigned only after
// all checks, so refused text leaves it as it was.
BOOL CMFCPropertyGridColorProperty::TextToVar(const CString& text) {
    std::string plain = Trimmed(text);
    if (!plain.empty() && plain[0] == '#')
        plain.erase(0, 1);
    unsigned value = 0;
    auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value, 16);
    // The length test refuses short forms such as "F90", which would otherwise parse as a
    // different colour.
    if (plain.size() != 6 || error != std::errc() || end != plain.data() + plain.size())
        return FALSE;
    // The text has red in the highest byte, so "FF9900" yields red 0xFF from bits 16 to 23, green
    // 0x99 and blue 0; RGB then puts them in COLORREF order.
    m_Color = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    m_varValue = COleVariant(static_cast<LONG>(m_Color));
    return TRUE;
}

void CMFCPropertyGridColorProperty::OnDrawValue(HDC dc, CRect rect) {
    // The swatch is 2 pixels wider than the row is high: in a row 20 high it is 22 by 14. The rest
    // of the rectangle goes to the base, which draws the hexadecimal text beside it.
    CRect swatch(rect.left + 3, rect.top + 3, rect.left + 3 + rect.Height() - 6 + 8, rect.bottom - 3);
    HBRUSH fill = CreateSolidBrush(m_Color);
    FillRect(dc, &swatch, fill);
    DeleteObject(fill);
    HBRUSH frame = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
    FrameRect(dc, &swatch, frame);
    DeleteObject(frame);
    rect.left = swatch.right + 1;
    CMFCPropertyGridProperty::OnDrawValue(dc, rect);
}

namespace {

constexpr int kCell = 18;
constexpr int kColumns = 8;
constexpr int kMargin = 4;
constexpr int kOtherHeight = 24;

// The palette pop-up: a grid of colour cells and, when enabled, an "Other" button. It runs
// its own loop until a cell or the button is clicked, Escape is pressed or a click lands outside.
class ColorPalettePopup : public CWnd {
public:
    ColorPalettePopup(COLORREF current, const CString& other) : m_current(current), m_other(other) {}
    // Read by the caller once Done is set; Done is what ends the caller's message loop.
    int Result = -1; // a cell, -2 for "Other", -1 for none
    bool Done = false;

    static int Width() { return kMargin * 2 + kColumns * kCell; }
    int Height() const {
        // Rounds up so that a partly filled last row still gets its height. The 40 colours make 5
        // rows, so the pop-up is 98 high, or 126 with the "Other" button.
        const int rows = (CMFCPropertyGridColorProperty::PaletteSize() + kColumns - 1) / kColumns;
        return kMargin * 2 + rows * kCell + (m_other.IsEmpty() ? 0 : kOtherHeight + kMargin);
    }
    int HitTest(CPoint point) const {
        const int column = (point.x - kMargin) / kCell;
        const int row = (point.y - kMargin) / kCell;
        const int rows = (CMFCPropertyGridColorProperty::PaletteSize() + kColumns - 1) / kColumns;
        // The margin tests are needed because integer division rounds towards zero: x = 2 would
        // give column 0. A point at (30, 25) is column 1, row 1, thus cell 9.
        if (point.x >= kMargin && point.y >= kMargin && column < kColumns && row < rows) {
            const int cell = row * kColumns + column;
            return cell < CMFCPropertyGridColorProperty::PaletteSize() ? cell : -1;
        }
        // This is the area where Paint draws the button, y from 98 to below 122 with 5 rows, so a
        // change to one layout must be made in the other.
        if (!m_other.IsEmpty() && point.y >= kMargin + rows * kCell + kMargin && point.y < Height() - kMargin &&
            point.x >= kMargin && point.x < Width() - kMargin)
            return -2;
        return -1;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_PAINT: Paint(); return 0;
        // Paint fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN: m_sawDown = true; return 0;
        case WM_LBUTTONUP: {
            if (!m_sawDown)
                return 0; // the end of the click that opened the palette
            // The mouse is captured, so points left of or above the window arrive too. Their
            // coordinates are negative and have to be read as signed 16-bit values.
            const CPoint point(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
            // A release outside the window, on a margin or between the cells and the button gives
            // -1 and still closes the palette.
            Result = CRect(0, 0, Width(), Height()).PtInRect(point) ? HitTest(point) : -1;
            Done = true;
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) {
                Result = -1;
                Done = true;
            }
            return 0;
        default: return CWnd::WindowProc(message, wParam, lParam);
        }
    }

private:
    void Paint() {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(m_hWnd, &paint);
        CRect all(0, 0, Width(), Height());
        HBRUSH face = CreateSolidBrush(RGB(0xF5, 0xF5, 0xF5));
        FillRect(dc, &all, face);
        DeleteObject(face);
        HBRUSH edge = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
        FrameRect(dc, &all, edge);
        for (int cell = 0; cell < CMFCPropertyGridColorProperty::PaletteSize(); ++cell) {
            const int x = kMargin + (cell % kColumns) * kCell;
            const int y = kMargin + (cell / kColumns) * kCell;
            CRect swatch(x + 2, y + 2, x + kCell - 2, y + kCell - 2);
            HBRUSH fill = CreateSolidBrush(CMFCPropertyGridColorProperty::PaletteColor(cell));
            FillRect(dc, &swatch, fill);
            DeleteObject(fill);
            FrameRect(dc, &swatch, edge);
            if (CMFCPropertyGridColorProperty::PaletteColor(cell) == m_current) {
                // The current colour is marked by a second frame around the full cell; the swatch
                // sits 2 pixels inside it, which leaves a gap between the two.
                CRect mark(x, y, x + kCell, y + kCell);
                FrameRect(dc, &mark, edge);
            }
        }
        if (!m_other.IsEmpty()) {
            CRect button(kMargin, Height() - kMargin - kOtherHeight, Width() - kMargin, Height() - kMargin);
            FrameRect(dc, &button, edge);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(0, 0, 0));
            DrawTextW(dc, m_other, m_other.GetLength(), &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        DeleteObject(edge);
        EndPaint(m_hWnd, &paint);
    }
    COLORREF m_current;
    CString m_other;
    bool m_sawDown = false;
};

// The reduced "Other" dialog: red, green and blue fields of 0 to 255.
struct OtherColor {
    // Goes in as the colour to show first and is replaced only when OK is accepted.
    COLORREF Color;
};

// Strings in a dialog template are UTF-16 with a terminating zero; an empty text still adds that
// zero.
void Put(std::vector<WORD>& out, std::u16string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Builds the dialog template in memory, so no resource is needed. Fields must follow in exactly
// the order the system reads them: header, menu, class, title, the font because DS_SETFONT is set,
// and then the controls.
std::vector<WORD> OtherTemplate() {
    std::vector<WORD> out;
    auto dword = [&](DWORD value) {
        out.push_back(static_cast<WORD>(value & 0xFFFF));
        out.push_back(static_cast<WORD>(value >> 16));
    };
    // Each control must begin on a DWORD boundary, so an odd number of words is padded with one
    // zero.
    auto align = [&] {
        if (out.size() % 2 != 0)
            out.push_back(0);
    };
    dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    dword(0);
    // Must equal the number of entries in the items array below, because the system reads that
    // many controls.
    out.push_back(8); // items
    for (short v : {0, 0, 150, 92})
        out.push_back(static_cast<WORD>(v));
    out.push_back(0); // menu
    out.push_back(0); // class
    Put(out, u"Colour");
    out.push_back(9);
    Put(out, u"Segoe UI");
    struct Item {
        DWORD Style;
        short X, Y, W, H;
        WORD Id;
        WORD Class;
        const char16_t* Text;
    };
    // The three fields carry the ids 1101 to 1103 in the order red, green, blue, and
    // OtherProcedure reaches them as 1101 + i.
    const Item items[] = {
        {WS_CHILD | WS_VISIBLE, 7, 9, 40, 8, 0xFFFF, 0x0082, u"Red:"},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 50, 7, 40, 12, 1101, 0x0081, u""},
        {WS_CHILD | WS_VISIBLE, 7, 27, 40, 8, 0xFFFF, 0x0082, u"Green:"},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 50, 25, 40, 12, 1102, 0x0081, u""},
        {WS_CHILD | WS_VISIBLE, 7, 45, 40, 8, 0xFFFF, 0x0082, u"Blue:"},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 50, 43, 40, 12, 1103, 0x0081, u""},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 40, 70, 50, 14, IDOK, 0x0080, u"OK"},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 95, 70, 50, 14, IDCANCEL, 0x0080, u"Cancel"},
    };
    for (const Item& item : items) {
        align();
        dword(item.Style);
        dword(0);
        for (short v : {item.X, item.Y, item.W, item.H})
            out.push_back(static_cast<WORD>(v));
        out.push_back(item.Id);
        // 0xFFFF says that a predefined window class follows as a number and not as a name.
        out.push_back(0xFFFF);
        out.push_back(item.Class);
        Put(out, item.Text);
        // Says that the control has no creation data.
        out.push_back(0);
    }
    return out;
}

INT_PTR OtherProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Still null for messages that arrive before WM_INITDIALOG stores the pointer, so it is used
    // only in that message and in the handling of OK.
    auto* state = reinterpret_cast<OtherColor*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        // Keeps the caller's state with the dialog so that the later WM_COMMAND finds it. The
        // state lives on the caller's stack, which works because the dialog is modal.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        state = reinterpret_cast<OtherColor*>(lParam);
        const BYTE parts[] = {GetRValue(state->Color), GetGValue(state->Color), GetBValue(state->Color)};
        for (int i = 0; i < 3; ++i)
            SetDlgItemTextW(dialog, 1101 + i, Ascii(std::to_string(parts[i])));
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        unsigned parts[3] = {};
        for (int i = 0; i < 3; ++i) {
            char16_t buffer[16] = {};
            GetDlgItemTextW(dialog, 1101 + i, buffer, 16);
            const std::string text = Trimmed(CString(buffer));
            // ES_NUMBER limits typing to digits but not their size, so the range is checked here.
            // An empty field fails as well, and the colour is written only once all three fields
            // have passed.
            if (!ParseInteger(text, parts[i]) || parts[i] > 255) {
                SetFocus(GetDlgItem(dialog, 1101 + i)); // out of range: the dialog stays
                return TRUE;
            }
        }
        state->Color = RGB(parts[0], parts[1], parts[2]);
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Runs the palette as a modal pop-up and applies the pick. The grid is notified last, after the
// pop-up is gone and the focus is back, and only if the colour really differs.
void CMFCPropertyGridColorProperty::OnClickButton(CPoint) {
    CMFCPropertyGridCtrl* grid = m_pWndList;
    if (grid == nullptr || grid->m_hWnd == nullptr)
        return;
    m_bButtonIsDown = TRUE;
    Redraw();
    auto* popup = new ColorPalettePopup(m_Color, m_bOther ? m_strOtherLabel : CString());
    // The pop-up opens just below the row at the left edge of the value column. It is a top-level
    // window, so the grid's client coordinates are converted to screen coordinates.
    POINT corner{grid->GetLeftColumnWidth(), m_Rect.bottom};
    grid->ClientToScreen(&corner);
    HWND top = GetAncestor(grid->m_hWnd, GA_ROOT);
    const COLORREF before = m_Color;
    if (popup->CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), nullptr, WS_POPUP | WS_VISIBLE, corner.x, corner.y,
                        ColorPalettePopup::Width(), popup->Height(), top, nullptr)) {
        // With the capture, clicks outside the pop-up reach it too, which is how such a click
        // closes the palette.
        popup->SetCapture();
        MSG message{};
        while (!popup->Done && GetMessageW(&message, nullptr, 0, 0) > 0) {
            // Escape is caught in the loop as well, because the key message goes to whichever
            // window has the focus. Result is then still -1 and the colour stays.
            if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE)
                popup->Done = true;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The loop has taken WM_QUIT off the queue, so it is posted again for the outer message
        // loop to end as well.
        if (message.message == WM_QUIT)
            PostQuitMessage(static_cast<int>(message.wParam));
        // The capture is released before the "Other" dialog can open, so that the dialog receives
        // the mouse.
        ReleaseCapture();
        const int result = popup->Result;
        popup->DestroyWindow();
        if (result >= 0) {
            SetColor(PaletteColor(result));
        } else if (result == -2) {
            // The dialog works on a copy, so cancelling it leaves the row's colour untouched.
            OtherColor state{m_Color};
            const std::vector<WORD> dialog = OtherTemplate();
            if (DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(dialog.data()), top, &OtherProcedure,
                                        reinterpret_cast<LPARAM>(&state)) == IDOK)
                SetColor(state.Color);
        }
    }
    delete popup;
    m_bButtonIsDown = FALSE;
    Redraw();
    grid->SetFocus();
    if (m_Color != before)
        grid->OnPropertyChanged(this);
}
