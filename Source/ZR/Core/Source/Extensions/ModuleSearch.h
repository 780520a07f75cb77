#pragma once

#include <ZR/Interfaces/IExtensionContext.h>

#include <filesystem>
#include <string>

namespace ZR::Extensions {

// Loads the extension libraries of a search folder (sub-folder X holding X.so) into the
// context, or the one library a path names, and writes the summary line.
void AddModulesFromPath(Interfaces::IExtensionContext* context, const char* folder, const char* reserved);

// Refuses a library that another user could have replaced: the file and every folder up
// to the search root must belong to root or the running user and be writable by neither
// group nor others, and the file must resolve beneath the root.
void CheckModuleIsTrusted(const std::filesystem::path& root, const std::filesystem::path& modulePath);

// Lower-case hexadecimal SHA-256 of a file's bytes.
std::string FileSha256(const std::filesystem::path& path);

} // namespace ZR::Extensions
