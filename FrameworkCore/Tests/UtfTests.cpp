/*
 * Compares Core's UTF conversions with Python's codecs, on a hand-picked table followed by random
 * input from fixed seeds. Each test first gathers all its cases, sends them as hex lines to one
 * run of the script, and then matches answers to cases by position, so order and count must agree
 * on both sides. Hex carries zeros, line ends and broken sequences through the text pipe
 * unchanged. The size functions are checked in the same loops.
 */
#include <Core/Utf.h>

#include <gtest/gtest.h>

#include <ZrTesting/RunCommand.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Python's codecs as the reference, one line a case: "8 <hex>" decodes UTF-8 with
// 'replace' (maximal subparts) to UTF-16LE; "16 <hex>" reads UTF-16LE with
// 'surrogatepass' and writes lone surrogates as U+FFFD; "32 <hex>" does so for UTF-32LE,
// where values past U+10FFFF are U+FFFD too. Each answer is the hex of the result.
constexpr const char* ReferenceScript = R"(
import re, sys
lone = re.compile('[\ud800-\udfff]')
for line in sys.stdin:
    kind, _, data = line.strip().partition(' ')
    raw = bytes.fromhex(data)
    if kind == '8':
        out = raw.decode('utf-8', 'replace').encode('utf-16-le', 'surrogatepass')
    elif kind == '16':
        out = lone.sub('\ufffd', raw.decode('utf-16-le', 'surrogatepass')).encode('utf-8')
    else:
        points = [int.from_bytes(raw[i:i + 4], 'little') for i in range(0, len(raw), 4)]
        text = ''.join(chr(p) if p <= 0x10FFFF and not 0xD800 <= p <= 0xDFFF else '\ufffd' for p in points)
        out = text.encode('utf-8')
    print(out.hex())
)";

std::string Hex(const void* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Reading through unsigned char keeps the index into digits from going negative for bytes
    // above 0x7F. The high half comes first: 0xC4 gives "c4".
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

template <class Unit>
std::string Hex(const std::basic_string<Unit>& text) {
    // Little-endian units, as Python writes them.
    std::string bytes;
    // Shifting takes the low byte first whatever the byte order of the machine: U+20AC as a 16-bit
    // unit gives "ac20", as a 32-bit unit "ac200000".
    for (Unit unit : text)
        for (std::size_t k = 0; k < sizeof(Unit); ++k)
            bytes += static_cast<char>((static_cast<std::uint32_t>(unit) >> (8 * k)) & 0xFF);
    return Hex(bytes.data(), bytes.size());
}

std::vector<std::string> Reference(const std::string& input) {
    const ZrTesting::CommandResult result = ZrTesting::RunPython(ReferenceScript, {}, {input, false});
    // ASSERT works only in functions that return void, so a failed run is recorded here and the
    // callers' size check stops them before they index the answers.
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> lines;
    std::istringstream stream(result.output);
    // An empty answer is still a line of its own and becomes an empty string, so positions keep
    // matching the cases.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// Broken input has to give the right number of U+FFFD, not just some. The cut-off "\xE2\x82" is
// one maximal subpart and gives one, while "\xED\xA0\x80" gives three, since A0 may not follow ED
// and each byte then fails on its own.
TEST(Utf, DecodesLikePythonOnValidAndBrokenUtf8) {
    // Bytes that start, continue, cut off, overlong and break sequences, beside whole
    // characters of every length; a table of the cases that matter comes first.
    std::vector<std::string> cases = {"",
                                      "a \xC4\x8D\xC5\xA1\xE2\x82\xAC\xF0\x9F\x98\x80 z",
                                      "\xC0\xAF",
                                      "\xC1\xBF",
                                      "\xE0\x80\x80",
                                      "\xE0\x9F\xBF",
                                      "\xF0\x80\x80\x80",
                                      "\xF0\x8F\xBF\xBF",
                                      "\xED\xA0\x80",
                                      "\xED\xBF\xBF",
                                      "\xED\x9F\xBF",
                                      "\xF4\x90\x80\x80",
                                      "\xF4\x8F\xBF\xBF",
                                      "\xF5\x80\x80\x80",
                                      "\xFF\xFE",
                                      "\xE2\x82",
                                      "\xF0\x9F\x98",
                                      "\xF0\x9F\x98z",
                                      "\x80\xBF\x80",
                                      "\xC2",
                                      "abcdefgh\xE2\x82\xACijklmnopq\xC2"};
    // The continuation bytes 8F, 90, 9F and A0 lie on both sides of the limits that UTF-8 sets for
    // the second byte after E0, ED, F0 and F4, so random strings often land right at a limit.
    const unsigned char alphabet[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                      0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    // The standard fixes the output of mt19937 for a given seed, so a failing case comes back in
    // the next run.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = random() % 20;
        for (std::size_t i = 0; i < length; ++i) {
            // Adds a whole code point about one time in four. The reference gets the bytes as they
            // stand in text, so the comparison holds whatever AppendUtf8 writes for a surrogate
            // value.
            if (random() % 4 == 0)
                Core::Utf::AppendUtf8(text, static_cast<char32_t>(random() % 0x110000));
            else
                text += static_cast<char>(alphabet[random() % std::size(alphabet)]);
        }
        cases.push_back(text);
    }
    std::string input;
    // An empty text makes the line "8 ", which the script strips to "8" and reads as empty data.
    for (const std::string& text : cases)
        input += "8 " + Hex(text.data(), text.size()) + "\n";
    const std::vector<std::string> expected = Reference(input);
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::u16string units = Core::Utf::ToUtf16(cases[i]);
        ASSERT_EQ(Hex(units), expected[i]) << "input " << Hex(cases[i].data(), cases[i].size());
        // Only an upper bound is asked for: the three bytes of the euro sign become one unit, so
        // the real size is often smaller.
        ASSERT_LE(units.size(), Core::Utf::MaxUtf16Units(cases[i].size()));
    }
}

TEST(Utf, EncodesLikePythonWithLoneSurrogatesReplaced) {
    // Order decides what is a pair. "\xDBFF\xDFFF" is one character, "\xDC00\xD800" is two lone
    // surrogates, and in "\xD800\xD800\xDC00" the first unit stands alone while the other two form
    // U+10000.
    std::vector<std::u16string> wide = {u"",
                                        u"a \u010D\u0161\u20AC\U0001F600 z",
                                        u"\xD800",
                                        u"ab\xDBFF",
                                        u"\xDC00x",
                                        u"\xDBFF\xDFFF",
                                        u"\xDC00\xD800",
                                        u"\xD800\xD800\xDC00",
                                        u"abcd\xD83D"};
    // C++ does not allow surrogates or values past U+10FFFF as \U escapes in a literal, so these
    // strings are built from lists of numbers.
    std::vector<std::u32string> points = {U"", U"a\u00E9\u20AC\U0010FFFF", {0xD800, 'a'}, {0x110000}, {0xFFFFFFFF}};
    // Mostly both sides of each change in encoded length (7F/80 and 7FF/800) and of the surrogate
    // range (D7FF/D800 and DFFF/E000).
    const char16_t units[] = {'a',    0x7F,   0x80,   0x7FF,  0x800,  0xD7FF, 0xD800,
                              0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    std::mt19937 random(13);
    for (int round = 0; round < 2000; ++round) {
        std::u16string text;
        const std::size_t length = random() % 16;
        for (std::size_t i = 0; i < length; ++i)
            text += random() % 3 == 0 ? static_cast<char16_t>(random()) : units[random() % std::size(units)];
        wide.push_back(text);
        std::u32string code;
        for (std::size_t i = 0; i < length; ++i)
            code += random() % 8 == 0 ? static_cast<char32_t>(random()) : static_cast<char32_t>(random() % 0x110000);
        points.push_back(code);
    }
    std::string input;
    for (const std::u16string& text : wide)
        input += "16 " + Hex(text) + "\n";
    for (const std::u32string& text : points)
        input += "32 " + Hex(text) + "\n";
    const std::vector<std::string> expected = Reference(input);
    ASSERT_EQ(expected.size(), wide.size() + points.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const std::string utf8 = Core::Utf::ToUtf8(wide[i]);
        ASSERT_EQ(Hex(utf8.data(), utf8.size()), expected[i]) << "input " << Hex(wide[i]);
        // Utf8Size has to be exact, unlike MaxUtf16Units, also where a lone surrogate turns into
        // the three bytes of U+FFFD.
        ASSERT_EQ(Core::Utf::Utf8Size(wide[i].data(), wide[i].size()), utf8.size());
        // What comes out is valid and reads back as the input with U+FFFD for lone surrogates.
        ASSERT_EQ(Core::Utf::ToUtf8(Core::Utf::ToUtf16(utf8)), utf8);
    }
    // The lines for points were sent after those for wide, so their answers begin at index
    // wide.size().
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string utf8 = Core::Utf::ToUtf8(points[i]);
        ASSERT_EQ(Hex(utf8.data(), utf8.size()), expected[wide.size() + i]) << "input " << Hex(points[i]);
    }
}
