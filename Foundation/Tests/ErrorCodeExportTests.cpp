#include <Core/ErrorCode.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

TEST(DataCreateErrorCode, CreatesErrorWithCodeAndMessage) {
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(Data_CreateErrorCode("abc", 3, 7, error.GetAddressOf()));
    ASSERT_FALSE(error.IsEmpty());
    EXPECT_EQ(error->GetCode(), 7);
    EXPECT_STREQ(error->GetMessage(), "abc");
    EXPECT_EQ(error->GetLength(), 3u);
}

TEST(DataCreateErrorCode, LengthLimitsTheCopyAndKeepsEmbeddedZeros) {
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(Data_CreateErrorCode("a\0bcdef", 3, 1, error.GetAddressOf()));
    EXPECT_EQ(error->GetLength(), 3u);
    EXPECT_EQ(std::string(error->GetMessage(), error->GetLength()), std::string("a\0b", 3));
}

TEST(DataCreateErrorCode, TrueAlwaysComesWithAnObject) {
    Core::Ptr<Core::IErrorCode> empty;
    ASSERT_TRUE(Data_CreateErrorCode("abc", 0, 4, empty.GetAddressOf()));
    ASSERT_FALSE(empty.IsEmpty());
    EXPECT_EQ(empty->GetLength(), 0u);
    EXPECT_EQ(empty->GetCode(), 4);

    Core::Ptr<Core::IErrorCode> missing;
    EXPECT_FALSE(Data_CreateErrorCode(nullptr, 5, 4, missing.GetAddressOf()));
    EXPECT_TRUE(missing.IsEmpty());
}

TEST(DataCreateErrorCode, RefusesNullOrOccupiedOut) {
    EXPECT_FALSE(Data_CreateErrorCode("abc", 3, 7, nullptr));
    Core::Ptr<Core::IErrorCode> held = Core::MakeError(1, "old");
    Core::IErrorCode* slot = held.GetRaw();
    EXPECT_FALSE(Data_CreateErrorCode("abc", 3, 7, &slot));
    EXPECT_EQ(slot, held.GetRaw());
    EXPECT_STREQ(held->GetMessage(), "old");
}
