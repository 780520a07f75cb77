/*
 * Checks that property values survive the way into a blob and back, both directly through
 * VariantToBlob and BlobToVariant and through a real SQLite file whose rows go to
 * TableToProperties. The helpers build inputs and turn results into plain text, and Cases feeds
 * the same values to the direct and the SQLite test. A blob does not carry its own type: the
 * reader gets the type code, interface name and key beside it, so these must match what was
 * written. Some expectations pin stored bytes, so a format change shows even when both directions
 * still agree.
 */
#include <ZR/Data/Table/PropertyTable.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Data/ExportsProperties.h>
#include <Data/ExportsSecurity.h>
#include <Data/ExportsTables.h>
#include <Data/ExportsValues.h>
#include <Data/Interfaces/IEnum.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/StringList.h>
#include <Data/Structures/ValueType.h>
#include <Data/Table.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Data::Structures::ValueType;
using ZR::Data::BlobToVariant;
using ZR::Data::VariantToBlob;

Data::Array Bytes(std::initializer_list<std::uint8_t> bytes) {
    Data::Array array;
    for (std::uint8_t b : bytes)
        array.GetInterface()->Append(&b, 1);
    return array;
}

Data::Array Key() {
    Data::Array key;
    for (int i = 0; i < 32; ++i) {
        // The bytes run 3, 10, 17 up to 31 * 7 + 3 = 220, so the cast loses nothing and no two are
        // alike. Every call gives the same 32 bytes.
        const auto b = static_cast<std::uint8_t>(i * 7 + 3);
        key.GetInterface()->Append(&b, 1);
    }
    return key;
}

std::string Hex(const Data::Array& array) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    const auto* p = static_cast<const std::uint8_t*>(array.GetData());
    for (std::uint64_t i = 0; i < array.GetSize(); ++i)
        text += digits[p[i] >> 4], text += digits[p[i] & 15];
    return text;
}

// The length is passed along with the data, so a zero byte inside the text is kept; the refusal
// check for secret texts relies on that.
Core::Ptr<Data::Interfaces::IString> Text(const std::string& value) {
    Core::Ptr<Data::Interfaces::IString> text;
    Data_CreateString(text.GetAddressOf());
    text->SetUtf8(value.data(), value.size());
    return text;
}

Data::Variant Secret(const std::string& value) {
    Core::Ptr<Data::Interfaces::ISecureString> secret;
    Core::CallChecked(
        [&](Core::IErrorCode** e) { return Data_CreateSecureString(Text(value).GetRaw(), secret.GetAddressOf(), e); });
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(secret));
}

std::string SecretText(const Data::Variant& value) {
    auto* secret = dynamic_cast<Data::Interfaces::ISecureString*>(value.GetObject());
    EXPECT_NE(secret, nullptr);
    Core::Ptr<Data::Interfaces::IString> plain;
    Core::CallChecked([&](Core::IErrorCode** e) { return secret->GetText(plain.GetAddressOf(), e); });
    return std::string(plain->GetUtf8(), plain->GetLength());
}

Data::Variant StringList(const std::vector<std::string>& texts) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    for (const auto& t : texts)
        list->Add(Text(t).GetRaw());
    return Data::StringList(list).ToVariant();
}

// Flattens a list value into plain strings. A value that holds no object list gives an empty
// vector, so a wrong type fails the comparison with the expected texts.
std::vector<std::string> Texts(const Data::Variant& value) {
    std::vector<std::string> texts;
    auto* list = dynamic_cast<Data::Interfaces::IObjectList*>(value.GetObject());
    for (std::size_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
        auto* s = dynamic_cast<Data::Interfaces::IString*>(list->GetAt(i));
        texts.emplace_back(s->GetUtf8(), s->GetLength());
    }
    return texts;
}

// A value of each encoded type, its type code and what it reads back as.
struct Case {
    const char* Name;
    Data::Variant Value;
    // A literal for the integers, the bool and the string. For the others it is the text of an
    // equal value, so those cases check that the value survives, not how it is printed.
    std::string Expected;
};

// Builds the values afresh from fixed inputs, so one call can be stored and another compared with
// it. The signed integers are negative and the unsigned ones have their top bit set, so a mix-up
// of signs changes the text: 65535 read as a signed 16-bit number would be -1.
std::vector<Case> Cases() {
    Core::Ptr<Data::Interfaces::IDateTime> date;
    // A file time counts steps of 100 nanoseconds, so the last seven digits give this date a
    // fraction of 0.1234567 seconds.
    Data_CreateDateTimeFromFileTime(133497792001234567ULL, date.GetAddressOf());
    Core::Ptr<Data::Interfaces::IJsonDocument> json;
    Core::CallChecked([&](Core::IErrorCode** e) {
        return Data_CreateJsonDocument1("{\"a\":[1,2]}", 11, false, json.GetAddressOf(), e);
    });
    Data::Structures::_UUID id{};
    // The bytes run from A0 to AF, all different, so a changed byte order on one side only would
    // alter the text.
    for (int i = 0; i < 16; ++i)
        reinterpret_cast<std::uint8_t*>(&id)[i] = static_cast<std::uint8_t>(0xA0 + i);
    return {
        {"Int16", Data::Variant(std::int16_t(-12345)), "-12345"},
        {"UInt16", Data::Variant(std::uint16_t(65535)), "65535"},
        {"Int32", Data::Variant(std::int32_t(-2000000000)), "-2000000000"},
        {"UInt32", Data::Variant(std::uint32_t(4000000000u)), "4000000000"},
        {"Int64", Data::Variant(std::int64_t(-9000000000000000000LL)), "-9000000000000000000"},
        {"UInt64", Data::Variant(std::uint64_t(18000000000000000000ULL)), "18000000000000000000"},
        {"Byte", Data::Variant(std::uint8_t(200)), "200"},
        {"SByte", Data::Variant(std::int8_t(-100)), "-100"},
        {"Double", Data::Variant(0.1), Data::Variant(0.1).ToString()},
        {"Float", Data::Variant(1.5f), Data::Variant(1.5f).ToString()},
        {"Bool", Data::Variant(true), "true"},
        {"DateTime", Data::Variant(date), Data::Variant(date).ToString()},
        {"Uuid", Data::Variant(id), Data::Variant(id).ToString()},
        {"String", Data::Variant::FromString("grün, \"quoted\" and longer than fifteen"),
         "grün, \"quoted\" and longer than fifteen"},
        {"JsonDocument", Data::Variant(json), Data::Variant(json).ToString()},
    };
}

} // namespace

TEST(PropertyTable, EachEncodedTypeRoundTrips) {
    const Data::Array key = Key();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const Data::Array blob = VariantToBlob(c.Value, key);
        ASSERT_FALSE(blob.GetInterface().IsEmpty());
        // The type code comes from the original value, and the interface name stays empty because
        // these types are decoded by their code alone.
        const Data::Variant back = BlobToVariant(blob, static_cast<std::uint32_t>(c.Value.GetType()), "", key);
        // The text alone is not enough: a Byte 200 and a wider integer 200 print alike.
        EXPECT_EQ(back.GetType(), c.Value.GetType());
        EXPECT_EQ(back.ToString(), c.Expected);
    }
    // Sizes of the fixed encodings.
    EXPECT_EQ(Hex(VariantToBlob(Data::Variant(std::int32_t(-2)), key)), "FEFFFFFF");
    // A bool takes one byte. Integers are two's complement with the low byte first, which makes
    // the Int32 -2 above FE FF FF FF.
    EXPECT_EQ(Hex(VariantToBlob(Data::Variant(false), key)), "00");
    EXPECT_EQ(VariantToBlob(Data::Variant(std::int64_t(1)), key).GetSize(), 8u);
    // Lists, arrays and objects.
    const Data::Variant list = StringList({"oak", "2020-01-02", "a \"b\""});
    // A list is stored as the readable text of a JSON array, with the quotes inside an entry
    // escaped.
    const Data::Array listBlob = VariantToBlob(list, key);
    EXPECT_EQ(std::string(static_cast<const char*>(listBlob.GetData()), listBlob.GetSize()),
              "[\"oak\",\"2020-01-02\",\"a \\\"b\\\"\"]");
    // The second entry looks like a date and still has to come back as a string, since Texts reads
    // each entry as an IString.
    EXPECT_EQ(Texts(BlobToVariant(VariantToBlob(list, key), 26, "", key)),
              (std::vector<std::string>{"oak", "2020-01-02", "a \"b\""}));
    const Data::Array raw = Bytes({1, 2, 3});
    EXPECT_EQ(Hex(BlobToVariant(VariantToBlob(Data::Variant(raw.GetInterface()), key), 18, "", key).ToArray()),
              "010203");
    // For code 17 the interface name decides what is rebuilt from the bytes, here a secure string.
    const Data::Variant secret = BlobToVariant(VariantToBlob(Secret("p@ss word"), key), 17, "ISecureString", key);
    EXPECT_EQ(SecretText(secret), "p@ss word");
    // Types without an encoding give an empty reference.
    EXPECT_TRUE(VariantToBlob(Data::Variant(), key).GetInterface().IsEmpty());
}

TEST(PropertyTable, SecretTextsArePaddedEncryptedAndRefusedWhenTheyCannotComeBack) {
    const Data::Array key = Key();
    const std::string text32(32, 'x');
    const Data::Array blob = VariantToBlob(Secret(text32), key);
    // The blob is longer than the text: 32 characters take 64 bytes, and the empty text below
    // still takes 32. Other padding would change these sizes and with them the stored format.
    EXPECT_EQ(blob.GetSize(), 64u);
    EXPECT_EQ(Hex(blob).find(std::string(64, '7') /* 'x' */), std::string::npos);
    EXPECT_EQ(SecretText(BlobToVariant(blob, 17, "ISecureString", key)), text32);
    EXPECT_EQ(VariantToBlob(Secret(""), key).GetSize(), 32u);
    // The length 5 is given because a plain literal would end at its zero byte, leaving just "ab"
    // and nothing to refuse.
    ZR_EXPECT_THROW_MESSAGE(VariantToBlob(Secret(std::string("ab\0cd", 5)), key),
                            "A secret text holding a zero byte cannot be stored: it would read back cut short!");
    // Enums store their option's text and come back with that one option.
    Core::Ptr<Data::Interfaces::IObjectList> options;
    Data_CreateObjectList(options.GetAddressOf());
    options->Add(Text("Daily").GetRaw());
    Core::Ptr<Data::Interfaces::IEnum> option;
    Core::CallChecked(
        [&](Core::IErrorCode** e) { return Data_CreateEnum(options.GetRaw(), option.GetAddressOf(), e); });
    const Data::Variant enumValue = Data::Variant::FromObject(Core::Ptr<Core::IObject>(option));
    const Data::Array enumBlob = VariantToBlob(enumValue, key);
    // These are the letters of Daily, 44 61 69 6C 79: unlike a secret, an enum's text is stored as
    // it is, neither padded nor encrypted.
    EXPECT_EQ(Hex(enumBlob), "4461696C79");
    // The variant is kept in a variable because the pointer taken from it below only borrows the
    // object.
    const Data::Variant backValue = BlobToVariant(enumBlob, 17, "IEnum", key);
    auto* back = dynamic_cast<Data::Interfaces::IEnum*>(backValue.GetObject());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetValue(), "Daily");
    // Other objects have no encoding.
    Core::Ptr<Data::Interfaces::IProperties> unrelated;
    Core::CallChecked([&](Core::IErrorCode** e) { return Data_CreateProperties(unrelated.GetAddressOf(), e); });
    const Data::Variant other = Data::Variant::FromObject(Core::Ptr<Core::IObject>(unrelated));
    ZR_EXPECT_THROW_MESSAGE(VariantToBlob(other, key), "IObject serialization is not supported for a given type!");
    // Writing an unsupported object throws, but reading one does not: its interface name gives a
    // Null variant.
    EXPECT_EQ(BlobToVariant(Bytes({'a'}), 17, "IProperties", key).GetType(), ValueType::Null);
}

TEST(PropertyTable, ShortIntegerCellsKeepTheirSignAndBadCellsAreErrors) {
    const Data::Array key;
    // A cell shorter than its type is widened. Four bytes FF under the signed code 5 give -1,
    // while the same bytes under the unsigned code 9 give 4294967295.
    EXPECT_EQ(BlobToVariant(Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 5, "", key).ToInt64(), -1);
    EXPECT_EQ(BlobToVariant(Bytes({0xFF}), 4, "", key).ToInt32(), -1);
    EXPECT_EQ(BlobToVariant(Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 9, "", key).ToUInt64(), 4294967295u);
    EXPECT_EQ(BlobToVariant(Bytes({0x34, 0x12}), 5, "", key).ToInt64(), 0x1234);
    const std::string sizeMessage = "Failed to read data from blob array due target type size being less than actual "
                                    "or size was beyond 8 bytes.";
    ZR_EXPECT_THROW_MESSAGE(BlobToVariant(Bytes({1, 2}), 11, "", key), sizeMessage);
    // Three bytes would fit into code 5, which accepts two and four bytes above, so being short is
    // not enough: the length itself has to be a supported one.
    ZR_EXPECT_THROW_MESSAGE(BlobToVariant(Bytes({1, 2, 3}), 5, "", key), sizeMessage);
    ZR_EXPECT_THROW_MESSAGE(BlobToVariant(Bytes({1, 2, 3, 4}), 3, "", key), sizeMessage);
    EXPECT_NE(ZrTesting::ErrorOf([&] { BlobToVariant(Bytes({1, 2}), 13, "", key); }), ZrTesting::NoException);
    // String lists: texts stay texts; a cell that is not a JSON array is an error.
    const std::string listText = "[\"word\",\"2020-01-02\"]";
    Data::Array list;
    list.GetInterface()->Append(listText.data(), listText.size());
    EXPECT_EQ(Texts(BlobToVariant(list, 26, "", key)), (std::vector<std::string>{"word", "2020-01-02"}));
    ZR_EXPECT_THROW_MESSAGE(BlobToVariant(Bytes({'n', 'o'}), 26, "", key), "StringList value is not a JSON array!");
    // An empty object is valid JSON, so this reaches the check for an array, while the cell above
    // is not JSON at all. Both end in the same message.
    ZR_EXPECT_THROW_MESSAGE(BlobToVariant(Bytes({'{', '}'}), 26, "", key), "StringList value is not a JSON array!");
}

namespace {

// One row to store. A Blob without an interface becomes a NULL cell.
struct Stored {
    std::string Name;
    ValueType Type;
    std::string Interface;
    Data::Array Blob;
};

// Writes a property table with sqlite3 and reads it back into an in-memory table.
Data::Table RoundTripThroughSqlite(const std::string& path, const std::vector<Stored>& rows) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE Props (PropertyName TEXT, PropertyDescription TEXT, PropertyInterfaceType TEXT, "
                 "PropertyValueType INTEGER, PropertyClassType TEXT, PropertyValue BLOB, IsRequired INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // The question marks are numbered from 1 in the order name, interface, type code and value.
    // Description, class type and IsRequired are the same in each row.
    sqlite3_prepare_v2(db, "INSERT INTO Props VALUES (?, 'd', ?, ?, '', ?, 1)", -1, &insert, nullptr);
    for (const Stored& row : rows) {
        sqlite3_bind_text(insert, 1, row.Name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, row.Interface.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, static_cast<int>(row.Type));
        if (row.Blob.GetInterface().IsEmpty())
            sqlite3_bind_null(insert, 4);
        else
            sqlite3_bind_blob(insert, 4, row.Blob.GetData(), static_cast<int>(row.Blob.GetSize()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        // A statement that has run must be reset before it can be bound again. Reset keeps the old
        // bindings, but the loop binds all four marks anew.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);

    Core::Ptr<Data::Interfaces::ITable> table;
    Core::CallChecked([&](Core::IErrorCode** e) { return Data_CreateTable(table.GetAddressOf(), e); });
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Props", -1, &select, nullptr);
    for (int c = 0; c < sqlite3_column_count(select); ++c)
        table->AddColumn(sqlite3_column_name(select, c));
    while (sqlite3_step(select) == SQLITE_ROW) {
        Core::Ptr<Data::Interfaces::IVariantList> values;
        Data_CreateVariantList(values.GetAddressOf());
        for (int c = 0; c < sqlite3_column_count(select); ++c) {
            // A NULL cell matches none of the typed cases and leaves v a default variant; the
            // Empty row's value arrives that way.
            Data::Variant v;
            switch (sqlite3_column_type(select, c)) {
            case SQLITE_INTEGER: v = Data::Variant(std::int64_t(sqlite3_column_int64(select, c))); break;
            case SQLITE_TEXT:
                v = Data::Variant::FromString(reinterpret_cast<const char*>(sqlite3_column_text(select, c)));
                break;
            case SQLITE_BLOB: {
                Data::Array bytes;
                // The bytes are appended at once, because the pointer from SQLite is valid only
                // until the statement moves on or is finalized.
                bytes.GetInterface()->Append(sqlite3_column_blob(select, c),
                                             static_cast<std::uint64_t>(sqlite3_column_bytes(select, c)));
                v = Data::Variant(bytes.GetInterface());
                break;
            }
            default: break;
            }
            values->Add(&v);
        }
        table->AddRowWithValues(values.GetRaw());
    }
    // sqlite3_close refuses a connection that still has open statements, so this one is finalized
    // first, like the insert above.
    sqlite3_finalize(select);
    sqlite3_close(db);
    return Data::Table(table);
}

} // namespace

TEST(PropertyTable, TableStoredWithSqliteReadsBackAsProperties) {
    // Must exist before the conversion runs, so that the error logged for the repeated name is
    // captured.
    ZrTesting::LogCapture scope;
    ZrTesting::TempFolder folder;
    const std::string path = folder / "props.sqlite";
    const Data::Array key = Key();
    std::vector<Stored> rows;
    for (const Case& c : Cases())
        rows.push_back({c.Name, c.Value.GetType(), "", VariantToBlob(c.Value, key)});
    rows.push_back({"Secret", ValueType::IObject, "ISecureString", VariantToBlob(Secret("top secret"), key)});
    rows.push_back({"Tags", ValueType::StringList, "", VariantToBlob(StringList({"a", "b"}), key)});
    // Stored as NULL: the property must still exist and keep its required flag.
    rows.push_back({"Empty", ValueType::Int32, "", Data::Array(nullptr)});
    // Repeats a name from Cases with another value, 7 against -12345, so the check below shows
    // which row was kept.
    rows.push_back({"Int16", ValueType::Int16, "", VariantToBlob(Data::Variant(std::int16_t(7)), key)});
    const Data::Table table = RoundTripThroughSqlite(path, rows);

    // The stored bytes, as the sqlite3 tool shows them.
    const auto dump =
        ZrTesting::RunCommand({"sqlite3", path, "SELECT hex(PropertyValue) FROM Props WHERE PropertyName = 'Int32'"});
    // As a 32-bit two's complement number -2000000000 is 88CA6C00; with the low byte first that is
    // 00 6C CA 88.
    EXPECT_EQ(dump.output, "006CCA88\n");

    std::vector<Data::Row> tableRows;
    for (const auto& row : table.GetRows())
        tableRows.emplace_back(row);
    Data::Properties properties = ZR::Data::TableToProperties(tableRows, key);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(properties.GetValue(c.Name).ToString(), c.Expected);
    }
    EXPECT_EQ(SecretText(properties.GetValue("Secret")), "top secret");
    EXPECT_EQ(Texts(properties.GetValue("Tags")), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(properties.GetInterface()->Exists("Empty"));
    EXPECT_TRUE(properties.GetInterface()->IsRequired("Empty", nullptr));
    // The second row of a name is logged and skipped: the first wins.
    EXPECT_EQ(properties.GetValue("Int16").ToString(), "-12345");
    // The whole list is compared, so a further error, for instance one about the NULL row, would
    // fail here too.
    EXPECT_EQ(scope.Messages(Platform::Logger::LevelError, ""),
              (std::vector<std::string>{"Property Int16 () is already registered!"}));
    EXPECT_EQ(ZR::Data::TableToProperties({}, key).GetNames().size(), 0u);
}
