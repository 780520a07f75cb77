#include "StorageWrappers.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Platform/Streams/Stream.h>

#include <stdexcept>

namespace ZR::Network::impl {

namespace {

// Sequential access is the flag value the platform's file creation takes for it.
constexpr std::uint32_t SequentialScan = 0x08000000u;

[[noreturn]] void Raise(const Core::Ptr<Core::IErrorCode>& error) {
    throw std::runtime_error(error.IsEmpty() ? std::string("Unknown error")
                                             : std::string(error->GetMessage(), error->GetLength()));
}

std::string TypeNameOf(Data::Interfaces::IProperties& properties, const std::string& name, bool interfaceType) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::Ptr<Core::IErrorCode> error;
    const bool read = interfaceType
                          ? properties.GetInterfaceType(name.c_str(), text.GetAddressOf(), error.GetAddressOf())
                          : properties.GetClassType(name.c_str(), text.GetAddressOf(), error.GetAddressOf());
    if (!read)
        Raise(error);
    return text.IsEmpty() ? std::string() : Data::String::ToStdString(text.GetRaw());
}

} // namespace

std::pair<Core::Ptr<Data::Interfaces::IArrayContainer>, Core::Ptr<Core::IErrorCode>>
ListDirectory(const std::string& folder, bool recursive) {
    Core::Ptr<Data::Interfaces::IArrayContainer> entries;
    Core::Ptr<Core::IErrorCode> error;
    if (!Platform::IO::ListDirectory(folder.c_str(), recursive, entries.GetAddressOf(), error.GetAddressOf()))
        return {nullptr, error.IsEmpty() ? Core::MakeError(Core::ErrorCodeStandard, "Listing failed") : error};
    return {entries, nullptr};
}

Platform::IO::FileResult TryOpenFile(const std::string& path, std::uint32_t access, std::uint32_t share,
                                     std::uint32_t disposition, std::uint32_t flags) {
    return Platform::IO::OpenOrCreateFile(path.c_str(), access, share, disposition, flags);
}

Core::Ptr<Platform::Interfaces::IFile> OpenFileChecked(const std::string& path, std::uint32_t access,
                                                       std::uint32_t share, std::uint32_t disposition,
                                                       std::uint32_t flags) {
    Platform::IO::FileResult opened = TryOpenFile(path, access, share, disposition, flags);
    if (opened.first.IsEmpty())
        Raise(opened.second);
    return std::move(opened.first);
}

Core::Ptr<Platform::Interfaces::ISynchrounousFile> OpenSynchronousFileChecked(const std::string& path,
                                                                              std::uint32_t access, std::uint32_t share,
                                                                              std::uint32_t disposition) {
    const Core::Ptr<Platform::Interfaces::IFile> file =
        OpenFileChecked(path, access, share, disposition, SequentialScan);
    auto* synchronous = dynamic_cast<Platform::Interfaces::ISynchrounousFile*>(file.GetRaw());
    if (synchronous == nullptr)
        Core::detail::ThrowCast(Core::TypeName<Platform::Interfaces::IFile>(),
                                " Desired Interface: ", Core::TypeName<Platform::Interfaces::ISynchrounousFile>());
    return Core::Ptr<Platform::Interfaces::ISynchrounousFile>(synchronous);
}

Core::Ptr<Platform::Interfaces::IStream> OpenFileStream(const std::string& path, std::uint32_t access,
                                                        std::uint32_t share) {
    const Core::Ptr<Platform::Interfaces::ISynchrounousFile> file =
        OpenSynchronousFileChecked(path, access, share, Platform::IO::OpenExisting);
    if (file.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::ISynchrounousFile>());
    return Platform::IO::CreateFileStream(file.GetRaw()).GetInterface();
}

Core::Ptr<Data::Interfaces::IArray> ComputeHash(Data::Interfaces::IHashing* hashing, const void* data,
                                                std::size_t length) {
    if (hashing == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IHashing>());
    Core::Ptr<Data::Interfaces::IArray> digest;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return hashing->Hash(data, length, digest.GetAddressOf(), error); });
    return digest;
}

void MergeFrom(Data::Properties& target, const Data::Properties& source) {
    Data::Interfaces::IProperties& into = *target.GetInterface();
    Data::Interfaces::IProperties& from = *source.GetInterface();
    for (const std::string& name : target.GetNames()) {
        if (!from.Exists(name.c_str()))
            continue;
        Core::Ptr<Core::IErrorCode> error;
        const std::int32_t sourceType = from.GetValueType(name.c_str(), error.GetAddressOf());
        const std::int32_t targetType = into.GetValueType(name.c_str(), error.GetAddressOf());
        if (sourceType != targetType || TypeNameOf(from, name, true) != TypeNameOf(into, name, true) ||
            TypeNameOf(from, name, false) != TypeNameOf(into, name, false))
            continue;
        // The stored value as it is: a required property without one is no error here.
        Data::Variant value;
        Core::CallChecked([&](Core::IErrorCode** failure) { return from.GetRawValue(name.c_str(), &value, failure); });
        if (Data::Structures::IsNullOrEmpty(value))
            continue;
        target.SetValue(name, value);
    }
}

} // namespace ZR::Network::impl
