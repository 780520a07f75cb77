#include <Tarsel/Modules/TaskFolderRoot.h>

// The host is set when the program is configured for an installation.
#ifndef TARSEL_TASK_FOLDER_HOST
#define TARSEL_TASK_FOLDER_HOST "tarsel"
#endif

namespace Tarsel::Modules {

std::string_view TaskFolderRoot() noexcept {
    static constexpr std::string_view root = "\\\\" TARSEL_TASK_FOLDER_HOST "\\";
    return root;
}

} // namespace Tarsel::Modules
