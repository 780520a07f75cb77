#include <UI/TextControl.h>

#include <UI/Theme.h>

#include <algorithm>

namespace UI::impl {

namespace {

constexpr int TextControlId = 102;

void Select(HWND edit, LONG from, LONG to) {
    CHARRANGE range{from, to};
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

CHARRANGE Selection(HWND edit) {
    CHARRANGE range{};
    SendMessageW(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}

LONG LineOf(HWND edit, LONG position) {
    return static_cast<LONG>(SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(position), 0));
}

LONG LineStart(HWND edit, LONG line) {
    return static_cast<LONG>(SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0));
}

std::u16string LineText(HWND edit, LONG line) {
    const LONG length =
        static_cast<LONG>(SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(LineStart(edit, line)), 0));
    std::u16string buffer(static_cast<std::size_t>(std::max<LONG>(length, 1)) + 1, u'\0');
    buffer[0] = static_cast<char16_t>(std::min<std::size_t>(buffer.size(), 0xFFFF));
    const auto copied = static_cast<std::size_t>(
        SendMessageW(edit, EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer.data())));
    buffer.resize(std::min(copied, static_cast<std::size_t>(length)));
    // The paragraph mark is not part of the line's text.
    while (!buffer.empty() && (buffer.back() == u'\r' || buffer.back() == u'\n'))
        buffer.pop_back();
    return buffer;
}

// The index of the first character that is not a space; -1 when there is none.
int FirstNonSpace(const std::u16string& line) {
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] != u' ')
            return static_cast<int>(i);
    return -1;
}

} // namespace

// ---- RichEditOleCallback

RichEditOleCallback::RichEditOleCallback() {
    // A failed root storage leaves GetNewStorage answering E_FAIL.
    if (FAILED(StgCreateDocfile(nullptr, m_storageMode, 0, &m_storage)))
        m_storage = nullptr;
}

RichEditOleCallback::~RichEditOleCallback() { SafeRelease(m_storage); }

HRESULT RichEditOleCallback::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IRichEditOleCallback) {
        AddRef();
        *object = static_cast<IRichEditOleCallback*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG RichEditOleCallback::AddRef() { return static_cast<ULONG>(++m_count); }
ULONG RichEditOleCallback::Release() { return static_cast<ULONG>(--m_count); }

HRESULT RichEditOleCallback::GetNewStorage(IStorage** storage) {
    if (storage == nullptr)
        return E_POINTER;
    *storage = nullptr;
    if (m_storage == nullptr)
        return E_FAIL;
    return m_storage->CreateStorage(u"", m_storageMode, 0, 0, storage);
}

HRESULT RichEditOleCallback::GetInPlaceContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               OLEINPLACEFRAMEINFO*) {
    if (frame != nullptr)
        *frame = nullptr;
    if (document != nullptr)
        *document = nullptr;
    return E_NOTIMPL;
}

HRESULT RichEditOleCallback::ShowContainerUI(BOOL) { return S_OK; }
HRESULT RichEditOleCallback::QueryInsertObject(CLSID*, IStorage*, LONG) { return S_OK; }
HRESULT RichEditOleCallback::DeleteObject(IOleObject*) { return S_OK; }
HRESULT RichEditOleCallback::QueryAcceptData(IDataObject*, CLIPFORMAT*, DWORD, BOOL, HANDLE) { return S_OK; }
HRESULT RichEditOleCallback::ContextSensitiveHelp(BOOL) { return S_OK; }
HRESULT RichEditOleCallback::GetClipboardData(CHARRANGE*, DWORD, IDataObject** data) {
    if (data != nullptr)
        *data = nullptr;
    return E_NOTIMPL;
}
HRESULT RichEditOleCallback::GetDragDropEffect(BOOL, DWORD, DWORD*) { return S_OK; }

HRESULT RichEditOleCallback::GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU* menu) {
    if (menu != nullptr)
        *menu = nullptr;
    return E_NOTIMPL;
}

// ---- TextControlImpl

TextControlImpl::~TextControlImpl() {
    // The control drops its reference to the callback before the callback goes.
    if (m_window != nullptr && IsWindow(m_window))
        SendMessageW(m_window, EM_SETOLECALLBACK, 0, 0);
    m_oleCallback = nullptr;
}

void TextControlImpl::Create(ControlBaseImpl* parent) {
    // The rich-edit class is one of the window layer's own: there is no library to load.
    HwndControlImpl::Create(parent != nullptr ? parent->GetHandle() : nullptr, RichEdit, TextControlId, u"",
                            WS_VSCROLL | WS_HSCROLL | ES_WANTRETURN | ES_NOHIDESEL | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
                                ES_MULTILINE,
                            0, 0, 0, 0);
    if (m_window == nullptr)
        return;
    m_oleCallback = Core::MakeObject<OleCallbackImpl>();
    SendMessageW(m_window, EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(m_oleCallback->GetCallback()));
    SetDialogCode(0);
    SetDialogCodeMask(0);
    AddMessageHandler(WM_CHAR, [this](HWND, WPARAM wParam, LPARAM, LRESULT&) { return wParam == 9 && OnTab(); });
    if (IsDarkMode())
        RefreshDarkMode(true);
    const ThemeColors palette = GetThemeColors();
    SendMessageW(m_window, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(palette.editBackground.ToColorRef()));
    SetTextColor(palette.text.ToColorRef());
    m_textColor = palette.text.ToColorRef();
    UpdateWindow(m_window);
}

LONG TextControlImpl::EndOfText() {
    const LONG last = static_cast<LONG>(SendMessageW(m_window, EM_GETLINECOUNT, 0, 0)) - 1;
    const LONG start = LineStart(m_window, last);
    const LONG length = static_cast<LONG>(SendMessageW(m_window, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
    return start + length + 1;
}

void TextControlImpl::AppendText(const std::u16string& text) {
    const LONG end = EndOfText();
    Select(m_window, end, end);
    // The selection stops at the last character: the text goes in where the control put it.
    const LONG at = Selection(m_window).cpMin;
    Insert(text);
    const LONG newEnd = EndOfText();
    Select(m_window, at, newEnd - 1);
    SetSelectionColor(m_textColor);
    Select(m_window, newEnd, newEnd);
}

void TextControlImpl::AppendText(const std::u16string& text, COLORREF color) {
    const COLORREF textColor = m_textColor;
    m_textColor = color;
    AppendText(text);
    m_textColor = textColor;
}

void TextControlImpl::Clear() {
    Select(m_window, 0, -1);
    Insert(u"");
}

void TextControlImpl::Insert(const std::u16string& text) {
    SetSelectionColor(m_textColor);
    SendMessageW(m_window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TextControlImpl::SetSelectionColor(COLORREF color) {
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR;
    format.dwEffects = 0;
    format.crTextColor = color;
    SendMessageW(m_window, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

bool TextControlImpl::OnTab() {
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const CHARRANGE selection = Selection(m_window);
    const LONG firstLine = LineOf(m_window, selection.cpMin);
    const LONG lastLine = LineOf(m_window, selection.cpMax);
    const auto spaces = [](int count) { return std::u16string(static_cast<std::size_t>(std::max(count, 0)), u' '); };
    if (selection.cpMin == selection.cpMax || firstLine == lastLine) {
        const LONG column = selection.cpMin - LineStart(m_window, firstLine);
        if (!shift) {
            // One space at a time; the first replaces a selection.
            const int count = 4 - static_cast<int>(column % 4);
            for (int i = 0; i < count; ++i)
                Insert(u" ");
            return true;
        }
        if (selection.cpMin != selection.cpMax || column == 0)
            return true;
        const std::u16string line = LineText(m_window, firstLine);
        int run = 0;
        while (run < column && static_cast<std::size_t>(column - 1 - run) < line.size() &&
               line[static_cast<std::size_t>(column - 1 - run)] == u' ')
            ++run;
        const int wanted = column % 4 == 0 ? 4 : static_cast<int>(column % 4);
        const int count = std::min(wanted, run);
        if (count > 0) {
            Select(m_window, selection.cpMin - count, selection.cpMin);
            Insert(u"");
        }
        return true;
    }
    LONG added = 0;
    for (LONG line = lastLine; line >= firstLine; --line) {
        const std::u16string text = LineText(m_window, line);
        const int first = FirstNonSpace(text);
        std::u16string changed = text;
        if (!shift) {
            changed = (first < 0 ? spaces(4) : spaces(4 - first % 4)) + text;
        } else if (first >= 1) {
            const int remove = first % 4 == 0 ? 4 : first % 4;
            changed = text.substr(static_cast<std::size_t>(remove));
        }
        if (changed == text)
            continue;
        const LONG start = LineStart(m_window, line);
        Select(m_window, start, start + static_cast<LONG>(text.size()));
        Insert(changed);
        added += static_cast<LONG>(changed.size()) - static_cast<LONG>(text.size());
    }
    Select(m_window, selection.cpMin, selection.cpMax + added);
    return true;
}

} // namespace UI::impl
