/*
 * Checks the fast compactor Data::Json::WriteCompact byte for byte against a slower reference, in
 * which the reader's events drive RapidJSON's Writer. A table of fixed texts states for each one
 * whether the fast path must write it or decline it, and a seeded generator then adds 2000 random
 * documents that it must write. Accepted output is compared with the reference, so both paths have
 * to agree on number formatting and escapes as well as on grammar.
 */
#include <Data/Internal/JsonCompactWriter.h>
#include <Data/JsonReader.h>

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace {

// The reference: the reader's events written by RapidJSON's Writer.
bool WriterCompact(std::string_view text, std::string& compact) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Events reach the writer while the text is still being read, so a failure can leave part of a
    // document in the buffer; returning here keeps it out of compact.
    if (!Data::Json::Read(text, &writer))
        return false;
    compact.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

enum class Fast { Writes, Declines };

struct CompactCase {
    // Carries its own length, which the last case needs: it contains a zero byte and would end
    // after [1 as a C string.
    std::string text;
    Fast fast;
};

// What the fast writer takes it writes as the reader and the writer do; what it
// declines (errors and the rarer forms) is left to the reader.
const CompactCase compactCases[] = {
    {" { \"a\" : [ 1 , -2 , 3.50 , 1e5 , -0 , -0.0 , 0.1e-2 ] , \"b\" : { } , \"c\" : [ ] } ", Fast::Writes},
    {"\xEF\xBB\xBF[true,false,null]", Fast::Writes},
    {"\t\r\n12.000\n", Fast::Writes},
    {"\"plain text of more than eight bytes, \xC3\xA9 and \xF0\x9F\x8C\xB2\"", Fast::Writes},
    {R"(["\"quoted\" \\ \/ \b\f\n\r\t", "0123456789abcdef\"", "\\"])", Fast::Writes},
    {R"({"x":4294967295,"y":4294967296,"z":-2147483648,"w":-2147483649})", Fast::Writes},
    {R"([18446744073709551615,18446744073709551616,-9223372036854775809])", Fast::Writes},
    {R"([1.7976931348623157e308,4.9e-324,1e-400,-1e-400,0e-999,123456789012345678901234567890])", Fast::Writes},
    {"[0e999]", Fast::Declines},
    {"[0.1e309]", Fast::Declines},
    {"[1" + std::string(400, '0') + "e-300]", Fast::Declines},
    {R"([0.1,0.30000000000000004,9007199254740993,2.2250738585072011e-308])", Fast::Writes},
    {R"({"a":1,"a":2})", Fast::Writes},
    {R"(["\u00e9"])", Fast::Declines},
    {R"(["\ud83c\udf32"])", Fast::Declines},
    {R"(["\udc00"])", Fast::Declines},
    {"[1e400]", Fast::Declines},
    {"", Fast::Declines},
    {"   ", Fast::Declines},
    {"[1,]", Fast::Declines},
    {"{\"a\":1,}", Fast::Declines},
    {"{\"a\" 1}", Fast::Declines},
    {"{1:2}", Fast::Declines},
    {"[01]", Fast::Declines},
    {"[1.]", Fast::Declines},
    {"[.5]", Fast::Declines},
    {"[1e]", Fast::Declines},
    {"[-]", Fast::Declines},
    {"[+1]", Fast::Declines},
    {"[NaN]", Fast::Declines},
    {"[tru]", Fast::Declines},
    {"[nul", Fast::Declines},
    {"[1] [2]", Fast::Declines},
    {"[\"a\tb\"]", Fast::Declines},
    {"[\"a", Fast::Declines},
    {"[\"a\\", Fast::Declines},
    {"[\"\\x\"]", Fast::Declines},
    {"[\"\xC3\"]", Fast::Declines},
    {"[\"\xED\xA0\x80\"]", Fast::Declines},
    {"{", Fast::Declines},
    {"{\"a\":", Fast::Declines},
    {"]", Fast::Declines},
    {"[}", Fast::Declines},
    {std::string(512, '[') + std::string(512, ']'), Fast::Writes},
    {std::string(513, '[') + std::string(513, ']'), Fast::Declines},
    {std::string("[1\0]", 4), Fast::Declines},
};

TEST(JsonCompactWriter, WritesWhatTheReaderAndWriterWriteOrDeclines) {
    for (const CompactCase& c : compactCases) {
        SCOPED_TRACE(c.text);
        Data::Json::CompactText fast;
        const bool written = Data::Json::WriteCompact(c.text, fast);
        EXPECT_EQ(written, c.fast == Fast::Writes);
        std::string reference;
        if (written) {
            // Stops the test if the fast writer took a text that the reader refuses, since there
            // is then no reference to compare with.
            ASSERT_TRUE(WriterCompact(c.text, reference));
            EXPECT_EQ(fast.View(), reference);
        } else {
            // A declined text must leave no partial output, even when the fault comes late, as in
            // [1,].
            EXPECT_EQ(fast.size, 0u);
        }
    }
}

// Random documents of every value kind with random layout, numbers of every
// magnitude and form, and strings with escapes: the same bytes as the reference.
TEST(JsonCompactWriter, RandomDocumentsMatchTheWriter) {
    std::mt19937_64 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Takes a prefix of the four JSON whitespace characters: a draw of 2 gives a blank and a
    // newline, 0 gives nothing.
    auto space = [&] { return std::string(" \n\t\r").substr(0, static_cast<std::size_t>(pick(5))); };
    auto number = [&]() -> std::string {
        char buffer[64];
        switch (pick(5)) {
        // The shift by 0 to 63 bits spreads the values over all magnitudes; at 63 just 0 or -1 is
        // left.
        case 0: return std::to_string(static_cast<std::int64_t>(random()) >> pick(64));
        case 1: return std::to_string(random());
        case 2: {
            // The scale runs from 1e-40 to 1e39, far from the overflow that the fast writer
            // declines.
            const double value = std::uniform_real_distribution<double>(-1, 1)(random) * std::pow(10.0, pick(80) - 40);
            return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
        }
        case 3: {
            const double value = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
            return std::string(
                buffer, std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, pick(20)).ptr);
        }
        default: {
            const double value = std::uniform_real_distribution<double>(-10, 10)(random);
            return std::string(
                buffer,
                std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, pick(25)).ptr);
        }
        }
    };
    auto text = [&] {
        static const char* const parts[] = {
            "a", "long run of plain text", "\\\"", "\\\\", "\\/", "\\n", "\\t", "\xC3\xA9", "\\b", "\\f", "\\r"};
        std::string s = "\"";
        for (int i = pick(6); i > 0; --i)
            s += parts[pick(11)];
        return s + "\"";
    };
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        // Below depth 4 the draw leaves out arrays and objects, which ends the recursion.
        switch (depth > 4 ? pick(4) : pick(6)) {
        case 0: return number();
        case 1: return text();
        case 2: return std::string(pick(2) ? "true" : pick(2) ? "false" : "null");
        case 3: return number();
        case 4: {
            std::string s = "[" + space();
            // i counts down, so i > 1 means that another element follows and a comma is needed.
            for (int i = pick(5); i > 0; --i)
                s += value(depth + 1) + space() + (i > 1 ? "," + space() : "");
            return s + "]";
        }
        default: {
            std::string s = "{" + space();
            // Names can repeat within an object; each member is still written, as both paths work
            // without merging.
            for (int i = pick(5); i > 0; --i)
                s += text() + space() + ":" + space() + value(depth + 1) + space() + (i > 1 ? "," + space() : "");
            return s + "}";
        }
        }
    };
    for (int i = 0; i < 2000; ++i) {
        const std::string document = space() + value(0) + space();
        SCOPED_TRACE(document);
        Data::Json::CompactText fast;
        // The generator must stay within the forms the fast writer takes, since a single declined
        // document ends the test.
        ASSERT_TRUE(Data::Json::WriteCompact(document, fast));
        std::string reference;
        ASSERT_TRUE(WriterCompact(document, reference));
        EXPECT_EQ(fast.View(), reference);
    }
}

} // namespace
