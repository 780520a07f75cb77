/*
 * Feeds JSON text to the Dda conversions and compares either the exact error message or the fields
 * of the objects that come back. Answer wraps text in a document without judging it,
 * ConversionError turns a thrown exception into its message, and At opens one entry of a returned
 * list. The last test leaves JSON aside and gives ToDatabaseStream a fake stream in which the
 * status is the only thing that varies. Nothing here uses a network, and the tests share no
 * mutable state.
 */
#include <Dda/DdaResults.h>

#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/JsonDocument.h>
#include <Platform/Interfaces/IHttpResponseStream.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The answer as the JSON body reader hands it on: a document, valid or not.
Data::Variant Answer(const std::string& text) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do
    // not compile in a function that returns a Variant.
    EXPECT_TRUE(Data_CreateJsonDocument(document.GetAddressOf()));
    // Malformed text is not reported here, so the conversion under test is the one that has to
    // refuse it.
    document->SetText(text.data(), text.size());
    return Data::Variant(document);
}

// Gives back the exception's message, or an empty string when the conversion succeeds. An
// unexpected success therefore shows up in the caller's comparison as an empty text against the
// expected error.
std::string ConversionError(const std::function<Data::Variant(const Data::Variant&)>& conversion,
                            const std::string& text) {
    try {
        conversion(Answer(text));
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The variant must hold an IObjectList and index must lie inside it, since the cast result is used
// at once.
Data::Properties At(const Data::Variant& list, std::size_t index) {
    auto* objects = dynamic_cast<Data::Interfaces::IObjectList*>(list.GetObject());
    return Data::Properties(
        Core::Ptr<Data::Interfaces::IProperties>(dynamic_cast<Data::Interfaces::IProperties*>(objects->GetAt(index))));
}

// A complete column with all five keys that ToColumns reads.
constexpr const char* Column = R"({"name":"c","type":"TEXT","isPrimaryKey":false,"isGeometry":false,"isJson":false})";
// Left without its closing brace so that a test can append members. A test that adds nothing has
// to close the object itself, as the "Columns key missing!" case does with "}]".
constexpr const char* Table =
    R"({"name":"t","schemaName":"main","type":0,"containsGeometry":false,"hasPrimaryKey":true,)"
    R"("primaryKeyColumnName":"id","geometryColumnName":null)";

// Wraps members in a one-entry database array and closes both object and array. The fixed part
// ends in a comma, so members must supply at least one member, without a trailing comma, for the
// result to be valid JSON.
std::string Database(const std::string& members) {
    return std::string(R"([{"name":"d","type":"SQLite","isReadOnly":true,"dataSourceId":null,)") + members + "}]";
}

} // namespace

// Answers the conversions refuse, with the texts they fail with.
TEST(DdaResultsTest, RefusedAnswers) {
    using Conversion = std::function<Data::Variant(const Data::Variant&)>;
    const Conversion names = &Dda::ToDatabaseNames;
    const Conversion databases = &Dda::ToDatabases;
    const Conversion tables = &Dda::ToTables;
    const Conversion columns = &Dda::ToColumns;
    struct Case {
        Conversion Convert;
        std::string Answer;
        std::string Error;
    };
    const std::string tableWith = std::string(Table) + ",";
    // Messages that quote the response repeat it verbatim: the space in ["a", 5] comes back
    // unchanged, so the text is not serialized anew. Entries that lack several keys show which is
    // read first, for example tables for a database that has only a name. In the last case the
    // replace cuts the 20 characters of "dataSourceId":null, out of the fixed part, which leaves
    // the malformed identifier as the only one; the offset may come from another Database call
    // because the fixed part never changes.
    const Case cases[] = {
        {names, "", "Json document is not valid!"},
        {databases, "[1,", "Json document is not valid!"},
        {tables, "{}", "Response is not of type json array. Received response: {}"},
        {names, R"(["a", 5])", R"(Json array must contain only string objects. Received response: ["a", 5])"},
        {columns, "[1]", "Json array must contain only objects. Received response: [1]"},
        {databases, R"([{"name":"d"}])", "Key tables does not exist!"},
        {databases, Database(R"("tables":{})"),
         "Tables object must be array. Received response: " + Database(R"("tables":{})")},
        {databases, Database(R"("tables":[)" + std::string(Table) + "}]"),
         "Columns key missing!. Received response: " + Database(R"("tables":[)" + std::string(Table) + "}]")},
        {databases, Database(R"("tables":[)" + tableWith + R"("columns":3}])"),
         "Columns object must be array. Received response: " +
             Database(R"("tables":[)" + tableWith + R"("columns":3}])")},
        // Keys are read in a fixed order; the first missing one is named.
        {columns, R"([{"name":"c"}])", "Key isJson does not exist!"},
        {tables, R"([{"name":"t"}])", "Key geometryColumnName does not exist!"},
        {columns, R"([{"name":"c","type":"T","isPrimaryKey":0,"isGeometry":0,"isJson":{}}])", "Must be value type!"},
        {columns, R"([{"name":"c","type":"T","isPrimaryKey":"yes","isGeometry":0,"isJson":0}])", "Must be value type!"},
        {databases,
         Database(R"("tables":[],"dataSourceId":"not-an-id")")
             .replace(Database("").find(R"("dataSourceId":null,)"), 20, ""),
         "Data source identifier is not a valid UUID: not-an-id"},
    };
    for (const Case& c : cases) {
        // All cases share one EXPECT, so the trace is what tells which answer failed.
        SCOPED_TRACE(c.Answer);
        EXPECT_EQ(ConversionError(c.Convert, c.Answer), c.Error);
    }
    // A string field that holds a number fails with the variant's text-type error.
    EXPECT_NE(ConversionError(columns, R"([{"name":5,"type":"T","isPrimaryKey":0,"isGeometry":0,"isJson":0}])")
                  .find("Must be string type!"),
              std::string::npos);
}

TEST(DdaResultsTest, FieldConversions) {
    // A flag may be a number: it counts as true if it is nonzero once reduced to a 32-bit integer,
    // so 2 is true. A null flag is false, whereas an object or a text in its place is refused with
    // "Must be value type!".
    const Data::Variant columns = Dda::ToColumns(
        Answer(R"([{"name":"2024-05-01T10:00:00Z","type":null,"isPrimaryKey":2,"isGeometry":0.9,"isJson":-0.5},)"
               R"({"name":"b","type":"JSON","isPrimaryKey":true,"isGeometry":4294967296,"isJson":null}])"));
    const Data::Properties first = At(columns, 0);
    // A date-shaped name stays a text; null texts are empty.
    EXPECT_EQ(first.GetValue("Name").GetType(), Data::Structures::ValueType::String);
    EXPECT_EQ(first.GetValue("Name").GetString(), "2024-05-01T10:00:00Z");
    EXPECT_EQ(first.GetValue("Type").GetString(), "");
    EXPECT_TRUE(first.GetValue("IsPrimaryKey").ToBool());
    EXPECT_FALSE(first.GetValue("IsGeometry").ToBool()); // 0.9 truncates to 0
    // -0.5 truncates toward zero as well; rounding down would give -1 and turn the flag true.
    EXPECT_FALSE(first.GetValue("IsJson").ToBool());
    const Data::Properties second = At(columns, 1);
    EXPECT_TRUE(second.GetValue("IsPrimaryKey").ToBool());
    EXPECT_FALSE(second.GetValue("IsGeometry").ToBool()); // low 32 bits of 2^32
    EXPECT_FALSE(second.GetValue("IsJson").ToBool());

    // Table already carries "type":0, and the appended text repeats the key with 7.8. The columns
    // array is filled on purpose, so the zero count below shows that it is ignored and not merely
    // empty.
    const Data::Variant tables =
        Dda::ToTables(Answer(std::string("[") + Table + R"(,"type":7.8,"columns":[)" + Column + "]}]"));
    // Duplicate "type": the last one counts, as in Python's json (7.8 truncates to 7).
    const Data::Properties table = At(tables, 0);
    EXPECT_EQ(table.GetValue("Type").ToInt32(), 7);
    EXPECT_EQ(table.GetValue("GeometryColumnName").GetString(), "");
    auto* tableColumns = dynamic_cast<Data::Interfaces::IObjectList*>(table.GetValue("Columns").GetObject());
    // The field must hold a list object even though no columns are read, and the next line
    // dereferences it.
    ASSERT_NE(tableColumns, nullptr);
    EXPECT_EQ(tableColumns->GetCount(), 0u); // the tables request never reads columns

    const Data::Variant empty = Dda::ToDatabases(Answer("[]"));
    EXPECT_EQ(dynamic_cast<Data::Interfaces::IObjectList*>(empty.GetObject())->GetCount(), 0u);
    // Names come back as an IVariantList, while the other three conversions give an IObjectList.
    const Data::Variant noNames = Dda::ToDatabaseNames(Answer("[]"));
    EXPECT_EQ(dynamic_cast<Data::Interfaces::IVariantList*>(noNames.GetObject())->GetCount(), 0u);
}

TEST(DdaResultsTest, DatabaseTypesAndIdentifiers) {
    const char* id = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
    // Four spellings of one identifier: bare, in braces, in braces with spaces around them, and
    // with the urn:uuid: prefix.
    const std::string forms[] = {std::string("\"") + id + "\"", std::string("\"{") + id + "}\"",
                                 std::string("\" {") + id + "} \"", std::string("\"urn:uuid:") + id + "\""};
    // Keeps the text of the first spelling; the later ones must produce exactly the same.
    std::string first;
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        const Data::Variant list = Dda::ToDatabases(Answer(
            R"([{"name":"n","type":"GeoPackage","isReadOnly":false,"dataSourceId":)" + form + R"(,"tables":[]}])"));
        const Data::Properties database = At(list, 0);
        // The type is normalized, not passed through: the answer's "GeoPackage" comes out with a
        // small p.
        EXPECT_EQ(database.GetValue("Type").GetString(), "Geopackage");
        const std::string text = database.GetValue("DataSourceId").ToString();
        // Only containment is checked, so the printed form may add characters such as braces
        // around the identifier.
        EXPECT_NE(text.find(id), std::string::npos) << text;
        if (first.empty())
            first = text;
        EXPECT_EQ(text, first);
    }
    // A numeric database type becomes the text "12", unlike a column's name, where a number is an
    // error.
    const Data::Properties numbered =
        At(Dda::ToDatabases(Answer(R"([{"name":"n","type":12,"isReadOnly":1,"dataSourceId":null,"tables":[]}])")), 0);
    EXPECT_EQ(numbered.GetValue("Type").GetString(), "12");
    EXPECT_TRUE(numbered.GetValue("IsReadOnly").ToBool());
    // A null identifier still gives a value of type Uuid, so code reading this field does not meet
    // a Null variant.
    EXPECT_EQ(numbered.GetValue("DataSourceId").GetType(), Data::Structures::ValueType::Uuid);
}

namespace {

// Carries a status and nothing else: headers and stream are reported as absent.
class FakeStream final : public Core::impl::ObjectImpl<Platform::Interfaces::IHttpResponseStream> {
public:
    explicit FakeStream(std::int32_t status) : m_status(status) {}
    std::int32_t GetStatusCode() override { return m_status; }
    bool GetHeaders(Data::Interfaces::IVariantDictionary**, Core::IErrorCode**) override { return false; }
    bool HasHeader(const char*) override { return false; }
    const char* GetHeader(const char*, Core::IErrorCode**) override { return nullptr; }
    Platform::Interfaces::IAsyncStream* GetStream(Core::IErrorCode**) override { return nullptr; }

private:
    std::int32_t m_status;
};

} // namespace

TEST(DdaResultsTest, StreamNeedsStatus200AndNamesTheServiceAddress) {
    // Port and query are part of the address so that the message is shown to keep both.
    const Platform::Network::Url url("https://example.org:8443/services/dda?x=1");
    // 204 and 206 are success codes too, which pins the check to exactly 200 and not to the whole
    // 2xx range.
    for (std::int32_t status : {206, 401, 204}) {
        const Data::Variant answer{
            Core::Ptr<Platform::Interfaces::IHttpResponseStream>(Core::MakeObject<FakeStream>(status))};
        try {
            Dda::ToDatabaseStream(answer, url);
            // Reached only if nothing was thrown; without it an accepted status would pass
            // unnoticed.
            ADD_FAILURE() << status;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Failed to open database stream for https://example.org:8443/services/dda?x=1");
        }
    }
}
