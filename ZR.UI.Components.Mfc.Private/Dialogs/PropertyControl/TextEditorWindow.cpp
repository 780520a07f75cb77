// The text editor window of the shape view.

#include "TextEditorWindow.h"

#include <Core/Utf.h>
#include <UI/Theme.h>

namespace ZR::UI::Components::impl {

// Releases the members by hand: the button row goes before the main layout it was added to, and
// the label last. Once m_mainLayout is empty, the arrange handler from InitControls does nothing.
TextEditorWindowImpl::~TextEditorWindowImpl() {
    Text.clear();
    Validator = nullptr;
    m_font = nullptr;
    m_save.reset();
    m_cancel.reset();
    m_buttonRow.reset();
    m_mainLayout.reset();
    m_editor = nullptr;
    m_label.reset();
}

// The base call comes first because InitControls needs the finished window: it reads the DPI from
// it and uses m_window as the parent of the label and buttons.
void TextEditorWindowImpl::Create(const std::u16string& title, int width, int height) {
    WindowImpl::Create(title, width, height);
    InitControls();
}

void TextEditorWindowImpl::InitControls() {
    using namespace ::UI;
    // The font height grows with the DPI in whole pixels, rounded down: 14 at 96 DPI, 17 at 120
    // and 21 at 144.
    const int dpi = GetDpi();
    m_font = nullptr;
    ::UI::CreateFont(dpi * 14 / 96, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, u"Cascadia Mono", m_font.GetAddressOf());

    m_label.emplace(Static, m_window, u"Editor", 0, 0);
    // The 1 and 2 given to the buttons are the command numbers that the handlers at the end of
    // this method are registered for; change them together.
    m_save.emplace(Button, m_window, u"Save", 1, 0);
    m_cancel.emplace(Button, m_window, u"Cancel", 2, 0);

    m_editor = Core::MakeObject<::UI::impl::TextControlImpl>();
    m_editor->Create(this);
    if (m_editor->GetHandle() == nullptr)
        throw std::runtime_error("Window could not be created");
    m_editor->RemoveStyle(WS_HSCROLL);
    // Falls back to the editor's own font if the monospaced one has no handle. If that is missing
    // too, null is sent, which WM_SETFONT takes as the system font.
    HFONT font = m_font ? m_font->GetHandle() : nullptr;
    if (font == nullptr && m_editor->GetFont())
        font = m_editor->GetFont()->GetHandle();
    SendMessageW(m_editor->GetHandle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);

    SetDialogCode(0);

    m_buttonRow.emplace(Horizontal);
    (*m_buttonRow)->SetMargins(5, 2, 5, 2);
    (*m_buttonRow)->AddControlSized(m_save->GetPtr(), Scaled, 100);
    (*m_buttonRow)->AddControlSized(m_cancel->GetPtr(), Scaled, 100);
    // The rest of the row stays empty: the buttons sit at its left end.
    (*m_buttonRow)->AddLayout(Core::MakeObject<::UI::impl::EmptyLayoutImpl>());

    m_mainLayout.emplace(Control(Core::Ptr<WindowImpl>(this)), Vertical);
    (*m_mainLayout)->AddControlSized(m_label->GetPtr(), Scaled, 20);
    (*m_mainLayout)->AddControl(m_editor);
    (*m_mainLayout)->AddLayoutSized(*m_buttonRow, Scaled, 30);
    (*m_mainLayout)->Update();

    // Hidden entries take no room: once the window shows, its layout is made again.
    constexpr int kArrange = WM_APP + 1;
    // WM_SHOWWINDOW arrives before the window is visible, so an update made here would still find
    // hidden entries. Posting kArrange delays it until the message loop runs again.
    AddMessageHandler(WM_SHOWWINDOW, [](HWND window, WPARAM show, LPARAM, LRESULT&) {
        if (show != 0)
            PostMessageW(window, kArrange, 0, 0);
        return false;
    });
    AddMessageHandler(kArrange, [this](HWND, WPARAM, LPARAM, LRESULT& result) {
        if (m_mainLayout)
            (*m_mainLayout)->Update();
        result = 0;
        return true;
    });
    AddCommandHandler(1, [this] { Save(); });
    AddCommandHandler(2, [this] { Cancel(); });
}

// Empties the editor and then inserts, rather than setting the window text, so that the editor's
// text colour can be put on the inserted range. Text is stored first, so a cancelled edit leaves
// the passed text there. Create must have run, as the editor is used without a check.
void TextEditorWindowImpl::SetText(const std::string& text) {
    Text = text;
    HWND editor = m_editor.operator->()->GetHandle();
    const COLORREF color = m_editor->GetEditorTextColor();
    CHARRANGE all{0, m_editor->GetEndPosition()};
    SendMessageW(editor, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
    m_editor->SetSelectionColor(color);
    // FALSE keeps this replacement out of the undo list, so the user can't undo back to the
    // previous text.
    SendMessageW(editor, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u""));
    m_editor->SetSelectionColor(color);

    const LONG begin = m_editor->GetEndPosition();
    CHARRANGE caret{begin, begin};
    SendMessageW(editor, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    // The control puts the caret before its final mark: insert where it stands.
    CHARRANGE at{};
    SendMessageW(editor, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&at));
    const std::u16string wide = Core::Utf::ToUtf16(text);
    SendMessageW(editor, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
    const LONG end = m_editor->GetEndPosition();
    // Leaves the final mark out of the coloured range. With "abc" inserted at 0 and an end
    // position of 4, the range is 0 to 3; for an empty text it is 0 to 0.
    CHARRANGE inserted{at.cpMin, end - 1};
    SendMessageW(editor, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&inserted));
    m_editor->SetSelectionColor(color);
    CHARRANGE last{end, end};
    SendMessageW(editor, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&last));
}

// A refusal by Validator leaves the window open with Text and Cancelled as they were; without a
// Validator each text is accepted. Both results are set before WM_CLOSE, because SendMessageW
// handles the close before it returns.
void TextEditorWindowImpl::Save() {
    HWND editor = m_editor.operator->()->GetHandle();
    const int length = GetWindowTextLengthW(editor);
    // One extra unit makes room for the terminator that GetWindowTextW writes. The resize to the
    // returned count then drops it: for 5 characters the buffer goes from 6 units to 5.
    std::u16string buffer(static_cast<std::size_t>(length) + 1, u'\0');
    buffer.resize(static_cast<std::size_t>(GetWindowTextW(editor, buffer.data(), length + 1)));
    const std::string text = Core::Utf::ToUtf8(buffer);
    if (Validator && !Validator(text))
        return;
    Text = text;
    Cancelled = 0;
    SendMessageW(m_window, WM_CLOSE, 0, 0);
    m_modal = false;
}

// Sets the flag again in case an earlier Save on this object cleared it. Text isn't touched, so
// the edits still in the editor are dropped.
void TextEditorWindowImpl::Cancel() {
    Cancelled = 1;
    SendMessageW(m_window, WM_CLOSE, 0, 0);
    m_modal = false;
}

} // namespace ZR::UI::Components::impl
