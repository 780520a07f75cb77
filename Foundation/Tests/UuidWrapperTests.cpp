/*
 * Checks the Data::Uuid class: printing in each of its formats, reading those forms back, and what
 * comes out of texts that hold no identifier. Sample gives a fixed value whose digits show the
 * byte order and the letter case. The last test sends fresh identifiers from Data_NewUuid through
 * every format and back.
 */
#include <Data/Exports.h>
#include <Data/Uuid.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <stdexcept>
#include <string>

namespace {

// 00112233-4455-6677-8899-aabbccddeeff in GUID layout.
Data::Uuid Sample() {
    return Data::Uuid(Data::Structures::_UUID{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}});
}

} // namespace

TEST(UuidWrapper, TextForms) {
    using Format = Data::Uuid::Format;
    const Data::Uuid sample = Sample();
    EXPECT_EQ(sample.ToString(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(sample.ToString(Format::Default), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(sample.ToString(Format::UpperCase), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ(sample.ToString(Format::Braces), "{00112233-4455-6677-8899-aabbccddeeff}");
    EXPECT_EQ(sample.ToString(Format::BracesUpperCase), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(sample.ToString(Format::Urn), "urn:uuid:00112233-4455-6677-8899-aabbccddeeff");

    EXPECT_EQ(Data::Uuid().ToString(Format::BracesUpperCase), "{00000000-0000-0000-0000-000000000000}");
    // A format value outside the named ones throws instead of falling back to the default form.
    ZR_EXPECT_THROW_MESSAGE((void)sample.ToString(static_cast<Format>(5)), "Not implemented!");
}

TEST(UuidWrapper, FromStringAcceptsEveryWrittenForm) {
    const Data::Uuid sample = Sample();
    // Blanks around the whole text are ignored, and both letter cases and the braces are accepted.
    const char* const texts[] = {
        "00112233-4455-6677-8899-aabbccddeeff",
        "00112233-4455-6677-8899-AABBCCDDEEFF",
        "{00112233-4455-6677-8899-aabbccddeeff}",
        "{00112233-4455-6677-8899-AABBCCDDEEFF}",
        "urn:uuid:00112233-4455-6677-8899-aabbccddeeff",
        "  {00112233-4455-6677-8899-aabbccddeeff} ",
        " 00112233-4455-6677-8899-aabbccddeeff",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(Data::Uuid::FromString(text) == sample);
    }
}

TEST(UuidWrapper, FromStringOfNoIdentifierIsEmpty) {
    // The urn prefix must be in lower case and complete, with no blank after it. One digit too few
    // or too many is enough to refuse a text.
    const char* const texts[] = {
        "", "{}", " { } ", "urn:uuid:", "urn:uuid: 00112233-4455-6677-8899-aabbccddeeff",
        "00112233-4455-6677-8899-aabbccddeef", "00112233-4455-6677-8899-aabbccddeeffa", "not an identifier",
        "URN:UUID:00112233-4455-6677-8899-aabbccddeeff", "urn:uu",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Data::Uuid parsed = Data::Uuid::FromString(text);
        // A text that cannot be read gives an empty identifier and no exception, so callers have
        // to test IsEmpty.
        EXPECT_TRUE(parsed.IsEmpty());
        EXPECT_TRUE(parsed == Data::Uuid());
    }
}

TEST(UuidWrapper, NewIdentifiersSurviveEveryTextForm) {
    using Format = Data::Uuid::Format;
    for (int i = 0; i < 16; ++i) {
        Data::Structures::_UUID value{};
        ASSERT_TRUE(Data_NewUuid(&value));
        const Data::Uuid uuid(value);
        // An empty identifier would equal the result of a failed parse, and the comparisons below
        // would then prove nothing.
        ASSERT_FALSE(uuid.IsEmpty());
        for (Format format : {Format::Default, Format::UpperCase, Format::Braces, Format::BracesUpperCase, Format::Urn}) {
            const std::string text = uuid.ToString(format);
            EXPECT_TRUE(Data::Uuid::FromString(text) == uuid) << text;
        }
    }
}
