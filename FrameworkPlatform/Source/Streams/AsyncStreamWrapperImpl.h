#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>
#include <string>

namespace Platform::IO::impl {

// What the completions of one Read report back to the waiting caller.
class AsyncStreamWrapperContextImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    std::uint64_t BytesRead = 0;
    bool Failed = false;
    std::string ErrorMessage;

private:
    ~AsyncStreamWrapperContextImpl() override = default;
};

// A blocking stream over an asynchronous one.
class AsyncStreamWrapperImpl final : public Core::impl::ObjectImpl<Interfaces::IStream> {
public:
    explicit AsyncStreamWrapperImpl(Interfaces::IAsyncStream* source);

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    std::uint64_t GetPosition(Core::IErrorCode** error) override;
    bool SetPosition(std::uint64_t position, Core::IErrorCode** error) override;
    std::uint64_t GetLength(Core::IErrorCode** error) override;
    bool SetLength(std::uint64_t length, Core::IErrorCode** error) override;
    bool CanSeek() override { return m_source->CanSeek(); }
    bool CanRead() override { return m_source->CanRead(); }
    bool CanWrite() override { return m_source->CanWrite(); }
    bool IsEof() override { return m_source->IsEof(); }

private:
    ~AsyncStreamWrapperImpl() override = default;

    static void OnReadCompleted(Core::IObject* context, Core::IErrorCode* error, std::uint32_t bytesRead);

    Core::Ptr<Interfaces::IAsyncStream> m_source;
    std::uint64_t m_position = 0;
};

} // namespace Platform::IO::impl
