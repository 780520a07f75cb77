#include "AsyncStreamWrapperImpl.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Platform/Streams/AsyncStreamWrapper.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <stdexcept>

namespace Platform::IO::impl {

namespace {
// One queued read of the source carries at most this much, so a read is never
// split into pieces that could leave a gap after a short piece.
constexpr std::uint64_t MaximumReadLength = 0xFFFFFFFFull;
} // namespace

AsyncStreamWrapperImpl::AsyncStreamWrapperImpl(Interfaces::IAsyncStream* source) : m_source(source) {}

void AsyncStreamWrapperImpl::OnReadCompleted(Core::IObject* context, Core::IErrorCode* error,
                                             std::uint32_t bytesRead) {
    // Runs on the thread that completes the read: nothing may escape.
    try {
        auto* state = dynamic_cast<AsyncStreamWrapperContextImpl*>(context);
        if (state == nullptr)
            Core::detail::ThrowCast(Core::TypeName<Core::IObject>(), " Desired Interface: ",
                                    Core::TypeName<AsyncStreamWrapperContextImpl>());
        state->BytesRead += bytesRead;
        if (error != nullptr && !state->Failed) {
            state->Failed = true;
            const char* message = error->GetMessage();
            state->ErrorMessage = message != nullptr ? message : "";
        }
    } catch (...) {
    }
}

std::uint64_t AsyncStreamWrapperImpl::Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        Core::CheckNotNull(buffer);
        if (!m_source->CanRead())
            throw std::runtime_error("Stream cannot be read!");
        if (count == 0)
            return 0;
        const std::uint64_t wanted = count < MaximumReadLength ? count : MaximumReadLength;
        auto context = Core::MakeObject<AsyncStreamWrapperContextImpl>();
        Core::CallChecked([&](Core::IErrorCode** queueError) {
            return m_source->QueueReadAsync(buffer, wanted, context.GetRaw(), m_position, &OnReadCompleted,
                                            queueError);
        });
        if (!m_source->WaitForCompletion(Platform::Windows::Threading::ThreadHelpers::Infinite, false, false))
            throw std::runtime_error("Waiting for the read of the asynchronous stream failed!");
        // A failed read is reported as such rather than as an end of stream.
        if (context->Failed)
            throw std::runtime_error(context->ErrorMessage.empty() ? "The read of the asynchronous stream failed!"
                                                                   : context->ErrorMessage);
        const std::uint64_t done = context->BytesRead < wanted ? context->BytesRead : wanted;
        if (m_source->CanSeek())
            m_position += done;
        return done;
    });
}

std::uint64_t AsyncStreamWrapperImpl::Write(const void*, std::uint64_t, Core::IErrorCode** error) {
    Core::StoreError(error, Core::ErrorCodeStandard, "Not implemented");
    return 0;
}

std::uint64_t AsyncStreamWrapperImpl::GetPosition(Core::IErrorCode** error) {
    if (!m_source->CanSeek()) {
        Core::StoreError(error, Core::ErrorCodeStandard,
                         "Seek operation is not supported on the stream. Data can only be read sequentially and no "
                         "position can be obtained!");
        return 0;
    }
    return m_position;
}

bool AsyncStreamWrapperImpl::SetPosition(std::uint64_t position, Core::IErrorCode** error) {
    if (!m_source->CanSeek()) {
        Core::StoreError(error, Core::ErrorCodeStandard,
                         "Seek operation is not supported on the stream. Data can only be read sequentially!");
        return false;
    }
    m_position = position;
    return true;
}

std::uint64_t AsyncStreamWrapperImpl::GetLength(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] { return m_source->GetLength(); });
}

bool AsyncStreamWrapperImpl::SetLength(std::uint64_t, Core::IErrorCode** error) {
    Core::StoreError(error, Core::ErrorCodeStandard, "Not implemented");
    return false;
}

} // namespace Platform::IO::impl

namespace Platform::IO {

bool CreateAsyncStreamWrapper(Interfaces::IAsyncStream* source, Interfaces::IStream** out,
                              Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(source);
        Core::CheckOutPointer(out);
        Core::MakeObject<impl::AsyncStreamWrapperImpl>(source).MoveTo(out);
        return true;
    });
}

} // namespace Platform::IO
