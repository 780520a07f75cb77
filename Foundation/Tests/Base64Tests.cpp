/*
 * Checks Base64 encoding and decoding in the standard and the URL-safe alphabet, mostly from
 * tables of inputs and expected results. Encode and Decode create an encoding and an input array,
 * and pass both to Convert, which runs the call and copies what came out into an Outcome. Convert
 * also checks what must hold for each conversion: an output and no error on success, no output and
 * code 2 on failure. The standard form writes padding and the URL-safe form leaves it out, but
 * decoding takes text with or without it in both.
 */
#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Data::Interfaces::IArray;
using Data::Interfaces::IEncoding;

namespace {

// The two differ in the characters for the values 62 and 63, + and / against - and _, and in
// whether the output is padded.
enum class Alphabet { Standard, UrlSafe };

Core::Ptr<IEncoding> NewEncoding(Alphabet alphabet) {
    IEncoding* raw = nullptr;
    Core::ErrorCode error;
    const bool created = alphabet == Alphabet::Standard
                             ? Data_CreateEncodingInstanceBase64(&raw, error.GetAddressOf())
                             : Data_CreateEncodingInstanceBase64Url(&raw, error.GetAddressOf());
    EXPECT_TRUE(created) << error.GetMessage();
    return Core::Ptr<IEncoding>::Adopt(raw);
}

// The array is filled as single bytes, so its count equals the length of the string.
Core::Ptr<IArray> ArrayOf(const std::string& bytes) {
    IArray* raw = nullptr;
    EXPECT_TRUE(Data_CreateArray(&raw));
    raw->Assign(bytes.data(), 1, bytes.size());
    return Core::Ptr<IArray>::Adopt(raw);
}

std::string Contents(const IArray& array) {
    if (array.GetSize() == 0)
        return {};
    return std::string(static_cast<const char*>(array.GetData()), array.GetSize());
}

// Result of one conversion: the output bytes, or the error's message.
struct Outcome {
    bool ok = false;
    std::string bytes;
    std::string error;
    // Count and element size are filled on success only and stay 0 for a refused conversion.
    std::uint64_t count = 0;
    std::uint64_t elementSize = 0;
};

// Takes a raw input pointer so that a test can also pass null.
Outcome Convert(IEncoding& encoding, bool encode, IArray* input) {
    Core::Ptr<IArray> output;
    Core::ErrorCode error;
    Outcome outcome;
    outcome.ok = encode ? encoding.Encode(input, output.GetAddressOf(), error.GetAddressOf())
                        : encoding.Decode(input, output.GetAddressOf(), error.GetAddressOf());
    // Copied into a string because the error object ends with this function.
    outcome.error = std::string(error.GetMessage());
    if (outcome.ok) {
        EXPECT_TRUE(output);
        EXPECT_TRUE(error.IsEmpty());
        outcome.bytes = Contents(*output);
        outcome.count = output->GetCount();
        outcome.elementSize = output->GetElementSize();
    } else {
        // A failed conversion must not hand out a partly filled array.
        EXPECT_FALSE(output);
        EXPECT_EQ(error.GetCode(), 2);
    }
    return outcome;
}

Outcome Encode(Alphabet alphabet, const std::string& bytes) {
    // The encoding and the input are temporaries. They live until the whole expression is done, so
    // the raw pointer stays valid during the call.
    return Convert(*NewEncoding(alphabet), true, ArrayOf(bytes).GetRaw());
}

Outcome Decode(Alphabet alphabet, const std::string& text) {
    return Convert(*NewEncoding(alphabet), false, ArrayOf(text).GetRaw());
}

struct Vector {
    // A std::string can hold zero bytes. The last row has to give its length of 4, as the text
    // would otherwise stop at the first zero.
    std::string bytes;
    const char* standard;
    const char* urlSafe;
};

// RFC 4648, section 10, and the bytes that differ between the two alphabets.
const std::vector<Vector> Vectors = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"abc", "YWJj", "YWJj"},
    {"ab", "YWI=", "YWI"},
    {"a", "YQ==", "YQ"},
    {"\xfb\xff", "+/8=", "-_8"},
    {"\xfb\xef\xbe", "++++", "----"},
    {"\xff\xff\xff", "////", "____"},
    {std::string("\0\0\0\0", 4), "AAAAAA==", "AAAAAA"},
};

// For a refused text, bytes stays empty and is not compared.
struct DecodeCase {
    Alphabet alphabet;
    const char* text;
    std::string bytes;  // expected bytes, when error is null
    const char* error;  // expected message
};

// Offsets in the messages count bytes from 0. Padding is judged against its group: "YWI==" may
// have one sign, so the message names offset 3, where its padding starts, and "YWJj=" is already
// complete and may have none. In "YWJjY" the single last character carries only 6 bits, too few
// for a byte, and the message names offset 4, where that group starts.
const std::vector<DecodeCase> DecodeCases = {
    // Padding is optional, and either alphabet reads text with or without it.
    {Alphabet::Standard, "YQ", "a", nullptr},
    {Alphabet::Standard, "YQ=", "a", nullptr},
    {Alphabet::Standard, "YQ==", "a", nullptr},
    {Alphabet::Standard, "YWI", "ab", nullptr},
    {Alphabet::UrlSafe, "YQ==", "a", nullptr},
    {Alphabet::UrlSafe, "YWI=", "ab", nullptr},
    // A line end after the text, as files and console input carry it.
    {Alphabet::Standard, "YWJj\r\n", "abc", nullptr},
    {Alphabet::Standard, "YQ==\n", "a", nullptr},
    {Alphabet::Standard, " \n", "", nullptr},
    // Anything else that is not Base64 of the instance's alphabet is refused, never skipped.
    {Alphabet::Standard, "YW Jj", "", "Invalid Base64 text: unexpected character at offset 2"},
    {Alphabet::Standard, "YWJj\nYWJj", "", "Invalid Base64 text: unexpected character at offset 4"},
    {Alphabet::Standard, "YQ==YQ==", "", "Invalid Base64 text: unexpected character at offset 4"},
    {Alphabet::Standard, "-_8", "", "Invalid Base64 text: unexpected character at offset 0"},
    {Alphabet::UrlSafe, "YW+/", "", "Invalid Base64 text: unexpected character at offset 2"},
    {Alphabet::Standard, "YW\xc3\xa9", "", "Invalid Base64 text: unexpected character at offset 2"},
    {Alphabet::Standard, "YWJj=", "", "Invalid Base64 text: unexpected padding at offset 4"},
    {Alphabet::Standard, "YWI==", "", "Invalid Base64 text: unexpected padding at offset 3"},
    {Alphabet::Standard, "YQ===", "", "Invalid Base64 text: unexpected padding at offset 2"},
    {Alphabet::Standard, "Y=", "", "Invalid Base64 text: unexpected padding at offset 1"},
    {Alphabet::Standard, "==", "", "Invalid Base64 text: unexpected padding at offset 0"},
    {Alphabet::Standard, "YWJjY", "", "Invalid Base64 text: incomplete group at offset 4"},
};

} // namespace

TEST(Base64, Rfc4648VectorsBothWays) {
    for (const auto& v : Vectors) {
        SCOPED_TRACE(v.standard);
        const Outcome standard = Encode(Alphabet::Standard, v.bytes);
        EXPECT_TRUE(standard.ok);
        EXPECT_EQ(standard.bytes, v.standard);
        const Outcome urlSafe = Encode(Alphabet::UrlSafe, v.bytes);
        EXPECT_TRUE(urlSafe.ok);
        EXPECT_EQ(urlSafe.bytes, v.urlSafe);

        // Each alphabet reads back its own form here, so the URL-safe text is decoded without
        // padding.
        EXPECT_EQ(Decode(Alphabet::Standard, v.standard).bytes, v.bytes);
        EXPECT_EQ(Decode(Alphabet::UrlSafe, v.urlSafe).bytes, v.bytes);
    }
}

TEST(Base64, DecodingAcceptsOnlyBase64) {
    for (const auto& c : DecodeCases) {
        SCOPED_TRACE(c.text);
        const Outcome outcome = Decode(c.alphabet, c.text);
        // A null message means the text must decode. Otherwise the exact message is compared,
        // which also pins down the reported offset.
        if (c.error == nullptr) {
            EXPECT_TRUE(outcome.ok) << outcome.error;
            EXPECT_EQ(outcome.bytes, c.bytes);
        } else {
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.error, c.error);
        }
    }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
    // All byte values at every position of a group, and lengths that end in each remainder.
    std::string bytes;
    // Makes 770 bytes. As 7 is odd, i * 7 takes each byte value once while i runs through 256
    // numbers, and i / 256 shifts the sequence by one for the next run. The length 770 leaves a
    // remainder of 2 when divided by 3.
    for (int i = 0; i < 3 * 256 + 2; ++i)
        bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
    for (Alphabet alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
        for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{255},
                                   std::size_t{256}, bytes.size()}) {
            const std::string part = bytes.substr(0, length);
            const Outcome text = Encode(alphabet, part);
            ASSERT_TRUE(text.ok);
            // Padded text has 4 characters for each started group of 3 bytes. For 256 bytes that
            // is 86 * 4 = 344, and without padding (256 * 4 + 2) / 3 = 342, which is the two
            // padding signs less.
            const std::size_t padded = (length + 2) / 3 * 4;
            EXPECT_EQ(text.bytes.size(), alphabet == Alphabet::Standard ? padded : (length * 4 + 2) / 3);
            const Outcome back = Decode(alphabet, text.bytes);
            ASSERT_TRUE(back.ok) << back.error;
            EXPECT_EQ(back.bytes, part) << "length " << length;
        }
    }
}

TEST(Base64, ResultsAreByteArrays) {
    // The input is read as its bytes, whatever element size it describes.
    auto encoding = NewEncoding(Alphabet::Standard);
    auto words = ArrayOf("");
    const std::uint16_t values[2] = {0x6261, 0x0063};  // "ab", "c\0" in little-endian order
    // Two elements of two bytes give the four bytes "abc" and zero, so the text has two groups,
    // the second one padded.
    words->Assign(values, sizeof(std::uint16_t), 2);
    const Outcome text = Convert(*encoding, true, words.GetRaw());
    EXPECT_EQ(text.bytes, "YWJjAA==");
    EXPECT_EQ(text.elementSize, 1u);
    // Counts the eight characters of the text and not the two elements of the input.
    EXPECT_EQ(text.count, 8u);

    const Outcome bytes = Convert(*encoding, false, ArrayOf("YWJj").GetRaw());
    EXPECT_EQ(bytes.elementSize, 1u);
    EXPECT_EQ(bytes.count, 3u);

    // Empty input is no error: Convert expects an output array here as well, just one without
    // bytes.
    const Outcome empty = Convert(*encoding, true, ArrayOf("").GetRaw());
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.bytes, "");
}

// The pointer checks must be the same for both alphabets and both directions, so they run in the
// four combinations.
TEST(Base64, PointerArgumentsAreChecked) {
    for (Alphabet alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
        auto encoding = NewEncoding(alphabet);
        for (bool encode : {true, false}) {
            // Convert itself checks that this fails with code 2 and leaves no output.
            const Outcome nullInput = Convert(*encoding, encode, nullptr);
            EXPECT_EQ(nullInput.error, "Pointer of struct Data::Interfaces::IArray must not be null!");

            // This text is valid for encoding and for decoding in either alphabet, so only the out
            // parameter can cause the failures below.
            auto input = ArrayOf("YWJj");
            Core::ErrorCode nullOut;
            EXPECT_FALSE(encode ? encoding->Encode(input.GetRaw(), nullptr, nullOut.GetAddressOf())
                                : encoding->Decode(input.GetRaw(), nullptr, nullOut.GetAddressOf()));
            EXPECT_EQ(nullOut.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IArray must not be "
                                            "null! Address of return must be specified!");

            // Points at the input itself without holding a reference. The call has to refuse it
            // and leave it unchanged, since overwriting it would lose the caller's object.
            IArray* occupied = input.GetRaw();
            Core::ErrorCode occupiedOut;
            EXPECT_FALSE(encode ? encoding->Encode(input.GetRaw(), &occupied, occupiedOut.GetAddressOf())
                                : encoding->Decode(input.GetRaw(), &occupied, occupiedOut.GetAddressOf()));
            EXPECT_EQ(occupied, input.GetRaw());
            EXPECT_EQ(occupiedOut.GetMessage(),
                      "Pointer of struct Data::Interfaces::IArray must be null in order to avoid memory leaks!");
        }
    }
}
