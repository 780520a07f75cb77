/*
 * Drives the command-line host's helpers through texts in and observable results out: property
 * values, console output, log lines, file bytes and exception messages. A scripted console feeds
 * prompts from a queue and gathers the output in one string, and a trickling stream records the
 * size of each read, so tests can compare whole sequences of calls and not just end results.
 * Property tests register a name and type, store a text and read the value back. File tests work
 * in temporary folders and read the result back through a plain stream or the SQLite command line.
 * Log captures are created before the call whose messages they check.
 */
#include "ConsoleInput.h"
#include "HttpProcessorOperations.h"
#include "NodeEngineAccess.h"
#include "PropertyModel.h"
#include "ResultStoring.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/ObjectImpl.h>
#include <Data/Array.h>
#include <Data/Exports.h>
#include <Data/ExportsTables.h>
#include <Data/Properties.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Interfaces/IConsole2.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/FileSizeLimit.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using Data::Structures::ValueType;
namespace Internal = ZR::Api::Extensions::Internal;

// A console that answers prompts from a list and keeps what was written.
class ScriptedConsole final : public Core::impl::ObjectImpl<Platform::Interfaces::IConsole2> {
public:
    explicit ScriptedConsole(std::deque<std::string> answers) : m_answers(std::move(answers)) {}
    void SetTextColor(std::uint32_t) override {}
    // The length bounds the text, so pieces need no terminator; successive writes run together in
    // one string, which lets a test compare prompts and their order at once.
    void WriteUtf8(const char* text, std::size_t length) override { written.append(text, length); }
    void ResetTextColor() override {}
    void WriteWide(const char16_t*, std::size_t) override {}
    bool SetVirtualTerminalProcessing(bool) override { return false; }
    bool SetCursorPosition(std::int32_t, std::int32_t, Core::IErrorCode**) override { return false; }
    bool GetCursorPosition(std::int32_t*, std::int32_t*, Core::IErrorCode**) override { return false; }
    bool GetBufferSize(std::int32_t*, std::int32_t*, Core::IErrorCode**) override { return false; }
    // Each call uses up one answer. Running out throws instead of giving an empty line, because an
    // empty line is a valid answer that keeps the current value and would hide a prompt too many.
    bool ReadLine(Data::Interfaces::IString** line, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            if (m_answers.empty())
                throw std::runtime_error("end of input");
            // The string object is built before the pop, since front() refers into the queue and
            // is gone afterwards. Detach then passes the reference to the caller through the out
            // parameter.
            Core::Ptr<Data::Interfaces::IString> text = Data::String(m_answers.front()).GetInterface();
            m_answers.pop_front();
            *line = text.Detach();
            return true;
        });
    }
    // Public so that tests can compare it and clear it between two checks.
    std::string written;

private:
    std::deque<std::string> m_answers;
};

using ZrTesting::LogCapture;

// Builds a set with a single property that has a type but no value yet. The one type text is used
// for both type-name arguments, so properties whose two names differ are registered by hand in the
// tests below.
Data::Properties OneProperty(const std::string& name, ValueType type, const std::string& typeName) {
    Data::Properties set;
    set.RegisterProperty(name, "", type, typeName, typeName, false);
    return set;
}

// Console input --------------------------------------------------------------------------

TEST(ConsoleConversion, TextsBecomeValuesByType) {
    struct Case {
        ValueType type;
        const char* typeName;
        const char* text;
        const char* stored; // the value's text, or null when "Parsing failed!" is expected
    };
    // Numbers are read as far as they go: "12abc" gives 12 and "2.5x" gives 2.5. A text with no
    // leading number fails, and so does a leading space, which the std::stoi family would skip.
    // The unsigned case has twenty nines, above the 64-bit maximum of 18446744073709551615, and
    // must fail rather than wrap or clamp. Strings keep their outer spaces.
    const Case cases[] = {
        {ValueType::Bool, "bool", "TRUE", "true"},
        {ValueType::Bool, "bool", "False", "false"},
        {ValueType::Bool, "bool", "2", "true"},
        {ValueType::Bool, "bool", "0", "false"},
        {ValueType::Bool, "bool", "yes", nullptr},
        {ValueType::Double, "double", "1e3", "1000"},
        {ValueType::Float, "float", "2.5x", "2.5"},
        {ValueType::Double, "double", " 1", nullptr},
        {ValueType::Int32, "i32", "12abc", "12"},
        {ValueType::Int16, "i16", "-7", "-7"},
        {ValueType::Int32, "i32", "abc", nullptr},
        {ValueType::Int32, "i32", " 12", nullptr},
        {ValueType::UInt64, "u64", "99999999999999999999", nullptr},
        {ValueType::String, "struct Data::Interfaces::IString", " keep it ", " keep it "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Data::Properties set = OneProperty("P", c.type, c.typeName);
        if (c.stored == nullptr) {
            try {
                ZR::Cli::StorePropertyText(set, "P", c.text);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Parsing failed!");
            }
            // After an expected failure there is no value to compare, and c.stored is null, so the
            // checks below must not be reached.
            continue;
        }
        ZR::Cli::StorePropertyText(set, "P", c.text);
        const Data::Variant value = Internal::GetCurrentValue(set, "P");
        // Numbers are compared as doubles, so 1e3 matches "1000" whatever way the variant would
        // print it. Bool is kept out because its expected texts are "true" and "false", on which
        // std::stod would throw.
        if (value.IsNumeric() && c.type != ValueType::Bool)
            EXPECT_EQ(value.ToDouble(), std::stod(c.stored));
        else
            EXPECT_EQ(value.ToString(), c.stored);
    }
}

TEST(ConsoleConversion, ListsObjectsAndSecrets) {
    Data::Properties list = OneProperty("Items", ValueType::StringList, "struct Data::Interfaces::IObjectList");
    // Spaces separate the items except inside double quotes, and the quotes themselves are
    // dropped: the text gives three items, not four.
    ZR::Cli::StorePropertyText(list, "Items", "one \"two three\" four");
    EXPECT_EQ(Internal::GetCurrentValue(list, "Items").ToObjectList().ToStringVector(),
              (std::vector<std::string>{"one", "two three", "four"}));

    Data::Properties layer;
    layer.RegisterProperty("Layer", "", ValueType::IObject, "struct ZR::Api::Spatial::Shape::ShapeLayer",
                           "struct ZR::Interfaces::IShapeLayer", false);
    // The property is declared as an object, yet the path is stored as a string. Code that reads
    // such a property therefore has to expect a text where the declared type names a layer.
    ZR::Cli::StorePropertyText(layer, "Layer", "/data/lines.gpkg");
    const Data::Variant text = Internal::GetCurrentValue(layer, "Layer");
    EXPECT_EQ(text.GetType(), ValueType::String);
    EXPECT_EQ(text.ToString(), "/data/lines.gpkg");

    Data::Properties secret;
    secret.RegisterProperty("Key", "", ValueType::IObject, "struct Data::SecureString",
                            "struct Data::Interfaces::ISecureString", false);
    ZR::Cli::StorePropertyText(secret, "Key", "s3cret");
    // Looks for the secure-string interface on the stored object instead of comparing texts: what
    // matters is that the key is not kept as an ordinary string.
    EXPECT_NE(dynamic_cast<Data::Interfaces::ISecureString*>(Internal::GetCurrentValue(secret, "Key").GetObject()),
              nullptr);

    LogCapture log;
    Data::Properties other;
    other.RegisterProperty("Thing", "", ValueType::IObject, "struct Some::Thing", "struct Some::IThing", false);
    // A type the conversion does not know is no exception: the call returns, logs both the type
    // and the property name, and leaves the property without a value.
    ZR::Cli::StorePropertyText(other, "Thing", "x");
    EXPECT_TRUE(log.Contains("Type struct Some::Thing for Thing is not yet supported! Value was not stored."));
    EXPECT_FALSE(Internal::IsValueSet(Internal::GetCurrentValue(other, "Thing")));
}

// Prompts follow the order of registration, and a nested set contributes its own properties in its
// place: "Group" is never prompted for, only "Inner" is.
TEST(ConsoleInput, PromptsKeepValuesAndMaskSecrets) {
    Data::Properties set;
    set.Register("Name", Data::Variant::FromString("old"), "");
    set.RegisterProperty("Key", "", ValueType::IObject, "struct Data::SecureString",
                         "struct Data::Interfaces::ISecureString", false);
    // The Key prompt must show that a value exists without showing it: ten asterisks appear for
    // this ten-character text.
    ZR::Cli::StorePropertyText(set, "Key", "the-secret");
    // Registered without a value, so its prompt reads "Count: " with no brackets, unlike "Name
    // [old]: ".
    set.RegisterProperty("Count", "", ValueType::Int32, "i32", "i32", false);
    Data::Properties group;
    group.Register("Inner", Data::Variant(3), "");
    set.RegisterProperty("Group", "", ValueType::IObject, "struct Data::Properties",
                         "struct Data::Interfaces::IProperties", true);
    // Hands over the group's own interface object, not a copy. That is why the answer for "Inner"
    // can be read back through the local group further down.
    set.SetValue("Group", Data::Variant::FromObject(Core::Ptr<Core::IObject>(group.GetInterface().GetRaw())));

    // One answer for each prompt: empty keeps "old", empty keeps the key, 5 goes to Count and 9
    // replaces the 3 of Inner.
    auto console = Core::MakeObject<ScriptedConsole>(std::deque<std::string>{"", "", "5", "9"});
    ZR::Cli::ReadPropertiesFromConsole(Platform::Console(Core::Ptr<Platform::Interfaces::IConsole>(console.GetRaw())),
                                       set);
    EXPECT_EQ(console->written, "Name [old]: Key [**********]: Count: Inner [3]: ");
    EXPECT_EQ(set.GetValue("Name").ToString(), "old");
    EXPECT_EQ(Internal::GetCurrentValue(set, "Count").ToInt64(), 5);
    EXPECT_EQ(Internal::GetCurrentValue(group, "Inner").ToInt64(), 9);

    // A failed conversion ends the input; answers before it stay.
    auto failing = Core::MakeObject<ScriptedConsole>(std::deque<std::string>{"new", "", "x"});
    // "new" is stored for Name, the empty answer keeps the key, and "x" is no Int32, so Count
    // throws and Inner is not asked. Each answer is stored before the next prompt, hence no
    // rollback of Name.
    EXPECT_THROW(ZR::Cli::ReadPropertiesFromConsole(
                     Platform::Console(Core::Ptr<Platform::Interfaces::IConsole>(failing.GetRaw())), set),
                 std::runtime_error);
    EXPECT_EQ(set.GetValue("Name").ToString(), "new");
    // The 5 from the first round is still there: a text that fails to convert does not clear the
    // old value.
    EXPECT_EQ(Internal::GetCurrentValue(set, "Count").ToInt64(), 5);
}

// Result storing -----------------------------------------------------------------------

TEST(StoreResult, ConsoleTargetsAndMissingConsole) {
    auto console = Core::MakeObject<ScriptedConsole>(std::deque<std::string>{});
    std::string text = "payload";
    LogCapture log;
    ZR::Cli::StoreResult<std::string>(text, Platform::Network::Url("stdout:///"), "text/plain",
                                      Platform::Console(Core::Ptr<Platform::Interfaces::IConsole>(console.GetRaw())));
    // A text ends with a line end on the console, so results stay apart.
    EXPECT_EQ(console->written, "payload\n");
    EXPECT_TRUE(log.Contains("Result successfully stored into stdout:/// as content type of text/plain"));

    // Starts a new capture after the first call, because the check for a missing success line must
    // concern the second call only.
    LogCapture quiet;
    // Without a console the result is not lost and nothing is thrown: the payload goes to the log
    // together with the message, and no success is reported.
    ZR::Cli::StoreResult<std::string>(text, Platform::Network::Url("stdout:///"), "text/plain",
                                      Platform::Console(Core::Ptr<Platform::Interfaces::IConsole>()));
    EXPECT_TRUE(quiet.Contains("Tried to write to Console, but it's not provided:"));
    EXPECT_TRUE(quiet.Contains("payload"));
    EXPECT_FALSE(quiet.Contains("Result successfully stored"));

    // The case of the scheme counts: FILE in capitals is refused just like ftp, although file
    // targets are supported.
    for (const char* target : {"FILE:///tmp/x", "ftp://host/x", "HTTP://host/x"}) {
        try {
            ZR::Cli::StoreResult<std::string>(text, Platform::Network::Url(target), "text/plain",
                                              Platform::Console(Core::Ptr<Platform::Interfaces::IConsole>()));
            ADD_FAILURE() << target;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(
                std::string(e.what()).find(" is not supported by the current implementation. Update host application!"),
                std::string::npos);
            // rfind with position 0 can match only at the very start, so this is a check that the
            // message begins with the phrase.
            EXPECT_EQ(std::string(e.what()).rfind("Url schema for ", 0), 0U);
        }
    }
}

TEST(StoreResult, FilesAreReplacedAndAFailedWriteKeepsTheOldOne) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "result.txt";
    { std::ofstream(path) << "old content that is longer"; }
    // Three new bytes go over 26 old ones, so a write that failed to shorten the file would leave
    // old text behind them. The zero and 0xff bytes show that the content is treated as binary.
    Data::Array bytes;
    const unsigned char raw[] = {0x00, 0xff, 0x10};
    bytes.GetInterface()->Assign(raw, 1, sizeof raw);
    // A plain path is a file URL.
    ZR::Cli::StoreResult<Data::Array>(bytes, Platform::Network::Url(path), "application/octet-stream",
                                      Platform::Console(Core::Ptr<Platform::Interfaces::IConsole>()));
    std::ifstream in(path, std::ios::binary);
    // The length is given because the expected bytes start with a zero; as a C string the literal
    // would count as empty.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x00\xff\x10", 3));
    std::string empty;
    // An empty result still replaces the file: it ends up with size 0 instead of keeping the three
    // bytes or being removed.
    ZR::Cli::StoreResult<std::string>(empty, Platform::Network::Url(path), "text/plain",
                                      Platform::Console(Core::Ptr<Platform::Interfaces::IConsole>()));
    EXPECT_EQ(std::filesystem::file_size(path), 0U);

    { std::ofstream(path) << "kept"; }
    // The file-size limit makes the write fail part way.
    {
        const ZrTesting::FileSizeLimit limit(1024);
        // 4096 bytes cannot fit under the limit of 1024. The enclosing block ends the limit before
        // the file is read back.
        EXPECT_THROW(ZR::Cli::ReplaceFileContent(path, std::string(4096, 'x')), std::runtime_error);
    }
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    // Only result.txt may remain in the folder, so a failed replacement must also clean up
    // whatever helper file it made beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// Table and column names are data and may hold any quote character. The table name here contains
// both kinds and a whole SQL statement, which must come out as part of the name and never run.
TEST(StoreResult, TablesBecomeSqliteDatabasesWithQuotedNames) {
    Core::Ptr<Data::Interfaces::ITable> table;
    ASSERT_TRUE(Data_CreateTable(table.GetAddressOf(), nullptr));
    ASSERT_TRUE(table->SetName("a\"b'; DROP TABLE x; --", nullptr));
    table->AddColumn("na\"me");
    table->AddColumn("value");
    // Two rows with the values 40 and 41; the name texts hold single and double quotes too, so
    // values are put to the same test as identifiers.
    for (int i = 0; i < 2; ++i) {
        Data::Interfaces::IRow* row = table->AddRow();
        const Data::Variant name = Data::Variant::FromString("it's \"" + std::to_string(i) + "\"");
        const Data::Variant value(static_cast<std::int64_t>(i + 40));
        row->SetValueByName("na\"me", &name, nullptr);
        row->SetValueByName("value", &value, nullptr);
    }
    // The blob is a complete database file image: written out byte for byte, it can be opened by
    // the separate SQLite command line, which makes the check independent of the code that built
    // it.
    const Data::Array blob(ZR::Cli::TablesToSqliteBlob({table}));
    ZrTesting::TempFolder folder;
    const std::string path = folder / "tables.db";
    ZR::Cli::ReplaceFileContent(path, std::string_view(static_cast<const char*>(blob.GetData()), blob.GetSize()));
    const auto names = ZrTesting::RunSqliteCli(path, "SELECT name FROM sqlite_master;");
    // Exactly one line is expected, so the database holds this table and no further table or
    // index.
    EXPECT_EQ(names.output, "a\"b'; DROP TABLE x; --\n");
    // Inside a quoted SQL identifier a double quote is written twice, so na"me becomes "na""me".
    // The same rule applies to the table name.
    const auto rows = ZrTesting::RunSqliteCli(path, "SELECT \"na\"\"me\", value FROM \"a\"\"b'; DROP TABLE x; --\";");
    EXPECT_EQ(rows.output, "it's \"0\"|40\nit's \"1\"|41\n");
}

// Values are written one after another to the same handle as raw bytes, each call returning how
// many it wrote; the file is compared as a whole at the end.
TEST(StoreResult, VariantBytesIntoAFile) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "raw.bin";
    auto [file, error] = Platform::IO::ToSynchronousFile(Platform::IO::OpenOrCreateFile(
        path.c_str(), Platform::IO::GenericWrite, Platform::IO::FileShareRead | Platform::IO::FileShareDelete,
        Platform::IO::CreateAlways, 0));
    ASSERT_FALSE(file.IsEmpty());
    // A bool takes one byte, an Int32 four, and a string just its characters with no terminator or
    // length before them.
    EXPECT_EQ(ZR::Cli::WriteVariantToFile(file.GetRaw(), Data::Variant(true)), 1U);
    EXPECT_EQ(ZR::Cli::WriteVariantToFile(file.GetRaw(), Data::Variant(std::int32_t{258})), 4U);
    EXPECT_EQ(ZR::Cli::WriteVariantToFile(file.GetRaw(), Data::Variant::FromString("{}")), 2U);
    // A null value and an error code have no bytes to write and must throw. They must also leave
    // the file as it was, because the final comparison has no room for extra bytes.
    for (const Data::Variant& refused : {Data::Variant(), Data::Variant::FromErrorCode(Core::MakeError(1, "x"))}) {
        try {
            ZR::Cli::WriteVariantToFile(file.GetRaw(), refused);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string(e.what()) == "Variant contains no data. It's null!" ||
                        std::string(e.what()) == ".size() method not supported on current variant type")
                << e.what();
        }
    }
    // Gives up the test's handle first, so the file is read back only after the writer is done
    // with it.
    file = {};
    std::ifstream in(path, std::ios::binary);
    // 258 is 0x0102 and is stored low byte first as 02 01 00 00. With the leading 01 and the two
    // braces that makes 7 bytes; the length is explicit because of the zeros inside.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x01\x02\x01\x00\x00{}", 7));
}

TEST(StoreResult, ShapeFilesByExactExtension) {
    for (const char* name : {"/tmp/x.GPKG", "/tmp/x", "/tmp/.gpkg", "/tmp/x.gpkg.bak"}) {
        try {
            // The layer is null, yet the expected error is about the file name: the extension has
            // to be checked before the layer is touched. Capitals do not match, ".gpkg" alone is a
            // name without an extension, and in "x.gpkg.bak" only the last part counts.
            ZR::Cli::SaveShapeLayerToFile(Core::Ptr<ZR::Interfaces::IShapeLayer>(), name);
            ADD_FAILURE() << name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("File is not supported! ") + name);
        }
    }
}

// HTTP processor operations -------------------------------------------------------------

// A stream that cannot seek, reports no length and gives at most a few bytes per read.
class TrickleStream final : public Core::impl::ObjectImpl<Platform::Interfaces::IStream> {
public:
    explicit TrickleStream(std::size_t size, std::size_t step) : m_size(size), m_step(step) {}
    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode**) override {
        // Gives the smallest of what was asked, the step and what is left. With step 7 a request
        // for 500 gets 7, and at the end the remainder is 0, which is the usual end-of-stream
        // answer.
        const std::uint64_t n = std::min<std::uint64_t>({count, m_step, m_size - m_position});
        std::memset(buffer, 'a' + static_cast<int>(m_position % 26), n);
        m_position += n;
        // Zero-length reads are recorded as well, so a test can see how the reader found the end.
        reads.push_back(n);
        return n;
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_position; }
    bool SetPosition(std::uint64_t, Core::IErrorCode**) override { return false; }
    // Reports 0 although there is data, so a reader that took this as the size to read would
    // return nothing.
    std::uint64_t GetLength(Core::IErrorCode**) override { return 0; }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return false; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_position == m_size; }
    std::vector<std::uint64_t> reads;

private:
    std::size_t m_size;
    std::size_t m_step;
    std::size_t m_position = 0;
};

TEST(HttpProcessorOperations, ReadAllAndReadBytes) {
    Data::Array hundred;
    std::vector<unsigned char> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i);
    hundred.GetInterface()->Assign(bytes.data(), 1, bytes.size());
    const Platform::IO::Stream seekable = Platform::IO::CreateArrayStream(hundred.GetInterface().GetRaw(), true, false);
    // Each byte holds its own index, so after moving to 40 the tail must have 60 bytes and begin
    // with the value 40. Reading goes on from the current position and does not rewind.
    seekable.SetPosition(40);
    const Data::Array tail(Internal::ReadAll(seekable.GetInterface().GetRaw()));
    ASSERT_EQ(tail.GetSize(), 60U);
    EXPECT_EQ(static_cast<const unsigned char*>(tail.GetData())[0], 40);
    // The stream now stands at its end; reading again gives an empty array and not an error.
    EXPECT_EQ(Data::Array(Internal::ReadAll(seekable.GetInterface().GetRaw())).GetSize(), 0U);

    auto unknown = Core::MakeObject<TrickleStream>(70000, 100000);
    EXPECT_EQ(Data::Array(Internal::ReadAll(unknown.GetRaw())).GetSize(), 70000U);
    // The step is larger than the stream, so these sizes come from the reader's own chunk of
    // 32384: two full chunks make 64768, 5232 remain, and a read of 0 ends the loop. IsEof is
    // already true after the third read, so it is the empty read that counts.
    EXPECT_EQ(unknown->reads, (std::vector<std::uint64_t>{32384, 32384, 5232, 0}));

    // Short reads go on to the count.
    auto trickle = Core::MakeObject<TrickleStream>(1000, 7);
    // At 7 bytes a read, 71 reads give 497 and the last may take only 3. Taking more would leave
    // fewer than the 500 bytes the next call expects.
    EXPECT_EQ(Data::Array(Internal::ReadBytes(trickle.GetRaw(), 500)).GetSize(), 500U);
    // Asking for 900 with 500 left returns the shorter array; callers have to look at its size.
    EXPECT_EQ(Data::Array(Internal::ReadBytes(trickle.GetRaw(), 900)).GetSize(), 500U);
}

TEST(HttpProcessorOperations, HeaderValuesAndMissingObjects) {
    Platform::Network::Http::HttpHeaders headers;
    headers.Add("Content-Type", "text/plain");
    EXPECT_EQ(Internal::GetHeaderValue(headers.GetInterface().GetRaw(), "Content-Type"), "text/plain");
    try {
        // A missing header is an error that names the key, not an empty value, so callers can tell
        // it from a header that is present but empty.
        Internal::GetHeaderValue(headers.GetInterface().GetRaw(), "X-Missing");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Value for header key 'X-Missing' does not exists!");
    }
    try {
        // A null interface is refused with a message naming the expected type, before it is used.
        Internal::GetResultMessage(nullptr);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IHttpResult");
    }
}

// Node engine helpers ----------------------------------------------------------------

TEST(NodeHelpers, PropertyListingsAndTemplates) {
    auto console = Core::MakeObject<ScriptedConsole>(std::deque<std::string>{});
    const Platform::Console shown(Core::Ptr<Platform::Interfaces::IConsole>(console.GetRaw()));
    ZR::Cli::PrintPropertyTypes(Data::Properties(), shown);
    ZR::Cli::PrintPropertiesJsonTemplate(Data::Properties(), shown);
    // The type listing prints nothing for an empty set, while the template still prints a valid
    // empty JSON object with its line end.
    EXPECT_EQ(console->written, "{}\n");
    // The output only ever grows, so it is emptied before the second comparison.
    console->written.clear();
    Data::Properties set;
    set.Register("a", Data::Variant(1), "");
    set.Register("twenty-characters-xy", Data::Variant::FromString("v"), "");
    ZR::Cli::PrintPropertyTypes(set, shown);
    ZR::Cli::PrintPropertiesJsonTemplate(set, shown);
    // Short names are padded to line up the types; the 20-character name runs past the column and
    // is not cut. The template gives each property an empty string, even the i32 one.
    EXPECT_EQ(console->written, "a               - i32\ntwenty-characters-xy - struct Data::String\n"
                                "{\"a\":\"\",\"twenty-characters-xy\":\"\"}\n");
}

TEST(NodeHelpers, FileOrInlineOptions) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "graph.json";
    { std::ofstream(path) << "{\"from\":\"file\"}"; }
    Platform::CommandLine::Option file;
    file.kind = Platform::CommandLine::OptionType::SingleValue;
    // Copied while the option has no value, so the inline option starts out unset and shares only
    // the kind.
    Platform::CommandLine::Option inlineOption = file;
    file.value = path;
    file.isSet = true;
    // An inline option that is present but not set is passed over, and the file's content is
    // returned.
    EXPECT_EQ(ZR::Cli::ReadFileFromOption(file, &inlineOption), "{\"from\":\"file\"}");
    inlineOption.value = "{\"from\":\"inline\"}";
    inlineOption.isSet = true;
    // Once set, the inline text wins although the file option still names a readable file.
    EXPECT_EQ(ZR::Cli::ReadFileFromOption(file, &inlineOption), "{\"from\":\"inline\"}");
    file.value = "{\"a\": 1}";
    // A value that names no file is taken as the content itself, which lets JSON be given directly
    // in the file option.
    EXPECT_EQ(ZR::Cli::ReadFileFromOption(file, nullptr), "{\"a\": 1}");
    file.value = folder / "missing.json";
    // The same rule covers a path with no file behind it: the path text comes back and nothing is
    // thrown, so the caller meets the mistake only when it uses the content.
    EXPECT_EQ(ZR::Cli::ReadFileFromOption(file, nullptr), folder / "missing.json");
}

TEST(NodeHelpers, EngineOperationsRefuseAMissingEngine) {
    try {
        ZR::NodeEngine::GetGraphInputs(Core::Ptr<ZR::Interfaces::INodeEngine>());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::INodeEngine");
    }
    // The brackets belong to the property's name, and the lookup has to include them.
    EXPECT_TRUE(ZR::NodeEngine::CreateNodeEngineMetadata().GetInterface()->Exists("[VerboseLevel]"));
    try {
        // A missing context has to fail even with otherwise usable metadata and an empty graph;
        // only the exception type is fixed here, not its text.
        ZR::NodeEngine::CreateNodeEngine(Core::Ptr<ZR::Interfaces::IExtensionContext>(), "{}",
                                         ZR::NodeEngine::CreateNodeEngineMetadata());
        ADD_FAILURE();
    } catch (const std::runtime_error&) {
    }
}

} // namespace
