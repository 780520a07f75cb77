/*
 * Lets the user search a catalogue of coordinate systems and pick one by its code. Typing in the
 * filter runs a search whose result, m_codes, backs the list; the list asks for its cell texts row
 * by row, and selecting a row shows the definition and enables Ok. Finish stores the outcome,
 * which ShowModal turns into a code or nothing. The language has to be set before Create, because
 * captions are translated while the controls are made.
 */
#include "CrsPickerWindowImpl.h"

#include <Core/Utf.h>
#include <Outside/User/CommCtrl.h>
#include <UI/Theme.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/UI/Components/CrsPickerWindow.h>

#include <stdexcept>

namespace ZR::UI::Components {

namespace impl {

namespace {

// Fills both languages for each key. The rows hold English before Slovenian, and a key missing
// here would show up marked by TextTable::MarkMissing.
void FillTexts(TextTable& texts) {
    struct Row {
        const char* key;
        const char* english;
        const char* slovenian;
    };
    static const Row rows[] = {
        {"SelectProjection", "Select projection", "Izberi projekcijo"},
        {"Ok", "Ok", "V redu"},
        {"Cancel", "Cancel", "Prekliči"},
        {"Code", "Code", "Koda"},
        {"Name", "Name", "Ime"},
        {"Type", "Type", "Vrsta"},
        {"Error", "<Error>", "<Napaka>"},
        {"Geographic", "Geographic", "Geografski KS"},
        {"Geocentric", "Geocentric", "Geocentrični KS"},
        {"Projected", "Projected", "Projeciran KS"},
        {"Unknown", "Unknown", "Neznano"},
        {"Projection", "Projection", "Projekcija"},
    };
    for (const Row& row : rows) {
        texts.Set(row.key, "en", row.english);
        texts.Set(row.key, "sl", row.slovenian);
    }
}

// Private message in the range from WM_APP, which Windows leaves to applications.
constexpr UINT ArrangeMessage = WM_APP + 1;

std::u16string Wide(const std::string& text) { return Core::Utf::ToUtf16(text); }

} // namespace

CrsPickerWindowImpl::CrsPickerWindowImpl() {
    FillTexts(m_texts);
    ZR::Interfaces::IEpsg* catalogue = nullptr;
    // Adopt takes over the reference the factory returned, so it must not be released here as
    // well.
    if (ZRSpatialProjection_CreateDefaultEpsg(&catalogue, nullptr))
        m_catalogue = Core::Ptr<ZR::Interfaces::IEpsg>::Adopt(catalogue);
}

CrsPickerWindowImpl::~CrsPickerWindowImpl() = default;

// A TextTable takes its language only at construction, so a new table is built and the entries are
// copied into it. Captions already created keep their old language, while cell texts are
// translated at each request.
void CrsPickerWindowImpl::SetLanguage(const std::string& language) {
    TextTable texts(language);
    texts.Entries() = m_texts.Entries();
    m_texts = std::move(texts);
}

const Core::Ptr<ZR::Interfaces::IEpsg>& CrsPickerWindowImpl::GetCatalogue() const { return m_catalogue; }

void CrsPickerWindowImpl::Create(const std::u16string& title, int width, int height) {
    ::UI::impl::WindowImpl::Create(title, width, height);
    // Needs the window made by the base call, as the controls are its children. The list gets its
    // first rows through the same path as a typed filter.
    InitControls();
    FilterEntries("");
}

void CrsPickerWindowImpl::InitControls() {
    const int dpi = GetDpi();
    ::UI::IFont* font = nullptr;
    // The height of 14 is scaled with the DPI: at 144 it is 21. A font handed out despite a
    // failure is released before the throw.
    if (!::UI::CreateFont(14 * dpi / 96, 0, 0, 0, FW_DONTCARE, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, u"Cascadia Mono", &font)) {
        if (font != nullptr)
            font->Release();
        throw std::runtime_error("Failed to create a font!");
    }
    m_monospace = Core::Ptr<::UI::IFont>::Adopt(font);

    m_label.emplace(::UI::Static, m_window, Wide(m_texts.Translate("SelectProjection")), 0, 0);
    m_filter.emplace(::UI::Edit, m_window, u"", FilterId, WS_TABSTOP | ES_AUTOHSCROLL);
    m_list = Core::MakeObject<::UI::impl::ListViewImpl>();
    // LVS_OWNERDATA makes the list virtual: it stores no rows, only the count that FilterEntries
    // sets, and gets its texts from ItemText. A large catalogue therefore needs no list items of
    // its own.
    m_list->Create(ListId, this, WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_REPORT, 0,
                   0, 0, 0);
    m_list->SetExtendedStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    m_ok.emplace(::UI::CreateButton(m_texts.Translate("Ok"), ::UI::Control(Core::Ptr<IControl>(this)), IDOK));
    m_cancel.emplace(
        ::UI::CreateButton(m_texts.Translate("Cancel"), ::UI::Control(Core::Ptr<IControl>(this)), IDCANCEL));
    // Nothing to confirm until a system is selected.
    EnableWindow(m_ok->GetHandle(), FALSE);
    m_definition = Core::MakeObject<::UI::impl::TextControlImpl>();
    m_definition->Create(this);
    m_definition->AddStyle(WS_HSCROLL);
    // Read-only stops typing but not AppendText, which fills in the definition.
    SendMessageW(m_definition->GetHandle(), EM_SETREADONLY, TRUE, 0);
    m_definition->SetFont(m_monospace.GetRaw());

    ::UI::StackLayout buttons(::UI::Horizontal);
    buttons->AddWindowSized(m_ok->GetHandle(), ::UI::Scaled, 100);
    buttons->AddWindowSized(m_cancel->GetHandle(), ::UI::Scaled, 100);
    buttons->SetMargins(5, 2, 5, 2);
    m_layout.emplace(::UI::Control(Core::Ptr<IControl>(this)), ::UI::Vertical);
    (*m_layout)->AddWindowSized(m_label->GetHandle(), ::UI::Scaled, 20);
    (*m_layout)->AddWindowSized(m_filter->GetHandle(), ::UI::Scaled, 25);
    (*m_layout)->AddWindow(m_list->GetHandle());
    (*m_layout)->AddWindowSized(m_definition->GetHandle(), ::UI::Scaled, 200);
    (*m_layout)->AddLayoutSized(buttons, ::UI::Scaled, 30);
    (*m_layout)->SetMargins(3, 3, 3, 3);
    (*m_layout)->Update();

    // Hidden entries take no room: arrange again once the window shows.
    AddMessageHandler(WM_SHOWWINDOW, [this](HWND, WPARAM wParam, LPARAM, LRESULT&) {
        if (wParam != 0 && m_layout)
            PostMessageW(m_window, ArrangeMessage, 0, 0);
        return false;
    });
    AddMessageHandler(ArrangeMessage, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        (*m_layout)->Update();
        return true;
    });
    // The value 0 means confirmed and 1 means cancelled; ShowModal relies on this.
    AddCommandHandler(IDOK, [this] { Finish(0); });
    AddCommandHandler(IDCANCEL, [this] { Finish(1); });
    ::UI::impl::ListViewImpl& list = *m_list;
    list.AddColumn(m_texts.Translate("Code"), 50);
    list.AddColumn(m_texts.Translate("Name"), 350);
    list.AddColumn(m_texts.Translate("Type"), 100);
    list.SetItemTextProvider([this](int column, const std::string&, int row) -> std::optional<std::string> {
        return ItemText(column, row);
    });
    list.AddItemSelectionEvent(
        [this](int, const std::string&, int row, ::UI::ItemSelectionState state) { OnSelectionChanged(row, state); });
    AddMessageHandler(WM_COMMAND, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        // Notifications from all child controls arrive here, so the code, the id and the handle
        // must all match the filter box. Each change of its text starts a new search.
        if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == FilterId &&
            reinterpret_cast<HWND>(lParam) == m_filter->GetHandle())
            FilterEntries(Core::Utf::ToUtf8((*m_filter)->GetText()));
        return false;
    });
}

void CrsPickerWindowImpl::Finish(std::int32_t result) {
    // Ok counts only with a pick; the button is disabled until then.
    if (result == 0 && m_selectedCode == 0)
        return;
    // Stored before the window closes, so the result is in place once the modal loop ends.
    // SendMessageW returns only after WM_CLOSE has been handled, and m_modal is cleared after
    // that.
    m_result = result;
    SendMessageW(m_window, WM_CLOSE, 0, 0);
    m_modal = false;
}

void CrsPickerWindowImpl::FilterEntries(const std::string& text) {
    // Loaded on first use, also when systems were added before: those stay listed.
    if (!m_loaded)
        m_loaded = m_catalogue->LoadCatalogue();
    // The codes are replaced before the count is set, because the list may ask for rows at once
    // and ItemText looks them up in m_codes.
    m_codes = m_catalogue->SearchCatalogue(text.c_str());
    if (m_list)
        m_list->SetItemCount(static_cast<int>(m_codes.size()));
}

// Supplies one cell of the virtual list: column 0 is the code, 1 the description and 2 the kind.
// Rows outside m_codes, other columns and systems that cannot be created give the "Error" text.
std::string CrsPickerWindowImpl::ItemText(int column, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_codes.size())
        return m_texts.Translate("Error");
    const std::int32_t code = m_codes[static_cast<std::size_t>(row)];
    // Answered before the system is created, since the code alone is enough.
    if (column == 0)
        return std::to_string(code);
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    if (column > 2 || !m_catalogue->CreateCrs(code, crs.GetAddressOf()) || !crs)
        return m_texts.Translate("Error");
    if (column == 1)
        return crs->GetDescription();
    switch (crs->GetKind()) {
    case ZR::Interfaces::ICrs::Projected: return m_texts.Translate("Projected");
    case ZR::Interfaces::ICrs::Geographic: return m_texts.Translate("Geographic");
    case ZR::Interfaces::ICrs::Geocentric: return m_texts.Translate("Geocentric");
    default: return m_texts.Translate("Unknown");
    }
}

void CrsPickerWindowImpl::OnSelectionChanged(int row, ::UI::ItemSelectionState state) {
    // Cleared before any check, so the old definition also disappears on a deselection or when the
    // system cannot be created.
    m_definition->Clear();
    // A deselection (a new filter among them) keeps the last pick.
    if (state != ::UI::Selected || row < 0 || static_cast<std::size_t>(row) >= m_codes.size())
        return;
    const std::int32_t code = m_codes[static_cast<std::size_t>(row)];
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    if (!m_catalogue->CreateCrs(code, crs.GetAddressOf()) || !crs)
        return;
    const COLORREF text = ::UI::IsDarkMode() ? RGB(223, 223, 223) : RGB(0, 0, 0);
    const COLORREF heading = RGB(240, 112, 32), section = RGB(112, 208, 13);
    m_definition->AppendText(Wide(m_texts.Translate("Projection") + ": " + std::to_string(crs->GetSrsId()) + " (" +
                                  crs->GetDescription() + ")\r\n"),
                             heading);
    m_definition->AppendText(u"[Proj4]\r\n", section);
    m_definition->AppendText(Wide(crs->GetProj4()), text);
    m_definition->AppendText(u"\r\n[OGC WKT]\r\n", section);
    m_definition->AppendText(Wide(crs->GetWkt()), text);
    m_definition->AppendText(u"\r\n", text);
    // Set only once the system has been created and its definition shown. A row that fails earlier
    // leaves the previous pick in place, and Ok stays as it was.
    m_selectedCode = code;
    EnableWindow(m_ok->GetHandle(), TRUE);
}

// This and the handle getters below return null until Create has made the controls.
HWND CrsPickerWindowImpl::GetFilterHandle() const { return m_filter ? m_filter->GetHandle() : nullptr; }
HWND CrsPickerWindowImpl::GetListHandle() const { return m_list ? m_list->GetHandle() : nullptr; }
HWND CrsPickerWindowImpl::GetDefinitionHandle() const { return m_definition ? m_definition->GetHandle() : nullptr; }
HWND CrsPickerWindowImpl::GetOkHandle() const { return m_ok ? m_ok->GetHandle() : nullptr; }
HWND CrsPickerWindowImpl::GetCancelHandle() const { return m_cancel ? m_cancel->GetHandle() : nullptr; }

} // namespace impl

CrsPickerWindow::CrsPickerWindow() : m_impl(Core::MakeObject<impl::CrsPickerWindowImpl>()) {}
CrsPickerWindow::~CrsPickerWindow() = default;
// Copies share the same window object, so a language or a pick set through one is seen through the
// others.
CrsPickerWindow::CrsPickerWindow(const CrsPickerWindow&) noexcept = default;
CrsPickerWindow& CrsPickerWindow::operator=(const CrsPickerWindow&) noexcept = default;

impl::CrsPickerWindowImpl& CrsPickerWindow::Impl() const { return *m_impl.operator->(); }

void CrsPickerWindow::SetLanguage(const std::string& language) const { Impl().SetLanguage(language); }

// Goes straight to the catalogue, which exists from construction, so systems can be added before
// Create. The list shows them at its next search.
bool CrsPickerWindow::AddCrs(ZR::Interfaces::ICrs* crs, std::int32_t flags) const {
    return Impl().GetCatalogue()->AddToCatalogue(crs, flags);
}

void CrsPickerWindow::Create(const std::u16string& title, int width, int height) const {
    Impl().Create(title, width, height);
}

std::optional<std::int32_t> CrsPickerWindow::ShowModal() const {
    impl::CrsPickerWindowImpl& window = Impl();
    window.ShowModal(false, false);
    // Both checks are needed: a user who picks a row and then cancels leaves a code behind with a
    // result of 1. Code 0 stands for no pick.
    if (window.GetResult() != 0 || window.GetSelectedCode() == 0)
        return std::nullopt;
    return window.GetSelectedCode();
}

} // namespace ZR::UI::Components
