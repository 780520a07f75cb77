#pragma once

#include <string_view>

namespace Tarsel::Modules {

// The start of the task paths the server writes into its command lines: two backslashes,
// the host of the server's file share (a setting of the installation) and one backslash.
std::string_view TaskFolderRoot() noexcept;

} // namespace Tarsel::Modules
