/*
 * Checks how property values enter and leave a property set: as command line options, as text
 * waiting to be resolved, and as JSON. An option table links an Option to a property name and
 * group prefix; AddPropertyOptions or the fixture's Bind fills it, and ParseOptions writes the
 * given texts into the set by property type. Properties must be registered before any of this,
 * because their registered type decides how a text or JSON value is read. Secure values are
 * followed through each route: masked in help and errors, absent from captured log lines, and
 * written to JSON only on request.
 */
#include "PropertyModel.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/DateTime.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Data/Properties.h>
#include <Data/StringList.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Platform/CommandLine.h>
#include <ZrTesting/Exceptions.h>

#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ZR::Api::Extensions::Internal;
using Data::Structures::ValueType;
using Platform::CommandLine::Command;
using Platform::CommandLine::Option;
using Platform::CommandLine::OptionType;

// Distinctive enough that finding it in help, an error or a log line means the secure value itself
// got there.
constexpr const char* Secret = "hunter2-secret";

using ZrTesting::LogCapture;

// A secure property has the same value type, IObject, as a shape layer; only the two type names
// tell them apart.
void RegisterSecure(Data::Properties& set, const std::string& name) {
    set.RegisterProperty(name, "Key", ValueType::IObject, "struct Data::SecureString",
                         "struct Data::Interfaces::ISecureString", false);
}

void RegisterLayer(Data::Properties& set, const std::string& name) {
    set.RegisterProperty(name, "Layer", ValueType::IObject, "struct ZR::Api::Spatial::Shape::ShapeLayer",
                         "struct ZR::Interfaces::IShapeLayer", false);
}

// A value as it arrives before resolution: text in an object-typed property.
void SetText(Data::Properties& set, const std::string& name, const std::string& text) {
    const Data::Variant value = Data::Variant::FromString(text);
    // The call receives the address of value, which therefore has to live until it returns.
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return set.GetInterface()->SetRawValue(name.c_str(), &value, error); });
}

// The group is stored as the value of an ordinary property, by its interface. Tests fill a group
// before they pass it in. The last registration argument is true here and false for the other
// properties registered in these tests.
void RegisterGroup(Data::Properties& set, const std::string& name, const Data::Properties& group) {
    set.RegisterProperty(name, "", ValueType::IObject, "struct Data::Properties",
                         "struct Data::Interfaces::IProperties", true);
    set.SetValue(name, Data::Variant(group.GetInterface()));
}

// An optional property without a value, with the type names a registration from a value gives.
void RegisterScalar(Data::Properties& set, const std::string& name, ValueType type) {
    struct Names {
        ValueType type;
        const char* classType;
        const char* interfaceType;
    };
    static const Names table[] = {
        {ValueType::Int16, "i16", "i16"},
        {ValueType::Int32, "i32", "i32"},
        {ValueType::Int64, "i64", "i64"},
        {ValueType::UInt16, "u16", "u16"},
        {ValueType::UInt32, "u32", "u32"},
        {ValueType::UInt64, "u64", "u64"},
        {ValueType::UInt128, "u128", "u128"},
        {ValueType::Byte, "u8", "u8"},
        {ValueType::SByte, "i8", "i8"},
        {ValueType::Double, "double", "double"},
        {ValueType::Bool, "bool", "bool"},
        {ValueType::Uuid, "uuid", "uuid"},
        {ValueType::String, "struct Data::String", "struct Data::Interfaces::IString"},
        {ValueType::DateTime, "struct Data::DateTime", "struct Data::Interfaces::IDateTime"},
        {ValueType::StringList, "struct Data::StringList", "struct Data::Interfaces::IObjectList"},
    };
    for (const Names& names : table)
        if (names.type == type) {
            set.RegisterProperty(name, "", type, names.classType, names.interfaceType, false);
            return;
        }
    // A type missing from the table stops the test at once instead of being registered under wrong
    // names. It is a logic_error, so the handlers for std::runtime_error in the tests do not
    // swallow it.
    throw std::logic_error("no type names for the test property");
}

std::string ToJsonText(const Data::Properties& set, bool includeSecure) {
    // The leading colons are needed: the using directive also brings in the Json namespace of
    // Internal, so a bare Json would be ambiguous. The second call spells out the full path for
    // the same reason.
    return ::Json::ToCompactText(
        ZR::Api::Extensions::Internal::Json::SerializeProperties(set, includeSecure).GetValue());
}

void Deserialize(Data::Properties& set, const std::string& text) {
    // Lives only for this call, so a test that has to hold on to resolved objects passes its own
    // KeepAlive instead.
    KeepAlive keepAlive;
    ZR::Api::Extensions::Internal::Json::DeserializeProperties(set, Data::JsonDocument::Parse(text),
                                                               ResolvePropertiesOptions(false, false), keepAlive);
}

// Options -------------------------------------------------------------------------------

TEST(PropertyOptions, GroupsBecomeDottedPrefixesWithBlanksAsDashes) {
    Data::Properties inner;
    inner.Register("Output Folder", Data::Variant::FromString("/tmp/out"), "Where results go");
    Data::Properties outer;
    RegisterGroup(outer, "Empty", Data::Properties());
    RegisterGroup(outer, "My Settings", inner);
    Command command;
    OptionTable options;
    AddPropertyOptions(command, options, outer, false, "");
    // The empty group adds no option, which leaves just the one from My Settings.
    ASSERT_EQ(options.size(), 1U);
    const auto& [option, key] = *options.begin();
    // Dashes appear only in the option name. The key keeps the blanks of the real property and
    // group names, because those are what the later lookup in the set uses. The prefix includes
    // its closing dot, so prefix plus key gives "My Settings.Output Folder".
    EXPECT_EQ(option->longName, "--My-Settings.Output-Folder");
    EXPECT_EQ(key.Key, "Output Folder");
    EXPECT_EQ(key.Prefix, "My Settings.");
    EXPECT_EQ(option->description, "\n\tDescription:  Where results go\n\tType:         [struct Data::String]\n\t"
                                   "CurrentValue: /tmp/out\n");
}

TEST(PropertyOptions, SecurePropertiesAreLeftOutOrMaskedInHelp) {
    Data::Properties set;
    RegisterSecure(set, "ApiKey");
    KeepAlive keepAlive;
    // Stores a real secret first, so the help text has a current value that it must mask.
    ResolveProperty(set, "ApiKey", Data::Variant::FromString(Secret), ResolvePropertiesOptions(false, false),
                    keepAlive);
    Command without;
    OptionTable none;
    AddPropertyOptions(without, none, set, false, "");
    // Without the flag for secure properties no option is made at all, not even a masked one.
    EXPECT_TRUE(none.empty());

    Command with;
    OptionTable options;
    AddPropertyOptions(with, options, set, true, "");
    ASSERT_EQ(options.size(), 1U);
    const Option* option = options.begin()->first;
    EXPECT_EQ(option->kind, OptionType::SingleValue);
    EXPECT_EQ(option->description.find(Secret), std::string::npos);
    // Needed next to the check above: the secret would also be absent if help left out the value
    // line altogether.
    EXPECT_NE(option->description.find("CurrentValue: **********"), std::string::npos);
}

// ParseOptions ----------------------------------------------------------------------------

struct OptionFixture : ::testing::Test {
    Command command;
    OptionTable options;
    Data::Properties set;
    KeepAlive keepAlive;

    // Adds the option to the command and links it to a property, but does not register that
    // property. The prefix must bring its own dot: Bind("Layer", "Sinks.") makes --Sinks.Layer.
    // The table holds the pointer that command returned.
    Option* Bind(const std::string& name, const std::string& prefix = "") {
        Option* option = command.AddOption("--" + prefix + name, "", OptionType::SingleValue);
        options[option] = PrefixedKey{name, prefix};
        return option;
    }
    // Puts the option in the state it has after being seen on a command line. Both fields matter:
    // an option with isSet false leaves its property alone. Calling it again replaces the text,
    // which the loops below use.
    void Give(Option* option, const std::string& text) {
        option->value = text;
        option->isSet = true;
    }
    void Parse() { Cli::ParseOptions(options, set, {}, keepAlive); }
};

TEST_F(OptionFixture, UuidTextsInEachAcceptedForm) {
    RegisterScalar(set, "Id", ValueType::Uuid);
    Option* option = Bind("Id");
    const std::string plain = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // The UUID may stand after urn:uuid:, in braces, between blanks, or alone.
    for (const std::string& text : {"urn:uuid:" + plain, "{" + plain + "}", "  " + plain + "  ", plain}) {
        SCOPED_TRACE(text);
        // Puts a default UUID back before each form; otherwise a form that stored nothing would
        // pass on the value left by the one before.
        set.SetValue("Id", Data::Variant(Data::Uuid().GetValue()));
        Give(option, text);
        Parse();
        // Reads the bytes of the variant as a _UUID, which is valid only because the property was
        // registered with the Uuid type.
        EXPECT_EQ(Data::Uuid(*static_cast<const Data::Structures::_UUID*>(
                                 static_cast<const void*>(GetCurrentValue(set, "Id").data())))
                      .ToString(),
                  plain);
    }
    // The last two texts are a wrapper with nothing inside and are refused like any other text
    // that is no UUID.
    for (const std::string text : {"not-a-uuid", "", "urn:uuid:", "{}"}) {
        SCOPED_TRACE(text);
        Give(option, text);
        // The inner handler compares the message and then throws again, so that EXPECT_THROW still
        // sees the UsageError. An empty text is put in words, since the message would otherwise
        // end in nothing.
        EXPECT_THROW(
            try { Parse(); } catch (const Platform::CommandLine::UsageError& error) {
                EXPECT_EQ(error.what(), "Option --Id takes a UUID, not " + (text.empty() ? "an empty text" : text));
                throw;
            },
            Platform::CommandLine::UsageError);
    }
}

TEST_F(OptionFixture, NumbersAreTheWholeText) {
    RegisterScalar(set, "Count", ValueType::Int32);
    RegisterScalar(set, "Ratio", ValueType::Double);
    Option* count = Bind("Count");
    Option* ratio = Bind("Ratio");
    struct Case {
        std::string count, ratio;
        std::int64_t wantCount;
        double wantRatio;
    };
    for (const Case& c : {Case{"42", "2.5e3", 42, 2500.0}, Case{"-7", "-0.25", -7, -0.25}}) {
        Give(count, c.count);
        Give(ratio, c.ratio);
        Parse();
        EXPECT_EQ(GetCurrentValue(set, "Count").ToInt64(), c.wantCount);
        EXPECT_DOUBLE_EQ(GetCurrentValue(set, "Ratio").ToDouble(), c.wantRatio);
    }
    // The word is accepted as a number and gives an infinite double.
    Give(ratio, "INFINITY");
    Give(count, "1");
    Parse();
    EXPECT_TRUE(std::isinf(GetCurrentValue(set, "Ratio").ToDouble()));
    // A part of a number is no number: each refusal names the option and its text.
    const std::string count32 = "of option --Count is out of range (-2147483648 to 2147483647)";
    // Each row spoils one option and gives the other a valid 1, so the message has to name the
    // right one. A leading plus or blank is refused for a whole number, although a minus is taken.
    // The twenty-digit text is a whole number, so it is reported as out of range and without
    // quotes.
    for (const auto& [countText, ratioText, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"abc", "1", R"(Value "abc" of option --Count is not a whole number)"},
             {"1.5", "1", R"(Value "1.5" of option --Count is not a whole number)"},
             {"5x", "1", R"(Value "5x" of option --Count is not a whole number)"},
             {"0x10", "1", R"(Value "0x10" of option --Count is not a whole number)"},
             {"42abc", "1", R"(Value "42abc" of option --Count is not a whole number)"},
             {"+5", "1", R"(Value "+5" of option --Count is not a whole number)"},
             {" 5", "1", R"(Value " 5" of option --Count is not a whole number)"},
             {"", "1", R"(Value "" of option --Count is not a whole number)"},
             {"12345678901234567890", "1", "Value 12345678901234567890 " + count32},
             {"1", "x1.5", "Option --Ratio takes a number, not x1.5"},
             {"1", "2.5e3xyz", "Option --Ratio takes a number, not 2.5e3xyz"},
             {"1", "", "Option --Ratio takes a number, not an empty text"}}) {
        SCOPED_TRACE(countText + " / " + ratioText);
        Give(count, countText);
        Give(ratio, ratioText);
        try {
            Parse();
            // Reached only when the bad text was accepted; without this line such a row would pass
            // silently.
            ADD_FAILURE() << "parsed";
        } catch (const Platform::CommandLine::UsageError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST_F(OptionFixture, IntegersOutsideTheirTypeNameTheOption) {
    struct Case {
        ValueType type;
        std::string text;
        std::string error; // empty: stored
    };
    // Stored rows lie on a limit of their type, and most refused ones lie just past it. 4294967298
    // is 2^32 + 2 and would turn into 2 if it were cut to 32 bits, so the range has to be checked
    // before narrowing. For UInt64 the range in the message ends at the signed maximum,
    // 9223372036854775807.
    const Case cases[] = {
        {ValueType::Int16, "32767", ""},
        {ValueType::Int16, "-32769", "Value -32769 of option --N is out of range (-32768 to 32767)"},
        {ValueType::UInt16, "65535", ""},
        {ValueType::UInt16, "-1", "Value -1 of option --N is out of range (0 to 65535)"},
        {ValueType::Int32, "4294967298", "Value 4294967298 of option --N is out of range (-2147483648 to 2147483647)"},
        {ValueType::Int32, "-2147483648", ""},
        {ValueType::UInt32, "4294967296", "Value 4294967296 of option --N is out of range (0 to 4294967295)"},
        {ValueType::Byte, "256", "Value 256 of option --N is out of range (0 to 255)"},
        {ValueType::SByte, "-128", ""},
        {ValueType::SByte, "128", "Value 128 of option --N is out of range (-128 to 127)"},
        {ValueType::UInt64, "-1", "Value -1 of option --N is out of range (0 to 9223372036854775807)"},
        {ValueType::Int64, "-9223372036854775808", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Data::Properties fresh;
        RegisterScalar(fresh, "N", c.type);
        // N has another type in each row, so it is registered in a new set that replaces the old
        // one.
        set = fresh;
        // Drops the option of the row before, which is also bound to N and still holds its text;
        // Parse would apply it as well.
        options.clear();
        Give(Bind("N"), c.text);
        if (c.error.empty()) {
            Parse();
            EXPECT_EQ(GetCurrentValue(set, "N").ToString(), c.text);
        } else {
            ZR_EXPECT_THROW_MESSAGE(Parse(), c.error);
            // A refused number must leave the property without a value, not with a clipped or
            // wrapped one.
            EXPECT_FALSE(IsValueSet(GetCurrentValue(set, "N")));
        }
    }
}

TEST_F(OptionFixture, BoolTextsAndTheirRefusal) {
    RegisterScalar(set, "On", ValueType::Bool);
    Option* on = Bind("On");
    // Empty text means true, so a flag can be given without a value. Upper and lower case are
    // treated alike.
    for (const auto& [text, want] : std::vector<std::pair<std::string, bool>>{{"", true},
                                                                              {"true", true},
                                                                              {"TRUE", true},
                                                                              {"1", true},
                                                                              {"Yes", true},
                                                                              {"false", false},
                                                                              {"False", false},
                                                                              {"0", false},
                                                                              {"NO", false}}) {
        SCOPED_TRACE(text);
        Give(on, text);
        Parse();
        EXPECT_EQ(GetCurrentValue(set, "On").ToBool(), want);
    }
    // Abbreviations and other common words are refused, and so is a number other than 1 or 0.
    for (const char* text : {"maybe", "2", "t", "off"}) {
        SCOPED_TRACE(text);
        Give(on, text);
        ZR_EXPECT_THROW_MESSAGE(Parse(), std::string("Option --On takes true, false, 1, 0, yes or no, not ") + text);
    }
}

TEST_F(OptionFixture, FlagsStringsListsAndDates) {
    // Three flags cover the cases: one without a value or an option reads as false, one holding
    // true without a given option keeps it, and one holding false becomes true when its option is
    // given with empty text.
    RegisterScalar(set, "Unset", ValueType::Bool);
    set.Register("Held", Data::Variant(true), "");
    set.Register("Given", Data::Variant(false), "");
    RegisterScalar(set, "Name", ValueType::String);
    RegisterScalar(set, "Tags", ValueType::StringList);
    RegisterScalar(set, "When", ValueType::DateTime);
    Bind("Unset");
    Bind("Held");
    Give(Bind("Given"), "");
    // A string property takes the text as it is, including the blanks at both ends.
    Give(Bind("Name"), "  two words ");
    // Blanks split a list and quotes hold a piece together, so this gives three entries: a, b c
    // and d.
    Give(Bind("Tags"), "a \"b c\" d");
    Give(Bind("When"), "2021-03-04T05:06:07Z");
    Parse();
    EXPECT_FALSE(GetCurrentValue(set, "Unset").ToBool());
    EXPECT_TRUE(GetCurrentValue(set, "Held").ToBool());
    EXPECT_TRUE(GetCurrentValue(set, "Given").ToBool());
    EXPECT_EQ(GetCurrentValue(set, "Name").ToString(), "  two words ");
    EXPECT_EQ(ToJsonText(set, false).find("\"Tags\":[\"a\",\"b c\",\"d\"]") != std::string::npos, true)
        << ToJsonText(set, false);
    EXPECT_EQ(GetCurrentValue(set, "When").GetType(), ValueType::DateTime);
}

TEST_F(OptionFixture, UnknownPropertiesAreIgnoredAndMissingPrefixesFail) {
    RegisterScalar(set, "Name", ValueType::String);
    // No property called Gone is registered. The option is skipped, and it stays in the table for
    // the second Parse, so the error expected there can only come from Name.
    Give(Bind("Gone"), "x");
    Parse();
    // Name exists at the top level, but the prefix asks for a group that does not. The lookup must
    // fail and not fall back to the top-level property.
    Give(Bind("Name", "Nowhere."), "x");
    try {
        Parse();
        ADD_FAILURE() << "parsed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "Prefix Nowhere. not found for the key Name. There might be a bug around if this hits");
    }
}

TEST_F(OptionFixture, ObjectsGoToTheResolversAndSecretsBecomeSecure) {
    Data::Properties sinks;
    RegisterLayer(sinks, "Layer");
    RegisterGroup(set, "Sinks", sinks);
    RegisterSecure(set, "ApiKey");
    Give(Bind("Layer", "Sinks."), "ftp://host/roads.shp");
    Give(Bind("ApiKey"), Secret);
    // Declared before both parses, so the search for the secret at the end covers the failing call
    // as well as the working one.
    LogCapture log;
    // No shape layer can be made from an ftp URL: the text fails the call, without the secret in any line.
    try {
        Cli::ParseOptions(options, set, {"Sinks."}, keepAlive);
        ADD_FAILURE() << "resolved";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to construct struct ZR::Api::Spatial::Shape::ShapeLayer from key Layer! No "
                                   "resolver found to construct the object from the value ftp://host/roads.shp!");
    }
    // The Layer option would fail the second parse in the same way, so it is taken out and ApiKey
    // is handled without it. Its entry must be present, because erasing the end iterator is
    // undefined.
    options.erase(
        std::find_if(options.begin(), options.end(), [](const auto& entry) { return entry.second.Key == "Layer"; }));
    Parse();
    EXPECT_EQ(GetCurrentValue(set, "ApiKey").GetType(), ValueType::IObject);
    // Asking for secure values brings the plain text back, which shows that the whole secret was
    // stored and not its mask.
    EXPECT_NE(ToJsonText(set, true).find(Secret), std::string::npos);
    for (const std::string& line : LogCapture::Messages())
        EXPECT_EQ(line.find(Secret), std::string::npos) << line;
}

TEST_F(OptionFixture, FillOptionsLeavesSetOptionsAndUnsetValuesAlone) {
    set.Register("Method", Data::Variant::FromString("GET"), "");
    set.Register("Output", Data::Variant::FromString("stdout:///"), "");
    RegisterScalar(set, "Path", ValueType::String);
    Option* method = Bind("Method");
    Option* output = Bind("Output");
    Option* path = Bind("Path");
    Give(output, "file:///tmp/x");
    // Works in the other direction, from the set to the options. Only Method is filled: Output was
    // already given and keeps its own text, and Path has no property value to copy.
    Cli::FillOptionsFromProperties(options, set);
    EXPECT_TRUE(method->isSet);
    EXPECT_EQ(method->value, "GET");
    EXPECT_EQ(output->value, "file:///tmp/x");
    EXPECT_FALSE(path->isSet);
}

// Resolution ------------------------------------------------------------------------------

TEST(Resolution, AllSwitchesOffKeepsTheTextAndReportsResolved) {
    Data::Properties set;
    RegisterLayer(set, "Layer");
    ResolvePropertiesOptions off(false, false);
    // With every kind of resolution off there is nothing to try, so the text is stored unchanged
    // and the call returns true. The handling for unresolved values, which throws by default, is
    // not reached.
    off.ResolveFiles = off.ResolveUrls = off.ResolveText = off.ResolveJson = false;
    off.ResolveXml = off.ResolveRtf = off.ResolveHtml = off.ResolveOther = false;
    KeepAlive keepAlive;
    EXPECT_TRUE(ResolveProperty(set, "Layer", Data::Variant::FromString("/x.shp"), off, keepAlive));
    EXPECT_EQ(GetCurrentValue(set, "Layer").ToString(), "/x.shp");
}

TEST(Resolution, NotResolvedHandlingThrowLogsOrIgnores) {
    struct Case {
        std::int32_t handling;
        bool throws, logged;
    };
    // Throwing also writes the log line. The value 7 is neither of the two named settings and
    // makes the unresolved layer pass without an error or that line.
    for (const Case& c :
         {Case{NotResolvedThrow, true, true}, Case{NotResolvedLogError, false, true}, Case{7, false, false}}) {
        SCOPED_TRACE(c.handling);
        Data::Properties set;
        RegisterLayer(set, "Layer");
        // These type names belong to no resolver. Such a property keeps its text and gets its own
        // log line, but does not raise an error.
        set.RegisterProperty("Own", "", ValueType::IObject, "struct Ext::Own", "struct Ext::IOwn", false);
        SetText(set, "Own", "text");
        RegisterScalar(set, "Name", ValueType::String);
        // The text looks like a file path, but the property is a plain string, so resolving must
        // leave it alone.
        set.SetValue("Name", Data::Variant::FromString("/kept.shp"));
        SetText(set, "Layer", "ftp://h/x.shp");
        ResolvePropertiesOptions options(false, false);
        options.NotResolvedHandling = c.handling;
        KeepAlive keepAlive;
        LogCapture log;
        bool threw = false;
        try {
            ResolveProperties(set, options, true, keepAlive);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(LogCapture::Contains("No resolver found to construct the object from the value ftp://h/x.shp!"),
                  c.logged);
        // The original text is still in the property whichever way the failure was handled.
        EXPECT_EQ(GetCurrentValue(set, "Layer").ToString(), "ftp://h/x.shp");
        EXPECT_EQ(GetCurrentValue(set, "Name").ToString(), "/kept.shp");
        // The exception for Layer ends the pass over the set, so the line about Own is expected
        // only when nothing was thrown. It is also expected with handling 7, which silences the
        // message for Layer.
        if (!c.throws) {
            EXPECT_TRUE(LogCapture::Contains("Property Own was not resolved into struct Ext::Own"));
        }
    }
}

TEST(Resolution, SecureTextIsMaskedInEveryMessage) {
    Data::Properties set;
    RegisterSecure(set, "Key");
    SetText(set, "Key", Secret);
    LogCapture log;
    ResolvePropertiesOptions options(false, false);
    try {
        // Called directly, because a normal resolve turns the text into a secure object and would
        // not produce this message.
        HandleNotResolved(set, "Key", Data::Variant::FromString(Secret), options);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).find(Secret), std::string::npos);
        // The mask has to be present, so the message still says that there was a value and does
        // not merely omit it.
        EXPECT_NE(std::string(error.what()).find(MaskedValue), std::string::npos);
    }
    for (const std::string& line : LogCapture::Messages())
        EXPECT_EQ(line.find(Secret), std::string::npos) << line;
}

// JSON ----------------------------------------------------------------------------------

TEST(JsonForm, ValuesGroupsAndSecrets) {
    Data::Properties inner;
    inner.Register("Flag", Data::Variant(false), "");
    RegisterScalar(inner, "Unset", ValueType::Int32);
    Data::Properties set;
    // A set without properties gives an empty object, not null or empty text.
    EXPECT_EQ(ToJsonText(set, true), "{}");
    set.Register("Count", Data::Variant(std::int32_t{5}), "");
    RegisterGroup(set, "Group", inner);
    RegisterGroup(set, "Empty", Data::Properties());
    RegisterSecure(set, "Key");
    KeepAlive keepAlive;
    ResolveProperty(set, "Key", Data::Variant::FromString(Secret), ResolvePropertiesOptions(false, false), keepAlive);
    // Unset is left out because it has no value, but the empty group is written as {}. Members
    // follow the order of registration. The secure Key is missing without any trace.
    EXPECT_EQ(ToJsonText(set, false), R"({"Count":5,"Group":{"Flag":false},"Empty":{}})");
    // On request the secret is written as plain text, with no mask.
    EXPECT_EQ(ToJsonText(set, true),
              R"({"Count":5,"Group":{"Flag":false},"Empty":{},"Key":")" + std::string(Secret) + "\"}");
}

TEST(JsonForm, UuidAndWideIntegersRoundTripAsText) {
    Data::Properties set;
    const Data::Uuid id = Data::Uuid::FromString("0f8fad5b-d9cb-469f-a165-70867728950e");
    set.Register("Id", Data::Variant(id.GetValue()), "");
    RegisterScalar(set, "Big", ValueType::UInt128);
    // This is 2^128 - 1, the largest UInt128. It is given as a JSON string because it is far
    // beyond 64-bit numbers.
    Deserialize(set, R"({"Big":"340282366920938463463374607431768211455"})");
    const std::string text = ToJsonText(set, false);
    EXPECT_EQ(text, R"({"Id":"0f8fad5b-d9cb-469f-a165-70867728950e","Big":"340282366920938463463374607431768211455"})");

    // The second set has only the registered types and no values, so what it writes must come
    // entirely from the JSON text.
    Data::Properties back;
    RegisterScalar(back, "Id", ValueType::Uuid);
    RegisterScalar(back, "Big", ValueType::UInt128);
    Deserialize(back, text);
    EXPECT_EQ(ToJsonText(back, false), text);
    // The older integer form is still read.
    Deserialize(back, R"({"Id":0,"Big":7})");
    // The integer 0 becomes the UUID of all zeros. Output is text whichever form was read, so 7
    // comes back in quotes.
    EXPECT_EQ(ToJsonText(back, false), R"({"Id":"00000000-0000-0000-0000-000000000000","Big":"7"})");
}

TEST(JsonForm, ReadingConvertsOrRefusesByPropertyType) {
    Data::Properties set;
    RegisterScalar(set, "Count", ValueType::Int32);
    RegisterScalar(set, "Name", ValueType::String);
    RegisterScalar(set, "Tags", ValueType::StringList);
    RegisterScalar(set, "Stamp", ValueType::DateTime);
    LogCapture log;
    // The property type decides, not the look of the text: the date in Name stays a string, while
    // Stamp becomes a DateTime. A string for the Tags list is logged and skipped, and Other has no
    // property; neither stops the remaining values from being read.
    Deserialize(set, R"({"Count":12,"Name":"2021-03-04","Tags":"x","Stamp":"2021-03-04T05:06:07Z","Other":1})");
    EXPECT_EQ(GetCurrentValue(set, "Count").ToInt64(), 12);
    EXPECT_EQ(GetCurrentValue(set, "Name").ToString(), "2021-03-04");
    EXPECT_FALSE(IsValueSet(GetCurrentValue(set, "Tags")));
    EXPECT_TRUE(LogCapture::Contains("Expected JsonArray for key Tags"));
    EXPECT_EQ(GetCurrentValue(set, "Stamp").GetType(), ValueType::DateTime);
    // Only strings enter a string list, so the 1 between a and b is passed over without an error.
    Deserialize(set, R"({"Tags":["a",1,"b"]})");
    EXPECT_NE(ToJsonText(set, false).find(R"("Tags":["a","b"])"), std::string::npos);
    // An integer is the whole number in its type's range, as an option's text is.
    for (const auto& [json, message] : std::vector<std::pair<std::string, std::string>>{
             {R"({"Count":"12"})", R"(Value "12" of Count is not a whole number)"},
             {R"({"Count":12.7})", "Value 12.7 of Count is not a whole number"},
             {R"({"Count":true})", "Value true of Count is not a whole number"},
             {R"({"Count":4294967298})", "Value 4294967298 of Count is out of range (-2147483648 to 2147483647)"},
             {R"({"Count":18446744073709551615})", "Value 18446744073709551615 of Count is out of range"}}) {
        SCOPED_TRACE(json);
        try {
            Deserialize(set, json);
            ADD_FAILURE() << "read";
        } catch (const Platform::CommandLine::UsageError& error) {
            EXPECT_EQ(error.what(), message);
        }
        // Count still holds the 12 from the first read, so a refused value does not overwrite or
        // clear the property.
        EXPECT_EQ(GetCurrentValue(set, "Count").ToInt64(), 12);
    }
}

TEST(JsonForm, StoredSecretsNeverReachTheLog) {
    Data::Properties set;
    RegisterSecure(set, "Key");
    RegisterLayer(set, "Layer");
    LogCapture log;
    ResolvePropertiesOptions off(false, false);
    // Even with all switches off the secure text becomes an object, as the check on Key shows,
    // whereas Layer only keeps its text.
    off.ResolveFiles = off.ResolveUrls = off.ResolveText = off.ResolveJson = false;
    off.ResolveXml = off.ResolveRtf = off.ResolveHtml = off.ResolveOther = false;
    KeepAlive keepAlive;
    ZR::Api::Extensions::Internal::Json::DeserializeProperties(
        set, Data::JsonDocument::Parse(std::string(R"({"Key":")") + Secret + R"(","Layer":"/x.shp"})"), off, keepAlive);
    EXPECT_EQ(GetCurrentValue(set, "Key").GetType(), ValueType::IObject);
    // Shows that this read does write log lines about values; without it, an empty log would
    // satisfy the search for the secret below.
    EXPECT_TRUE(LogCapture::Contains("Property Layer was resolved into"));
    for (const std::string& line : LogCapture::Messages())
        EXPECT_EQ(line.find(Secret), std::string::npos) << line;
}

} // namespace
