// The tree control and OLE values.

#include <Outside/Mfc/AfxCmn.h>
#include <Outside/Mfc/AfxDisp.h>

#include <cstring>
#include <stdexcept>

IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, WC_TREEVIEWW, nullptr, style | WS_CHILD, rect, parent, id);
}

BOOL CTreeCtrl::CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::CreateEx(exStyle, WC_TREEVIEWW, nullptr, style | WS_CHILD, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTW* insert) {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(insert)));
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCTSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                                LPARAM param, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = mask;
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.state = state;
    insert.item.stateMask = stateMask;
    insert.item.lParam = param;
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR text, HTREEITEM parent, HTREEITEM after) {
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent, after);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CTreeCtrl::DeleteAllItems() { return DeleteItem(TVI_ROOT); }
BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
    return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
}
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
BOOL CTreeCtrl::SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
BOOL CTreeCtrl::Select(HTREEITEM item, UINT code) {
    return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)));
}
BOOL CTreeCtrl::GetItem(TVITEMW* item) const {
    return static_cast<BOOL>(SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
BOOL CTreeCtrl::SetItem(TVITEMW* item) {
    return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
    std::u16string buffer(1024, u'\0');
    TVITEMW query{};
    query.mask = TVIF_TEXT | TVIF_HANDLE;
    query.hItem = item;
    query.pszText = buffer.data();
    query.cchTextMax = static_cast<int>(buffer.size());
    if (!GetItem(&query))
        return CString();
    return CString(query.pszText);
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCTSTR text) {
    TVITEMW change{};
    change.mask = TVIF_TEXT | TVIF_HANDLE;
    change.hItem = item;
    change.pszText = const_cast<LPWSTR>(text);
    return SetItem(&change);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEMW query{};
    query.mask = TVIF_PARAM | TVIF_HANDLE;
    query.hItem = item;
    return GetItem(&query) ? static_cast<DWORD_PTR>(query.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
    TVITEMW change{};
    change.mask = TVIF_PARAM | TVIF_HANDLE;
    change.hItem = item;
    change.lParam = static_cast<LPARAM>(data);
    return SetItem(&change);
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT stateMask) const {
    return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), stateMask));
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT stateMask) {
    TVITEMW change{};
    change.mask = TVIF_STATE | TVIF_HANDLE;
    change.hItem = item;
    change.state = state;
    change.stateMask = stateMask;
    return SetItem(&change);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }
UINT CTreeCtrl::GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
    return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
    TVHITTESTINFO test{};
    test.pt = point;
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&test)));
    if (flags != nullptr)
        *flags = test.flags;
    return item;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
    *reinterpret_cast<HTREEITEM*>(rect) = item;
    return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
}

COLORREF CTreeCtrl::SetBkColor(COLORREF color) { return static_cast<COLORREF>(SendMessage(TVM_SETBKCOLOR, 0, color)); }
COLORREF CTreeCtrl::SetTextColor(COLORREF color) {
    return static_cast<COLORREF>(SendMessage(TVM_SETTEXTCOLOR, 0, color));
}
COLORREF CTreeCtrl::SetLineColor(COLORREF color) {
    return static_cast<COLORREF>(SendMessage(TVM_SETLINECOLOR, 0, color));
}

// OLE values.

void AfxVariantInit(LPVARIANT value) {
    std::memset(value, 0, sizeof(VARIANT));
    value->vt = VT_EMPTY;
}

namespace {
void Copy(VARIANT* to, const VARIANT* from) {
    if (FAILED(VariantCopy(to, from)))
        throw std::runtime_error("The value cannot be copied");
}
} // namespace

COleVariant::COleVariant() : tagVARIANT() { AfxVariantInit(this); }
COleVariant::COleVariant(const VARIANT& source) : COleVariant() { Copy(this, &source); }
COleVariant::COleVariant(const COleVariant& source) : COleVariant() { Copy(this, &source); }
COleVariant::COleVariant(COleVariant&& source) noexcept : tagVARIANT(static_cast<const VARIANT&>(source)) {
    AfxVariantInit(&source);
}
COleVariant::COleVariant(LPCTSTR text) : COleVariant() {
    vt = VT_BSTR;
    bstrVal = SysAllocString(text != nullptr ? text : u"");
}
COleVariant::COleVariant(const CString& text) : COleVariant() {
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
}
COleVariant::COleVariant(BYTE value) : COleVariant() {
    vt = VT_UI1;
    bVal = value;
}
COleVariant::COleVariant(short value, VARTYPE type) : COleVariant() {
    if (type == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        vt = VT_I2;
        iVal = value;
    }
}
COleVariant::COleVariant(LONG value, VARTYPE type) : COleVariant() {
    if (type == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (type == VT_ERROR) {
        vt = VT_ERROR;
        scode = value;
    } else {
        vt = VT_I4;
        lVal = value;
    }
}
COleVariant::COleVariant(int64_t value) : COleVariant() {
    vt = VT_I8;
    llVal = value;
}
COleVariant::COleVariant(uint64_t value) : COleVariant() {
    vt = VT_UI8;
    ullVal = value;
}
COleVariant::COleVariant(float value) : COleVariant() {
    vt = VT_R4;
    fltVal = value;
}
COleVariant::COleVariant(double value) : COleVariant() {
    vt = VT_R8;
    dblVal = value;
}
COleVariant::~COleVariant() { VariantClear(this); }

COleVariant& COleVariant::operator=(const VARIANT& source) {
    if (&source != this)
        Copy(this, &source);
    return *this;
}
COleVariant& COleVariant::operator=(const COleVariant& source) { return *this = static_cast<const VARIANT&>(source); }
COleVariant& COleVariant::operator=(COleVariant&& source) noexcept {
    if (&source != this) {
        VariantClear(this);
        static_cast<VARIANT&>(*this) = static_cast<const VARIANT&>(source);
        AfxVariantInit(&source);
    }
    return *this;
}
COleVariant& COleVariant::operator=(LPCTSTR text) {
    VariantClear(this);
    vt = VT_BSTR;
    bstrVal = SysAllocString(text != nullptr ? text : u"");
    return *this;
}

bool COleVariant::operator==(const VARIANT& other) const {
    if (vt != other.vt)
        return false;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_BSTR: {
        const UINT a = SysStringLen(bstrVal);
        return a == SysStringLen(other.bstrVal) && (a == 0 || std::memcmp(bstrVal, other.bstrVal, a * 2) == 0);
    }
    case VT_BOOL: return boolVal == other.boolVal;
    case VT_I1:
    case VT_UI1: return bVal == other.bVal;
    case VT_I2:
    case VT_UI2: return iVal == other.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return lVal == other.lVal;
    case VT_R4: return fltVal == other.fltVal;
    case VT_R8:
    case VT_DATE: return dblVal == other.dblVal;
    default: return llVal == other.llVal;
    }
}

void COleVariant::Clear() { VariantClear(this); }

void COleVariant::ChangeType(VARTYPE type, LPVARIANT source) {
    if (source == nullptr)
        source = this;
    if (FAILED(VariantChangeType(this, source, 0, type)))
        throw std::runtime_error("The value cannot be converted");
}

void COleVariant::Attach(VARIANT& source) {
    VariantClear(this);
    static_cast<VARIANT&>(*this) = source;
    source.vt = VT_EMPTY;
}

VARIANT COleVariant::Detach() {
    VARIANT held = *this;
    vt = VT_EMPTY;
    return held;
}
