// Data variants to and from the OLE values of grid rows, row by row of both tables.

#include "PropertyValues.h"

#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IString.h>
#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace ZR::UI::Components::impl;
using Data::Structures::ValueKind;
using Data::Structures::ValueType;

// The type and the raw bits are set by hand, so a value can be made without the conversions of the
// constructors. Narrow types use the low bytes, which is why the callers cast first: -3 as 16 bits
// is 0xFFFD with zeros above, and a converter that read too wide would return 65533. Use it for
// plain numbers alone: a type that owns memory would have its bits freed as a pointer.
COleVariant Ole(VARTYPE type, std::uint64_t bits) {
    COleVariant value;
    value.vt = type;
    value.ullVal = bits;
    return value;
}

// Eight-bit numbers go out as 16-bit ones, and the sign decides how: -5 stays -5 as a signed
// short, and 200 stays 200 as an unsigned one. The other values sit near the edges of their types,
// so a wrong width or sign changes the number.
TEST(VariantToOleVariant, EachValueTypeGoesToItsOleType) {
    struct Case {
        Data::Variant Value;
        VARTYPE Expected;
        std::int64_t Number;
    };
    const Case cases[] = {
        {Data::Variant(static_cast<std::int16_t>(-12)), VT_I2, -12},
        {Data::Variant(static_cast<std::int8_t>(-5)), VT_I2, -5}, // sign-extended
        {Data::Variant(static_cast<std::int32_t>(-70000)), VT_I4, -70000},
        {Data::Variant(static_cast<std::int64_t>(-5000000000LL)), VT_I8, -5000000000LL},
        {Data::Variant(static_cast<std::uint16_t>(65535)), VT_UI2, 65535},
        {Data::Variant(static_cast<std::uint8_t>(200)), VT_UI2, 200}, // zero-extended
        {Data::Variant(static_cast<std::uint32_t>(4000000000u)), VT_UI4, 4000000000LL},
        {Data::Variant(static_cast<std::uint64_t>(1ULL << 40)), VT_UI8, 1LL << 40},
    };
    for (const Case& c : cases) {
        const COleVariant out = VariantToOleVariant(c.Value);
        EXPECT_EQ(out.vt, c.Expected) << c.Number;
        std::int64_t got = 0;
        // The number is read from the union member that belongs to the type found. An unexpected
        // type leaves zero, which no case expects, so the second check fails along with the first.
        switch (out.vt) {
        case VT_I2: got = out.iVal; break;
        case VT_I4: got = out.lVal; break;
        case VT_I8: got = out.llVal; break;
        case VT_UI2: got = out.uiVal; break;
        case VT_UI4: got = out.ulVal; break;
        case VT_UI8: got = static_cast<std::int64_t>(out.ullVal); break;
        default: break;
        }
        EXPECT_EQ(got, c.Number);
    }
    EXPECT_EQ(VariantToOleVariant(Data::Variant()).vt, VT_NULL);
    // 1.5 and the other fractions in these tests are exact in binary, so widening from float to
    // double loses nothing and plain equality is right.
    const COleVariant widened = VariantToOleVariant(Data::Variant(1.5f));
    EXPECT_EQ(widened.vt, VT_R8);
    EXPECT_EQ(widened.dblVal, 1.5);
    const COleVariant yes = VariantToOleVariant(Data::Variant(true));
    EXPECT_EQ(yes.vt, VT_BOOL);
    // The OLE true has all bits set, which is -1 and not 1; false is 0.
    EXPECT_EQ(yes.boolVal, VARIANT_TRUE);
    EXPECT_EQ(VariantToOleVariant(Data::Variant(false)).boolVal, VARIANT_FALSE);
    // The accented letter takes two bytes in UTF-8 but one unit in UTF-16, so copying byte by byte
    // would fail here.
    const COleVariant text = VariantToOleVariant(Data::Variant::FromString("Daljnovod Žale"));
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(text.bstrVal), u"Daljnovod Žale");
}

// The capture must exist before the call to see its message. Any other kind of exception passes
// the handler by and fails the test, so the type of the error is checked along with its text.
TEST(VariantToOleVariant, UnsupportedTypesAreLoggedAtFatalAndRefused) {
    ZrTesting::LogCapture log;
    Data::Variant value{Data::Int128{}};
    try {
        VariantToOleVariant(value);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Not supported");
    }
    EXPECT_TRUE(log.Has(7, "ZR::UI::Components::impl::VariantToOleVariant", "Not supported"));
}

// Coming back, the 8-bit types keep their own data types, although the way out does not produce
// them. A value that starts as an OLE byte therefore becomes a Byte, while one that went out from
// a Byte returns as a UInt16.
TEST(OleVariantToVariant, EachOleTypeComesBackAsItsDataType) {
    struct Case {
        COleVariant Value;
        ValueType Expected;
        std::int64_t Number;
    };
    const Case cases[] = {
        {Ole(VT_I2, static_cast<std::uint16_t>(-3)), ValueType::Int16, -3},
        {Ole(VT_I4, static_cast<std::uint32_t>(-100000)), ValueType::Int32, -100000},
        {Ole(VT_I1, static_cast<std::uint8_t>(-7)), ValueType::SByte, -7},
        {Ole(VT_UI1, 250), ValueType::Byte, 250},
        {Ole(VT_UI2, 60000), ValueType::UInt16, 60000},
        {Ole(VT_UI4, 4000000000u), ValueType::UInt32, 4000000000LL},
        {Ole(VT_I8, static_cast<std::uint64_t>(-9000000000LL)), ValueType::Int64, -9000000000LL},
        {Ole(VT_UI8, 1ULL << 50), ValueType::UInt64, 1LL << 50},
    };
    for (const Case& c : cases) {
        const Data::Variant out = OleVariantToVariant(c.Value);
        EXPECT_EQ(out.GetType(), c.Expected) << c.Number;
        EXPECT_EQ(out.GetKind(), ValueKind::Value);
        EXPECT_EQ(out.ToInt64(), c.Number);
    }
    COleVariant null;
    null.vt = VT_NULL;
    EXPECT_EQ(OleVariantToVariant(null).GetType(), ValueType::Null);
    const Data::Variant number = OleVariantToVariant(COleVariant(2.25));
    EXPECT_EQ(number.GetType(), ValueType::Double);
    EXPECT_EQ(number.ToDouble(), 2.25);
    // Truth is reduced to one: the 5 must read as 1 and not come through as a number.
    COleVariant flag;
    flag.vt = VT_BOOL;
    flag.boolVal = 5; // any non-zero number
    const Data::Variant truth = OleVariantToVariant(flag);
    EXPECT_EQ(truth.GetType(), ValueType::Bool);
    EXPECT_EQ(truth.ToInt32(), 1);
}

// The limit is checked on both sides: 15 characters are held in the variant itself and 16 in a
// string object. The data type is String either way, so code that needs to know where the text
// lives has to ask for the kind.
TEST(OleVariantToVariant, TextsComeBackInlineUpTo15BytesAndAsStringObjectsBeyond) {
    const Data::Variant fifteen = OleVariantToVariant(COleVariant(u"123456789012345"));
    EXPECT_EQ(fifteen.GetType(), ValueType::String);
    EXPECT_EQ(fifteen.GetKind(), ValueKind::Value);
    EXPECT_EQ(fifteen.GetString(), "123456789012345");
    const Data::Variant sixteen = OleVariantToVariant(COleVariant(u"1234567890123456"));
    EXPECT_EQ(sixteen.GetType(), ValueType::String);
    EXPECT_EQ(sixteen.GetKind(), ValueKind::Reference);
    EXPECT_EQ(sixteen.GetString(), "1234567890123456");
    // A null BSTR is a valid way to write an empty text. It must be read without touching the
    // pointer, and it comes back as a reference to an empty string, unlike an empty BSTR that is
    // there.
    COleVariant nullText;
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    const Data::Variant reference = OleVariantToVariant(nullText);
    EXPECT_EQ(reference.GetType(), ValueType::String);
    EXPECT_EQ(reference.GetKind(), ValueKind::Reference);
    EXPECT_EQ(reference.GetString(), "");
    // Empty texts, inline or an empty reference, go out as an empty BSTR and come back inline.
    const Data::Variant emptyBack = OleVariantToVariant(VariantToOleVariant(reference));
    EXPECT_EQ(emptyBack.GetKind(), ValueKind::Value);
    EXPECT_EQ(emptyBack.GetString(), "");
}

TEST(OleVariantToVariant, RoundTripsKeepTypesExceptTheWidenedOnes) {
    EXPECT_EQ(OleVariantToVariant(VariantToOleVariant(Data::Variant(static_cast<std::uint8_t>(9)))).GetType(),
              ValueType::UInt16);
    EXPECT_EQ(OleVariantToVariant(VariantToOleVariant(Data::Variant(static_cast<std::int8_t>(-9)))).GetType(),
              ValueType::Int16);
    const Data::Variant widened = OleVariantToVariant(VariantToOleVariant(Data::Variant(0.5f)));
    EXPECT_EQ(widened.GetType(), ValueType::Double);
    EXPECT_EQ(widened.ToDouble(), 0.5);
    // Type and value are compared separately. The shifted 64-bit number does not fit 32 bits, the
    // text is longer than the inline limit and the default variant is Null, so each takes a
    // different path through both converters.
    for (const Data::Variant& kept :
         {Data::Variant(static_cast<std::int16_t>(-2)), Data::Variant(static_cast<std::int32_t>(77)),
          Data::Variant(static_cast<std::int64_t>(1) << 40), Data::Variant(static_cast<std::uint32_t>(7)),
          Data::Variant(static_cast<std::uint64_t>(8)), Data::Variant(-0.125), Data::Variant(),
          Data::Variant::FromString("a much longer text than fifteen")}) {
        const Data::Variant back = OleVariantToVariant(VariantToOleVariant(kept));
        EXPECT_EQ(back.GetType(), kept.GetType());
        EXPECT_TRUE(back == kept) << kept.ToString();
    }
}

// OLE dates count days from 30 December 1899, which makes 1 January 1970 day 25569. Being a whole
// number it is exact as a double, and the ticks return without rounding.
TEST(OleVariantToVariant, PosixZeroGoesOutAsTheOleDateOf1970AndComesBackTheSame) {
    Core::Ptr<Data::Interfaces::IDateTime> epoch;
    ASSERT_TRUE(Data_CreateDateTimeFromPosixTime(0, epoch.GetAddressOf()));
    const COleVariant shown = VariantToOleVariant(Data::Variant(epoch));
    ASSERT_EQ(shown.vt, VT_DATE);
    EXPECT_EQ(shown.date, 25569.0);
    const Data::Variant back = OleVariantToVariant(shown);
    ASSERT_EQ(back.GetType(), ValueType::DateTime);
    EXPECT_EQ(back.GetKind(), ValueKind::Reference);
    ASSERT_NE(back.GetDateTime(), nullptr);
    EXPECT_EQ(back.GetDateTime()->GetTicks(), epoch->GetTicks());
    // A FILETIME value reads the same way.
    const COleVariant fileTime = Ole(VT_FILETIME, static_cast<std::uint64_t>(epoch->GetTicks()));
    EXPECT_EQ(OleVariantToVariant(fileTime).GetDateTime()->GetTicks(), epoch->GetTicks());
}

// The capture is created inside the loop, so each type must log for itself and cannot pass on the
// message of the one before. The double is supported and the float is not; a by-reference integer
// is refused by its flag before its null pointer is followed.
TEST(OleVariantToVariant, UnsupportedTypesAreLoggedAtFatalWithTheStackAndRefused) {
    for (VARTYPE type :
         std::initializer_list<VARTYPE>{VT_R4, VT_EMPTY, static_cast<VARTYPE>(VT_I4 | VT_BYREF), VT_CY}) {
        ZrTesting::LogCapture log;
        COleVariant value;
        value.vt = type;
        value.llVal = 0;
        try {
            OleVariantToVariant(value);
            ADD_FAILURE() << "no error for " << type;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Not supported");
        }
        EXPECT_TRUE(log.Has(7, "ZR::UI::Components::impl::OleVariantToVariant", "Not supported")) << type;
        // The type is put back to empty before the destructor runs, so clearing the value does not
        // have to deal with the hand-made types.
        value.vt = VT_EMPTY;
    }
}

} // namespace
