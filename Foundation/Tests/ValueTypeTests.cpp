#include <Data/Structures/ValueType.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

using Data::Structures::ValueType;

// Each rule against the codes it names, over every code.
TEST(ValueType, IntegerRulesNameTheirCodes) {
    const std::set<std::string> signedTypes = {"Int16", "Int32", "Int64", "SByte"};
    const std::set<std::string> unsignedTypes = {"UInt16", "UInt32", "UInt64", "Byte"};
    const std::set<std::string> wide = {"Int128", "UInt128"};
    for (std::uint16_t code = 0; code <= Data::Structures::MaxValueType + 1; ++code) {
        const auto type = static_cast<ValueType>(code);
        const std::string name = Data::Structures::ValueTypeName(code);
        SCOPED_TRACE(name + " " + std::to_string(code));
        const bool isSigned = signedTypes.count(name) != 0;
        const bool isUnsigned = unsignedTypes.count(name) != 0;
        const bool isWide = wide.count(name) != 0;
        EXPECT_EQ(Data::Structures::IsSignedIntegerType(type), isSigned);
        EXPECT_EQ(Data::Structures::IsUnsignedIntegerType(type), isUnsigned);
        EXPECT_EQ(Data::Structures::IsIntegerType(type), isSigned || isUnsigned);
        EXPECT_EQ(Data::Structures::IsWideIntegerType(type), isWide);
        EXPECT_EQ(Data::Structures::IsAnyIntegerType(type), code >= 3 && code <= 12);
        EXPECT_EQ(Data::Structures::IsIntegerOrUuidType(type), (code >= 3 && code <= 12) || code == 23);
    }
    static_assert(Data::Structures::IsIntegerOrUuidType(ValueType::Uuid));
    static_assert(!Data::Structures::IsAnyIntegerType(ValueType::Uuid));
    static_assert(!Data::Structures::IsIntegerType(ValueType::Bool));
}
