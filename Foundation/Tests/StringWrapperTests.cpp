/*
 * Checks the String wrapper and the free functions ToUtf8 and ToUtf16. A String refers to a shared
 * string object: copies see each other's changes, and a read in another encoding converts that
 * object for its later readers too. Refused encodings surface as exceptions, which the tests
 * compare by message.
 */
#include <Data/String.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <functional>
#include <stdexcept>
#include <string>

using Data::String;
using Encoding = Data::String::Encoding;

namespace {

using ZrTesting::ErrorOf;

} // namespace

TEST(StringWrapper, ConversionHelpers) {
    EXPECT_EQ(Data::ToUtf8(u""), "");
    EXPECT_EQ(Data::ToUtf8(u"\u00E9"), "\xC3\xA9");
    // The text has five units, but conversion ends at the first zero; ToUtf16 below does the same.
    EXPECT_EQ(Data::ToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(Data::ToUtf16(""), u"");
    EXPECT_EQ(Data::ToUtf16("\xC4\x8D\xC5\xA1\xC5\xBE"), u"\u010D\u0161\u017E");
    EXPECT_EQ(Data::ToUtf16(std::string("ab\0cd", 5)), u"ab");
}

TEST(StringWrapper, UnsupportedEncodingsThrowTheirMessages) {
    String string;
    const std::string narrow = "abc";
    const std::u16string wide = u"abc";
    struct Case {
        std::string expected;
        std::function<void()> call;
    };
    // Narrow text cannot be assigned as UTF-16, nor wide text as anything else, and GetText
    // refuses UTF-16. The value 7 is outside the enumeration and checks the fallback.
    const Case cases[] = {
        {"Not supported. Use char16_t constructor version.", [&] { string.Assign(narrow, Encoding::Utf16); }},
        {"Not supported. Use char16_t constructor version.", [&] { (void)String(narrow, Encoding::Utf16); }},
        {"Encoding not supported.", [&] { string.Assign(narrow, static_cast<Encoding>(7)); }},
        {"Not supported. Use wchar_t constructor version.", [&] { string.Assign(wide, Encoding::Utf8); }},
        {"Not supported. Use wchar_t constructor version.", [&] { string.Assign(wide, Encoding::MultiByte); }},
        {"Encoding not supported.", [&] { string.Assign(wide, static_cast<Encoding>(7)); }},
        {"Encoding not supported!", [&] { string.GetText(static_cast<Encoding>(7)); }},
        {"Encoding not supported!", [&] { string.GetText(Encoding::Utf16); }},
        {"Encoding not supported!", [&] { string.GetView(static_cast<Encoding>(7)); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.expected);
}

TEST(StringWrapper, ReadsTextInTheAskedEncoding) {
    const std::string encoded("\xE8\x9A\x9E", 3);
    String string(encoded, Encoding::MultiByte, 1250);
    EXPECT_EQ(string.ToStdString(), "\xC4\x8D\xC5\xA1\xC5\xBE");
    // The object is in UTF-8 after the line above, so this read has to restore the original bytes
    // from it.
    EXPECT_EQ(string.GetView(Encoding::MultiByte, 1250), encoded);
    EXPECT_STREQ(string.GetText(Encoding::Utf8), "\xC4\x8D\xC5\xA1\xC5\xBE");
    // Another page converts the text: č is not in 1252, š and ž keep their bytes.
    EXPECT_EQ(String(encoded, Encoding::MultiByte, 1250).GetView(Encoding::MultiByte, 1252), "?\x9A\x9E");

    String wide(u"\u00E9t\u00E9");
    EXPECT_EQ(wide.GetView(Encoding::Utf8), "\xC3\xA9t\xC3\xA9");
    // The view left the object in UTF-8, where the text takes 2 + 1 + 2 = 5 bytes; in UTF-16 it
    // would be 3 units.
    EXPECT_EQ(wide.GetRaw()->GetLength(), 5u);

    // A view keeps embedded zeros; the text pointer ends at the first.
    String zero(std::string("a\0b", 3));
    EXPECT_EQ(zero.GetView(), std::string_view("a\0b", 3));
    EXPECT_EQ(zero.ToStdString(), std::string("a\0b", 3));
    EXPECT_STREQ(zero.GetText(), "a");

    String empty;
    EXPECT_EQ(empty.ToStdString(), "");
    EXPECT_EQ(empty.GetView(Encoding::MultiByte, 1252), "");
}

TEST(StringWrapper, CopiesShareTheObject) {
    String first("one");
    String second = first;
    // Assigning through the copy changes the one shared object instead of giving the copy its own.
    second.Assign("two");
    EXPECT_EQ(first.ToStdString(), "two");
    EXPECT_EQ(first.GetRaw(), second.GetRaw());
    // Both temporaries live until the end of the statement, so their addresses cannot coincide
    // through reuse.
    EXPECT_NE(String("one").GetRaw(), String("one").GetRaw());
}

TEST(StringWrapper, EqualsIgnoresAsciiCase) {
    const String upper("ABC");
    // Built from UTF-16 while the other is built from UTF-8, so equality also has to bridge the
    // encodings.
    const String lower(u"abc");
    EXPECT_TRUE(String::Equals(upper.GetInterface(), lower.GetInterface()));
    EXPECT_TRUE(String::Equals(upper.GetInterface(), upper.GetInterface()));
    EXPECT_FALSE(String::Equals(upper.GetInterface(), String("abd").GetInterface()));
    EXPECT_FALSE(String::Equals(upper.GetInterface(), nullptr));
    // Null equals nothing, not even another null.
    EXPECT_FALSE(String::Equals(nullptr, nullptr));
    EXPECT_THROW(String::ToStdString(nullptr), std::runtime_error);
}
