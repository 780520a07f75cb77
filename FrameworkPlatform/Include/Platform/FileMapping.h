#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Interfaces/IFileMapping.h>

#include <cstdint>
#include <string_view>

namespace Platform::IO {

// Maps a whole file (size 0: the file's own size). A read-only mapping never creates the file.
bool CreateFileMapping(Data::Interfaces::IString* path, std::uint64_t size, bool readOnly,
                       Interfaces::IFileMapping** out, Core::IErrorCode** error);

// True while some mapping of this process holds the file the path names.
bool IsFileMapped(const char* path) noexcept;

// Read-only mapping of the whole file; throws on failure.
inline Core::Ptr<Interfaces::IFileMapping> OpenFileMapping(std::string_view path) {
    Core::Ptr<Data::Interfaces::IString> text;
    Data_CreateString(text.GetAddressOf());
    if (!text)
        throw std::runtime_error("Could not create string");
    text->SetUtf8(path.data(), path.size());
    Core::Ptr<Interfaces::IFileMapping> mapping;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return CreateFileMapping(text.GetRaw(), 0, true, mapping.GetAddressOf(), error);
    });
    return mapping;
}

} // namespace Platform::IO
