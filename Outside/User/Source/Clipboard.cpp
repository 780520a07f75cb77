// The clipboard's Win32 face over the back end's text clipboard.

#include "StandardControls.h"

#include <Outside/Resources/GlobalMemory.h>

#include <algorithm>

namespace Outside::User {
namespace {

struct ClipboardState {
    bool Open = false;
    HGLOBAL Given = nullptr; // the last block read out, freed when the clipboard is emptied or read again
};
thread_local ClipboardState t_clipboard;

void DropGiven() {
    if (t_clipboard.Given != nullptr)
        GlobalFree(t_clipboard.Given);
    t_clipboard.Given = nullptr;
}

} // namespace
} // namespace Outside::User

using namespace Outside::User;

extern "C" {

BOOL OpenClipboard(HWND owner) {
    if ((owner != nullptr && !IsWindow(owner)) || t_clipboard.Open)
        return FALSE;
    t_clipboard.Open = true;
    return TRUE;
}

BOOL CloseClipboard(void) {
    if (!t_clipboard.Open)
        return FALSE;
    t_clipboard.Open = false;
    return TRUE;
}

BOOL EmptyClipboard(void) {
    if (!t_clipboard.Open)
        return FALSE;
    DropGiven();
    SetClipboardText(u"");
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (!t_clipboard.Open || format != CF_UNICODETEXT || data == nullptr)
        return nullptr;
    const auto block = static_cast<HGLOBAL>(data);
    const SIZE_T bytes = GlobalSize(block);
    const auto* text = static_cast<const char16_t*>(GlobalLock(block));
    if (text == nullptr)
        return nullptr;
    // The text ends at its null, or at the end of the block.
    const std::size_t units = bytes / sizeof(char16_t);
    const std::size_t length = static_cast<std::size_t>(std::find(text, text + units, u'\0') - text);
    SetClipboardText(std::u16string(text, length));
    GlobalUnlock(block);
    GlobalFree(block);
    return data;
}

HANDLE GetClipboardData(UINT format) {
    if (!t_clipboard.Open || format != CF_UNICODETEXT)
        return nullptr;
    const std::u16string text = GetClipboardText();
    DropGiven();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (block == nullptr)
        return nullptr;
    auto* out = static_cast<char16_t*>(GlobalLock(block));
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    GlobalUnlock(block);
    t_clipboard.Given = block;
    return block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    return format == CF_UNICODETEXT && !GetClipboardText().empty() ? TRUE : FALSE;
}

} // extern "C"
