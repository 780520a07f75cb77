#pragma once

#include <Core/Ptr.h>
#include <Platform/Interfaces/IConsole.h>

namespace Platform::Console {

// A console over a file descriptor (standard error unless told otherwise) that
// colours text with ANSI true-colour sequences.
Core::Ptr<Interfaces::IConsole> CreateDescriptorConsole(int descriptor = 2);

} // namespace Platform::Console
