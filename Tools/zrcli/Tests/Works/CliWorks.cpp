// The test kit's working extension: a processor with an output of every stored kind, a
// processor that renames a layer, a monitor, an HTTP processor that echoes its request and
// a replicator that writes a file, and a processor with an integer output. The command-line host's tests invoke them.

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/TypeName.h>
#include <Data/Array.h>
#include <Data/Exports.h>
#include <Data/ExportsProperties.h>
#include <Data/ExportsTables.h>
#include <Data/JsonDocument.h>
#include <Data/Properties.h>
#include <Data/String.h>
#include <Data/StringList.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Pixmill/Exports.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Interfaces/Ext/IDataMonitor.h>
#include <ZR/Interfaces/Ext/IDataProcessor.h>
#include <ZR/Interfaces/Ext/IExtensionHost.h>
#include <ZR/Interfaces/Ext/IHttpProcessor.h>
#include <ZR/Interfaces/Ext/ISpatioTemporalReplicator.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Data::Structures::ValueType;

// Host names these four ids in GetInterfaces, and Entries files the implementations under them. A
// new interface has to be added in both places to be found.
constexpr const char* ProcessorIid = "5c1eaaf2-56e2-497d-a46c-d2e0b40238a4";
constexpr const char* MonitorIid = "b1fcc544-c418-41af-8113-8619886c11d8";
constexpr const char* HttpIid = "d42a4bf4-77b1-45ff-9d12-a64b32903942";
constexpr const char* ReplicatorIid = "90947e57-5455-4913-b4a1-765a11dbd656";

// One implementation: the interface it is listed under, its own id and its display name. The ids
// stay text here and are parsed when they are compared or handed out.
struct Entry {
    const char* interfaceId;
    const char* id;
    const char* name;
};
// The order matters: CreateInstance picks the class by position, from Entries[0] for Processor to
// Entries[5] for Summer. Add a row at the end together with a branch there; a row put in the
// middle would make the later ids create the wrong classes.
constexpr Entry Entries[] = {
    {ProcessorIid, "c2000000-0000-4000-8000-000000000001", "Works Processor"},
    {ProcessorIid, "c2000000-0000-4000-8000-000000000002", "Works Renamer"},
    {MonitorIid, "c2000000-0000-4000-8000-000000000003", "Works Monitor"},
    {HttpIid, "c2000000-0000-4000-8000-000000000004", "Works Http"},
    {ReplicatorIid, "c2000000-0000-4000-8000-000000000005", "Works Replicator"},
    {ProcessorIid, "c2000000-0000-4000-8000-000000000006", "Works Summer"},
};

// Compares the parsed ids and not their spelling, with text parsed anew on each call.
bool Same(const Data::Structures::_UUID& id, const char* text) {
    return Data::Uuid(id) == Data::Uuid::FromString(text);
}

// Tells whether a property holds something. What GetRawValue returns is ignored and no error is
// asked for, so a read that leaves value empty simply counts as "not given". The Process methods
// use this to choose between the caller's value and a default.
bool HasValue(const Data::Properties& set, const char* name) {
    Data::Variant value;
    set.GetInterface()->GetRawValue(name, &value, nullptr);
    return !Data::Structures::IsNullOrEmpty(value);
}

// The same read without the test: a property that gives nothing comes back as an empty variant.
// Callers with a default ask HasValue first; Renamer instead checks the object it gets.
Data::Variant ValueOf(const Data::Properties& set, const char* name) {
    Data::Variant value;
    set.GetInterface()->GetRawValue(name, &value, nullptr);
    return value;
}

// Registers one property and makes its description from the name: "Count" is described as "Works
// Count". Code that cannot do without a value, as in Renamer and Replicator, checks for it when it
// runs.
void Optional(Data::Properties& set, const char* name, ValueType type, const std::string& classType,
              const std::string& interfaceType) {
    set.RegisterProperty(name, std::string("Works ") + name, type, classType, interfaceType, false);
}

void OptionalText(Data::Properties& set, const char* name) {
    Optional(set, name, ValueType::String, "struct Data::String", "struct Data::Interfaces::IString");
}

void RegisterLayer(Data::Properties& set, const char* name) {
    Optional(set, name, ValueType::IObject, "struct ZR::Api::Spatial::Shape::ShapeLayer",
             "struct ZR::Interfaces::IShapeLayer");
}

// The common frame of the interface methods that do work: the body runs inside CallBoundary, which
// is given the caller's error argument. Bodies therefore report a failure by throwing and return
// true at their end. They may capture by reference, since they run before Guard returns.
template <typename F>
bool Guard(Core::IErrorCode** error, F&& body) {
    return Core::CallBoundary(error, std::forward<F>(body));
}

// A property set that build fills, handed out.
template <typename F>
bool HandBuilt(Data::Interfaces::IProperties** out, Core::IErrorCode** error, F&& build) {
    // build runs before out is written, so if it throws, the caller's pointer is unchanged.
    return Guard(error, [&] {
        Data::Properties set;
        build(set);
        // handed holds a reference of its own, and Detach gives it up without releasing it. That
        // reference now belongs to the caller and keeps the properties alive after set goes out of
        // scope. The other methods that hand out a set end the same way.
        Core::Ptr<Data::Interfaces::IProperties> handed = set.GetInterface();
        *out = handed.Detach();
        return true;
    });
}

// The Ptr takes its own reference, so the variant and the caller's pointer hold the object
// independently. Process relies on this when it goes on using layer after storing it.
Data::Variant Object(Core::IObject* object) { return Data::Variant::FromObject(Core::Ptr<Core::IObject>(object)); }

// Builds a layer of count points by way of GeoJSON text. For a count of 2 these are p0 with rank 0
// at (10.5, 20.25) and p1 with rank 1 at (11.5, 21.25). A count of zero or less skips the loop and
// leaves an empty feature list. The values depend on the index alone, so tests can expect exact
// results.
Core::Ptr<ZR::Interfaces::IShapeLayer> PointLayer(int count) {
    std::string features;
    for (int i = 0; i < count; ++i)
        features += std::string(i > 0 ? "," : "") + R"({"type":"Feature","properties":{"name":"p)" + std::to_string(i) +
                    R"(","rank":)" + std::to_string(i) + R"(},"geometry":{"type":"Point","coordinates":[)" +
                    std::to_string(10 + i) + ".5," + std::to_string(20 + i) + ".25]}}";
    const std::string text = R"({"type":"FeatureCollection","features":[)" + features + "]}";
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(
            text.c_str(), 0, std::numeric_limits<std::uint64_t>::max(), nullptr, layer.GetAddressOf(), error);
    });
    // A fixed name, so that the effect of Renamer on such a layer can be seen.
    layer->SetName("works");
    return layer;
}

// Works without any input: the defaults give the echo "hello/2/nokey", two points, two table rows
// and the lines a and b. Count drives several outputs at once: the echo, the layer, the table and
// the JSON document.
class Processor final : public Core::impl::ObjectImpl<ZR::Interfaces::Ext::IDataProcessor> {
public:
    bool GetInputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Data::Properties set;
            OptionalText(set, "Text");
            Optional(set, "Count", ValueType::Int32, "i32", "i32");
            // Process looks just at whether a key is there. Its content is not read, and the echo
            // shows "key" or "nokey" in its place.
            Optional(set, "Key", ValueType::IObject, "struct Data::SecureString",
                     "struct Data::Interfaces::ISecureString");
            Optional(set, "Items", ValueType::StringList, "struct Data::StringList",
                     "struct Data::Interfaces::IObjectList");
            Optional(set, "Fail", ValueType::Bool, "bool", "bool");
            Core::Ptr<Data::Interfaces::IProperties> handed = set.GetInterface();
            *out = handed.Detach();
            return true;
        });
    }
    // These names must agree with the ones Process passes to its set helper. A name that differs
    // is skipped there without an error, and the output stays empty.
    bool GetOutputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Data::Properties set;
            OptionalText(set, "Echo");
            RegisterLayer(set, "Layer");
            Optional(set, "Table", ValueType::IObject, "struct Data::Table", "struct Data::Interfaces::ITable");
            Optional(set, "Lines", ValueType::StringList, "struct Data::StringList",
                     "struct Data::Interfaces::IObjectList");
            Optional(set, "Json", ValueType::JsonDocument, "struct Data::JsonDocument",
                     "struct Data::Interfaces::IJsonDocument");
            Optional(set, "Bytes", ValueType::Array, "struct Data::Array", "struct Data::Interfaces::IArray");
            Optional(set, "Image", ValueType::IObject, "struct Pixmill::TiffImage", "struct Pixmill::IImage");
            Optional(set, "Shape", ValueType::IObject, "struct ZR::Api::Spatial::Shape::ShapeObject",
                     "struct ZR::Interfaces::IShapeObject");
            Core::Ptr<Data::Interfaces::IProperties> handed = set.GetInterface();
            *out = handed.Detach();
            return true;
        });
    }
    bool Process(Data::Interfaces::IProperties* inputs, Data::Interfaces::IProperties* outputs,
                 Core::IErrorCode** error) override {
        return Guard(error, [&] {
            // Both wrappers refer to the caller's own sets, so a value set through out is what the
            // caller finds in outputs after the call.
            const Data::Properties in{Core::Ptr<Data::Interfaces::IProperties>(inputs)};
            Data::Properties out{Core::Ptr<Data::Interfaces::IProperties>(outputs)};
            // Tested before any output is written, so a failure asked for leaves outputs as it
            // was. The property being present is not enough: Fail set to false lets the run go on.
            if (HasValue(in, "Fail") && ValueOf(in, "Fail").ToBool())
                throw std::runtime_error("Works failed on purpose");
            const std::string text = HasValue(in, "Text") ? ValueOf(in, "Text").ToString() : "hello";
            const int count = HasValue(in, "Count") ? ValueOf(in, "Count").ToInt32() : 2;
            const std::string key = HasValue(in, "Key") ? "key" : "nokey";
            // Fills an output just when the caller's set has a property of that name. A caller may
            // thus pass a set with some of the outputs and get those alone.
            auto set = [&](const char* name, const Data::Variant& value) {
                if (out.GetInterface()->Exists(name))
                    out.SetValue(name, value);
            };
            set("Echo", Data::Variant::FromString(text + "/" + std::to_string(count) + "/" + key));
            const Core::Ptr<ZR::Interfaces::IShapeLayer> layer = PointLayer(count);
            set("Layer", Object(layer.GetRaw()));
            // An empty layer has no object at index 0, so Shape is then left unset.
            if (count > 0)
                set("Shape", Object(layer->GetShapeObjectAt(0)));
            Core::Ptr<Data::Interfaces::ITable> table;
            Core::CallChecked([&](Core::IErrorCode** e) { return Data_CreateTable(table.GetAddressOf(), e); });
            table->AddColumn("name");
            table->AddColumn("value");
            for (int i = 0; i < count; ++i) {
                Data::Interfaces::IRow* row = table->AddRow();
                // The quotes are part of the name: the second row is called row "1", with the
                // value 10. A writer of CSV or JSON has to escape them to keep the text whole.
                const Data::Variant name = Data::Variant::FromString("row \"" + std::to_string(i) + "\"");
                const Data::Variant value(static_cast<std::int64_t>(i * 10));
                row->SetValueByName("name", &name, nullptr);
                row->SetValueByName("value", &value, nullptr);
            }
            set("Table", Object(table.GetRaw()));
            // Items that were given come back unchanged as Lines, which shows a string list
            // passing through in both directions.
            const std::vector<std::string> items = HasValue(in, "Items")
                                                       ? ValueOf(in, "Items").ToObjectList().ToStringVector()
                                                       : std::vector<std::string>{"a", "b"};
            set("Lines", Data::StringList(items).ToVariant());
            set("Json",
                Data::Variant(Data::JsonDocument::Parse("{\"count\":" + std::to_string(count) + "}").GetInterface()));
            Data::Array bytes;
            // Not text: 0xff cannot occur in UTF-8, and the zero in the middle would end a C
            // string early. All three bytes arrive only if the output is handled by its length.
            const unsigned char raw[] = {0xff, 0x00, 0x41};
            bytes.GetInterface()->Assign(raw, 1, sizeof raw);
            set("Bytes", Data::Variant(bytes.GetInterface()));
            Core::Ptr<Pixmill::ITiffImage> image;
            // This call has no error argument and reports by its result alone, so a failure is
            // turned into an exception for Guard to pass on.
            if (!CreateTiffImage(3, 2, 1, image.GetAddressOf()))
                throw std::runtime_error("No image");
            set("Image", Object(image.GetRaw()));
            return true;
        });
    }
};

// Changes the layer it is given and returns that same object as its output; no new layer is made.
class Renamer final : public Core::impl::ObjectImpl<ZR::Interfaces::Ext::IDataProcessor> {
public:
    bool GetInputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Data::Properties set;
            RegisterLayer(set, "Layer");
            OptionalText(set, "Name");
            Core::Ptr<Data::Interfaces::IProperties> handed = set.GetInterface();
            *out = handed.Detach();
            return true;
        });
    }
    bool GetOutputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Data::Properties set;
            RegisterLayer(set, "Renamed");
            Core::Ptr<Data::Interfaces::IProperties> handed = set.GetInterface();
            *out = handed.Detach();
            return true;
        });
    }
    bool Process(Data::Interfaces::IProperties* inputs, Data::Interfaces::IProperties* outputs,
                 Core::IErrorCode** error) override {
        return Guard(error, [&] {
            const Data::Properties in{Core::Ptr<Data::Interfaces::IProperties>(inputs)};
            Data::Properties out{Core::Ptr<Data::Interfaces::IProperties>(outputs)};
            // The variant is a temporary, but the set behind in still holds the layer, so the raw
            // pointer stays valid. The cast gives null both for no object and for an object of
            // another kind, and one check covers the two.
            auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(ValueOf(in, "Layer").GetObject());
            if (layer == nullptr)
                throw std::runtime_error("Works Renamer needs a layer");
            const std::string name = HasValue(in, "Name") ? ValueOf(in, "Name").ToString() : "renamed";
            // This renames the input itself: whoever else holds the layer sees the new name too.
            layer->SetName(name.c_str());
            // Set without asking whether the property exists, unlike in Processor, as this is the
            // one output there is.
            out.SetValue("Renamed", Object(layer));
            return true;
        });
    }
};

// Sum: the whole numbers from 1 to Count, an Int64.
class Summer final : public Core::impl::ObjectImpl<ZR::Interfaces::Ext::IDataProcessor> {
public:
    bool GetInputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return HandBuilt(out, error,
                         [](Data::Properties& set) { Optional(set, "Count", ValueType::Int32, "i32", "i32"); });
    }
    bool GetOutputs(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return HandBuilt(out, error,
                         [](Data::Properties& set) { Optional(set, "Sum", ValueType::Int64, "i64", "i64"); });
    }
    bool Process(Data::Interfaces::IProperties* inputs, Data::Interfaces::IProperties* outputs,
                 Core::IErrorCode** error) override {
        return Guard(error, [&] {
            const Data::Properties in{Core::Ptr<Data::Interfaces::IProperties>(inputs)};
            Data::Properties out{Core::Ptr<Data::Interfaces::IProperties>(outputs)};
            // The Int32 is widened before the product is formed. A Count of 100000 gives
            // 5000050000, which an Int32 could not hold, and even the largest Int32 stays within
            // range. The default of 3 gives 6.
            const std::int64_t count = HasValue(in, "Count") ? ValueOf(in, "Count").ToInt32() : 3;
            // The division leaves no remainder, because one of two neighbouring numbers is even.
            out.SetValue("Sum", Data::Variant(count * (count + 1) / 2));
            return true;
        });
    }
};

// A set with a single optional text property. The monitor's three descriptions differ just in that
// property's name.
Data::Properties Group(const char* name) {
    Data::Properties set;
    OptionalText(set, name);
    return set;
}

// Describes a source, a sink and a configuration with one text each, but Monitor reads the
// configuration alone. The source and sink values it is called with have no effect.
class WorksMonitor final : public Core::impl::ObjectImpl<ZR::Interfaces::Ext::IDataMonitor> {
public:
    bool GetSources(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Hand(Group("Source Text"), out, error);
    }
    bool GetSinks(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Hand(Group("Sink Text"), out, error);
    }
    bool GetConfiguration(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Hand(Group("Report"), out, error);
    }
    bool Monitor(ZR::Interfaces::IShapeLayer* layer, Data::Interfaces::IProperties*, Data::Interfaces::IProperties*,
                 Data::Interfaces::IProperties* config, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            const Data::Properties set{Core::Ptr<Data::Interfaces::IProperties>(config)};
            // Without a report path the call succeeds and does not touch the layer. With one, the
            // file is replaced by the bare number of shapes, with no line end. The stream is a
            // temporary, so it is closed before the method returns and a test can read the file at
            // once.
            if (HasValue(set, "Report"))
                std::ofstream(ValueOf(set, "Report").ToString()) << layer->GetShapeObjectCount();
            return true;
        });
    }

private:
    // build puts the finished set in place of the empty one that HandBuilt made, so a set made
    // elsewhere is handed out by the same steps. The reference to set is safe to capture because
    // build runs within this call.
    static bool Hand(const Data::Properties& set, Data::Interfaces::IProperties** out, Core::IErrorCode** error) {
        return HandBuilt(out, error, [&](Data::Properties& built) { built = set; });
    }
};

// The answer of the HTTP processor: its message is the context's response.
class Message final : public Core::impl::ObjectImpl<ZR::Interfaces::IHttpMessage> {
public:
    Message(Core::Ptr<Platform::Interfaces::IHttpHeaders> headers, Core::Ptr<Platform::Interfaces::IStream> body)
        : m_headers(std::move(headers)), m_body(std::move(body)) {}
    // This and GetBody lend a pointer without passing on a reference. It is good for as long as
    // the message lives.
    Platform::Interfaces::IHttpHeaders* GetHeaders() override { return m_headers.GetRaw(); }
    Platform::Interfaces::IStream* GetBody() override { return m_body.GetRaw(); }

private:
    Core::Ptr<Platform::Interfaces::IHttpHeaders> m_headers;
    Core::Ptr<Platform::Interfaces::IStream> m_body;
};

// Ties the caller's request to the new response and holds a reference to both. Path, method,
// parameters and attachment are not carried over: the getters give empty strings or null, and
// Process puts path and method into response headers instead.
class Context final : public Core::impl::ObjectImpl<ZR::Interfaces::IHttpContext> {
public:
    Context(Core::Ptr<ZR::Interfaces::IHttpMessage> request, Core::Ptr<ZR::Interfaces::IHttpMessage> response)
        : m_request(std::move(request)), m_response(std::move(response)) {}
    const char* GetPath() override { return ""; }
    const char* GetMethod() override { return ""; }
    // Points at an empty variant inside the object, so the pointer is not null and ends with the
    // context.
    const Data::Structures::_VARIANT* GetState() override { return &m_state; }
    Core::IObject* GetAttachment() override { return nullptr; }
    Data::Interfaces::IProperties* GetPathParameters() override { return nullptr; }
    Data::Interfaces::IProperties* GetQueryParameters() override { return nullptr; }
    ZR::Interfaces::IHttpMessage* GetRequest() override { return m_request.GetRaw(); }
    ZR::Interfaces::IHttpMessage* GetResponse() override { return m_response.GetRaw(); }

private:
    Core::Ptr<ZR::Interfaces::IHttpMessage> m_request;
    Core::Ptr<ZR::Interfaces::IHttpMessage> m_response;
    Data::Variant m_state;
};

// The top of a chain of references: the result holds the context, and the context holds request
// and response. The one reference the caller receives keeps them all alive.
class Result final : public Core::impl::ObjectImpl<ZR::Interfaces::IHttpResult> {
public:
    Result(Core::Ptr<ZR::Interfaces::IHttpContext> context, std::int32_t status)
        : m_context(std::move(context)), m_status(status) {}
    ZR::Interfaces::IHttpContext* GetContext() override { return m_context.GetRaw(); }
    std::int32_t GetStatusCode() override { return m_status; }
    void SetStatusCode(std::int32_t code) override { m_status = code; }
    // Sets the status along with the error. SetStatusCode changes the status alone, so calling it
    // later leaves the error in place.
    void SetError(std::int32_t code, Core::IErrorCode* error) override {
        m_status = code;
        m_error = Core::Ptr<Core::IErrorCode>(error);
    }
    Core::IErrorCode* GetError() override { return m_error.GetRaw(); }

private:
    Core::Ptr<ZR::Interfaces::IHttpContext> m_context;
    std::int32_t m_status;
    Core::Ptr<Core::IErrorCode> m_error;
};

class Http final : public Core::impl::ObjectImpl<ZR::Interfaces::Ext::IHttpProcessor> {
public:
    // Without these, the answer has status 200, repeats the request's body and has no
    // Content-Type.
    bool GetInputState(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Data::Properties set;
            Optional(set, "Status", ValueType::Int32, "i32", "i32");
            OptionalText(set, "Reply");
            OptionalText(set, "Type");
            Core::Ptr<Data::Interfaces::IProperties> handed = set.GetInterface();
            *out = handed.Detach();
            return true;
        });
    }
    bool ReservedSlot(Core::IErrorCode**) override { return false; }
    // The response message passed in is left unused: the answer is built anew and reaches the
    // caller through the result's context.
    bool Process(const char* path, const char* method, Data::Interfaces::IProperties* inputState,
                 Platform::Interfaces::IUrl* baseUrl, ZR::Interfaces::IHttpMessage* request,
                 ZR::Interfaces::IHttpMessage*, ZR::Interfaces::IHttpResult** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            const Data::Properties state{Core::Ptr<Data::Interfaces::IProperties>(inputState)};
            const std::int32_t status = HasValue(state, "Status") ? ValueOf(state, "Status").ToInt32() : 200;
            Platform::Network::Http::HttpHeaders headers;
            headers.Add("X-Method", method);
            headers.Add("X-Path", path);
            headers.Add("X-Base", std::string(baseUrl->GetScheme()) + "://" + baseUrl->GetAuthority());
            Platform::Interfaces::IHttpHeaders* sent = request->GetHeaders();
            // A request may come without a headers object. The null test stands in the loop
            // condition ahead of GetCount, so such a request just echoes no headers.
            for (std::uint64_t i = 0; sent != nullptr && i < sent->GetCount(); ++i) {
                const std::string name = sent->GetNameAt(i);
                // The prefix keeps what the client sent apart from the headers added above: Accept
                // comes back as X-Echo-Accept.
                headers.Add("X-Echo-" + name, sent->Get(name.c_str()));
            }
            if (HasValue(state, "Type"))
                headers.Add("Content-Type", ValueOf(state, "Type").ToString());
            std::string body;
            // A reply that was given takes the place of the echo, and the request's body is then
            // not read at all.
            if (HasValue(state, "Reply")) {
                body = ValueOf(state, "Reply").ToString();
            } else {
                char buffer[4096];
                while (true) {
                    // Reads up to 4096 bytes at a time until a read gives 0, so a longer body
                    // takes several rounds. Appending by length keeps zero bytes in the body.
                    const std::uint64_t got = request->GetBody()->Read(buffer, sizeof buffer, nullptr);
                    if (got == 0)
                        break;
                    body.append(buffer, got);
                }
            }
            Data::Array bytes;
            bytes.GetInterface()->Assign(body.data(), 1, body.size());
            const Platform::IO::Stream stream =
                Platform::IO::CreateArrayStream(bytes.GetInterface().GetRaw(), true, false);
            auto response = Core::MakeObject<Message>(headers.GetInterface(), stream.GetInterface());
            // request belongs to the caller, and the result outlives this call, so the context
            // needs a reference of its own. The raw pointers from response and context are wrapped
            // for the same reason: those local pointers let go at the end of the body.
            auto context = Core::MakeObject<Context>(Core::Ptr<ZR::Interfaces::IHttpMessage>(request),
                                                     Core::Ptr<ZR::Interfaces::IHttpMessage>(response.GetRaw()));
            auto result = Core::MakeObject<Result>(Core::Ptr<ZR::Interfaces::IHttpContext>(context.GetRaw()), status);
            // Redirects count as well: 302 and 404 both carry an error, "Works answered 404" for
            // the latter, while 299 and below leave GetError null. The method still returns true,
            // because an error status is an answer and not a failed call.
            if (status > 299)
                result->SetError(status, Core::MakeError(1, "Works answered " + std::to_string(status)).GetRaw());
            *out = result.Detach();
            return true;
        });
    }
};

class Replicator final : public Core::impl::ObjectImpl<ZR::Interfaces::Ext::ISpatioTemporalReplicator> {
public:
    bool GetProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Data::Properties set;
            OptionalText(set, "Target");
            OptionalText(set, "Log");
            Core::Ptr<Data::Interfaces::IProperties> handed = set.GetInterface();
            *out = handed.Detach();
            return true;
        });
    }
    bool Run(Data::Interfaces::IProperties* properties, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            const Data::Properties set{Core::Ptr<Data::Interfaces::IProperties>(properties)};
            // Checked before any file is opened, so a run without a target leaves no line in the
            // log either.
            if (!HasValue(set, "Target"))
                throw std::runtime_error("Works Replicator needs a target");
            // Replaced on each run, so the target holds the word once however often it ran. The
            // log below is appended to, and its lines show how many runs there were and how far
            // apart.
            std::ofstream(ValueOf(set, "Target").ToString()) << "replicated";
            // One line per run: the time it ran, in milliseconds since 1970.
            if (HasValue(set, "Log"))
                std::ofstream(ValueOf(set, "Log").ToString(), std::ios::app)
                    << std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count()
                    << "\n";
            return true;
        });
    }
};

// Leads a caller from interfaces to objects: GetInterfaces gives the ids to ask GetImplementations
// about, and the ids from there go to GetImplementationInfo for the texts and to CreateInstance
// for the object. Entries is the common source, and the host keeps no state between the calls.
class Host final : public Core::impl::ObjectImpl<ZR::Interfaces::Ext::IExtensionHost> {
public:
    bool GetInterfaces(Data::Interfaces::IVariantList** out, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Data_CreateVariantList(out);
            // Listed by hand and not gathered from Entries, where the processor interface stands
            // in three rows and would appear three times.
            for (const char* iid : {ProcessorIid, MonitorIid, HttpIid, ReplicatorIid}) {
                const Data::Variant value(Data::Uuid::FromString(iid).GetValue());
                (*out)->Add(&value);
            }
            return true;
        });
    }
    bool ReservedSlot(Core::IErrorCode**) override { return false; }
    bool GetImplementations(const Data::Structures::_UUID* interfaceId, Data::Interfaces::IVariantList** out,
                            Core::IErrorCode** error) override {
        return Guard(error, [&] {
            Data_CreateVariantList(out);
            // Keeps the order of the table: the processor interface yields the ids ending in 1, 2
            // and 6. An interface that is not in the table gives an empty list and still succeeds.
            for (const Entry& entry : Entries)
                if (Same(*interfaceId, entry.interfaceId)) {
                    const Data::Variant value(Data::Uuid::FromString(entry.id).GetValue());
                    (*out)->Add(&value);
                }
            return true;
        });
    }
    bool GetImplementationInfo(const Data::Structures::_UUID* id, Data::Interfaces::IString** name,
                               Data::Interfaces::IString** description, Core::IErrorCode** error) override {
        return Guard(error, [&] {
            // The search does not stop at a match, so the ids in Entries must differ, or the
            // strings would be created twice. For an id that is not in the table, name and
            // description stay as the caller set them and the result is true.
            for (const Entry& entry : Entries) {
                if (!Same(*id, entry.id))
                    continue;
                const std::string text = entry.name;
                Data_CreateString(name);
                (*name)->SetUtf8(text.data(), text.size());
                const std::string about = "About " + text;
                Data_CreateString(description);
                (*description)->SetUtf8(about.data(), about.size());
            }
            return true;
        });
    }
    // The implementation's id alone decides; the interface id that comes first is ignored. An
    // unknown id is an error here, unlike in the two lookups above, because there is no object to
    // give.
    bool CreateInstance(const Data::Structures::_UUID*, const Data::Structures::_UUID* id, Core::IObject** out,
                        Core::IErrorCode** error) override {
        return Guard(error, [&] {
            if (Same(*id, Entries[0].id))
                *out = new Processor();
            else if (Same(*id, Entries[1].id))
                *out = new Renamer();
            else if (Same(*id, Entries[2].id))
                *out = new WorksMonitor();
            else if (Same(*id, Entries[3].id))
                *out = new Http();
            else if (Same(*id, Entries[4].id))
                *out = new Replicator();
            else if (Same(*id, Entries[5].id))
                *out = new Summer();
            else
                throw std::runtime_error("No such implementation");
            return true;
        });
    }
};

} // namespace

// The way into the extension: exported so that a loader can find it by name, while all the classes
// stay in the unnamed namespace and are reached through the host. Each call makes a new Host,
// which the caller then owns.
ZR_EXPORT bool ZRExt_CreateExtensionHost(ZR::Interfaces::Ext::IExtensionHost** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        *out = new Host();
        return true;
    });
}
