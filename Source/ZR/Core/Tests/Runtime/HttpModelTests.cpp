/*
 * Drives the HTTP model from declaring endpoints to reading results, without any network.
 * Endpoint() builds an endpoint with one GET method, and Http holds a controller with the request
 * and response that its Dispatch passes along. Routing tests look at which endpoint a URL reached,
 * while dispatch tests look at the status, the error and whether the handler ran. Typed query
 * parameters are tested on the endpoint directly, against fixed values and against Python's own
 * parser. The last tests cover the message, result and contract descriptor objects by themselves.
 */
#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Properties.h>
#include <Data/Variant.h>
#include <Data/VariantList.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Core/Exports.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Data::Structures::ValueType;

// Shared by every test that uses Handler, so a test that counts calls has to reset it first.
int g_calls = 0;

// Touches neither result nor error, so the call counts as a success.
void Handler(const Data::Structures::_VARIANT*, ZR::Interfaces::IHttpResult*, Core::IErrorCode**) { ++g_calls; }

// Takes an optional status from the endpoint's user data: an Int32 of 503 sets 503 before failing.
// With any other user data, or none, the status is left alone and the dispatch decides it.
void FailingHandler(const Data::Structures::_VARIANT* userData, ZR::Interfaces::IHttpResult* result,
                    Core::IErrorCode** error) {
    const Data::Variant status(userData);
    if (status.GetType() == ValueType::Int32)
        result->SetStatusCode(status.ToInt32());
    *error = Core::MakeError(0, "handler failed").Detach();
}

// Turns names and types into the property set that an endpoint wants for its path or query
// parameters.
Data::Properties Declare(const std::map<std::string, ValueType>& names) {
    Data::Properties properties;
    for (const auto& [name, type] : names)
        properties.RegisterProperty(name, "", type, "", "", false);
    return properties;
}

// The declared properties must fit the placeholders in the path, and null is refused, so a path
// without placeholders gets an empty Data::Properties. The endpoint answers GET only: a second
// "get" conflicts and a POST is not allowed.
Core::Ptr<ZR::Interfaces::IHttpEndpoint> Endpoint(const char* path, const Data::Properties& pathProperties,
                                                  ZR::Interfaces::HttpMethodHandler handler = &Handler,
                                                  Data::Interfaces::IProperties* query = nullptr,
                                                  const Data::Structures::_VARIANT* userData = nullptr) {
    Core::Ptr<ZR::Interfaces::IHttpEndpoint> endpoint;
    Core::CallChecked([&](Core::IErrorCode** e) {
        return ZRCore_CreateHttpEndpointInstance(path, pathProperties.GetInterface().GetRaw(), endpoint.GetAddressOf(),
                                                 e);
    });
    Core::CallChecked(
        [&](Core::IErrorCode** e) { return endpoint->AddMethod("GET", userData, handler, query, nullptr, e); });
    return endpoint;
}

// One controller with a request and a response that are reused for each dispatch, so a test only
// has to add endpoints and name URLs.
struct Http {
    Core::Ptr<ZR::Interfaces::IHttpController> controller;
    Core::Ptr<ZR::Interfaces::IHttpMessage> request;
    Core::Ptr<ZR::Interfaces::IHttpMessage> response;
    Http() {
        ZRCore_CreateHttpControllerInstance(controller.GetAddressOf(), nullptr);
        ZRCore_CreateHttpMessageInstance(request.GetAddressOf(), nullptr);
        ZRCore_CreateHttpMessageInstance(response.GetAddressOf(), nullptr);
    }
    void Add(const Core::Ptr<ZR::Interfaces::IHttpEndpoint>& endpoint) {
        Core::CallChecked([&](Core::IErrorCode** e) { return controller->AddEndpoint(endpoint.GetRaw(), e); });
    }
    // Routing failures come back as a result with a status, not as a failed call: "/nowhere"
    // passes the checked call and yields 404.
    Core::Ptr<ZR::Interfaces::IHttpResult> Dispatch(const char* url, const char* method = "GET") {
        Core::Ptr<ZR::Interfaces::IHttpResult> result;
        Core::CallChecked([&](Core::IErrorCode** e) {
            return controller->Dispatch(url, method, nullptr, nullptr, request.GetRaw(), response.GetRaw(),
                                        result.GetAddressOf(), e);
        });
        return result;
    }
    // Gives the path of the endpoint that matched, or the status as text when no context was set.
    // "/items/7" becomes "/items/${id}" and "/items/." becomes "400", so one table can hold both
    // outcomes.
    std::string Served(const char* url) {
        const auto result = Dispatch(url);
        return result->GetContext() != nullptr ? result->GetContext()->GetPath()
                                               : std::to_string(result->GetStatusCode());
    }
};

// Copies the message into a string, with empty text standing for no error.
std::string ErrorText(ZR::Interfaces::IHttpResult* result) {
    return result->GetError() != nullptr ? result->GetError()->GetMessage() : "";
}

} // namespace

TEST(HttpRouting, TemplatesStaticPathsAndCatchAll) {
    Http http;
    http.Add(Endpoint("/weather/forecast/${city}", Declare({{"city", ValueType::String}})));
    // Registered without its leading slash, but expected back as "/status" below.
    http.Add(Endpoint("status", Data::Properties()));
    http.Add(Endpoint("/items/all", Data::Properties()));
    http.Add(Endpoint("/items/${id}", Declare({{"id", ValueType::String}})));
    // The catch-all takes one or more segments: "/files/a/b/c" matches, while "/files" alone gives
    // 404.
    http.Add(Endpoint("/files/${**path}", Declare({{"path", ValueType::String}})));
    // Matching ignores case, a missing leading slash, doubled or trailing slashes and the query
    // text. A plain placeholder takes exactly one segment, so "/weather/forecast" is too short and
    // "/weather/forecast/a/b" too long. Dot segments give 400 even where a template would match,
    // and "%2e%2E" counts as "..".
    const std::pair<const char*, const char*> cases[] = {
        {"/weather/forecast/riverside", "/weather/forecast/${city}"},
        {"/Weather/Forecast/riverside/", "/weather/forecast/${city}"},
        {"weather//forecast/x", "/weather/forecast/${city}"},
        {"/weather/forecast", "404"},
        {"/weather/forecast/a/b", "404"},
        {"/STATUS", "/status"},
        {"status/", "/status"},
        {"/status?x=1", "/status"},
        {"/items/all", "/items/all"},
        {"/items/7", "/items/${id}"},
        {"/files/a", "/files/${**path}"},
        {"/files/a/b/c", "/files/${**path}"},
        {"/files", "404"},
        {"/x?a=1?b=2", "404"},
        {"/files/../secret", "400"},
        {"/files/%2e%2E/secret", "400"},
        {"/items/.", "400"},
    };
    for (const auto& [url, served] : cases)
        EXPECT_EQ(http.Served(url), served) << url;
    Core::Ptr<Data::Interfaces::IProperties> parameters;
    ASSERT_TRUE(http.Dispatch("/files/a/b/c")->GetContext()->GetPathParameters() != nullptr);
    const Data::Properties path(
        Core::Ptr<Data::Interfaces::IProperties>(http.Dispatch("/files/a/b/c")->GetContext()->GetPathParameters()));
    // The captured value keeps its inner slashes but has none in front.
    EXPECT_EQ(path.GetValue("path").ToString(), "a/b/c");
}

// "/a/b/b" fits both templates, with x = b in one and y = b in the other. Adding them in both
// orders shows that the first one registered wins, whichever it is.
TEST(HttpRouting, TemplatesAreTriedInRegistrationOrder) {
    for (const bool firstIsA : {true, false}) {
        Http http;
        auto a = Endpoint("/a/${x}/b", Declare({{"x", ValueType::String}}));
        auto b = Endpoint("/a/b/${y}", Declare({{"y", ValueType::String}}));
        http.Add(firstIsA ? a : b);
        http.Add(firstIsA ? b : a);
        EXPECT_EQ(http.Served("/a/b/b"), firstIsA ? "/a/${x}/b" : "/a/b/${y}");
    }
}

TEST(HttpRouting, RegistrationConflictsFail) {
    Http http;
    http.Add(Endpoint("/status", Data::Properties()));
    http.Add(Endpoint("/items/${id}", Declare({{"id", ValueType::String}})));
    Core::ErrorCode again;
    // The comparison ignores case and the trailing slash, so this collides with "/status". The
    // message shows the new path without its slash but in the case it was given. The temporary
    // endpoint lives until the end of the full expression, long enough for the call to use its raw
    // pointer.
    EXPECT_FALSE(http.controller->AddEndpoint(Endpoint("/STATUS/", Data::Properties()).GetRaw(), again.GetAddressOf()));
    EXPECT_EQ(again.GetMessage(), "Endpoint /STATUS is already registered within the current controller");
    Core::ErrorCode shape;
    // Placeholder names don't set templates apart: "/items/${key}" has the same shape as
    // "/items/${id}". The message names only the fixed part, "items".
    EXPECT_FALSE(http.controller->AddEndpoint(Endpoint("/items/${key}", Declare({{"key", ValueType::String}})).GetRaw(),
                                              shape.GetAddressOf()));
    EXPECT_EQ(shape.GetMessage(), "Endpoint items is already registered within the current controller");
    auto endpoint = Endpoint("/x", Data::Properties());
    Core::ErrorCode method;
    // Method names are compared without regard to case, so "get" meets the GET that Endpoint()
    // added; the message repeats the spelling passed in.
    EXPECT_FALSE(endpoint->AddMethod("get", nullptr, &Handler, nullptr, nullptr, method.GetAddressOf()));
    EXPECT_EQ(method.GetMessage(), "Method get is already registered for endpoint /x");

    Core::Ptr<ZR::Interfaces::IHttpEndpoint> bad;
    Core::ErrorCode nullProperties;
    EXPECT_FALSE(
        ZRCore_CreateHttpEndpointInstance("/a/${id}", nullptr, bad.GetAddressOf(), nullProperties.GetAddressOf()));
    EXPECT_EQ(nullProperties.GetMessage(),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IProperties");
    Core::ErrorCode count;
    // Two declared parameters against no placeholders: the counts must agree, and the message
    // gives the declared number and the path.
    EXPECT_FALSE(ZRCore_CreateHttpEndpointInstance(
        "/a", Declare({{"x", ValueType::String}, {"y", ValueType::String}}).GetInterface().GetRaw(), bad.GetAddressOf(),
        count.GetAddressOf()));
    EXPECT_EQ(count.GetMessage(), "2 input parameters were provided but path has none defined. Path should look like "
                                  "'/weather/forecast/${city}'. Provided path was: '/a'");
}

TEST(HttpDispatch, StatusesAndHandlerErrors) {
    Http http;
    // Passed by address as user data, so it has to stay alive while "/busy" is dispatched.
    const Data::Variant keep503(std::int32_t{503});
    http.Add(Endpoint("/fail", Data::Properties(), &FailingHandler));
    http.Add(Endpoint("/busy", Data::Properties(), &FailingHandler, nullptr, &keep503));
    auto fail = http.Dispatch("/fail");
    // A handler that fails without choosing a status yields 400; "/busy" below shows that a status
    // it did choose is kept.
    EXPECT_EQ(fail->GetStatusCode(), 400);
    EXPECT_EQ(ErrorText(fail.GetRaw()), "handler failed");
    EXPECT_EQ(http.Dispatch("/busy")->GetStatusCode(), 503);
    // The path is known but has no POST, which gives 405 rather than the 404 of an unknown path.
    auto notAllowed = http.Dispatch("/fail", "POST");
    EXPECT_EQ(notAllowed->GetStatusCode(), 405);
    EXPECT_EQ(ErrorText(notAllowed.GetRaw()), "Method not allowed");
    EXPECT_EQ(notAllowed->GetError()->GetCode(), 0);
    auto missing = http.Dispatch("/nowhere");
    EXPECT_EQ(missing->GetStatusCode(), 404);
    EXPECT_EQ(ErrorText(missing.GetRaw()), "Not found");
    EXPECT_EQ(missing->GetContext(), nullptr);

    g_calls = 0;
    Http counted;
    counted.Add(Endpoint("/count", Data::Properties()));
    Core::Ptr<ZR::Interfaces::IHttpResult> result;
    // A null request is reported inside the result: the call itself succeeds and the status is
    // 400. With a null result address, as in the next call, there is nowhere to put that, so the
    // call returns false.
    ASSERT_TRUE(counted.controller->Dispatch("/count", "GET", nullptr, nullptr, nullptr, counted.response.GetRaw(),
                                             result.GetAddressOf(), nullptr));
    EXPECT_EQ(result->GetStatusCode(), 400);
    EXPECT_EQ(ErrorText(result.GetRaw()), "Pointer of struct ZR::Interfaces::IHttpMessage must not be null!");
    Core::ErrorCode nullOut;
    EXPECT_FALSE(counted.controller->Dispatch("/count", "GET", nullptr, nullptr, counted.request.GetRaw(),
                                              counted.response.GetRaw(), nullptr, nullOut.GetAddressOf()));
    // Both faulty dispatches must stop before the handler. The good one that follows raises the
    // count to 1, which shows that the counter would have noticed a call.
    EXPECT_EQ(g_calls, 0);
    counted.Dispatch("/count");
    EXPECT_EQ(g_calls, 1);
}

TEST(HttpDispatch, ParametersAreTypedAndRangeChecked) {
    const Data::Properties query = Declare({{"flag", ValueType::Bool},
                                            {"n", ValueType::Int32},
                                            {"port", ValueType::UInt16},
                                            {"id", ValueType::Uuid},
                                            {"x", ValueType::Double}});
    // The endpoint is never dispatched here; its GET method only supplies the declared types for
    // GetQueryParameters.
    auto endpoint = Endpoint("/q", Data::Properties(), &Handler, query.GetInterface().GetRaw());
    const auto parse = [&](const char* text) {
        Core::Ptr<Data::Interfaces::IProperties> out;
        Core::CallChecked(
            [&](Core::IErrorCode** e) { return endpoint->GetQueryParameters("GET", text, out.GetAddressOf(), e); });
        return Data::Properties(out);
    };
    // Expects the call to fail and returns the message, so each check below tests the refusal and
    // its text together.
    const auto failure = [&](const char* text) {
        Core::Ptr<Data::Interfaces::IProperties> out;
        Core::ErrorCode error;
        EXPECT_FALSE(endpoint->GetQueryParameters("GET", text, out.GetAddressOf(), error.GetAddressOf())) << text;
        return std::string(error.GetMessage());
    };
    // The leading "?" is optional, and a number ends at the first character that doesn't fit:
    // "12abc" gives 12, while "abc" has no digits at all and fails.
    EXPECT_EQ(parse("?n=12abc").GetValue("n").ToInt64(), 12);
    // A parameter declared as Int32 is handed back as an Int64 variant, so callers must not expect
    // the declared type.
    EXPECT_EQ(parse("n=12").GetValue("n").GetType(), ValueType::Int64);
    EXPECT_EQ(failure("n=abc"), "Parsing failed!");
    EXPECT_EQ(failure("port=-5"), "Parsing failed!");
    // The declared type sets the range: 65535 is the largest UInt16 and passes, 65536 is refused,
    // and -5 is refused rather than wrapped round to 65531.
    EXPECT_EQ(failure("port=65536"), "Parsing failed!");
    EXPECT_EQ(parse("port=65535").GetValue("port").ToInt64(), 65535);
    // Only the lower-case words are accepted for a boolean.
    EXPECT_EQ(failure("flag=TRUE"),
              "Query parameter 'flag' can only be 'true' or 'false'. 'TRUE' is invalid value for the boolean");
    // -150 has an exact double representation, so plain equality is enough.
    EXPECT_EQ(parse("x=-1.5e2").GetValue("x").ToDouble(), -150.0);
    // The URN, plain and braced spellings must all give the same id, compared through its text
    // form.
    for (const char* text : {"id=urn:uuid:aaaaaaaa-0000-4000-8000-000000000001",
                             "id=aaaaaaaa-0000-4000-8000-000000000001", "id={aaaaaaaa-0000-4000-8000-000000000001}"})
        EXPECT_EQ(parse(text).GetValue("id").ToString(),
                  Data::Variant(Data::Uuid::FromString("aaaaaaaa-0000-4000-8000-000000000001").GetValue()).ToString())
            << text;
    EXPECT_EQ(failure("id=not-a-uuid"), "Parsing failed!");
}

// Each query string goes to both parsers and the name=value lines are compared. parse_qsl drops
// parameters with blank values, dict keeps the last of repeated names, and the script leaves out
// empty names, so the endpoint has to behave the same way.
TEST(HttpDispatch, QueryParametersAgreeWithPython) {
    for (const auto& c : ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("Http") / "query_strings.cases")) {
        ASSERT_EQ(c.Fields.size(), 1u) << c.Where();
        const std::string& line = c.Fields[0];
        const auto python = ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                                                   "import sys, urllib.parse\n"
                                                   "d = dict(urllib.parse.parse_qsl(sys.argv[1]))\n"
                                                   "print(''.join(f'{k}={v}\\n' for k, v in sorted(d.items()) if k))",
                                                   line});
        ASSERT_EQ(python.status, 0);
        // Every name that Python can print for the case file must be listed here, because only
        // declared names are collected below. A case with a new name would otherwise fail even if
        // it was parsed correctly.
        std::map<std::string, ValueType> names;
        for (const char* name :
             {"a", "b", "c", "x", "y", "z", "city", "days", "units", "one", "two", "three", "four", "five"})
            names[name] = ValueType::String;
        const Data::Properties declared = Declare(names);
        auto endpoint = Endpoint("/q", Data::Properties(), &Handler, declared.GetInterface().GetRaw());
        Core::Ptr<Data::Interfaces::IProperties> out;
        ASSERT_TRUE(endpoint->GetQueryParameters("GET", line.c_str(), out.GetAddressOf(), nullptr));
        const Data::Properties parsed(out);
        std::string ours;
        // The map runs in sorted order like the script's sorted(), so both sides list the names
        // alike.
        for (const auto& [name, type] : names) {
            const Data::Variant value = parsed.GetValue(name);
            // A declared name that is absent from the query does not hold a String and is skipped,
            // as Python prints nothing for it.
            if (value.GetType() == ValueType::String)
                ours += name + "=" + value.ToString() + "\n";
        }
        // Python's print adds a newline after the joined lines, hence the extra one: "b=2&a=1"
        // gives a=1, b=2 and then an empty line on both sides.
        EXPECT_EQ(ours + "\n", python.output) << c.Where() << ": " << line;
    }
}

TEST(HttpMessages, FactoriesAndResults) {
    Core::Ptr<ZR::Interfaces::IHttpMessage> message;
    ASSERT_TRUE(ZRCore_CreateHttpMessageInstance(message.GetAddressOf(), nullptr));
    // A new message already has headers and a body, both empty, so they can be used without a null
    // check here.
    EXPECT_EQ(message->GetHeaders()->GetCount(), 0u);
    EXPECT_EQ(message->GetBody()->GetLength(nullptr), 0u);
    Core::ErrorCode both;
    Core::Ptr<ZR::Interfaces::IHttpMessage> none;
    // With both arguments null, the message names the headers.
    EXPECT_FALSE(ZRCore_CreateHttpMessageInstanceFromHeadersAndStream(nullptr, nullptr, none.GetAddressOf(),
                                                                      both.GetAddressOf()));
    EXPECT_EQ(both.GetMessage(), "Pointer of struct Platform::Interfaces::IHttpHeaders must not be null!");
    Core::Ptr<ZR::Interfaces::IHttpResult> result;
    // A result can exist without a context; it then starts with status 200.
    ASSERT_TRUE(ZRCore_CreateHttpResultInstanceFromHttpContext(nullptr, result.GetAddressOf(), nullptr));
    EXPECT_EQ(result->GetContext(), nullptr);
    EXPECT_EQ(result->GetStatusCode(), 200);
    const Core::Ptr<Core::IErrorCode> error = Core::MakeError(0, "kept");
    result->SetError(500, error.GetRaw());
    // Passes the result the very error it already holds: the message has to survive being replaced
    // by itself while the status moves on to 501.
    result->SetError(501, result->GetError());
    EXPECT_STREQ(result->GetError()->GetMessage(), "kept");
    EXPECT_EQ(result->GetStatusCode(), 501);
}

TEST(HttpContract, DescriptorTables) {
    Core::Ptr<ZR::Interfaces::IHttpContractDescriptor> descriptor;
    ASSERT_TRUE(ZRCore_CreateHttpContractDescriptorInstance(descriptor.GetAddressOf(), nullptr));
    EXPECT_STREQ(descriptor->GetName(), "");
    ASSERT_TRUE(descriptor->SetStatusText(404, "first", nullptr));
    // Setting a status again is not an error and adds no second entry; the count of 1 below
    // confirms it.
    ASSERT_TRUE(descriptor->SetStatusText(404, "second", nullptr));
    Core::Ptr<Data::Interfaces::IArray> one;
    Core::Ptr<Data::Interfaces::IArray> two;
    Data_CreateArray(one.GetAddressOf());
    Data_CreateArray(two.GetAddressOf());
    ASSERT_TRUE(descriptor->AddArrayA("Schema", one.GetRaw(), nullptr));
    // Names are compared without regard to case, so "schema" replaces the array stored as "Schema"
    // instead of standing beside it.
    ASSERT_TRUE(descriptor->AddArrayA("schema", two.GetRaw(), nullptr));
    Core::Ptr<Data::Interfaces::IVariantDictionary> arrays;
    ASSERT_TRUE(descriptor->GetArraysA(arrays.GetAddressOf(), nullptr));
    ASSERT_EQ(arrays->GetCount(), 1u);
    const Data::Variant key = Data::Variant::FromString("Schema");
    // Looking up the first spelling must find the second array. Both sides are compared as
    // addresses of the Core::IObject base, since a base inside an object can have an address
    // different from the interface's own.
    EXPECT_EQ(reinterpret_cast<const void*>(Data::Structures::HeldAddress(*arrays->GetValuePointer(&key, nullptr))),
              static_cast<const void*>(static_cast<Core::IObject*>(two.GetRaw())));
    Core::Ptr<Data::Interfaces::IVariantDictionary> texts;
    ASSERT_TRUE(descriptor->GetStatusTexts(texts.GetAddressOf(), nullptr));
    EXPECT_EQ(texts->GetCount(), 1u);
    Core::ErrorCode removal;
    // Removal fails with an error even though an array was added, so callers can't rely on it.
    EXPECT_FALSE(descriptor->RemoveArrayB("schema", removal.GetAddressOf()));
    EXPECT_EQ(removal.GetMessage(), "Function not implemented");

    // An endpoint names the descriptor it makes after its own path.
    auto endpoint = Endpoint("/weather/", Data::Properties());
    Core::Ptr<ZR::Interfaces::IHttpContractDescriptor> made;
    // The descriptor is found by method, and "get" reaches the endpoint's GET.
    ASSERT_TRUE(endpoint->GetContractDescriptor("get", made.GetAddressOf(), nullptr));
    EXPECT_STREQ(made->GetName(), "/weather");
}
