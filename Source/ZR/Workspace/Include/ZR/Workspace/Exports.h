#pragma once

// The exported functions of ZR.Workspace. Each returns false on failure and reports it
// through the last parameter; a result out-parameter must be non-null and empty.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Structures/Uuid.h>
#include <ZR/Interfaces/IWorkspaceManager.h>

#include <cstdint>

// Modes of ZRWorkspace_CreateOnFilesystem.
inline constexpr std::int32_t ZRWorkspace_ModeRead = 0;
inline constexpr std::int32_t ZRWorkspace_ModeReadWrite = 1;

// A new empty workspace in memory under the identifier, without a folder.
ZR_EXPORT bool ZRWorkspace_CreateInMemory(const ::Data::Structures::_UUID* id, ZR::Interfaces::IWorkspaceManager** out,
                                          Core::IErrorCode** error);

// The workspace database file at the path (UTF-8). Mode 0 reads an existing file and
// never writes it; mode 1 reads and writes it, creating the file when missing. A
// database that holds no workspace yet gets one under the identifier (in mode 0 only
// in memory). The workspace's folder is the folder of the file.
ZR_EXPORT bool ZRWorkspace_CreateOnFilesystem(const ::Data::Structures::_UUID* id, const char* path, std::int32_t mode,
                                              ZR::Interfaces::IWorkspaceManager** out, Core::IErrorCode** error);

// Installs this installation's workspace secret in the workspace; it encrypts the
// secret values of the workspace's property sets. The secret is made once per user
// (random, in a file only the user can read under $XDG_CONFIG_HOME) and is never
// handed out or logged. The error out-parameter may be null.
ZR_EXPORT bool ZRWorkspace_GenerateDefaultSecret(ZR::Interfaces::IWorkspaceManager* manager, Core::IErrorCode** error);

// Does nothing: the library writes to the one application logger.
ZR_EXPORT void ZRWorkspace_SetLogger(void* logger);
