/*
 * Drives ISchema through the exported creation functions and its own interface, and checks
 * results, error codes and error texts. A test builds a schema with NewSchema, fills it with
 * AddColumn or with single setters, and reads it back with DefaultOf, ColumnNames and
 * AllowedTexts, which turn variants and object lists into values that gtest can compare. Each test
 * makes its own schemas, so the order of tests does not matter. Within a test, one ErrorCode often
 * runs through the calls that should succeed, while refused calls mostly get one of their own, so
 * that a message cannot be taken for that of an earlier call.
 */
#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Data::Variant;
using Data::Interfaces::IAllowedValue;
using Data::Interfaces::IObjectList;
using Data::Interfaces::ISchema;
using Data::Structures::_UUID;
using Data::Structures::ValueType;

namespace {

// Text expected when a column lacks the property that is asked for. It is compared whole, so it
// has to follow the wording the library reports.
constexpr const char* MissingKey = "invalid unordered_map<K, T> key";

// The result of FromString is unwrapped without a check, so pass well-formed UUID texts only.
_UUID UuidOf(const char* text) { return Data::Uuid::FromString(text).GetValue(); }

// Every schema made here has the same UUID, which CreatedEmpty and the clone test compare with as
// text. gtest's ASSERT macros need a function that returns void, so a failed creation is recorded
// with EXPECT and the function still returns.
Core::Ptr<ISchema> NewSchema(const char* title = "Parcels", const char* description = "Land parcels") {
    const _UUID uuid = UuidOf("0b9f3c2e-4a1d-4e8b-9c55-2f1e7a6d3b10");
    Core::Ptr<ISchema> schema;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateSchema(&uuid, title, description, schema.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    return schema;
}

// Callers pass GetRaw() of the returned temporary straight into a schema call. That works because
// the temporary keeps its reference until the end of the full expression; storing the raw pointer
// for a later statement would not.
Core::Ptr<IAllowedValue> NewAllowedValue(const Variant& value, const char* displayName) {
    Core::Ptr<IAllowedValue> allowed;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateAllowedValue(&value, 1, displayName, "", "", "", allowed.GetAddressOf(),
                                        error.GetAddressOf()))
        << error.GetMessage();
    return allowed;
}

// Returns void so that ASSERT_TRUE can be used. A failed assertion leaves this helper only, and
// the calling test goes on.
void AddColumn(ISchema* schema, const char* name, std::int32_t type, std::int32_t width = 10,
               std::int32_t decimals = 0) {
    Core::ErrorCode error;
    ASSERT_TRUE(schema->AddColumn(name, type, width, decimals, error.GetAddressOf())) << error.GetMessage();
}

// After a failed read the test is already marked as failed, and the caller gets whatever the
// variant then holds, a default-constructed one if the call wrote nothing.
Variant DefaultOf(ISchema* schema, const char* name) {
    Variant value;
    Core::ErrorCode error;
    EXPECT_TRUE(schema->GetDefaultValue(name, &value, error.GetAddressOf())) << error.GetMessage();
    return value;
}

// Keeps the order of the list, so comparing the result with a vector checks the order of the
// columns as well as their names.
std::vector<std::string> ColumnNames(ISchema* schema) {
    Core::Ptr<IObjectList> list;
    Core::ErrorCode error;
    EXPECT_TRUE(schema->GetColumnNames(list.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    std::vector<std::string> names;
    // The test of list stops the loop when the call gave no list, and the result is then empty.
    // Each name is copied into a std::string because the list is released on return.
    for (std::size_t i = 0; list && i < list->GetCount(); ++i)
        names.emplace_back(Core::PtrCast<Data::Interfaces::IString>(list->GetAt(i))->GetUtf8());
    return names;
}

// Display names stand for the entries. A column without a list makes the call fail and records an
// error, so a passing check for an empty result means that the list exists and has no elements.
std::vector<std::string> AllowedTexts(ISchema* schema, const char* name) {
    Core::Ptr<IObjectList> list;
    Core::ErrorCode error;
    EXPECT_TRUE(schema->GetAllowedValues(name, list.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    std::vector<std::string> texts;
    for (std::size_t i = 0; list && i < list->GetCount(); ++i)
        texts.emplace_back(Core::PtrCast<IAllowedValue>(list->GetAt(i))->GetDisplayName());
    return texts;
}

} // namespace

// A new schema starts at version 1, with no columns and with an empty text, not null, as its
// identifier column. EXPECT_STREQ tells those two apart.
TEST(Schema, CreatedEmpty) {
    auto schema = NewSchema("T", "D");
    ASSERT_TRUE(schema);
    EXPECT_STREQ(schema->GetTitle(), "T");
    EXPECT_STREQ(schema->GetDescription(), "D");
    EXPECT_EQ(schema->GetVersion(), 1);
    EXPECT_EQ(schema->GetColumnCount(), 0u);
    EXPECT_STREQ(schema->GetIdentifierColumn(), "");
    // Zeroed first, so that a call which reports success without writing would show up in the
    // comparison below.
    _UUID uuid{};
    Core::ErrorCode error;
    ASSERT_TRUE(schema->GetUuid(&uuid, error.GetAddressOf()));
    EXPECT_EQ(Data::Uuid(uuid).ToString(), "0b9f3c2e-4a1d-4e8b-9c55-2f1e7a6d3b10");
}

// Each call gets one argument wrong, so the reported error belongs to that argument.
TEST(Schema, CreationRefusesNullArgumentsAndOccupiedOutParameter) {
    const _UUID uuid{};
    Core::Ptr<ISchema> schema;
    Core::ErrorCode error;
    EXPECT_FALSE(Data_CreateSchema(&uuid, nullptr, "", schema.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of char must not be null!");
    Core::ErrorCode noUuid;
    EXPECT_FALSE(Data_CreateSchema(nullptr, "", "", schema.GetAddressOf(), noUuid.GetAddressOf()));
    EXPECT_EQ(noUuid.GetCode(), 2);
    Core::ErrorCode noOut;
    EXPECT_FALSE(Data_CreateSchema(&uuid, "", "", nullptr, noOut.GetAddressOf()));
    EXPECT_EQ(noOut.GetMessage(), "Pointer to a pointer of " + Core::TypeName<ISchema>() +
                                      " must not be null! Address of return must be specified!");
    auto first = NewSchema();
    // A plain copy of the pointer without a reference of its own; first stays the owner. The out
    // parameter has to come in null, since overwriting a pointer would lose the object it held,
    // and the check after the call shows that it was left alone.
    ISchema* occupied = first.GetRaw();
    Core::ErrorCode taken;
    EXPECT_FALSE(Data_CreateSchema(&uuid, "", "", &occupied, taken.GetAddressOf()));
    EXPECT_EQ(occupied, first.GetRaw());
    EXPECT_EQ(taken.GetCode(), 2);
}

// The first added column becomes the identifier only while none is set: "fid" wins over the later
// "area", but not over a preset "code". The preset name need not belong to a column, as "code" is
// never added.
TEST(Schema, FirstColumnBecomesIdentifierColumn) {
    auto schema = NewSchema();
    AddColumn(schema.GetRaw(), "fid", 5);
    AddColumn(schema.GetRaw(), "area", 13);
    EXPECT_STREQ(schema->GetIdentifierColumn(), "fid");

    auto preset = NewSchema();
    preset->SetIdentifierColumn("code");
    AddColumn(preset.GetRaw(), "fid", 5);
    EXPECT_STREQ(preset->GetIdentifierColumn(), "code");
    // Null clears the identifier to an empty text here, whereas SetTitle and SetDescription ignore
    // null.
    preset->SetIdentifierColumn(nullptr);
    EXPECT_STREQ(preset->GetIdentifierColumn(), "");
}

// The short AddColumn fills in all properties read here except unit, update expression and insert
// expression, which stay absent.
TEST(Schema, AddColumnSetsDefaults) {
    auto schema = NewSchema();
    AddColumn(schema.GetRaw(), "height", 13, 9, 2);
    // Shared by all getters down to the IsEmpty check. A getter that fails can return false or 0,
    // which looks like a real value, so only the empty error shows that the properties were really
    // there.
    Core::ErrorCode error;
    EXPECT_STREQ(schema->GetGroup("height", error.GetAddressOf()), "Attribute Properties");
    EXPECT_STREQ(schema->GetDisplayName("height", error.GetAddressOf()), "height");
    EXPECT_STREQ(schema->GetColumnDescription("height", error.GetAddressOf()), "");
    EXPECT_STREQ(schema->GetHelpUri("height", error.GetAddressOf()), "");
    EXPECT_TRUE(schema->GetVisible("height", error.GetAddressOf()));
    EXPECT_TRUE(schema->GetAllowAnyValue("height", error.GetAddressOf()));
    EXPECT_FALSE(schema->GetReadOnly("height", error.GetAddressOf()));
    EXPECT_FALSE(schema->GetDisplayAttribute("height", error.GetAddressOf()));
    EXPECT_FALSE(schema->GetNullable("height", error.GetAddressOf()));
    EXPECT_EQ(schema->GetWidth("height", error.GetAddressOf()), 9);
    EXPECT_EQ(schema->GetDecimals("height", error.GetAddressOf()), 2);
    EXPECT_EQ(schema->GetType("height", error.GetAddressOf()), 13);
    // True means that the column has a list, not that the list has elements.
    EXPECT_TRUE(schema->HasAllowedValues("height"));
    EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
    EXPECT_FALSE(schema->HasUnit("height"));
    EXPECT_FALSE(schema->HasUpdateExpression("height"));
    EXPECT_FALSE(schema->HasInsertExpression("height"));

    // An absent property gives null and an error. The description above was set to an empty text
    // and therefore reads without one.
    EXPECT_EQ(schema->GetUnit("height", error.GetAddressOf()), nullptr);
    EXPECT_EQ(error.GetMessage(), MissingKey);
    EXPECT_EQ(error.GetCode(), 2);

    Variant value = DefaultOf(schema.GetRaw(), "height");
    EXPECT_EQ(value.GetType(), ValueType::Double);
    EXPECT_EQ(value.ToDouble(), 0.0);
}

// The column type alone decides which kind of default value AddColumn stores. The row {13, Double,
// "0.000000"} adds a column of type 13 and expects a Double that prints that way; {6, Int128,
// nullptr} checks the kind only.
TEST(Schema, DefaultValueFollowsTheType) {
    // A null text means that the printed form is not compared, while an empty text is compared and
    // must match.
    struct Case {
        std::int32_t type;
        ValueType expected;
        const char* text;
    };
    const Case cases[] = {
        {3, ValueType::Int32, "0"},
        {5, ValueType::Int32, "0"},
        {6, ValueType::Int128, nullptr},
        {10, ValueType::UInt128, nullptr},
        {12, ValueType::Int32, "0"},
        {13, ValueType::Double, "0.000000"},
        {14, ValueType::Float, "0.000000"},
        {15, ValueType::Bool, "false"},
        {16, ValueType::Null, ""},
        {17, ValueType::Null, ""},
        {18, ValueType::Array, "[Array] (Stride: 0, Count: 0)"},
        {19, ValueType::String, ""},
        {20, ValueType::DateTime, nullptr},
        {21, ValueType::JsonDocument, "{}"},
        {22, ValueType::XmlDocument, "<?xml version=\"1.0\" ?>"},
        {1, ValueType::Null, ""},
        {23, ValueType::Null, ""},
        {27, ValueType::Null, ""},
    };
    for (const Case& c : cases) {
        // A new schema for each row, so that "c" is always a new column and not a reset one.
        auto schema = NewSchema();
        AddColumn(schema.GetRaw(), "c", c.type);
        Variant value = DefaultOf(schema.GetRaw(), "c");
        EXPECT_EQ(value.GetType(), c.expected) << "type " << c.type;
        if (c.text != nullptr) {
            EXPECT_EQ(value.ToString(), c.text) << "type " << c.type;
        }
    }
    // The table leaves out the text for type 20, so its value is checked here as a time: zero
    // seconds after the POSIX epoch.
    auto schema = NewSchema();
    AddColumn(schema.GetRaw(), "when", 20);
    EXPECT_EQ(DefaultOf(schema.GetRaw(), "when").GetDateTime()->ToPosixTime(), 0);
}

// The long overloads take name, group, display name and type, then optionally width and decimals,
// then description and unit. Without width and decimals, both are stored as -1, not as 0.
TEST(Schema, AddColumnTextOverloads) {
    auto schema = NewSchema();
    Core::ErrorCode error;
    ASSERT_TRUE(schema->AddColumn("a", "Group A", "Column A", 19, "About A", "m", error.GetAddressOf()));
    ASSERT_TRUE(schema->AddColumn("b", "Group B", "Column B", 4, 8, 0, "About B", "kg", error.GetAddressOf()));
    EXPECT_EQ(schema->GetWidth("a", error.GetAddressOf()), -1);
    EXPECT_EQ(schema->GetDecimals("a", error.GetAddressOf()), -1);
    EXPECT_EQ(schema->GetWidth("b", error.GetAddressOf()), 8);
    EXPECT_STREQ(schema->GetGroup("a", error.GetAddressOf()), "Group A");
    EXPECT_STREQ(schema->GetDisplayName("b", error.GetAddressOf()), "Column B");
    EXPECT_STREQ(schema->GetColumnDescription("a", error.GetAddressOf()), "About A");
    EXPECT_STREQ(schema->GetUnit("b", error.GetAddressOf()), "kg");
    EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();

    Core::ErrorCode refused;
    // The null description is refused before anything is stored, so the count below stays at 2 and
    // "c" does not appear.
    EXPECT_FALSE(schema->AddColumn("c", "g", "d", 19, nullptr, "", refused.GetAddressOf()));
    EXPECT_EQ(refused.GetMessage(), "Pointer of char must not be null!");
    EXPECT_EQ(schema->GetColumnCount(), 2u);
}

// A second AddColumn with a known name keeps the column's place and overwrites what the short
// overload sets: the display name goes back to "a", the allowed values are emptied and the default
// follows the new type. The unit "m" survives because that overload does not write one.
TEST(Schema, AddingAnExistingColumnResetsItInPlace) {
    auto schema = NewSchema();
    AddColumn(schema.GetRaw(), "a", 5);
    AddColumn(schema.GetRaw(), "b", 5);
    Core::ErrorCode error;
    ASSERT_TRUE(schema->SetDisplayName("a", "Alpha", error.GetAddressOf()));
    ASSERT_TRUE(schema->SetUnit("a", "m", error.GetAddressOf()));
    ASSERT_TRUE(schema->AddAllowedValue("a", NewAllowedValue(Variant(1), "one").GetRaw(), error.GetAddressOf()));
    AddColumn(schema.GetRaw(), "a", 19);
    EXPECT_EQ(ColumnNames(schema.GetRaw()), (std::vector<std::string>{"a", "b"}));
    EXPECT_STREQ(schema->GetDisplayName("a", error.GetAddressOf()), "a");
    EXPECT_STREQ(schema->GetUnit("a", error.GetAddressOf()), "m");
    EXPECT_TRUE(AllowedTexts(schema.GetRaw(), "a").empty());
    EXPECT_EQ(DefaultOf(schema.GetRaw(), "a").GetType(), ValueType::String);
}

TEST(Schema, SingleSettersRegisterIncompleteColumns) {
    auto schema = NewSchema();
    AddColumn(schema.GetRaw(), "fid", 5);
    Core::ErrorCode error;
    EXPECT_TRUE(schema->Validate(error.GetAddressOf())) << error.GetMessage();
    // A setter given an unknown name adds the column with this one property, so the count goes
    // from 1 to 2 and the other properties have no entry.
    ASSERT_TRUE(schema->SetUnit("length", "m", error.GetAddressOf()));
    EXPECT_EQ(schema->GetColumnCount(), 2u);
    EXPECT_EQ(ColumnNames(schema.GetRaw()), (std::vector<std::string>{"fid", "length"}));

    Core::ErrorCode invalid;
    // The schema was valid before SetUnit. It now fails because "length" lacks properties that
    // Validate looks up, so a column built by single setters must be completed before validation.
    EXPECT_FALSE(schema->Validate(invalid.GetAddressOf()));
    EXPECT_EQ(invalid.GetMessage(), MissingKey);
    Core::ErrorCode width;
    // The failed getter returns 0, which could also be a width; the error is what tells them
    // apart.
    EXPECT_EQ(schema->GetWidth("length", width.GetAddressOf()), 0);
    EXPECT_EQ(width.GetMessage(), MissingKey);

    // Type, visibility and display attribute alone are not checked.
    auto typed = NewSchema();
    ASSERT_TRUE(typed->SetType("t", 5, error.GetAddressOf()));
    EXPECT_TRUE(typed->Validate(error.GetAddressOf())) << error.GetMessage();
}

TEST(Schema, ColumnDescriptionIsNotTheSchemaDescription) {
    auto schema = NewSchema("T", "D");
    AddColumn(schema.GetRaw(), "h", 13);
    Core::ErrorCode error;
    // Kept per column, apart from the schema's own description, which must still read "D"
    // afterwards.
    ASSERT_TRUE(schema->SetColumnDescription("h", "Height above ground", error.GetAddressOf()));
    EXPECT_STREQ(schema->GetColumnDescription("h", error.GetAddressOf()), "Height above ground");
    EXPECT_STREQ(schema->GetDescription(), "D");
    // Null leaves title and description as they were, and these setters take no error parameter
    // through which to report it.
    schema->SetDescription(nullptr);
    schema->SetTitle(nullptr);
    EXPECT_STREQ(schema->GetDescription(), "D");
    EXPECT_STREQ(schema->GetTitle(), "T");
}

// Null checks come before a name is registered, so "a" is still unknown after three refused calls
// and the column count stays 0.
TEST(Schema, NullArgumentsChangeNothing) {
    auto schema = NewSchema();
    Core::ErrorCode error;
    EXPECT_FALSE(schema->SetUnit(nullptr, "m", error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of char must not be null!");
    Core::ErrorCode text;
    EXPECT_FALSE(schema->SetUnit("a", nullptr, text.GetAddressOf()));
    Core::ErrorCode value;
    EXPECT_FALSE(schema->SetDefaultValue("a", nullptr, value.GetAddressOf()));
    Core::ErrorCode allowed;
    EXPECT_FALSE(schema->AddAllowedValue("a", nullptr, allowed.GetAddressOf()));
    EXPECT_EQ(schema->GetColumnCount(), 0u);
    // The Has methods take no error parameter and answer false for a null name.
    EXPECT_FALSE(schema->HasUnit(nullptr));
    EXPECT_FALSE(schema->HasAllowedValues(nullptr));
    Core::ErrorCode getter;
    EXPECT_EQ(schema->GetGroup(nullptr, getter.GetAddressOf()), nullptr);
    EXPECT_EQ(getter.GetCode(), 2);
}

// Unlike a null argument, a value of undefined type is found out only after the name has been
// registered. The failed call leaves a column that has no default value, and callers have to
// reckon with that extra name.
TEST(Schema, UndefinedDefaultValueFailsButRegistersTheName) {
    auto schema = NewSchema();
    // The raw structure is filled by hand because the test needs a type tag that the library
    // refuses as undefined.
    Data::Structures::_VARIANT undefined{};
    undefined.TypeAndKind = 40;
    Core::ErrorCode error;
    EXPECT_FALSE(schema->SetDefaultValue("x", &undefined, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(),
              "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!");
    EXPECT_EQ(schema->GetColumnCount(), 1u);
    EXPECT_FALSE(schema->HasDefaultValue("x"));
}

// Goes through adding, replacing, emptying and reading lists, on one column for the most part, so
// each step starts from the list the previous one left.
TEST(Schema, AllowedValueLists) {
    auto schema = NewSchema();
    AddColumn(schema.GetRaw(), "use", 19);
    Core::ErrorCode error;
    ASSERT_TRUE(schema->AddAllowedValue("use", NewAllowedValue(Variant::FromString("r"), "Residential").GetRaw(),
                                        error.GetAddressOf()));
    ASSERT_TRUE(schema->AddAllowedValue("use", NewAllowedValue(Variant::FromString("c"), "Commercial").GetRaw(),
                                        error.GetAddressOf()));
    EXPECT_EQ(AllowedTexts(schema.GetRaw(), "use"), (std::vector<std::string>{"Residential", "Commercial"}));

    // A list with an element of another kind fails and leaves the column's list empty.
    Core::Ptr<IObjectList> mixed;
    ASSERT_TRUE(Data_CreateObjectList(mixed.GetAddressOf()));
    // A valid element comes first, so the failure on the second one shows that elements already
    // taken over are dropped too.
    mixed->Add(NewAllowedValue(Variant(1), "one").GetRaw());
    Core::Ptr<IObjectList> other;
    ASSERT_TRUE(Data_CreateObjectList(other.GetAddressOf()));
    mixed->Add(other.GetRaw());
    Core::ErrorCode refused;
    // There is no way back to the old list: "Residential" and "Commercial" are gone after the
    // failure, and "one" is not kept either.
    EXPECT_FALSE(schema->SetAllowedValues("use", mixed.GetRaw(), refused.GetAddressOf()));
    EXPECT_NE(refused.GetMessage().find("Cannot cast to desired interface"), std::string::npos);
    EXPECT_TRUE(AllowedTexts(schema.GetRaw(), "use").empty());

    Core::Ptr<IObjectList> good;
    ASSERT_TRUE(Data_CreateObjectList(good.GetAddressOf()));
    good->Add(NewAllowedValue(Variant(2), "two").GetRaw());
    ASSERT_TRUE(schema->SetAllowedValues("use", good.GetRaw(), error.GetAddressOf()));
    EXPECT_EQ(AllowedTexts(schema.GetRaw(), "use"), (std::vector<std::string>{"two"}));
    // A null list is accepted and empties the column's list, whereas AddAllowedValue refuses a
    // null value.
    ASSERT_TRUE(schema->SetAllowedValues("use", nullptr, error.GetAddressOf()));
    EXPECT_TRUE(AllowedTexts(schema.GetRaw(), "use").empty());

    // Clearing works on an unknown name too and gives it an empty list, after which
    // HasAllowedValues is true.
    ASSERT_TRUE(schema->ClearAllowedValues("fresh", error.GetAddressOf()));
    EXPECT_TRUE(schema->HasAllowedValues("fresh"));
    Core::ErrorCode missing;
    Core::Ptr<IObjectList> none;
    // Reading an unknown column is an error and not an empty list.
    EXPECT_FALSE(schema->GetAllowedValues("absent", none.GetAddressOf(), missing.GetAddressOf()));
    EXPECT_EQ(missing.GetMessage(), MissingKey);
}

// A column without a nullable entry reads as false with no error, where width, unit and allowed
// values report a missing key.
TEST(Schema, NullableIsFalseUntilSet) {
    auto schema = NewSchema();
    Core::ErrorCode error;
    EXPECT_FALSE(schema->GetNullable("never", error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    ASSERT_TRUE(schema->SetNullable("n", true, error.GetAddressOf()));
    EXPECT_TRUE(schema->GetNullable("n", error.GetAddressOf()));
}

// One clone gets a UUID of its own, the other keeps that of its source. Title, description,
// version, identifier column, column order and expressions are compared with the source's.
TEST(Schema, CloneCopiesEverythingButTheIdentifier) {
    auto schema = NewSchema("T", "D");
    schema->SetVersion(7);
    AddColumn(schema.GetRaw(), "fid", 5);
    AddColumn(schema.GetRaw(), "use", 19);
    Core::ErrorCode error;
    ASSERT_TRUE(schema->SetUpdateExpression("use", "Upper(use)", error.GetAddressOf()));
    ASSERT_TRUE(schema->AddAllowedValue("use", NewAllowedValue(Variant::FromString("r"), "R").GetRaw(),
                                        error.GetAddressOf()));

    const _UUID other = UuidOf("11111111-2222-3333-4444-555555555555");
    Core::Ptr<ISchema> copy;
    ASSERT_TRUE(schema->Clone(&other, copy.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    EXPECT_STREQ(copy->GetTitle(), "T");
    EXPECT_STREQ(copy->GetDescription(), "D");
    EXPECT_EQ(copy->GetVersion(), 7);
    EXPECT_STREQ(copy->GetIdentifierColumn(), "fid");
    EXPECT_EQ(ColumnNames(copy.GetRaw()), (std::vector<std::string>{"fid", "use"}));
    EXPECT_STREQ(copy->GetUpdateExpression("use", error.GetAddressOf()), "Upper(use)");
    _UUID uuid{};
    ASSERT_TRUE(copy->GetUuid(&uuid, error.GetAddressOf()));
    EXPECT_EQ(Data::Uuid(uuid), Data::Uuid(other));

    // Adding to the copy must not reach the source, so the two need separate lists: the copy ends
    // with R and C, the source with R alone.
    ASSERT_TRUE(copy->AddAllowedValue("use", NewAllowedValue(Variant::FromString("c"), "C").GetRaw(),
                                      error.GetAddressOf()));
    EXPECT_EQ(AllowedTexts(copy.GetRaw(), "use"), (std::vector<std::string>{"R", "C"}));
    EXPECT_EQ(AllowedTexts(schema.GetRaw(), "use"), (std::vector<std::string>{"R"}));

    // The overload without a UUID keeps the one of the source.
    Core::Ptr<ISchema> same;
    ASSERT_TRUE(schema->Clone(same.GetAddressOf(), error.GetAddressOf()));
    ASSERT_TRUE(same->GetUuid(&uuid, error.GetAddressOf()));
    EXPECT_EQ(Data::Uuid(uuid).ToString(), "0b9f3c2e-4a1d-4e8b-9c55-2f1e7a6d3b10");

    Core::ErrorCode refused;
    Core::Ptr<ISchema> none;
    // A null UUID is refused and is not read as a wish to keep the old one; the other overload is
    // there for that.
    EXPECT_FALSE(schema->Clone(nullptr, none.GetAddressOf(), refused.GetAddressOf()));
    EXPECT_EQ(refused.GetCode(), 2);
}

// Dates, arrays and JSON documents are objects behind a variant, so copying the variant alone
// would leave both schemas with the same object. Each part changes a value taken from the copy and
// then reads the source.
TEST(Schema, CloneSharesNoChangeableValue) {
    auto schema = NewSchema();
    AddColumn(schema.GetRaw(), "when", 20);
    AddColumn(schema.GetRaw(), "data", 18);
    AddColumn(schema.GetRaw(), "meta", 21);
    Core::Ptr<Data::Interfaces::IDateTime> day;
    ASSERT_TRUE(Data_CreateDateTimeFromPosixTime(0, day.GetAddressOf()));
    Core::ErrorCode error;
    // The test keeps day, the date given to the source schema, so that it can be checked directly
    // at the end.
    ASSERT_TRUE(schema->AddAllowedValue("when", NewAllowedValue(Variant(day), "epoch").GetRaw(),
                                        error.GetAddressOf()));

    Core::Ptr<ISchema> copy;
    ASSERT_TRUE(schema->Clone(copy.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();

    Variant copiedDate = DefaultOf(copy.GetRaw(), "when");
    copiedDate.GetDateTime()->SetYear(2001);
    // The source still has the default of POSIX time 0, which falls in 1970; a shared object would
    // now say 2001.
    EXPECT_EQ(DefaultOf(schema.GetRaw(), "when").GetDateTime()->GetYear(), 1970);

    Variant copiedArray = DefaultOf(copy.GetRaw(), "data");
    const std::uint8_t byte = 7;
    copiedArray.ToArray().GetInterface()->Append(&byte, 1);
    EXPECT_EQ(DefaultOf(schema.GetRaw(), "data").ToArray().GetInterface()->GetSize(), 0u);

    Variant copiedJson = DefaultOf(copy.GetRaw(), "meta");
    copiedJson.GetJsonDocument()->SetText("[1]", 3);
    EXPECT_EQ(DefaultOf(schema.GetRaw(), "meta").ToString(), "{}");
    // Confirms that the change took effect; without it, the check above would also pass if SetText
    // had done nothing.
    EXPECT_EQ(copiedJson.ToString(), "[1]");

    Core::Ptr<IObjectList> list;
    ASSERT_TRUE(copy->GetAllowedValues("when", list.GetAddressOf(), error.GetAddressOf()));
    Variant allowedDate;
    // The clone has to go two levels deep here, through the list to the value inside its element.
    Core::PtrCast<IAllowedValue>(list->GetAt(0))->GetValue(&allowedDate);
    allowedDate.GetDateTime()->SetYear(1999);
    EXPECT_EQ(day->GetYear(), 1970);
}

// Null out parameters give a failed call with an error, even on a schema without columns.
TEST(Schema, GettersWithErrorOutParameterChecks) {
    auto schema = NewSchema();
    Core::ErrorCode error;
    EXPECT_FALSE(schema->GetColumnNames(nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    Core::ErrorCode uuid;
    EXPECT_FALSE(schema->GetUuid(nullptr, uuid.GetAddressOf()));
    EXPECT_EQ(uuid.GetMessage(), "Pointer of " + Core::TypeName<_UUID>() + " must not be null!");
}
