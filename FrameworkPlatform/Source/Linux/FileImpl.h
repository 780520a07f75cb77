#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Interfaces/IFile.h>

#include <cstdint>
#include <type_traits>

namespace Platform::Windows::IO::impl {

// A file descriptor in a counted object; the descriptor is closed with the object.
template <class I>
class GenericFileImplT : public Core::impl::ObjectImpl<I> {
public:
    GenericFileImplT(int descriptor, std::uint32_t desiredAccess, std::uint32_t shareMode, std::uint64_t cachedSize);

    std::uint64_t GetSize(Core::IErrorCode** error) override;
    std::intptr_t GetHandle() override { return m_handle; }
    std::uint32_t GetAttributes(Core::IErrorCode** error) override;
    bool SetAttributes(std::uint32_t attributes, Core::IErrorCode** error) override;
    bool GetPath(Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    std::uint32_t GetDesiredAccess() override { return m_desiredAccess; }
    std::uint32_t GetShareMode() override { return m_shareMode; }

protected:
    ~GenericFileImplT() override;

    int m_handle;
    std::uint32_t m_desiredAccess;
    std::uint32_t m_shareMode;
    std::uint64_t m_cachedSize;
};

class GenericFileImpl final : public GenericFileImplT<Interfaces::IFile> {
public:
    using GenericFileImplT::GenericFileImplT;
};

// A file read and written at its own position.
class SyncFileImpl final : public GenericFileImplT<Interfaces::ISynchrounousFile> {
public:
    using GenericFileImplT::GenericFileImplT;

    std::uint32_t Read(void* buffer, std::uint64_t size, Core::IErrorCode** error) override;
    std::uint32_t Write(const void* buffer, std::uint64_t size, Core::IErrorCode** error) override;
    bool SetPosition(std::int64_t offset, Core::IErrorCode** error) override;
    bool SeekToEnd(Core::IErrorCode** error) override;
    std::uint64_t GetPosition(Core::IErrorCode** error) override;

private:
    std::uint64_t m_position = 0;
};

// The path the system holds for an open descriptor.
std::string PathOfDescriptor(int descriptor);

} // namespace Platform::Windows::IO::impl
