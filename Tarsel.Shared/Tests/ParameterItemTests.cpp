// The processing-parameter record: its constructor from a value-type code and what the
// typed getters make of a code without a name.

#include <Tarsel/PipelineConfiguration.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Data::Structures::ValueType;

// Only the key, type and value vary; the other arguments are fixed. The minimum is absent and the
// maximum present, so both states of the optional bounds are covered.
Tarsel::ParameterItem Record(const std::string& key, ValueType type, const std::string& value) {
    return Tarsel::ParameterItem(key, type, value, "Opis ž", true, std::nullopt, "100", {"1", "2"}, "0.500000", {});
}

TEST(TarselParameterItem, EveryFieldIsCopiedAndTheCodeStoredByName) {
    const Tarsel::ParameterItem item = Record("Lidar.Chm.Resolution", ValueType::Double, "0.500000");
    EXPECT_EQ(item.name, "Lidar.Chm.Resolution");
    EXPECT_EQ(item.valueType, "Double");
    EXPECT_EQ(item.value, "0.500000");
    EXPECT_EQ(item.defaultValue, "0.500000");
    EXPECT_EQ(item.description, "Opis ž");
    EXPECT_TRUE(item.flag);
    EXPECT_FALSE(item.minimum.has_value()); // absent, not an empty text
    EXPECT_EQ(item.maximum, "100");
    EXPECT_EQ(item.allowedValues, (std::vector<std::string>{"1", "2"}));

    // The position in the table is the numeric code, so the order must follow ValueType: code 3
    // has to give "Int16". A name inserted in the middle shifts the codes after it.
    static constexpr std::array<const char*, 28> names = {
        "Unknown",      "Invalid",     "Null",    "Int16",     "Int32",      "Int64",      "Int128",
        "UInt16",       "UInt32",      "UInt64",  "UInt128",   "Byte",       "SByte",      "Double",
        "Float",        "Bool",        "Pointer", "IObject",   "Array",      "String",     "DateTime",
        "JsonDocument", "XmlDocument", "Uuid",    "ErrorCode", "ObjectList", "StringList", "Reserved"};
    for (std::int32_t code = 0; code < 28; ++code)
        EXPECT_EQ(Record("k", static_cast<ValueType>(code), "1").valueType, names[static_cast<std::size_t>(code)]);
    // 28 is the first code past the table and -1 lies just below it. Construction accepts both and
    // stores an empty type name; the refusal comes later, in the getters.
    EXPECT_EQ(Record("k", static_cast<ValueType>(28), "1").valueType, "");
    EXPECT_EQ(Record("k", static_cast<ValueType>(-1), "1").valueType, "");
}

TEST(TarselParameterItem, ACodeWithoutANameIsRefusedByTheGetters) {
    Tarsel::Parameters parameters;
    parameters.emplace("minus", Record("minus", static_cast<ValueType>(-1), "3"));
    // The record was built and stored without an error, so the throw comes from GetValue. The text
    // "3" would read as an integer, yet the missing type name decides, and the message carries
    // both key and value.
    ZR_EXPECT_THROW_MESSAGE(parameters.GetValue<std::int32_t>("minus"),
                            "Key with name [minus] is not of any supported value type. Is it maybe Enum?: Value: 3");
}

} // namespace
