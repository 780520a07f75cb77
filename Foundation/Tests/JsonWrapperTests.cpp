/*
 * Tests the C++ wrappers over JSON documents and parsed JSON trees, from text to values and back.
 * Text becomes a JsonDocument, Json::FromJsonDocument parses that into a JsonObject tree, and
 * Json::ToVariant or the member getters turn nodes into Variants; built trees go the other way
 * through ToJsonDocument. A JsonObject pairs a shared RapidJSON document with a node in it, so
 * views share state, while nodes added to a tree are copied. Failures are compared by exact
 * message through ErrorOf, so the wording is part of what these tests hold fixed.
 */
#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Data/Variant.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using Data::JsonDocument;
using Data::JsonObject;
using Data::Variant;
using Data::Interfaces::IJsonDocument;
using Data::Structures::ValueType;

namespace {

using ZrTesting::ErrorOf;

// Uses the exported factory instead of JsonDocument::Parse, because Parse throws on bad text. This
// way a test can hold a document that is not valid, or one marked trusted whose text was not
// checked.
JsonDocument Document(const std::string& text, bool trusted) {
    Core::Ptr<IJsonDocument> document;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateJsonDocument1(text.data(), text.size(), trusted, document.GetAddressOf(), error);
    });
    return JsonDocument(document);
}

// The JsonDocument wrapper is a temporary that is gone on return, so tests using this helper also
// rely on the tree keeping alive whatever it needs.
JsonObject Root(const std::string& text) { return Json::FromJsonDocument(JsonDocument::Parse(text)); }

std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string CompactText(const JsonObject& node) { return node.ToJsonDocument().ToString(); }

} // namespace

TEST(JsonDocumentWrapper, ParseForwardsTextAndValidity) {
    const std::string text = "{ \"a\" : [1, 2] }";
    JsonDocument document = JsonDocument::Parse(text);
    ASSERT_FALSE(document.IsEmpty());
    EXPECT_TRUE(document.IsValid());
    EXPECT_EQ(document.ToString(), text);
    ASSERT_NE(document.GetText(), nullptr);
    // Pointer equality: the wrapper hands on the interface's own buffer and makes no copy.
    EXPECT_EQ(document.GetText(), document->GetText());
    EXPECT_EQ(document.GetCompactText(), "{\"a\":[1,2]}");

    JsonDocument copy = document;
    EXPECT_EQ(copy.GetInterface(), document.GetInterface());
}

TEST(JsonDocumentWrapper, ParseRefusesTextThatIsNotJson) {
    for (const char* text : {"", "{\"a\":", "not json", "[1,2] 3"})
        EXPECT_EQ(ErrorOf([&] { JsonDocument::Parse(text); }), "Json content is not valid!") << text;
}

TEST(JsonDocumentWrapper, EmptyWrapperThrowsNullPointer) {
    JsonDocument empty;
    EXPECT_TRUE(empty.IsEmpty());
    const std::string message =
        "Null pointer exception! Interface is not accessible: " + Core::TypeName<IJsonDocument>();
    EXPECT_EQ(ErrorOf([&] { empty.IsValid(); }), message);
    EXPECT_EQ(ErrorOf([&] { empty.ToString(); }), message);
    EXPECT_EQ(ErrorOf([&] { empty.GetCompactText(); }), message);
}

TEST(JsonDocumentWrapper, DocumentWithoutTextHasEmptyTextAndNoCompactForm) {
    Core::Ptr<IJsonDocument> created;
    ASSERT_TRUE(Data_CreateJsonDocument(created.GetAddressOf()));
    JsonDocument document(created);
    EXPECT_FALSE(document.IsValid());
    EXPECT_EQ(document.GetText(), nullptr);
    EXPECT_EQ(document.ToString(), "");
    // The document is there but its compact string is not, so the message names IString where the
    // empty wrapper above names IJsonDocument.
    EXPECT_EQ(ErrorOf([&] { document.GetCompactText(); }),
              "Null pointer exception! Interface is not accessible: " + Core::TypeName<Data::Interfaces::IString>());
}

TEST(JsonDocumentWrapper, VariantRendersInvalidDocumentAsEmptyObject) {
    // Rendering a Variant must not throw on a bad document: the broken text is replaced by an
    // empty object, while valid text passes through.
    EXPECT_EQ(Variant(Document("{\"a\":", false).GetInterface()).ToString(), "{}");
    EXPECT_EQ(Variant(Document("{\"a\":1}", false).GetInterface()).ToString(), "{\"a\":1}");
}

TEST(JsonFromJsonDocument, RefusesMissingAndInvalidDocuments) {
    EXPECT_EQ(ErrorOf([] { Json::FromJsonDocument(JsonDocument()); }),
              "Interface is not accessible: " + Core::TypeName<IJsonDocument>());
    EXPECT_EQ(ErrorOf([] { Json::FromJsonDocument(Document("{\"a\":", false)); }), "Json document is not valid!");
    // A trusted text is marked valid unread; it is still refused when it does not parse.
    EXPECT_EQ(ErrorOf([] { Json::FromJsonDocument(Document("not json", true)); }), "Json document is not valid!");
}

TEST(JsonFromJsonDocument, ParsesTheTextIntoASharedTree) {
    JsonObject root = Root("{\"name\":\"x\",\"list\":[1,2,3]}");
    ASSERT_FALSE(root.IsEmpty());
    ASSERT_TRUE(root.GetValue().IsObject());
    EXPECT_STREQ(root.GetValue()["name"].GetString(), "x");
    EXPECT_EQ(root.GetValue()["list"].Size(), 3u);

    // A view on a member keeps the document alive after the root is gone.
    JsonObject list;
    {
        JsonObject copy = Root("[10,20]");
        // Element 1 is the 20. The node pointer is only good while its document lives, so the view
        // has to hold the document as well; copy ends at the closing brace.
        list = JsonObject(copy.GetDocument(), &(*copy.GetDocument())[1]);
    }
    EXPECT_EQ(list.GetValue().GetInt(), 20);
}

TEST(JsonFromJsonDocument, SkipsByteOrderMarkAsTheDocumentDoes) {
    // The first three bytes are the UTF-8 byte order mark.
    JsonDocument document = Document("\xEF\xBB\xBF{\"a\":1}", false);
    ASSERT_TRUE(document.IsValid());
    JsonObject root = Json::FromJsonDocument(document);
    ASSERT_TRUE(root.GetValue().IsObject());
    EXPECT_EQ(root.GetValue()["a"].GetInt(), 1);
}

TEST(JsonFromJsonDocument, BoundsNestingDepth) {
    // 512 is the deepest nesting accepted and 513 the first refused.
    EXPECT_TRUE(Root(Nested(512)).GetValue().IsArray());
    // Trusted documents skip the document's own check; the view refuses them.
    EXPECT_EQ(ErrorOf([] { Json::FromJsonDocument(Document(Nested(513), true)); }), "Json document is not valid!");
    // Far past the limit the answer must be the same error: a recursive parse without the bound
    // could run out of stack here.
    EXPECT_EQ(ErrorOf([] { Json::FromJsonDocument(Document(Nested(100000), true)); }), "Json document is not valid!");
}

TEST(JsonToVariant, ConvertsScalarsByKind) {
    JsonObject root = Root("[7, 3000000000, -9223372036854775808, 9223372036854775807, 2.5, 1e300, -0.0, true, "
                           "false, null, \"abc\", \"a text of sixteen\", \"\"]");
    const rapidjson::Value& items = root.GetValue();

    struct Case {
        ValueType type;
        std::string text;
    };
    // Matched to the JSON array by position, so both lists must be changed together; the size
    // check below catches a missing entry before any indexing.
    const std::vector<Case> expected = {
        {ValueType::Int64, "7"},
        {ValueType::Int64, "3000000000"},
        {ValueType::Int64, "-9223372036854775808"},
        {ValueType::Int64, "9223372036854775807"},
        {ValueType::Double, "2.500000"},
        {ValueType::Double, std::string()},
        {ValueType::Double, "-0.000000"},
        {ValueType::Bool, "true"},
        {ValueType::Bool, "false"},
        {ValueType::Null, ""},
        {ValueType::String, "abc"},
        {ValueType::String, "a text of sixteen"},
        {ValueType::String, ""},
    };
    ASSERT_EQ(items.Size(), expected.size());
    for (rapidjson::SizeType i = 0; i < items.Size(); ++i) {
        Variant value = Json::ToVariant(items[i]);
        EXPECT_EQ(value.GetType(), expected[i].type) << "item " << i;
        // A Double entry that gives no text is checked by type alone here, and 1e300 is compared
        // as a number below. Null and String entries have their text compared in every case.
        if (!expected[i].text.empty() || expected[i].type != ValueType::Double) {
            EXPECT_EQ(value.ToString(), expected[i].text) << "item " << i;
        }
    }
    EXPECT_EQ(Json::ToVariant(items[1]).ToInt64(), 3000000000);
    EXPECT_EQ(Json::ToVariant(items[5]).ToDouble(), 1e300);
    EXPECT_EQ(Json::ToVariant(items[7]).ToInt32(), 1);
    // Short texts inline, longer ones as string objects.
    EXPECT_EQ(Json::ToVariant(items[10]).GetKind(), Data::Structures::ValueKind::Value);
    EXPECT_EQ(Json::ToVariant(items[11]).GetKind(), Data::Structures::ValueKind::Reference);
}

TEST(JsonToVariant, TextsKeepEveryByte) {
    JsonObject root = Root("[\"a\\u0000b\"]");
    Variant value = Json::ToVariant(root.GetValue()[0]);
    EXPECT_EQ(value.GetType(), ValueType::String);
    // The explicit length is needed: built from the literal alone, the view would end at the zero
    // byte and hold just "a".
    EXPECT_EQ(value.as_string_view(), std::string_view("a\0b", 3));
}

TEST(JsonToVariant, UnsignedBeyondInt64IsUnsupported) {
    // The second number is 2 to the power 63, one more than the largest Int64, so it marks the
    // exact edge: 9223372036854775807 still converts. Refusing keeps such values from wrapping to
    // a negative number or losing digits in a double.
    JsonObject root = Root("[18446744073709551615, 9223372036854775808]");
    EXPECT_EQ(ErrorOf([&] { Json::ToVariant(root.GetValue()[0]); }), "Unsupported variant type");
    EXPECT_EQ(ErrorOf([&] { Json::ToVariant(root.GetValue()[1]); }), "Unsupported variant type");
}

TEST(JsonToVariant, ObjectsAndArraysBecomeCompactDocuments) {
    JsonObject root = Root("{ \"list\" : [ 1 , 2.5 , \"x\" ], \"object\" : { \"b\" : { \"c\" : null } } }");
    Variant list = Json::ToVariant(root.GetValue()["list"]);
    ASSERT_EQ(list.GetType(), ValueType::JsonDocument);
    EXPECT_EQ(list.GetKind(), Data::Structures::ValueKind::Reference);
    EXPECT_EQ(list.ToString(), "[1,2.5,\"x\"]");
    EXPECT_TRUE(list.GetJsonDocument()->IsValid());

    Variant object = Json::ToVariant(root.GetValue()["object"]);
    ASSERT_EQ(object.GetType(), ValueType::JsonDocument);
    EXPECT_EQ(object.ToString(), "{\"b\":{\"c\":null}}");
    // The new document reads back as the same tree.
    EXPECT_TRUE(Json::FromJsonDocument(object.ToJsonDocument()).GetValue() == root.GetValue()["object"]);
}

TEST(JsonToVariant, DateTimeRule) {
    struct Case {
        const char* text;
        const char* dateTime; // null: stays a text
    };
    // A text becomes a DateTime only if its characters have an admitted shape and the date reader
    // then accepts it. Failing either step leaves it a String with the same characters, not an
    // error. "2024-05-01" passes both and, having no time of day, is read as noon; a fraction such
    // as .123 is printed with nine digits.
    const std::vector<Case> cases = {
        {"2024-05-01T10:20:30.123Z", "2024-05-01T10:20:30.123000000Z"},
        {"2024-05-01", "2024-05-01T12:00:00.000000000Z"},
        {"2024-05-01 10:20:30", "2024-05-01T10:20:30.000000000Z"},
        {"2024-05-01T10:20", "2024-05-01T10:20:00.000000000Z"},
        {"2024-05", nullptr},                   // one hyphen and digits only
        {"12345", nullptr},                     // digits only
        {"10:20", nullptr},                     // one colon without blank or T
        {"2024-05-01T10:20:30+01:00", nullptr}, // the plus sign is not admitted
        {"-2024-05-01", nullptr},               // must start with a digit or T
        {"2024--01", nullptr},                  // shape admitted, the reader refuses it
        {"1 2:3", nullptr},                     // likewise
        {"--", nullptr},                        // must start with a digit or T
        {"2024-05-01T10:20:30.123456789012345", nullptr}, // more digits than the budget
        {"1-2-3-4", nullptr},                   // three hyphens
        {"2024-05-01T10:20:30:40:50", nullptr}, // three colons
        {"2024/05/01", nullptr},
        {"today", nullptr},
        {"2024-05-01T10:20:30.1234567890123456", nullptr}, // 36 bytes, over the budget
        {"0000000000000000000000000000002024-05-01", nullptr}, // 40 bytes
    };
    for (const Case& c : cases) {
        // StringRef points at the characters without copying them, which is enough because the
        // case table outlives the value.
        rapidjson::Value text(rapidjson::StringRef(c.text));
        Variant value = Json::ToVariant(text);
        if (c.dateTime != nullptr) {
            ASSERT_EQ(value.GetType(), ValueType::DateTime) << c.text;
            EXPECT_EQ(value.ToString(), c.dateTime) << c.text;
        } else {
            EXPECT_EQ(value.GetType(), ValueType::String) << c.text;
            EXPECT_EQ(value.as_string_view(), c.text);
        }
    }
}

TEST(JsonGetMemberAsVariant, DefaultsForMissingAndNullMembers) {
    JsonObject root = Root("{\"n\":null,\"i\":3,\"s\":\"abc\"}");
    // Being Int32 matters: JSON integers come back as Int64, so the type alone tells whether the
    // default or the member was returned.
    const Variant five(std::int32_t(5));

    Variant missing = Json::GetMemberAsVariant(root, "absent", five);
    EXPECT_EQ(missing.GetType(), ValueType::Int32);
    EXPECT_EQ(missing.ToInt32(), 5);

    Variant nullWithDefault = Json::GetMemberAsVariant(root, "n", five);
    EXPECT_EQ(nullWithDefault.GetType(), ValueType::Int32);
    EXPECT_EQ(nullWithDefault.ToInt32(), 5);

    EXPECT_EQ(Json::GetMemberAsVariant(root, "n", Variant()).GetType(), ValueType::Null);
    // An empty reference counts as null on either side.
    Variant emptyReference{Core::Ptr<Core::IObject>()};
    EXPECT_EQ(Json::GetMemberAsVariant(root, "n", emptyReference).GetType(), ValueType::Null);

    Variant present = Json::GetMemberAsVariant(root, "i", five);
    EXPECT_EQ(present.GetType(), ValueType::Int64);
    EXPECT_EQ(present.ToInt64(), 3);
    EXPECT_EQ(Json::GetMemberAsVariant(root, "s", five).ToString(), "abc");
}

TEST(JsonGetMemberAsVariant, RequiresAnObject) {
    JsonObject list = Root("[1]");
    EXPECT_EQ(ErrorOf([&] { Json::GetMemberAsVariant(list, "a", Variant()); }), "JsonObject is not object!");
    EXPECT_EQ(ErrorOf([&] { Json::GetMemberAsVariant(JsonObject(), "a", Variant()); }), "JsonObject is empty!");
}

TEST(JsonGetRequiredMember, ConvertsOrViewsAMemberAndRefusesAMissingOne) {
    JsonObject root = Root("{\"n\":null,\"i\":3,\"o\":{\"a\":[1,2]}}");
    EXPECT_EQ(Json::GetRequiredMemberAsVariant(root, "i").ToInt64(), 3);
    // Required means that the key must exist, not that it must hold a value: a null member is
    // returned as Null, with no default involved.
    EXPECT_EQ(Json::GetRequiredMemberAsVariant(root, "n").GetType(), ValueType::Null);
    JsonObject inner = Json::GetRequiredMember(root, "o");
    // The same document pointer shows that the member is a view into the root's tree and not a
    // copy. A further lookup can start from it.
    EXPECT_EQ(inner.GetDocument(), root.GetDocument());
    EXPECT_EQ(Json::GetRequiredMember(inner, "a").GetValue().Size(), 2u);
    EXPECT_EQ(ErrorOf([&] { Json::GetRequiredMemberAsVariant(root, "absent"); }), "Key absent does not exist!");
    EXPECT_EQ(ErrorOf([&] { Json::GetRequiredMember(root, "I"); }), "Key I does not exist!");
    EXPECT_EQ(ErrorOf([&] { Json::GetRequiredMember(Root("[1]"), "a"); }), "JsonObject is not object!");
}

TEST(JsonObjectBuilder, WritesMembersOfEveryKindCompactly) {
    JsonObject object = JsonObject::CreateObject();
    object.AddMember("i", std::int64_t(-42));
    object.AddMember("small", 7);
    // The builder keeps the full unsigned 64-bit range, although ToVariant refuses this same
    // number when it is read back.
    object.AddMember("big", std::numeric_limits<std::uint64_t>::max());
    object.AddMember("d", 0.1);
    object.AddMember("tiny", 1e-300);
    // Written as 2.0 rather than 2, so that a reader still sees a double.
    object.AddMember("whole", 2.0);
    // JSON has no form for NaN or infinity. Both become null, so the text stays valid but the
    // value cannot be read back.
    object.AddMember("nan", std::nan(""));
    object.AddMember("inf", -std::numeric_limits<double>::infinity());
    object.AddMember("yes", true);
    object.AddMember("none", nullptr);
    object.AddNullMember("alsoNone");
    object.AddMember("text", "say \"hi\"\n");
    object.AddMember("bytes", std::string_view("a\0b", 3));
    object.AddMember(std::string_view("k\0ey", 4), std::string("v"));

    EXPECT_EQ(CompactText(object), "{\"i\":-42,\"small\":7,\"big\":18446744073709551615,\"d\":0.1,\"tiny\":1e-300,"
                                   "\"whole\":2.0,\"nan\":null,\"inf\":null,\"yes\":true,\"none\":null,"
                                   "\"alsoNone\":null,\"text\":\"say \\\"hi\\\"\\n\",\"bytes\":\"a\\u0000b\","
                                   "\"k\\u0000ey\":\"v\"}");
    JsonDocument document = object.ToJsonDocument();
    EXPECT_TRUE(document.IsValid());
    // The written text is real JSON: the document's own parse accepts it.
    EXPECT_TRUE(Document(document.ToString(), false).IsValid());
}

TEST(JsonObjectBuilder, CopiesNodesAndAppendsToArrays) {
    JsonObject rows = JsonObject::CreateArray();
    {
        // The source document goes away before the result is written.
        JsonObject source = Root("{\"name\":\"a long name that is not inline\",\"values\":[1,2]}");
        JsonObject row = JsonObject::CreateObject();
        row.AddMember("id", 1);
        row.AddMember("data", source);
        rows.Append(row);
        row.AddMember("late", true); // after the append: not in the copy
        // Appended again after the change: the earlier element keeps two members and this one has
        // three, which proves that Append copies the node instead of linking it.
        rows.Append(row);
    }
    EXPECT_EQ(CompactText(rows), "[{\"id\":1,\"data\":{\"name\":\"a long name that is not inline\",\"values\":[1,2]}},"
                                 "{\"id\":1,\"data\":{\"name\":\"a long name that is not inline\",\"values\":[1,2]},"
                                 "\"late\":true}]");

    // A node added to itself is copied first.
    JsonObject self = JsonObject::CreateObject();
    self.AddMember("a", 1);
    // The copy is taken while self holds only "a", so the inner object is {"a":1}. Without the
    // copy the node would have to contain itself.
    self.AddMember("self", self);
    EXPECT_EQ(CompactText(self), "{\"a\":1,\"self\":{\"a\":1}}");
    JsonObject list = JsonObject::CreateArray();
    list.Append(JsonObject::CreateArray());
    list.Append(list);
    EXPECT_EQ(CompactText(list), "[[],[[]]]");
}

TEST(JsonObjectBuilder, RefusesTheWrongKindOfNode) {
    JsonObject list = JsonObject::CreateArray();
    JsonObject object = JsonObject::CreateObject();
    EXPECT_EQ(ErrorOf([&] { list.AddMember("a", 1); }), "JsonObject is not object!");
    EXPECT_EQ(ErrorOf([&] { object.Append(list); }), "JsonObject is not array!");
    JsonObject empty;
    // Adding to an empty JsonObject reports the wrong kind, while using one as the source, as in
    // the next check, reports that it is empty.
    EXPECT_EQ(ErrorOf([&] { empty.AddMember("a", true); }), "JsonObject is not object!");
    EXPECT_EQ(ErrorOf([&] { list.Append(empty); }), "JsonObject is empty!");
    EXPECT_EQ(ErrorOf([&] { empty.ToJsonDocument(); }), "JsonObject is empty!");
    EXPECT_EQ(CompactText(list), "[]");
}

TEST(JsonObjectBuilder, RoundTripsThroughDocuments) {
    // Already compact, so the output can be compared with the input byte for byte.
    const std::string text = "{\"a\":[1,-2,3.25,\"x\",true,null,{\"b\":[]}],\"c\":\"\xC3\xA9\"}";
    JsonObject root = Root(text);
    EXPECT_EQ(CompactText(root), text);
    // An escaped character is decoded on reading and written as its UTF-8 bytes C3 A9, not as an
    // escape again. The text may therefore change in a round trip while the value stays the same.
    EXPECT_EQ(CompactText(Root("[\"\\u00e9\"]")), "[\"\xC3\xA9\"]");
    JsonObject copy = JsonObject::CreateObject();
    copy.AddMember("root", root);
    EXPECT_TRUE(Json::FromJsonDocument(copy.ToJsonDocument()).GetValue()["root"] == root.GetValue());
}
