/*
 * Declares the object behind a file mapping: construction does the opening and mapping, the
 * accessors then return what it stored, and Flush writes changes back.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Interfaces/IFileMapping.h>

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace Platform::Windows::IO {

// A whole file mapped with mmap. The object owns the descriptor and the view.
class FileMappingImpl final : public Core::impl::ObjectImpl<Platform::Interfaces::IFileMapping> {
public:
    FileMappingImpl(const std::string& path, std::uint64_t size, bool readOnly);

    void Flush(bool asynchronous, std::uint64_t from, std::uint64_t to, Core::IErrorCode** error) override;
    bool IsReadOnly() override { return ReadOnly; }
    // Also returns the view of a read-only mapping, where writing through the pointer faults.
    void* GetBuffer() override { return m_view; }
    const void* GetConstBuffer() override { return m_view; }
    std::uint64_t GetSize() override { return m_size; }

    const bool ReadOnly;

private:
    ~FileMappingImpl() override;
    void Close() noexcept;

    int m_file = -1;
    void* m_view = nullptr;
    std::uint64_t m_size = 0;
    // Kept from construction so that Unregister gets the same pair as Register.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_registered = false;
};

} // namespace Platform::Windows::IO
