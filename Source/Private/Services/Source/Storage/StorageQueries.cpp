// The read-only queries of the storage client: listings, path information, hashes
// and file metadata.
#include "HttpStorageClientImpl.h"
#include "PathInfoImpl.h"
#include "StorageUtilities.h"

#include <ZR/Services/HttpReaders.h>
#include <ZR/Services/JsonUtilities.h>

#include <Core/TypeName.h>
#include <Data/DetectDateTime.h>
#include <Data/Exports.h>
#include <Platform/Streams/MultiFileStream.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace ZR::Network::impl {

namespace {

using Platform::Interfaces::RequestMethod;

const char* Word(bool value) { return value ? "true" : "false"; }

// The member's value, or null when the object has none.
const rapidjson::Value* FindMember(const rapidjson::Value& object, std::string_view name) {
    const auto member =
        object.FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), Json::TextLength(name.size()))));
    return member == object.MemberEnd() ? nullptr : &member->value;
}

const rapidjson::Value& RequireMember(const rapidjson::Value& object, std::string_view name) {
    const rapidjson::Value* value = FindMember(object, name);
    if (value == nullptr)
        throw std::runtime_error("Key " + std::string(name) + " does not exist!");
    return *value;
}

const rapidjson::Value& RequireObject(const Data::JsonObject& element, const char* what) {
    const rapidjson::Value& value = element.GetValue();
    if (!value.IsObject())
        throw std::runtime_error(std::string(what) + " is not a json object!");
    return value;
}

// A text field: null gives the default; a string stays the very text, also when it
// looks like a date; anything else fails with the text-type message of the values.
std::string ReadText(const rapidjson::Value* value, std::string defaultText = {}) {
    if (value == nullptr || value->IsNull())
        return defaultText;
    if (value->IsString())
        return std::string(value->GetString(), value->GetStringLength());
    return Json::ToVariant(*value).GetString();
}

// An integer field: null gives the default, a fraction is truncated toward zero, a
// boolean counts as 0 or 1; texts, objects and arrays are no value.
std::int64_t ReadInteger(const rapidjson::Value* value, std::int64_t defaultValue) {
    if (value == nullptr || value->IsNull())
        return defaultValue;
    if (value->IsBool())
        return value->GetBool() ? 1 : 0;
    if (value->IsInt64())
        return value->GetInt64();
    if (value->IsNumber() && !value->IsUint64()) {
        const double number = std::trunc(value->GetDouble());
        // The range of a signed 64-bit integer, tested on doubles that hold it exactly.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
            throw std::runtime_error("Number is out of the range of a 64-bit integer!");
        return static_cast<std::int64_t>(number);
    }
    if (value->IsUint64())
        throw std::runtime_error("Unsupported variant type");
    throw std::runtime_error("Must be value type!");
}

std::int32_t ReadInteger32(const rapidjson::Value* value, std::int32_t defaultValue) {
    const std::int64_t number = ReadInteger(value, defaultValue);
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("Number is out of the range of a 32-bit integer!");
    return static_cast<std::int32_t>(number);
}

Core::Ptr<Data::Interfaces::IDateTime> ReadDateTime(const rapidjson::Value& value) {
    if (value.IsNull())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IDateTime>());
    Core::Ptr<Data::Interfaces::IDateTime> time;
    if (value.IsString())
        time = Data::DetectDateTime(std::string_view(value.GetString(), value.GetStringLength()), false, false);
    if (time.IsEmpty())
        throw std::runtime_error("Must be datetime type! Meaning: Must implement Data::IDateTime interface");
    return time;
}

// One record of "ls/long" or the "entry" of "path/info".
Core::Ptr<PathInfoImpl> ReadPathInfo(const Data::JsonObject& element) {
    const rapidjson::Value& record = RequireObject(element, "Entry of the listing");
    Core::Ptr<PathInfoImpl> info = PathInfoImpl::Create();
    info->SetPath(ReadText(FindMember(record, "path")));
    info->SetType(ReadInteger32(FindMember(record, "type"), -1));
    if (const rapidjson::Value* lastWrite = FindMember(record, "lastWrite");
        lastWrite != nullptr && lastWrite->IsString())
        info->SetLastWrite(std::string(lastWrite->GetString(), lastWrite->GetStringLength()));
    info->SetSize(ReadInteger(FindMember(record, "size"), -1));
    return info;
}

std::string PathListBody(const std::vector<std::string>& paths) {
    Data::JsonObject array = Json::CreateDocument(rapidjson::kArrayType);
    rapidjson::Value& root = *array.GetDocument();
    for (const std::string& path : paths)
        Json::PushBackString(array, root, path);
    return Json::ToString(array);
}

// The error text of an answer that is an object with an "error" member: a 200 answer
// that tells of a failure is no result.
std::optional<std::string> ErrorOfAnswer(const Data::JsonObject& answer) {
    const rapidjson::Value& value = answer.GetValue();
    const rapidjson::Value* error = value.IsObject() ? FindMember(value, "error") : nullptr;
    if (error == nullptr)
        return std::nullopt;
    std::string text =
        error->IsString()
            ? ReadText(error)
            : Json::ToString(Data::JsonObject(answer.GetDocument(), const_cast<rapidjson::Value*>(error)));
    return text.empty() ? std::string("(no text)") : text;
}

// Fails an answer that reports an error instead of the array asked for; any other answer
// is read as before (an object lists nothing).
const Data::JsonObject& RefuseErrorAnswer(const Data::JsonObject& answer, std::string_view request) {
    if (!answer.GetValue().IsArray())
        if (const std::optional<std::string> error = ErrorOfAnswer(answer))
            FailNotJsonArray(request, *error);
    return answer;
}

Data::JsonObject ParseBody(Platform::Interfaces::IHttpResponse& response) {
    return Json::Parse(reinterpret_cast<const char*>(response.GetBody()),
                       response.GetBody() != nullptr ? response.GetBodySize() : 0);
}

} // namespace

Data::JsonObject HttpStorageClientImpl::SendForJson(RequestMethod method, const std::string& path,
                                                    std::uint32_t acceptType, const std::string* body,
                                                    bool async) const {
    const Core::Ptr<Platform::Interfaces::IHttpResponse> response = Send(method, path, acceptType, body, async);
    CheckResponse(response.GetRaw());
    return ParseBody(*response);
}

std::vector<std::string> HttpStorageClientImpl::List(std::string_view path, bool recursive,
                                                     bool includeDirectories) const {
    const std::string target = MakePath("ls?path=" + EncodeStoragePath(path) + "&recursive=" + Word(recursive) +
                                        "&includeDirectories=" + Word(includeDirectories));
    const Data::JsonObject answer = SendForJson(RequestMethod::Get, target, Http::AcceptApplicationJson, nullptr, true);
    return Json::GetStringElements(RefuseErrorAnswer(answer, "ls"));
}

Core::Ptr<Data::Interfaces::IObjectList> HttpStorageClientImpl::ListDetailed(std::string_view path, bool recursive,
                                                                             bool includeDirectories) const {
    const std::string target = MakePath("ls/long?path=" + EncodeStoragePath(path) + "&recursive=" + Word(recursive) +
                                        "&includeDirectories=" + Word(includeDirectories));
    const Data::JsonObject answer = SendForJson(RequestMethod::Get, target, Http::AcceptApplicationJson, nullptr, true);
    RefuseErrorAnswer(answer, "ls/long");
    if (!answer.GetValue().IsArray())
        throw std::runtime_error("Response on ls/long did not return json array!");
    Core::Ptr<Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || list.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IObjectList>());
    for (const Data::JsonObject& element : Json::GetArrayElements(answer))
        list->Add(ReadPathInfo(element).GetRaw());
    return list;
}

Core::Ptr<Interfaces::IPathInfo> HttpStorageClientImpl::GetPathInfo(std::string_view path) const {
    const std::string target = MakePath("path/info?path=" + EncodeStoragePath(path));
    const Data::JsonObject answer = SendForJson(RequestMethod::Get, target, Http::AcceptApplicationJson, nullptr, true);
    const rapidjson::Value& result = answer.GetValue();
    if (!result.IsObject())
        throw std::runtime_error("Response on path/info did not return json object (LsResult!");
    if (ReadInteger(FindMember(result, "exists"), 0) == 0)
        return {};
    if (FindMember(result, "entry") == nullptr)
        throw std::runtime_error(
            "Property 'entry' not found on the LsResult json object! Exists was somehow true which is invalid.");
    return Core::Ptr<Interfaces::IPathInfo>(ReadPathInfo(Json::GetMember(answer, "entry")).GetRaw());
}

std::unordered_map<std::string, Data::Array> HttpStorageClientImpl::ReadHashes(const Data::JsonObject& answer) const {
    std::unordered_map<std::string, Data::Array> hashes;
    for (auto& [path, hex] : Json::GetStringMembers(answer))
        hashes.emplace(path, Data::Array(HexToBytes(hex)));
    return hashes;
}

std::unordered_map<std::string, Data::Array>
HttpStorageClientImpl::GetHashes(const std::vector<std::string>& paths) const {
    const std::string body = PathListBody(paths);
    return ReadHashes(SendForJson(RequestMethod::Post, MakePath("hash"), Http::AcceptAny, &body, false));
}

std::unordered_map<std::string, Data::Array> HttpStorageClientImpl::GetAllHashes() const {
    return ReadHashes(SendForJson(RequestMethod::Get, MakePath("hash"), Http::AcceptAny, nullptr, false));
}

std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>>
HttpStorageClientImpl::GetAllMetadata(bool ignoreSha) const {
    const std::string target = MakePath(std::string("metadata?ignoreSha=") + Word(ignoreSha));
    return ReadMetadataResponse(Send(RequestMethod::Get, target, Http::AcceptAny, nullptr, false).GetRaw());
}

std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>>
HttpStorageClientImpl::GetMetadata(const std::vector<std::string>& paths, bool ignoreSha) const {
    const std::string target = MakePath(std::string("metadata?ignoreSha=") + Word(ignoreSha));
    const std::string body = PathListBody(paths);
    return ReadMetadataResponse(Send(RequestMethod::Post, target, Http::AcceptAny, &body, false).GetRaw());
}

std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>>
HttpStorageClientImpl::GetMetadata(const std::vector<Data::String>& paths, bool ignoreSha) const {
    return GetMetadata(ToStdStrings(paths), ignoreSha);
}

std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>>
HttpStorageClientImpl::ReadMetadataResponse(Platform::Interfaces::IHttpResponse* response) {
    CheckResponse(response);
    const Data::JsonObject answer = ParseBody(*response);
    RefuseErrorAnswer(answer, "metadata");
    std::vector<Core::Ptr<Platform::Interfaces::IFileMetadata>> files;
    for (const Data::JsonObject& element : Json::GetArrayElements(answer)) {
        const rapidjson::Value& record = RequireObject(element, "Metadata record");
        const rapidjson::Value& pathValue = RequireMember(record, "Path");
        const rapidjson::Value& sizeValue = RequireMember(record, "Size");
        const rapidjson::Value& timeValue = RequireMember(record, "TimeModified");
        const rapidjson::Value& nameValue = RequireMember(record, "Name");
        const std::string path = ReadText(&pathValue);
        const std::int64_t size = ReadInteger(&sizeValue, 0);
        if (size < 0)
            throw std::runtime_error("Size of " + path + " must not be negative!");
        const Core::Ptr<Data::Interfaces::IDateTime> time = ReadDateTime(timeValue);
        const std::string sha2 = ReadText(FindMember(record, "Sha2"));
        const std::string name = ReadText(&nameValue);

        const Data::String nameText(name);
        const Data::String sha2Text(sha2);
        const Data::String pathText(ToNormalizedGenericPath(path));
        Core::Ptr<Platform::Interfaces::IFileMetadata> file;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return Platform::IO::CreateFileMetadata(nameText.GetRaw(), sha2Text.GetRaw(), pathText.GetRaw(),
                                                    time.GetRaw(), static_cast<std::uint64_t>(size),
                                                    file.GetAddressOf(), error);
        });
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace ZR::Network::impl
