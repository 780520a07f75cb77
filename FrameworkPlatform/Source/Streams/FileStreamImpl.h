#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IFile.h>
#include <Platform/Interfaces/IStream.h>

#include <string>

namespace Platform::IO::impl {

// A stream over an open file: position, length and rights are the file's own.
class FileStreamImpl final : public Core::impl::ObjectImpl<Interfaces::IStream> {
public:
    explicit FileStreamImpl(Core::Ptr<Interfaces::ISynchrounousFile> file);

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t GetPosition(Core::IErrorCode** error) override;
    bool SetPosition(std::uint64_t position, Core::IErrorCode** error) override;
    std::uint64_t GetLength(Core::IErrorCode** error) override;
    bool SetLength(std::uint64_t length, Core::IErrorCode** error) override;
    bool CanSeek() override;
    bool CanRead() override;
    bool CanWrite() override;
    bool IsEof() override;

private:
    ~FileStreamImpl() override = default;
    [[noreturn]] void ThrowForPath(const char* format);
    void MovePosition(std::uint64_t position);

    Core::Ptr<Interfaces::ISynchrounousFile> m_file;
};

// The path an open file reports; empty when it cannot tell.
std::string PathOfFile(Interfaces::IFile* file);

} // namespace Platform::IO::impl
