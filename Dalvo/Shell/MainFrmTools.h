#pragma once

// What the frame's command files share: string resources and the tools' file dialogs.

#include <Outside/Mfc/Afx.h>

#include <optional>
#include <string>

namespace DalvoFrame {

// The string resource, empty when there is none.
CString StringOf(UINT id);

// A tool's file: the chosen path in UTF-8, or none when the dialog was cancelled. No
// dialog of the tools has an owner window.
std::optional<std::string> ChooseFile(BOOL open, LPCTSTR extension, UINT filter);

} // namespace DalvoFrame
