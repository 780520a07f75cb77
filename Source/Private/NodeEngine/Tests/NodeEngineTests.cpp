// Node bases, nodes and terminals, the type converter, the factory's JSON, the built-in
// nodes, data sources and typed arrays.

#include <ZR/NodeEngine/BuiltInNodes.h>
#include <ZR/NodeEngine/External.h>
#include <ZR/NodeEngine/Node.h>
#include <ZR/NodeEngine/NodeBase.h>
#include <ZR/NodeEngine/NodeFactory.h>
#include <ZR/NodeEngine/PropertySet.h>
#include <ZR/NodeEngine/TypeConverter.h>

#include <ZR/Services/JsonUtilities.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Data/Interfaces/ITypedArray.h>
#include <Data/String.h>
#include <Data/StringList.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

using namespace ZR::NodeEngine;
using Data::Structures::ValueType;

namespace {

Data::Uuid Id(const char* text) { return Data::Uuid::FromString(text); }

// Registers every name as optional and leaves it without a value. The type texts stay "int"
// whatever type is passed, so properties of other types are registered by hand in the tests below.
Data::Properties Set(const std::vector<std::string>& names, ValueType type = ValueType::Int32) {
    Data::Properties set;
    for (const std::string& name : names)
        set.RegisterProperty(name, "", type, "int", "int", false);
    return set;
}

// The body adds the old value of r to a + b, so a run that did not begin with clean outputs shows
// in its result.
NodeBase Adder() {
    return MakeBuiltInNodeBase(
        "Adder", Id("00000000-0000-4000-8000-00000000000a"), Set({"a", "b"}), Set({"r"}), "", {},
        [](Data::Properties in, Data::Properties out) {
            // With a = 2 and b = 3 this gives 5 while r has no value. If r still held 5 from an
            // earlier run, the same line would give 10.
            out.SetValue("r", Data::Variant(in.GetValue("a").ToInt32() + in.GetValue("b").ToInt32() +
                                            out.GetValue("r").ToInt32()));
        },
        Data::Properties());
}

// Keeps the order of node->terminals, so comparing the result checks the order as well as the
// names. The tests expect inputs first, then outputs.
std::vector<std::string> TerminalNames(const Node& node) {
    std::vector<std::string> names;
    for (const NodeTerminal& terminal : node->terminals)
        names.push_back(terminal->name);
    return names;
}

// Without an argument the root category is empty, which is enough for tests that only use the JSON
// functions. A test that creates nodes by id has to pass a root that holds their bases.
std::shared_ptr<BasicNodeFactory> Factory(const NodeCategory& root = CreateNodeCategory("Main", "main")) {
    return std::make_shared<BasicNodeFactory>(root.GetPtr());
}

// Compact text has no spacing, so results can be compared with one-line JSON literals.
std::string Text(const Data::JsonDocument& document) { return document.GetCompactText(); }

} // namespace

TEST(NodeBaseTest, CategorySearchIsDepthFirstAndCopiesShareNoSets) {
    NodeCategory root = CreateNodeCategory("Main", "main");
    NodeCategory a = CreateNodeCategory("A", "a");
    NodeBase inside = Adder();
    a->AddNodeBase(inside);
    root->AddCategory(a);
    // This base has the same implementation id as the one in category A, and sits directly in the
    // root. The lookup must still return the nested one, so child categories are searched before
    // the root's own bases.
    root->AddNodeBase(Adder());
    EXPECT_EQ(root->GetNodeByImplId(inside->implementationId), inside);
    // An unknown id gives an empty handle, not an exception.
    EXPECT_TRUE(root->GetNodeByImplId(Id("00000000-0000-4000-8000-0000000000ff")).IsEmpty());

    // Property sets are handles, so a copy that took over the handle would make the 7 written
    // below appear in the original too. The copy therefore needs outputs of its own.
    auto copy = impl::NodeBaseImpl::Copy(*inside);
    copy->outputs.SetValue("r", Data::Variant(7));
    EXPECT_TRUE(PropertySet::IsNullOrEmpty(inside->outputs.GetValue("r")));
    Data::Properties s = Set({"x"});
    inside->SetOutputs(s);
    // The write comes after SetOutputs. The 3 is visible through outputs only if the base keeps
    // the very set it was given, while defaultOutputs must be a separate copy made before the
    // write and so has no value for x.
    s.SetValue("x", Data::Variant(3));
    EXPECT_EQ(inside->outputs.GetValue("x").ToInt32(), 3);
    EXPECT_TRUE(PropertySet::IsNullOrEmpty(inside->defaultOutputs.GetValue("x")));
}

TEST(NodeTest, TerminalsFollowTheNodeBaseAndKeepSurvivors) {
    Node node = CreateNode(Adder());
    EXPECT_EQ(TerminalNames(node), (std::vector<std::string>{"a", "b", "r"}));
    const NodeTerminal a = node->FindTerminal("a", TerminalKind::Input);
    const NodeTerminal b = node->FindTerminal("b", TerminalKind::Input);
    // The kind is part of the lookup: r exists, but as an output, so asking for an input of that
    // name finds nothing.
    EXPECT_TRUE(node->FindTerminal("r", TerminalKind::Input).IsEmpty());

    // The new input comes first, so a and b both change position. They must be matched by name,
    // not by index, to remain the same terminal objects. Changing the inputs alone does not update
    // the terminals here; RebuildTerminals is called after it.
    node->nodeBase->SetInputs(Set({"c", "a", "b"}));
    node->RebuildTerminals();
    EXPECT_EQ(TerminalNames(node), (std::vector<std::string>{"c", "a", "b", "r"}));
    EXPECT_EQ(node->FindTerminal("a", TerminalKind::Input), a);
    EXPECT_EQ(node->FindTerminal("b", TerminalKind::Input), b);

    node->nodeBase->SetInputs(Set({"c", "b"}));
    node->RebuildTerminals();
    // The test still holds the handle of the dropped terminal, so the object outlives its place in
    // the node. Its back pointer must be cleared, or it would point to a node that no longer lists
    // it. The surviving b keeps its pointer.
    EXPECT_EQ(a->node, nullptr);
    EXPECT_EQ(b->node, node.GetRaw());
}

TEST(NodeTest, NodesAreIndependentAndRunsStartFromTheDefaults) {
    NodeBase base = Adder();
    Node first = CreateNode(base);
    Node second = CreateNode(base);
    EXPECT_FALSE(first->uuid == second->uuid);
    first->FindTerminal("a", TerminalKind::Input)->SetValue(Data::Variant(2));
    // The value set through the first node's terminal lands in that node's own copy of the base.
    // Were the inputs shared, the second node would read 2 here.
    EXPECT_TRUE(PropertySet::IsNullOrEmpty(second->nodeBase->inputs.GetValue("a")));

    first->FindTerminal("b", TerminalKind::Input)->SetValue(Data::Variant(3));
    first->Run();
    EXPECT_EQ(first->FindTerminal("r", TerminalKind::Output)->GetValue().ToInt32(), 5);
    // The inputs are unchanged, and the body adds the old r. Without a return to the default
    // outputs this second run would give 2 + 3 + 5 = 10.
    first->Run();
    EXPECT_EQ(first->FindTerminal("r", TerminalKind::Output)->GetValue().ToInt32(), 5);
}

// Each run starts from the default outputs, whichever of them the last run wrote, and a set
// kept from a run keeps that run's values while later runs go on.
TEST(NodeTest, EachRunStartsFromTheDefaultOutputsAndAKeptSetKeepsItsRun) {
    // What run k writes: r and d on odd runs, the text s on every third.
    int run = 0;
    // Captures the counter by reference, so the test can restart it for each kind of default. On a
    // run such as 2 or 4 nothing is written at all, and each output must then show its default.
    const auto body = [&run](Data::Properties, Data::Properties out) {
        ++run;
        if (run % 2 == 1)
            out.SetValue("r", Data::Variant(run)).SetValue("d", Data::Variant(10 * run));
        if (run % 3 == 0)
            out.SetValue("s", Data::Variant::FromString("text of run " + std::to_string(run)));
    };
    // Defaults of plain values only, or with a text (whose object each run gets a copy of).
    for (const bool textDefault : {false, true}) {
        SCOPED_TRACE(textDefault ? "a text among the defaults" : "plain defaults");
        // The three outputs cover different defaults: r has none and reads as 0, d has 7, and s
        // has a text only in the second pass.
        Data::Properties outputs = Set({"r", "d"});
        outputs.RegisterProperty("s", "", ValueType::String, "string", "string", false);
        outputs.SetValue("d", Data::Variant(7));
        const std::string defaultText = textDefault ? "the default text of s" : "";
        if (textDefault)
            outputs.SetValue("s", Data::Variant::FromString(defaultText));
        const Node node = CreateNode(MakeBuiltInNodeBase("Writer", Id("00000000-0000-4000-8000-00000000000b"),
                                                         Set({"a"}), outputs, "", {}, body, Data::Properties()));
        // Fetched once, before the first run. It must go on reading the current outputs even if a
        // run puts another set in their place.
        const NodeTerminal s = node->FindTerminal("s", TerminalKind::Output);
        std::vector<std::pair<int, Data::Properties>> kept;
        // The body counts its own runs, so the counter has to start again with the new node to
        // stay equal to k.
        run = 0;
        // The pattern of writes repeats every 6 runs (2 times 3), so 12 runs go through it twice,
        // including the step from a run that writes everything to one that writes nothing.
        for (int k = 1; k <= 12; ++k) {
            node->Run();
            const Data::Properties& now = node->nodeBase->outputs;
            // Run 3 gives r = 3, d = 30 and its own text. Run 4 writes nothing and must give r =
            // 0, d = 7 and the default text, with nothing left over from run 3.
            EXPECT_EQ(now.GetValue("r").ToInt32(), k % 2 == 1 ? k : 0) << "run " << k;
            EXPECT_EQ(now.GetValue("d").ToInt32(), k % 2 == 1 ? 10 * k : 7) << "run " << k;
            const std::string text = k % 3 == 0 ? "text of run " + std::to_string(k) : defaultText;
            EXPECT_EQ(s->GetValue().ToString(), text) << "run " << k;
            // Kept over the next runs: after runs 4, 5 and 9 (two runs in a row, then one).
            if (k == 4 || k == 5 || k == 9)
                kept.emplace_back(k, now);
            // Drops the set of run 4 while that of run 5 is still held. Later runs must cope with
            // one kept set going away without touching the other.
            if (k == 7)
                kept.erase(kept.begin());
        }
        // Sets 5 and 9 are left. The first must still read r = 5, d = 50 and the default text, the
        // second r = 9, d = 90 and "text of run 9", although runs up to 12 came after them.
        for (const auto& [k, set] : kept) {
            EXPECT_EQ(set.GetValue("r").ToInt32(), k % 2 == 1 ? k : 0) << "kept from run " << k;
            EXPECT_EQ(set.GetValue("d").ToInt32(), k % 2 == 1 ? 10 * k : 7) << "kept from run " << k;
            EXPECT_EQ(set.GetValue("s").ToString(), k % 3 == 0 ? "text of run " + std::to_string(k) : defaultText);
        }
        // The runs must not write into the defaults themselves, or a later run would start from an
        // earlier one's values.
        EXPECT_EQ(node->nodeBase->defaultOutputs.GetValue("d").ToInt32(), 7);
        EXPECT_EQ(node->nodeBase->defaultOutputs.GetValue("s").ToString(), defaultText);
        EXPECT_TRUE(PropertySet::IsNullOrEmpty(node->nodeBase->defaultOutputs.GetValue("r")));
    }
}

TEST(NodeTest, EmptyNodeBaseIsRefused) {
    try {
        CreateNode(NodeBase());
        // Reached only when nothing was thrown. The try block is used instead of EXPECT_THROW
        // because the message is checked too.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot instantiate a Node from a nullptr NodeBase!");
    }
}

// An empty delimiter splits nothing (and never loops).
TEST(PropertySetTest, SplitStringWithAnEmptyDelimiterKeepsTheText) {
    EXPECT_EQ(PropertySet::SplitString("a.b", ""), std::vector<std::string>{"a.b"});
    // A delimiter of several characters is matched as a whole: splitting at each colon would leave
    // an empty part between the two names.
    EXPECT_EQ(PropertySet::SplitString("Ns::Class", "::"), (std::vector<std::string>{"Ns", "Class"}));
}

TEST(TypeConverterTest, RulesAndShortestChain) {
    TypeConverter converter = CreateTypeConverter();
    // Each side of a conversion is given as a type number and a type name. The same type on both
    // sides passes the value through.
    auto same = converter->FindConversion(5, "__int64", 5, "__int64");
    EXPECT_TRUE(same.passThrough && same.convertible && same.primitive);
    auto plain = converter->FindConversion(4, "int", 13, "double");
    // Two different plain types convert without any registered step, but the value is not passed
    // through: its type has to change, as the next check shows.
    EXPECT_TRUE(plain.primitive && !plain.passThrough);
    EXPECT_EQ(converter->Convert(plain, Data::Variant(3)).GetType(), ValueType::Double);
    auto toBool = converter->FindConversion(13, "double", 15, "bool");
    // 0.5 becomes false although it is not zero, while 2.0 becomes true. A plain comparison with
    // zero would fail here.
    EXPECT_FALSE(converter->Convert(toBool, Data::Variant(0.5)).ToBool());
    EXPECT_TRUE(converter->Convert(toBool, Data::Variant(2.0)).ToBool());
    // A type nobody registered is reported through convertible; the search itself does not throw.
    EXPECT_FALSE(converter->FindConversion(19, "Unregistered", 5, "__int64").convertible);

    // Each step appends its tag, so the final text records the route taken: "xbc" by way of B,
    // "xC" for the direct conversion.
    auto step = [](const char* tag) {
        return [tag](Data::Variant v) { return Data::Variant::FromString(v.ToString() + tag); };
    };
    converter->AddConversion("A", "B", step("b"), true, Data::Properties());
    converter->AddConversion("B", "C", step("c"), true, Data::Properties());
    // Added last and with false, where the two others have true. The search must still prefer this
    // single step to the two steps through B, and flagged must come out false.
    converter->AddConversion("A", "C", step("C"), false, Data::Properties());
    auto chain = converter->FindConversion(17, "A", 17, "C");
    ASSERT_EQ(chain.steps.size(), 1u);
    EXPECT_FALSE(chain.flagged);
    EXPECT_EQ(converter->Convert(chain, Data::Variant::FromString("x")).ToString(), "xC");
}

TEST(TypeConverterTest, ExternalTypesConvertAlongChainsLookedUpOncePerEdge) {
    TypeConverter converter = CreateTypeConverter();
    auto factory = Factory();
    External::AddExternalTypesSupport(factory, converter, Data::Properties());
    // Read after the set-up, so that searches made while the types are registered do not count
    // below.
    const std::uint64_t before = converter->GetSearchCount();
    auto toText = converter->FindConversion(5, "__int64", 19, "struct Data::String");
    // There is no single step from the number to the text, so this edge exercises a real chain.
    // The assertion stops the test if the chain has another length.
    ASSERT_EQ(toText.steps.size(), 2u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(converter->Convert(toText, Data::Variant(std::int64_t{42})).ToString(), "42");
    // The one search is the FindConversion call above. The 100 conversions reuse the chain it
    // returned and must not search again.
    EXPECT_EQ(converter->GetSearchCount() - before, 1u);

    auto toNumber = converter->FindConversion(19, "struct Data::String", 5, "__int64");
    // Leading digits are enough: "12abc" gives 12 and the rest is ignored. A text with no number
    // at the start, such as "abc", raises std::invalid_argument instead.
    EXPECT_EQ(converter->Convert(toNumber, Data::Variant::FromString("12abc")).ToInt64(), 12);
    try {
        converter->Convert(toNumber, Data::Variant::FromString("abc"));
        FAIL();
    } catch (const std::invalid_argument& e) {
        // Pins the exact wording, which for std::stoll itself depends on the standard library in
        // use.
        EXPECT_STREQ(e.what(), "invalid stoll argument");
    }
}

TEST(NodeFactoryTest, PropertyEncodingRoundTrips) {
    Data::Properties set;
    set.RegisterProperty("flag", "", ValueType::Bool, "bool", "bool", false);
    set.RegisterProperty("count", "", ValueType::Int32, "int", "int", false);
    set.RegisterProperty("big", "", ValueType::UInt64, "unsigned __int64", "unsigned __int64", false);
    set.RegisterProperty("id", "", ValueType::Uuid, "uuid", "uuid", false);
    set.RegisterProperty("ratio", "", ValueType::Double, "double", "double", false);
    set.RegisterProperty("name", "", ValueType::String, "struct Data::String", "IString", false);
    set.RegisterProperty("list", "", ValueType::StringList, "struct Data::StringList", "IStringList", false);
    // Registered but never given a value. It must be left out of the JSON, not written as 0 or
    // null.
    set.RegisterProperty("empty", "", ValueType::Int32, "int", "int", false);
    const Data::Uuid id = Id("00112233-4455-6677-8899-aabbccddeeff");
    set.SetValue("flag", Data::Variant(true));
    set.SetValue("count", Data::Variant(-7));
    // The largest 64-bit unsigned value. It does not fit a signed integer, and a double would
    // round it, so both writing and reading have to keep it unsigned.
    set.SetValue("big", Data::Variant(std::uint64_t{18446744073709551615ULL}));
    set.SetValue("id", Data::Variant(id.GetValue()));
    set.SetValue("ratio", Data::Variant(2.5));
    set.SetValue("name", Data::Variant::FromString("oak"));
    set.SetValue("list", Data::StringList(std::vector<std::string>{"a", "b"}).ToVariant());
    auto factory = Factory();
    const Data::JsonDocument json = factory->PropertiesToJson(set, {});
    // The keys follow the order of registration, which makes a comparison with one fixed text
    // possible.
    EXPECT_EQ(Text(json), R"({"flag":true,"count":-7,"big":18446744073709551615,)"
                          R"("id":"00112233-4455-6677-8899-aabbccddeeff","ratio":2.5,"name":"oak","list":["a","b"]})");

    // Reading needs the registered names and types to know how to decode each value. The clone
    // keeps those, and the loop clears only the values, so whatever is found afterwards came from
    // the JSON.
    Data::Properties back = PropertySet::Clone(set);
    for (const std::string& name : PropertySet::Names(back))
        PropertySet::SetRawValue(back, name, Data::Variant());
    factory->PropertiesFromJson(back, json);
    // Writing the result again compares all types at once, and also shows that the property
    // without a value stayed empty.
    EXPECT_EQ(Text(factory->PropertiesToJson(back, {})), Text(json));
}

TEST(NodeFactoryTest, ValueSerializerIsTheFirstKeyFoundAndOutsideJsonIsChecked) {
    Data::Properties set;
    set.RegisterProperty("thing", "", ValueType::IObject, "struct Zeta::AlphaThing", "IObject", false);
    // Any object will do as the value, since both serializers ignore it; the choice between them
    // rests on the class name registered above.
    set.SetValue("thing",
                 Data::Variant::FromObject(Core::Ptr<Core::IObject>(Data::Properties().GetInterface().GetRaw())));
    auto factory = Factory();
    // Both keys occur in "struct Zeta::AlphaThing". This one is added first, yet AlphaThing is
    // expected to be used, so the order of adding does not decide.
    factory->AddSerializer("Thing", [](Core::Ptr<Core::IObject>) { return Data::JsonDocument::Parse("\"thing\""); });
    factory->AddSerializer("AlphaThing",
                           [](Core::Ptr<Core::IObject>) { return Data::JsonDocument::Parse("\"alpha\""); });
    EXPECT_EQ(Text(factory->PropertiesToJson(set, {})), R"({"thing":"alpha"})");

    // Wrong kinds raise errors, never abort.
    Data::Properties numbers = Set({"n"});
    EXPECT_THROW(factory->PropertiesFromJson(numbers, Data::JsonDocument::Parse(R"({"n":"abc"})")), std::runtime_error);
    EXPECT_THROW(factory->PropertiesFromJson(numbers, Data::JsonDocument::Parse("[1,2]")), std::runtime_error);
    EXPECT_THROW(factory->NodeFromJson(Data::JsonDocument::Parse("\"node\"")), std::runtime_error);
    // Builds 100 nested arrays with matching brackets: valid JSON, but too deep. Parse runs inside
    // the macro as well, so an error from either call satisfies the check.
    std::string deep(100, '[');
    deep += std::string(100, ']');
    EXPECT_THROW(factory->PropertiesFromJson(numbers, Data::JsonDocument::Parse(R"({"n":)" + deep + "}")),
                 std::runtime_error);
}

TEST(NodeFactoryTest, NodesWriteAndReadTheirJson) {
    NodeCategory root = CreateNodeCategory("Main", "main");
    root->AddNodeBase(Adder());
    auto factory = Factory(root);
    Node node = factory->CreateNode(Id("00000000-0000-4000-8000-00000000000a"));
    node->FindTerminal("a", TerminalKind::Input)->SetValue(Data::Variant(4));
    node->FindTerminal("b", TerminalKind::Input)->SetValue(Data::Variant(5));
    // Marks the input as fed by an edge. Its value 5 must then be left out of the saved
    // properties, which hold only a.
    node->FindTerminal("b", TerminalKind::Input)->connected = true;
    const std::string json = Text(factory->NodeToJson(node));
    EXPECT_NE(json.find(R"("Metadata":{},"Properties":{"a":4})"), std::string::npos) << json;

    // The id may come with nested braces, spaces and upper-case digits; it must still find the
    // Adder, registered with a lower-case a.
    const std::string braced = "{ {00000000-0000-4000-8000-00000000000A} }";
    Node read = factory->NodeFromJson(Data::JsonDocument::Parse(R"({"NodeBase":")" + braced + R"(","InstanceUuid":")" +
                                                                node->uuid.ToString() + R"(","Properties":{"a":9}})"));
    ASSERT_FALSE(read.IsEmpty());
    // The instance id comes from the JSON, so a node keeps its identity over saving and loading.
    EXPECT_TRUE(read->uuid == node->uuid);
    EXPECT_EQ(read->nodeBase->inputs.GetValue("a").ToInt32(), 9);
    // A well-formed id that no category holds gives an empty node, unlike the wrong kind of JSON,
    // which throws.
    EXPECT_TRUE(
        factory->NodeFromJson(Data::JsonDocument::Parse(R"({"NodeBase":"11111111-0000-4000-8000-000000000000"})"))
            .IsEmpty());
}

TEST(BuiltInNodesTest, StringListCountsAndRuns) {
    auto factory = Factory();
    Nodes::StringListNode::AddSerializerToFactory(factory);
    Nodes::StringListNode::AddDeserializerToFactory(factory);
    Node node = CreateNode(Nodes::StringListNode::GetNodeBase());
    // The count in the metadata creates the inputs "String 0" to "String 2", and the terminals are
    // already rebuilt when ApplyJson returns.
    factory->ApplyJson(node, Data::JsonDocument::Parse(R"({"Metadata":{"StringCount":3}})"));
    EXPECT_EQ(TerminalNames(node), (std::vector<std::string>{"String 0", "String 1", "String 2", "Output List"}));
    node->FindTerminal("String 0", TerminalKind::Input)->SetValue(Data::Variant::FromString("x"));
    node->FindTerminal("String 2", TerminalKind::Input)->SetValue(Data::Variant::FromString("z"));
    node->Run();
    // "String 1" was never set. It is skipped, so the list has two entries and not an empty text
    // in the middle.
    EXPECT_EQ(node->nodeBase->outputs.GetValue("Output List").ToObjectList().ToStringVector(),
              (std::vector<std::string>{"x", "z"}));

    Node sparse = CreateNode(Nodes::StringListNode::GetNodeBase());
    // A handle to the node's own inputs, so the properties registered through it belong to the
    // node.
    Data::Properties inputs = sparse->nodeBase->inputs;
    inputs.RegisterProperty("String 0", "", ValueType::String, "s", "s", true);
    inputs.RegisterProperty("String 4", "", ValueType::String, "s", "s", true);
    inputs.RegisterProperty("String x", "", ValueType::String, "s", "s", true);
    // The count is the highest index plus one, not the number of inputs: "String 4" gives 5, and
    // "String x" has no index and is ignored.
    EXPECT_NE(Text(factory->NodeToJson(sparse)).find(R"("Metadata":{"StringCount":5})"), std::string::npos);

    Node huge = CreateNode(Nodes::StringListNode::GetNodeBase());
    // The count comes from the document, so an extreme one must end in an error and not in that
    // many inputs.
    EXPECT_THROW(factory->ApplyJson(huge, Data::JsonDocument::Parse(R"({"Metadata":{"StringCount":2147483647}})")),
                 std::runtime_error);
}

TEST(BuiltInNodesTest, GenericIoMetadataSkipsButtonsAndReadsTypeNames) {
    auto factory = Factory();
    Nodes::GenericInputsNode::AddSerializerToFactory(factory);
    Nodes::GenericInputsNode::AddDeserializerToFactory(factory);
    Node node = CreateNode(Nodes::GenericInputsNode::GetNodeBase());
    Data::Properties outputs = node->nodeBase->outputs;
    outputs.RegisterProperty("d", "", ValueType::Double, "double", "double", false);
    outputs.RegisterProperty("o", "thing", ValueType::IObject, "C", "I", false);
    // The type name "Button" is what keeps this property out of the metadata; its value type is an
    // ordinary Bool.
    outputs.RegisterProperty("press", "", ValueType::Bool, "Button", "Button", false);
    const std::string json = Text(factory->NodeToJson(node));
    // A plain type is written as its name alone, while an object type needs its description, value
    // type, class and interface to be registered again.
    EXPECT_NE(json.find(R"("Metadata":{"Properties":{"d":"double","o":{"Description":"thing","ValueType":17,)"
                        R"("ClassName":"C","InterfaceType":"I"}}})"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("Outputs":{})"), std::string::npos);

    Node read = CreateNode(Nodes::GenericInputsNode::GetNodeBase());
    factory->ApplyJson(read,
                       Data::JsonDocument::Parse(R"({"Metadata":{"Properties":{"x":"Double","y":"double","z":5}}})"));
    // Type names are matched with their case: "Double" is taken, while "double" and the number 5
    // are skipped without an error.
    EXPECT_EQ(TerminalNames(read), (std::vector<std::string>{"x"}));
    EXPECT_EQ(PropertySet::GetDescription(read->nodeBase->outputs, "x"), "Generic IO of type Double");
}

namespace {

// Holds the properties and the folder it was created with and hands out just these two; the other
// getters report failure by returning false.
class TestDataSource final : public Core::impl::ObjectImpl<ZR::Interfaces::IWorkspaceDataSource> {
public:
    TestDataSource(Data::Properties properties, std::string folder)
        : m_properties(std::move(properties)), m_folder(std::move(folder)) {}
    bool GetProperties(Data::Interfaces::IProperties** out, Core::IErrorCode**) override {
        // MoveTo empties the pointer it is called on, so a local one is moved out and the member
        // keeps its own. The caller gets the same set, not a copy of the values.
        Core::Ptr<Data::Interfaces::IProperties> copy = m_properties.GetInterface();
        copy.MoveTo(out);
        return true;
    }
    bool GetWorkspaceFolder(Data::Interfaces::IString** out, Core::IErrorCode**) override {
        Core::Ptr<Data::Interfaces::IString> text = Data::Variant::FromString(m_folder).ToStringInterface();
        text.MoveTo(out);
        return true;
    }
    bool GetId(Data::Structures::_UUID*, Core::IErrorCode**) override { return false; }
    bool GetName(Data::Interfaces::IString**, Core::IErrorCode**) override { return false; }
    bool GetKind(std::int32_t*, Core::IErrorCode**) override { return false; }
    // Filled in by TestWorkspace and read directly by the tests, since GetName and GetKind return
    // nothing.
    std::string name;
    std::int32_t kind = 0;

private:
    Data::Properties m_properties;
    std::string m_folder;
};

// Stands in for the workspace: it creates data sources in memory and records them, without
// touching the disk.
class TestWorkspace final : public Core::impl::ObjectImpl<ZR::Interfaces::IWorkspaceManager> {
public:
    explicit TestWorkspace(std::string folder) : m_folder(std::move(folder)) {}
    bool GetFolder(Data::Interfaces::IString** out, Core::IErrorCode**) override {
        Core::Ptr<Data::Interfaces::IString> text = Data::Variant::FromString(m_folder).ToStringInterface();
        text.MoveTo(out);
        return true;
    }
    bool CreateDataSource(const Data::Structures::_UUID*, const char* name, std::int32_t kind,
                          Data::Interfaces::IProperties* properties, ZR::Interfaces::IWorkspaceDataSource** out,
                          Core::IErrorCode**) override {
        auto source = Core::Ptr<TestDataSource>::Adopt(
            new TestDataSource(Data::Properties(Core::Ptr<Data::Interfaces::IProperties>(properties)), m_folder));
        source->name = name;
        source->kind = kind;
        created.push_back(source);
        // A second pointer to the same object: this one is moved to the caller, while the entry in
        // created keeps the source available to the test.
        Core::Ptr<ZR::Interfaces::IWorkspaceDataSource> result(source.GetRaw());
        result.MoveTo(out);
        return true;
    }
    bool GetName(Data::Interfaces::IString**, Core::IErrorCode**) override { return false; }
    bool GetDataSource(const Data::Structures::_UUID*, ZR::Interfaces::IWorkspaceDataSource**,
                       Core::IErrorCode**) override {
        return false;
    }
    void SetImmediateWrite(bool) override {}
    // In order of creation, so back() is the source made by the latest call.
    std::vector<Core::Ptr<TestDataSource>> created;

private:
    std::string m_folder;
};

} // namespace

TEST(DataSourceTest, FilePathsRoundTripThroughJson) {
    ZrTesting::TempFolder temp;
    // Resolves links in the temporary path, so that the paths built from it below match the
    // resolved ones text for text.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(temp.Path());
    std::filesystem::create_directories(folder / "data");
    auto workspace = Core::Ptr<TestWorkspace>::Adopt(new TestWorkspace(folder.string()));
    Data::Properties options;
    options.RegisterProperty("WorkspaceManager", "", ValueType::IObject, "W", "IWorkspaceManager", false);
    // Hands the workspace to the type support through its options. Reading a data source from JSON
    // needs it, because that creates a new source in the workspace.
    options.SetValue("WorkspaceManager", Data::Variant::FromObject(Core::Ptr<Core::IObject>(workspace.GetRaw())));
    auto factory = Factory();
    TypeConverter converter = CreateTypeConverter();
    External::AddExternalTypesSupport(factory, converter, options);

    auto source = External::CreateFileDataSource(*workspace, "data/trees.gpkg");
    // The name is the file name without folder and extension.
    EXPECT_EQ(workspace->created.back()->name, "trees");
    EXPECT_EQ(workspace->created.back()->kind, 11);
    Data::Properties set;
    // The registered class name selects the serializer, so it is taken from the type itself and
    // not spelled out.
    set.RegisterProperty("input", "", ValueType::IObject, Core::TypeName<ZR::Api::Workspace::FileDataSource>(),
                         "IWorkspaceDataSource", false);
    set.SetValue("input", Data::Variant::FromObject(Core::Ptr<Core::IObject>(source.GetRaw())));
    const std::string json = Text(factory->PropertiesToJson(set, {}));
    // The source was created with a relative path, but the JSON holds the absolute one, joined
    // with the workspace folder.
    EXPECT_EQ(json, R"({"input":{"Path":")" + (folder / "data/trees.gpkg").string() + R"("}})");

    Data::Properties back = PropertySet::Clone(set);
    PropertySet::SetRawValue(back, "input", Data::Variant());
    factory->PropertiesFromJson(back, Data::JsonDocument::Parse(json));
    // Loading must go through the workspace and create a second source. The count is asserted
    // first, as back() would otherwise still be the original.
    ASSERT_EQ(workspace->created.size(), 2u);
    Core::Ptr<Data::Interfaces::IProperties> stored;
    workspace->created.back()->GetProperties(stored.GetAddressOf(), nullptr);
    // The absolute path from the JSON lies inside the workspace folder, so it is stored relative
    // to it again.
    EXPECT_EQ(Data::Properties(stored).GetValue("FilePath").ToString(), "data/trees.gpkg");

    // The path ends in a slash, where std::filesystem's filename() is empty; the name must still
    // be "data".
    auto folderSource = External::CreateFolderDataSource(*workspace, (folder / "data/").string());
    EXPECT_EQ(workspace->created.back()->name, "data");
    // The prefix already ends in a slash, so substr(1) removes the one that starts the path. The
    // query after the question mark must come through unchanged.
    EXPECT_EQ(External::ToAbsoluteFileText(folder, "file:///" + (folder / "a.tif").string().substr(1) + "?x=1"),
              "file:///" + (folder / "a.tif").string() + "?x=1");

    External::SetDataSourceRoots({folder / "data"});
    // The file does not exist, so only its place below the allowed root matters. The next two
    // leave that root, one by an absolute path and one through "..".
    EXPECT_NO_THROW(External::CreateFileDataSource(*workspace, "data/ok.gpkg"));
    EXPECT_THROW(External::CreateFileDataSource(*workspace, "/etc/passwd"), std::runtime_error);
    EXPECT_THROW(External::CreateFileDataSource(*workspace, "../outside.gpkg"), std::runtime_error);
    // The roots are not tied to the workspace or the factory, so they would stay in force for
    // later tests if they were not cleared here.
    External::SetDataSourceRoots({});
}

TEST(TypedArrayTest, JsonCases) {
    auto factory = Factory();
    External::AddTypedArraySupport(factory, CreateTypeConverter(), Data::Properties());
    Data::Properties set;
    set.RegisterProperty("t", "", ValueType::IObject, "struct Data::TypedArray", "ITypedArray", false);
    const std::int16_t values[] = {1, -2};
    Core::Ptr<Data::Interfaces::ITypedArray> array;
    // The numbers are the element size in bytes, the element count and the value type; the last
    // one reappears as "ValueType":3 in the JSON.
    ASSERT_TRUE(Data_CreateTypedArray(values, 2, 2, 3, array.GetAddressOf(), nullptr));
    set.SetValue("t", Data::Variant::FromObject(Core::Ptr<Core::IObject>(array.GetRaw())));
    EXPECT_EQ(Text(factory->PropertiesToJson(set, {})),
              R"({"t":{"ValueType":3,"ClassType":"","InterfaceType":"","Array":[1,-2]}})");

    PropertySet::SetRawValue(set, "t", Data::Variant());
    // Fractions are cut towards zero, so -2.7 becomes -2, and the text "x" is no number and is
    // dropped. Three JSON entries thus give two elements.
    factory->PropertiesFromJson(
        set,
        Data::JsonDocument::Parse(R"({"t":{"ValueType":3,"ClassType":"","InterfaceType":"","Array":[1,-2.7,"x"]}})"));
    auto read = PropertySet::AsObject(set.GetValue("t")).Cast<Data::Interfaces::ITypedArray>();
    // Asserted, not just expected, because the memcpy below reads two elements from the array's
    // data.
    ASSERT_EQ(read->GetCount(), 2u);
    std::int16_t got[2];
    std::memcpy(got, read->GetData(), sizeof got);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], -2);
    // ClassType was empty in the JSON, so the name has to come from the value type.
    EXPECT_STREQ(read->GetTypeName(), "short");

    // 2 to the power of 63 is one more than the largest signed 64-bit value. Written through a
    // signed type it would come out negative.
    const std::uint64_t big[] = {std::uint64_t{1} << 63};
    Core::Ptr<Data::Interfaces::ITypedArray> unsignedArray;
    ASSERT_TRUE(Data_CreateTypedArray(big, 8, 1, 9, unsignedArray.GetAddressOf(), nullptr));
    set.SetValue("t", Data::Variant::FromObject(Core::Ptr<Core::IObject>(unsignedArray.GetRaw())));
    EXPECT_NE(Text(factory->PropertiesToJson(set, {})).find("[9223372036854775808]"), std::string::npos);
}
