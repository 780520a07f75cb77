/*
 * Drives string objects through IString: each holds one text in one current encoding, and a getter
 * for another encoding converts it in place. GetLength, GetSize and GetData therefore describe the
 * encoding last set or read, and the order of getters and checks inside a test matters. The
 * helpers create an object through Data_CreateString and load it with a counted text. The codec
 * and TextBuffer are also called directly, on heap blocks of exact size, and iconv gives reference
 * results for valid text. The wipe callback reports to the last test through one global list,
 * which that test clears before each stage.
 */
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Internal/TextConversion.h>

// The codec is internal to the library; it is compiled in here to be called on
// buffers of exact size, where AddressSanitizer sees any read or write past them.

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using Data::Interfaces::IString;

namespace {

// Throws when the library hands back nothing, so callers can use the result without a check of
// their own.
Core::Ptr<IString> NewString() {
    Core::Ptr<IString> string;
    Data_CreateString(string.GetAddressOf());
    if (string.IsEmpty())
        throw std::runtime_error("no string object");
    return string;
}

// The length goes along with the pointer, so a view needs no terminator and may contain zero
// bytes.
Core::Ptr<IString> Utf8(std::string_view text) {
    Core::Ptr<IString> string = NewString();
    string->SetUtf8(text.data(), text.size());
    return string;
}

// The size passed here is a count of 16-bit units, not of bytes.
Core::Ptr<IString> Utf16(std::u16string_view text) {
    Core::Ptr<IString> string = NewString();
    string->SetUtf16(text.data(), text.size());
    return string;
}

// The raw buffer of the current encoding, terminator included.
std::string RawBytes(IString* string) {
    return std::string(static_cast<const char*>(string->GetData()), string->GetSize());
}

// Taking unsigned char lets callers write values such as 0xE8 in braces; with a signed char list
// that would be a narrowing error.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

TEST(DataCreateString, MakesAnEmptyString) {
    Core::Ptr<IString> string = NewString();
    EXPECT_STREQ(string->GetUtf8(), "");
    EXPECT_EQ(std::u16string(string->GetUtf16()), u"");
    EXPECT_STREQ(string->GetMultiByte(1250), "");
    // None of the three reads gives the object a buffer: the size stays 0, without even a
    // terminator, and GetData stays null. Compare a string set to an empty text, whose size is 1.
    EXPECT_EQ(string->GetLength(), 0u);
    EXPECT_EQ(string->GetSize(), 0u);
    EXPECT_EQ(string->GetData(), nullptr);
}

TEST(DataCreateString, LeavesMissingOrOccupiedOutAlone) {
    Data_CreateString(nullptr);
    Core::Ptr<IString> held = Utf8("kept");
    // A borrowed copy of the pointer, which takes no reference. Were the occupied slot
    // overwritten, the caller would lose track of the object it held.
    IString* slot = held.GetRaw();
    Data_CreateString(&slot);
    EXPECT_EQ(slot, held.GetRaw());
    EXPECT_STREQ(held->GetUtf8(), "kept");
}

TEST(MultiByteString, ConvertsBetweenEncodingsInPlace) {
    Core::Ptr<IString> string = Utf8("abc");
    EXPECT_EQ(string->GetLength(), 3u);
    EXPECT_EQ(string->GetSize(), 4u);

    // This read converts the object, so the checks after it see UTF-16: still 3 units, but (3 + 1)
    // * 2 = 8 bytes with the terminator.
    EXPECT_EQ(std::u16string(string->GetUtf16()), u"abc");
    EXPECT_EQ(string->GetLength(), 3u);
    EXPECT_EQ(string->GetSize(), 8u);
    // The count of 8 is needed because the literal contains zeros. The expected bytes have the low
    // byte of each unit first.
    EXPECT_EQ(RawBytes(string.GetRaw()), std::string("a\0b\0c\0\0\0", 8));

    // A second read in the same encoding returns the stored text without converting.
    const char16_t* units = string->GetUtf16();
    EXPECT_EQ(string->GetUtf16(), units);

    EXPECT_STREQ(string->GetUtf8(), "abc");
    EXPECT_EQ(string->GetSize(), 4u);
}

TEST(MultiByteString, LengthsCountUnitsOfTheCurrentEncoding) {
    struct Case {
        std::string utf8;
        std::uint64_t utf8Length;
        std::uint64_t utf16Length;
    };
    // The last row adds up the others: 1 + 2 + 4 = 7 bytes in UTF-8, 1 + 1 + 2 = 4 units in
    // UTF-16, and so (4 + 1) * 2 = 10 bytes of storage.
    const Case cases[] = {
        {"\xC4\x8D", 2, 1},                 // č
        {"\xE4\xB8\xAD", 3, 1},             // 中
        {"\xF0\x9F\x98\x80", 4, 2},         // emoji: a surrogate pair
        {"a\xC4\x8D\xF0\x9F\x98\x80", 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        Core::Ptr<IString> string = Utf8(c.utf8);
        EXPECT_EQ(string->GetLength(), c.utf8Length);
        // Called only for its effect: it switches the object to UTF-16, so the same GetLength now
        // counts units.
        string->GetUtf16();
        EXPECT_EQ(string->GetLength(), c.utf16Length);
        EXPECT_EQ(string->GetSize(), (c.utf16Length + 1) * 2);
        EXPECT_EQ(string->GetUtf8(), c.utf8);
    }
}

TEST(MultiByteString, SetAndClearKeepTheirContract) {
    Core::Ptr<IString> string = Utf8("hello");
    // Remembered to show that Clear keeps the buffer for reuse. A cleared string thus has size 0
    // but a non-null GetData, unlike a new one.
    const void* allocation = string->GetData();
    string->Clear();
    EXPECT_EQ(string->GetLength(), 0u);
    EXPECT_EQ(string->GetSize(), 0u);
    EXPECT_STREQ(string->GetUtf8(), "");
    EXPECT_EQ(string->GetData(), allocation);

    // An empty text is a text: encoding set, terminator stored.
    string->SetUtf8(nullptr, 0);
    EXPECT_EQ(string->GetSize(), 1u);
    // A null pointer is accepted only with length 0. The refusal must come before the stored text
    // is touched, which the size of 1 afterwards confirms.
    EXPECT_THROW(string->SetUtf8(nullptr, 3), std::invalid_argument);
    EXPECT_THROW(string->SetUtf16(nullptr, 3), std::invalid_argument);
    EXPECT_EQ(string->GetSize(), 1u);
}

TEST(MultiByteString, SetAcceptsItsOwnText) {
    Core::Ptr<IString> string = Utf8("abcdef");
    // The source lies inside the buffer about to be replaced, so the setter may not free or
    // overwrite it before the characters are taken. From "abcdef", offset 2 and length 3 give
    // "cde".
    string->SetUtf8(string->GetUtf8() + 2, 3);
    EXPECT_STREQ(string->GetUtf8(), "cde");
    const char16_t* units = string->GetUtf16();
    // The same overlap in UTF-16, where offset 1 and length 2 of "cde" leave "de".
    string->SetUtf16(units + 1, 2);
    EXPECT_EQ(std::u16string(string->GetUtf16()), u"de");
}

TEST(MultiByteString, EmbeddedZeroIsStoredButEndsConversions) {
    Core::Ptr<IString> string = Utf8(std::string_view("ab\0cd", 5));
    // The length is the count given to the setter, not the distance to the first zero.
    EXPECT_EQ(string->GetLength(), 5u);
    EXPECT_EQ(string->GetSize(), 6u);
    // Conversion stops at the first zero, and because it happens in place the "cd" behind it is
    // gone: the length falls from 5 to 2.
    EXPECT_EQ(std::u16string(string->GetUtf16()), u"ab");
    EXPECT_EQ(string->GetLength(), 2u);

    Core::Ptr<IString> wide = Utf16(std::u16string_view(u"xy\0z", 4));
    EXPECT_EQ(wide->GetLength(), 4u);
    // Four units and a terminator take (4 + 1) * 2 = 10 bytes; after the conversion only "xy" and
    // its terminator remain, 3 bytes.
    EXPECT_EQ(wide->GetSize(), 10u);
    EXPECT_STREQ(wide->GetUtf8(), "xy");
    EXPECT_EQ(wide->GetSize(), 3u);
}

TEST(MultiByteString, CodePagesRoundTrip) {
    struct Case {
        std::uint32_t codePage;
        std::string utf8;
        std::string encoded;
    };
    const Case cases[] = {
        {1250, "\xC4\x8D\xC5\xA1\xC5\xBE", Bytes({0xE8, 0x9A, 0x9E})},             // čšž
        {1250, "\xC4\x8C\xC5\xA0\xC5\xBD", Bytes({0xC8, 0x8A, 0x8E})},             // ČŠŽ
        {1252, "\xC3\xA9\xC3\xA0\xC3\xBC", Bytes({0xE9, 0xE0, 0xFC})},             // éàü
        {1252, "\xE2\x82\xAC", Bytes({0x80})},                                     // €
        {28592, "\xC4\x8D", Bytes({0xE8})},                                        // ISO-8859-2
        {20127, "plain", "plain"},                                                 // ASCII
        {0, "\xC4\x8D", "\xC4\x8D"},                                               // the ANSI page is UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        Core::Ptr<IString> fromUtf8 = Utf8(c.utf8);
        // The read leaves the object in the code page, so the length below counts its bytes: the
        // first row shrinks from 6 bytes of UTF-8 to 3.
        EXPECT_EQ(std::string(fromUtf8->GetMultiByte(c.codePage)), c.encoded);
        EXPECT_EQ(fromUtf8->GetLength(), c.encoded.size());

        // A new object for the opposite direction, so that the bytes really are decoded from the
        // page and not left over from the conversion above.
        Core::Ptr<IString> fromPage = NewString();
        fromPage->SetMultiByte(c.encoded.data(), c.encoded.size(), c.codePage);
        EXPECT_EQ(std::string(fromPage->GetUtf8()), c.utf8);

        // From UTF-16, through the page's decoding above.
        Core::Ptr<IString> wide = Utf16(std::u16string(Utf8(c.utf8)->GetUtf16()));
        EXPECT_EQ(std::string(wide->GetMultiByte(c.codePage)), c.encoded);
    }
}

TEST(MultiByteString, CodePageTextIsConvertedToTheAskedPage) {
    // One text stored in one page and asked for in another. The last field is needed because a
    // character lost on the way stays lost when the text is read as UTF-8 later.
    struct Case {
        const char* name;
        std::uint32_t stored;
        std::string bytes;
        std::uint32_t asked;
        std::string expected;
        std::string utf8;  // the text afterwards, read as UTF-8
    };
    // In the second row 0xE8 has no counterpart in 1252 and turns into '?', while 0x9A and 0x9E
    // mean the same letters in both pages. Reading UTF-8 afterwards gives '?' too, since the
    // original byte no longer exists.
    const Case cases[] = {
        {"same page", 1250, Bytes({0xE8, 0x9A, 0x9E}), 1250, Bytes({0xE8, 0x9A, 0x9E}), "\xC4\x8D\xC5\xA1\xC5\xBE"},
        {"c caron is not in 1252", 1250, Bytes({0xE8, 0x9A, 0x9E}), 1252, Bytes({'?', 0x9A, 0x9E}),
         "?\xC5\xA1\xC5\xBE"},
        {"e acute at the same byte", 1252, Bytes({0xE9}), 1250, Bytes({0xE9}), "\xC3\xA9"},
        {"S caron moves", 1250, Bytes({0x8A}), 28592, Bytes({0xA9}), "\xC5\xA0"},
        {"no euro in ISO-8859-2", 1252, Bytes({'x', 0x80}), 28592, "x?", "x?"},
        {"to UTF-8", 1250, Bytes({0xE8}), 65001, "\xC4\x8D", "\xC4\x8D"},
        {"to the ANSI page", 1250, Bytes({0xE8}), 0, "\xC4\x8D", "\xC4\x8D"},
        {"from the ANSI page", 0, "\xC4\x8D", 1250, Bytes({0xE8}), "\xC4\x8D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<IString> string = NewString();
        string->SetMultiByte(c.bytes.data(), c.bytes.size(), c.stored);
        // Taken before the read, to tell a returned buffer from a converted one: asking for the
        // page already stored must give back this very pointer.
        const void* stored = string->GetData();
        const char* text = string->GetMultiByte(c.asked);
        EXPECT_EQ(std::string(text), c.expected);
        EXPECT_EQ(string->GetLength(), c.expected.size());
        if (c.stored == c.asked) {
            EXPECT_EQ(text, stored);
        }
        // The text is now held in the asked page: reading it there again returns it as it is
        // (65001 leaves it in UTF-8, below).
        if (c.asked != 65001) {
            EXPECT_EQ(string->GetMultiByte(c.asked), text);
        }
        // This has to be the last read, because it converts the text to UTF-8 and would invalidate
        // the pointer comparisons above.
        EXPECT_EQ(std::string(string->GetUtf8()), c.utf8);
    }

    // 65001 leaves the text in UTF-8.
    Core::Ptr<IString> string = NewString();
    string->SetMultiByte("\xE8", 1, 1250);
    const char* text = string->GetMultiByte(65001);
    EXPECT_EQ(string->GetUtf8(), text);
}

TEST(MultiByteString, Utf8CodePageLeavesTheStringInUtf8) {
    Core::Ptr<IString> string = Utf16(u"\u010D");
    const char* text = string->GetMultiByte(65001);
    EXPECT_STREQ(text, "\xC4\x8D");
    // Now in UTF-8: reading UTF-8 returns the same buffer, while a code page converts.
    EXPECT_EQ(string->GetUtf8(), text);
    // Asking for 1250 now has to convert from UTF-8, two bytes to one: C4 8D becomes E8.
    EXPECT_EQ(std::string(string->GetMultiByte(1250)), Bytes({0xE8}));
}

TEST(MultiByteString, CodePagesSubstituteWhatTheyCannotHold) {
    struct Case {
        std::uint32_t codePage;
        std::u16string text;
        std::string encoded;
    };
    const Case cases[] = {
        {1250, u"a\u4E2Db", "a?b"},             // CJK is not in 1250
        {1252, u"\u010D", "?"},                 // nor č in 1252
        {1252, u"x\U0001F600y", "x?y"},         // a surrogate pair is one character
        {1252, u"x\xD800y", "x?y"},             // lone surrogates
        {1252, u"x\xDC00", "x?"},
        {1252, u"x\xD800", "x?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        // The temporary string object lives until the end of the full expression, so its text is
        // copied into a std::string before the object goes.
        EXPECT_EQ(std::string(Utf16(c.text)->GetMultiByte(c.codePage)), c.encoded);
    }

    // Bytes the page does not define decode as U+FFFD.
    Core::Ptr<IString> string = NewString();
    const std::string undefined = Bytes({'a', 0x81, 'b'});
    string->SetMultiByte(undefined.data(), undefined.size(), 1252);
    // The undefined byte costs exactly one replacement character, and the letters on both sides
    // survive.
    EXPECT_EQ(std::u16string(string->GetUtf16()), u"a\uFFFDb");
}

TEST(MultiByteString, UnknownCodePageThrowsAndKeepsTheText) {
    Core::Ptr<IString> string = Utf8("abc");
    // The failed conversion must not disturb the object: it still holds "abc" and its terminator
    // in UTF-8, 4 bytes.
    EXPECT_THROW(string->GetMultiByte(12345), std::runtime_error);
    EXPECT_EQ(string->GetSize(), 4u);
    EXPECT_STREQ(string->GetUtf8(), "abc");

    Core::Ptr<IString> stored = NewString();
    // Setting succeeds even with an unknown page, since the bytes are only stored with their page
    // number. The page matters first when a conversion is asked for.
    stored->SetMultiByte("abc", 3, 12345);
    try {
        stored->GetUtf16();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message has to name the page, the one detail that tells a caller which number was
        // refused.
        EXPECT_NE(std::string(e.what()).find("12345"), std::string::npos) << e.what();
    }
    EXPECT_EQ(stored->GetSize(), 4u);
    // Reading in the very page the text is stored under needs no conversion, so it works although
    // the page is unknown.
    EXPECT_STREQ(stored->GetMultiByte(12345), "abc");
}

TEST(MultiByteString, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // A sequence cut short gives one U+FFFD for the part that was valid so far: E2 82 gives one. A
    // byte that cannot follow its lead ends the sequence at once, so E0 80 AF gives three. Some
    // literals are split in two because a hex escape would otherwise swallow a following letter
    // such as 'a' or 'b'.
    const Case cases[] = {
        {"truncated two-byte", "\xC3", u"\uFFFD"},
        {"truncated three-byte", "\xE2\x82", u"\uFFFD"},
        {"truncated three-byte before ASCII", "\xE2\x82" "a", u"\uFFFDa"},
        {"truncated four-byte", "\xF0\x9F\x98", u"\uFFFD"},
        {"truncated four-byte before ASCII", "a\xF0\x9F" "bcdefghij", u"a\uFFFDbcdefghij"},
        {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"stray continuation bytes", "a\x80\xBF" "b", u"a\uFFFD\uFFFDb"},
        {"0xFF", "\xFF", u"\uFFFD"},
        {"0xFE inside ASCII", "abcdefgh\xFEijklmnop", u"abcdefgh\uFFFDijklmnop"},
        {"valid neighbours", "\xC4\x8D\xFF\xF0\x9F\x98\x80", u"\u010D\uFFFD\U0001F600"},
        {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<IString> string = Utf8(c.utf8);
        EXPECT_EQ(std::u16string(string->GetUtf16()), c.utf16);
        // Lengths are in units, so the row with valid neighbours has 1 + 1 + 2 = 4.
        EXPECT_EQ(string->GetLength(), c.utf16.size());
    }
}

TEST(MultiByteString, LoneSurrogatesBecomeReplacementCharactersInUtf8) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    // A lone surrogate becomes the three bytes EF BF BD. A pair in the wrong order counts as two
    // lone ones, while D83D DE00 joins into one four-byte character. The last row sits on the
    // borders between two and three bytes: 2 + 3 + 3 = 8.
    const Case cases[] = {
        {u"\xD800", "\xEF\xBF\xBD"},
        {u"a\xDC00" "b", "a\xEF\xBF\xBD" "b"},
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"abcd\xD83D", "abcd\xEF\xBF\xBD"},
        {u"\u07FF\u0800\uFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        Core::Ptr<IString> string = Utf16(c.utf16);
        EXPECT_EQ(std::string(string->GetUtf8()), c.utf8);
        EXPECT_EQ(string->GetLength(), c.utf8.size());
    }
}

namespace {

// The system's iconv as the reference converter for valid text.
std::string IconvConvert(const char* to, const char* from, const std::string& input) {
    iconv_t descriptor = iconv_open(to, from);
    // iconv_open reports failure with the value -1 cast to its handle type, so a null check would
    // miss it.
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open");
    // Ample for the conversions made here: four bytes of UTF-32 become at most four bytes of UTF-8
    // or UTF-16. One call is therefore enough, with no loop for a full output buffer.
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    std::size_t result = iconv(descriptor, &in, &inLeft, &out, &outLeft);
    // Closed before the result is examined, so the descriptor is released on the throwing path as
    // well.
    iconv_close(descriptor);
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error("iconv");
    // iconv has lowered outLeft by what it wrote; the difference is the length of the real output,
    // and the rest is cut off.
    output.resize(output.size() - outLeft);
    return output;
}

} // namespace

TEST(MultiByteString, AgreesWithIconvOnValidText) {
    // The texts are passed to and from iconv as raw memory under the little-endian encoding names,
    // which matches char16_t and char32_t only on such a machine.
    static_assert(std::endian::native == std::endian::little);
    // A fixed seed makes the run repeatable, so a failure comes back with the same text.
    std::mt19937 random(20240517);
    // Runs of ASCII, Latin, CJK and supplementary characters.
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x20, 0x7E}, {0xA0, 0x17F}, {0x400, 0x4FF}, {0x4E00, 0x9FFF}, {0xE000, 0xFFFD}, {0x10000, 0x10FFFF}};
    std::u32string text;
    for (int run = 0; run < 400; ++run) {
        // The ranges leave out D800 to DFFF, so every code point drawn is valid and iconv has
        // nothing to reject. Switching range between runs makes the codec change between sequence
        // lengths.
        const auto& range = ranges[random() % std::size(ranges)];
        std::uniform_int_distribution<std::uint32_t> pick(range.first, range.second);
        // Between 1 and 20 characters, so no run is empty.
        const int length = 1 + static_cast<int>(random() % 20);
        for (int i = 0; i < length; ++i)
            text.push_back(static_cast<char32_t>(pick(random)));
    }
    const std::string utf32(reinterpret_cast<const char*>(text.data()), text.size() * 4);
    const std::string utf8 = IconvConvert("UTF-8", "UTF-32LE", utf32);
    const std::string utf16Bytes = IconvConvert("UTF-16LE", "UTF-32LE", utf32);
    const std::u16string utf16(reinterpret_cast<const char16_t*>(utf16Bytes.data()), utf16Bytes.size() / 2);

    Core::Ptr<IString> string = Utf8(utf8);
    // EXPECT_TRUE around the comparison reports only that the texts differ, where EXPECT_EQ would
    // print both of these long texts.
    EXPECT_TRUE(std::u16string(string->GetUtf16()) == utf16);
    EXPECT_EQ(string->GetLength(), utf16.size());
    // Converts the same object back, so this checks the other direction against iconv's UTF-8.
    EXPECT_TRUE(std::string(string->GetUtf8()) == utf8);
    EXPECT_EQ(string->GetLength(), utf8.size());
}

TEST(MultiByteString, CodePageConversionsRunOnSeveralThreads) {
    // čša in Windows-1250 and in ISO-8859-2.
    const std::string windows = Bytes({0xE8, 0x9A, 'a'});
    // The second letter is 0x9A in one page and 0xB9 in the other, so a thread that used the other
    // thread's page would get a wrong text.
    const std::string iso = Bytes({0xE8, 0xB9, 'a'});
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, with one element per thread, so the
    // counters need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, t] {
            // Odd threads use 1250 and even ones 28592, so both pages are in use at the same time.
            const std::uint32_t codePage = t % 2 ? 1250 : 28592;
            const std::string& encoded = t % 2 ? windows : iso;
            for (int i = 0; i < 200; ++i) {
                Core::Ptr<IString> string = NewString();
                string->SetMultiByte(encoded.data(), encoded.size(), codePage);
                // The first read converts the object to UTF-8 and the second converts it back, so
                // one pass exercises decoding and encoding of the page.
                if (std::string(string->GetUtf8()) != "\xC4\x8D\xC5\xA1" "a" ||
                    std::string(string->GetMultiByte(codePage)) != encoded)
                    ++failures[t];
            }
        });
    }
    // Joining comes before the counters are read, and before the locals captured by reference go
    // out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

namespace {

using ZrTesting::Sign;

} // namespace

TEST(MultiByteString, CompareOrdersTexts) {
    struct Case {
        std::string left;
        std::string right;
        bool caseSensitive;
        int sign;
    };
    // Folding goes to lower case: '[' is 0x5B and 'a' is 0x61, so '[' comes first; folding to
    // upper case would compare with 0x41 and reverse the result. As unsigned bytes 0xC3 is above
    // 'z' (0x7A). The accented capital stays unfolded, and 0x89 is below 0xA9 in the second byte.
    const Case cases[] = {
        {"ABC", "abd", false, -1},
        {"ABC", "abc", false, 0},
        {"ABC", "abc", true, -1},
        {"abc", "abcd", false, -1},
        {"abcd", "abc", true, 1},
        {"abc", "", false, 1},
        {"abc", "abc", true, 0},
        {"\xC3\xA9", "z", true, 1},           // bytes compare unsigned
        {"\xC3\xA9", "z", false, 1},
        {"\xC3\x89", "\xC3\xA9", false, -1},  // É and é: only A-Z fold
        {"[", "a", false, -1},                // '[' lies between 'Z' and 'a'
        {"[", "A", false, -1},                // A folds to a before comparing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left + " | " + c.right);
        // Only the sign is checked, because the size of the result varies.
        EXPECT_EQ(Sign(Utf8(c.left)->Compare(Utf8(c.right).GetRaw(), c.caseSensitive)), c.sign);

        // The same in UTF-16, where the other string is read as UTF-16.
        Core::Ptr<IString> left = Utf8(c.left);
        // Puts the left text in UTF-16 beforehand, so the comparison runs on units; the signs must
        // not change.
        left->GetUtf16();
        EXPECT_EQ(Sign(left->Compare(Utf8(c.right).GetRaw(), c.caseSensitive)), c.sign);
    }
}

TEST(MultiByteString, CompareEdgeCases) {
    Core::Ptr<IString> empty = NewString();
    EXPECT_EQ(empty->Compare(NewString().GetRaw(), true), 0);
    // Against an empty string the result is minus the length of the other text, here 0 - 3.
    EXPECT_EQ(empty->Compare(Utf8("abc").GetRaw(), true), -3);
    // A missing other string gives -1, and the next check shows that an empty string does not
    // equal it either.
    EXPECT_EQ(Utf8("abc")->Compare(nullptr, true), -1);
    EXPECT_EQ(empty->Compare(nullptr, true), -1);

    // The other string is brought to this string's encoding.
    Core::Ptr<IString> wide = Utf16(u"abc");
    Core::Ptr<IString> narrow = Utf8("ABC");
    EXPECT_EQ(wide->Compare(narrow.GetRaw(), false), 0);
    // Comparing changes the argument: the UTF-8 text of 4 bytes is now UTF-16 and takes (3 + 1) *
    // 2 = 8.
    EXPECT_EQ(narrow->GetSize(), 8u);

    // In a code page, against a text converted to this page.
    const std::string encoded = Bytes({0xE8});
    Core::Ptr<IString> page = NewString();
    page->SetMultiByte(encoded.data(), encoded.size(), 1250);
    EXPECT_EQ(page->Compare(Utf8("\xC4\x8D").GetRaw(), true), 0);
    EXPECT_EQ(page->Compare(page.GetRaw(), false), 0);
    // Also when the other holds the text in another page: Š is 0x8A in 1250, 0xA9 in ISO-8859-2.
    const std::string windows = Bytes({0x8A});
    const std::string iso = Bytes({0xA9});
    page->SetMultiByte(windows.data(), windows.size(), 1250);
    Core::Ptr<IString> other = NewString();
    other->SetMultiByte(iso.data(), iso.size(), 28592);
    // The stored bytes differ, 0x8A against 0xA9, so equality shows that the other text was
    // converted to page 1250 first.
    EXPECT_EQ(page->Compare(other.GetRaw(), true), 0);
}

TEST(Utf8Codec, StaysInsideExactBuffers) {
    namespace Text = Data::impl::TextConversion;
    // Random texts over bytes that start, continue, cut off and break sequences.
    const unsigned char alphabet[] = {'a', 0x7F, 0x80, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED, 0xEF,
                                      0xF0, 0xF4, 0xF5, 0xFF, 0x9F, 0xA0, 0x8F, 0x90, 0x00};
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 23, so empty input is covered too.
        const std::size_t length = random() % 24;
        std::unique_ptr<char[]> input(new char[length]);
        for (std::size_t i = 0; i < length; ++i)
            input[i] = static_cast<char>(alphabet[random() % std::size(alphabet)]);

        std::unique_ptr<char16_t[]> units(new char16_t[Text::MaxUtf16Units(length)]);
        // The output block has the worst-case size for this input length; the return value tells
        // how much of it was filled.
        const std::size_t unitCount = Text::Utf8ToUtf16(input.get(), length, units.get());
        ASSERT_LE(unitCount, Text::MaxUtf16Units(length));

        const std::size_t size = Text::Utf8Size(units.get(), unitCount);
        std::unique_ptr<char[]> back(new char[size]);
        // The block has exactly the size computed beforehand, without room for a terminator, so
        // measuring and writing must agree to the byte.
        ASSERT_EQ(Text::Utf16ToUtf8(units.get(), unitCount, back.get()), size);

        // What comes back is valid UTF-8 and decodes to the same units.
        std::unique_ptr<char16_t[]> again(new char16_t[Text::MaxUtf16Units(size)]);
        // Broken input has already become U+FFFD, so the bytes may differ from the original input.
        // The comparison is therefore made on units, which the second decoding must reproduce.
        const std::size_t againCount = Text::Utf8ToUtf16(back.get(), size, again.get());
        ASSERT_EQ(std::u16string_view(again.get(), againCount), std::u16string_view(units.get(), unitCount));
    }

    // UTF-16 with lone surrogates at the very end of the buffer.
    const std::u16string wide[] = {u"\xD800", u"ab\xDBFF", u"\xDC00", u"abcd\xD83D"};
    // A std::u16string keeps a terminator behind its text, which would hide a read one unit too
    // far while looking for the second half of a pair. The copy ends right after the surrogate.
    for (const std::u16string& text : wide) {
        std::unique_ptr<char16_t[]> input(new char16_t[text.size()]);
        std::copy(text.begin(), text.end(), input.get());
        const std::size_t size = Text::Utf8Size(input.get(), text.size());
        std::unique_ptr<char[]> out(new char[size]);
        EXPECT_EQ(Text::Utf16ToUtf8(input.get(), text.size(), out.get()), size);
    }
}

namespace {

// Sizes of the storages a text buffer wiped, in order.
std::vector<std::size_t> g_wiped;

// Has the form of the callback TextBuffer expects, a pointer and a size, so the record has to go
// to a global list.
void RecordWipe(void* data, std::size_t size) {
    std::memset(data, 0, size);
    g_wiped.push_back(size);
}

} // namespace

TEST(TextBuffer, WipesEveryStorageItGivesUp) {
    namespace Text = Data::impl::TextConversion;
    // 200 characters of two bytes each in Shift-JIS: the output outgrows its first storage.
    std::u16string japanese;
    std::string encoded;
    for (int i = 0; i < 200; ++i) {
        japanese += u"\u65E5";
        encoded += Bytes({0x93, 0xFA});
    }

    g_wiped.clear();
    {
        // The inner scope makes the destructor run before the final check on the list.
        Text::TextBuffer buffer(&RecordWipe);
        // The 200 units become 400 bytes, while the first storage holds 201, so growing at least
        // once is unavoidable.
        Text::Utf16ToMultiByte(japanese.data(), japanese.size(), 932, buffer);
        ASSERT_EQ(std::string(buffer.GetData(), buffer.GetSize()), encoded);
        // Here the terminator lies behind GetSize and is not counted in it, unlike GetSize of
        // IString.
        EXPECT_EQ(buffer.GetData()[buffer.GetSize()], '\0');
        // Every storage left behind while growing was wiped, whole: the first had room
        // for as many bytes as there were units, and a terminator.
        ASSERT_FALSE(g_wiped.empty());
        EXPECT_EQ(g_wiped.front(), japanese.size() + 1);
        // The number of wipes up to now, the baseline for counting what later conversions give up.
        const std::size_t grown = g_wiped.size();

        // Back to UTF-16, which needs more room: the storage given up is wiped whole.
        const std::size_t before = buffer.GetCapacity();
        Text::MultiByteToUtf16(encoded.data(), encoded.size(), 932, buffer);
        // GetSize is in bytes for UTF-16 as well: 400 / 2 = 200 units.
        EXPECT_EQ(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.GetData()),
                                      buffer.GetSize() / sizeof(char16_t)),
                  japanese);
        // Fatal on purpose: without a larger storage nothing would have been given up, and the
        // wipe count below would mean nothing.
        ASSERT_GT(buffer.GetCapacity(), before);
        ASSERT_EQ(g_wiped.size(), grown + 1);
        EXPECT_EQ(g_wiped.back(), before);

        // A text that fits replaces the old one in place, leaving nothing behind.
        Text::Utf16ToMultiByte(japanese.data(), 10, 932, buffer);
        // Ten characters of two bytes each make 20 bytes, the first 20 of the full text.
        EXPECT_EQ(std::string(buffer.GetData(), buffer.GetSize()), encoded.substr(0, 20));
        EXPECT_EQ(g_wiped.size(), grown + 1);
        // Emptied while the buffer still exists, so that only the wipe made by its destructor is
        // counted below.
        g_wiped.clear();
    }
    // Its own storage goes with it, wiped.
    EXPECT_EQ(g_wiped.size(), 1u);

    // Storage handed over is not wiped here: its new owner sees to it.
    g_wiped.clear();
    {
        Text::TextBuffer buffer(&RecordWipe);
        Text::MultiByteToUtf16("abc", 3, 65001, buffer);
        // Release leaves the buffer without data or capacity, so its destructor has nothing to
        // wipe.
        std::unique_ptr<char[]> storage = buffer.Release();
        EXPECT_EQ(buffer.GetData(), nullptr);
        EXPECT_EQ(buffer.GetCapacity(), 0u);
        // The view is built from the pointer alone, so the released storage must carry its own
        // terminator.
        EXPECT_EQ(std::u16string_view(reinterpret_cast<const char16_t*>(storage.get())), u"abc");
    }
    EXPECT_TRUE(g_wiped.empty());
}
