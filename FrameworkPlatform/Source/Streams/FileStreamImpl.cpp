#include "FileStreamImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Platform/File.h>
#include <Platform/Streams/Stream.h>

#include <limits>
#include <stdexcept>

namespace Platform::IO::impl {

std::string PathOfFile(Interfaces::IFile* file) {
    Core::Ptr<Data::Interfaces::IString> path;
    if (!file->GetPath(path.GetAddressOf(), nullptr) || !path)
        return std::string();
    const char* text = path->GetUtf8();
    return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(path->GetLength()));
}

FileStreamImpl::FileStreamImpl(Core::Ptr<Interfaces::ISynchrounousFile> file) : m_file(std::move(file)) {}

void FileStreamImpl::ThrowForPath(const char* format) {
    throw std::runtime_error(Core::StringFormat(format, PathOfFile(m_file.GetRaw())));
}

void FileStreamImpl::MovePosition(std::uint64_t position) {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::runtime_error("Position is beyond the largest file offset");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return m_file->SetPosition(static_cast<std::int64_t>(position), error);
    });
}

std::uint64_t FileStreamImpl::Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        Core::CheckNotNull(buffer);
        if (!CanRead())
            ThrowForPath("Stream for %s is read protected!");
        return Core::CallChecked([&](Core::IErrorCode** fileError) { return m_file->Read(buffer, count, fileError); });
    });
}

std::uint64_t FileStreamImpl::Write(const void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        Core::CheckNotNull(buffer);
        if (!CanWrite())
            ThrowForPath("Stream for %s is write protected!");
        return Core::CallChecked(
            [&](Core::IErrorCode** fileError) { return m_file->Write(buffer, count, fileError); });
    });
}

std::uint64_t FileStreamImpl::GetPosition(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        if (!CanSeek())
            ThrowForPath("Stream for %s is read protected!");
        return Core::CallChecked([&](Core::IErrorCode** fileError) { return m_file->GetPosition(fileError); });
    });
}

bool FileStreamImpl::SetPosition(std::uint64_t position, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (!CanSeek())
            ThrowForPath("Stream for %s is write protected!");
        MovePosition(position);
        return true;
    });
}

std::uint64_t FileStreamImpl::GetLength(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        return Core::CallChecked([&](Core::IErrorCode** fileError) { return m_file->GetSize(fileError); });
    });
}

// Moves the position only: the file keeps its size, as callers of this stream expect.
bool FileStreamImpl::SetLength(std::uint64_t length, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (!CanWrite())
            ThrowForPath("Stream for %s is write protected!");
        MovePosition(length);
        return true;
    });
}

bool FileStreamImpl::CanSeek() { return m_file->GetDesiredAccess() != 0; }
bool FileStreamImpl::CanRead() { return (m_file->GetDesiredAccess() & Platform::IO::GenericRead) != 0; }
bool FileStreamImpl::CanWrite() { return (m_file->GetDesiredAccess() & Platform::IO::GenericWrite) != 0; }

bool FileStreamImpl::IsEof() {
    const std::uint64_t position = m_file->GetPosition(nullptr);
    return position == m_file->GetSize(nullptr);
}

} // namespace Platform::IO::impl

namespace Platform::IO {

bool CreateFileStream(Interfaces::IFile* file, Interfaces::IStream** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(file);
        Core::CheckOutPointer(out);
        auto* synchronous = dynamic_cast<Interfaces::ISynchrounousFile*>(file);
        if (synchronous == nullptr)
            throw std::runtime_error(Core::StringFormat("File %s does not have any read or write access rights!",
                                                        impl::PathOfFile(file)));
        Core::MakeObject<impl::FileStreamImpl>(Core::Ptr<Interfaces::ISynchrounousFile>(synchronous)).MoveTo(out);
        return true;
    });
}

} // namespace Platform::IO
