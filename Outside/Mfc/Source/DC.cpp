// Drawing objects, device contexts and the combo box as framework objects.

#include <Outside/Mfc/AfxGdi.h>

#include <algorithm>

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (m_hObject != nullptr || object == nullptr)
        return FALSE;
    m_hObject = object;
    m_stock = FALSE;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    m_stock = FALSE;
    return object;
}

BOOL CGdiObject::DeleteObject() {
    if (m_hObject == nullptr)
        return FALSE;
    HGDIOBJ object = Detach();
    return m_stock ? TRUE : ::DeleteObject(object);
}

BOOL CGdiObject::CreateStockObject(int index) {
    if (m_hObject != nullptr)
        return FALSE;
    m_hObject = ::GetStockObject(index);
    m_stock = m_hObject != nullptr;
    return m_hObject != nullptr;
}

int CGdiObject::GetObject(int size, LPVOID buffer) const {
    return m_hObject != nullptr ? ::GetObjectW(m_hObject, size, buffer) : 0;
}

CPen::CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }

BOOL CPen::CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }

CBrush::CBrush(COLORREF color) { CreateSolidBrush(color); }

BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirectW(font)); }

BOOL CFont::GetLogFont(LOGFONTW* font) const {
    return font != nullptr && GetObject(sizeof(LOGFONTW), font) == static_cast<int>(sizeof(LOGFONTW));
}

// Device contexts.

CDC::~CDC() { DeleteDC(); }

BOOL CDC::Attach(HDC dc) {
    if (m_hDC != nullptr || dc == nullptr)
        return FALSE;
    m_hDC = dc;
    m_owned = FALSE;
    return TRUE;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    m_owned = FALSE;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    if (m_hDC != nullptr)
        return FALSE;
    m_hDC = ::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : nullptr);
    m_owned = m_hDC != nullptr;
    return m_hDC != nullptr;
}

BOOL CDC::DeleteDC() {
    if (m_hDC == nullptr)
        return FALSE;
    const BOOL owned = m_owned;
    HDC dc = Detach();
    return owned ? ::DeleteDC(dc) : TRUE;
}

HGDIOBJ CDC::SelectObject(CGdiObject* object) { return object != nullptr ? SelectObject(object->m_hObject) : nullptr; }

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    return m_hDC != nullptr && object != nullptr ? ::SelectObject(m_hDC, object) : nullptr;
}

HGDIOBJ CDC::SelectStockObject(int index) { return SelectObject(::GetStockObject(index)); }

COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }

COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }

int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }

CPoint CDC::MoveTo(int x, int y) {
    POINT previous{0, 0};
    ::MoveToEx(m_hDC, x, y, &previous);
    return CPoint(previous);
}

BOOL CDC::LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }

void CDC::FillRect(const RECT* rect, CBrush* brush) {
    if (brush != nullptr)
        ::FillRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject));
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom) { return ::Rectangle(m_hDC, left, top, right, bottom); }

BOOL CDC::Rectangle(const RECT* rect) {
    return rect != nullptr && ::Rectangle(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
}

BOOL CDC::Ellipse(int left, int top, int right, int bottom) { return ::Ellipse(m_hDC, left, top, right, bottom); }

BOOL CDC::Ellipse(const RECT* rect) {
    return rect != nullptr && ::Ellipse(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
}

BOOL CDC::Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }

BOOL CDC::AngleArc(int x, int y, int radius, float startAngle, float sweepAngle) {
    return radius >= 0 && ::AngleArc(m_hDC, x, y, static_cast<DWORD>(radius), startAngle, sweepAngle);
}

int CDC::DrawText(const CString& text, RECT* rect, UINT format) {
    return ::DrawTextW(m_hDC, text, text.GetLength(), rect, format);
}

BOOL CDC::TextOut(int x, int y, const CString& text) { return ::TextOutW(m_hDC, x, y, text, text.GetLength()); }

CSize CDC::GetTextExtent(const CString& text) const {
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(m_hDC, text, text.GetLength(), &size);
    return CSize(size.cx, size.cy);
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : nullptr, sourceX, sourceY, rop);
}

COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window != nullptr ? window->m_hWnd : nullptr) {
    if (m_hWnd != nullptr)
        Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    if (m_hDC != nullptr) {
        Detach();
        ::EndPaint(m_hWnd, &m_ps);
    }
}

// The off-screen context.

CMemDC::CMemDC(CDC& dc, CWnd* window) : m_dc(dc) {
    CRect rect;
    if (window != nullptr && window->m_hWnd != nullptr)
        window->GetClientRect(&rect);
    Make(rect);
}

CMemDC::CMemDC(CDC& dc, const CRect& rect) : m_dc(dc) { Make(rect); }

void CMemDC::Make(const CRect& rect) {
    m_rect = rect;
    if (m_dc.m_hDC == nullptr || rect.IsRectEmpty() || !m_memDC.CreateCompatibleDC(&m_dc))
        return;
    m_bitmap = ::CreateCompatibleBitmap(m_dc.m_hDC, rect.Width(), rect.Height());
    if (m_bitmap == nullptr) {
        m_memDC.DeleteDC();
        return;
    }
    m_oldBitmap = ::SelectObject(m_memDC.m_hDC, m_bitmap);
    // The target's font, so that text measures the same off-screen.
    if (HGDIOBJ font = ::SelectObject(m_dc.m_hDC, ::GetStockObject(DEFAULT_GUI_FONT))) {
        ::SelectObject(m_dc.m_hDC, font);
        ::SelectObject(m_memDC.m_hDC, font);
    }
    m_bMemDC = TRUE;
}

CMemDC::~CMemDC() {
    if (!m_bMemDC)
        return;
    m_dc.BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), &m_memDC, 0, 0, SRCCOPY);
    ::SelectObject(m_memDC.m_hDC, m_oldBitmap);
    ::SelectObject(m_memDC.m_hDC, ::GetStockObject(SYSTEM_FONT));
    m_memDC.DeleteDC();
    ::DeleteObject(m_bitmap);
}

// The combo box.

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"ComboBox", nullptr, style | WS_CHILD, rect, parent, id);
}

int CComboBox::AddString(LPCTSTR text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::InsertString(int index, LPCTSTR text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}

int CComboBox::DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index, 0)); }

void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT, 0, 0); }

int CComboBox::GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT, 0, 0)); }

int CComboBox::GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL, 0, 0)); }

int CComboBox::SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

int CComboBox::GetLBText(int index, CString& text) const {
    const int length = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
    if (length < 0) {
        text.Empty();
        return length;
    }
    std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
    const int got = static_cast<int>(
        SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data())));
    buffer.resize(static_cast<size_t>(std::clamp(got, 0, length)));
    text = CString(buffer);
    return got;
}

BOOL CComboBox::ShowDropDown(BOOL show) { return static_cast<BOOL>(SendMessage(CB_SHOWDROPDOWN, show, 0)); }

BOOL CComboBox::GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE, 0, 0)); }
