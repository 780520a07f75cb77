#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IObjectList.h>
#include <Platform/Interfaces/IFile.h>
#include <Platform/Interfaces/IStream.h>

#include <cstdint>
#include <utility>

namespace Platform::IO {

// Consumer's handle of a stream: every failure comes back as a runtime error.
class Stream {
public:
    Stream() noexcept = default;
    explicit Stream(Core::Ptr<Interfaces::IStream> stream) noexcept : m_stream(std::move(stream)) {}

    std::uint64_t Read(void* buffer, std::uint64_t count) const;
    std::uint64_t Write(const void* buffer, std::uint64_t count) const;
    std::uint64_t GetPosition() const;
    bool SetPosition(std::uint64_t position) const;
    std::uint64_t GetLength() const;
    bool SetLength(std::uint64_t length) const;
    bool CanSeek() const;
    bool CanRead() const;
    bool CanWrite() const;
    bool IsEof() const;

    // One Read of up to count bytes into a new array sized to what arrived.
    Core::Ptr<Data::Interfaces::IArray> ReadBytes(std::uint64_t count) const;
    // The rest of the stream as a new array: what lies after the position of a
    // seekable stream; a stream that reports no length is read in pieces to its end.
    Core::Ptr<Data::Interfaces::IArray> ReadAll() const;

    bool IsEmpty() const noexcept { return m_stream.IsEmpty(); }
    const Core::Ptr<Interfaces::IStream>& GetInterface() const noexcept { return m_stream; }
    Interfaces::IStream* operator->() const { return m_stream.operator->(); }

private:
    Core::Ptr<Interfaces::IStream> m_stream;
};

// Factories: the new stream goes to out with one reference for the caller.
bool CreateArrayStream(Data::Interfaces::IArray* array, bool canRead, bool canWrite, Interfaces::IStream** out,
                       Core::IErrorCode** error);
bool CreateEmptyArrayStream(Interfaces::IStream** out, Core::IErrorCode** error);
bool CreateFileStream(Interfaces::IFile* file, Interfaces::IStream** out, Core::IErrorCode** error);
bool CreateMultiStreamView(Data::Interfaces::IObjectList* streams, Interfaces::IStream** out,
                           Core::IErrorCode** error);

// Throwing forms of the factories.
inline Stream CreateArrayStream(Data::Interfaces::IArray* array, bool canRead, bool canWrite) {
    Core::Ptr<Interfaces::IStream> stream;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return CreateArrayStream(array, canRead, canWrite, stream.GetAddressOf(), error);
    });
    return Stream(std::move(stream));
}

inline Stream CreateEmptyArrayStream() {
    Core::Ptr<Interfaces::IStream> stream;
    Core::CallChecked([&](Core::IErrorCode** error) { return CreateEmptyArrayStream(stream.GetAddressOf(), error); });
    return Stream(std::move(stream));
}

inline Stream CreateFileStream(Interfaces::IFile* file) {
    Core::Ptr<Interfaces::IStream> stream;
    Core::CallChecked([&](Core::IErrorCode** error) { return CreateFileStream(file, stream.GetAddressOf(), error); });
    return Stream(std::move(stream));
}

inline Stream CreateMultiStreamView(Data::Interfaces::IObjectList* streams) {
    Core::Ptr<Interfaces::IStream> stream;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return CreateMultiStreamView(streams, stream.GetAddressOf(), error); });
    return Stream(std::move(stream));
}

} // namespace Platform::IO
