/*
 * Tests IJsonDocument, which keeps a text together with a validity flag, through its factories,
 * SetText, GetCompactText and Equals. Small helpers hide the factory and error handling, so many
 * checks are table rows: a text goes in, and the flag, the stored bytes, the compact text or an
 * equality comes out. Invalid text is stored all the same, and a text passed as trusted counts as
 * valid without a parse, so its faults show later, as the compact text null or as inequality. The
 * last tests draw seeded random texts and take the expected answers from Python's json module or
 * from RapidJSON.
 */
#include "PythonPeer.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/JsonReader.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Data::Interfaces::IJsonDocument;
using Data::Interfaces::IString;

namespace {

// The UTF-8 byte-order mark. One is accepted at the very start of a text; a second one, or one
// after a blank, makes the text invalid.
const std::string Bom = "\xEF\xBB\xBF";

// Repeats open and close depth times around inner: Nested(2, "[", "", "]") gives [[]]. A container
// passed as inner adds a level of its own, so 511 objects around [] make 512 levels.
std::string Nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    // Reserves the final size at once, as some cases go 100000 levels deep.
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

// Copies by length rather than up to a terminator, so zero bytes inside the text survive the
// comparison.
std::string Bytes(IString* text) {
    return std::string(text->GetUtf8(), text->GetLength());
}

Core::Ptr<IJsonDocument> Empty() {
    Core::Ptr<IJsonDocument> document;
    EXPECT_TRUE(Data_CreateJsonDocument(document.GetAddressOf()));
    return document;
}

// Creation is expected to succeed for broken JSON too; whether the text parsed is told by IsValid,
// not by the result or the error.
Core::Ptr<IJsonDocument> Make(const std::string& text, bool trusted = false) {
    Core::Ptr<IJsonDocument> document;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateJsonDocument1(text.data(), text.size(), trusted, document.GetAddressOf(),
                                         error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
    return document;
}

std::string Compact(IJsonDocument* document) {
    Core::Ptr<IString> text;
    Core::ErrorCode error;
    EXPECT_TRUE(document->GetCompactText(text.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    // The marker keeps a missing text apart from the text null, which is the regular answer for a
    // document that cannot be parsed.
    return text ? Bytes(text.GetRaw()) : std::string("<none>");
}

} // namespace

TEST(JsonDocument, NewDocumentHasNoTextAndIsNotValid) {
    Core::Ptr<IJsonDocument> document = Empty();
    // No text at all differs from an empty text: after SetText with length 0, GetText returns a
    // string of length 0 instead of null.
    EXPECT_EQ(document->GetText(), nullptr);
    EXPECT_FALSE(document->IsValid());

    Core::Ptr<IString> text;
    Core::ErrorCode error;
    // A document without text is an error here, whereas one with unparsable text succeeds and
    // yields null.
    EXPECT_FALSE(document->GetCompactText(text.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IString");
}

// One text with its expected flag; name labels the failure, since some texts are huge or
// unprintable.
struct ValidityCase {
    const char* name;
    std::string text;
    bool valid;
};

// The rows pin down both sides of each limit: 512 levels pass and 513 fail, U+10FFFF passes and
// the next code point fails. The rows with 100000 levels make sure that deep input is refused
// rather than exhausting the stack.
TEST(JsonDocument, SetTextValidatesAndKeepsTheBytes) {
    const std::vector<ValidityCase> cases = {
        {"object", R"({"a":1})", true},
        {"cut after the colon", R"({"a":)", false},
        {"empty", "", false},
        {"whitespace only", " \n\t ", false},
        {"scalar root", "null", true},
        {"whitespace around the root", " \r\n [1, 2] \n", true},
        {"two roots", "1 2", false},
        {"trailing text", R"({"a":1}x)", false},
        {"trailing comma", "[1,]", false},
        {"single quotes", "{'a':1}", false},
        {"NaN", "NaN", false},
        {"number too big", "1e400", false},
        {"lone surrogate escape", R"(["\ud800"])", false},
        {"raw zero byte inside a string", std::string("[\"a\0b\"]", 7), false},
        {"byte-order mark", Bom + R"({"a":1})", true},
        {"byte-order mark only", Bom, false},
        {"two byte-order marks", Bom + Bom + "1", false},
        {"mark not at the start", " " + Bom + "1", false},
        {"512 nested arrays", Nested(512, "[", "", "]"), true},
        {"513 nested arrays", Nested(513, "[", "", "]"), false},
        {"512 nested objects", Nested(511, R"({"a":)", "[]", "}"), true},
        {"513 nested objects", Nested(512, R"({"a":)", "[]", "}"), false},
        {"100000 nested arrays", Nested(100000, "[", "", "]"), false},
        {"100000 nested objects", Nested(100000, R"({"a":)", "1", "}"), false},
        {"100000 open arrays", std::string(100000, '['), false},
        // Strings must be UTF-8.
        {"stray continuation byte",
         "[\"a\x80"
         "b\"]",
         false},
        {"cut sequence", "[\"\xC4\"]", false},
        {"overlong encoding", "[\"\xC0\xAF\"]", false},
        {"encoded surrogate", "[\"\xED\xA0\x80\"]", false},
        {"byte FF in a key", "{\"\xFF\":1}", false},
        {"four-byte character", "[\"\xF0\x9F\x8C\xB2\"]", true},
        {"overlong three-byte encoding", "[\"\xE0\x80\xAF\"]", false},
        {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]", false},
        {"last character U+10FFFF", "[\"\xF4\x8F\xBF\xBF\"]", true},
        {"cut at the end of the text", "\"\xE2\x82", false},
        {"long ASCII run then a stray byte", "[\"abcdefghijklmnopqrstuvwxyz\x80\"]", false},
        // Escapes must make UTF-8 too: a surrogate only as the two halves of a pair.
        {"escaped lone low surrogate", R"(["fu\uDDDDx"])", false},
        {"escaped lone low surrogate in a key", R"({"\uDC00":1})", false},
        {"escaped lone high surrogate", R"(["\uD83D"])", false},
        {"escaped surrogate pair", R"(["\uD83D\uDE00"])", true},
        {"escaped character before the surrogates", R"(["\uD7FF"])", true},
    };
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<IJsonDocument> document = Empty();
        // The length is passed along, so the row with a raw zero byte is seen whole, all 7 bytes
        // of it.
        document->SetText(c.text.data(), c.text.size());
        EXPECT_EQ(document->IsValid(), c.valid);
        ASSERT_NE(document->GetText(), nullptr);
        // The bytes are kept as given whatever the verdict, including a byte-order mark and
        // invalid UTF-8.
        EXPECT_EQ(Bytes(document->GetText()), c.text);
    }
}

TEST(JsonDocument, SetTextReplacesTextAndFlag) {
    Core::Ptr<IJsonDocument> document = Make(R"({"a":1})");
    ASSERT_TRUE(document->IsValid());
    // A holder of the old text keeps it alive past the replacement.
    Core::Ptr<IString> old = document->GetText();

    document->SetText("{", 1);
    EXPECT_FALSE(document->IsValid());
    EXPECT_EQ(Bytes(document->GetText()), "{");
    // Since old still holds the first string, its address cannot be reused, so differing pointers
    // prove that SetText stored a new string instead of changing the shared one.
    EXPECT_NE(document->GetText(), old.GetRaw());
    EXPECT_EQ(Bytes(old.GetRaw()), R"({"a":1})");

    // The flag must recover as well: a valid text after an invalid one makes the document valid
    // again.
    document->SetText("[]", 2);
    EXPECT_TRUE(document->IsValid());
}

TEST(JsonDocument, SetTextRefusesNullTextWithLength) {
    Core::Ptr<IJsonDocument> document = Make("[1]");
    try {
        document->SetText(nullptr, 3);
        // Reached just when SetText returns normally; without it a missing exception would pass
        // unnoticed.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Pointer of char must not be null!");
    }
    // Nothing changed.
    EXPECT_TRUE(document->IsValid());
    EXPECT_EQ(Bytes(document->GetText()), "[1]");

    // A null pointer is accepted when the length is 0 and stands for the empty text, which
    // replaces [1] and is not valid JSON.
    document->SetText(nullptr, 0);
    EXPECT_FALSE(document->IsValid());
    ASSERT_NE(document->GetText(), nullptr);
    EXPECT_EQ(document->GetText()->GetLength(), 0u);
}

TEST(JsonDocument, CreateWithText) {
    const std::string object = R"({"a":1})";
    EXPECT_TRUE(Make(object)->IsValid());

    // The first five characters end right after the colon, so the value is missing.
    Core::Ptr<IJsonDocument> cut = Make(object.substr(0, 5));
    EXPECT_FALSE(cut->IsValid());
    EXPECT_EQ(Bytes(cut->GetText()), R"({"a":)");

    // A trusted text is taken as valid without parsing.
    Core::Ptr<IJsonDocument> trusted = Make("not json", true);
    EXPECT_TRUE(trusted->IsValid());
    EXPECT_EQ(Bytes(trusted->GetText()), "not json");

    // Also with a length of zero the text pointer is required; the empty text is stored.
    Core::Ptr<IJsonDocument> empty = Make(std::string());
    ASSERT_NE(empty->GetText(), nullptr);
    EXPECT_FALSE(empty->IsValid());
}

TEST(JsonDocument, CreateWithTextReportsBadArguments) {
    const std::string text = "[1]";
    {
        Core::Ptr<IJsonDocument> document;
        Core::ErrorCode error;
        // Stricter than SetText, which takes a null pointer with length 0: the factory refuses
        // null whatever the length.
        EXPECT_FALSE(Data_CreateJsonDocument1(nullptr, 0, false, document.GetAddressOf(), error.GetAddressOf()));
        EXPECT_TRUE(document.IsEmpty());
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), "Pointer of char must not be null!");
    }
    {
        Core::ErrorCode error;
        // The text is fine here, so the missing out-parameter alone causes the error.
        EXPECT_FALSE(Data_CreateJsonDocument1(text.data(), text.size(), false, nullptr, error.GetAddressOf()));
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IJsonDocument must not be "
                                      "null! Address of return must be specified!");
    }
    {
        Core::Ptr<IJsonDocument> held = Make("[2]");
        // A plain copy of the pointer without a reference of its own; held remains the owner, so
        // nothing has to be released through slot.
        IJsonDocument* slot = held.GetRaw();
        Core::ErrorCode error;
        EXPECT_FALSE(Data_CreateJsonDocument1(text.data(), text.size(), true, &slot, error.GetAddressOf()));
        // A refused call must leave the occupied slot alone; overwriting it would lose the
        // caller's pointer and the reference behind it.
        EXPECT_EQ(slot, held.GetRaw());
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(),
                  "Pointer of struct Data::Interfaces::IJsonDocument must be null in order to avoid memory leaks!");
        EXPECT_EQ(Bytes(held->GetText()), "[2]");
    }
    // Without an error out-parameter the failure is only the result.
    EXPECT_FALSE(Data_CreateJsonDocument1(nullptr, 0, false, nullptr, nullptr));
}

TEST(JsonDocument, PlainFactoryRefusesNullOrOccupiedOut) {
    // This factory has no error parameter, so the result is the sole sign of failure.
    EXPECT_FALSE(Data_CreateJsonDocument(nullptr));
    Core::Ptr<IJsonDocument> held = Make("[]");
    IJsonDocument* slot = held.GetRaw();
    EXPECT_FALSE(Data_CreateJsonDocument(&slot));
    EXPECT_EQ(slot, held.GetRaw());
}

TEST(JsonDocument, CompactText) {
    struct Case {
        const char* name;
        std::string text;
        bool trusted;
        std::string compact;
    };
    const std::vector<Case> cases = {
        {"spaces around every token", R"( { "a" : [ 1 , 2 ] } )", false, R"({"a":[1,2]})"},
        {"members keep their order", "{\n  \"b\": true,\n  \"a\": null\n}", false, R"({"b":true,"a":null})"},
        {"byte-order mark dropped", Bom + R"([ "x" ])", false, R"(["x"])"},
        {"escapes and UTF-8", R"([ "\u010d\n\"", "č" ])", false, "[\"\xC4\x8D\\n\\\"\",\"\xC4\x8D\"]"},
        {"numbers", "[ 1.0, -0.5, 10000000000, 1e2 ]", false, "[1.0,-0.5,10000000000,100.0]"},
        // Every double keeps all its digits.
        {"full precision", "[-6.360375184993316e+38, 2.2250738585072014e-308, 5e-324, 1.7976931348623157e308]", false,
         "[-6.360375184993316e38,2.2250738585072014e-308,5e-324,1.7976931348623157e308]"},
        {"full precision, trusted", "[-6.360375184993316e+38]", true, "[-6.360375184993316e38]"},
        {"already compact", R"({"a":[1,"x"]})", false, R"({"a":[1,"x"]})"},
        {"invalid UTF-8 is no JSON", "[\"a\x80\"]", false, "null"},
        {"invalid trusted text", "not json", true, "null"},
        {"empty trusted text", "", true, "null"},
        {"deep trusted text", Nested(100000, "[", "", "]"), true, "null"},
        {"invalid text", "[1,", false, "null"},
        {"512 levels", Nested(512, "[", "", "]"), false, Nested(512, "[", "", "]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary document lives until the end of the full expression, so the raw pointer
        // stays usable throughout the call.
        EXPECT_EQ(Compact(Make(c.text, c.trusted).GetRaw()), c.compact);
    }
}

TEST(JsonDocument, CompactTextChecksItsOutParameter) {
    Core::Ptr<IJsonDocument> document = Make("[1]");
    // Each failing call gets its own error object, so that the second message cannot be mistaken
    // for the first.
    Core::ErrorCode missing;
    EXPECT_FALSE(document->GetCompactText(nullptr, missing.GetAddressOf()));
    EXPECT_EQ(missing.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IString must not be null! "
                                    "Address of return must be specified!");

    Core::Ptr<IString> held = document->GetText();
    // Any non-null pointer makes the slot occupied; the document's own text serves here, and held
    // keeps a reference to it.
    IString* slot = held.GetRaw();
    Core::ErrorCode occupied;
    EXPECT_FALSE(document->GetCompactText(&slot, occupied.GetAddressOf()));
    EXPECT_EQ(slot, held.GetRaw());
    EXPECT_EQ(occupied.GetMessage(),
              "Pointer of struct Data::Interfaces::IString must be null in order to avoid memory leaks!");
}

// Equality goes by parsed content: layout, a byte-order mark and member order do not matter, while
// array order does. Numbers compare by value, so 1 equals 1.0. An invalid side makes the answer
// false, even when both texts are the same.
TEST(JsonDocument, Equality) {
    struct Case {
        const char* name;
        std::string left;
        std::string right;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"members in opposite order", R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
        {"arrays in opposite order", "[1,2]", "[2,1]", false},
        {"integer and floating number", "1", "1.0", true},
        {"different numbers", "1", "2", false},
        {"extra member", R"({"a":1})", R"({"a":1,"b":2})", false},
        {"whitespace", "[ 1 , {\"a\" : \"x\"} ]", "[1,{\"a\":\"x\"}]", true},
        {"string and number", R"("1")", "1", false},
        {"strings differ in case", R"("a")", R"("A")", false},
        {"true and false", "true", "false", false},
        {"invalid right", "[1]", "[1", false},
        {"invalid left", "[1", "[1]", false},
        {"both invalid and equal texts", "[1", "[1", false},
        {"marks with equal content", Bom + R"({"a":1})", Bom + R"({"a":1})", true},
        {"marks with different content", Bom + R"({"a":1})", Bom + R"({"a":2})", false},
        {"mark on one side only", Bom + "[1,2]", "[1,2]", true},
        {"mark and null", Bom + "[1]", "null", false},
        {"512 levels", Nested(512, "[", "", "]"), Nested(512, "[", "", "]"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<IJsonDocument> left = Make(c.left);
        Core::Ptr<IJsonDocument> right = Make(c.right);
        EXPECT_EQ(left->Equals(right.GetRaw()), c.equal);
        // Asked in both directions, because the answer must not depend on which document is the
        // receiver.
        EXPECT_EQ(right->Equals(left.GetRaw()), c.equal);
    }
}

TEST(JsonDocument, EqualityOfSpecialDocuments) {
    Core::Ptr<IJsonDocument> valid = Make("[1]");
    EXPECT_FALSE(valid->Equals(nullptr));
    EXPECT_TRUE(valid->Equals(valid.GetRaw()));

    Core::Ptr<IJsonDocument> invalid = Make("[1");
    // Equality is not reflexive for invalid documents, so a shortcut that compares pointers first
    // would break this.
    EXPECT_FALSE(invalid->Equals(invalid.GetRaw()));
    EXPECT_FALSE(Empty()->Equals(Empty().GetRaw()));

    // A trusted text that does not parse equals nothing, not even the null document.
    Core::Ptr<IJsonDocument> garbage = Make("abc", true);
    Core::Ptr<IJsonDocument> null = Make("null");
    EXPECT_FALSE(garbage->Equals(null.GetRaw()));
    EXPECT_FALSE(null->Equals(garbage.GetRaw()));
    EXPECT_FALSE(garbage->Equals(Make("xyz", true).GetRaw()));
    EXPECT_FALSE(garbage->Equals(garbage.GetRaw()));
    // The flag says valid, yet 100000 levels exceed the depth that the parser takes, so the
    // document does not even equal itself.
    Core::Ptr<IJsonDocument> deep = Make(Nested(100000, "[", "", "]"), true);
    EXPECT_FALSE(deep->Equals(deep.GetRaw()));

    // A trusted text that is JSON compares by its content.
    EXPECT_TRUE(Make(" [1] ", true)->Equals(valid.GetRaw()));
}

TEST(JsonDocument, TextReadInAnotherEncodingStillParses) {
    // Callers may read the borrowed text as UTF-16, which converts it in place.
    Core::Ptr<IJsonDocument> document = Make(R"({ "č" : [1, 2] })");
    // Called for its side effect alone; afterwards the document must still get at its text as
    // UTF-8.
    document->GetText()->GetUtf16();
    EXPECT_EQ(Compact(document.GetRaw()), "{\"\xC4\x8D\":[1,2]}");
    Core::Ptr<IJsonDocument> other = Make("{\"\xC4\x8D\":[1,2]}");
    // Now both sides have been converted, so Equals cannot rely on finding UTF-8 in either of
    // them.
    other->GetText()->GetUtf16();
    EXPECT_TRUE(document->Equals(other.GetRaw()));
}

// Python's json module reads the compact text of random doubles to the same values as
// the original text, and refuses the same byte sequences inside strings.
TEST(JsonDocument, AgreesWithPythonsJsonModule) {
    // A fixed seed makes a failure repeatable.
    std::mt19937_64 random(6360375184993316);
    std::string numbers = "[";
    for (int i = 0; i < 2000; ++i) {
        double value = 0;
        do {
            // Random bits read as a double reach all exponents, subnormal numbers included, which
            // a uniform distribution would hardly do. Infinities and NaN are drawn again, as JSON
            // has no form for them.
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        // Half with any exponent, half at the scale of coordinates.
        if (i % 2 == 1)
            value = std::fmod(value, 1000000.0);
        // The shortest form that reads back to the same double needs at most 24 characters, as in
        // -2.2250738585072014e-308.
        char buffer[32];
        numbers += (i == 0 ? "" : ", ") + std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }
    numbers += "]";
    const std::string compact = Compact(Make(numbers).GetRaw());

    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        // Builds an array of one string with 1 to 6 random bytes. About a quarter are 0x80 to 0xFF
        // and mostly form broken UTF-8; the others are 0x20 to 0x7D, so no control character
        // spoils the string for another reason.
        std::string text = "[\"";
        for (int n = static_cast<int>(random() % 6); n >= 0; --n)
            text += static_cast<char>(random() % 4 == 0 ? 0x80 + random() % 0x80 : 0x20 + random() % 0x5E);
        // Keep the string closed: no quote or backslash from the draw.
        for (std::size_t k = 2; k < text.size(); ++k)
            if (text[k] == '"' || text[k] == '\\')
                text[k] = 'q';
        // The closing quote is added after the replacement loop, which would otherwise turn it
        // into a q.
        texts.push_back(text + "\"]");
    }
    // One item per line, in the order the script expects: the numbers, their compact text, then
    // one line for each string.
    std::string input = numbers + "\n" + compact + "\n";
    for (const std::string& text : texts) {
        // Sent as hex because the bytes may not be valid UTF-8 and the script reads its input as
        // text; 0xC3 becomes c3. The unsigned type keeps the index within 0 to 15, where a signed
        // char could go negative.
        for (unsigned char c : text)
            input += "0123456789abcdef"[c >> 4], input += "0123456789abcdef"[c & 15];
        input += "\n";
    }
    // The slice 2:-1 skips the two number lines and the empty piece after the final newline.
    // Decoding is a separate, strict step, so bad UTF-8 and bad JSON both answer invalid.
    const std::string script = R"(
import json, sys
lines = open(sys.argv[1]).read().split("\n")
original, compact = json.loads(lines[0]), json.loads(lines[1])
print("same" if len(original) == len(compact) and all(a == b for a, b in zip(original, compact)) else "differ")
for line in lines[2:-1]:
    try:
        json.loads(bytes.fromhex(line).decode("utf-8"))
        print("valid")
    except (UnicodeDecodeError, ValueError):
        print("invalid")
)";
    std::istringstream answers(FoundationTests::PythonAnswers(script, input));
    std::string answer;
    ASSERT_TRUE(std::getline(answers, answer));
    EXPECT_EQ(answer, "same");
    int invalid = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Answers come back in the order of texts, so a missing line must end the test rather than
        // shift the later comparisons.
        ASSERT_TRUE(std::getline(answers, answer));
        EXPECT_EQ(Make(text)->IsValid(), answer == "valid");
        invalid += answer == "invalid";
    }
    // Guards the test itself: if the draw hardly made broken strings, agreement would prove
    // little.
    EXPECT_GT(invalid, 30);
}

// A tree parsed from outside text: repeated names of an object keep one member in the place of the first, with the last
// value, as Python's json reads them; in small objects and in those of many members, at every depth.
TEST(JsonDocument, RepeatedNamesReadAsPythonsJsonModuleReadsThem) {
    std::mt19937_64 random(246);
    // A lambda cannot name itself, so it is passed in as self; the recursion also needs the
    // explicit return type.
    const auto value = [&](auto& self, int depth) -> std::string {
        // Below depth 2 just numbers, null and strings remain, which bounds the tree.
        const std::uint64_t kind = depth > 2 ? random() % 2 : random() % 4;
        if (kind == 0)
            return std::to_string(static_cast<std::int64_t>(random() % 1000) - 500);
        if (kind == 1)
            return random() % 2 == 0 ? "null" : "\"t" + std::to_string(random() % 10) + "\"";
        // A third of the containers get 17 to 46 members and the others 0 to 5, so that both large
        // and small objects occur.
        const std::size_t count = random() % 3 == 0 ? 17 + random() % 30 : random() % 6;
        std::string text = kind == 2 ? "[" : "{";
        for (std::size_t i = 0; i < count; ++i) {
            text += i == 0 ? "" : ",";
            // Names come from 20 letters in large objects and 4 in small ones, so repeats are
            // common: 5 members over 4 letters must repeat one.
            if (kind == 3)
                text += "\"" + std::string(1, static_cast<char>('a' + random() % (count > 16 ? 20 : 4))) + "\":";
            text += self(self, depth + 1);
        }
        return text + (kind == 2 ? "]" : "}");
    };
    std::vector<std::string> texts;
    std::string input;
    for (int i = 0; i < 200; ++i) {
        // The outer object repeats a on purpose, so each document has at least one repeat: the
        // result starts with a holding the third value, followed by b.
        texts.push_back("{\"a\":" + value(value, 0) + ",\"b\":" + value(value, 0) + ",\"a\":" + value(value, 0) + "}");
        input += texts.back() + "\n";
    }
    // A Python dict keeps a key at its first position and takes the last value, which is the rule
    // under test. The separators drop the blanks, so the output can be compared as text; integers
    // and ASCII strings avoid differences in formatting.
    const std::string script = R"(
import json, sys
for line in open(sys.argv[1]).read().split("\n")[:-1]:
    print(json.dumps(json.loads(line), separators=(",", ":")))
)";
    std::istringstream answers(FoundationTests::PythonAnswers(script, input));
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string answer;
        ASSERT_TRUE(std::getline(answers, answer));
        rapidjson::Document tree;
        ASSERT_TRUE(Data::Json::Parse(text, tree));
        rapidjson::StringBuffer written;
        rapidjson::Writer<rapidjson::StringBuffer> writer(written);
        // Writes the members in the order the tree holds them, so a repeated name in the wrong
        // place shows up as well as a wrong value.
        tree.Accept(writer);
        EXPECT_EQ(std::string(written.GetString(), written.GetSize()), answer);
    }
}

// The compact text is what RapidJSON itself writes after a full-precision parse.
TEST(JsonDocument, CompactTextIsRapidJsonsFullPrecisionText) {
    std::mt19937_64 random(424242);
    std::string text = "{\"values\": [";
    for (int i = 0; i < 3000; ++i) {
        double value = 0;
        do {
            // Any finite bit pattern will do, which covers the whole exponent range.
            const std::uint64_t bits = random();
            std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        char buffer[32];
        text += (i == 0 ? "" : ", ") + std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
        // A 64-bit integer follows each double, so integers beyond 2^53, which a double cannot
        // hold exactly, are checked for lost digits.
        text += ", " + std::to_string(static_cast<std::int64_t>(random()));
    }
    text += "], \"name\": \"\\u010d \\n\"}";
    rapidjson::Document reference;
    // Without this flag RapidJSON may round a double slightly off, and the reference would then
    // carry wrong last digits.
    reference.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    ASSERT_FALSE(reference.HasParseError());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    reference.Accept(writer);
    EXPECT_EQ(Compact(Make(text).GetRaw()), std::string(buffer.GetString(), buffer.GetSize()));
    // The trusted flag skips the check at creation but must not change the compact text.
    EXPECT_EQ(Compact(Make(text, true).GetRaw()), std::string(buffer.GetString(), buffer.GetSize()));
}
