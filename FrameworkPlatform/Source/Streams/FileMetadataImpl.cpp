#include "FileMetadataImpl.h"

#include "MultiFileSupport.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/JsonReader.h>
#include <Platform/File.h>
#include <Platform/FileMapping.h>
#include <Platform/RichError.h>
#include <Platform/Streams/MultiFileStream.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace Platform::IO::impl {

std::string Utf8Of(Data::Interfaces::IString* text) {
    const char* utf8 = text->GetUtf8();
    return utf8 == nullptr ? std::string() : std::string(utf8, static_cast<std::size_t>(text->GetLength()));
}

Core::Ptr<Data::Interfaces::IString> MakeString(std::string_view text) {
    Core::Ptr<Data::Interfaces::IString> result;
    Data_CreateString(result.GetAddressOf());
    if (!result)
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
    result->SetUtf8(text.data(), text.size());
    return result;
}

std::string Sha256Hex(const void* data, std::size_t size) {
    Core::Ptr<Data::Interfaces::IHashing> hashing;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateHashingInstanceSha2(0, hashing.GetAddressOf(), error);
    });
    static const unsigned char empty = 0;
    Core::Ptr<Data::Interfaces::IArray> digest;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return hashing->Hash(size == 0 ? &empty : data, size, digest.GetAddressOf(), error);
    });
    const auto* bytes = static_cast<const unsigned char*>(digest->GetData());
    std::string hex;
    for (std::uint64_t i = 0; bytes != nullptr && i < digest->GetSize(); ++i)
        hex += Core::StringFormat("%02x", static_cast<unsigned>(bytes[i]));
    return hex;
}

void VerifyDigest(Interfaces::IFileMetadata* metadata, const void* data, std::size_t size) {
    const std::string expected = Core::ToLower(metadata->GetSha2());
    if (expected.empty())
        return;
    if (expected != Sha256Hex(data, size))
        throw std::runtime_error(
            Core::StringFormat("Sha2 digest of file %s does not match its content", std::string(metadata->GetName())));
}

namespace {

std::string TextMember(const rapidjson::Value& object, const char* name) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd())
        return std::string();
    if (!member->value.IsString())
        throw std::runtime_error(Core::StringFormat("Metadata member %s must be a text", name));
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

} // namespace

Core::Ptr<Interfaces::IFileMetadata> ParseMetadata(const char* text, std::size_t length) {
    const std::size_t skip = ByteOrderMarkLength(reinterpret_cast<const unsigned char*>(text), length);
    rapidjson::Document document;
    if (!Data::Json::Parse(std::string_view(text + skip, length - skip), document))
        throw std::runtime_error("Json content is not valid!");
    if (!document.IsObject())
        throw std::runtime_error("Metadata must be a JSON object");

    std::uint64_t size = 0;
    const auto sizeMember = document.FindMember("Size");
    if (sizeMember != document.MemberEnd()) {
        if (!sizeMember->value.IsNumber())
            throw std::runtime_error("Must be value type!");
        if (!sizeMember->value.IsUint64())
            throw std::runtime_error("File size in metadata is not valid");
        size = sizeMember->value.GetUint64();
    }

    Core::Ptr<Data::Interfaces::IDateTime> time;
    const auto timeMember = document.FindMember("TimeModified");
    if (timeMember == document.MemberEnd())
        Core::CheckNotNull<Data::Interfaces::IDateTime>(nullptr);
    // Only a text that reads as a date-time is one; the ISO reader alone is lenient.
    const std::string timeText = timeMember->value.IsString()
                                     ? std::string(timeMember->value.GetString(), timeMember->value.GetStringLength())
                                     : std::string();
    if (timeText.empty() ||
        Data_DetectValueType(timeText.data(), timeText.size()) != Data::Structures::ValueType::DateTime ||
        !Data_CreateDateTimeFromIso8601(timeText.c_str(), time.GetAddressOf(), nullptr) || !time)
        throw std::runtime_error("Must be datetime type! Meaning: Must implement Data::IDateTime interface");

    return Core::MakeObject<FileMetadataImpl>(TextMember(document, "Name"), TextMember(document, "Sha2"),
                                              TextMember(document, "Path"), std::move(time), size);
}

FileMetadataImpl::FileMetadataImpl(std::string name, std::string sha2, std::string path,
                                   Core::Ptr<Data::Interfaces::IDateTime> timeModified, std::uint64_t size)
    : m_name(std::move(name)),
      m_path(std::move(path)),
      m_sha2(std::move(sha2)),
      m_size(size),
      m_timeModified(std::move(timeModified)) {}

bool FileMetadataImpl::GetTimeModified(Data::Interfaces::IDateTime** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        if (m_timeModified)
            m_timeModified->Clone(out);
        return true;
    });
}

std::string FileMetadataImpl::JsonText() const {
    Data::Interfaces::IDateTime* time = m_timeModified.operator->();
    Core::Ptr<Data::Interfaces::IString> iso;
    time->ToIso8601(iso.GetAddressOf());
    const std::string timeText = iso ? Utf8Of(iso.GetRaw()) : std::string();

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("Name");
    writer.String(m_name.data(), static_cast<rapidjson::SizeType>(m_name.size()));
    if (!m_sha2.empty()) {
        writer.Key("Sha2");
        writer.String(m_sha2.data(), static_cast<rapidjson::SizeType>(m_sha2.size()));
    }
    writer.Key("Path");
    writer.String(m_path.data(), static_cast<rapidjson::SizeType>(m_path.size()));
    writer.Key("TimeModified");
    writer.String(timeText.data(), static_cast<rapidjson::SizeType>(timeText.size()));
    writer.Key("Size");
    writer.Uint64(m_size);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool FileMetadataImpl::ToJson(Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const std::string text = JsonText();
        Core::CallChecked([&](Core::IErrorCode** inner) {
            return Data_CreateJsonDocument1(text.data(), text.size(), true, out, inner);
        });
        return true;
    });
}

std::uint64_t FileMetadataImpl::GetJsonLength(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        Core::Ptr<Data::Interfaces::IJsonDocument> document;
        Core::CallChecked([&](Core::IErrorCode** inner) { return ToJson(document.GetAddressOf(), inner); });
        Core::Ptr<Data::Interfaces::IString> compact;
        Core::CallChecked([&](Core::IErrorCode** inner) {
            return document->GetCompactText(compact.GetAddressOf(), inner);
        });
        return Utf8Of(compact.operator->()).size();
    });
}

bool DeserializedFileImpl::GetData(Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IArray>(m_data).MoveTo(out);
        return true;
    });
}

bool DeserializedFileImpl::GetMetadata(Interfaces::IFileMetadata** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Interfaces::IFileMetadata>(m_metadata).MoveTo(out);
        return true;
    });
}

} // namespace Platform::IO::impl

namespace Platform::IO {

bool CreateFileMetadata(Data::Interfaces::IString* name, Data::Interfaces::IString* sha2,
                        Data::Interfaces::IString* path, Data::Interfaces::IDateTime* timeModified,
                        std::uint64_t size, Interfaces::IFileMetadata** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(sha2);
        Core::CheckNotNull(path);
        Core::CheckNotNull(timeModified);
        Core::CheckOutPointer(out);
        Core::MakeObject<impl::FileMetadataImpl>(impl::Utf8Of(name), impl::Utf8Of(sha2), impl::Utf8Of(path),
                                                 Core::Ptr<Data::Interfaces::IDateTime>(timeModified), size)
            .MoveTo(out);
        return true;
    });
}

bool CreateFileMetadataFromFile(const char* path, Interfaces::IFileMetadata** out, bool skipHash,
                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        bool isDirectory = false;
        if (!FileExists(path, &isDirectory) || isDirectory)
            throw std::runtime_error("File specified does not exists");
        struct stat info{};
        if (::stat(path, &info) != 0)
            Windows::RichError::ThrowLastWin32("FileAPI");
        const auto size = static_cast<std::uint64_t>(info.st_size);

        // Milliseconds since 1970, rounded down, also before 1970.
        const std::int64_t milliseconds =
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        std::int64_t seconds = milliseconds / 1000;
        std::int64_t rest = milliseconds % 1000;
        if (rest < 0) {
            rest += 1000;
            --seconds;
        }
        Core::Ptr<Data::Interfaces::IDateTime> time;
        if (!Data_CreateDateTimeFromPosixTime(seconds, time.GetAddressOf()) || !time)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IDateTime>());
        time->AddMilliseconds(static_cast<double>(rest));

        const std::filesystem::path fsPath(path);
        const std::string name = fsPath.filename().string();
        const std::string normal = fsPath.lexically_normal().generic_string();

        std::string sha2;
        if (size == 0) {
            sha2 = impl::Sha256Hex(nullptr, 0);
        } else if (!skipHash) {
            Core::Ptr<Interfaces::IFileMapping> mapping = OpenFileMapping(path);
            const void* data = mapping->GetConstBuffer();
            if (data == nullptr)
                throw std::runtime_error("Could not get array from FileMapping");
            sha2 = impl::Sha256Hex(data, static_cast<std::size_t>(mapping->GetSize()));
        }
        Core::MakeObject<impl::FileMetadataImpl>(name, sha2, normal, std::move(time), size).MoveTo(out);
        return true;
    });
}

bool CreateDeserializedFile(Interfaces::IFileMetadata* metadata, Data::Interfaces::IArray* data,
                            Interfaces::IDeserializedFile** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(metadata);
        Core::CheckNotNull(data);
        Core::CheckOutPointer(out);
        Core::MakeObject<impl::DeserializedFileImpl>(Core::Ptr<Data::Interfaces::IArray>(data),
                                                     Core::Ptr<Interfaces::IFileMetadata>(metadata))
            .MoveTo(out);
        return true;
    });
}

} // namespace Platform::IO
