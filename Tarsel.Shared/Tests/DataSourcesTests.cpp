// The data-source catalogue: names of the enumerations, the attribute map, catalogue rows over
// the scripted driver (SQL Server's statements word for word) and over psqlODBC on the
// fixture's PostgreSQL server, and the server's documents.

#include "Modules/DataSources/CatalogueDatabase.h"
#include "TarselFakes.h"

#include <Data/JsonDocument.h>
#include <Data/VariantDictionary.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <Tarsel/Modules/DataSources/NetworkSources.h>
#include <Tarsel/Modules/DataSources/ShapeAccess.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/ArcGisTestServer.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/OdbcFake.h>
#include <ZrTesting/PostgresSuite.h>
#include <ZrTesting/RunCommand.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Ds = Tarsel::Modules::DataSources;
namespace In = Tarsel::Modules::DataSources::Internal;
using OdbcTesting::FakeScript;
using OdbcTesting::FakeSet;
using OdbcTesting::FakeValue;

std::string AliasOf(const Ds::DataSource& source, const std::string& alias) {
    Core::IErrorCode* error = nullptr;
    const char* value = source.Metadata->GetValue(alias.c_str(), &error);
    if (error != nullptr)
        error->Release();
    return value == nullptr ? std::string("<none>") : std::string(value);
}

// The two directions differ on unknown input: an enumerator without a name turns into an empty
// text, while a text that matches no name throws. Reading is case-sensitive, so "Test" is accepted
// and "test" is refused.
TEST(TarselDataSourceNames, TextsAreTheNamesAndReadBackExactly) {
    EXPECT_EQ(Ds::ToString(Ds::SourceType::MeanBrightSunshineDuration), "MeanBrightSunshineDuration");
    EXPECT_EQ(Ds::ToString(Ds::SourceType::Cost), "Cost");
    // 20 lies outside the named source types. The conversion gives an empty text here, so a caller
    // that needs a name must check for it.
    EXPECT_EQ(Ds::ToString(static_cast<Ds::SourceType>(20)), "");
    EXPECT_EQ(Ds::ToString(Ds::ConnectionType::InlineGeoJson), "InlineGeoJson");
    EXPECT_EQ(Ds::ToString(Ds::DatabaseConnectionType::DDA), "DDA");
    // The catalogue name may differ from the enumerator: SpanClearances is stored as "Clearances",
    // whereas Dtm keeps its own name. The layer query further down binds this catalogue name, so
    // changing it would make the lookup miss the stored row.
    EXPECT_EQ(Ds::CatalogueNameOf(Ds::InternalLayerType::SpanClearances), "Clearances");
    EXPECT_EQ(Ds::CatalogueNameOf(Ds::InternalLayerType::Dtm), "Dtm");
    EXPECT_EQ(In::StringToSourceType("Test"), Ds::SourceType::Test);
    EXPECT_EQ(In::StringToConnectionType("ArcGisRestServices"), Ds::ConnectionType::ArcGisRestServices);
    EXPECT_EQ(In::StringToDatabaseConnectionType("MSSQL"), Ds::DatabaseConnectionType::MSSQL);
    // The capture has to exist before the failing calls, because the count at the end of the test
    // is taken from what they log.
    ZrTesting::LogCapture log;
    ZR_EXPECT_THROW_MESSAGE(In::StringToSourceType("test"), "SourceType Enum not supported for string test");
    ZR_EXPECT_THROW_MESSAGE(In::StringToConnectionType("url"), "ConnectionType Enum not supported for string url");
    ZR_EXPECT_THROW_MESSAGE(In::StringToDatabaseConnectionType(""),
                            "DatabaseConnectionType Enum not supported for string ");
    // Only the first of the three refusals carries the text "SourceType Enum", so the expected
    // count is one. It shows that a refusal is logged as fatal as well as thrown.
    EXPECT_EQ(log.Messages(Platform::Logger::LevelFatal, "SourceType Enum").size(), 1u);
}

// Three outcomes are kept apart: an entry with an empty attribute name is dropped, an entry
// lacking one of its keys throws, and a document that is not a list is logged and treated as an
// empty map.
TEST(TarselDataSourceNames, AttributeMapRules) {
    // A default-constructed document stands for a source without a map, and gives an empty map.
    EXPECT_TRUE(In::GetAttributeMapFromJson({}).empty());
    // Traced through the entries: "a" is first set to "A1" and later replaced by "A2", "b" is left
    // out because its attribute name is empty, and the number 7 under "n" is read as the text "7".
    // Two entries remain, and for a repeated alias the last one wins.
    const auto map = In::GetAttributeMapFromJson(Data::JsonDocument::Parse(
        R"([{"alias":"a","attributeName":"A1"},{"alias":"b","attributeName":""},{"alias":"a","attributeName":"A2"},)"
        R"({"alias":"n","attributeName":7}])"));
    EXPECT_EQ(map, (Ds::AttributeMap{{"a", "A2"}, {"n", "7"}}));
    ZrTesting::LogCapture log;
    // A single object in place of a list is tolerated: the map stays empty and the error log
    // quotes the document, so a bad catalogue row can be recognised by its content.
    EXPECT_TRUE(In::GetAttributeMapFromJson(Data::JsonDocument::Parse(R"({"alias":"a"})")).empty());
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "AttributeMap"),
              (std::vector<std::string>{R"(AttributeMap is invalid! {"alias":"a"})"}));
    // A missing key is stricter than an empty value: {"alias":"b","attributeName":""} above was
    // skipped, but {"alias":"a"} inside a list stops the reading with the name of the absent key.
    ZR_EXPECT_THROW_MESSAGE(In::GetAttributeMapFromJson(Data::JsonDocument::Parse(R"([{"alias":"a"}])")),
                            "Key attributeName does not exist!");
    ZR_EXPECT_THROW_MESSAGE(In::GetAttributeMapFromJson(Data::JsonDocument::Parse(R"([{"attributeName":"a"}])")),
                            "Key alias does not exist!");
}

TEST(TarselDataSourceNames, ConnectionDocumentsAreReadInOrder) {
    // Each source made here is declared as a File connection, yet the URL, ArcGIS and database
    // readers are applied to it too. They go by the connection document alone, so choosing the
    // right reader for a connection type is the caller's task.
    const auto make = [](const char* text) {
        return Ds::DataSource("s", Ds::SourceType::Test, Ds::ConnectionType::File, Data::JsonDocument::Parse(text), {},
                              {}, {});
    };
    const auto file = In::ReadFileConnection(make(R"({"format":"gpkg","fileName":"a/b.gpkg"})"));
    EXPECT_EQ(file.FileName, "a/b.gpkg");
    EXPECT_EQ(file.Format, "gpkg");
    // The document does hold "format", so the message shows which required key was missed and not
    // merely that the document was incomplete.
    ZR_EXPECT_THROW_MESSAGE(In::ReadUrlConnection(make(R"({"format":"x"})")), "Key serverUrl does not exist!");
    // The layer name may be written as a number, as ArcGIS layers can be addressed by index; 3 is
    // read as the text "3". The API key is optional, and its absence leaves an empty secure string
    // where other keys would throw.
    const auto arcgis = In::ReadArcGisConnection(make(R"({"serverUrl":"http://h/a","layerName":3})"));
    EXPECT_EQ(arcgis.LayerName, "3");
    EXPECT_TRUE(arcgis.ApiKey.IsEmpty());
    EXPECT_EQ(In::ReadArcGisConnection(make(R"({"serverUrl":"u","layerName":"l","apiKey":"k1"})")).ApiKey.GetText(),
              "k1");
    // "database" and "table" are both present, so the refusal must come from "schema" and name
    // that key.
    ZR_EXPECT_THROW_MESSAGE(In::ReadDatabaseConnection(make(R"({"database":"K","table":"T"})")),
                            "Key schema does not exist!");
    // This seven-argument constructor leaves IsValid false and the refresh span unset. Code that
    // needs a confirmed record must set IsValid afterwards, as the layer test does with its inline
    // source.
    const Ds::DataSource empty("", Ds::SourceType::None, Ds::ConnectionType::None, Data::JsonDocument::Parse("{}"), {},
                               {}, {});
    EXPECT_FALSE(empty.IsValid);
    EXPECT_FALSE(empty.RefreshSpan.has_value());
    EXPECT_EQ(empty.Metadata->GetSchema(), nullptr);
}

// The text ends in a blank because the tests append a WHERE clause directly to it. It is compared
// as a whole, so a change in column order, brackets or spacing in the catalogue reader needs the
// same change here. The column order is also that of Sources() and Row() below.
constexpr const char* SourcesColumns =
    "SELECT [Name], [Type], [IsValid], [LastUpdate], [RefreshSpan], [SourceConnectionType], [TargetConnectionType], "
    "[SourceConnection], [TargetConnection], [AttributeMap], [AttributeSchema], [GeometryStyle] FROM [dbo].[Sources] ";

// The script object is shared by the test and the fake connection: a test sets Answer, calls the
// catalogue code, and then reads the recorded connects, statements and bound values with Copy().
// GoogleTest builds a new fixture for each test, so every test starts with a fresh script.
class TarselDataSourcesScripted : public ::testing::Test {
protected:
    void SetUp() override { Platform::Logger::InstallLogFrontEnd(); }
    std::shared_ptr<FakeScript> Script = std::make_shared<FakeScript>();
    // The fake connector takes UTF-16 text while the catalogue hands over a std::string, so the
    // text is converted on the way. The inner connector is captured by value, which lets the
    // returned function be used after this call has ended.
    In::Connector Connector() {
        auto connect = OdbcTesting::FakeConnector(Script);
        return [connect](const std::string& text) { return connect(nanodbc::to_utf16(text)); };
    }
    // Builds a result set with the twelve columns of SourcesColumns. Each row must supply twelve
    // values in that order. An empty list still gives the columns but no rows, which is how a
    // search without a hit is played.
    static FakeSet Sources(const std::vector<std::vector<FakeValue>>& rows) {
        FakeSet set;
        for (const char* name : {"Name", "Type"})
            set.Column(name, -9);
        // IsValid and RefreshSpan are declared with the number used for integer values, the other
        // columns with the one used for text. LastUpdate is among the text columns, so the reader
        // has to parse it itself.
        set.Column("IsValid", 4).Column("LastUpdate", -9).Column("RefreshSpan", 4);
        for (const char* name : {"SourceConnectionType", "TargetConnectionType", "SourceConnection", "TargetConnection",
                                 "AttributeMap", "AttributeSchema", "GeometryStyle"})
            set.Column(name, -9);
        for (const auto& row : rows)
            set.Row(row);
        return set;
    }
    // The source side is fixed to a Url connection and the target side varies, so the connection
    // type of the loaded record tells which side was chosen: Url means source, File means target.
    // By default the refresh is 0 and the last update is an empty value.
    static std::vector<FakeValue> Row(std::string name, std::string targetType, FakeValue target,
                                      FakeValue refresh = std::int64_t{0}, FakeValue lastUpdate = {}) {
        return {name,
                std::string("LandCadastre"),
                std::int64_t{1},
                lastUpdate,
                refresh,
                std::string("Url"),
                targetType,
                std::string(R"({"serverUrl":"http://src","format":"geojson"})"),
                target,
                std::string(R"([{"alias":"parcel","attributeName":"PARCEL_ID"}])"),
                {},
                {}};
    }
};

// The name holds a quotation mark on purpose. It must travel as a bound value, leaving only a
// question mark in the statement; text pasted into the statement would change the recorded lines
// compared below.
TEST_F(TarselDataSourcesScripted, FindsByBoundNameWithTheStatementWordForWord) {
    // The answer ignores the statement it is given, so the returned row proves nothing about the
    // filter. The filter is checked through the recorded statement instead.
    Script->Answer = [](const std::string&) {
        return std::vector<FakeSet>{Sources({Row("O'Brien", "NONE", std::string(R"({"fileName":"x","format":"y"})"),
                                                 std::int64_t{3600}, std::string("2024-05-01T10:00:00Z"))})};
    };
    const auto found = In::FindDataSourceByNameFromDatabase("DSN=ops", Connector(), "O'Brien");
    // The recorded order matters as well as the text: one connect, one execute, one bind.
    // Searching by name asks for Enabled = 1 but not for IsValid, so a record marked invalid can
    // still be found by its name.
    EXPECT_EQ(Script->Copy(),
              (std::vector<std::string>{"connect",
                                        std::string("execute: ") + SourcesColumns + "WHERE Name = ? AND Enabled = 1",
                                        "bind: 'O'Brien'"}));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Name, "O'Brien");
    EXPECT_EQ(found->Type, Ds::SourceType::LandCadastre);
    // The row carries a complete target document, but its target type "NONE" rules it out, so the
    // source side is taken.
    EXPECT_EQ(found->ConnectionType, Ds::ConnectionType::Url);
    EXPECT_EQ(In::ReadUrlConnection(*found).ServerUrl, "http://src");
    // 3600 is above zero and therefore kept, in contrast to the 0 and -5 of the next test.
    EXPECT_EQ(found->RefreshSpan, 3600);
    ASSERT_TRUE(found->LastUpdate.has_value());
    EXPECT_EQ(AliasOf(*found, "parcel"), "PARCEL_ID");
    EXPECT_EQ(found->Metadata->GetSchema(), nullptr);

    // Clearing empties the record of the first search before a new answer is set. An empty result
    // is an ordinary outcome of this function: it returns no value and logs one error naming the
    // source, without throwing.
    Script->Clear();
    Script->Answer = [](const std::string&) { return std::vector<FakeSet>{Sources({})}; };
    ZrTesting::LogCapture log;
    EXPECT_FALSE(In::FindDataSourceByNameFromDatabase("DSN=ops", Connector(), "50%").has_value());
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "DataSource"),
              (std::vector<std::string>{"DataSource not found: 50%"}));
}

// With Default the target is used only if its type is something other than None and its document
// has content. With Source the source side is used whatever the target holds.
TEST_F(TarselDataSourcesScripted, ChoosesTheConnectionPairAndKeepsPositiveSpans) {
    const std::string target = R"({"fileName":"t.gpkg","format":"gpkg"})";
    // Row by row: "nOnE" is recognised regardless of case and gives Url; File with an empty value
    // falls back to Url; File with a document gives File; File with an empty text falls back to
    // Url. The lambda holds `target` by reference, so it may run only while this test body does.
    Script->Answer = [&](const std::string&) {
        return std::vector<FakeSet>{Sources({Row("none-case", "nOnE", target), Row("null-target", "File", {}),
                                             Row("target", "File", target, std::int64_t{-5}, std::string("")),
                                             Row("empty-target", "File", std::string(""))})};
    };
    // Two requested types must give two placeholders and two bound values in the order of the
    // list. Unlike the search by name, the list also demands IsValid = 1.
    const auto sources = In::GetDataSourcesFromDatabase("DSN=ops", Connector(), {"LandCadastre", "Span"},
                                                        Ds::DataSourceConnection::Default);
    EXPECT_EQ(Script->Copy(), (std::vector<std::string>{"connect",
                                                        std::string("execute: ") + SourcesColumns +
                                                            "WHERE Type IN (?, ?) AND Enabled = 1 AND IsValid = 1",
                                                        "bind: 'LandCadastre' 'Span'"}));
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[0].ConnectionType, Ds::ConnectionType::Url);
    EXPECT_EQ(sources[1].ConnectionType, Ds::ConnectionType::Url);
    EXPECT_EQ(sources[2].ConnectionType, Ds::ConnectionType::File);
    EXPECT_EQ(In::ReadFileConnection(sources[2]).FileName, "t.gpkg");
    // A refresh span of -5 becomes no span, and so does the 0 of the first row. An empty
    // last-update text counts as no time and is not treated as a parse error.
    EXPECT_FALSE(sources[2].RefreshSpan.has_value());
    EXPECT_FALSE(sources[2].LastUpdate.has_value());
    EXPECT_FALSE(sources[0].RefreshSpan.has_value());
    EXPECT_EQ(sources[3].ConnectionType, Ds::ConnectionType::Url);

    // The answer returns the same four rows again. Row 2 had taken its File target under Default,
    // so Url here can only come from the forced choice.
    const auto forced =
        In::GetDataSourcesFromDatabase("DSN=ops", Connector(), {"LandCadastre"}, Ds::DataSourceConnection::Source);
    EXPECT_EQ(forced[2].ConnectionType, Ds::ConnectionType::Url);
    ZrTesting::LogCapture log;
    // 3 names none of the choices. The call refuses it and does not fall back to Default.
    ZR_EXPECT_THROW_MESSAGE(In::GetDataSourcesFromDatabase("DSN=ops", Connector(), {"LandCadastre"},
                                                           static_cast<Ds::DataSourceConnection>(3)),
                            "Unsupported DataSourceConnection");

    // No statement for no types.
    Script->Clear();
    // Not even a connect is recorded. The early return is needed because a list of placeholders
    // built from no types would give "IN ()", which is not valid SQL.
    EXPECT_TRUE(In::GetDataSourcesFromDatabase("DSN=ops", Connector(), {}, Ds::DataSourceConnection::Default).empty());
    EXPECT_TRUE(Script->Copy().empty());
}

// The key is what data sources use to name their database, so it must be unique in the map. A
// later row with a known key is logged and skipped, and loading continues with the remaining rows.
TEST_F(TarselDataSourcesScripted, DatabaseConnectionsKeepTheFirstOfAKey) {
    Script->Answer = [](const std::string&) {
        FakeSet set;
        set.Column("Key", -9).Column("Type", -9).Column("ConnectionString", -9).Column("Driver", -9);
        // The first "gis" row is MSSQL and the third is Postgres. The driver "ODBC 18" and the
        // connection type 2 checked below both belong to the first row, which shows that no part
        // of the later one was merged in.
        set.Row({std::string("gis"), std::string("MSSQL"), std::string("Server=a"), std::string("ODBC 18")});
        set.Row({std::string("pg"), std::string("Postgres"), std::string("host=b"), {}});
        set.Row({std::string("gis"), std::string("Postgres"), std::string("host=c"), {}});
        return std::vector<FakeSet>{set};
    };
    ZrTesting::LogCapture log;
    const auto map = In::GetDatabaseConnectionsFromDatabase("DSN=ops", Connector());
    EXPECT_EQ(Script->Copy(),
              (std::vector<std::string>{"connect", "execute: SELECT [Key], [Type], [ConnectionString], [Driver] FROM "
                                                   "[dbo].[Databases]"}));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_STREQ(map.at("gis")->GetDriver(), "ODBC 18");
    EXPECT_EQ(map.at("gis")->GetConnectionType(), 2);
    // A driver column without a value is read as an empty text and not as a null pointer, so
    // GetDriver can be compared as a C string.
    EXPECT_STREQ(map.at("pg")->GetDriver(), "");
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "Duplicate"),
              (std::vector<std::string>{"Duplicate database key found! Entry will be skipped! gis"}));
}

// SpanClearances must be looked up under its catalogue name: the bound value is 'Clearances' and
// not the enumerator's own name. The statement reads the Layers table and has no filter on Enabled
// or IsValid.
TEST_F(TarselDataSourcesScripted, InternalLayerMetadataOfTheSharedClearancesEntry) {
    Script->Answer = [](const std::string&) {
        FakeSet set;
        for (const char* name : {"Name", "Type", "AttributeMap", "AttributeSchema", "GeometryStyle"})
            set.Column(name, -9);
        set.Row({std::string("Clearances"),
                 std::string("Clearances"),
                 std::string(R"([{"alias":"h","attributeName":"HEIGHT"}])"),
                 {},
                 std::string(R"({"color":"red"})")});
        return std::vector<FakeSet>{set};
    };
    const auto metadata =
        In::GetInternalDataSourceMetadataFromDatabase("DSN=ops", Connector(), Ds::InternalLayerType::SpanClearances);
    EXPECT_EQ(Script->Copy(),
              (std::vector<std::string>{"connect",
                                        "execute: SELECT [Name], [Type], [AttributeMap], [AttributeSchema], "
                                        "[GeometryStyle] FROM [dbo].[Layers] WHERE Type IN (?)",
                                        "bind: 'Clearances'"}));
    ASSERT_TRUE(metadata.has_value());
    // The returned metadata joins the parts of the row: the alias map answers for "h", and the
    // style document becomes a geometry style that is not null.
    EXPECT_TRUE((*metadata)->HasValue("h"));
    EXPECT_NE((*metadata)->GetGeometryStyle(), nullptr);
}

// Records from the server arrive unfiltered, so SelectDataSources itself must apply the type,
// valid and enabled conditions that the database form writes into its WHERE clause. The choice
// between source and target follows the same rule.
TEST(TarselDataSourcesServer, TheListKeepsExactValidEnabledRecords) {
    // Builds one record as the server writes it. The target "None" brings a null connection, any
    // other target a file document, so the pair is consistent in each record.
    const auto record = [](const char* name, const char* type, bool valid, bool enabled, const char* target) {
        return std::string(R"({"id":1,"name":")") + name + R"(","description":"","sourceType":")" + type +
               R"(","sourceConnectionType":"Url","sourceConnection":{"serverUrl":"s","format":"geojson"},)"
               R"("targetConnectionType":")" +
               target + R"(","targetConnection":)" +
               (std::string(target) == "None" ? "null" : R"({"fileName":"f","format":"gpkg"})") +
               R"(,"attributeMap":[{"alias":"a","attributeName":"B"}],"refreshSpan":0,"isValid":)" +
               (valid ? "true" : "false") + R"(,"enabled":)" + (enabled ? "true" : "false") +
               R"(,"inserted":"2024-01-01T00:00:00Z","updated":"2024-01-01T00:00:00Z","userId":"u"})";
    };
    // Of five records two remain. "case" fails because the type is compared exactly, "invalid" and
    // "disabled" each fail on one flag, and "keep" and "target" pass in their original order.
    const std::string text = "[" + record("keep", "LandCadastre", true, true, "None") + "," +
                             record("case", "landcadastre", true, true, "None") + "," +
                             record("invalid", "LandCadastre", false, true, "None") + "," +
                             record("disabled", "LandCadastre", true, false, "None") + "," +
                             record("target", "LandCadastre", true, true, "File") + "]";
    const auto sources =
        In::SelectDataSources(Data::JsonDocument::Parse(text), {"LandCadastre"}, Ds::DataSourceConnection::Default);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].Name, "keep");
    EXPECT_EQ(sources[0].ConnectionType, Ds::ConnectionType::Url);
    // The record holds a refresh span of 0, which is turned into no span just as in the database
    // form.
    EXPECT_FALSE(sources[0].RefreshSpan.has_value());
    EXPECT_EQ(AliasOf(sources[0], "a"), "B");
    EXPECT_EQ(sources[1].ConnectionType, Ds::ConnectionType::File);
    EXPECT_EQ(In::ReadFileConnection(sources[1]).FileName, "f");
}

// SQL Server texts are given the driver in braces in front of the stored text, while PostgreSQL
// texts are checked and passed on unchanged. Every other type is refused here.
TEST(TarselDataSourceDatabases, ConnectionTextsByType) {
    using Type = Ds::DatabaseConnectionType;
    // A row is either an accepted text or a refusal: if `text` is empty the call must throw, and
    // `error` is the start of the message.
    struct Case {
        Type type;
        const char* driver;
        const char* stored;
        const char* text; // empty: refused with the message
        const char* error;
    };
    // In braces a semicolon does not end an ODBC value and "}}" stands for one "}", so
    // Pwd={a;b}}c} passes through whole. A driver name must not look like a path or close its own
    // braces. The words Driver, DSN, FileDsn and SaveFile are refused as keys regardless of case
    // and of blanks around them, as in " driver =". For PostgreSQL the driver column has no
    // effect, and an unknown key such as "bogus" is refused.
    const Case cases[] = {
        {Type::MSSQL, "ODBC Driver 18 for SQL Server", "Server=db;Database=gis;Pwd={a;b}}c}",
         "Driver={ODBC Driver 18 for SQL Server};Server=db;Database=gis;Pwd={a;b}}c}", ""},
        {Type::MSSQL, "D", "T", "Driver={D};T", ""},
        {Type::Postgres, "ignored", "host=127.0.0.1 dbname=gis", "host=127.0.0.1 dbname=gis", ""},
        {Type::Postgres, "", "postgresql://u@h/gis", "postgresql://u@h/gis", ""},
        {Type::MSSQL, "/tmp/evil.so", "Server=db", "", "Invalid ODBC driver name for k"},
        {Type::MSSQL, "D};DRIVER=/tmp/x.so;{", "Server=db", "", "Invalid ODBC driver name for k"},
        {Type::MSSQL, "D", "Server=db; driver ={/tmp/x.so}", "",
         "The connection text of k may not name a driver or a data source"},
        {Type::MSSQL, "D", "Server=db;DSN=other", "",
         "The connection text of k may not name a driver or a data source"},
        {Type::MSSQL, "D", "FileDsn=/tmp/a.dsn", "", "The connection text of k may not name a driver or a data source"},
        {Type::MSSQL, "D", "SaveFile=/tmp/a.dsn;Server=db", "",
         "The connection text of k may not name a driver or a data source"},
        {Type::Postgres, "", "host=h bogus=1", "", "Invalid PostgreSQL connection text for k: "},
        {Type::SQLite, "", "x", "", "Database connection not supported: k"},
    };
    for (const Case& c : cases) {
        // Names the stored text of the current row if a check fails, since all rows run through
        // the same lines.
        SCOPED_TRACE(c.stored);
        const auto info = In::CreateConnectionInfo("k", Data::SecureString(c.stored), c.driver, c.type);
        // A refusal is compared by its start only, because the expected PostgreSQL message stops
        // at a colon, where the detail follows.
        if (*c.text != '\0')
            EXPECT_EQ(In::GetConnectionText(*info).GetText(), c.text);
        else
            EXPECT_THAT(ZrTesting::ErrorOf([&] { In::GetConnectionText(*info); }), ::testing::StartsWith(c.error));
    }
    // A braced value may hold the refused words.
    const auto braced = In::CreateConnectionInfo("k", Data::SecureString("Pwd={x;DSN=y}"), "D", Type::MSSQL);
    // Here "DSN=y" is part of the password value. The key check therefore has to split the text
    // with regard to braces; a plain search for "DSN=" would refuse this valid text.
    EXPECT_EQ(In::GetConnectionText(*braced).GetText(), "Driver={D};Pwd={x;DSN=y}");
}

// An unsupported database type gives an empty pointer and a logged error, so callers must test
// IsEmpty() before use. Shape access behaves differently and throws for a connection type it does
// not handle.
TEST(TarselDataSourceDatabases, InstancesOnlyForPostgresAndSqlServer) {
    Platform::Logger::InstallLogFrontEnd();
    using Type = Ds::DatabaseConnectionType;
    ZrTesting::LogCapture log;
    // The type's own name serves as the key, and the loop order fixes the order of the four
    // messages compared below, one for each type.
    for (Type type : {Type::SQLite, Type::Geopackage, Type::DDA, Type::Unknown})
        EXPECT_TRUE(Ds::CreateDatabaseInstanceFromConnectionInfo(
                        In::CreateConnectionInfo(std::string(Ds::ToString(type)), Data::SecureString("x"), "", type))
                        .IsEmpty());
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "Database connection type"),
              (std::vector<std::string>{"Database connection type is not suppurted: SQLite",
                                        "Database connection type is not suppurted: Geopackage",
                                        "Database connection type is not suppurted: DDA",
                                        "Database connection type is not suppurted: Unknown"}));
    // Creating an instance does not need a working connection: the SQL Server case below succeeds
    // with a driver called "D" and a server called "x". Connection problems therefore show up
    // later, at first use.
    const auto pg = Ds::CreateDatabaseInstanceFromConnectionInfo(
        In::CreateConnectionInfo("pg", Data::SecureString("host=127.0.0.1 dbname=none"), "", Type::Postgres));
    ASSERT_FALSE(pg.IsEmpty());
    EXPECT_STREQ(pg->GetName(), "pg");
    const auto ms = Ds::CreateDatabaseInstanceFromConnectionInfo(
        In::CreateConnectionInfo("ms", Data::SecureString("Server=x"), "D", Type::MSSQL));
    ASSERT_FALSE(ms.IsEmpty());
    // The instance already holds the composed text with the driver in front, so nothing has to be
    // added when the connection is opened. The returned interface is wrapped in an owning pointer
    // before its text is read.
    EXPECT_EQ(Data::SecureString(Core::Ptr<Data::Interfaces::ISecureString>(ms->GetConnectionString())).GetText(),
              "Driver={D};Server=x");

    const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    // The connection document is empty for all three types, yet the message speaks of the type and
    // not of a missing key, so the type is checked first. A Database source does get shape access,
    // as the PostGIS test shows.
    for (Ds::ConnectionType type : {Ds::ConnectionType::File, Ds::ConnectionType::Url, Ds::ConnectionType::None}) {
        const Ds::DataSource source("s", Ds::SourceType::LandCadastre, type, Data::JsonDocument::Parse("{}"), {}, {},
                                    {});
        ZR_EXPECT_THROW_MESSAGE(Ds::CreateShapeAccessFromSource(module.GetRaw(), source, Ds::Box2::Empty()),
                                "Connection type not supported!");
    }
}

// Runs the catalogue code against a real PostgreSQL server through ODBC. The tables are filled
// once for the suite, while the module is made anew for each test. Tests below that add their own
// tables use a separate schema and a separate key in dbo."Databases", which keeps them out of each
// other's way.
class TarselDataSourcesPostgres : public ZrTesting::PostgresSuite<> {
protected:
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        if (!OpenDatabase("zr_tarsel_sources"))
            return;
        ZrTesting::OdbcDrivers::Install();
        // The mixed-case names are quoted because PostgreSQL folds unquoted names to lower case.
        // The rows cover one condition each: "off" is not enabled, "bad" is not valid, "span" has
        // a File target and no refresh span, and "gis" appears twice as a database key. O'Brien
        // and OBrien differ only in the quotation mark.
        Server->Query(
            "CREATE SCHEMA dbo;"
            "CREATE TABLE dbo.\"Sources\" (\"Name\" text, \"Type\" text, \"IsValid\" int4, \"LastUpdate\" text, "
            "\"RefreshSpan\" int4, \"SourceConnectionType\" text, \"TargetConnectionType\" text, "
            "\"SourceConnection\" text, \"TargetConnection\" text, \"AttributeMap\" text, \"AttributeSchema\" text, "
            "\"GeometryStyle\" text, \"Enabled\" int4, \"LastError\" text);"
            "CREATE TABLE dbo.\"Databases\" (\"Key\" text, \"Type\" text, \"ConnectionString\" text, \"Driver\" text);"
            "CREATE TABLE dbo.\"Layers\" (\"Name\" text, \"Type\" text, \"AttributeMap\" text, \"AttributeSchema\" "
            "text, \"GeometryStyle\" text);"
            "INSERT INTO dbo.\"Sources\" VALUES "
            "('O''Brien', 'LandCadastre', 1, '2024-05-01T10:00:00Z', 3600, 'Url', 'None', "
            "'{\"serverUrl\":\"http://a\",\"format\":\"geojson\"}', NULL, NULL, NULL, NULL, 1, NULL),"
            "('OBrien', 'LandCadastre', 1, NULL, 0, 'Url', 'None', '{}', NULL, NULL, NULL, NULL, 1, NULL),"
            "('off', 'LandCadastre', 1, NULL, 0, 'Url', 'None', '{}', NULL, NULL, NULL, NULL, 0, NULL),"
            "('bad', 'LandCadastre', 0, NULL, 0, 'Url', 'None', '{}', NULL, NULL, NULL, NULL, 1, NULL),"
            "('span', 'Span', 1, NULL, NULL, 'Url', 'File', '{}', '{\"fileName\":\"f\",\"format\":\"gpkg\"}', "
            "'[{\"alias\":\"a\",\"attributeName\":\"B\"}]', NULL, NULL, 1, NULL);"
            "INSERT INTO dbo.\"Databases\" VALUES ('gis', 'Postgres', 'host=x', NULL), ('gis', 'MSSQL', 'y', 'D');"
            "INSERT INTO dbo.\"Layers\" VALUES ('Clearances', 'Clearances', "
            "'[{\"alias\":\"h\",\"attributeName\":\"H\"}]', NULL, NULL);");
    }
    // Points the module's ODBC connection at the suite's database. The password stands in braces
    // so that a semicolon in it would not end the value.
    void SetUpWithDatabase() override {
        Module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        const ZrTesting::PostgresServer& server = Server->Server();
        Module->DatabaseConnectionString = "Driver={PostgreSQL Unicode};Server=" + server.Host +
                                           ";Port=" + server.Port + ";Database=" + Server->Name() +
                                           ";Uid=" + server.User + ";Pwd={" + server.Password + "}";
        // In mode 1 the module's catalogue functions work on this database. It is also the mode in
        // which loading a layer writes its outcome back to the Sources table; mode 0 writes none.
        Module->DataAccessMode = 1;
    }
    Core::Ptr<TarselTests::ModuleInstanceFake> Module;
};

// Repeats the scripted checks with a real driver, where the filters are carried out by the server
// and not merely compared as text.
TEST_F(TarselDataSourcesPostgres, ReadsTheCatalogueTablesThroughTheDriver) {
    const auto found = In::FindDataSourceByNameFromDatabase(Module.GetRaw(), "O'Brien");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Name, "O'Brien");
    EXPECT_EQ(found->RefreshSpan, 3600);
    ZrTesting::LogCapture log;
    // "%" would match every name in a pattern search, so finding nothing shows that names are
    // compared for equality. "off" exists but is not enabled, and is reported as not found in the
    // same way.
    EXPECT_FALSE(In::FindDataSourceByNameFromDatabase(Module.GetRaw(), "%").has_value());
    EXPECT_FALSE(In::FindDataSourceByNameFromDatabase(Module.GetRaw(), "off").has_value());

    const auto cadastre =
        Ds::GetDataSources(Module.GetRaw(), Ds::SourceType::LandCadastre, Ds::DataSourceConnection::Default);
    std::vector<std::string> names;
    for (const auto& source : cadastre)
        names.push_back(source.Name);
    // The order is left open because the statement has no ORDER BY. "off" and "bad" are absent
    // although they have the right type.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("O'Brien", "OBrien"));
    // Without a connection argument several types can be asked for at once: two cadastre records
    // and one span record make three.
    const auto both = Ds::GetDataSources(Module.GetRaw(), {Ds::SourceType::Span, Ds::SourceType::LandCadastre});
    EXPECT_EQ(both.size(), 3u);
    const auto span = Ds::GetDataSources(Module.GetRaw(), Ds::SourceType::Span, Ds::DataSourceConnection::Default);
    ASSERT_EQ(span.size(), 1u);
    // The source side of this row is Url with an empty document, so File shows that the target was
    // chosen. Its refresh span is NULL in the table and stays unset.
    EXPECT_EQ(span[0].ConnectionType, Ds::ConnectionType::File);
    EXPECT_FALSE(span[0].RefreshSpan.has_value());
    EXPECT_EQ(AliasOf(span[0], "a"), "B");

    const auto connections = In::GetDatabaseConnectionsFromDatabase(Module.GetRaw());
    // The Postgres row was inserted before the MSSQL row of the same key, so 1 is the Postgres
    // type and the second row is the one logged as a duplicate.
    EXPECT_EQ(connections.at("gis")->GetConnectionType(), 1);
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "Duplicate").size(), 1u);

    // The lookup by module expects the layer to be in the catalogue. "Clearances" has a row; Dtm
    // has none, and the empty optional then surfaces as std::bad_optional_access, with no error
    // text about the layer.
    const auto metadata = In::GetInternalDataSourceMetadata(Module.GetRaw(), Ds::InternalLayerType::SpanClearances);
    EXPECT_TRUE(metadata->HasValue("h"));
    EXPECT_THROW(In::GetInternalDataSourceMetadata(Module.GetRaw(), Ds::InternalLayerType::Dtm),
                 std::bad_optional_access);
}

} // namespace

namespace {

// Wraps the C-style projection call: the new object is written straight into the owning pointer,
// and CallChecked turns a reported error into an exception, so a wrong code ends the test at this
// point.
Core::Ptr<ZR::Interfaces::ICrs> Epsg(int code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialProjection_CreateCrsFromEpsg(code, crs.GetAddressOf(), error);
    });
    return crs;
}

// Two points in degrees of longitude and latitude. Both carry PARCEL_ID, and neither has an
// attribute NOPE, which the source below relies on.
constexpr const char* TwoPoints =
    R"({"type":"FeatureCollection","features":[)"
    R"({"type":"Feature","properties":{"PARCEL_ID":"p1","n":1},"geometry":{"type":"Point","coordinates":[14.5,46.05]}},)"
    R"({"type":"Feature","properties":{"PARCEL_ID":"p2","n":2},"geometry":{"type":"Point","coordinates":[14.51,46.06]}}]})";

// The map has one alias that can be resolved and one, "missing", whose attribute is absent from
// TwoPoints, so loading those points must log the gap and still deliver the layer. The record
// starts with IsValid false.
Ds::DataSource Source(const std::string& name, Ds::ConnectionType type, const std::string& connection) {
    return Ds::DataSource(name, Ds::SourceType::LandCadastre, type, Data::JsonDocument::Parse(connection),
                          {{"parcel", "PARCEL_ID"}, {"missing", "NOPE"}}, {}, {});
}

} // namespace

// Each load leaves a trace in the Sources table: success sets IsValid to 1 and clears LastError,
// failure sets it to 0 and stores the error text. The test reads the table after the loads to see
// which of them wrote.
TEST_F(TarselDataSourcesPostgres, LayersAreStampedAndTheCatalogueToldWhatWorks) {
    Module->Crs = Epsg(3794);
    // The process id in the folder name keeps simultaneous runs of the test program from using the
    // same files.
    Module->Root = (std::filesystem::temp_directory_path() / ("zr-ds-layers-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(Module->Root + "/Data/FileStorage/sub");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a layer reads it.
    std::ofstream(Module->Root + "/Data/FileStorage/sub/parcels.geojson") << TwoPoints;
    // The starting flags are the opposite of the expected outcome: "inline" and "file" begin at 0
    // and should rise to 1, "none" begins at 1 and should fall to 0. A status that was not written
    // would therefore be noticed.
    Server->Query("INSERT INTO dbo.\"Sources\" (\"Name\", \"Type\", \"IsValid\", \"Enabled\") VALUES "
                  "('inline', 'LandCadastre', 0, 1), ('file', 'LandCadastre', 0, 1), ('none', 'LandCadastre', 1, 1);");
    // Returns flag and error as one line, for example "1|-" and a line break, where "-" stands for
    // a LastError that is NULL.
    const auto status = [&](const char* name) {
        return Server->Query(std::string("SELECT \"IsValid\", coalesce(\"LastError\", '-') FROM dbo.\"Sources\" WHERE "
                                         "\"Name\" = '") +
                             name + "';");
    };

    ZrTesting::LogCapture log;
    auto inline_ = Source("inline", Ds::ConnectionType::InlineGeoJson, TwoPoints);
    // The two numbers are the first feature and the greatest count. Starting at 1 with no limit
    // leaves one of the two points.
    const auto layer = Ds::GetLayer(Module.GetRaw(), inline_, 1, Ds::AllFeatures);
    EXPECT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_STREQ(layer->GetName(), "inline");
    EXPECT_STREQ(layer->GetLayerKind(), "LandCadastre");
    EXPECT_TRUE(layer->ContainsAlias("parcel"));
    EXPECT_NE(layer->GetTargetCrs(), nullptr);
    // An attribute that cannot be mapped is logged once and does not fail the load: the layer is
    // delivered and its status below is good.
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "Attribute NOPE"),
              (std::vector<std::string>{"Attribute NOPE does not exists in datasource inline and cannot be mapped to "
                                        "the alias missing. Fix attribute map in the system management app!"}));
    EXPECT_EQ(status("inline"), "1|-\n");

    // A valid record confirmed once is not written again through the same form, but is through the other.
    Server->Query("UPDATE dbo.\"Sources\" SET \"LastError\" = 'kept' WHERE \"Name\" = 'inline';");
    // The flag is changed only in the record in memory. The windowed load goes by it and skips the
    // write, so the marker "kept" survives. The load by boxes writes even for a valid record,
    // which is why the marker is gone afterwards.
    inline_.IsValid = true;
    Ds::GetLayer(Module.GetRaw(), inline_, 0, Ds::AllFeatures);
    EXPECT_EQ(status("inline"), "1|kept\n");
    // The box is in the degrees of the document and not in the module's projected system. It ends
    // at 14.505 and 46.055, so the point at 14.5, 46.05 is inside and the one at 14.51, 46.06 is
    // outside.
    const auto boxed =
        Ds::GetLayer(Module.GetRaw(), inline_, std::vector<Ds::Box2>{{{14.49, 46.04}, {14.505, 46.055}}});
    EXPECT_EQ(boxed->GetShapeObjectCount(), 1);
    EXPECT_EQ(status("inline"), "1|-\n");

    // A File source is read from beneath the file-storage folder in mode 1.
    const auto file = Ds::GetLayer(
        Module.GetRaw(),
        Source("file", Ds::ConnectionType::File, R"({"fileName":"sub/parcels.geojson","format":"geojson"})"), 0,
        Ds::AllFeatures);
    EXPECT_EQ(file->GetShapeObjectCount(), 2);
    EXPECT_EQ(status("file"), "1|-\n");
    // A file name must be non-empty and relative, and must stay beneath the storage folder once
    // its ".." parts are applied. "sub/../../x.geojson" begins inside but ends one level above, so
    // looking only at the start of the name would not be enough.
    for (const char* name : {"../parcels.geojson", "/etc/passwd", "sub/../../x.geojson", ""}) {
        SCOPED_TRACE(name);
        const auto outside = Source("file", Ds::ConnectionType::File,
                                    std::string(R"({"fileName":")") + name + R"(","format":"geojson"})");
        EXPECT_THAT(ZrTesting::ErrorOf([&] { Ds::GetLayer(Module.GetRaw(), outside, 0, Ds::AllFeatures); }),
                    ::testing::StartsWith("Invalid file name of data source file: "));
    }
    // The earlier success had set this row to 1. The last failing load replaced both flag and
    // text, so the table shows the latest outcome.
    EXPECT_THAT(status("file"), ::testing::StartsWith("0|Invalid file name of data source file: "));

    // A failure is written with its text and thrown on.
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(Module.GetRaw(), Source("none", Ds::ConnectionType::None, "{}"), 0, 5),
                            "Connection type not supported!");
    EXPECT_EQ(status("none"), "0|Connection type not supported!\n");
    // "sub" is an existing folder beneath the storage folder, so the name rule accepts it and the
    // refusal comes from a later step, whose message holds the full path.
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(Module.GetRaw(),
                                         Source("none", Ds::ConnectionType::File, R"({"fileName":"sub","format":"x"})"),
                                         0, 5),
                            "File is not supported! " + Module->Root + "/Data/FileStorage/sub");
    std::filesystem::remove_all(Module->Root);
}

// Checks windows and boxes over HTTP against a local test server whose layer holds seven features.
TEST(TarselDataSourcesArcGis, WindowsAndOverlappingBoxes) {
    // The test server is run with Python, so without it the test is skipped and not counted as
    // failed.
    if (!ZrTesting::ArcGisTestServer::Available())
        GTEST_SKIP() << "needs python3";
    Platform::Logger::InstallLogFrontEnd();
    ZrTesting::ArcGisTestServer server;
    const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    module->Crs = Epsg(3794);
    const Ds::DataSource hedges(
        "hedges", Ds::SourceType::Restriction, Ds::ConnectionType::ArcGisRestServices,
        Data::JsonDocument::Parse(R"({"serverUrl":")" + server.Base() +
                                  R"(/arcgis/rest/services/T/FeatureServer","layerName":"Hedges"})"),
        {}, {}, {});
    EXPECT_EQ(Ds::GetLayer(module.GetRaw(), hedges, 0, Ds::AllFeatures)->GetShapeObjectCount(), 7);
    // Starting at 2 and asking for 3 gives exactly three of the seven features.
    EXPECT_EQ(Ds::GetLayer(module.GetRaw(), hedges, 2, 3)->GetShapeObjectCount(), 3);
    // The boxes overlap between x 500003 and 500004. The merged layer must hold seven features,
    // the same as the full read, so a feature delivered for both boxes is counted once.
    const std::vector<Ds::Box2> boxes{{{500000, 99990}, {500004, 100020}}, {{500003, 99990}, {500020, 100020}}};
    const auto merged = Ds::GetLayer(module.GetRaw(), hedges, boxes);
    EXPECT_EQ(merged->GetShapeObjectCount(), 7);
    EXPECT_STREQ(merged->GetLayerKind(), "Restriction");
    ZrTesting::LogCapture log;
    // An empty list of boxes does not mean "everything": it gives no layer and ends in an error
    // naming the source.
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(module.GetRaw(), hedges, std::vector<Ds::Box2>{}),
                            "Failed to read arcgis feature service layer! [hedges]");
    // The count alone could also be reached by reading all features and cutting the list. The
    // recorded requests show that the window was passed to the server as offset and record count.
    bool sawOffset = false;
    for (const auto& request : server.Requests())
        sawOffset = sawOffset || request.Path.find("resultOffset=2&resultRecordCount=3") != std::string::npos;
    EXPECT_TRUE(sawOffset);
}

// The source names its database only by a key, which is looked up in dbo."Databases" to obtain the
// connection text. The whole way from catalogue to table is covered.
TEST_F(TarselDataSourcesPostgres, APostgisTableAsTheCatalogueNamesIt) {
    Module->Crs = Epsg(3794);
    const ZrTesting::PostgresServer& server = Server->Server();
    // The same key=value text is stored in the catalogue and given to ogrinfo, so both read the
    // same database.
    const std::string text = "host=" + server.Host + " port=" + server.Port + " dbname=" + Server->Name() +
                             " user=" + server.User + " password=" + server.Password;
    // The points lie on a diagonal, at 500000 + i and 100000 + i for i from 1 to 7, which makes
    // the contents of each box below easy to count.
    Server->Query("CREATE SCHEMA gis; CREATE TABLE gis.parcels (id serial PRIMARY KEY, name text, "
                  "geom geometry(Point, 3794));"
                  "INSERT INTO gis.parcels (name, geom) SELECT 'p' || i, ST_SetSRID(ST_MakePoint(500000 + i, "
                  "100000 + i), 3794) FROM generate_series(1, 7) AS i;"
                  "INSERT INTO dbo.\"Databases\" VALUES ('pgis', 'Postgres', '" +
                  text + "', NULL);");
    const Ds::DataSource source("parcels", Ds::SourceType::LandCadastre, Ds::ConnectionType::Database,
                                Data::JsonDocument::Parse(R"({"database":"pgis","schema":"gis","table":"parcels"})"),
                                {{"parcel", "name"}}, {}, {});
    const auto layer = Ds::GetLayer(Module.GetRaw(), source, 0, Ds::AllFeatures);
    // ogrinfo gives a feature count independent of the code under test. Its exit status is
    // asserted first, so that a failing tool shows its output and not a puzzling text mismatch.
    const auto ogr = ZrTesting::RunCommand({"/usr/bin/ogrinfo", "-so", "PG:" + text, "gis.parcels"});
    ASSERT_EQ(ogr.status, 0) << ogr.output;
    EXPECT_THAT(ogr.output, ::testing::HasSubstr("Feature Count: " + std::to_string(layer->GetShapeObjectCount())));
    EXPECT_EQ(layer->GetShapeObjectCount(), 7);
    EXPECT_TRUE(layer->ContainsAlias("parcel"));
    EXPECT_EQ(Ds::GetLayer(Module.GetRaw(), source, 2, 3)->GetShapeObjectCount(), 3);
    // Overlapping boxes: each row once.
    const std::vector<Ds::Box2> boxes{{{500000, 100000}, {500003.5, 100003.5}},
                                      {{500003, 100003}, {500005.5, 100005.5}}};
    // The first box reaches 500003.5 and holds points 1 to 3, the second runs from 500003 to
    // 500005.5 and holds 3 to 5. Point 3 is in both, so 3 + 3 - 1 gives 5.
    EXPECT_EQ(Ds::GetLayer(Module.GetRaw(), source, boxes)->GetShapeObjectCount(), 5);

    const auto access = Ds::CreateShapeAccessFromSource(Module.GetRaw(), source, Ds::Box2::Empty());
    EXPECT_FALSE(access.IsEmpty());
    const Ds::DataSource unknown("nokey", Ds::SourceType::LandCadastre, Ds::ConnectionType::Database,
                                 Data::JsonDocument::Parse(R"({"database":"nokey","schema":"gis","table":"parcels"})"),
                                 {}, {}, {});
    // A key that is not in the database table ends in std::out_of_range from the map lookup, which
    // reaches the caller unchanged.
    EXPECT_THROW(Ds::GetLayer(Module.GetRaw(), unknown, 0, 1), std::out_of_range);
}

namespace {

// The "id" of each shape, in layer order.
std::vector<std::int64_t> LayerIds(ZR::Interfaces::IShapeLayer* layer) {
    std::vector<std::int64_t> ids;
    // The sources read with this helper have no alias map, so "id" is found by its column name.
    // Layer order is kept because the box test depends on it.
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        ids.push_back(ZR::Api::Spatial::Shape::ShapeObject(layer->GetShapeObjectAt(i))
                          .GetAttributeValueByNameOrAlias("id")
                          .GetValue()
                          .ToInt64());
    return ids;
}

// Reads one number per line: "3\n8\n" gives 3 and 8, and an empty result gives an empty list. Text
// that is not a number makes std::stoll throw.
std::vector<std::int64_t> QueriedIds(const std::string& text) {
    std::vector<std::int64_t> ids;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(std::stoll(line));
    return ids;
}

// Writes the box as a PostGIS polygon. The reference system must be that of the table's geometry
// column, since PostGIS refuses to intersect geometries of different systems.
std::string Envelope(const Ds::Box2& box) {
    return "ST_MakeEnvelope(" + std::to_string(box.min.x) + ", " + std::to_string(box.min.y) + ", " +
           std::to_string(box.max.x) + ", " + std::to_string(box.max.y) + ", 3794)";
}

} // namespace

// Lines scattered over a square kilometre, read in two overlapping boxes through one
// synchronised layer: box by box, each row once, as PostGIS selects them.
TEST_F(TarselDataSourcesPostgres, BoxesAreReadThroughTheSynchronizedLayerInListOrder) {
    Module->Crs = Epsg(3794);
    const ZrTesting::PostgresServer& server = Server->Server();
    const std::string text = "host=" + server.Host + " port=" + server.Port + " dbname=" + Server->Name() +
                             " user=" + server.User + " password=" + server.Password;
    // setseed fixes the random numbers that follow in the same session, so it must stay in front
    // of the INSERT. Each of the 400 lines starts at a random place in the square and runs 60
    // metres in a random direction, so some cross the edges of the boxes.
    Server->Query("CREATE SCHEMA grid; CREATE TABLE grid.conductors (id serial PRIMARY KEY, name text, "
                  "geom geometry(LineString, 3794));"
                  "SELECT setseed(0.215);"
                  "INSERT INTO grid.conductors (name, geom) SELECT 'c' || i, ST_MakeLine(p, ST_Translate(p, "
                  "60 * cos(a), 60 * sin(a))) FROM (SELECT i, ST_SetSRID(ST_MakePoint(500000 + 1000 * random(), "
                  "100000 + 1000 * random()), 3794) AS p, 2 * pi() * random() AS a "
                  "FROM generate_series(1, 400) AS i) AS s;"
                  "INSERT INTO dbo.\"Databases\" VALUES ('pgrid', 'Postgres', '" +
                  text + "', NULL);");
    const Ds::DataSource source(
        "conductors", Ds::SourceType::Conductor, Ds::ConnectionType::Database,
        Data::JsonDocument::Parse(R"({"database":"pgrid","schema":"grid","table":"conductors"})"), {}, {}, {});
    // The boxes share the area from x 500400 to 500550 and y 100350 to 100500. Rows found there
    // must be delivered with the first box and left out of the second.
    const std::vector<Ds::Box2> boxes{{{500150, 100150}, {500550, 100500}}, {{500400, 100350}, {500800, 100900}}};
    // PostGIS itself supplies the expected rows. The ORDER BY is needed, as std::set_difference
    // below works only on sorted input.
    const auto inBox = [&](const Ds::Box2& box) {
        return QueriedIds(Server->Query("SELECT id FROM grid.conductors WHERE ST_Intersects(geom, " + Envelope(box) +
                                        ") ORDER BY id;"));
    };
    const std::vector<std::int64_t> first = inBox(boxes[0]);
    const std::vector<std::int64_t> second = inBox(boxes[1]);
    std::vector<std::int64_t> onlySecond;
    std::set_difference(second.begin(), second.end(), first.begin(), first.end(), std::back_inserter(onlySecond));
    // These two checks guard the test data. If no row were shared, the test would not show that
    // repeats are dropped; if the second box added nothing, it would not show the order of the
    // boxes.
    ASSERT_LT(onlySecond.size(), second.size()) << "the boxes share rows";
    ASSERT_FALSE(onlySecond.empty());

    // The rows of the first box must come first, followed by those found only in the second. The
    // order within a box is left open, so each part is sorted before it is compared.
    const auto check = [&](ZR::Interfaces::IShapeLayer* layer) {
        const std::vector<std::int64_t> ids = LayerIds(layer);
        // This has to be an ASSERT: the split below steps first.size() places from the beginning
        // and would run past the end of a shorter list.
        ASSERT_EQ(ids.size(), first.size() + onlySecond.size());
        std::vector<std::int64_t> head(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(first.size()));
        std::vector<std::int64_t> tail(ids.begin() + static_cast<std::ptrdiff_t>(first.size()), ids.end());
        std::sort(head.begin(), head.end());
        std::sort(tail.begin(), tail.end());
        EXPECT_EQ(head, first);
        EXPECT_EQ(tail, onlySecond);
        EXPECT_NE(layer->GetSourceCrs(), nullptr);
    };
    check(Ds::GetLayer(Module.GetRaw(), source, boxes).GetRaw());
    // The network's box loader takes the same road.
    const Ds::NetworkSources network(Module, [&](Tarsel::IModuleInstance*, const std::vector<Ds::SourceType>&) {
        // Stands in for the catalogue query and returns the one source whatever types are asked
        // for, so the network loader is checked with the same expected rows.
        return std::vector<Ds::DataSource>{source};
    });
    check(network.LoadConductorsInBoxes(boxes).GetRaw());
}

// A box read whose connection the server ends, and a table the database does not hold: each
// is logged at ERROR and gives no layer, which the load then reports as its failure.
TEST_F(TarselDataSourcesPostgres, AFailedBoxReadIsLoggedAndGivesNoLayer) {
    // The view created below calls a function for each row, and that function ends its own session
    // if the running statement contains ST_Intersects. The trick works only as long as box reads
    // use that PostGIS function and plain reads do not. The pause after the termination call gives
    // the signal time to arrive before the row is returned.
    Module->Crs = Epsg(3794);
    const ZrTesting::PostgresServer& server = Server->Server();
    const std::string text = "host=" + server.Host + " port=" + server.Port + " dbname=" + Server->Name() +
                             " user=" + server.User + " password=" + server.Password;
    // Reading a row of the view inside a box ends the reading session.
    Server->Query("CREATE SCHEMA ending; CREATE TABLE ending.lines (id serial PRIMARY KEY, "
                  "geom geometry(LineString, 3794));"
                  "INSERT INTO ending.lines (geom) VALUES ('SRID=3794;LINESTRING(500000 100000, 500010 100010)');"
                  "CREATE FUNCTION ending.end_boxed_reads() RETURNS integer LANGUAGE plpgsql VOLATILE AS $$ BEGIN "
                  "IF current_query() LIKE '%ST_Intersects%' THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
                  "PERFORM pg_sleep(5); END IF; RETURN 0; END $$;"
                  "CREATE VIEW ending.dropping AS SELECT id, geom, ending.end_boxed_reads() AS mark FROM ending.lines;"
                  "INSERT INTO dbo.\"Databases\" VALUES ('pending', 'Postgres', '" +
                  text +
                  "', NULL);"
                  "INSERT INTO dbo.\"Sources\" (\"Name\", \"Type\", \"IsValid\", \"Enabled\") VALUES "
                  "('dropping', 'Conductor', 1, 1), ('absent', 'Conductor', 1, 1);");
    const auto status = [&](const char* name) {
        return Server->Query(std::string("SELECT \"IsValid\", coalesce(\"LastError\", '-') FROM dbo.\"Sources\" WHERE "
                                         "\"Name\" = '") +
                             name + "';");
    };
    // The table name is the only real difference between the two failures: "dropping" is the view
    // that ends the session, "nowhere" does not exist in the schema.
    const auto databaseSource = [](const std::string& name, const std::string& table) {
        return Ds::DataSource(
            name, Ds::SourceType::Conductor, Ds::ConnectionType::Database,
            Data::JsonDocument::Parse(R"({"database":"pending","schema":"ending","table":")" + table + R"("})"), {}, {},
            {});
    };
    const std::vector<Ds::Box2> boxes{{{499990, 99990}, {500020, 100020}}};
    // The message comes from using an empty layer pointer, and it is put together from the
    // interface's type name so that the expected text follows the type.
    const std::string nullLayer =
        "Null pointer exception! Interface is not accessible: " + Core::TypeName<ZR::Interfaces::IShapeLayer>();
    // Outside a box the view reads as any table.
    EXPECT_EQ(Ds::GetLayer(Module.GetRaw(), databaseSource("dropping", "dropping"), 0, Ds::AllFeatures)
                  ->GetShapeObjectCount(),
              1);

    ZrTesting::LogCapture log;
    // The lost connection does not reach the caller as such. It is logged, the read gives no
    // layer, and the use of that empty pointer is what throws.
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(Module.GetRaw(), databaseSource("dropping", "dropping"), boxes), nullLayer);
    const auto dropped = log.Messages(Platform::Logger::LevelError, "Layer synchronization failed: ");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_THAT(dropped[0], ::testing::EndsWith("was lost."));
    // The status row stores the error that was thrown, so the cause itself, the lost connection,
    // is found only in the log.
    EXPECT_EQ(status("dropping"), "0|" + nullLayer + "\n");

    // A second capture is opened so that the checks for the missing table are made on messages
    // from this load onwards.
    ZrTesting::LogCapture absent;
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(Module.GetRaw(), databaseSource("absent", "nowhere"), boxes), nullLayer);
    EXPECT_EQ(absent.Messages(Platform::Logger::LevelError, "Invalid DatabaseObject!"),
              (std::vector<std::string>{"Invalid DatabaseObject!"}));
    // The missing table is noticed before synchronisation begins, so only the message about the
    // database object is expected. This tells the two kinds of failure apart in the log.
    EXPECT_TRUE(absent.Messages(Platform::Logger::LevelError, "Layer synchronization failed").empty());
    EXPECT_EQ(status("absent"), "0|" + nullLayer + "\n");
}

// Writing the status is a side task: if it fails too, its error goes to the log and the caller
// still receives the error of the load itself.
TEST(TarselDataSourceLayersFailures, AFailingStatusWriteIsLoggedBesideTheFirstError) {
    Platform::Logger::InstallLogFrontEnd();
    const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    module->DataAccessMode = 1;
    // No such ODBC driver is installed, so the attempt to write the status fails at the
    // connection, whatever the machine.
    module->DatabaseConnectionString = "Driver={No Such Driver};Server=none";
    const Ds::DataSource none("none", Ds::SourceType::Span, Ds::ConnectionType::None, Data::JsonDocument::Parse("{}"),
                              {}, {}, {});
    ZrTesting::LogCapture log;
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(module.GetRaw(), none, 0, 1), "Connection type not supported!");
    EXPECT_EQ(log.Messages(Platform::Logger::LevelError, "Failed to write the status of none: ").size(), 1u);
    // Mode 0 writes nothing.
    module->DataAccessMode = 0;
    // Opened after the first load, so that the error logged there in mode 1 is not counted here.
    ZrTesting::LogCapture quiet;
    ZR_EXPECT_THROW_MESSAGE(Ds::GetLayer(module.GetRaw(), none, 0, 1), "Connection type not supported!");
    EXPECT_TRUE(quiet.Messages(Platform::Logger::LevelError, "Failed to write").empty());
}
