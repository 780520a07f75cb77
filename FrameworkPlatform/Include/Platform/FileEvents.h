#pragma once

#include <Core/IErrorCode.h>
#include <Platform/Interfaces/IFileEvents.h>

#include <cstdint>

namespace Platform::IO {

// The change action of a file event.
enum class Event : int { Added = 1, Removed = 2, Modified = 3, OldName = 4, NewName = 5 };

// Notify-filter bits of a watch.
inline constexpr int NotifyChangeFileName = 0x1;
inline constexpr int NotifyChangeDirName = 0x2;
inline constexpr int NotifyChangeAttributes = 0x4;
inline constexpr int NotifyChangeSize = 0x8;
inline constexpr int NotifyChangeLastWrite = 0x10;
inline constexpr int NotifyChangeLastAccess = 0x20;
inline constexpr int NotifyChangeCreation = 0x40;
inline constexpr int NotifyChangeSecurity = 0x100;

// Error code given to the error handler when the system dropped events: the owner rescans.
inline constexpr std::int32_t NotifyEnumDir = 1022;

bool CreateFileEvents(Interfaces::IFileEvents** out, Core::IErrorCode** error);

} // namespace Platform::IO
