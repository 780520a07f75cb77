#include "HttpEndpointImpl.h"

#include "HttpContractDescriptorImpl.h"
#include "HttpObjects.h"
#include "HttpText.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/UuidText.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ExportsProperties.h>
#include <Data/Structures/ValueType.h>

#include <charconv>
#include <limits>
#include <stdexcept>

namespace ZR::Api::Http::impl {

namespace {

using Data::Structures::ValueType;

Core::Ptr<Data::Interfaces::IProperties> CopyOrEmpty(Data::Interfaces::IProperties* properties) {
    Core::Ptr<Data::Interfaces::IProperties> copy;
    if (properties != nullptr)
        Core::CallChecked([&](Core::IErrorCode** error) { return properties->Clone(copy.GetAddressOf(), error); });
    else
        Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateProperties(copy.GetAddressOf(), error); });
    return copy;
}

std::size_t PropertyCount(Data::Interfaces::IProperties* properties) {
    if (properties == nullptr)
        return 0;
    Core::Ptr<Data::Interfaces::IVariantList> names;
    Core::CallChecked([&](Core::IErrorCode** error) { return properties->GetNames(names.GetAddressOf(), error); });
    return names ? names->GetCount() : 0;
}

[[noreturn]] void ParsingFailed() { throw std::runtime_error("Parsing failed!"); }

// An optional "-" and decimal digits, up to the first other character, checked against
// the range of the declared type.
std::int64_t ParseInteger(const std::string& text, ValueType type) {
    const bool negative = !text.empty() && text.front() == '-';
    const char* begin = text.data() + (negative ? 1 : 0);
    const char* end = text.data() + text.size();
    std::uint64_t magnitude = 0;
    const auto [stop, ec] = std::from_chars(begin, end, magnitude);
    if (ec != std::errc() || stop == begin)
        ParsingFailed();
    long double value = negative ? -static_cast<long double>(magnitude) : static_cast<long double>(magnitude);
    long double low = std::numeric_limits<std::int64_t>::min();
    long double high = std::numeric_limits<std::int64_t>::max();
    switch (type) {
    case ValueType::Int16:
        low = -32768;
        high = 32767;
        break;
    case ValueType::Int32:
        low = std::numeric_limits<std::int32_t>::min();
        high = std::numeric_limits<std::int32_t>::max();
        break;
    case ValueType::SByte:
        low = -128;
        high = 127;
        break;
    case ValueType::UInt16:
        low = 0;
        high = 65535;
        break;
    case ValueType::UInt32:
        low = 0;
        high = std::numeric_limits<std::uint32_t>::max();
        break;
    case ValueType::Byte:
        low = 0;
        high = 255;
        break;
    case ValueType::UInt64:
    case ValueType::UInt128: low = 0; break;
    default: break;
    }
    if (value < low || value > high)
        ParsingFailed();
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

double ParseDouble(const std::string& text) {
    double value = 0;
    const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || stop == text.data())
        ParsingFailed();
    return value;
}

Data::Structures::_UUID ParseUuid(std::string text) {
    text = std::string(Core::UuidTextCore(text));
    Data::Structures::_UUID id{};
    if (!Data_UuidFromString1(text.c_str(), text.size(), &id))
        ParsingFailed();
    return id;
}

void SetRaw(Data::Interfaces::IProperties* properties, const std::string& name, const Data::Variant& value) {
    Core::CallChecked([&](Core::IErrorCode** error) { return properties->SetRawValue(name.c_str(), &value, error); });
}

} // namespace

void SetPropertyFromText(Data::Interfaces::IProperties* properties, const std::string& name, const std::string& text) {
    const auto type = static_cast<ValueType>(properties->GetValueType(name.c_str(), nullptr));
    if (Data::Structures::IsAnyIntegerType(type)) {
        SetRaw(properties, name, Data::Variant(ParseInteger(text, type)));
        return;
    }
    switch (type) {
    case ValueType::Uuid: SetRaw(properties, name, Data::Variant(ParseUuid(text))); return;
    case ValueType::Bool:
        if (text != "true" && text != "false")
            throw std::runtime_error(Core::StringFormat(
                "Query parameter '%s' can only be 'true' or 'false'. '%s' is invalid value for the boolean", name,
                text));
        SetRaw(properties, name, Data::Variant(text == "true"));
        return;
    case ValueType::Double:
    case ValueType::Float: SetRaw(properties, name, Data::Variant(ParseDouble(text))); return;
    case ValueType::DateTime: {
        const Data::DateTime dateTime = Data::DateTime::FromIso8601(text);
        SetRaw(properties, name, Data::Variant(dateTime.GetInterface()));
        return;
    }
    default: SetRaw(properties, name, Data::Variant::FromString(text)); return;
    }
}

HttpEndpointImpl::HttpEndpointImpl(const char* path, Data::Interfaces::IProperties* pathProperties)
    : m_pathProperties(pathProperties) {
    Core::CheckNotNull(path);
    m_path = NormalisePath(path);
    bool hasParameter = false;
    for (const std::string& segment : SplitOutsideQuotes(path, '/')) {
        if (!IsParameterSegment(segment)) {
            if (!m_routeKey.empty())
                m_routeKey += '/';
            m_routeKey += Core::ToLower(segment);
            continue;
        }
        hasParameter = true;
        if (pathProperties == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IProperties>());
        const std::string name = ParameterName(segment);
        if (!pathProperties->Exists(name.c_str()))
            throw std::runtime_error(Core::StringFormat(
                "Parameter ${%s} is not defined within the pathProperties. Path: %s", name, std::string(path)));
    }
    const std::size_t count = PropertyCount(pathProperties);
    if (!hasParameter && count > 0)
        throw std::runtime_error(
            Core::StringFormat("%d input parameters were provided but path has none defined. Path should look like "
                               "'/weather/forecast/${city}'. Provided path was: '%s'",
                               static_cast<int>(count), std::string(path)));
    for (const std::string& segment : SplitOutsideQuotes(m_path, '/')) {
        TemplateSegment item{
            segment, Core::ToLower(segment), {}, IsParameterSegment(segment), IsCatchAllSegment(segment)};
        if (item.parameter)
            item.name = ParameterName(segment);
        m_shape += '/';
        m_shape += item.parameter ? (item.catchAll ? "${**}" : "${}") : item.lower;
        m_segments.push_back(std::move(item));
    }
}

HttpEndpointImpl::MethodEntry* HttpEndpointImpl::FindMethod(const char* method) {
    for (MethodEntry& entry : m_methods)
        if (CaseInsensitiveEqual()(entry.method, method))
            return &entry;
    return nullptr;
}

bool HttpEndpointImpl::GetQueryProperties(const char* method, Data::Interfaces::IProperties** out,
                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(method);
        const MethodEntry* entry = FindMethod(method);
        if (entry == nullptr)
            Core::ThrowFormatted("Method %s not implemented", method);
        CopyOrEmpty(entry->queryProperties.GetRaw()).MoveTo(out);
        return true;
    });
}

std::int32_t HttpEndpointImpl::GetPathParameterCount() {
    try {
        return static_cast<std::int32_t>(PropertyCount(m_pathProperties.GetRaw()));
    } catch (...) {
        return 0;
    }
}

bool HttpEndpointImpl::GetPathProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        CopyOrEmpty(m_pathProperties.GetRaw()).MoveTo(out);
        return true;
    });
}

bool HttpEndpointImpl::GetQueryParameters(const char* method, const char* query, Data::Interfaces::IProperties** out,
                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(method);
        Core::CheckNotNull(query);
        const MethodEntry* entry = FindMethod(method);
        if (entry == nullptr)
            Core::ThrowFormatted("Method %s not implemented", method);
        Core::Ptr<Data::Interfaces::IProperties> parameters = CopyOrEmpty(entry->queryProperties.GetRaw());
        if (PropertyCount(parameters.GetRaw()) > 0) {
            std::string_view text(query);
            while (!text.empty() && text.front() == '?')
                text.remove_prefix(1);
            for (const std::string& piece : SplitOutsideQuotes(text, '&')) {
                const std::size_t equals = piece.find('=');
                if (equals == std::string::npos || SplitOutsideQuotes(piece, '=').size() < 2)
                    continue;
                const std::string name = piece.substr(0, equals);
                const std::string value = piece.substr(equals + 1);
                if (name.empty() || value.empty())
                    continue;
                if (parameters->Exists(name.c_str()))
                    SetPropertyFromText(parameters.GetRaw(), name, value);
            }
        }
        parameters.MoveTo(out);
        return true;
    });
}

bool HttpEndpointImpl::GetPathParameters(const char* requestPath, Data::Interfaces::IProperties** out,
                                         Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(requestPath);
        Core::Ptr<Data::Interfaces::IProperties> parameters = CopyOrEmpty(m_pathProperties.GetRaw());
        if (PropertyCount(parameters.GetRaw()) > 0) {
            const std::vector<std::string> request = SplitOutsideQuotes(requestPath, '/');
            const std::size_t count = std::min(request.size(), m_segments.size());
            for (std::size_t i = 0; i < count; ++i) {
                const TemplateSegment& segment = m_segments[i];
                if (!segment.parameter || !parameters->Exists(segment.name.c_str()))
                    continue;
                if (!segment.catchAll) {
                    SetPropertyFromText(parameters.GetRaw(), segment.name, request[i]);
                    continue;
                }
                std::string rest;
                for (std::size_t j = i; j < request.size(); ++j)
                    rest += (j > i ? "/" : "") + request[j];
                SetPropertyFromText(parameters.GetRaw(), segment.name, rest);
                break;
            }
        }
        parameters.MoveTo(out);
        return true;
    });
}

bool HttpEndpointImpl::GetMethods(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Data_CreateObjectList(list.GetAddressOf());
        for (const MethodEntry& entry : m_methods) {
            Core::Ptr<Data::Interfaces::IString> text;
            Data_CreateString(text.GetAddressOf());
            text->SetUtf8(entry.method.data(), entry.method.size());
            list->Add(text.GetRaw());
        }
        list.MoveTo(out);
        return true;
    });
}

bool HttpEndpointImpl::HasMethod(const char* method) { return method != nullptr && FindMethod(method) != nullptr; }

bool HttpEndpointImpl::Process(const char* method, const Data::Structures::_VARIANT* state, Core::IObject* attachment,
                               Data::Interfaces::IProperties* pathParameters,
                               Data::Interfaces::IProperties* queryParameters, Interfaces::IHttpMessage* request,
                               Interfaces::IHttpMessage* response, Interfaces::IHttpResult** out,
                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(method);
        Core::CheckNotNull(request);
        Core::CheckNotNull(response);
        Core::CheckOutPointer(out);
        Core::Ptr<Interfaces::IHttpContext> context = Core::MakeObject<HttpContextImpl>(
            m_path, method, state, attachment, pathParameters, queryParameters, request, response);
        Core::Ptr<Interfaces::IHttpResult> result = Core::MakeObject<HttpResultImpl>(context.GetRaw(), nullptr, 200);
        const MethodEntry* entry = FindMethod(method);
        if (entry == nullptr) {
            result->SetStatusCode(405);
            result.MoveTo(out);
            return true;
        }
        const auto rewind = [](Interfaces::IHttpMessage* message) {
            Platform::Interfaces::IStream* body = message->GetBody();
            if (body != nullptr && body->CanSeek())
                body->SetPosition(0, nullptr);
        };
        rewind(request);
        Core::Ptr<Core::IErrorCode> handlerError;
        entry->handler(&entry->userData, result.GetRaw(), handlerError.GetAddressOf());
        rewind(response);
        if (handlerError) {
            const std::int32_t status = result->GetStatusCode() < 400 ? 400 : result->GetStatusCode();
            result->SetError(status, handlerError.GetRaw());
        }
        result.MoveTo(out);
        return true;
    });
}

bool HttpEndpointImpl::AddMethod(const char* method, const Data::Structures::_VARIANT* userData,
                                 Interfaces::HttpMethodHandler handler, Data::Interfaces::IProperties* queryProperties,
                                 Interfaces::IHttpContractDescriptor* descriptor, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(method);
        if (handler == nullptr)
            throw std::runtime_error("Pointer of " + Core::TypeName<Interfaces::HttpMethodHandler>() +
                                     " must not be null!");
        // A second handler for a method would never run: refused rather than dropped.
        if (FindMethod(method) != nullptr)
            throw std::runtime_error(
                Core::StringFormat("Method %s is already registered for endpoint %s", std::string(method), m_path));
        Core::Ptr<Interfaces::IHttpContractDescriptor> contract(descriptor);
        if (!contract) {
            contract = Core::MakeObject<HttpContractDescriptorImpl>();
            contract->SetName(m_path.c_str());
        }
        m_methods.push_back(MethodEntry{method, handler, CopyState(userData),
                                        Core::Ptr<Data::Interfaces::IProperties>(queryProperties),
                                        std::move(contract)});
        return true;
    });
}

bool HttpEndpointImpl::RemoveMethod(const char* method, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(method);
        std::erase_if(m_methods,
                      [&](const MethodEntry& entry) { return CaseInsensitiveEqual()(entry.method, method); });
        return true;
    });
}

bool HttpEndpointImpl::GetContractDescriptor(const char* method, Interfaces::IHttpContractDescriptor** out,
                                             Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(method);
        const MethodEntry* entry = FindMethod(method);
        if (entry == nullptr)
            throw std::runtime_error(Core::StringFormat(
                "Contract descriptor for method %s does not exists for endpoint %s", std::string(method), m_path));
        Core::Ptr<Interfaces::IHttpContractDescriptor>(entry->descriptor).MoveTo(out);
        return true;
    });
}

} // namespace ZR::Api::Http::impl
