#include <Data/DateTime.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

const char* const NullDateTime = "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IDateTime";

template <class F>
std::string ThrownMessage(F&& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

} // namespace

TEST(DateTimeWrapper, FactoriesHoldANewObject) {
    const Data::DateTime now = Data::DateTime::Now();
    ASSERT_FALSE(now.IsEmpty());
    EXPECT_GT(now->GetYear(), 2000);

    const Data::DateTime minimum = Data::DateTime::Minimum();
    EXPECT_EQ(minimum.ToIso8601(), "0001-01-01T00:00:00.000Z");

    const Data::DateTime epoch = Data::DateTime::FromFileTime(116444736000000000ull);
    EXPECT_EQ(epoch.ToIso8601(), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(epoch->ToPosixTime(), 0);
}

TEST(DateTimeWrapper, MissingObjectThrowsTheNullMessage) {
    // The foundation refuses file times with the top bit set.
    EXPECT_EQ(ThrownMessage([] { Data::DateTime::FromFileTime(0x8000000000000000ull); }), NullDateTime);
    const Data::DateTime empty;
    EXPECT_EQ(ThrownMessage([&] { (void)empty.ToIso8601(); }), NullDateTime);
    EXPECT_EQ(ThrownMessage([&] { (void)empty->GetYear(); }), NullDateTime);
}

TEST(DateTimeWrapper, FromIso8601ThrowsTheFoundationsMessage) {
    const Data::DateTime parsed = Data::DateTime::FromIso8601("2020-05-17T10:20:30.5Z");
    EXPECT_EQ(parsed.ToIso8601(), "2020-05-17T10:20:30.500Z");
    EXPECT_EQ(Data::DateTime::FromIso8601(std::string("2020-05")).ToIso8601(), "2020-05-01T12:00:00.000Z");
    // Years outside four digits are written as the reader reads them.
    for (const char* text : {"-0001-12-31T23:30:00.000Z", "+10000-01-01T12:00:00.000Z"})
        EXPECT_EQ(Data::DateTime::FromIso8601(Data::DateTime::FromIso8601(text).ToIso8601()).ToIso8601(), text);
    EXPECT_EQ(Data::DateTime::FromIso8601("0000-01-01T00:30:00+01:00").ToIso8601(), "-0001-12-31T23:30:00.000Z");

    EXPECT_EQ(ThrownMessage([] { Data::DateTime::FromIso8601("2020-05-17T10:20:30junk"); }),
              "Invalid date time format!2020-05-17T10:20:30junk");
    EXPECT_EQ(ThrownMessage([] { Data::DateTime::FromIso8601(""); }), "Input lenght is 0");
    EXPECT_EQ(ThrownMessage([] { Data::DateTime::FromIso8601(static_cast<const char*>(nullptr)); }),
              "Pointer of char must not be null!");
}

TEST(DateTimeWrapper, CopiesAreIndependentClones) {
    const Data::DateTime source = Data::DateTime::FromIso8601("2020-05-17T10:20:30Z");
    Data::DateTime copy(source);
    ASSERT_FALSE(copy.IsEmpty());
    EXPECT_NE(copy.GetInterface().GetRaw(), source.GetInterface().GetRaw());
    copy->SetYear(2021);
    EXPECT_EQ(source.ToIso8601(), "2020-05-17T10:20:30.000Z");
    EXPECT_EQ(copy.ToIso8601(), "2021-05-17T10:20:30.000Z");

    Data::DateTime assigned = Data::DateTime::Minimum();
    assigned = source;
    EXPECT_NE(assigned.GetInterface().GetRaw(), source.GetInterface().GetRaw());
    EXPECT_EQ(assigned->GetTicks(), source->GetTicks());
    assigned = assigned;
    EXPECT_EQ(assigned.ToIso8601(), "2020-05-17T10:20:30.000Z");

    const Data::DateTime clone = source.Clone();
    EXPECT_NE(clone.GetInterface().GetRaw(), source.GetInterface().GetRaw());
    EXPECT_EQ(clone->GetTicks(), source->GetTicks());

    const Data::DateTime empty;
    EXPECT_TRUE(Data::DateTime(empty).IsEmpty());
    EXPECT_TRUE(empty.Clone().IsEmpty());
    assigned = empty;
    EXPECT_TRUE(assigned.IsEmpty());
}

TEST(DateTimeWrapper, PosixMillisecondsTruncateTheNanoseconds) {
    EXPECT_EQ(Data::DateTime::FromIso8601("1970-01-01T00:00:01.5Z").GetPosixMilliseconds(), 1500);
    EXPECT_EQ(Data::DateTime::FromIso8601("2020-05-17T10:20:30.9999Z").GetPosixMilliseconds(), 1589710830999);
    EXPECT_EQ(Data::DateTime::FromIso8601("1969-12-31T23:59:59Z").GetPosixMilliseconds(), -1000);
}

TEST(DateTimeWrapper, ToIso8601TruncatesToMilliseconds) {
    EXPECT_EQ(Data::DateTime::FromIso8601("2020-05-17T10:20:30.999999999Z").ToIso8601(),
              "2020-05-17T10:20:30.999Z");
}
