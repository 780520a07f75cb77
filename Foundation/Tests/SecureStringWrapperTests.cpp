// The value wrapper of secure strings.

#include <Data/SecureString.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecureStringWrapper, GivesItsTextBackAndTellsItsLength) {
    // The two escaped bytes are one UTF-8 character, so the text is 26 bytes for 25 characters,
    // and GetLength must count bytes.
    const std::string text = "Server=db;Password=Ge\xC5\xA1lo;";
    const Data::SecureString secret(text);
    ASSERT_FALSE(secret.IsEmpty());
    EXPECT_EQ(secret.GetLength(), text.size());
    EXPECT_EQ(secret.GetText(), text);
    const Data::SecureString copy = secret;
    EXPECT_EQ(copy.GetInterface().GetRaw(), secret.GetInterface().GetRaw());
}

TEST(SecureStringWrapper, EmptyTextsAndEmptyWrappers) {
    const Data::SecureString made("");
    // An empty text still gives the wrapper an object, so IsEmpty tells whether there is an
    // object, not whether there is text.
    EXPECT_FALSE(made.IsEmpty());
    EXPECT_EQ(made.GetLength(), 0u);
    EXPECT_EQ(made.GetText(), "");
    const Data::SecureString none;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(none.GetLength(), 0u);
    EXPECT_EQ(none.GetText(), "");
}

TEST(SecureStringWrapper, TextWithNulBytesKeepsThem) {
    // Without the count of 3 the std::string would end at the zero byte and hold only "a".
    const std::string text("a\0b", 3);
    const Data::SecureString secret(text);
    EXPECT_EQ(secret.GetLength(), 3u);
    EXPECT_EQ(secret.GetText(), text);
}

} // namespace
