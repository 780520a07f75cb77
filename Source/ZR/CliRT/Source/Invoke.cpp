#include "ConsoleInput.h"
#include "ExtensionKinds.h"
#include "HttpProcessorOperations.h"
#include "PropertyModel.h"
#include "ResultStoring.h"
#include "SystemInstanceImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Array.h>
#include <Data/Exports.h>
#include <Data/ObjectList.h>
#include <Data/String.h>
#include <Data/Uuid.h>
#include <Platform/Logger.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Core/Exports.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IWorkspaceManager.h>
#include <ZR/Workspace/Exports.h>

#include <cstring>
#include <map>
#include <stdexcept>

namespace ZR::Api::Extensions::Internal {

namespace {

[[noreturn]] void ThrowNotAccessible(const std::string& name) {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + name);
}

} // namespace

Core::Ptr<ZR::Interfaces::IHttpMessage> GetResultMessage(ZR::Interfaces::IHttpResult* result) {
    if (result == nullptr)
        ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IHttpResult>());
    ZR::Interfaces::IHttpContext* context = result->GetContext();
    if (context == nullptr)
        ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IHttpContext>());
    ZR::Interfaces::IHttpMessage* message = context->GetResponse();
    if (message == nullptr)
        ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IHttpMessage>());
    return Core::Ptr<ZR::Interfaces::IHttpMessage>(message);
}

std::string GetHeaderValue(Platform::Interfaces::IHttpHeaders* headers, const std::string& name) {
    if (headers == nullptr)
        ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IHttpHeaders>());
    const char* value = headers->Get(name.c_str());
    if (value == nullptr || *value == '\0')
        throw std::runtime_error("Value for header key '" + name + "' does not exists!");
    return value;
}

Core::Ptr<Data::Interfaces::IArray> ReadBytes(Platform::Interfaces::IStream* stream, std::uint64_t count) {
    if (stream == nullptr)
        ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IStream>());
    Data::Array array;
    array.GetInterface()->Resize(1, count);
    auto* buffer = static_cast<unsigned char*>(array.GetInterface()->GetBuffer());
    std::uint64_t total = 0;
    // A stream may deliver fewer bytes per read than asked: read on to the count or the end.
    while (total < count) {
        Core::ErrorCode error;
        const std::uint64_t got = stream->Read(buffer + total, count - total, error.GetAddressOf());
        if (!error.IsEmpty())
            throw std::runtime_error(std::string(error.GetMessage()));
        if (got == 0)
            break;
        total += got;
    }
    array.GetInterface()->Resize(1, total);
    return array.GetInterface();
}

Core::Ptr<Data::Interfaces::IArray> ReadAll(Platform::Interfaces::IStream* stream) {
    if (stream == nullptr)
        ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IStream>());
    if (stream->IsEof())
        return Data::Array().GetInterface();
    auto checked = [](std::uint64_t value, const Core::ErrorCode& error) {
        if (!error.IsEmpty())
            throw std::runtime_error(std::string(error.GetMessage()));
        return value;
    };
    if (stream->CanSeek()) {
        Core::ErrorCode lengthError;
        const std::uint64_t length = checked(stream->GetLength(lengthError.GetAddressOf()), lengthError);
        Core::ErrorCode positionError;
        const std::uint64_t position = checked(stream->GetPosition(positionError.GetAddressOf()), positionError);
        return ReadBytes(stream, length > position ? length - position : 0);
    }
    Core::ErrorCode lengthError;
    const std::uint64_t length = stream->GetLength(lengthError.GetAddressOf());
    if (lengthError.IsEmpty() && length != 0)
        return ReadBytes(stream, length);
    Data::Array array;
    constexpr std::uint64_t chunk = 32384;
    std::string buffer(chunk, '\0');
    while (true) {
        Core::ErrorCode error;
        const std::uint64_t got = stream->Read(buffer.data(), chunk, error.GetAddressOf());
        if (!error.IsEmpty())
            throw std::runtime_error(std::string(error.GetMessage()));
        if (got == 0)
            break;
        array.GetInterface()->Append(buffer.data(), got);
    }
    return array.GetInterface();
}

} // namespace ZR::Api::Extensions::Internal

namespace ZR::Cli {

using Api::Extensions::ExtensionImplementation;
using Api::Extensions::Implementation;
using Data::Structures::ValueType;
namespace Internal = Api::Extensions::Internal;

namespace {

constexpr const char* ReplicatorId = "90947E57-5455-4913-B4A1-765A11DBD656";
constexpr const char* DataProcessorId = "5C1EAAF2-56E2-497D-A46C-D2E0B40238A4";
constexpr const char* WorkspaceDataProcessorId = "BEF6B6A6-7677-4878-9D06-8630857A476C";
constexpr const char* DataMonitorId = "B1FCC544-C418-41AF-8113-8619886C11D8";
constexpr const char* HttpProcessorId = "D42A4BF4-77B1-45FF-9D12-A64B32903942";

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

Data::Structures::_UUID Id(const char* text) { return Data::Uuid::FromString(text).GetValue(); }

bool Is(const Data::Structures::_UUID& id, const char* text) { return Data::Uuid(id) == Data::Uuid::FromString(text); }

// A new object of the implementation, as the interface the kind names.
template <typename I>
Core::Ptr<I> CreateImplementationAs(const Implementation& implementation, const char* interfaceId) {
    if (implementation.Host.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::Ext::IExtensionHost>());
    const Data::Structures::_UUID iid = Id(interfaceId);
    Core::Ptr<Core::IObject> object;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return implementation.Host->CreateInstance(&iid, &implementation.Info.Id, object.GetAddressOf(), error);
    });
    if (object.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " + Core::TypeName<I>());
    auto* cast = dynamic_cast<I*>(object.GetRaw());
    if (cast == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: Interface: " + Core::TypeName<Core::IObject>() +
                                 " Implementation: " + Core::TypeName<I>());
    return Core::Ptr<I>(cast);
}

// Installs each workspace's default secret; its name is logged, never a secret.
void InitializeWorkspaceSecurity(const Data::Properties& properties) {
    for (const std::string& name : properties.GetNames()) {
        if (Internal::GetInterfaceType(properties, name).find("IWorkspaceManager") == std::string::npos)
            continue;
        const Data::Variant value = Internal::GetCurrentValue(properties, name);
        if (!Internal::IsValueSet(value) || value.GetKind() != Data::Structures::ValueKind::Reference)
            continue;
        auto* workspace = dynamic_cast<ZR::Interfaces::IWorkspaceManager*>(value.GetObject());
        if (workspace == nullptr)
            continue;
        Core::Ptr<Data::Interfaces::IString> workspaceName;
        workspace->GetName(workspaceName.GetAddressOf(), nullptr);
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            "Initializing default workspace security: " + Data::String::ToStdString(workspaceName.GetRaw()));
        ZRWorkspace_GenerateDefaultSecret(workspace, nullptr);
    }
}

Data::Properties GroupOf(const Data::Properties& properties, const std::string& name) {
    return Internal::GetPropertyGroup(properties, name);
}

template <typename I>
Core::Ptr<I> ReferenceOf(const Data::Variant& value) {
    if (value.GetKind() != Data::Structures::ValueKind::Reference)
        throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
    if (value.GetObject() == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " + Core::TypeName<I>());
    auto* cast = dynamic_cast<I*>(value.GetObject());
    if (cast == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: Interface: " + Core::TypeName<Core::IObject>() +
                                 " Implementation: " + Core::TypeName<I>());
    return Core::Ptr<I>(cast);
}

} // namespace

std::int32_t SystemInstanceImpl::OnInvokeImplementation(const ExtensionImplementation& record,
                                                        const Internal::OptionTable& options) {
    EnableLogging();
    ZRCore_SetGlobalExtensionContext(m_context.GetRaw(), nullptr);
    const Implementation implementation = MakeExtensionImplementation(m_context, record.Id);
    const Data::Structures::_UUID& kind = implementation.Info.InterfaceId;
    if (Is(kind, ReplicatorId)) {
        Data::Properties properties = GetStoredInputProperties(implementation, true);
        Internal::Cli::ParseOptions(options, properties, {}, m_keepAlive);
        return InvokeReplicator(implementation, properties);
    }
    if (Is(kind, DataProcessorId) || Is(kind, WorkspaceDataProcessorId))
        return OnInvokeDataProcessor(implementation, options);
    if (Is(kind, DataMonitorId)) {
        Data::Properties properties = GetStoredInputProperties(implementation, true);
        Internal::Cli::ParseOptions(options, properties, {"Sinks."}, m_keepAlive);
        return OnInvokeDataMonitor(implementation, properties);
    }
    if (Is(kind, HttpProcessorId))
        return OnInvokeHttpProcessor(implementation, options);
    Log(Platform::Logger::LevelFatal, __func__, __LINE__, "Interface not supported by the current host");
    throw std::runtime_error("Interface not supported by the current host");
}

std::int32_t SystemInstanceImpl::InvokeReplicator(const Implementation& implementation, Data::Properties properties) {
    const auto replicator =
        CreateImplementationAs<ZR::Interfaces::Ext::ISpatioTemporalReplicator>(implementation, ReplicatorId);
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return replicator->Run(properties.GetInterface().GetRaw(), error); });
    return 0;
}

std::int32_t SystemInstanceImpl::OnInvokeDataProcessor(const Implementation& implementation,
                                                       const Internal::OptionTable& options) {
    Data::Properties inputs = GetStoredInputProperties(implementation, true);
    Internal::Cli::ParseOptions(options, inputs, {}, m_keepAlive);
    InitializeWorkspaceSecurity(inputs);
    const auto processor = CreateImplementationAs<ZR::Interfaces::Ext::IDataProcessor>(implementation, DataProcessorId);
    const Data::Properties outputs = GetStoredOutputProperties(implementation);
    Internal::Cli::FillOptionsFromProperties(options, outputs);
    // A target that cannot hold its output's format is refused before anything runs.
    for (const auto& [option, key] : options)
        if (option->isSet && outputs.GetInterface()->Exists(key.Key.c_str()))
            CheckedTarget(option->value, key.Key, outputs);
    Core::CallChecked([&](Core::IErrorCode** error) {
        return processor->Process(inputs.GetInterface().GetRaw(), outputs.GetInterface().GetRaw(), error);
    });
    std::map<std::string, Platform::CommandLine::Option*> targets;
    bool anyTarget = false;
    for (const auto& [option, key] : options)
        anyTarget = anyTarget || (option->isSet && outputs.GetInterface()->Exists(key.Key.c_str()));
    for (const auto& [option, key] : options) {
        if (!outputs.GetInterface()->Exists(key.Key.c_str()))
            continue;
        // Once one output has a target, only the outputs with targets are given.
        if (!option->isSet && anyTarget) {
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                "Option " + option->longName + " was not set. Result will not be stored for key " + key.Key);
            continue;
        }
        if (!option->isSet)
            Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                "Option " + option->longName + " was not set. Result will not be stored for key " + key.Key +
                    "! Result will be printed into the stdout depending on the supported text type");
        targets[key.Key] = option;
    }
    for (const std::string& name : outputs.GetNames()) {
        const auto found = targets.find(name);
        if (found == targets.end())
            continue;
        if (!found->second->isSet && !IsTextResult(outputs, name)) {
            Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                "Result " + name + " is not printed: it is not text. Name a target with " + found->second->longName);
            continue;
        }
        const std::string target = found->second->GetValueOr("stdout:///");
        StoreResult(TargetUrl(target), name, outputs, GetConsole());
    }
    return 0;
}

std::int32_t SystemInstanceImpl::OnInvokeDataProcessor(const Implementation& implementation, Data::Properties inputs,
                                                       Data::Properties targets) {
    InitializeWorkspaceSecurity(inputs);
    const auto processor = CreateImplementationAs<ZR::Interfaces::Ext::IDataProcessor>(implementation, DataProcessorId);
    const Data::Properties outputs = GetStoredOutputProperties(implementation);
    for (const std::string& name : targets.GetNames()) {
        const Data::Variant target = Internal::GetCurrentValue(targets, name);
        if (outputs.GetInterface()->Exists(name.c_str()) && Internal::IsValueSet(target))
            CheckedTarget(target.ToString(), name, outputs);
    }
    Core::CallChecked([&](Core::IErrorCode** error) {
        return processor->Process(inputs.GetInterface().GetRaw(), outputs.GetInterface().GetRaw(), error);
    });
    for (const std::string& name : targets.GetNames()) {
        if (!outputs.GetInterface()->Exists(name.c_str()))
            continue;
        const Data::Variant target = Internal::GetCurrentValue(targets, name);
        if (Internal::IsValueSet(target))
            StoreResult(TargetUrl(target.ToString()), name, outputs, GetConsole());
        else
            Log(Platform::Logger::LevelWarn, __func__, __LINE__,
                "Result will not be stored for key " + name + " due missing value!");
    }
    return 0;
}

std::int32_t SystemInstanceImpl::OnInvokeDataMonitor(const Implementation& implementation,
                                                     Data::Properties properties) {
    InitializeWorkspaceSecurity(properties);
    const auto monitor = CreateImplementationAs<ZR::Interfaces::Ext::IDataMonitor>(implementation, DataMonitorId);
    const Data::Properties config = GroupOf(properties, "Config");
    const Data::Properties sinks = GroupOf(properties, "Sinks");
    const Data::Properties sources = GroupOf(properties, "Sources");
    const auto layer = ReferenceOf<ZR::Interfaces::IShapeLayer>(properties.GetValue("MonitoringLayer"));
    Core::CallChecked([&](Core::IErrorCode** error) {
        return monitor->Monitor(layer.GetRaw(), sources.GetInterface().GetRaw(), sinks.GetInterface().GetRaw(),
                                config.GetInterface().GetRaw(), error);
    });
    return 0;
}

std::int32_t SystemInstanceImpl::OnInvokeHttpProcessor(const Implementation& implementation,
                                                       const Internal::OptionTable& options) {
    Data::Properties properties = GetStoredInputProperties(implementation, true);
    Internal::Cli::ParseOptions(options, properties, {"InputState."}, m_keepAlive);
    const auto processor = CreateImplementationAs<ZR::Interfaces::Ext::IHttpProcessor>(implementation, HttpProcessorId);

    const Data::Variant headersValue = Internal::GetCurrentValue(properties, "Headers");
    const std::vector<std::string> headers =
        Internal::IsValueSet(headersValue) ? headersValue.ToObjectList().ToStringVector() : std::vector<std::string>();
    const Data::Variant bodyValue = Internal::GetCurrentValue(properties, "Body");
    const Data::Array body = Internal::IsValueSet(bodyValue) ? bodyValue.ToArray() : Data::Array();
    const Data::Variant verboseValue = Internal::GetCurrentValue(properties, "Verbose");
    if (verboseValue.GetKind() == Data::Structures::ValueKind::Reference)
        throw std::runtime_error("Must be value type!");
    const std::int32_t verbose = Internal::IsValueSet(verboseValue) ? verboseValue.ToInt32() : 0;

    const Platform::IO::Stream stream = Platform::IO::CreateArrayStream(body.GetInterface().GetRaw(), true, false);
    if (stream.GetInterface().IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Platform::Interfaces::IStream>());
    Core::Ptr<ZR::Interfaces::IHttpMessage> request;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRCore_CreateHttpMessageInstanceFromStream(stream.GetInterface().GetRaw(), request.GetAddressOf(),
                                                          error);
    });
    for (const std::string& header : headers) {
        // The name ends at the first colon; the value keeps the rest ("Host: a:8080").
        const std::size_t colon = header.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = Core::Trim(header.substr(0, colon), " ");
        const std::string value = Core::Trim(header.substr(colon + 1), " ");
        if (name.empty() || value.empty())
            continue;
        request->GetHeaders()->Add(name.c_str(), value.c_str());
    }
    Core::Ptr<ZR::Interfaces::IHttpMessage> response;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return ZRCore_CreateHttpMessageInstance(response.GetAddressOf(), error); });
    const Platform::Network::Url base("http://localhost/");
    const std::string path = Internal::IsValueSet(Internal::GetCurrentValue(properties, "Path"))
                                 ? Internal::GetCurrentValue(properties, "Path").ToString()
                                 : std::string();
    const std::string method = Internal::GetCurrentValue(properties, "Method").ToString();
    const Data::Properties state = GroupOf(properties, "InputState");
    Core::Ptr<ZR::Interfaces::IHttpResult> result;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return processor->Process(path.c_str(), method.c_str(), state.GetInterface().GetRaw(),
                                  base.GetInterface().GetRaw(), request.GetRaw(), response.GetRaw(),
                                  result.GetAddressOf(), error);
    });
    if (result.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IHttpResult>());
    const std::int32_t status = result->GetStatusCode();
    const Core::Ptr<ZR::Interfaces::IHttpMessage> message = Internal::GetResultMessage(result.GetRaw());
    Platform::Interfaces::IHttpHeaders* answerHeaders = message->GetHeaders();
    if (verbose != 0) {
        std::string text = std::to_string(status) + " <HTTP code to string mapping not implemented!>\n";
        for (std::uint64_t i = 0; answerHeaders != nullptr && i < answerHeaders->GetCount(); ++i) {
            const char* name = answerHeaders->GetNameAt(i);
            const char* value = name != nullptr ? answerHeaders->Get(name) : nullptr;
            text += std::string(name != nullptr ? name : "") + ": " + (value != nullptr ? value : "") + "\n";
        }
        GetConsole().Write(text + "\n");
    }
    if (status > 299) {
        Core::IErrorCode* error = result->GetError();
        const char* errorText = error != nullptr ? error->GetMessage() : nullptr;
        Log(Platform::Logger::LevelError, __func__, __LINE__,
            "Http controller responded with " + std::to_string(status) +
                ". Error: " + (errorText != nullptr ? errorText : ""));
        return 1;
    }
    Log(Platform::Logger::LevelInfo, __func__, __LINE__, "Http controller responded with " + std::to_string(status));
    Data::Array bytes(Internal::ReadAll(message->GetBody()));
    std::string contentType = "application/octet-stream";
    if (answerHeaders != nullptr)
        if (const char* value = answerHeaders->Get("Content-Type"); value != nullptr && *value != '\0')
            contentType = value;
    const Data::Variant output = Internal::GetCurrentValue(properties, "Output");
    const std::string target = Internal::IsValueSet(output) ? output.ToString() : std::string("stdout:///");
    StoreResult<Data::Array>(bytes, TargetUrl(target), contentType, GetConsole());
    return 0;
}

Data::Properties SystemInstanceImpl::ReadPropertiesFromConsole(const Data::Properties& properties) {
    return ZR::Cli::ReadPropertiesFromConsole(GetConsole(), properties);
}

} // namespace ZR::Cli
