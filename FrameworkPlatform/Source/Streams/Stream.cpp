#include <Platform/Streams/Stream.h>

#include <Data/Exports.h>

#include <stdexcept>
#include <vector>

namespace Platform::IO {

std::uint64_t Stream::Read(void* buffer, std::uint64_t count) const {
    return Core::CallChecked([&](Core::IErrorCode** error) { return m_stream->Read(buffer, count, error); });
}

std::uint64_t Stream::Write(const void* buffer, std::uint64_t count) const {
    return Core::CallChecked([&](Core::IErrorCode** error) { return m_stream->Write(buffer, count, error); });
}

std::uint64_t Stream::GetPosition() const {
    return Core::CallChecked([&](Core::IErrorCode** error) { return m_stream->GetPosition(error); });
}

bool Stream::SetPosition(std::uint64_t position) const {
    return Core::CallChecked([&](Core::IErrorCode** error) { return m_stream->SetPosition(position, error); });
}

std::uint64_t Stream::GetLength() const {
    return Core::CallChecked([&](Core::IErrorCode** error) { return m_stream->GetLength(error); });
}

bool Stream::SetLength(std::uint64_t length) const {
    return Core::CallChecked([&](Core::IErrorCode** error) { return m_stream->SetLength(length, error); });
}

bool Stream::CanSeek() const { return m_stream->CanSeek(); }
bool Stream::CanRead() const { return m_stream->CanRead(); }
bool Stream::CanWrite() const { return m_stream->CanWrite(); }
bool Stream::IsEof() const { return m_stream->IsEof(); }

Core::Ptr<Data::Interfaces::IArray> Stream::ReadBytes(std::uint64_t count) const {
    Interfaces::IStream* stream = m_stream.operator->();
    Core::Ptr<Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || !array)
        throw std::runtime_error("Could not create array");
    if (count == 0)
        return array;
    array->Resize(1, count);
    const std::uint64_t read =
        Core::CallChecked([&](Core::IErrorCode** error) { return stream->Read(array->GetBuffer(), count, error); });
    array->Resize(1, read);
    return array;
}

Core::Ptr<Data::Interfaces::IArray> Stream::ReadAll() const {
    if (IsEof())
        return ReadBytes(0);
    if (CanSeek()) {
        const std::uint64_t length = GetLength();
        const std::uint64_t position = GetPosition();
        return ReadBytes(position < length ? length - position : 0);
    }
    const std::uint64_t length = GetLength();
    if (length != 0)
        return ReadBytes(length);
    // No length to go by: pieces until a read brings nothing.
    Core::Ptr<Data::Interfaces::IArray> array = ReadBytes(0);
    std::vector<unsigned char> piece(32384);
    for (;;) {
        const std::uint64_t read = Read(piece.data(), piece.size());
        if (read == 0)
            break;
        array->Write(array->GetSize(), piece.data(), read);
    }
    return array;
}

} // namespace Platform::IO
