/*
 * Builds and runs the dialogs' common window, and holds small helpers for dates, links and names.
 * A dialog starts with CreatePlanningWindow, adds controls and buttons to the root layout it
 * returns, and ends in RunModal, which blocks until the window closes. The entries stack in the
 * order they are added, so the calls fix the look of the dialog. The only state shared between
 * dialogs is the modal hook, which SetModalHook writes and RunModal reads.
 */
#include "PlanningWindow.h"

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Core/Utf.h>
#include <Outside/Shell/ShellApi.h>
#include <Platform/Http/Url.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

namespace Arb::Controls::impl {

namespace {

// Returns a reference to a function-local static, so setter and reader use the same object and it
// exists before its first use, whichever comes first.
std::function<void(UI::impl::WindowImpl&)>& ModalHook() {
    static std::function<void(UI::impl::WindowImpl&)> hook;
    return hook;
}

} // namespace

Geometry::Color4<float> Rgb(int red, int green, int blue) { return Geometry::Color4<float>::FromRgb(red, green, blue); }

Core::Ptr<UI::impl::WindowClassImpl> CreateDialogClass(const std::u16string& name) {
    // Without the application's icon resource the class takes the system's application icon.
    return Core::MakeObject<UI::impl::WindowClassImpl>(name, Core::Ptr<Core::IObject>());
}

PlanningWindow CreatePlanningWindow(const Core::Ptr<UI::impl::WindowClassImpl>& windowClass, const UI::Control& parent,
                                    const std::u16string& title, int width, int height) {
    // The owner is checked before the window exists: nothing of the dialog is ever shown.
    auto* owner = Core::PtrCast<UI::impl::WindowImpl>(parent.Get());
    HWND ownerHandle = owner->GetHandle();
    // The null test comes first because the later tests need a real handle. A child window is
    // refused since Windows lets only overlapped or pop-up windows own another window.
    if (ownerHandle == nullptr || !IsWindow(ownerHandle) || (GetWindowLongPtrW(ownerHandle, GWL_STYLE) & WS_CHILD) != 0)
        throw std::runtime_error("The owner of a dialog must be a top-level window");
    auto window = Core::MakeObject<UI::impl::WindowImpl>();
    window->Create(windowClass, title, width, height);
    window->CenterOver(owner);
    window->RemoveStyle(WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    // For a top-level window this index sets the owner, not a parent: the dialog stays above the
    // owner and is hidden when the owner is minimized. It needs the handle, so it follows Create.
    SetWindowLongPtrW(window->GetHandle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(ownerHandle));
    UI::StackLayout root(UI::Control(window), UI::Vertical);
    root->SetMargins(5, 5, 5, 5);
    return PlanningWindow{window, root};
}

UI::HwndControl AddButton(PlanningWindow& window, std::vector<UI::HwndControl>& buttons, const std::string& text,
                          int id) {
    UI::HwndControl button = UI::CreateButton(text, window.AsControl(), id);
    if (id == 2) {
        // The handler is registered on the very window it closes. A raw pointer avoids the window
        // holding a counted reference to itself.
        UI::impl::WindowImpl* frame = window.Window.operator->();
        window->AddCommandHandler(2, [frame] { frame->Close(); });
    }
    // The vector records the order of the calls, and AddButtonRow places the buttons in that same
    // order.
    buttons.push_back(button);
    return button;
}

void AddButtonRow(PlanningWindow& window, const std::vector<UI::HwndControl>& buttons) {
    UI::StackLayout row(UI::Horizontal);
    row->SetMargins(5, 5, 5, 5);
    for (const UI::HwndControl& button : buttons)
        row->AddWindow(button.GetHandle());
    window.Root->AddLayoutSized(row, UI::Scaled, 60);
}

class UI::ListView CreateReportList(PlanningWindow& window) {
    // The enumerator UI::ListView hides the class of that name.
    return {
        window->NextControlId(), window.Window.operator->(), 0, 0, 0, 0, WS_TABSTOP | LVS_SHOWSELALWAYS | LVS_REPORT};
}

namespace {

UINT StateOf(HWND list, int row, UINT mask) {
    return static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), static_cast<LPARAM>(mask)));
}

// Changes only the bits in the mask and leaves the row's other state alone. LVM_SETITEMSTATE takes
// row -1 as all rows.
void SetState(HWND list, int row, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The check box is a state image with a one-based index stored from bit 12 up: index 1 gives
// 0x1000 for unchecked, index 2 gives 0x2000 for checked.
constexpr UINT Checked = INDEXTOSTATEIMAGEMASK(2), Unchecked = INDEXTOSTATEIMAGEMASK(1);

} // namespace

// Installs two mirrored handlers, one from selection to check and one from check to selection.
// They share one flag through a shared_ptr, because both outlive this call. SendMessageW returns
// only after the list has handled the change, so the echo arrives while the flag is still set.
void FollowSelectionWithChecks(class UI::ListView& list) {
    HWND handle = list.GetHandle();
    // Row -1 stands for every row. The echo of a change made here is not followed again.
    auto following = std::make_shared<bool>(false);
    list->AddItemSelectionEvent([handle, following](int, const std::string&, int row, UI::ItemSelectionState state) {
        const UINT wanted = state == UI::Selected ? Checked : Unchecked;
        // A single row is skipped when it already has the wanted state. Row -1 has no one state to
        // compare, so it is written every time.
        if (*following || (row >= 0 && StateOf(handle, row, LVIS_STATEIMAGEMASK) == wanted))
            return;
        *following = true;
        SetState(handle, row, wanted, LVIS_STATEIMAGEMASK);
        *following = false;
    });
    list->SetItemCheckedHandler([handle, following](int row, bool checked) {
        const UINT wanted = checked ? LVIS_SELECTED : 0;
        if (*following || (row >= 0 && (StateOf(handle, row, LVIS_SELECTED) & LVIS_SELECTED) == wanted))
            return true;
        *following = true;
        SetState(handle, row, wanted, LVIS_SELECTED);
        *following = false;
        return true;
    });
}

void SetRows(class UI::ListView& list, int count, const std::function<int(int row)>& groupOf) {
    list->SetItemGroupProvider(groupOf);
    // The count comes before the loop because a group can only be given to a row that exists. Each
    // message carries just the group id, so nothing else of the row changes.
    list->SetItemCount(count);
    for (int row = 0; row < count; ++row) {
        LVITEMW item{};
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        item.iGroupId = groupOf(row);
        SendMessageW(list.GetHandle(), LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void AddEntry(PlanningWindow& window, HWND control, int fixedHeight) {
    if (fixedHeight > 0)
        window.Root->AddWindowSized(control, UI::Scaled, fixedHeight);
    else
        window.Root->AddWindowSized(control, UI::Weight, 1);
}

void ShowError(HWND dialog, const std::string& message) {
    MessageBoxW(dialog, Core::Utf::ToUtf16(message).c_str(), u"Napaka", MB_ICONERROR);
}

void RunModal(PlanningWindow& window, bool alertable) {
    // The layout leaves out what is not visible: it is arranged once the window shows.
    window->Show(SW_SHOW);
    window.Root->Update();
    // The hook sees a window that is already visible and arranged, but whose loop has not begun.
    // An empty function tests false and is skipped.
    if (const auto& hook = ModalHook())
        hook(*window.Window);
    window->ShowModal(alertable, alertable);
}

std::string DateText(const Data::DateTime& date) {
    if (date.IsEmpty())
        return {};
    char text[32];
    // Zero padding makes 7 March 2024 "2024-03-07", so four-digit years sort as text in date
    // order.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->GetYear(), date->GetMonth(), date->GetDay());
    return text;
}

bool IsOpenableUrl(const std::string& url) {
    // The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC4 would be negative and
    // be refused as a control character.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F || c == ' ')
            return false;
    const auto pieces = Platform::Network::SplitUrl(url);
    if (!pieces)
        return false;
    // Lower case first, so "HTTPS" passes as "https" does, while a scheme such as "file" is
    // refused.
    const std::string scheme = Core::ToLower(pieces->Scheme);
    if (scheme != "http" && scheme != "https")
        return false;
    const std::optional<std::string_view> host = Platform::Network::AuthorityHost(pieces->Authority);
    return host && !host->empty();
}

void OpenProtocolUrl(const std::optional<std::string>& url) {
    // An activity without a link is normal and leaves quietly; only a link that is present but
    // refused is logged.
    if (!url || url->empty())
        return;
    if (!IsOpenableUrl(*url)) {
        Platform::Logger::Log(Platform::Logger::LevelWarn, "Arb::Controls::OpenProtocolUrl", "PlanningWindow.cpp",
                              __LINE__, ("Protocol link not opened, not a web address: " + *url).c_str());
        return;
    }
    const std::u16string target = Core::Utf::ToUtf16(*url);
    ShellExecuteW(nullptr, u"open", target.c_str(), nullptr, nullptr, SW_SHOW);
}

void SetModalHook(std::function<void(UI::impl::WindowImpl&)> hook) { ModalHook() = std::move(hook); }

std::string PlanningArchiveName(int day, int month, int year) {
    // Day and month are not padded: 5, 3 and 2024 give "5.3.2024 Podatkovni arhiv".
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year) + " Podatkovni arhiv";
}

} // namespace Arb::Controls::impl
