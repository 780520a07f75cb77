// The property set: registration, typed storing, reading, editing and cloning,
// and its factory.

#include <Data/Exports.h>
#include <Data/ExportsProperties.h>
#include <Data/Interfaces/IProperties1.h>
#include <Data/Variant.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes its allocator holds for the program.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Data::Variant;
using Data::Interfaces::IProperties;
using Data::Interfaces::IProperties1;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;

namespace {

// The property interface takes type codes as plain 32-bit integers, which also lets tests pass
// codes outside the enumeration, such as 0x10004.
constexpr std::int32_t Code(ValueType type) { return static_cast<std::int32_t>(type); }

// The message of the error an operation reports, which has code 2; the empty text for none.
template <class F>
std::string OperationErrorOf(F&& call) {
    // Starting at 2 lets the check below hold for a call that reports no error and leaves the code
    // alone, while an error with another code fails the test.
    std::int32_t code = 2;
    std::string message = ZrTesting::ErrorCodeOf(call, &code);
    EXPECT_EQ(2, code);
    return message;
}

// Gives each test a new, empty set, seen through two interfaces, and helpers that turn error
// objects into plain strings. An empty string means success throughout, so tests compare whole
// messages and a changed wording fails them.
class PropertiesTest : public testing::Test {
protected:
    void SetUp() override {
        Core::Ptr<Core::IErrorCode> error;
        ASSERT_TRUE(Data_CreateProperties(set.GetAddressOf(), error.GetAddressOf()));
        ASSERT_TRUE(error.IsEmpty());
        // This is a second counted pointer to the same object, not another set. The fixture's set
        // is therefore held twice, and tests that need a set with one holder work on clones.
        edit = set.Cast<IProperties1>();
    }

    // Registers a property and expects success. Each one gets the description "description", and
    // "c" and "i" as its types unless given, and later tests rely on those texts.
    void Register(const char* name, ValueType type, bool required = false, const char* classType = "c",
                  const char* interfaceType = "i") {
        EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) {
                      return set->RegisterProperty(name, "description", Code(type), classType, interfaceType, required, e);
                  }));
    }

    // Returns the error text without judging it, so the caller has to compare it, also when the
    // store should succeed.
    std::string Set(const char* name, const Variant& value) {
        return OperationErrorOf([&](Core::IErrorCode** e) { return set->SetValue(name, &value, e); });
    }

    // Reads a value and expects no error. With raw set it uses GetRawValue, which also answers for
    // a required property that has no value yet, where GetValue reports an error.
    Variant Get(const char* name, bool raw = false) {
        Variant value;
        const std::string error = OperationErrorOf([&](Core::IErrorCode** e) {
            return raw ? set->GetRawValue(name, &value, e) : set->GetValue(name, &value, e);
        });
        EXPECT_EQ("", error);
        return value;
    }

    // Collects the names in the order the set lists them, since several tests check that order. It
    // takes the set as a parameter so that it works on clones too.
    static std::vector<std::string> Names(IProperties* properties) {
        Core::Ptr<Data::Interfaces::IVariantList> list;
        EXPECT_EQ("",
                  OperationErrorOf([&](Core::IErrorCode** e) { return properties->GetNames(list.GetAddressOf(), e); }));
        std::vector<std::string> names;
        // The test of the list pointer keeps a failed GetNames from becoming a null access; the
        // failure is already recorded and the result is just empty.
        for (std::size_t i = 0; list && i < list->GetCount(); ++i) {
            Variant name;
            list->GetAt(i, &name);
            names.push_back(name.GetString());
        }
        return names;
    }

    std::string Text(std::function<bool(Data::Interfaces::IString**, Core::IErrorCode**)> getter) {
        Core::Ptr<Data::Interfaces::IString> text;
        EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return getter(text.GetAddressOf(), e); }));
        return text ? std::string(text->GetUtf8(), text->GetLength()) : std::string("<none>");
    }

    Core::Ptr<IProperties> set;
    Core::Ptr<IProperties1> edit;
};

} // namespace

// A null address and an occupied pointer are both refused with their own message, while the error
// address itself may be null.
TEST(PropertiesFactory, OutParameterChecks) {
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(Data_CreateProperties(nullptr, error.GetAddressOf()));
    ASSERT_TRUE(error);
    EXPECT_EQ(2, error->GetCode());
    EXPECT_STREQ("Pointer to a pointer of struct Data::Interfaces::IProperties must not be null! Address of return "
                 "must be specified!",
                 error->GetMessage());

    Core::Ptr<IProperties> first;
    ASSERT_TRUE(Data_CreateProperties(first.GetAddressOf(), nullptr));
    // A plain copy of the pointer without a reference of its own. The refused call has to leave it
    // alone, or the object it names would be lost to the caller.
    IProperties* occupied = first.GetRaw();
    // Emptied so that the message checked below can only come from the second call.
    error = nullptr;
    EXPECT_FALSE(Data_CreateProperties(&occupied, error.GetAddressOf()));
    EXPECT_EQ(first.GetRaw(), occupied);
    ASSERT_TRUE(error);
    EXPECT_STREQ("Pointer of struct Data::Interfaces::IProperties must be null in order to avoid memory leaks!",
                 error->GetMessage());

    // Handed out as IProperties; the editing operations are one cast away.
    EXPECT_NE(nullptr, dynamic_cast<IProperties1*>(first.GetRaw()));
}

TEST_F(PropertiesTest, NamesMatchWithoutCaseAndKeepTheirSpelling) {
    EXPECT_TRUE(Names(set.GetRaw()).empty());
    EXPECT_FALSE(set->Exists("Speed"));
    EXPECT_FALSE(set->Exists(nullptr));

    Register("Speed", ValueType::Double);
    EXPECT_TRUE(set->Exists("speed"));
    EXPECT_TRUE(set->Exists("SPEED"));
    // Only case is ignored: a trailing space makes another name.
    EXPECT_FALSE(set->Exists("Speed "));
    // The listing shows the spelling from registration, while the message below repeats the
    // spelling of the call, SPEED.
    EXPECT_EQ(std::vector<std::string>{"Speed"}, Names(set.GetRaw()));
    EXPECT_EQ("Property SPEED is already registered!!", OperationErrorOf([&](Core::IErrorCode** e) {
                  return set->RegisterProperty("SPEED", "", Code(ValueType::Int32), "", "", false, e);
              }));

    // Only ASCII letters fold.
    Register("\xC3\x84rger", ValueType::Int32);
    // The two names differ only in the case of a letter outside ASCII, and they count as different
    // properties.
    EXPECT_FALSE(set->Exists("\xC3\xA4rger"));
}

TEST_F(PropertiesTest, RegistrationRefusesUnsupportedTypes) {
    // The stored code has a meaning only for accepted types; refused rows carry 0 there.
    struct TypeCase {
        std::int32_t valueType;
        bool accepted;
        std::int32_t stored;
    };
    // Codes 3 to 26 mark the ends of the accepted range. Only the low 16 bits decide: 0x10004 is
    // accepted and stored as 4, and 0x1001B is refused because its low part is 27.
    const std::vector<TypeCase> cases = {
        {0, false, 0},  {1, false, 0},  {2, false, 0},  {27, false, 0},       {-1, false, 0},
        {3, true, 3},   {16, true, 16}, {26, true, 26}, {0x10004, true, 4},   {0x1001B, false, 0},
    };
    int index = 0;
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.valueType);
        // Appended rather than concatenated: g++ 12 warns falsely about "p" + std::string.
        std::string name = std::to_string(index++);
        name.insert(0, 1, 'p');
        const std::string error = OperationErrorOf([&](Core::IErrorCode** e) {
            return set->RegisterProperty(name.c_str(), "", c.valueType, "", "", false, e);
        });
        if (c.accepted) {
            EXPECT_EQ("", error);
            EXPECT_EQ(c.stored, set->GetValueType(name.c_str(), nullptr));
        } else {
            // The message shows the code as passed in, upper bits included, so 0x1001B appears as
            // 65563 and not as 27.
            EXPECT_EQ("Unsupported variantValueType (" + std::to_string(c.valueType) +
                          ")! Use valid value from Structures::ValueType which is not null, unknown, invalid or "
                          "reserved!",
                      error);
            // A refused registration must not leave a half-made entry under the name.
            EXPECT_FALSE(set->Exists(name.c_str()));
        }
    }
}

// Some calls have several faults at once, and the expected message tells which check comes first.
// Callers see these texts, so reordering the checks changes behaviour.
TEST_F(PropertiesTest, NullArgumentsAreRefusedInOrder) {
    const std::string noText = "Pointer of char must not be null!";
    const std::string noValue = "Pointer of struct Data::Structures::_VARIANT must not be null!";
    Register("p", ValueType::Int32);
    Variant value(std::int32_t{1});
    Variant out;
    // With both name and value null, SetValue complains about the name. With an unknown name and a
    // null value it complains about the value, so arguments are checked before the lookup.
    // RegisterProperty looks at its texts before the type, since type 0 with a null description
    // still gives the text message.
    const std::vector<std::pair<std::string, std::function<bool(Core::IErrorCode**)>>> cases = {
        {noText, [&](Core::IErrorCode** e) { return set->SetValue(nullptr, nullptr, e); }},
        {noValue, [&](Core::IErrorCode** e) { return set->SetValue("missing", nullptr, e); }},
        {noValue, [&](Core::IErrorCode** e) { return set->GetValue("missing", nullptr, e); }},
        {noValue, [&](Core::IErrorCode** e) { return set->SetRawValue("p", nullptr, e); }},
        {noText, [&](Core::IErrorCode** e) { return set->GetRawValue(nullptr, &out, e); }},
        {noText, [&](Core::IErrorCode** e) { return set->RegisterProperty(nullptr, nullptr, 0, "", "", false, e); }},
        {noText, [&](Core::IErrorCode** e) { return set->RegisterProperty("q", nullptr, 0, "", "", false, e); }},
        {noText, [&](Core::IErrorCode** e) { return set->RegisterProperty("q", "", 4, nullptr, "", false, e); }},
        {noText, [&](Core::IErrorCode** e) { return set->RegisterProperty("q", "", 4, "", nullptr, false, e); }},
        {noText, [&](Core::IErrorCode** e) { return edit->Rename("p", nullptr, e); }},
        {noText, [&](Core::IErrorCode** e) { return edit->SetType("p", 4, "", nullptr, e); }},
        {noText, [&](Core::IErrorCode** e) { return edit->SetRequired(nullptr, true, e); }},
        {"Pointer to a pointer of struct Data::Interfaces::IString must not be null! Address of return must be "
         "specified!",
         [&](Core::IErrorCode** e) { return set->GetClassType("missing", nullptr, e); }},
        {"Pointer to a pointer of struct Data::Interfaces::IVariantList must not be null! Address of return must be "
         "specified!",
         [&](Core::IErrorCode** e) { return set->GetNames(nullptr, e); }},
        {"Pointer to a pointer of struct Data::Interfaces::IProperties must not be null! Address of return must be "
         "specified!",
         [&](Core::IErrorCode** e) { return set->Clone(nullptr, e); }},
    };
    // Each call gets an error pointer of its own, so a message cannot be left over from the call
    // before.
    for (const auto& [expected, call] : cases) {
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(call(error.GetAddressOf()));
        ASSERT_TRUE(error) << expected;
        EXPECT_EQ(expected, error->GetMessage());
    }
    // None of the refused calls registered "q" or renamed "p".
    EXPECT_EQ(std::vector<std::string>{"p"}, Names(set.GetRaw()));
}

// There are three wordings for an unknown name, differing in the tail and the exclamation marks:
// one for reading and storing, one for Rename and Remove, one for the attribute setters. They are
// compared exactly, so merging them would break this test.
TEST_F(PropertiesTest, UnregisteredNamesNameTheOperation) {
    const std::string current = "Property X does not exists in the current implementation!";
    Variant value;
    Core::Ptr<Data::Interfaces::IString> text;
    // GetValueType returns a number and 0 on failure, so its row compares with 0 to fit the same
    // true-or-false shape. IsRequired reports failure as false, which is also a valid answer, so
    // only the error tells the two apart.
    const std::vector<std::pair<std::string, std::function<bool(Core::IErrorCode**)>>> cases = {
        {current, [&](Core::IErrorCode** e) { return set->SetValue("X", &value, e); }},
        {current, [&](Core::IErrorCode** e) { return set->GetValue("X", &value, e); }},
        {current, [&](Core::IErrorCode** e) { return set->GetRawValue("X", &value, e); }},
        {current, [&](Core::IErrorCode** e) { return set->SetRawValue("X", &value, e); }},
        {current, [&](Core::IErrorCode** e) { return set->GetDescription("X", text.GetAddressOf(), e); }},
        {current, [&](Core::IErrorCode** e) { return set->GetClassType("X", text.GetAddressOf(), e); }},
        {current, [&](Core::IErrorCode** e) { return set->GetInterfaceType("X", text.GetAddressOf(), e); }},
        {current, [&](Core::IErrorCode** e) { return set->GetValueType("X", e) != 0; }},
        {current, [&](Core::IErrorCode** e) { return set->IsRequired("X", e); }},
        {"Property X does not exists!!", [&](Core::IErrorCode** e) { return edit->Rename("X", "Y", e); }},
        {"Property X does not exists!!", [&](Core::IErrorCode** e) { return edit->Remove("X", e); }},
        {"Property X does not exists", [&](Core::IErrorCode** e) { return edit->SetDescription("X", "d", e); }},
        {"Property X does not exists", [&](Core::IErrorCode** e) { return edit->SetType("X", 4, "", "", e); }},
        {"Property X does not exists", [&](Core::IErrorCode** e) { return edit->SetRequired("X", true, e); }},
    };
    for (const auto& [expected, call] : cases) {
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(call(error.GetAddressOf()));
        ASSERT_TRUE(error) << expected;
        EXPECT_EQ(expected, error->GetMessage());
        // The three text getters share this pointer, and a failed one must leave it empty.
        EXPECT_TRUE(text.IsEmpty());
    }
}

TEST_F(PropertiesTest, NewPropertiesHoldNull) {
    Register("Optional", ValueType::Int32);
    Register("Required", ValueType::Int32, true);
    EXPECT_EQ(ValueType::Null, Get("Optional").GetType());
    // The raw read hands out the null of a required property, while GetValue below refuses it. An
    // optional property gives its null through both.
    EXPECT_EQ(ValueType::Null, Get("Required", true).GetType());
    Variant value;
    EXPECT_EQ("Property Required does not have its value set which is required!",
              OperationErrorOf([&](Core::IErrorCode** e) { return set->GetValue("Required", &value, e); }));
    // The attribute lookup ignores case like the others, and a null error address is accepted.
    EXPECT_TRUE(set->IsRequired("required", nullptr));
    EXPECT_FALSE(set->IsRequired("optional", nullptr));
}

// A store goes through two stages with different messages: first the value's type must be
// compatible with the property's, then the value is converted. The property types are chosen so
// that each stage fails at least once.
TEST_F(PropertiesTest, SetValueChecksAndConverts) {
    Register("D", ValueType::Double);
    Register("P", ValueType::Int32);
    Register("R", ValueType::Int32, true);
    Register("U", ValueType::Uuid);
    Register("O", ValueType::IObject);
    Register("S", ValueType::String, true);

    // The integer is converted on storing, so reading gives a Double and not the Int32 that went
    // in.
    EXPECT_EQ("", Set("D", Variant(std::int32_t{42})));
    Variant stored = Get("D");
    EXPECT_EQ(ValueType::Double, stored.GetType());
    EXPECT_EQ(42.0, stored.ToDouble());

    // The fraction is cut off, not rounded: 2.9 is stored as 2.
    EXPECT_EQ("", Set("P", Variant(2.9)));
    EXPECT_EQ(2, Get("P").ToInt32());
    // Strings are not parsed into numbers, even when the text is one. The message quotes the
    // value, the property and the expected type.
    EXPECT_EQ("Type String of the input value 42 is not compatible with property P which expects value type of Int32",
              Set("P", Variant::FromString("42")));
    // An Int64 passes the compatibility check for a Uuid property and fails in the conversion,
    // hence the other message.
    EXPECT_EQ("Not supported!", Set("U", Variant(std::int64_t{7})));
    // A failed store keeps the value that was there.
    EXPECT_EQ(2, Get("P").ToInt32());
    EXPECT_EQ(ValueType::Null, Get("U").GetType());

    // Storing null empties an optional property. For a required one it is refused below, and the
    // message has two spaces there because a null value prints as nothing.
    EXPECT_EQ("", Set("P", Variant()));
    EXPECT_EQ(ValueType::Null, Get("P").GetType());
    EXPECT_EQ("Type Null of the input value  is not compatible with property R which expects value type of Int32",
              Set("R", Variant()));

    // An empty reference of the property's own type is stored, and then reading fails.
    Data::Structures::_VARIANT emptyString{};
    // The record names String as a reference while its value bytes stay zero, so it refers to no
    // object.
    emptyString.TypeAndKind = Data::Structures::MakeTypeAndKind(ValueType::String, ValueKind::Reference);
    // The store accepts it because its type is String and not Null. GetValue then treats the
    // missing object as an unset required value.
    EXPECT_EQ("", Set("S", Variant(&emptyString)));
    Variant out;
    EXPECT_EQ("Property S does not have its value set which is required!",
              OperationErrorOf([&](Core::IErrorCode** e) { return set->GetValue("S", &out, e); }));

    // Objects pass the type check, but convert only into an IObject property.
    Core::Ptr<Core::IErrorCode> object = Core::MakeError(0, "held");
    Data::Structures::_VARIANT objectValue{};
    objectValue.TypeAndKind = Data::Structures::MakeTypeAndKind(ValueType::IObject, ValueKind::Reference);
    Core::IObject* raw = object.GetRaw();
    // Writes the bare pointer into the record without adding a reference, so the local pointer has
    // to keep the object alive during the calls.
    std::memcpy(objectValue.Value, &raw, sizeof raw);
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return set->SetValue("O", &objectValue, e); }));
    // The property gives back the very object that was stored, not a copy.
    EXPECT_EQ(raw, Get("O").GetObject());
    EXPECT_EQ("Not supported!",
              OperationErrorOf([&](Core::IErrorCode** e) { return set->SetValue("P", &objectValue, e); }));

    // Records with an undefined type code are refused.
    Data::Structures::_VARIANT undefined{};
    undefined.TypeAndKind = 28;
    EXPECT_EQ("Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!",
              OperationErrorOf([&](Core::IErrorCode** e) { return set->SetValue("P", &undefined, e); }));
    // Raw storing skips the match with the property's type but still refuses a record whose own
    // type code is undefined.
    EXPECT_EQ("Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!",
              OperationErrorOf([&](Core::IErrorCode** e) { return set->SetRawValue("P", &undefined, e); }));
}

// A failed store normally quotes the value, which must not happen for properties with a secure
// string type. Their messages show *** in its place.
TEST_F(PropertiesTest, ValuesOfSecretPropertiesStayOutOfMessages) {
    Register("Password", ValueType::IObject, true, "struct Data::SecureString", "struct Data::Interfaces::ISecureString");
    // This property has no class type and spells the interface in lower case, so the interface
    // name alone, in whatever case, is enough to hide the value.
    Register("Token", ValueType::Int32, false, "", "struct data::interfaces::isecurestring");
    Register("Plain", ValueType::Int32);

    const std::string secret = "correct horse battery staple";
    const std::string passwordError = Set("Password", Variant::FromString(secret));
    EXPECT_EQ("Type String of the input value *** is not compatible with property Password which expects value type "
              "of IObject",
              passwordError);
    // Checks just that the text does not appear, whatever else the message says.
    EXPECT_EQ(std::string::npos, Set("Token", Variant::FromString(secret)).find(secret));
    // The counterpart: an ordinary property does quote the value. Without this, the check above
    // would also pass if messages stopped quoting values altogether.
    EXPECT_NE(std::string::npos, Set("Plain", Variant::FromString(secret)).find(secret));
}

TEST_F(PropertiesTest, RawValuesAreStoredAsGiven) {
    Register("P", ValueType::Int32, true);
    // The variant is destroyed when the lambda returns, so the read below shows that the set holds
    // on to the value by itself.
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) {
                  Variant text = Variant::FromString("not a number");
                  return set->SetRawValue("P", &text, e);
              }));
    EXPECT_EQ("not a number", Get("P").GetString());
    // The property keeps its declared type although it now holds a string, so after a raw store
    // the two can differ.
    EXPECT_EQ(ValueType::Int32, static_cast<ValueType>(set->GetValueType("p", nullptr)));

    // Callers keep their own reference to what they store.
    Variant longText = Variant::FromString("a text that is held by a string object");
    // A borrowed pointer, used only to compare identities.
    Core::IObject* object = longText.GetObject();
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return set->SetRawValue("P", &longText, e); }));
    // A raw store shares the string object with the caller and does not duplicate it.
    EXPECT_EQ(object, Get("P").GetObject());
    // Stores the object that is already there. Releasing the old value before taking hold of the
    // new one could go wrong here if no one else held it.
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return set->SetRawValue("P", &longText, e); }));
    EXPECT_EQ(object, longText.GetObject());
}

// The texts of the entries are freed with the last set that holds them.
TEST(PropertiesTexts, GoWithTheLastSetThatHoldsThem) {
#if defined(__SANITIZE_ADDRESS__)
    // The text is 8 MiB, large enough to stand out from other allocations. It is built before the
    // first measurement, so its own buffer is part of the starting count.
    const std::string description(8u << 20, 'd');
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    {
        Core::Ptr<IProperties> set;
        ASSERT_TRUE(Data_CreateProperties(set.GetAddressOf(), nullptr));
        // Two entries get the same description. The bound below asks for one extra copy, so it
        // holds whether the entries share the text or each keep one.
        for (const char* name : {"a", "b"})
            EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) {
                          return set->RegisterProperty(name, description.c_str(), Code(ValueType::Int32), "c", "i",
                                                       false, e);
                      }));
        EXPECT_GE(__sanitizer_get_current_allocated_bytes(), before + description.size());
    }
    // Allows up to 1 MiB of small leftovers, while a description still held would add 8 MiB and
    // fail.
    EXPECT_LT(__sanitizer_get_current_allocated_bytes(), before + (1u << 20));
#else
    // The byte count comes from the sanitizer's runtime, so builds without it have nothing to
    // measure.
    GTEST_SKIP() << "counts the address sanitizer's allocated bytes";
#endif
}

TEST_F(PropertiesTest, RenameAndRemoveKeepTheOrder) {
    Register("a", ValueType::Int32, true, "cls", "ifc");
    Register("b", ValueType::Double);
    Register("c", ValueType::String);
    EXPECT_EQ("", Set("a", Variant(std::int32_t{5})));
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->SetDescription("a", "first", e); }));

    // Changing only the case of a name is refused too, because the new spelling finds the property
    // itself. The message gives the wanted name first and then the old one, both as passed.
    EXPECT_EQ("Property A already exists so a cannot be renamed!!",
              OperationErrorOf([&](Core::IErrorCode** e) { return edit->Rename("a", "A", e); }));
    EXPECT_EQ("Property B already exists so A cannot be renamed!!",
              OperationErrorOf([&](Core::IErrorCode** e) { return edit->Rename("A", "B", e); }));

    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->Rename("A", "d", e); }));
    // A renamed property moves to the end: a, b, c becomes b, c, d. The others keep their order.
    EXPECT_EQ((std::vector<std::string>{"b", "c", "d"}), Names(set.GetRaw()));
    EXPECT_FALSE(set->Exists("a"));
    // Value, type, required flag and all texts travel with the rename, including the description
    // that was edited after registration.
    EXPECT_EQ(5, Get("d").ToInt32());
    EXPECT_EQ(Code(ValueType::Int32), set->GetValueType("d", nullptr));
    EXPECT_TRUE(set->IsRequired("d", nullptr));
    EXPECT_EQ("first", Text([&](auto** t, auto** e) { return set->GetDescription("d", t, e); }));
    EXPECT_EQ("cls", Text([&](auto** t, auto** e) { return set->GetClassType("d", t, e); }));
    EXPECT_EQ("ifc", Text([&](auto** t, auto** e) { return set->GetInterfaceType("d", t, e); }));

    // Remove finds the entry without regard to case and closes the gap without reordering.
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->Remove("C", e); }));
    EXPECT_EQ((std::vector<std::string>{"b", "d"}), Names(set.GetRaw()));
    EXPECT_FALSE(set->Exists("c"));
}

// Random registrations, renames, removals and clears on sets that grow past a few dozen
// entries and shrink again agree with a plain list: names, order, values, case-free lookup.
TEST_F(PropertiesTest, LargeAndSmallSetsAgreeWithAPlainList) {
    // Expected names and values in the order the set should list them. Each branch below applies
    // the same change to this list as to the set.
    std::vector<std::pair<std::string, std::int32_t>> model;
    // A fixed start value makes each run take the same steps, so a failure can be repeated.
    std::uint32_t random = 12345;
    auto next = [&](std::uint32_t bound) {
        // Unsigned arithmetic wraps by definition, so the overflow is intended. The lowest 8 bits
        // are dropped because they repeat quickly in this kind of generator.
        random = random * 1103515245u + 12345u;
        return (random >> 8) % bound;
    };
    // Lowers the names for comparison. The cast to unsigned char is needed because tolower is
    // undefined for negative values other than EOF.
    auto folded = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Searches from the front and gives the index, or -1 if the name is absent. A simple loop is
    // slow but easy to trust as the reference.
    auto find = [&](const std::string& name) {
        for (std::size_t i = 0; i < model.size(); ++i)
            if (folded(model[i].first) == folded(name))
                return static_cast<int>(i);
        return -1;
    };
    std::int32_t serial = 0;
    for (int step = 0; step < 3000; ++step) {
        // Out of 100, 55 choices register, 20 rename, 23 remove and 2 clear. With only 60
        // different keys, names often collide, so the refusals are exercised as well.
        const std::uint32_t choice = next(100);
        std::string name = "Key" + std::to_string(next(60));
        // Half of the names are lowered, so "key17" may have to find an entry spelled "Key17".
        if (next(2) == 0)
            name = folded(name);
        if (choice < 55) {
            const bool known = find(name) >= 0;
            const std::string error = OperationErrorOf([&](Core::IErrorCode** e) {
                return set->RegisterProperty(name.c_str(), "", Code(ValueType::Int32), "", "", false, e);
            });
            EXPECT_EQ(known ? "Property " + name + " is already registered!!" : "", error);
            if (!known) {
                // Each new entry gets the next serial number, so a value that ends up under
                // another name is noticed.
                EXPECT_EQ("", Set(name.c_str(), Variant(++serial)));
                model.emplace_back(name, serial);
            }
        } else if (choice < 75) {
            const std::string target = "key" + std::to_string(next(60));
            const int from = find(name), to = find(target);
            const std::string error =
                OperationErrorOf([&](Core::IErrorCode** e) { return edit->Rename(name.c_str(), target.c_str(), e); });
            // A missing source is reported even when the target is taken, so this check comes
            // first. A target equal to the source falls into the second branch, since it finds
            // itself.
            if (from < 0) {
                EXPECT_EQ("Property " + name + " does not exists!!", error);
            } else if (to >= 0) {
                EXPECT_EQ("Property " + target + " already exists so " + name + " cannot be renamed!!", error);
            } else {
                EXPECT_EQ("", error);
                // Copied, not referenced, because erasing below shifts the elements that a
                // reference would point into.
                auto entry = model[static_cast<std::size_t>(from)];
                model.erase(model.begin() + from);
                // The entry goes to the end with its old value, which is the order a rename gives
                // in the set.
                model.emplace_back(target, entry.second);
            }
        } else if (choice < 98) {
            const int at = find(name);
            const std::string error =
                OperationErrorOf([&](Core::IErrorCode** e) { return edit->Remove(name.c_str(), e); });
            EXPECT_EQ(at < 0 ? "Property " + name + " does not exists!!" : "", error);
            if (at >= 0)
                model.erase(model.begin() + at);
        } else {
            edit->Clear();
            model.clear();
        }
        // The full comparison runs every 50 steps and also whenever the list holds 8 or 9 entries,
        // so growth and shrinking across that step are compared each time.
        if (step % 50 == 0 || model.size() == 9 || model.size() == 8) {
            std::vector<std::string> names;
            for (const auto& entry : model)
                names.push_back(entry.first);
            // Stops at the first difference in names, since later steps would only repeat the
            // failure. The step number tells how far to replay.
            ASSERT_EQ(names, Names(set.GetRaw())) << "step " << step;
            for (const auto& entry : model) {
                // Looks up by the lowered name, while the value below is read with the registered
                // spelling.
                EXPECT_TRUE(set->Exists(folded(entry.first).c_str()));
                EXPECT_EQ(entry.second, Get(entry.first.c_str()).ToInt32());
            }
            // The keys run from 0 to 59, so this one cannot exist and the search has to end
            // without a match.
            EXPECT_FALSE(set->Exists("Key60"));
            // The clone is taken at this size and has to answer lookups by itself, not merely list
            // the same names.
            Core::Ptr<IProperties> copy;
            ASSERT_TRUE(set->Clone(copy.GetAddressOf(), nullptr));
            EXPECT_EQ(names, Names(copy.GetRaw()));
            for (const auto& entry : model)
                EXPECT_TRUE(copy->Exists(entry.first.c_str()));
        }
    }
}

TEST_F(PropertiesTest, AttributesChangeWithoutTouchingTheValue) {
    Register("p", ValueType::Int32);
    EXPECT_EQ("", Set("p", Variant(std::int32_t{9})));

    // A null description is accepted here and stored as an empty text, whereas RegisterProperty
    // refuses null.
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->SetDescription("p", nullptr, e); }));
    EXPECT_EQ("", Text([&](auto** t, auto** e) { return set->GetDescription("p", t, e); }));

    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->SetType("P", 0, "x", "y", e); }));
    // Type 0 turns into IObject in SetType, whereas RegisterProperty refuses 0 as unsupported.
    EXPECT_EQ(Code(ValueType::IObject), set->GetValueType("p", nullptr));
    EXPECT_EQ("x", Text([&](auto** t, auto** e) { return set->GetClassType("p", t, e); }));
    EXPECT_EQ("y", Text([&](auto** t, auto** e) { return set->GetInterfaceType("p", t, e); }));
    // The upper bits are dropped as in registration, so 0x10005 is stored as 5.
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->SetType("p", 0x10005, "x", "y", e); }));
    EXPECT_EQ(Code(ValueType::Int64), set->GetValueType("p", nullptr));
    // Changing the type does not convert the stored value, which remains an Int32 in a property
    // now declared Int64.
    EXPECT_EQ(ValueType::Int32, Get("p").GetType());

    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->SetRequired("p", true, e); }));
    EXPECT_TRUE(set->IsRequired("p", nullptr));

    // An occupied text out-parameter is refused and left alone.
    Core::Ptr<Data::Interfaces::IString> occupied;
    Data_CreateString(occupied.GetAddressOf());
    // Borrowed from the pointer above. The refused getter must not overwrite it.
    Data::Interfaces::IString* slot = occupied.GetRaw();
    EXPECT_EQ("Pointer of struct Data::Interfaces::IString must be null in order to avoid memory leaks!",
              OperationErrorOf([&](Core::IErrorCode** e) { return set->GetDescription("p", &slot, e); }));
    EXPECT_EQ(occupied.GetRaw(), slot);

    // Failed reads give their failure values.
    EXPECT_EQ(0, set->GetValueType("missing", nullptr));
    EXPECT_FALSE(set->IsRequired("missing", nullptr));
}

// Properties registered with the same texts, here and in a clone, each keep their own when
// one of them is edited.
TEST_F(PropertiesTest, EditingTheTextsOfOnePropertyLeavesTheOthers) {
    Register("a", ValueType::String, false, "Data::String", "IString");
    Register("b", ValueType::String, false, "Data::String", "IString");
    Core::Ptr<IProperties> copy;
    // The clone is taken before the edits, so texts that were shared would show each change here
    // as well.
    ASSERT_TRUE(set->Clone(copy.GetAddressOf(), nullptr));
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->SetDescription("a", "changed", e); }));
    // Sets the class type and clears the interface type of b, and must leave its description and
    // the types of a as they were.
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->SetType("b", 0, "x", "", e); }));
    EXPECT_EQ("changed", Text([&](auto** t, auto** e) { return set->GetDescription("a", t, e); }));
    EXPECT_EQ("Data::String", Text([&](auto** t, auto** e) { return set->GetClassType("a", t, e); }));
    EXPECT_EQ("description", Text([&](auto** t, auto** e) { return set->GetDescription("b", t, e); }));
    EXPECT_EQ("x", Text([&](auto** t, auto** e) { return set->GetClassType("b", t, e); }));
    EXPECT_EQ("", Text([&](auto** t, auto** e) { return set->GetInterfaceType("b", t, e); }));
    // Both entries of the clone are read after both edits in the source, so an edit that reached
    // either one would be seen.
    for (const char* name : {"a", "b"}) {
        EXPECT_EQ("description", Text([&](auto** t, auto** e) { return copy->GetDescription(name, t, e); }));
        EXPECT_EQ("Data::String", Text([&](auto** t, auto** e) { return copy->GetClassType(name, t, e); }));
        EXPECT_EQ("IString", Text([&](auto** t, auto** e) { return copy->GetInterfaceType(name, t, e); }));
    }
    // An empty text is a valid new description and must clear only that one, not the types beside
    // it.
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return edit->SetDescription("a", "", e); }));
    EXPECT_EQ("", Text([&](auto** t, auto** e) { return set->GetDescription("a", t, e); }));
    EXPECT_EQ("IString", Text([&](auto** t, auto** e) { return set->GetInterfaceType("a", t, e); }));
}

TEST_F(PropertiesTest, ClearEmptiesTheSet) {
    Register("a", ValueType::Int32);
    Register("b", ValueType::String);
    // Gives one entry an object to hold, so that clearing has more to release than plain numbers.
    EXPECT_EQ("", Set("b", Variant::FromString("a text that is held by a string object")));
    EXPECT_TRUE(edit->Clear());
    EXPECT_TRUE(Names(set.GetRaw()).empty());
    EXPECT_FALSE(set->Exists("a"));
    // The name is free again after clearing and may come back with another type, with no trace of
    // the old Int32.
    Register("a", ValueType::Double);
    EXPECT_EQ(Code(ValueType::Double), set->GetValueType("a", nullptr));
}

TEST_F(PropertiesTest, ClonesDoNotShareChangeableValues) {
    // The properties cover a plain number, four kinds of objects whose content can matter to a
    // clone, and an error object.
    Register("count", ValueType::Int32, true, "i32", "i32");
    Register("when", ValueType::DateTime);
    Register("bytes", ValueType::Array);
    Register("doc", ValueType::JsonDocument);
    Register("text", ValueType::String);
    Register("error", ValueType::ErrorCode);

    Core::Ptr<Data::Interfaces::IDateTime> when;
    // 86400 seconds is exactly one day after the epoch, a value that is easy to recognise after a
    // day is added later.
    ASSERT_TRUE(Data_CreateDateTimeFromPosixTime(86400, when.GetAddressOf()));
    Core::Ptr<Data::Interfaces::IArray> bytes;
    ASSERT_TRUE(Data_CreateArray(bytes.GetAddressOf()));
    const std::uint16_t words[3] = {1, 2, 3};
    // Assigned as three elements of two bytes, so the clone has to carry over the element size as
    // well as the bytes.
    bytes->Assign(words, sizeof words[0], 3);
    Core::Ptr<Data::Interfaces::IJsonDocument> doc;
    ASSERT_TRUE(Data_CreateJsonDocument(doc.GetAddressOf()));
    // 7 is the length of the text in bytes, without the terminating zero.
    doc->SetText("{\"a\":1}", 7);
    Core::Ptr<Core::IErrorCode> error = Core::MakeError(0, "kept");

    EXPECT_EQ("", Set("count", Variant(std::int32_t{1})));
    EXPECT_EQ("", Set("when", Variant(when)));
    EXPECT_EQ("", Set("bytes", Variant(bytes)));
    EXPECT_EQ("", Set("doc", Variant(doc)));
    EXPECT_EQ("", Set("text", Variant::FromString("a text that is held by a string object")));
    EXPECT_EQ("", Set("error", Variant::FromErrorCode(error)));

    Core::Ptr<IProperties> copy;
    ASSERT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) { return set->Clone(copy.GetAddressOf(), e); }));
    EXPECT_EQ(Names(set.GetRaw()), Names(copy.GetRaw()));
    EXPECT_TRUE(copy->IsRequired("count", nullptr));
    EXPECT_EQ(Code(ValueType::Int32), copy->GetValueType("count", nullptr));

    // Reads from the clone, in contrast to Get, which reads from the fixture's set.
    auto copied = [&](const char* name) {
        Variant value;
        EXPECT_TRUE(copy->GetValue(name, &value, nullptr));
        return value;
    };
    // Changeable objects are duplicated with the same content.
    for (const char* name : {"when", "bytes", "doc", "text"}) {
        SCOPED_TRACE(name);
        Variant original = Get(name);
        Variant duplicate = copied(name);
        EXPECT_EQ(original.GetType(), duplicate.GetType());
        EXPECT_EQ(ValueKind::Reference, duplicate.GetKind());
        // Different objects show that a real duplicate was made. The comparison below then shows
        // that its content is equal.
        EXPECT_NE(original.GetObject(), duplicate.GetObject());
        // Arrays are left out of the comparison by value; their bytes, count and element size are
        // checked after the loop.
        if (original.GetType() != ValueType::Array) {
            EXPECT_TRUE(original == duplicate);
        }
    }
    Variant duplicateBytes = copied("bytes");
    EXPECT_EQ(0, std::memcmp(words, duplicateBytes.ToArray().GetData(), sizeof words));
    EXPECT_EQ(3u, duplicateBytes.ToArray().GetCount());
    EXPECT_EQ(2u, duplicateBytes.ToArray().GetElementSize());
    // An error object never changes and stays shared.
    EXPECT_EQ(static_cast<Core::IObject*>(error.GetRaw()), copied("error").GetObject());

    // Changes on either side stay there.
    when->AddDays(1);
    const std::uint16_t other = 9;
    bytes->Write(0, &other, sizeof other);
    // The source's date has moved on by a day to 172800, so a shared object would show that number
    // here.
    EXPECT_EQ(86400, copied("when").GetDateTime()->ToPosixTime());
    // The first element was overwritten with 9 through the caller's array, and the clone still has
    // 1.
    EXPECT_EQ(1, static_cast<const std::uint16_t*>(duplicateBytes.ToArray().GetData())[0]);
    // The opposite direction: a store into the clone must leave the 1 in the source.
    EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) {
                  Variant two(std::int32_t{2});
                  return copy->SetValue("count", &two, e);
              }));
    EXPECT_EQ(1, Get("count").ToInt32());
}

namespace {

// Every name of a set with all its attributes and its value, one line each.
std::string Describe(IProperties* properties) {
    Core::Ptr<Data::Interfaces::IVariantList> names;
    // A fixed text for the failure makes it visible when two descriptions are compared.
    if (!properties->GetNames(names.GetAddressOf(), nullptr))
        return "<no names>";
    std::string text;
    for (std::size_t i = 0; i < names->GetCount(); ++i) {
        Variant item;
        names->GetAt(i, &item);
        const std::string name = item.GetString();
        // Takes a getter as a pointer to member, so the three texts are read by the same code. A
        // text that cannot be read becomes empty.
        const auto textOf =
            [&](bool (IProperties::*get)(const char*, Data::Interfaces::IString**, Core::IErrorCode**)) {
                Core::Ptr<Data::Interfaces::IString> value;
                (properties->*get)(name.c_str(), value.GetAddressOf(), nullptr);
                return value ? std::string(value->GetUtf8(), value->GetLength()) : std::string();
            };
        // Read raw, because GetValue would refuse a required property without a value and the line
        // would hide the reason.
        Variant value;
        properties->GetRawValue(name.c_str(), &value, nullptr);
        // Two sets with equal descriptions agree in order, spelling, type codes, flags, texts and
        // printed values. Whether they share objects cannot be seen from this text.
        text += name + " " + std::to_string(properties->GetValueType(name.c_str(), nullptr)) + " " +
                (properties->IsRequired(name.c_str(), nullptr) ? "required " : "") +
                textOf(&IProperties::GetDescription) + "/" + textOf(&IProperties::GetClassType) + "/" +
                textOf(&IProperties::GetInterfaceType) + " = " + value.ToString() + "\n";
    }
    return text;
}

// Every kind of change of a set with the entries a, b and s: each returns true.
std::vector<std::pair<const char*, std::function<bool(IProperties1&)>>> Edits() {
    // The tests rely on each change being visible in the output of Describe. They run an edit once
    // per fresh or reset set, because a repeat could fail: a second Rename would find no entry a.
    return {
        {"SetValue",
         [](IProperties1& p) {
             Variant v(std::int32_t{7});
             return p.SetValue("a", &v, nullptr);
         }},
        {"SetRawValue",
         [](IProperties1& p) {
             // Goes through the raw path, which stores without converting, and so checks that this
             // way of writing also separates shared entries.
             Variant v(2.5);
             return p.SetRawValue("b", &v, nullptr);
         }},
        {"SetString",
         [](IProperties1& p) {
             // Brings in a string object, so afterwards the changed set holds a reference and not
             // only plain values.
             Variant v = Variant::FromString("a text long enough for a string object");
             return p.SetValue("s", &v, nullptr);
         }},
        {"SetType", [](IProperties1& p) { return p.SetType("a", Code(ValueType::Int64), "x", "y", nullptr); }},
        {"SetDescription", [](IProperties1& p) { return p.SetDescription("b", "other", nullptr); }},
        {"SetRequired", [](IProperties1& p) { return p.SetRequired("b", true, nullptr); }},
        {"Rename", [](IProperties1& p) { return p.Rename("a", "c", nullptr); }},
        {"Remove", [](IProperties1& p) { return p.Remove("b", nullptr); }},
        {"Clear", [](IProperties1& p) { return p.Clear(); }},
        {"RegisterProperty",
         [](IProperties1& p) {
             // Adds an entry instead of changing one, so the other sets must not grow with it.
             return p.RegisterProperty("d", "new", Code(ValueType::Double), "", "", false, nullptr);
         }},
    };
}

} // namespace

// A clone of plain values may share the source's entries; whichever side changes
// afterwards, by any operation, the other keeps what it had.
TEST_F(PropertiesTest, ClonesOfPlainValuesStayApartWhicheverSideChanges) {
    // The fixture's set stays untouched as the common origin, and each edit is tried on both sides
    // of a new pair. A write that forgets to separate shared entries shows up as a change in one
    // of the other sets.
    const auto edits = Edits();
    Register("a", ValueType::Int32, true, "i32", "i32");
    Register("b", ValueType::Double);
    Register("s", ValueType::String);
    EXPECT_EQ("", Set("a", Variant(std::int32_t{1})));
    const std::string before = Describe(set.GetRaw());
    // The loop's edit hides the fixture's pointer of the same name within this block.
    for (const auto& [name, edit] : edits) {
        for (const bool onClone : {false, true}) {
            SCOPED_TRACE(std::string(name) + (onClone ? " on the clone" : " on the source"));
            Core::Ptr<IProperties> source;
            ASSERT_TRUE(set->Clone(source.GetAddressOf(), nullptr));
            Core::Ptr<IProperties> copy;
            ASSERT_TRUE(source->Clone(copy.GetAddressOf(), nullptr));
            // A clone of the clone shares the same entries a third time.
            Core::Ptr<IProperties> third;
            ASSERT_TRUE(copy->Clone(third.GetAddressOf(), nullptr));
            ASSERT_EQ(before, Describe(copy.GetRaw()));
            // The same edit runs once on the source and once on the clone, since being the
            // original or the copy must make no difference.
            IProperties* changed = onClone ? copy.GetRaw() : source.GetRaw();
            IProperties* kept = onClone ? source.GetRaw() : copy.GetRaw();
            ASSERT_TRUE(edit(*dynamic_cast<IProperties1*>(changed)));
            // Makes sure the edit did something; otherwise the checks after it would pass without
            // meaning.
            EXPECT_NE(before, Describe(changed));
            EXPECT_EQ(before, Describe(kept));
            EXPECT_EQ(before, Describe(third.GetRaw()));
            // The fixture's set is the origin of all these clones and may share their entries too.
            EXPECT_EQ(before, Describe(set.GetRaw()));
            // The kept side changes on its own as well.
            ASSERT_TRUE(edit(*dynamic_cast<IProperties1*>(kept)));
            // Both sides started equal and took the same edit, so they must match again, while the
            // third clone still shows the original state.
            EXPECT_EQ(Describe(changed), Describe(kept));
            EXPECT_EQ(before, Describe(third.GetRaw()));
        }
    }
}

// A reset gives a set what a clone of the source would hold, whatever was changed in it,
// and leaves the two apart afterwards; a set someone else holds is left as it is.
TEST_F(PropertiesTest, AResetTakesTheSourcesEntriesInPlaceUnlessTheSetIsHeld) {
    Register("a", ValueType::Int32, true, "i32", "i32");
    Register("b", ValueType::Double);
    Register("s", ValueType::String);
    EXPECT_EQ("", Set("a", Variant(std::int32_t{1})));
    // Expects no error object even when the answer is false. A target that is held elsewhere is a
    // normal refusal, unlike the null target at the end of the test.
    const auto reset = [](IProperties* target, IProperties* source) {
        Core::Ptr<Core::IErrorCode> error;
        const bool done = Data_ResetProperties(target, source, error.GetAddressOf());
        EXPECT_TRUE(error.IsEmpty());
        return done;
    };
    // Plain values (the entries can be shared) and a string object (a clone copies it).
    for (const bool withText : {false, true}) {
        // Works on a clone because this source is changed below, and because the fixture's set is
        // held by two pointers.
        Core::Ptr<IProperties> source;
        ASSERT_TRUE(set->Clone(source.GetAddressOf(), nullptr));
        if (withText) {
            Variant text = Variant::FromString("a default text long enough for a string object");
            ASSERT_TRUE(source->SetValue("s", &text, nullptr));
        }
        // The text that source and target are measured against, taken once the optional string is
        // in place.
        const std::string defaults = Describe(source.GetRaw());
        for (const auto& [name, edit] : Edits()) {
            SCOPED_TRACE(std::string(name) + (withText ? " from a source with a text" : ""));
            Core::Ptr<IProperties> target;
            // Starts as a clone, so in the first round the reset has nothing to change and must
            // still succeed.
            ASSERT_TRUE(source->Clone(target.GetAddressOf(), nullptr));
            // Not changed since the clone, then changed after each reset.
            for (int round = 0; round < 3; ++round) {
                if (round > 0) {
                    // Later rounds edit first. The second of them edits a set that was itself
                    // filled by a reset, which shows that resetting can be repeated.
                    ASSERT_TRUE(edit(*dynamic_cast<IProperties1*>(target.GetRaw())));
                    EXPECT_NE(defaults, Describe(target.GetRaw()));
                }
                ASSERT_TRUE(reset(target.GetRaw(), source.GetRaw()));
                EXPECT_EQ(defaults, Describe(target.GetRaw()));
            }
            Variant text;
            Variant copied;
            ASSERT_TRUE(source->GetRawValue("s", &text, nullptr));
            ASSERT_TRUE(target->GetRawValue("s", &copied, nullptr));
            if (withText) {
                // Equal descriptions would hide a shared string object, so the addresses are
                // compared: a reset has to copy the object as a clone does.
                EXPECT_NE(text.GetObject(), copied.GetObject());
            }
            // Either side changes on its own afterwards.
            ASSERT_TRUE(edit(*dynamic_cast<IProperties1*>(target.GetRaw())));
            // The edit of the target after the reset must not reach the source it was filled from.
            EXPECT_EQ(defaults, Describe(source.GetRaw()));
            const std::string changed = Describe(target.GetRaw());
            EXPECT_NE(defaults, changed);
            // Held by a second reference: its holder keeps what it sees.
            Core::Ptr<IProperties> holder = target;
            // With two references the reset is refused and the contents stay as they were, still
            // with the edit in them.
            EXPECT_FALSE(reset(target.GetRaw(), source.GetRaw()));
            EXPECT_EQ(changed, Describe(holder.GetRaw()));
            // Giving up the second reference makes the same call succeed on the next line.
            holder = {};
            ASSERT_TRUE(reset(target.GetRaw(), source.GetRaw()));
            ASSERT_TRUE(edit(*dynamic_cast<IProperties1*>(source.GetRaw())));
            // Now the source was edited, and the target keeps the state it took over at the reset.
            EXPECT_EQ(defaults, Describe(target.GetRaw()));
            // The source back as it was, for the next edit.
            ASSERT_TRUE(reset(source.GetRaw(), target.GetRaw()));
            // The roles are swapped for this reset: the target still has the defaults and hands
            // them back, so the next edit starts from a clean source.
            EXPECT_EQ(defaults, Describe(source.GetRaw()));
        }
    }
    Core::Ptr<Core::IErrorCode> error;
    // A null target is an error of the caller and comes with an error object, not just with false.
    EXPECT_FALSE(Data_ResetProperties(nullptr, set.GetRaw(), error.GetAddressOf()));
    EXPECT_FALSE(error.IsEmpty());
}

// A refused change leaves both sides as they were.
TEST_F(PropertiesTest, RefusedChangesOfASharedCloneChangeNothing) {
    Register("a", ValueType::Int32);
    const std::string before = Describe(set.GetRaw());
    Core::Ptr<IProperties> copy;
    ASSERT_TRUE(set->Clone(copy.GetAddressOf(), nullptr));
    // Borrowed from the clone, so it is valid only as long as that pointer holds the object.
    auto& editCopy = *dynamic_cast<IProperties1*>(copy.GetRaw());
    Variant text = Variant::FromString("not a number");
    // The three refused calls fail for different reasons: an incompatible type, an unknown name
    // and a name already taken, the last found through its other case.
    EXPECT_EQ("Type String of the input value not a number is not compatible with property a which expects value "
              "type of Int32",
              OperationErrorOf([&](Core::IErrorCode** e) { return copy->SetValue("a", &text, e); }));
    EXPECT_EQ("Property missing does not exists",
              OperationErrorOf([&](Core::IErrorCode** e) { return editCopy.SetRequired("missing", true, e); }));
    EXPECT_EQ("Property A is already registered!!", OperationErrorOf([&](Core::IErrorCode** e) {
                  return copy->RegisterProperty("A", "", Code(ValueType::Int32), "", "", false, e);
              }));
    // The descriptions are compared after all three refusals, on both sides, because a refusal may
    // come after the entries have been separated but must not alter what they say.
    EXPECT_EQ(before, Describe(copy.GetRaw()));
    EXPECT_EQ(before, Describe(set.GetRaw()));
}

// Clones taken, changed and dropped on many threads while the source is read: every
// thread sees its own changes only.
TEST_F(PropertiesTest, ClonesChangeOnTheirOwnThreads) {
    Register("a", ValueType::Int32);
    Register("b", ValueType::Double);
    EXPECT_EQ("", Set("a", Variant(std::int32_t{1})));
    std::vector<std::thread> threads;
    // Worker threads only count their failures here, and the main thread checks the total after
    // joining.
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                Core::Ptr<IProperties> copy;
                if (!set->Clone(copy.GetAddressOf(), nullptr)) {
                    ++failures;
                    // Without a clone there is nothing to write to, so the round is counted as
                    // failed and skipped.
                    continue;
                }
                // With fewer than 10000 rounds per thread the numbers never overlap: thread 3 in
                // round 42 writes 30042. A value from another thread would therefore be noticed.
                Variant mine(std::int32_t{t * 10000 + i});
                Variant read;
                if (!copy->SetValue("a", &mine, nullptr) || !copy->GetValue("a", &read, nullptr) ||
                    read.ToInt32() != t * 10000 + i)
                    ++failures;
                Variant original;
                // The shared source is only read and cloned by the threads, without a lock, and
                // has to show 1 throughout.
                if (!set->GetValue("a", &original, nullptr) || original.ToInt32() != 1)
                    ++failures;
            }
        });
    // All threads must end before the counter is read and before the set they use goes away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(1, Get("a").ToInt32());
}

// A hint of where a name was found answers as the search by name does after every change
// of the names (removal, renaming, clearing, registering, in a clone or in the set itself),
// and refuses what SetValue refuses with its words.
TEST_F(PropertiesTest, HintedReadsAndWritesFollowEveryChangeOfTheNames) {
    for (const char* name : {"a", "b", "c", "d"})
        Register(name, ValueType::Int32);
    // One hint for each name, kept across all checks below. They are deliberately not cleared
    // after a change, so many are out of date when they are next used.
    std::vector<std::pair<std::string, Data_PropertyHint>> hints{{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}};
    // Counts up over all checks, so each write stores a number not used before and an old value
    // cannot pass for the new one.
    int next = 0;
    // Each name still present gets a new value through its hint, read back by name and hinted.
    const auto check = [&](IProperties* target, const std::string& when) {
        SCOPED_TRACE(when);
        for (auto& [name, hint] : hints) {
            // Names that are gone are skipped, but their hints stay as they are and are used again
            // if the name returns.
            if (!target->Exists(name.c_str()))
                continue;
            const Variant value(std::int32_t{++next});
            EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) {
                          return Data_SetPropertyValueAt(target, name.c_str(), &hint, &value, e);
                      }));
            Variant byName;
            // Reads by name as the independent answer: a hinted write that hit a neighbouring
            // entry would leave the old number here.
            ASSERT_TRUE(target->GetRawValue(name.c_str(), &byName, nullptr));
            EXPECT_EQ(value.ToString(), byName.ToString()) << name;
            Variant hinted;
            std::int32_t type = 0;
            EXPECT_EQ("", OperationErrorOf([&](Core::IErrorCode** e) {
                          // The hinted read also returns the type code, which has to belong to the
                          // same entry as the value.
                          return Data_GetRawPropertyValueAt(target, name.c_str(), &hint, &hinted, &type, e);
                      }));
            EXPECT_EQ(value.ToString(), hinted.ToString()) << name;
            EXPECT_EQ(target->GetValueType(name.c_str(), nullptr), type) << name;
        }
    };
    check(set.GetRaw(), "as registered");
    Core::Ptr<IProperties> clone;
    ASSERT_TRUE(set->Clone(clone.GetAddressOf(), nullptr));
    // The hints were last used on the set, and the clone must accept them, although writing makes
    // it part from the entries it shares.
    check(clone.GetRaw(), "in a clone that shares the entries");
    ASSERT_TRUE(dynamic_cast<IProperties1*>(clone.GetRaw())->Remove("a", nullptr));
    // Removing the first entry moves b, c and d one place forward, so hints that remember the old
    // places no longer fit.
    check(clone.GetRaw(), "in the clone without a");
    // Back to the set, where a is still the first entry. The same hints were last used on the
    // clone with its shifted order.
    check(set.GetRaw(), "in the set the clone left");
    ASSERT_TRUE(edit->Remove("b", nullptr));
    check(set.GetRaw(), "without b");
    ASSERT_TRUE(edit->Rename("a", "e", nullptr));
    // The new name starts with an empty hint. The old one for a stays in the list and is skipped
    // while a does not exist.
    hints.emplace_back("e", Data_PropertyHint{});
    check(set.GetRaw(), "a renamed e, listed last");
    ASSERT_TRUE(edit->Clear());
    Register("d", ValueType::Int32);
    Register("c", ValueType::Int32);
    // The order is now d, c, the reverse of the first registration, so a hint may point at an
    // entry that exists but has another name.
    check(set.GetRaw(), "cleared, then d and c");
    ASSERT_TRUE(edit->Remove("d", nullptr));
    Register("b", ValueType::Int32);
    // Leaves c and then b. The hint for b is from the time before its removal and meets a newly
    // registered entry.
    check(set.GetRaw(), "d removed, b registered");

    // Refusals are those of SetValue.
    Data_PropertyHint hint;
    const Variant text = Variant::FromString("not a number");
    // The expected text comes from SetValue itself, so the two ways cannot drift apart in their
    // wording.
    EXPECT_EQ(Set("c", text), OperationErrorOf([&](Core::IErrorCode** e) {
                  return Data_SetPropertyValueAt(set.GetRaw(), "c", &hint, &text, e);
              }));
    const Variant number(std::int32_t{1});
    // A name that was never registered must be reported as such, whatever the hint holds from the
    // call before.
    EXPECT_EQ(Set("gone", number), OperationErrorOf([&](Core::IErrorCode** e) {
                  return Data_SetPropertyValueAt(set.GetRaw(), "gone", &hint, &number, e);
              }));
    // For a null set only the presence of a message with code 2 is checked, not its words.
    EXPECT_NE("", OperationErrorOf(
                      [&](Core::IErrorCode** e) { return Data_SetPropertyValueAt(nullptr, "c", &hint, &number, e); }));
}
