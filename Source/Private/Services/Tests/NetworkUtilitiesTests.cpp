/*
 * Pins the exact results of the JSON, URL and HTTP body helpers without any network. Thrown turns
 * an exception into its message, FakeResponse feeds chosen bytes and headers to the body readers,
 * CollectedTypes records what the accept type helper adds, and PlainRequest is a request that
 * offers no streaming. Several checks overwrite or release the source of a value before looking at
 * the value, to show that the helpers keep copies of their own. Each test builds its own objects,
 * so they can run in any order.
 */
#include <Network/UrlText.h>
#include <ZR/Services/HttpReaders.h>
#include <ZR/Services/JsonUtilities.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ITable.h>
#include <Platform/Http/AcceptTypes.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Returns an empty string when the action does not throw, so a missing exception fails the
// caller's comparison. Only exceptions derived from std::exception are caught.
std::string Thrown(const std::function<void()>& action) {
    try {
        action();
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// A complete response with a body and headers of the test's choosing.
class FakeResponse final : public Core::impl::ObjectImpl<Platform::Interfaces::IHttpResponse> {
public:
    FakeResponse(std::string body, std::map<std::string, std::string> headers = {})
        : m_body(std::move(body)), m_headers(std::move(headers)) {}
    std::int32_t GetStatusCode() override { return 200; }
    bool SaveToFile(const char*) override { return false; }
    std::uint64_t GetBodySize() override { return m_body.size(); }
    // An empty body is reported as a null pointer together with size 0, so a reader has to look at
    // the size first.
    const unsigned char* GetBody() override {
        return m_body.empty() ? nullptr : reinterpret_cast<const unsigned char*>(m_body.data());
    }
    // The lookup is case-sensitive, so a reader must ask for a header exactly as the test spelled
    // it. The returned pointer refers to the map's own string and stays valid as long as the
    // response lives, because the map is not changed after construction.
    const char* GetHeader(const char* name) override {
        auto found = m_headers.find(name);
        return found == m_headers.end() ? nullptr : found->second.c_str();
    }

private:
    std::string m_body;
    std::map<std::string, std::string> m_headers;
};

// A request that cannot stream its response.
class PlainRequest final : public Core::impl::ObjectImpl<Platform::Interfaces::IHttpRequest> {
public:
    bool AddHeaders(Platform::Interfaces::IHttpHeaders*) override { return false; }
    void SetBody(const void*, std::uint64_t) override {}
    std::uint64_t GetBodySize() override { return 0; }
    const unsigned char* GetBody() override { return nullptr; }
    bool Send() override { return false; }
    bool Cancel() override { return false; }
    bool IsCompleted() override { return false; }
    bool IsClosed() override { return false; }
    Platform::Interfaces::IHttpResponse* GetResponse(bool) override { return nullptr; }
    bool GetResponseAsync(Platform::Interfaces::IAsyncTask**) override { return false; }
    void SetCompletionCallback(Platform::Interfaces::HttpCompletionCallback) override {}
    void SetCallbackContext(std::uint64_t) override {}
    void WaitForResponse() override {}
    void SetTask(Platform::Interfaces::IAsyncTask*) override {}
    Platform::Interfaces::IAsyncTask* GetTask() override { return nullptr; }
};

// Keeps types in the order they were added, duplicates included, so a test can compare the whole
// sequence.
class CollectedTypes final : public Core::impl::ObjectImpl<Platform::Interfaces::IAcceptTypes> {
public:
    std::uint64_t GetCount() override { return Types.size(); }
    void Clear() override { Types.clear(); }
    void Add(const char* type) override { Types.emplace_back(type); }
    std::vector<std::string> Types;
};

} // namespace

TEST(JsonUtilitiesTest, DocumentsMembersAndText) {
    // The number selects the initial value. 3 to 6 match rapidjson's own type numbers for object,
    // array, string and number; 9 lies beyond them and gives null, the same as an empty document.
    EXPECT_EQ(Json::ToString(Json::CreateDocument(5)), "\"\"");
    EXPECT_EQ(Json::ToString(Json::CreateDocument(9)), "null");
    EXPECT_EQ(Json::ToString(Json::CreateDocument(3)), "{}");
    EXPECT_EQ(Json::ToString(Json::CreateDocument(6)), "0");
    EXPECT_EQ(Json::ToString(Json::CreateEmptyDocument()), "null");

    Data::JsonObject root = Json::CreateDocument(3);
    // GetValue hands out a const reference, while the adding helpers take the mutable value next
    // to the document that owns it. The reference points into root and must not be used after root
    // is replaced.
    auto& object = const_cast<rapidjson::Value&>(root.GetValue());
    {
        // The new texts have the same lengths as the old ones, 3 and 6, and both strings are
        // destroyed with the block. A document that merely pointed at them could not print the
        // original member afterwards.
        std::string name = "key";
        std::string text = "va\"lue";
        Json::AddStringMember(root, object, name, text);
        name.assign("xxx"); // the document keeps its own copies
        text.assign("yyyyyy");
    }
    EXPECT_EQ(Json::ToString(root), R"({"key":"va\"lue"})");
    const Data::JsonObject member = Json::GetMember(root, "key");
    EXPECT_EQ(Json::ToString(member), R"("va\"lue")");
    EXPECT_EQ(Thrown([&] { Json::GetMember(root, "columns"); }), "Key columns does not exist!");

    Data::JsonObject array = Json::CreateDocument(4);
    auto& items = const_cast<rapidjson::Value&>(array.GetValue());
    // The value belongs to another document, so it is copied into array's; member itself stays
    // usable.
    Json::PushBackCopy(array, items, member.GetValue());
    // PushBack moves instead: rapidjson transfers the content and leaves the source null, so moved
    // no longer holds 42 after the call.
    rapidjson::Value moved(42);
    Json::PushBack(array, items, moved);
    EXPECT_TRUE(moved.IsNull());
    // A copy of a member outlives the document it came from.
    Data::JsonObject copy = Json::FromValue(Json::GetMember(root, "key").GetValue());
    // root lets go of its document before the prints, and both array and copy must still show the
    // text.
    root = Data::JsonObject();
    EXPECT_EQ(Json::ToString(array), R"(["va\"lue",42])");
    EXPECT_EQ(Json::ToString(copy), R"("va\"lue")");

    EXPECT_EQ(Json::QuoteString(std::string("a\"b\\c\nd\x01", 8)), R"("a\"b\\c\nd\u0001")");
    EXPECT_EQ(Json::QuoteString(std::string("nul\0!", 5)), R"("nul\u0000!")");
}

TEST(JsonUtilitiesTest, ValuesToVariants) {
    rapidjson::Document document;
    // The last number is 2^64 - 1, which exceeds the Int64 range. It must raise an error, not wrap
    // around or turn into a double.
    document.Parse(R"([42, 4.5, "abc", "2024-05-01T10:00:00Z", "20240501", [1,2], null, true, 18446744073709551615])");
    // GetArray returns a small wrapper by value, whose life the reference extends; the elements
    // themselves stay in document.
    const auto& v = document.GetArray();
    EXPECT_EQ(Json::ToVariant(v[0]).GetType(), Data::Structures::ValueType::Int64);
    EXPECT_EQ(Json::ToVariant(v[1]).GetType(), Data::Structures::ValueType::Double);
    EXPECT_EQ(Json::ToVariant(v[2]).GetType(), Data::Structures::ValueType::String);
    // Text with date and time becomes a DateTime, while the bare digits 20240501 in the next entry
    // stay a string. The column conversion differs: it keeps a date-shaped name as text.
    EXPECT_EQ(Json::ToVariant(v[3]).GetType(), Data::Structures::ValueType::DateTime);
    EXPECT_EQ(Json::ToVariant(v[4]).GetType(), Data::Structures::ValueType::String);
    EXPECT_EQ(Json::ToVariant(v[5]).GetType(), Data::Structures::ValueType::JsonDocument);
    EXPECT_EQ(Json::ToVariant(v[6]).GetType(), Data::Structures::ValueType::Null);
    EXPECT_EQ(Json::ToVariant(v[7]).GetType(), Data::Structures::ValueType::Bool);
    EXPECT_EQ(Thrown([&] { Json::ToVariant(v[8]); }), "Unsupported variant type");
}

TEST(UrlTextTest, PartsAndWholeTexts) {
    // The parts differ in what they keep: the host includes the port, the path loses its leading
    // slash, and query and fragment retain their ? and #. Code that joins parts must add the slash
    // itself.
    const Platform::Network::Url url("https://host.example:8443/services/dda?a=1#top");
    EXPECT_EQ(ZR::Network::UrlText::GetScheme(url), "https");
    EXPECT_EQ(ZR::Network::UrlText::GetHost(url), "host.example:8443");
    EXPECT_EQ(ZR::Network::UrlText::GetPath(url), "services/dda");
    EXPECT_EQ(ZR::Network::UrlText::GetQueryPart(url), "?a=1");
    EXPECT_EQ(ZR::Network::UrlText::GetFragmentPart(url), "#top");
    EXPECT_EQ(ZR::Network::UrlText::GetBaseAddress(url), "https://host.example:8443");
    EXPECT_EQ(ZR::Network::UrlText::ToString(url), "https://host.example:8443/services/dda?a=1#top");

    // Without a path the whole text still gains a closing slash, whereas the base address never
    // ends in one taken from the path.
    const Platform::Network::Url bare("http://127.0.0.1:8080");
    EXPECT_EQ(ZR::Network::UrlText::GetQueryPart(bare), "");
    EXPECT_EQ(ZR::Network::UrlText::ToString(bare), "http://127.0.0.1:8080/");
    EXPECT_EQ(ZR::Network::UrlText::GetBaseAddress(Platform::Network::Url("file:///tmp/x")), "file://");
    // A default-constructed Url has no interface behind it, so asking for a part throws instead of
    // giving an empty text.
    EXPECT_NE(Thrown([] {
                  ZR::Network::UrlText::GetPath(Platform::Network::Url());
              }).find("Null pointer exception! Interface is not accessible: struct Platform::Interfaces::IUrl"),
              std::string::npos);

    // Meant for a single segment, so a slash becomes %2F. A percent sign is encoded too, which
    // means that encoding twice changes the text again. The two UTF-8 bytes of the last letter are
    // encoded one by one.
    EXPECT_EQ(ZR::Network::UrlText::EncodeSegment("a b/c?d#e%f-._~Z9\xC3\xA9"), "a%20b%2Fc%3Fd%23e%25f-._~Z9%C3%A9");
}

TEST(HttpReadersTest, AcceptTypesByKind) {
    auto types = Core::MakeObject<CollectedTypes>();
    ZR::Network::Http::AddAcceptType(types.GetRaw(), 7);
    EXPECT_EQ(types->Types, (std::vector<std::string>{"image/*;q=0.8", "image/jpeg;q=0.8"}));
    types->Clear();
    // One kind may add two entries, as 7 does, or none: these five give three in all, so at least
    // two of them add nothing.
    for (std::uint32_t kind : {0u, 16u, 1u, 15u, 13u})
        ZR::Network::Http::AddAcceptType(types.GetRaw(), kind);
    EXPECT_EQ(types->Types, (std::vector<std::string>{"*/*", "application/json", "application/*"}));
    EXPECT_NE(Thrown([] { ZR::Network::Http::AddAcceptType(nullptr, 1); }).find("Null pointer exception!"),
              std::string::npos);
}

TEST(HttpReadersTest, CsvTablesTakeTheirNameFromTheDisposition) {
    struct Case {
        std::string Disposition;
        std::string Name;
    };
    // Quotes around the name are dropped. When filename= occurs twice, the name is the text
    // between the two, including the "; " that separates them.
    const Case cases[] = {{"attachment; filename=\"result.csv\"", "result.csv"},
                          {"filename=plain.csv", "plain.csv"},
                          {"attachment; filename=a.csv; filename=b.csv", "a.csv; "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Disposition);
        // The first line supplies the column names, so two lines of text make one row.
        auto response = Core::MakeObject<FakeResponse>(
            "a,b\n1,2\n", std::map<std::string, std::string>{{"Content-Disposition", c.Disposition}});
        const Data::Variant table = ZR::Network::Http::ReadCsvTable(*response);
        EXPECT_EQ(table.GetType(), Data::Structures::ValueType::IObject);
        auto* parsed = dynamic_cast<Data::Interfaces::ITable*>(table.GetObject());
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(std::string(parsed->GetName()), c.Name);
        EXPECT_EQ(parsed->GetRowCount(), 1);
    }
    // The reader's shape for the platform: failures come back as error objects.
    auto empty = Core::MakeObject<FakeResponse>("");
    Data::Variant result;
    Core::ErrorCode error;
    // This form hands back its outcome through result and error, where ReadCsvTable returns the
    // table and throws.
    ZR::Network::Http::CsvTableReader(nullptr, empty.GetRaw(), &result, error.GetAddressOf());
    EXPECT_EQ(error.GetMessage(),
              "Size cannot be 0. We don't call strlen internally because data might not contain null terminator!");

    // The body starts with a zero byte, so a size of 3 shows that the reader goes by the body size
    // and not by a terminator.
    auto bytes = Core::MakeObject<FakeResponse>(std::string("\0\1\2", 3));
    const Data::Variant array = ZR::Network::Http::ReadByteArray(*bytes);
    ASSERT_EQ(array.GetType(), Data::Structures::ValueType::Array);
    EXPECT_EQ(static_cast<Data::Interfaces::IArray*>(array.GetObject())->GetSize(), 3u);
    // The response is released at the end of this statement, so the document must not depend on
    // its bytes. Such an invalid document is what the Dda conversions refuse.
    const Data::Variant json = ZR::Network::Http::ReadJsonBody(*Core::MakeObject<FakeResponse>("[1"));
    ASSERT_EQ(json.GetType(), Data::Structures::ValueType::JsonDocument);
    EXPECT_FALSE(json.GetJsonDocument()->IsValid()); // the reader leaves the check to the consumer
}

TEST(HttpReadersTest, ResponseStreamsNeedAStreamingRequest) {
    // PlainRequest implements IHttpRequest alone; the call has to throw for it instead of falling
    // back to a buffered response.
    auto request = Core::MakeObject<PlainRequest>();
    EXPECT_EQ(Thrown([&] { ZR::Network::Http::GetResponseStreamAsync(request.GetRaw()); }),
              "Method not supported by the current implementation. Make sure to update DLL!");
}
