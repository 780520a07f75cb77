// The readers and writers of the server's documents: the reading rules from the case file,
// then what a case line cannot show (logs, schemas, secrets, written bodies).

#include "TarselJsonTestSupport.h"

#include <Core/ObjectImpl.h>
#include <Core/Utf.h>
#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Data/JsonObject.h>
#include <Platform/Logger.h>
#include <Tarsel/Json/DataCatalogueJson.h>
#include <Tarsel/Json/PlanningJson.h>
#include <Tarsel/Json/TaskJson.h>
#include <Tarsel/Modules/TaskFolderRoot.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>

namespace {

using namespace TarselTests;
using Platform::Logger::LevelError;
using Platform::Logger::LevelFatal;

// The log front end goes in once for the whole suite, before the first test, because several tests
// compare the exact lines that a LogCapture collects.
class TarselJsonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Platform::Logger::InstallLogFrontEnd(); }
};

// "a=1 | b=2" as its pairs.
std::vector<std::pair<std::string, std::string>> ExpectedFields(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t position = 0;
    // The bound is inclusive, so an empty text or one ending in " | " runs a last pass with an
    // empty piece and throws instead of passing unnoticed. For "a=1 | b=2" (9 characters) the
    // separator is found at 3, the second pass starts at 6 and takes the rest, and position 12
    // ends the loop.
    while (position <= text.size()) {
        std::size_t end = text.find(" | ", position);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(position, end - position);
        // The split is at the first '=', so a value may contain more of them: "a=b=c" gives the
        // name "a" and the value "b=c".
        const std::size_t equals = pair.find('=');
        // This is called outside the try blocks of the case loop, so a malformed expectation ends
        // the whole test and is not taken for a converter's error.
        if (equals == std::string::npos)
            throw std::runtime_error("no '=' in expected field: " + pair);
        pairs.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        // Skips the three characters of " | ". After the last piece this lands beyond the text and
        // ends the loop.
        position = end + 3;
    }
    return pairs;
}

// A case line has three fields: the converter's name, the document text and the expectation. The
// expectation is either "error:" with the exact exception text or a list of name=value pairs.
TEST_F(TarselJsonTest, ReadingRulesFromTheCaseFile) {
    const auto cases = ZrTesting::ReadCaseFiles("TarselJson", ".cases");
    for (const ZrTesting::CaseLine& line : cases) {
        // Names the case line in any failure below, since the same assertions serve the whole set
        // of cases.
        SCOPED_TRACE(line.Where());
        // A line with another number of fields stops the test here, before the fields are indexed.
        ASSERT_EQ(line.Fields.size(), 3u);
        const std::string& converter = line.Fields[0];
        const std::string& expected = line.Fields[2];
        ZrTesting::LogCapture log;
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test. An "error:" further inside a value does not turn the case into an error case.
        if (expected.rfind("error:", 0) == 0) {
            try {
                // The result is dropped because reaching the next line is already the failure.
                Convert(converter, DocumentOf(line.Fields[1]));
                ADD_FAILURE() << "no error; expected " << expected;
            } catch (const std::runtime_error& e) {
                // The text must match in full. The 6 characters cut off are "error:", so a blank
                // after the colon would count as part of the message.
                EXPECT_EQ(std::string(e.what()), expected.substr(6));
            }
            continue;
        }
        Fields fields;
        try {
            // Here an exception is a failure of this one case; the loop goes on, so one run
            // reports the other broken cases too.
            fields = Convert(converter, DocumentOf(line.Fields[1]));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "error: " << e.what();
            continue;
        }
        // The check runs from the expectation to the result: a field named in the case must be
        // present and equal, while further fields of the converter's result are not reported.
        for (const auto& [name, value] : ExpectedFields(expected)) {
            const auto found = fields.find(name);
            // A missing name is reported apart from a wrong value, and the iterator is not read
            // when nothing was found.
            if (found == fields.end())
                ADD_FAILURE() << "no field " << name;
            else
                EXPECT_EQ(found->second, value) << name;
        }
    }
}

// A list whose root is neither array nor object is logged at FATAL by its converter, with
// the document in place of "%s", and thrown with the same text.
TEST_F(TarselJsonTest, ListRootFailuresAreLoggedAtFatal) {
    // Pairs a converter with the function name its log line must carry and with the text that is
    // both logged and thrown.
    struct Case {
        const char* converter;
        const char* function;
        // The document "5" stands at the end of the text, except for database connections, where
        // asterisks take its place because that document may hold a password.
        const char* message;
    } cases[] = {
        {"ToDataSources", "Tarsel::Json::ToDataSources",
         "DataSource JsonDocument is not JsonArray or JsonObject! Got: 5"},
        {"ToLidarDataSources", "Tarsel::Json::ToLidarDataSources",
         "LidarDataSource JsonDocument is not JsonArray or JsonObject! Got: 5"},
        {"ToDatabaseConnections", "Tarsel::Json::ToDatabaseConnections",
         "DatabaseConection JsonDocument is not JsonArray or JsonObject! Got: **********"},
        {"ToActivities", "Tarsel::Json::ToActivities", "Activity JsonDocument is not JsonArray or JsonObject! Got: 5"},
        {"ToResultItems", "Tarsel::Json::ToResultItems",
         "Activity JsonDocument is not JsonArray or JsonObject! Got: 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.converter);
        ZrTesting::LogCapture log;
        // "5" is well-formed JSON, so the failure comes from the kind of the root and not from
        // parsing.
        ZR_EXPECT_THROW_MESSAGE(Convert(c.converter, DocumentOf("5")), c.message);
        EXPECT_TRUE(log.Has(LevelFatal, c.function, c.message));
        // One line exactly: a failure logged again on its way out would break this.
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

// The document is a bare string, so the converter takes the root failure path, the one that puts
// the document into its message for other lists.
TEST_F(TarselJsonTest, AConnectionStringIsNeverLogged) {
    ZrTesting::LogCapture log;
    EXPECT_THROW(Tarsel::Json::ToDatabaseConnections(DocumentOf("\"Server=db;Pwd=hunter2\"")), std::runtime_error);
    // Searches the whole capture at whatever level, so a debug line that quotes the document would
    // fail as well.
    EXPECT_FALSE(log.Contains("hunter2"));
    // Checked when the test is compiled: giving the member a plain string type stops the build,
    // since plain text would no longer be held protected.
    static_assert(std::is_same_v<decltype(Tarsel::DatabaseConnection::connectionString), Data::SecureString>);
}

// The counterpart of the logging test: the text must arrive complete in the protected string, and
// GetText must give it back unchanged.
TEST_F(TarselJsonTest, TheConnectionStringIsHeldProtected) {
    const auto connections = Tarsel::Json::ToDatabaseConnections(DocumentOf(
        R"([{"id":1,"key":"k","name":"n","description":"","type":"PostgreSql","connectionString":"host=db password=hunter2",)"
        R"("inserted":"2024-01-01","updated":"2024-01-01","userId":"u"}])"));
    ASSERT_EQ(connections.size(), 1u);
    const Data::SecureString& secret = connections[0].connectionString;
    ASSERT_FALSE(secret.IsEmpty());
    // 24 is 7 characters for the host part, 1 blank and 16 for the password part, so no terminator
    // is counted.
    EXPECT_EQ(secret.GetLength(), 24u);
    EXPECT_EQ(secret.GetText(), "host=db password=hunter2");
}

// Two sources without the "attributeSchema" key must not share one default schema, or a change
// made through one source would show in the other.
TEST_F(TarselJsonTest, DataSourcesWithoutSchemaGetSchemasOfTheirOwn) {
    const std::string source =
        R"({"id":1,"name":"a","description":"","sourceType":"Vector","sourceConnectionType":"File",)"
        R"("targetConnectionType":"File","isValid":true,"enabled":true,"inserted":"2024-01-01",)"
        R"("updated":"2024-01-01","userId":"u"})";
    // The same object text is used twice, so a difference between the two schemas can come from
    // the converter alone.
    const auto sources = Tarsel::Json::ToDataSources(DocumentOf("[" + source + "," + source + "]"));
    ASSERT_EQ(sources.size(), 2u);
    const Data::Schema first(sources[0].attributeSchema), second(sources[1].attributeSchema);
    EXPECT_EQ(first.GetTitle(), "Undefined");
    EXPECT_EQ(second.GetDescription(), "Undefined schema");
    // Distinct uuids show that a new schema is made per source and not one placeholder for the
    // list.
    EXPECT_NE(Data::Uuid(first.GetUuid()), Data::Uuid(second.GetUuid()));
    // The inequality above would also hold if the first uuid were empty and the second not, so the
    // first is checked by itself.
    EXPECT_FALSE(Data::Uuid(first.GetUuid()).IsEmpty());
}

// Covers the order of checks in ToDataSource: the plain keys first, the schema last, wherever the
// schema stands in the text.
TEST_F(TarselJsonTest, AnAttributeSchemaIsParsedAfterTheOtherKeys) {
    // The head leaves out "userId" on purpose, so that the pieces below can put it after the
    // schema or omit it.
    const std::string head =
        R"({"id":1,"name":"a","description":"","sourceType":"Vector","sourceConnectionType":"File",)"
        R"("targetConnectionType":"File","isValid":true,"enabled":true,"inserted":"2024-01-01",)"
        R"("updated":"2024-01-01",)";
    const std::string schema = R"("attributeSchema":{"schema":{"uuid":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9",)"
                               R"("title":"Roads","description":"Road layer","version":1}})";
    // The schema comes before "userId" in this text, and the document must still be read
    // completely.
    const auto source = Tarsel::Json::ToDataSource(DocumentOf(head + schema + R"(,"userId":"u"})"));
    const Data::Schema read(source.attributeSchema);
    EXPECT_EQ(read.GetTitle(), "Roads");
    // Compares the uuid as text, which ToString gives in lower case with hyphens.
    EXPECT_EQ(Data::Uuid(read.GetUuid()).ToString(), "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    // A missing key is found before the schema is looked at.
    ZR_EXPECT_THROW_MESSAGE(Tarsel::Json::ToDataSource(DocumentOf(head + R"("attributeSchema":{"x":1}})")),
                            "Key userId does not exist!");
    // A schema the foundation refuses fails with the foundation's text.
    std::string refused;
    // The text is caught by hand because it belongs to the foundation and is not fixed here. If
    // nothing is thrown, the string stays empty and the first check below fails.
    try {
        Tarsel::Json::ToDataSource(DocumentOf(head + R"("attributeSchema":{"x":1},"userId":"u"})"));
    } catch (const std::runtime_error& e) {
        refused = e.what();
    }
    EXPECT_FALSE(refused.empty());
    // Looks for one word only, so the foundation may reword its message as long as it still names
    // the schema.
    EXPECT_NE(refused.find("schema"), std::string::npos) << refused;
}

// A document member holds the foundation's compact text of the value.
TEST_F(TarselJsonTest, DocumentMembersHoldTheFoundationsCompactText) {
    // The head ends right after the "attributeMap" key; each pass of the loop adds one value and
    // the closing brace.
    const std::string head =
        R"({"id":1,"name":"a","description":"","sourceType":"Vector","sourceConnectionType":"File",)"
        R"("targetConnectionType":"File","isValid":true,"enabled":true,"inserted":"2024-01-01",)"
        R"("updated":"2024-01-01","userId":"u","attributeMap":)";
    // The values are ones a careless rewrite would change: blanks between tokens, a negative zero,
    // an integer too large for a signed 64-bit number, the smallest positive double, an escaped
    // letter and an empty object.
    for (const std::string member : {R"({ "a" : 0.1, "b": 1e300, "c": -0.0, "d": 12345678901234567890 })",
                                     R"([1, [2, [3, {}]], "x\u00e9\"", null, true, 5e-324])", R"({})"}) {
        SCOPED_TRACE(member);
        const auto source = Tarsel::Json::ToDataSource(DocumentOf(head + member + "}"));
        // The expected text is computed by the foundation from the same member and not written
        // out, so the two stay in step if its number format changes.
        EXPECT_EQ(source.attributeMap.ToString(), Data::JsonDocument::Parse(member).GetCompactText());
        EXPECT_TRUE(source.attributeMap.IsValid());
    }
}

// The foundation's depth limit holds for every document the server sends.
TEST_F(TarselJsonTest, DocumentsDeeperThanTheLimitAreRefused) {
    // 600 opening and 600 closing brackets are balanced, so nothing but the depth can be the
    // reason for refusal.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // The deep value sits inside an otherwise acceptable activity, so the limit must hold below
    // the root as well as at it, which the next check covers.
    ZR_EXPECT_THROW_MESSAGE(Tarsel::Json::ToActivities(DocumentOf(R"({"activityLinks":)" + deep + "}")),
                            "Json document is not valid!");
    ZR_EXPECT_THROW_MESSAGE(Tarsel::Json::ToTasks(DocumentOf(deep)), "Json document is not valid!");
}

// Builds a document through the exported function with its flag set to true, so malformed text can
// reach the converters. DocumentOf is not used where a test needs that.
Data::JsonDocument TrustedDocumentOf(const std::string& text) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    // The exported function reports failure through an error pointer, which ThrowIfError turns
    // into an exception.
    Data::ThrowIfError([&](Core::IErrorCode** error) {
        // The length is passed along with the pointer, so the text does not have to end at a zero
        // byte.
        return Data_CreateJsonDocument1(text.data(), text.size(), true, document.GetAddressOf(), error);
    });
    // Moves the only reference into the wrapper, which owns the document from here on.
    return Data::JsonDocument(std::move(document));
}

// Lists are read in place from a copy of the text: a document marked valid unread is held to
// the foundation's reader all the same, and what it accepts reads as the foundation reads it.
TEST_F(TarselJsonTest, ListsReadInPlaceKeepTheFoundationsChecks) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // In order: nesting 602 deep, a UTF-8 lead byte without its second byte, a surrogate encoded
    // as UTF-8, a lone low surrogate as an escape, text after the end, a number beyond the range
    // of a double, and a key without a value.
    for (const std::string& text :
         {std::string("[{\"activityLinks\":") + deep + "}]", std::string("[{\"a\":\"\xC3\"}]"),
          std::string("[{\"a\":\"\xED\xA0\x80\"}]"), std::string(R"([{"a":"\udc00"}])"), std::string("[{}] x"),
          std::string("[{\"a\":1e999}]"), std::string("[{\"a\":}]")}) {
        SCOPED_TRACE(text);
        // First shows that the foundation itself refuses the text, then that two list converters
        // do so too, with their own fixed message. A converter more lenient than the foundation
        // would fail here.
        EXPECT_THROW(::Json::FromJsonDocument(TrustedDocumentOf(text)), std::runtime_error);
        ZR_EXPECT_THROW_MESSAGE(Tarsel::Json::ToActivities(TrustedDocumentOf(text)), "Json document is not valid!");
        ZR_EXPECT_THROW_MESSAGE(Tarsel::Json::ToDataSources(TrustedDocumentOf(text)), "Json document is not valid!");
    }
    const std::string member = R"({ "a" : 0.1, "b": [1e300, -0.0, 12345678901234567890, 5e-324], "c": "x\u00e9\"\n" })";
    // The strings carry escapes on purpose: a reader working in place has to decode them rather
    // than hand out the raw characters between the quotes.
    const std::string source =
        R"({"id":1,"name":"a\u00e9\t\"\\/","description":"\ud83d\ude00","sourceType":"Vector",)"
        R"("sourceConnectionType":"File","targetConnectionType":"File","isValid":true,"enabled":true,)"
        R"("inserted":"2024-01-01","updated":"2024-01-01","userId":"u","attributeMap":)" +
        member + "}";
    // The second text starts with a UTF-8 byte order mark and has blanks around its brackets; both
    // forms must read the same.
    for (const std::string& text : {"[" + source + "]", "\xEF\xBB\xBF [ " + source + " ] "}) {
        SCOPED_TRACE(text);
        const auto sources = Tarsel::Json::ToDataSources(TrustedDocumentOf(text));
        ASSERT_EQ(sources.size(), 1U);
        // The escaped letter, the tab, the quote and the backslash come out decoded; the slash was
        // written plainly and stays.
        EXPECT_EQ(sources[0].name, "a\u00e9\t\"\\/");
        // The escapes d83d and de00 form one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
        // Decoding them one by one would give two invalid halves.
        EXPECT_EQ(sources[0].description, "\U0001F600");
        EXPECT_EQ(sources[0].attributeMap.ToString(), Data::JsonDocument::Parse(member).GetCompactText());
    }
}

// A document that says it is larger than the limit is refused before its text is read.
class OversizedText final : public Core::impl::ObjectImpl<Data::Interfaces::IString> {
public:
    // The setters do nothing, so the reported length and the short text below cannot be changed by
    // a caller.
    void SetUtf16(const char16_t*, std::size_t) override {}
    void SetMultiByte(const char*, std::size_t, std::uint32_t) override {}
    void SetUtf8(const char*, std::size_t) override {}
    void Clear() override {}
    // The getters return a well-formed empty list. If the converter read the text before checking
    // the size, the expected message about the limit would not appear.
    const char* GetMultiByte(std::uint32_t) override { return "[]"; }
    const char* GetUtf8() override { return "[]"; }
    const char16_t* GetUtf16() override { return u"[]"; }
    const void* GetData() const override { return "[]"; }
    // 512 shifted left by 20 is 536870912, the limit; adding 1 gives the smallest length that must
    // be refused. The real text has two characters, so no memory of that size is needed.
    std::uint64_t GetLength() const override { return (std::uint64_t{512} << 20) + 1; }
    std::uint64_t GetSize() const override { return GetLength(); }
    std::int32_t Compare(Data::Interfaces::IString*, bool) override { return 1; }
};

// A document that offers the oversized text and calls itself valid, so its size is the one thing
// left to refuse.
class OversizedDocument final : public Core::impl::ObjectImpl<Data::Interfaces::IJsonDocument> {
public:
    void SetText(const char*, std::size_t) override {}
    // Hands out a raw pointer; m_text keeps the text alive for as long as the document lives.
    Data::Interfaces::IString* GetText() override { return m_text.GetRaw(); }
    bool GetCompactText(Data::Interfaces::IString**, Core::IErrorCode**) override { return false; }
    bool Equals(Data::Interfaces::IJsonDocument*) override { return false; }
    bool IsValid() const override { return true; }

private:
    Core::Ptr<Data::Interfaces::IString> m_text = Core::MakeObject<OversizedText>();
};

TEST_F(TarselJsonTest, DocumentsLargerThanTheLimitAreRefused) {
    const Data::JsonDocument document(Core::MakeObject<OversizedDocument>());
    // Matches the whole message, including the limit in bytes, so a change of the limit has to be
    // made here too.
    ZR_EXPECT_THROW_MESSAGE(Tarsel::Json::ToActivities(document),
                            "Json document is larger than MaxServerDocumentBytes (536870912 bytes)!");
}

TEST_F(TarselJsonTest, AnEmptyDocumentFailsWithTheNullPointerText) {
    // A default-constructed document must give an exception and not an empty list. The type alone
    // is checked, not the wording.
    EXPECT_THROW(Tarsel::Json::ToDataSources(Data::JsonDocument()), std::runtime_error);
}

TEST_F(TarselJsonTest, LidarRootPathsKeepTheirCharacters) {
    // The root is a single object and not an array; the converter returns it as a list of one.
    const auto locations = Tarsel::Json::ToLidarDataSources(DocumentOf(
        R"({"name":"n","rootPath":"/mnt/las/\u010ce\u0161njice \ud83d\ude00","scanRecursively":false,"readOnly":false})"));
    ASSERT_EQ(locations.size(), 1u);
    // The path was sent with escapes, one of them a surrogate pair, and is compared as UTF-16 so
    // that both the accented letters and the character outside the basic plane are checked unit by
    // unit.
    EXPECT_EQ(locations[0].rootPath.u16string(), Core::Utf::ToUtf16("/mnt/las/Češnjice \xF0\x9F\x98\x80"));
}

TEST_F(TarselJsonTest, TaskListsThatAreNoArraysAreLoggedAtError) {
    {
        // An empty array is a valid answer and must leave no line. The block ends this capture
        // before the next one starts.
        ZrTesting::LogCapture log;
        EXPECT_TRUE(Tarsel::Json::ToRunningTasks(DocumentOf("[]")).empty());
        EXPECT_TRUE(log.Lines().empty());
    }
    ZrTesting::LogCapture log;
    // These converters do not take a lone object as a list of one, as ToLidarDataSources does: it
    // gives an empty list and an error line, and no exception.
    EXPECT_TRUE(Tarsel::Json::ToRunningTasks(DocumentOf(R"({"task":{"id":1}})")).empty());
    EXPECT_TRUE(Tarsel::Json::ToTasks(DocumentOf("7")).empty());
    EXPECT_TRUE(Tarsel::Json::ToSnapshotMetadata(DocumentOf(R"({"id":"x"})")).empty());
    // Compares the complete list as level, function and message, so order, wording and the absence
    // of further lines are checked together. The refused document is quoted at the end of its
    // line.
    EXPECT_EQ(ZrTesting::LogCapture::Joined("|"),
              (std::vector<std::string>{
                  "6|Tarsel::Json::ToRunningTasks|Invalid response: Not array! {\"task\":{\"id\":1}}",
                  "6|Tarsel::Json::ToTasks|Invalid response: Not array! 7",
                  "6|Tarsel::Json::ToSnapshotMetadata|Invalid response: Not array! {\"id\":\"x\"}",
              }));
}

TEST_F(TarselJsonTest, CommandItemsAreWrittenDetachFirst) {
    // "detach" is written first although the item itself starts with the command; the comparison
    // is by text, so the order of keys counts.
    EXPECT_EQ(Tarsel::Json::FromCommandItems({{"a", true}, {"b", false}}).ToString(),
              R"([{"detach":true,"command":"a"},{"detach":false,"command":"b"}])");
    EXPECT_EQ(Tarsel::Json::FromCommandItems({}).ToString(), "[]");
    // The command holds quotes, a backslash and a line break, which must leave as escapes; written
    // raw they would break the document.
    const Data::JsonDocument quoted = Tarsel::Json::FromCommandItems({{"run \"C:\\a b\"\n", false}});
    EXPECT_TRUE(quoted.IsValid());
    EXPECT_EQ(quoted.ToString(), R"([{"detach":false,"command":"run \"C:\\a b\"\n"}])");
}

TEST_F(TarselJsonTest, TheTaskFolderRootIsTwoBackslashesTheHostAndOne) {
    const std::string_view root = Tarsel::Modules::TaskFolderRoot();
    // Four is the shortest possible root: two backslashes, one character of host name and the
    // closing backslash. Stopping here also keeps size() - 3 below from wrapping around.
    ASSERT_GE(root.size(), 4u);
    EXPECT_EQ(root.substr(0, 2), "\\\\");
    EXPECT_EQ(root.back(), '\\');
    // Takes what lies between the leading two and the last character: for a root of 5 characters
    // that is 2 characters from position 2. A backslash in there would mean a share or folder
    // after the host.
    EXPECT_EQ(root.substr(2, root.size() - 3).find('\\'), std::string_view::npos);
}

// An activity with distinct values in its members, so that two swapped members show in the written
// text. The list of links stays empty for the caller to fill.
Tarsel::Activity FullActivity() {
    Tarsel::Activity activity;
    activity.year = 2025;
    // Given in upper case; the written text must have it in lower case.
    activity.snapshotId = Data::Uuid::FromString("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9").GetValue();
    activity.powerlineId = 12;
    activity.spanId = 345;
    activity.spanName = "SM12-13";
    activity.ledra = "DV 110 kV";
    activity.type = Tarsel::ActivityType::Clearance;
    activity.internalStatus = Tarsel::ActivityInternalStatus::MxTracked;
    activity.syncStatus = 1;
    activity.shortName = "Posek";
    activity.description = "Drevje \"ob\" trasi";
    activity.solveOwnership = true;
    activity.mxAssetNum = "A1";
    // JSON has no notation for NaN, so this covers the case where a set number is written as null.
    activity.costEstimate = std::numeric_limits<double>::quiet_NaN();
    activity.durationEstimate = 2.5;
    activity.detectionDate = Data::DateTime::FromIso8601("2024-03-05T06:07:08.009Z");
    activity.key = "key-1";
    // The text is a marker: the tests search the output for it to show that the user id stays out.
    activity.userId = "never written";
    return activity;
}

TEST_F(TarselJsonTest, ActivitiesAreWrittenInTheirMemberOrder) {
    Tarsel::Activity activity = FullActivity();
    // The enumerations leave as numbers (Clearance as 3, MxTracked as 2), and the empty list of
    // links leaves no key at all.
    EXPECT_EQ(
        Json::ToCompactText(Tarsel::Json::FromActivity(activity).GetValue()),
        R"({"year":2025,"snapshotId":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","powerlineId":12,"spanId":345,)"
        R"("spanName":"SM12-13","ledra":"DV 110 kV","type":3,"internalStatus":2,"syncStatus":1,)"
        R"("shortName":"Posek","description":"Drevje \"ob\" trasi","solveOwnership":true,"mxAssetNum":"A1",)"
        R"("costEstimate":null,"durationEstimate":2.5,"detectionDate":"2024-03-05T06:07:08.009Z","key":"key-1"})");

    Tarsel::ActivityLink link;
    link.mxWoNum = "W1";
    link.mxPriority = 3;
    // Set to false and not left unset: a set false must be written, while the second, untouched
    // link below shows that an unset one is not.
    link.mxIsInternal = false;
    link.mxLastStatusUpdate = Data::DateTime::FromIso8601("2024-01-02T03:04:05Z");
    link.userId = "never written";
    // The default link must still be written, as an empty object, so that the number of links is
    // kept.
    activity.activityLinks = {link, Tarsel::ActivityLink()};
    const std::string text = Json::ToCompactText(Tarsel::Json::FromActivity(activity).GetValue());
    // The fragment runs to the closing brace of the document, so it also proves that the links
    // come last. The time given without a fraction is written with ".000".
    EXPECT_NE(text.find(R"("key":"key-1","activityLinks":[{"mxWoNum":"W1","mxPriority":3,)"
                        R"("mxLastStatusUpdate":"2024-01-02T03:04:05.000Z","mxIsInternal":false},{}]})"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("never written"), std::string::npos);
    // The insertion date is not sent back either.
    EXPECT_EQ(text.find("inserted"), std::string::npos);
}

TEST_F(TarselJsonTest, AnActivityReadWithoutDatesIsWrittenWithout) {
    // The activity has one empty link and nothing else, so whatever the checks below find comes
    // from the reader's defaults.
    const std::vector<Tarsel::Activity> read = Tarsel::Json::ToActivities(DocumentOf(R"({"activityLinks":[{}]})"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].detectionDate.IsEmpty());
    // Unlike the detection date, the insertion date is filled by the reader when the key is
    // missing.
    EXPECT_FALSE(read[0].inserted.IsEmpty());
    // Part of the members are written even at zero or empty, while those that were not in the
    // document, such as the detection date and the key, are left out and do not appear as null.
    EXPECT_EQ(Json::ToCompactText(Tarsel::Json::FromActivity(read[0]).GetValue()),
              R"({"year":0,"snapshotId":"00000000-0000-0000-0000-000000000000","powerlineId":0,"spanId":0,)"
              R"("spanName":"","ledra":"","type":0,"internalStatus":0,"syncStatus":0,"shortName":"","description":"",)"
              R"("solveOwnership":false,"activityLinks":[{}]})");
}

TEST_F(TarselJsonTest, AnActivityObjectIsReadInPlace) {
    const Data::JsonObject root = Json::FromJsonDocument(DocumentOf(R"({"a":{"year":2020,"type":1}})"));
    // Converts one member of a larger parsed document directly, without writing it to text and
    // parsing it again.
    const Tarsel::Activity activity = Tarsel::Json::ToActivity(Json::GetRequiredMember(root, "a"));
    EXPECT_EQ(activity.year, 2020);
    EXPECT_EQ(activity.type, Tarsel::ActivityType::Finding);
    const Tarsel::ActivityLink link =
        Tarsel::Json::ToActivityLink(Json::FromJsonDocument(DocumentOf(R"({"mxWorkNumberId":12.7,"key":5})")));
    // 12.7 is cut to 12; rounding would give 13.
    EXPECT_EQ(link.mxWorkNumberId, 12);
    // A number where a text is expected is taken as its text and not refused.
    EXPECT_EQ(link.key, "5");
    const Tarsel::ResultItem item = Tarsel::Json::ToResultItem(Json::FromJsonDocument(DocumentOf(R"({"code":7})")));
    EXPECT_EQ(item.code, 7);
}

// Python's json writes the activities as the server would; what the client writes back is
// checked member by member, in order, against what it was sent.
TEST_F(TarselJsonTest, ActivitiesRoundTripThroughPythonsJson) {
    // One script does both halves: "write" makes the document and "check" compares it with what
    // came back. Its rules for order and for omitted members therefore have to follow
    // FromActivity.
    const std::string script = (ZrTesting::CaseFolder("TarselJson") / "activities_json.py").string();
    ZrTesting::TempFolder folder;
    const std::string sent = (folder.Path() / "sent.json").string();
    const std::string written = (folder.Path() / "written.json").string();
    const ZrTesting::CommandResult made =
        ZrTesting::RunCommand({"/usr/bin/python3", script, "write", sent, "1000", "129"}, true);
    // Without the sent file the rest is meaningless, so the test stops here and shows the script's
    // own output.
    ASSERT_EQ(made.status, 0) << made.output;

    // Read as binary so that the converter gets the bytes exactly as the script wrote them.
    std::ifstream input(sent, std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    const std::vector<Tarsel::Activity> activities = Tarsel::Json::ToActivities(DocumentOf(text.str()));
    ASSERT_EQ(activities.size(), 1000u);

    Data::JsonObject array = Data::JsonObject::CreateArray();
    for (const Tarsel::Activity& activity : activities)
        array.Append(Tarsel::Json::FromActivity(activity));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script opens the file.
    std::ofstream(written, std::ios::binary) << Json::ToCompactText(array.GetValue());

    const ZrTesting::CommandResult checked =
        ZrTesting::RunCommand({"/usr/bin/python3", script, "check", sent, written}, true);
    EXPECT_EQ(checked.status, 0) << checked.output;
    // The count is part of the expected output, so a check that went over fewer activities does
    // not pass.
    EXPECT_EQ(checked.output, "ok 1000\n");
}

// Date-times with every zone designator the server may send (Z, +hh:mm, -hh:mm, +hhmm, -hhmm,
// +hh, -hh, or none for UTC), with and without seconds and fractions, the time after a T or a
// blank, across day, month and year boundaries, read from an activity and one of its links,
// as the instants Python's datetime.fromisoformat gives for the same texts.
TEST_F(TarselJsonTest, ActivityDatesWithEveryZoneOffsetReadAsPythonsFromisoformat) {
    // The generator is seeded, so the same 600 texts come back on each run. For example,
    // 2024-02-29T23:30:00-02:00 becomes 2024-03-01T01:30:00.000Z, crossing the leap day. Fractions
    // are cut to milliseconds, not rounded: .9996 gives 999, where rounding would carry into the
    // next second. Python's fromisoformat must itself accept "Z" and the short offsets.
    const ZrTesting::CommandResult generated = ZrTesting::RunPython(R"(
import datetime, random
r = random.Random(209)
zones = ['Z', '+{h:02}:{m:02}', '-{h:02}:{m:02}', '+{h:02}{m:02}', '-{h:02}{m:02}', '+{h:02}', '-{h:02}', '']
fixed = ['2024-02-29T23:30:00-02:00', '2025-01-01T00:15:00+01:00', '2023-12-31T22:59:59.999-01:00',
         '2024-03-01T01:00:00+02', '2024-05-01T10:00-0230', '2024-05-01 10:00:00-02:00', '2024-05-01 10:00Z']
texts = list(fixed)
while len(texts) < 600:
    moment = datetime.datetime(1971, 1, 1) + datetime.timedelta(seconds=r.randrange(0, 130 * 365 * 86400))
    text = moment.strftime('%Y-%m-%d' + r.choice('TT ') + '%H:%M')
    seconds = r.randrange(3)
    if seconds:
        text += moment.strftime(':%S')
    if seconds == 2:
        text += '.' + ''.join(r.choice('0123456789') for _ in range(r.randrange(1, 7)))
    zone = r.choice(zones)
    text += zone.format(h=r.randrange(0, 15), m=r.choice([0, 0, 15, 30, 45]) if '{m' in zone else 0)
    texts.append(text)
for text in texts:
    read = datetime.datetime.fromisoformat(text)
    if read.tzinfo is not None:
        read = read.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    print(text + '\t' + read.strftime('%Y-%m-%dT%H:%M:%S.') + '%03dZ' % (read.microsecond // 1000))
)");
    ASSERT_EQ(generated.status, 0) << generated.output;
    std::vector<std::pair<std::string, std::string>> cases;
    std::istringstream lines(generated.output);
    for (std::string line; std::getline(lines, line);) {
        // The separator is a tab because the date texts may contain a blank.
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        cases.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    // Catches a script that printed fewer lines than it should, which would shorten the test
    // without a failure.
    ASSERT_EQ(cases.size(), 600u);

    std::string document = "[";
    // The document is just "[" before the first entry, so a size above 1 means that a comma is
    // due. The same text goes into the activity and its link, to cover both readers.
    for (const auto& [text, expected] : cases)
        document += std::string(document.size() > 1 ? "," : "") + R"({"detectionDate":")" + text +
                    R"(","activityLinks":[{"mxActualFinishDate":")" + text + R"("}]})";
    document += "]";
    // The texts go through one document in one call, so the index of an activity is also the index
    // of its case.
    const std::vector<Tarsel::Activity> activities = Tarsel::Json::ToActivities(DocumentOf(document));
    ASSERT_EQ(activities.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(activities[i].detectionDate.ToIso8601(), cases[i].second);
        // Stops before the link is indexed if the reader lost it.
        ASSERT_EQ(activities[i].activityLinks.size(), 1u);
        EXPECT_EQ(activities[i].activityLinks[0].mxActualFinishDate.ToIso8601(), cases[i].second);
    }
}

} // namespace
