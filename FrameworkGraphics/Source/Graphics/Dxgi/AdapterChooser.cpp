/*
 * Shows a modal window listing the adapters with their names and memory, and returns the index of
 * the row the user settled on. The window, list, buttons and layouts are locals, and the event
 * handlers capture locals by reference, so everything they touch lives until ShowModal returns.
 * The handlers only store a row in chosen and close the window; the value is returned afterwards.
 */
#include "AdapterChooser.h"

#include <Core/StringFormat.h>
#include <Core/Utf.h>
#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/ListView.h>
#include <UI/Window.h>

#include <optional>
#include <string>

namespace Graphics::impl {

namespace {

// The adapter's wide name (one code point a unit) in UTF-8.
std::string NameOf(IGraphicsAdapter* adapter) {
    std::string out;
    for (const wchar_t* name = adapter->GetDescription(); name != nullptr && *name != 0; ++name)
        Core::Utf::AppendUtf8(out, static_cast<char32_t>(*name));
    return out;
}

} // namespace

// A result of -1 covers closing the window, "Use default" and "Select" with no row selected.
// Otherwise the result indexes adapters, because rows are shown in the vector's order.
int ChooseAdapter(const std::vector<IGraphicsAdapter*>& adapters) {
    UI::Window window(u"Select GPU", 400, 200);
    UI::impl::WindowImpl* frame = window.operator->();
    // Shown before the layout: a layout leaves out what is not visible.
    frame->Show(SW_SHOW);
    // The enumerator UI::ListView hides the class of that name.
    class UI::ListView list(frame->NextControlId(), frame, 0, 0, 0, 0, LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP);
    // With single selection the first selected row is the only one, which the Select handler
    // counts on.
    list->AddStyle(LVS_SINGLESEL);
    UI::HwndControl select(UI::Button, frame->GetHandle(), u"Select", 1, 0);
    UI::HwndControl useDefault(UI::Button, frame->GetHandle(), u"Use default", 2, 0);

    UI::StackLayout buttons(UI::Horizontal);
    buttons->SetMargins(3, 3, 3, 3);
    buttons->AddWindow(select.GetHandle());
    buttons->AddWindow(useDefault.GetHandle());
    UI::StackLayout root(window, UI::Vertical);
    root->AddWindow(list.GetHandle());
    root->AddLayoutSized(buttons, UI::Scaled, 35);
    root->Update();

    list->AddColumn("Device", 300);
    list->AddColumn("GPU Memory", 100);
    SendMessageW(list.GetHandle(), LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_AUTOSIZECOLUMNS | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    // The list gets just a row count here; the cell texts come from the provider below, which
    // answers nullopt for rows or columns it does not know.
    list->SetItemCount(static_cast<int>(adapters.size()));
    list->SetItemTextProvider([&adapters](int column, const std::string&, int row) -> std::optional<std::string> {
        if (row < 0 || static_cast<std::size_t>(row) >= adapters.size())
            return std::nullopt;
        IGraphicsAdapter* adapter = adapters[static_cast<std::size_t>(row)];
        if (column == 0)
            return NameOf(adapter);
        if (column == 1) {
            // Both sizes become double before they are added, so the sum cannot overflow an
            // integer. 8 GiB dedicated and 16 GiB shared show as "24.0 GB".
            const double bytes = static_cast<double>(adapter->GetDedicatedVideoMemory()) +
                                 static_cast<double>(adapter->GetSharedSystemMemory());
            return Core::StringFormat("%.1f GB", bytes / 1024.0 / 1024.0 / 1024.0);
        }
        return std::nullopt;
    });

    int chosen = -1;
    list->AddItemDoubleClickedEvent([&chosen, frame](int, const std::string&, int row) {
        chosen = row;
        frame->Close();
    });
    frame->AddCommandHandler(1, [&chosen, frame, &list] {
        const std::vector<int> rows = list->GetSelectedItems();
        if (!rows.empty())
            chosen = rows.front();
        frame->Close();
    });
    frame->AddCommandHandler(2, [frame] { frame->Close(); });
    frame->ShowModal(false, false);
    return chosen;
}

} // namespace Graphics::impl
