/*
 * Checks that text handed to a property resolver either becomes a typed object stored in the
 * property or fails with a known message. SetWith registers a property named Value under an
 * interface name, Options picks which kinds of text may be resolved, and Stored, Bytes or GetValue
 * reads the result back after the call. MessageOf turns a thrown std::runtime_error into text, so
 * failing cases are compared by message. Tests share no property set. The byte array test writes a
 * temporary file before its cases run and removes it at its end.
 */
#include "ListResolvers.h"
#include "ResolverSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IEnum.h>
#include <Data/Interfaces/IString.h>
#include <Data/JsonDocument.h>
#include <Data/Properties.h>

#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ZR::Api::Extensions::Internal;
using Data::Structures::ValueType;

// Sets three switches and leaves the others as the constructor made them. File lookup is on unless
// a caller passes false, so a two-argument call such as Options(true, false) still lets text be
// tried as a file.
ResolvePropertiesOptions Options(bool text, bool json, bool files = true) {
    ResolvePropertiesOptions options(false, false);
    options.ResolveText = text;
    options.ResolveJson = json;
    options.ResolveFiles = files;
    return options;
}

// The property is registered without a value, so it reads as Null until a resolver stores
// something; the failure tests rely on that. Both type names come from the interface name:
// IVariantList gives struct Data::VariantList, with the first letter cut by substr(1), and struct
// Data::Interfaces::IVariantList.
Data::Properties SetWith(const std::string& interfaceName, ValueType type = ValueType::IObject) {
    Data::Properties set;
    set.RegisterProperty("Value", "", type, "struct Data::" + interfaceName.substr(1),
                         "struct Data::Interfaces::" + interfaceName, false);
    return set;
}

template <class T>
Core::Ptr<T> Stored(const Data::Properties& set) {
    return set.GetValue("Value").ToObject().Cast<T>();
}

// Only std::runtime_error and types derived from it are caught; any other exception leaves through
// here and fails the calling test. A call that ends normally gives "(no error)" rather than an
// empty string, so a search for an expected message part then fails instead of matching by
// accident.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

// What one blank-separated piece becomes in a variant list.
struct PieceCase {
    const char* text;
    ValueType type;
    const char* shown; // item text; empty for no check
};

TEST(ListResolvers, PiecesBecomeTypedItems) {
    // Quotes force a string: a bare 1 is an Int64, but 12 inside quotes stays text. Inside quotes
    // a doubled quote stands for one, so "x""y" becomes x"y. A piece that opens like JSON but does
    // not parse, as {x}, falls back to a string and raises no error.
    const PieceCase cases[] = {
        {"1", ValueType::Int64, "1"},
        {"-42", ValueType::Int64, "-42"},
        {"2.5", ValueType::Double, ""},
        {"abc", ValueType::String, "abc"},
        {"\"a b\"", ValueType::String, "a b"},
        {"\"12\"", ValueType::String, "12"},
        {"\"x\"\"y\"", ValueType::String, "x\"y"},
        {"{\"x\":1}", ValueType::JsonDocument, ""},
        {"[1,2]", ValueType::JsonDocument, ""},
        {"{x}", ValueType::String, "{x}"},
        {"2024-05-06T07:08:09Z", ValueType::DateTime, ""},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.text);
        Data::Properties set = SetWith("IVariantList");
        const Data::VariantList list =
            ExtractVariantListProperty(set, "Value", Data::Variant::FromString(c.text), Options(true, true));
        // GetAt(0) below needs an item, so a wrong count ends the test here.
        ASSERT_EQ(list.GetCount(), 1u);
        const Data::Variant item = list.GetAt(0);
        EXPECT_EQ(item.GetType(), c.type);
        // Looks at the first character, which is the terminator when no text is to be checked.
        if (*c.shown) {
            EXPECT_EQ(item.ToString(), c.shown);
        }
    }
}

TEST(ListResolvers, VariantListFromTextAndJson) {
    Data::Properties set = SetWith("IVariantList");
    // The two blanks before abc produce no empty item between them, so three items are expected,
    // not four.
    ASSERT_TRUE(ResolveVariantListProperty(set, "Value", Data::Variant::FromString("1 2.5  abc"), Options(true, true)));
    const std::vector<Data::Variant> items = Data::VariantList(Stored<Data::Interfaces::IVariantList>(set)).ToVector();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].ToInt64(), 1);
    EXPECT_DOUBLE_EQ(items[1].ToDouble(), 2.5);
    EXPECT_EQ(items[2].ToString(), "abc");

    // Blanks split JSON like any text when inline text is on.
    const Data::VariantList split =
        ExtractVariantListProperty(set, "Value", Data::Variant::FromString("[1, 2]"), Options(true, true));
    // The blank cuts the text into "[1," and "2]", and the first piece is no JSON, so it stays a
    // string. Without the blank, [1,2] is one piece and becomes a JsonDocument, as the piece table
    // shows.
    ASSERT_EQ(split.GetCount(), 2u);
    EXPECT_EQ(split.GetAt(0).ToString(), "[1,");

    // JSON only: booleans, null and integers beyond the signed range are skipped.
    Data::Properties json = SetWith("IVariantList");
    ASSERT_TRUE(ResolveVariantListProperty(
        json, "Value",
        Data::Variant::FromString("[1, 2.5, \"x\", true, null, 9223372036854775808, 18446744073709551616]"),
        Options(false, true)));
    const std::vector<Data::Variant> parsed =
        Data::VariantList(Stored<Data::Interfaces::IVariantList>(json)).ToVector();
    // Seven elements go in and four come out. True, null and 9223372036854775808 (2^63, one above
    // the Int64 maximum) are dropped, while 18446744073709551616 (2^64) does not fit an unsigned
    // 64-bit integer either and arrives as a Double. The order of the remaining items is kept.
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_EQ(parsed[0].GetType(), ValueType::Int64);
    EXPECT_EQ(parsed[3].GetType(), ValueType::Double);
    EXPECT_EQ(parsed[1].GetType(), ValueType::Double);
    EXPECT_EQ(parsed[2].ToString(), "x");

    // Empty text gives an empty list, stored.
    Data::Properties empty = SetWith("IVariantList");
    // Blanks alone hold no piece. The call still returns true and stores a list object, so the
    // property is no longer Null.
    ASSERT_TRUE(ResolveVariantListProperty(empty, "Value", Data::Variant::FromString("   "), Options(true, false)));
    EXPECT_EQ(Data::VariantList(Stored<Data::Interfaces::IVariantList>(empty)).GetCount(), 0u);
}

TEST(ListResolvers, FailuresAndNotResolved) {
    struct Case {
        const char* text;
        bool resolveText;
        bool resolveJson;
        const char* message;
    };
    // Only blanks separate pieces, so the tab in the first row is a piece of its own and is
    // refused. The twenty-digit number is beyond Int64 and fails instead of becoming a Double or a
    // string, and "1e5-" starts as a number but has a rest. The last two rows have no resolver: "1
    // 2 3" is not JSON, and [1] comes with text and JSON both off.
    const Case cases[] = {
        {"1 \t 2", true, false, "Type not supported: Value (\t)"},
        {"12345678901234567890", true, false, "Invalid numeric value: Value (12345678901234567890)!"},
        {"1e5-", true, false, "Partial match"},
        {"1 2 3", false, true, "Failed to construct"},
        {"[1]", false, false, "Failed to construct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Data::Properties set = SetWith("IVariantList");
        const std::string message = MessageOf([&] {
            ResolveVariantListProperty(set, "Value", Data::Variant::FromString(c.text),
                                       Options(c.resolveText, c.resolveJson));
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // A failed call must store nothing, not even a list of the pieces read before the bad one.
        EXPECT_EQ(set.GetValue("Value").GetType(), ValueType::Null);
    }
}

TEST(ListResolvers, TypedArrays) {
    Data::Properties set = SetWith("ITypedArray");
    ASSERT_TRUE(ResolveTypedArrayProperty(set, "Value", Data::Variant::FromString("1 2 3"), Options(true, false)));
    const auto numbers = Stored<Data::Interfaces::ITypedArray>(set);
    // The items were read as Int64, so an element is 8 bytes wide and the cast further down reads
    // the buffer as std::int64_t. Index 2 is the third number, 3.
    EXPECT_EQ(numbers->GetElementSize(), 8u);
    EXPECT_EQ(numbers->GetCount(), 3u);
    EXPECT_EQ(numbers->GetElementType(), 5u);
    EXPECT_STREQ(numbers->GetTypeName(), "__int64");
    EXPECT_STREQ(numbers->GetTypeName2(), "__int64");
    EXPECT_EQ(static_cast<const std::int64_t*>(numbers->GetData())[2], 3);

    // Short (inline) and long strings are one element type; the array keeps every string alive.
    Data::Properties strings = SetWith("ITypedArray");
    ASSERT_TRUE(ResolveTypedArrayProperty(
        strings, "Value", Data::Variant::FromString("a a-text-longer-than-fifteen-bytes"), Options(true, false)));
    const auto texts = Stored<Data::Interfaces::ITypedArray>(strings);
    EXPECT_EQ(texts->GetElementType(), (1u << 16) | 19u);
    EXPECT_STREQ(texts->GetTypeName(), "struct Data::String");
    // For strings the buffer holds object pointers, not characters, so an element is reached by
    // taking its pointer and casting that to IString. The pointers lie in the buffer of texts,
    // which therefore has to stay alive while they are read.
    auto* const* elements = static_cast<Core::IObject* const*>(texts->GetData());
    const Core::Ptr<Data::Interfaces::IString> second =
        Core::Ptr<Core::IObject>(elements[1]).Cast<Data::Interfaces::IString>();
    ASSERT_FALSE(second.IsEmpty());
    EXPECT_STREQ(second->GetUtf8(), "a-text-longer-than-fifteen-bytes");

    struct Case {
        const char* text;
        const char* message;
    };
    // Typed arrays need one common element type, and "1 2.5 abc" yields an Int64, a Double and a
    // String. Empty text is an error here, while a variant list accepts it, because there is no
    // item to take an element type from.
    const Case failures[] = {
        {"1 2.5 abc", "Not all variants have the same type!"},
        {"", "Vector of Variants cannot be empty when constructing a TypedArray!"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.text);
        Data::Properties failing = SetWith("ITypedArray");
        // Compares the whole message, not a part of it.
        EXPECT_EQ(MessageOf([&] {
                      ResolveTypedArrayProperty(failing, "Value", Data::Variant::FromString(c.text),
                                                Options(true, false));
                  }),
                  c.message);
    }
    // Calls the builder directly with one default-constructed variant, so the error comes from its
    // choice of element type and not from reading text.
    EXPECT_EQ(MessageOf([] { CreateTypedArrayFromVariants({Data::Variant()}, 27); }),
              "Can't dispatch a call due to unknown type.");
}

TEST(ListResolvers, EnumTakesTheWholeText) {
    Data::Properties set = SetWith("IEnum");
    ASSERT_TRUE(ResolveEnumProperty(set, "Value", Data::Variant::FromString("two words"), Options(true, false)));
    const auto choice = Stored<Data::Interfaces::IEnum>(set);
    // The blank does not split the text: an enum gets a single value holding both words.
    EXPECT_EQ(choice->GetCount(), 1u);
    EXPECT_STREQ(choice->GetValue(), "two words");

    // With this handling value a text that finds no resolver makes the call return false, where
    // the default handling would throw.
    ResolvePropertiesOptions ignore = Options(false, false);
    ignore.NotResolvedHandling = 2;
    Data::Properties off = SetWith("IEnum");
    EXPECT_FALSE(ResolveEnumProperty(off, "Value", Data::Variant::FromString("x"), ignore));
}

// The size is passed along because the data may hold zero bytes; a string built from the pointer
// alone would end at the first one.
std::string Bytes(const Data::Properties& set) {
    const auto array = Stored<Data::Interfaces::IArray>(set);
    return std::string(static_cast<const char*>(array->GetData()), static_cast<std::size_t>(array->GetSize()));
}

TEST(ArrayResolvers, ByteArraysFromBase64FilesAndText) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zr-array-resolver.bin";
    {
        // The inner block closes the stream, which flushes the file before the cases read it.
        // Binary mode keeps the bytes unchanged on every platform.
        std::ofstream out(file, std::ios::binary);
        // The length has to be given because the text holds a zero byte: 3 bytes of byte order
        // mark, 3 for raw, the zero, and 5 for bytes make 12.
        out << std::string("\xEF\xBB\xBFraw\0bytes", 12);
    }
    struct Case {
        std::string value;
        bool text, json, files;
        std::string bytes;   // expected bytes, or
        std::string message; // expected error part
    };
    // A JSON object gives the bytes of its base64 member, and further members are ignored. The
    // same {"other":1} is an error with files off but is stored as its own text with files on, and
    // [1,2] changes in the same way. File contents arrive whole, byte order mark included, by
    // plain path and by file URL alike. An https text fails even with all three switches on.
    const Case cases[] = {
        {"{\"base64\":\"YWJj\",\"other\":1}", false, true, false, "abc", ""},
        {"{\"other\":1}", true, true, false, "", "Missing 'base64' property within json! Json was: {\"other\":1}"},
        {"{\"other\":1}", true, true, true, "{\"other\":1}", ""},
        {"[1,2]", true, true, true, "[1,2]", ""},
        {file.string(), false, false, true, std::string("\xEF\xBB\xBFraw\0bytes", 12), ""},
        {"file://" + file.string(), false, false, true, std::string("\xEF\xBB\xBFraw\0bytes", 12), ""},
        {"/no/such/file", false, false, true, "",
         "File does not exists [/no/such/file] while trying to resolve key Value"},
        {"[1,2]", true, true, false, "", "Failed to construct"},
        {"https://example.org/a.bin", true, true, true, "", "Failed to construct"},
        {"{\"base64\":\"@@@\"}", false, true, false, "", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Data::Properties set = SetWith("IArray", ValueType::Array);
        const ResolvePropertiesOptions options = Options(c.text, c.json, c.files);
        if (c.message.empty()) {
            ASSERT_TRUE(ResolveArrayProperty(set, "Value", Data::Variant::FromString(c.value), options));
            EXPECT_EQ(Bytes(set), c.bytes);
        } else {
            const std::string message =
                MessageOf([&] { ResolveArrayProperty(set, "Value", Data::Variant::FromString(c.value), options); });
            EXPECT_NE(message, "(no error)");
            // A question mark accepts any message: the row only demands that bad base64 throws.
            if (c.message != "?") {
                EXPECT_NE(message.find(c.message), std::string::npos) << message;
            }
            // The property must still be unset after an error.
            EXPECT_EQ(set.GetValue("Value").GetType(), ValueType::Null);
        }
    }
    std::filesystem::remove(file);
}

// The throwing and the non-throwing form of the URL helper agree on every text the parser
// takes; a text it refuses throws the parser's message in the one and gives none in the other.
// The array resolver takes such a text for no file: JSON over several lines stays its own bytes.
TEST(ArrayResolvers, UrlsWithAndWithoutThrowing) {
    const std::string controls = "Invalid URL: control characters are not allowed";
    struct UrlCase {
        std::string text;
        std::string scheme, path; // as parsed, or
        std::string message;      // the parser's message
    };
    // A text without a scheme counts as a file, and its backslashes turn into slashes, so
    // dir\x.bin gives dir/x.bin. Blanks in a path are allowed, but a line break or tab is refused.
    // The https row expects an empty Path, and a scheme may not begin with a digit.
    const UrlCase urls[] = {
        {"/tmp/a b.bin", "file", "/tmp/a b.bin", ""},
        {"file:///tmp/x.bin", "file", "/tmp/x.bin", ""},
        {"dir\\x.bin", "file", "dir/x.bin", ""},
        {"https://example.org/a.bin", "https", "", ""},
        {"[1,\n2]", "", "", controls},
        {"/tmp/a\tb", "", "", controls},
        {"1x://y", "", "", "Invalid URL scheme"},
    };
    for (const UrlCase& c : urls) {
        SCOPED_TRACE(c.text);
        const std::optional<ParsedUrl> tried = TryParseUrl(c.text);
        if (!c.message.empty()) {
            EXPECT_FALSE(tried.has_value());
            EXPECT_EQ(ZrTesting::ErrorOf([&] { ParseUrl(c.text); }), c.message);
            // A refused text has no parsed parts to compare.
            continue;
        }
        // The lines below dereference tried, so an empty result has to end the test here.
        ASSERT_TRUE(tried.has_value());
        const ParsedUrl parsed = ParseUrl(c.text);
        EXPECT_EQ(parsed.Scheme, c.scheme);
        EXPECT_EQ(tried->Scheme, c.scheme);
        EXPECT_EQ(parsed.Path.string(), c.path);
        EXPECT_EQ(tried->Path.string(), c.path);
    }

    struct ArrayCase {
        std::string value;
        bool json;
        std::string bytes;   // stored bytes, or
        std::string message; // expected error part
    };
    // The line break makes the URL parser refuse these texts, which must not surface as an error.
    // With JSON on, the bytes are stored as written, line break included; with JSON off the same
    // text finds no resolver, although inline text is on.
    const ArrayCase arrays[] = {
        {"[1,\n2]", true, "[1,\n2]", ""},
        {"{\"a\":\n1}", true, "{\"a\":\n1}", ""},
        {"[1,\n2]", false, "", "Failed to construct"},
    };
    for (const ArrayCase& c : arrays) {
        SCOPED_TRACE(c.value);
        Data::Properties set = SetWith("IArray", ValueType::Array);
        // Declared outside the lambda, since MessageOf hands back only the message and the return
        // value is needed too.
        bool resolved = false;
        const std::string message = MessageOf([&] {
            resolved = ResolveArrayProperty(set, "Value", Data::Variant::FromString(c.value), Options(true, c.json));
        });
        if (c.message.empty()) {
            // Checked before the return value, so an unexpected exception shows its text in the
            // test output.
            ASSERT_EQ(message, "(no error)");
            ASSERT_TRUE(resolved);
            EXPECT_EQ(Bytes(set), c.bytes);
        } else {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(set.GetValue("Value").GetType(), ValueType::Null);
        }
    }
}

TEST(ArrayResolvers, JsonDocuments) {
    Data::Properties set = SetWith("IJsonDocument", ValueType::JsonDocument);
    ASSERT_TRUE(ResolveJsonProperty(set, "Value", Data::Variant::FromString("{\"a\":[1,2]}"), Options(false, true)));
    EXPECT_EQ(set.GetValue("Value").ToJsonDocument().GetCompactText(), "{\"a\":[1,2]}");

    const Data::Variant document(Data::JsonDocument::Parse("[true]").GetInterface());
    Data::Properties same = SetWith("IJsonDocument", ValueType::JsonDocument);
    ASSERT_TRUE(ResolveJsonProperty(same, "Value", document, Options(false, false)));
    // Pointer equality shows that a value which already is a document is stored as that same
    // object, not parsed or copied. It works with text and JSON off, because nothing has to be
    // read from text.
    EXPECT_EQ(same.GetValue("Value").GetJsonDocument(), document.GetJsonDocument());

    Data::Properties bad = SetWith("IJsonDocument", ValueType::JsonDocument);
    // Files are switched off as well, so the broken JSON cannot be taken as a path and ends in the
    // general error.
    EXPECT_NE(MessageOf([&] {
                  ResolveJsonProperty(bad, "Value", Data::Variant::FromString("{x"), Options(false, true, false));
              }).find("Failed to construct"),
              std::string::npos);
}

} // namespace

namespace {

// The two properties differ in value type and interface name, and the driver has to find the right
// resolver from those alone. The options stay as constructed, which is enough for both inline text
// and base64 JSON.
TEST(ListResolvers, DriverPicksTheResolverByInterface) {
    Data::Properties set;
    set.RegisterProperty("List", "", ValueType::IObject, "struct Data::VariantList",
                         "struct Data::Interfaces::IVariantList", false);
    set.RegisterProperty("Bytes", "", ValueType::Array, "struct Data::Array", "struct Data::Interfaces::IArray", false);
    KeepAlive keepAlive;
    const ResolvePropertiesOptions options(false, false);
    ASSERT_TRUE(ResolveProperty(set, "List", Data::Variant::FromString("1 2"), options, keepAlive));
    EXPECT_EQ(Data::VariantList(set.GetValue("List").ToObject().Cast<Data::Interfaces::IVariantList>()).GetCount(), 2u);
    ASSERT_TRUE(ResolveProperty(set, "Bytes", Data::Variant::FromString("{\"base64\":\"AAE=\"}"), options, keepAlive));
    // Four base64 characters with one padding sign carry two bytes.
    EXPECT_EQ(set.GetValue("Bytes").ToObject().Cast<Data::Interfaces::IArray>()->GetSize(), 2u);

    // A failing resolver leaves the text in place.
    ResolvePropertiesOptions logOnly(false, false);
    logOnly.NotResolvedHandling = NotResolvedLogError;
    // With text and JSON off, nothing can build a list from "1 2", which leads to the log-only
    // path and a false result.
    logOnly.ResolveText = false;
    logOnly.ResolveJson = false;
    set.RegisterProperty("Other", "", ValueType::IObject, "struct Data::VariantList",
                         "struct Data::Interfaces::IVariantList", false);
    EXPECT_FALSE(ResolveProperty(set, "Other", Data::Variant::FromString("1 2"), logOnly, keepAlive));
    // Other had no value before the call, so the driver itself stored the text. The list resolver
    // called directly leaves the property Null when it fails.
    EXPECT_EQ(set.GetValue("Other").ToString(), "1 2");
}

} // namespace
