#include "HttpControllerImpl.h"

#include "HttpObjects.h"
#include "HttpText.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/ExportsProperties.h>

#include <algorithm>
#include <stdexcept>

namespace ZR::Api::Http::impl {

namespace {

std::vector<TemplateSegment> SplitTemplate(const std::string& path) {
    std::vector<TemplateSegment> segments;
    for (const std::string& segment : SplitOutsideQuotes(path, '/'))
        segments.push_back(TemplateSegment{segment, Core::ToLower(segment), ParameterName(segment),
                                           IsParameterSegment(segment), IsCatchAllSegment(segment)});
    return segments;
}

bool SegmentsMatch(const std::vector<TemplateSegment>& pattern, const std::vector<std::string>& request,
                   std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!pattern[i].parameter && !CaseInsensitiveEqual()(pattern[i].lower, request[i]))
            return false;
    return true;
}

Core::Ptr<Interfaces::IHttpResult> ErrorResult(std::int32_t status, Core::Ptr<Core::IErrorCode> error) {
    return Core::MakeObject<HttpResultImpl>(nullptr, error.GetRaw(), status);
}

} // namespace

bool HttpControllerImpl::AddEndpoint(Interfaces::IHttpEndpoint* endpoint, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(endpoint);
        const std::string path = endpoint->GetPath();
        const std::string lower = Core::ToLower(path);
        const auto samePath = [&](const Route& route) { return route.lowerPath == lower; };
        if (std::any_of(m_static.begin(), m_static.end(), samePath))
            Core::ThrowFormatted("Endpoint %s is already registered within the current controller", path);
        Route route{Core::Ptr<Interfaces::IHttpEndpoint>(endpoint), lower, {}, SplitTemplate(path)};
        for (const TemplateSegment& segment : route.segments)
            route.shape += "/" + (segment.parameter ? std::string(segment.catchAll ? "${**}" : "${}") : segment.lower);
        // A template of the same shape as one registered would never be reached.
        const auto sameRoute = [&](const Route& held) { return held.lowerPath == lower || held.shape == route.shape; };
        if (std::any_of(m_parameters.begin(), m_parameters.end(), sameRoute) ||
            std::any_of(m_catchAll.begin(), m_catchAll.end(), sameRoute))
            Core::ThrowFormatted("Endpoint %s is already registered within the current controller",
                                 std::string(endpoint->GetRouteKey()));
        if (endpoint->GetPathParameterCount() < 1)
            m_static.push_back(std::move(route));
        else if (path.size() >= 4 && path.find("${**") != std::string::npos)
            m_catchAll.push_back(std::move(route));
        else
            m_parameters.push_back(std::move(route));
        return true;
    });
}

Interfaces::IHttpEndpoint* HttpControllerImpl::FindEndpoint(const std::string& path) const {
    const std::string normalised = NormalisePath(path);
    const std::string lower = Core::ToLower(normalised);
    for (const Route& route : m_static)
        if (route.lowerPath == lower)
            return route.endpoint.GetRaw();
    const std::vector<std::string> request = SplitOutsideQuotes(normalised, '/');
    for (const Route& route : m_parameters)
        if (route.segments.size() == request.size() && SegmentsMatch(route.segments, request, request.size()))
            return route.endpoint.GetRaw();
    for (const Route& route : m_catchAll) {
        std::size_t k = route.segments.size();
        for (std::size_t i = 0; i < route.segments.size(); ++i) {
            if (route.segments[i].catchAll) {
                k = i + 1;
                break;
            }
        }
        const std::size_t n = std::min(k, request.size());
        if (route.segments.size() == n && SegmentsMatch(route.segments, request, n))
            return route.endpoint.GetRaw();
    }
    return nullptr;
}

bool HttpControllerImpl::Dispatch(const char* url, const char* method, const Data::Structures::_VARIANT* state,
                                  Core::IObject* attachment, Interfaces::IHttpMessage* request,
                                  Interfaces::IHttpMessage* response, Interfaces::IHttpResult** out,
                                  Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(url);
        Core::CheckNotNull(method);
        // Checked before anything runs: a handler never works for a result nobody can receive.
        Core::CheckOutPointer(out);
        const std::vector<std::string> pieces = SplitOutsideQuotes(url, '?');
        const std::string path = pieces.front();
        const std::string query = pieces.size() == 2 ? pieces[1] : std::string();
        Core::Ptr<Interfaces::IHttpResult> result;
        Interfaces::IHttpEndpoint* endpoint = nullptr;
        if (HasDotSegment(path)) {
            // "." and ".." segments never reach a handler, which might take them for a file path.
            result = ErrorResult(400, Core::MakeError(Core::ErrorCodeMessage, "Bad request"));
        } else if ((endpoint = FindEndpoint(path)) == nullptr) {
            result = ErrorResult(404, Core::MakeError(Core::ErrorCodeMessage, "Not found"));
        } else if (!endpoint->HasMethod(method)) {
            result = ErrorResult(405, Core::MakeError(Core::ErrorCodeMessage, "Method not allowed"));
        } else {
            Core::Ptr<Data::Interfaces::IProperties> pathParameters;
            Core::CallChecked([&](Core::IErrorCode** e) {
                return endpoint->GetPathParameters(path.c_str(), pathParameters.GetAddressOf(), e);
            });
            Core::Ptr<Data::Interfaces::IProperties> queryParameters;
            Core::CallChecked([&](Core::IErrorCode** e) {
                return endpoint->GetQueryParameters(method, query.c_str(), queryParameters.GetAddressOf(), e);
            });
            const Data::Variant stateCopy = CopyState(state);
            Core::Ptr<Core::IErrorCode> processError;
            endpoint->Process(method, &stateCopy, attachment, pathParameters.GetRaw(), queryParameters.GetRaw(),
                              request, response, result.GetAddressOf(), processError.GetAddressOf());
            if (processError) {
                result = nullptr;
                result = ErrorResult(400, std::move(processError));
            }
        }
        result.MoveTo(out);
        return true;
    });
}

bool HttpControllerImpl::GetEndpoints(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Data_CreateObjectList(list.GetAddressOf());
        for (const auto* table : {&m_static, &m_parameters, &m_catchAll})
            for (const Route& route : *table)
                list->Add(route.endpoint.GetRaw());
        list.MoveTo(out);
        return true;
    });
}

} // namespace ZR::Api::Http::impl
