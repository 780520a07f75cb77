#pragma once

// Answers the shell's dialogs in tests: the steps run inside the dialog's modal loop and
// work its controls as a person would.

#include <Outside/Shell/ShObjIdl.h>

#include <functional>
#include <string>
#include <vector>

namespace ShellTesting {

class DialogScript {
public:
    explicit DialogScript(std::function<void(HWND)> steps) : m_steps(std::move(steps)) {
        ZRShell_SetDialogResponder(&DialogScript::Run, this);
    }
    ~DialogScript() { ZRShell_SetDialogResponder(nullptr, nullptr); }
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    int Runs() const { return m_runs; }

private:
    static void Run(HWND dialog, void* data) {
        auto* self = static_cast<DialogScript*>(data);
        ++self->m_runs;
        self->m_steps(dialog);
    }
    std::function<void(HWND)> m_steps;
    int m_runs = 0;
};

inline std::u16string TextOf(HWND window) {
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

inline std::u16string Text(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }

// The entries of one of the dialog's list boxes.
inline std::vector<std::u16string> Items(HWND dialog, int id) {
    HWND list = GetDlgItem(dialog, id);
    std::vector<std::u16string> items;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::u16string item(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), u'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        items.push_back(item);
    }
    return items;
}

inline void Type(HWND dialog, const std::u16string& text) {
    SetWindowTextW(GetDlgItem(dialog, ZRSHELL_ID_NAME), text.c_str());
}

// Selects an entry of a list box (or the type list) as a click does, with its notification.
inline void Choose(HWND dialog, int id, int index, bool doubleClick = false) {
    HWND control = GetDlgItem(dialog, id);
    const bool types = id == ZRSHELL_ID_TYPES;
    SendMessageW(control, types ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    const WORD code = types ? CBN_SELCHANGE : doubleClick ? LBN_DBLCLK : LBN_SELCHANGE;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

inline void Press(HWND dialog, int button) { SendMessageW(GetDlgItem(dialog, button), BM_CLICK, 0, 0); }

} // namespace ShellTesting
