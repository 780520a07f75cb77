// The extension runtime's hot paths: an interface query through the registry against a
// bare dynamic_cast, and routing a request among 1,000 registered path templates.
#include <Core/ErrorCode.h>
#include <Data/Properties.h>
#include <ZR/Core/Exports.h>
#include <ZR/Core/InterfaceIds.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

Core::Ptr<ZR::Interfaces::IExtensionContext> NewContext() {
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    Core::CallChecked([&](Core::IErrorCode** e) { return ZRCore_CreateExtensionContext(context.GetAddressOf(), e); });
    return context;
}

void BM_QueryInterface(benchmark::State& state) {
    const auto context = NewContext();
    // Computed at compile time, so the loop measures the query and not the making of the id.
    static constexpr auto id = ZR::Registry::InterfaceIdOf("ZR::Interfaces::IExtensionContext");
    Core::IObject* object = context.GetRaw();
    for (auto _ : state) {
        // out is new on each pass, so taking the reference and releasing it are both in the
        // measured time.
        Core::Ptr<Core::IObject> out;
        Core::ErrorCode error;
        if (!ZRCore_QueryInterface(&id, object, out.GetAddressOf(), error.GetAddressOf()) || out.IsEmpty())
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(out.GetRaw());
    }
}
BENCHMARK(BM_QueryInterface);

// The floor: the cast alone, plus the reference the query hands out.
void BM_DynamicCast(benchmark::State& state) {
    const auto context = NewContext();
    Core::IObject* object = context.GetRaw();
    // Hides from the compiler what object points to; otherwise it might work out the cast ahead of
    // time and leave nothing to measure.
    benchmark::DoNotOptimize(object);
    for (auto _ : state) {
        auto* cast = dynamic_cast<ZR::Interfaces::IExtensionContext*>(object);
        Core::Ptr<Core::IObject> out(cast);
        benchmark::DoNotOptimize(out.GetRaw());
    }
}
BENCHMARK(BM_DynamicCast);

// An empty handler, so that the dispatch time is that of the routing and not of any work behind
// it.
void Ignore(const Data::Structures::_VARIANT*, ZR::Interfaces::IHttpResult*, Core::IErrorCode**) {}

// 1,000 templates "/r<i>/${id}"; the argument picks the matching one (0 first, 999 last).
void BM_DispatchAmongTemplates(benchmark::State& state) {
    Core::Ptr<ZR::Interfaces::IHttpController> controller;
    Core::Ptr<ZR::Interfaces::IHttpMessage> request;
    Core::Ptr<ZR::Interfaces::IHttpMessage> response;
    ZRCore_CreateHttpControllerInstance(controller.GetAddressOf(), nullptr);
    ZRCore_CreateHttpMessageInstance(request.GetAddressOf(), nullptr);
    ZRCore_CreateHttpMessageInstance(response.GetAddressOf(), nullptr);
    // Declares id as an Int32, which the 7 in the request's path satisfies. The same properties
    // are passed for each of the 1,000 endpoints.
    Data::Properties pathProperties;
    pathProperties.RegisterProperty("id", "", Data::Structures::ValueType::Int32, "", "", false);
    for (int i = 0; i < 1000; ++i) {
        // For i = 999 this is /r999/${id}. The first segment differs in each template, so a
        // request has one template at most that fits it.
        const std::string path = "/r" + std::to_string(i) + "/${id}";
        Core::Ptr<ZR::Interfaces::IHttpEndpoint> endpoint;
        Core::CallChecked([&](Core::IErrorCode** e) {
            return ZRCore_CreateHttpEndpointInstance(path.c_str(), pathProperties.GetInterface().GetRaw(),
                                                     endpoint.GetAddressOf(), e);
        });
        Core::CallChecked(
            [&](Core::IErrorCode** e) { return endpoint->AddMethod("GET", nullptr, &Ignore, nullptr, nullptr, e); });
        Core::CallChecked([&](Core::IErrorCode** e) { return controller->AddEndpoint(endpoint.GetRaw(), e); });
    }
    // For argument 999 this gives /r999/7?x=1. The part from the question mark on appears in no
    // template, so the dispatch has to set it apart from the path.
    const std::string url = "/r" + std::to_string(state.range(0)) + "/7?x=1";
    for (auto _ : state) {
        Core::Ptr<ZR::Interfaces::IHttpResult> result;
        Core::ErrorCode error;
        controller->Dispatch(url.c_str(), "GET", nullptr, nullptr, request.GetRaw(), response.GetRaw(),
                             result.GetAddressOf(), error.GetAddressOf());
        // The handler sets no status itself; 200 is expected from the dispatch, and a missing
        // result or another status is reported as an error of the benchmark.
        if (result.IsEmpty() || result->GetStatusCode() != 200)
            state.SkipWithError("dispatch failed");
        benchmark::DoNotOptimize(result.GetRaw());
    }
}
// The first and the last registered template; comparing the two times shows how far routing
// depends on the position.
BENCHMARK(BM_DispatchAmongTemplates)->Arg(0)->Arg(999)->Unit(benchmark::kMicrosecond);

} // namespace
