#include "MultiStreamViewImpl.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Platform/Streams/Stream.h>

#include <limits>
#include <stdexcept>

namespace Platform::IO::impl {

MultiStreamViewImpl::MultiStreamViewImpl(const std::vector<Core::Ptr<Interfaces::IStream>>& streams) {
    bool readable = true;
    for (const auto& stream : streams) {
        m_seekable = stream->CanSeek() && m_seekable;
        readable = stream->CanRead() && readable;
    }
    if (!readable)
        throw std::runtime_error("All streams must be capable reading.");
    if (m_seekable) {
        for (const auto& stream : streams) {
            const std::uint64_t length =
                Core::CallChecked([&](Core::IErrorCode** error) { return stream->GetLength(error); });
            if (length > std::numeric_limits<std::uint64_t>::max() - m_length)
                throw std::runtime_error("Total length of the streams is too large");
            m_length += length;
            // An empty stream after a non-empty one repeats its key and is left out.
            m_parts.emplace(m_length - 1, Part{stream, length});
        }
    } else {
        m_length = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t index = 0;
        for (const auto& stream : streams)
            m_parts.emplace(index++, Part{stream, 0});
    }
    m_current = m_parts.begin();
}

std::uint64_t MultiStreamViewImpl::Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    std::uint64_t done = 0;
    Core::ErrorCode failure;
    while (m_current != m_parts.end() && done < count) {
        Interfaces::IStream* stream = m_current->second.Stream.GetRaw();
        if (done > 0 && m_seekable && !stream->SetPosition(0, failure.GetAddressOf()))
            break;
        const std::uint64_t wanted = count - done;
        const std::uint64_t got =
            stream->Read(static_cast<unsigned char*>(buffer) + done, wanted, failure.GetAddressOf());
        if (failure)
            break;
        done += got;
        if (done == count)
            break;
        // A short read of a stream that still has data ends this call: the next
        // call continues in the same stream, so no byte of it is skipped.
        if (got != 0 && !stream->IsEof())
            break;
        ++m_current;
    }
    if (failure && done == 0) {
        Core::StoreError(error, failure.GetCode(), failure.GetMessage());
        return 0;
    }
    // Bytes already copied are delivered; a failure shows again on the next call.
    m_position += done;
    return done;
}

std::uint64_t MultiStreamViewImpl::Write(const void*, std::uint64_t, Core::IErrorCode** error) {
    Core::StoreError(error, Core::ErrorCodeStandard, "Stream views are not capable of writing.");
    return 0;
}

std::uint64_t MultiStreamViewImpl::GetPosition(Core::IErrorCode**) { return m_position; }

bool MultiStreamViewImpl::SetPosition(std::uint64_t position, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (!m_seekable)
            throw std::runtime_error("This stream cannot seek.");
        if (position > m_length)
            throw std::runtime_error("Attempting to set position past stream's end.");
        if (position == m_length) {
            m_current = m_parts.end();
            m_position = position;
            return true;
        }
        auto found = m_parts.lower_bound(position);
        if (found == m_parts.end())
            throw std::runtime_error("Attempting to set position past stream's end.");
        const std::uint64_t start = found->first + 1 - found->second.Length;
        Interfaces::IStream* stream = found->second.Stream.GetRaw();
        Core::CallChecked([&](Core::IErrorCode** partError) { return stream->SetPosition(position - start, partError); });
        m_current = found;
        m_position = position;
        return true;
    });
}

std::uint64_t MultiStreamViewImpl::GetLength(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        if (!m_seekable)
            throw std::runtime_error("This stream cannot query length");
        return m_length;
    });
}

bool MultiStreamViewImpl::SetLength(std::uint64_t, Core::IErrorCode** error) {
    Core::StoreError(error, Core::ErrorCodeStandard, "Attempting to set length is not supported");
    return false;
}

} // namespace Platform::IO::impl

namespace Platform::IO {

bool CreateMultiStreamView(Data::Interfaces::IObjectList* streams, Interfaces::IStream** out,
                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(streams);
        Core::CheckOutPointer(out);
        std::vector<Core::Ptr<Interfaces::IStream>> parts;
        const std::size_t count = streams->GetCount();
        for (std::size_t i = 0; i < count; ++i) {
            auto* stream = dynamic_cast<Interfaces::IStream*>(streams->GetAt(i));
            if (stream == nullptr)
                Core::detail::ThrowNull(Core::TypeName<Interfaces::IStream>());
            parts.emplace_back(stream);
        }
        Core::MakeObject<impl::MultiStreamViewImpl>(parts).MoveTo(out);
        return true;
    });
}

} // namespace Platform::IO
