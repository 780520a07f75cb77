/*
 * Checks the XML wrapper from three sides: finding nodes by path, turning their text and
 * attributes into values, and refusing documents that are malformed or over a limit. A test parses
 * a literal text, takes the document's root and queries nodes from it, so the document stays in
 * scope while its nodes are used. The first tests share one sample whose element counts and odd
 * values the expectations depend on. The later ones build texts at or just past a limit and check
 * which limit refused them and with what words.
 */
#include <Data/Xml/XmlNode.h>
#include <MapServices/Limits.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Data::Xml::SplitText;
using Data::Xml::XmlNode;

// A document read as the service readers read capabilities.
struct XmlDocument : Data::Xml::XmlDocument {
    // Inside this namespace the plain name XmlDocument means this type with the capabilities
    // limits. Tests that need other limits or the well-formedness check write
    // Data::Xml::XmlDocument in full.
    explicit XmlDocument(std::string_view text) : Data::Xml::XmlDocument(text, MapServices::Limits::CapabilitiesXml) {}
};

// The root has eight child elements, two of them Layer, and the tests count them. The repeated
// attribute "kind" and the undeclared prefix "ows" are deliberate input, so this text suits only
// the parse without the well-formedness check.
constexpr const char* Sample = R"(<?xml version="1.0"?>
<Capability>
  <Request>
    <GetMap><Format>image/png</Format><Format>image/jpeg</Format></GetMap>
    <GetMap><Format>image/tiff</Format></GetMap>
  </Request>
  <Layer name="top" kind="a" kind="b"><Layer><Name>inner</Name></Layer><Title>T</Title></Layer>
  <Layer/>
  <ows:Title>prefixed</ows:Title>
  <Number>12.5abc</Number>
  <Word>abc</Word>
  <Huge>1e999</Huge>
  <Empty></Empty>
</Capability>)";

// Joins name and text so that one comparison covers order, count and content. The "-" would show
// only for a node that is not there; an element without text gives its name and a bare colon.
std::vector<std::string> Names(const std::vector<XmlNode>& nodes) {
    std::vector<std::string> names;
    for (const XmlNode& node : nodes)
        names.push_back(node.Name() + ":" + node.TextOr("-"));
    return names;
}

TEST(XmlNode, PathsFindFirstOrAllElements) {
    const XmlDocument document(Sample);
    const XmlNode root = document.Root();
    ASSERT_EQ(root.Name(), "Capability");

    EXPECT_EQ(root.Child("Request/GetMap/Format").Text(), "image/png");
    EXPECT_EQ(root.Child("/Request//GetMap/Format/").Text(), "image/png"); // empty components dropped
    // Every GetMap is followed, not just the first: two formats come from the first and one from
    // the second, in document order.
    EXPECT_EQ(Names(root.Children("Request/GetMap/Format")),
              (std::vector<std::string>{"Format:image/png", "Format:image/jpeg", "Format:image/tiff"}));

    // Request exists but GetCapabilities does not, so the path breaks at its second step. The
    // result is an empty node that can be queried further without a check at each step.
    const XmlNode missing = root.Child("Request/GetCapabilities/DCPType/HTTP/Get/OnlineResource");
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(missing.TextOr("fallback"), "fallback");
    EXPECT_TRUE(missing.Children("*").empty());
    EXPECT_TRUE(missing.Child("Layer").IsEmpty());

    EXPECT_EQ(root.Children("Layer").size(), 2u); // direct children only, not the inner Layer
    // Request, two Layers, ows:Title, Number, Word, Huge and Empty make eight. The white space
    // between them is not counted.
    EXPECT_EQ(root.Children("*").size(), 8u);
    EXPECT_EQ(root.Children("Layer/Layer/Name").size(), 1u);

    // The flag asks for exact letter case: with true "request" misses Request, with false the
    // whole path matches whatever its case.
    EXPECT_TRUE(root.Child("request", true).IsEmpty());
    EXPECT_EQ(root.Child("request/getmap/FORMAT", false).Text(), "image/png");
    EXPECT_EQ(root.Child("ows:Title").Text(), "prefixed");
    EXPECT_TRUE(root.Child("Title").IsEmpty()); // prefixes are part of the name
}

// The rule WFS reads by: "wfs:" may be written or not, letter case is ignored unless exact.
TEST(XmlNode, NameRulesWithAnOptionalPrefix) {
    const XmlDocument document(R"(<wfs:Root><wfs:FeatureTypeList><FeatureType n="1" n="2"><wfs:Name>a</wfs:Name>)"
                               R"(</FeatureType><wfs:featuretype/></wfs:FeatureTypeList><wfsx:Name/>)"
                               R"(<ows:Title>t</ows:Title><Wfs:Title/></wfs:Root>)");
    const XmlNode root = document.Root();
    const Data::Xml::NameRule loose{false, "wfs:"};
    const Data::Xml::NameRule exact{true, "wfs:"};
    // Top stands one level above the root, so a path can name the root itself. Comparing the
    // element pointers shows that it is the same element, not merely one with an equal name.
    EXPECT_EQ(document.Top().Child("Root", exact).GetElement(), root.GetElement());
    // The loose rule takes both FeatureType and wfs:featuretype. The exact rule still lets the
    // prefix be absent but rejects the second for its lower case, which leaves one.
    EXPECT_EQ(root.Children("FeatureTypeList/FeatureType", loose).size(), 2u);
    EXPECT_EQ(root.Children("FeatureTypeList/FeatureType", exact).size(), 1u);
    EXPECT_EQ(root.Child("featuretypelist/featuretype/name", loose).Text(), "a");
    EXPECT_TRUE(root.Child("FeatureTypeList").IsEmpty()); // without the rule the prefix is part of the name
    // wfsx:Name starts with the same letters but not with "wfs:", and the wfs:Name that would
    // match lies deeper than a direct child.
    EXPECT_EQ(root.Children("Name", loose).size(), 0u);   // only "wfs:" is optional
    EXPECT_TRUE(root.Child("Title", loose).IsEmpty());    // other prefixes, and "Wfs:", stay
    EXPECT_EQ(root.Child("ows:title", loose).Text(), "t");

    // The first of repeated attributes, where the index keeps the last.
    XmlNode type = root.Child("FeatureTypeList/FeatureType", exact);
    EXPECT_EQ(type.FirstAttributeText("n"), "1");
    EXPECT_EQ(type.AttributeText("n"), "2");
    EXPECT_FALSE(type.FirstAttributeText("x").has_value());
    EXPECT_FALSE(XmlNode().FirstAttributeText("n").has_value());
}

TEST(XmlNode, TextsNumbersAndAttributes) {
    const XmlDocument document(Sample);
    const XmlNode root = document.Root();
    XmlNode layer = root.Child("Layer");
    EXPECT_EQ(layer.AttributeText("name"), "top");
    EXPECT_EQ(layer.AttributeText("kind"), "b"); // a later attribute of the same name wins
    EXPECT_EQ(layer.Attribute("absent"), nullptr);
    EXPECT_EQ(layer.Attribute("absent"), nullptr); // recorded, still null
    // Asked again after two misses, because recording an absent name must not disturb the
    // attributes that are present.
    EXPECT_EQ(layer.AttributeText("name"), "top");

    XmlNode bare = root.Child("Word");
    EXPECT_EQ(bare.Attribute("x"), nullptr); // no attributes at all
    // A default-constructed node has no element behind it. Attribute answers null for it, while
    // Text and Number below throw.
    XmlNode empty;
    EXPECT_EQ(empty.Attribute("x"), nullptr);

    // AttributeText throws where Attribute returns null. The same message serves a missing
    // attribute and the text or number of an empty node.
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { layer.AttributeText("absent"); }), "Attribute does not exist");
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { (void)empty.Text(); }), "Attribute does not exist");
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { (void)empty.Number(); }), "Attribute does not exist");
    // The wording is compared literally. The C++ standard fixes only the exception types of
    // std::stod, not their messages, so the types are checked separately at the end of this test.
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { (void)root.Child("Word").Number(); }), "invalid stod argument");
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { (void)root.Child("Empty").Number(); }), "invalid stod argument");
    EXPECT_EQ(::ZrTesting::ErrorOf([&] { (void)root.Child("Huge").Number(); }), "stod argument out of range");
    // Conversion stops at the first character that cannot continue the number, so "12.5abc" gives
    // 12.5. "abc" has no number to begin with, and 1e999 is beyond the range of a double.
    EXPECT_DOUBLE_EQ(root.Child("Number").Number(), 12.5);
    EXPECT_EQ(root.Child("Empty").Text(), "");
    // The fallback is for a missing element only; one that is present without text keeps its empty
    // string.
    EXPECT_EQ(root.Child("Empty").TextOr("x"), "");
    EXPECT_THROW((void)root.Child("Word").Number(), std::invalid_argument);
    EXPECT_THROW((void)root.Child("Huge").Number(), std::out_of_range);
}

TEST(XmlNode, ComparisonsIntegersAndFlags) {
    const XmlDocument document(R"(<r a="true" b="1" c=""><n> 42x</n><big>99999999999999999999</big><t>WMTS </t></r>)");
    XmlNode root = document.Root();
    EXPECT_TRUE(root.Child("t").TextEquals("WMTS "));
    // The comparison trims nothing: the element holds "WMTS" and a trailing space.
    EXPECT_FALSE(root.Child("t").TextEquals("WMTS"));
    EXPECT_FALSE(root.Child("missing").TextEquals(""));
    // Leading white space is skipped and the trailing letter ignored, so " 42x" reads as 42.
    EXPECT_EQ(root.Child("n").Integer(), 42);
    EXPECT_THROW((void)root.Child("t").Integer(), std::invalid_argument);
    // Twenty nines are about 1e20, more than a 64-bit integer can hold.
    EXPECT_THROW((void)root.Child("big").Integer(), std::out_of_range);
    EXPECT_THROW((void)root.Child("missing").Integer(), std::runtime_error);
    EXPECT_TRUE(Data::Xml::AttributeEquals(root.Attribute("b"), "1"));
    // A missing attribute, passed as null, is not equal to an empty string, just as a missing
    // element is not equal to one above.
    EXPECT_FALSE(Data::Xml::AttributeEquals(root.Attribute("x"), ""));
    EXPECT_TRUE(Data::Xml::AttributeToBool(root.Attribute("a")));
    // Here "true" is true, while "1" and an empty value are false without an error. Only the
    // missing attribute throws.
    EXPECT_FALSE(Data::Xml::AttributeToBool(root.Attribute("b")));
    EXPECT_FALSE(Data::Xml::AttributeToBool(root.Attribute("c")));
    EXPECT_THROW(Data::Xml::AttributeToBool(root.Attribute("x")), std::runtime_error);
}

TEST(XmlNode, SplitText) {
    struct Case {
        std::string text;
        std::string delimiter;
        std::vector<std::string> pieces;
    };
    // Empty pieces are dropped, so "a,,b" gives a and b. When nothing would be left, the text
    // comes back whole: ",," gives one piece ",," and "" gives one empty piece. A caller can
    // therefore read the first piece in all these cases.
    const Case cases[] = {
        {"a/b/c", "/", {"a", "b", "c"}},
        {"", ",", {""}},
        {",,", ",", {",,"}},
        {"a,,b", ",", {"a", "b"}},
        {"abc", ",", {"abc"}},
        {"a,b,", ",", {"a", "b"}},
        {",a", ",", {"a"}},
        {"2020-01-01/2020-12-31/P1D", "/", {"2020-01-01", "2020-12-31", "P1D"}},
        {"a::b", "::", {"a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitText(c.text, c.delimiter), c.pieces) << c.text;
}

TEST(XmlDocument, MalformedTooLargeOrTooDeepDocumentsAreRefused) {
    try {
        XmlDocument document("not xml");
        ADD_FAILURE() << "parsed";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "expected <");
    }

    // Nesting is counted before the parser, which recurses, sees the text.
    const auto nested = [](std::size_t depth) {
        // The quoted '>' in each start tag must not end the tag, or the count would go wrong at
        // every level.
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += "<a x='>'>";
        // The tags inside the comment and the CDATA section are not elements. The <d/> is one, yet
        // it adds no level, so a text with depth equal to the limit still passes.
        text += "<!-- <b> --><![CDATA[<c>]]><d/>";
        for (std::size_t i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    EXPECT_NO_THROW(XmlDocument document(nested(MapServices::Limits::MaxXmlDepth)));
    try {
        XmlDocument document(nested(MapServices::Limits::MaxXmlDepth + 1));
        ADD_FAILURE() << "parsed";
    } catch (const std::length_error& e) {
        // The same text is caught as XmlLimitError further down, so code that knows only
        // std::length_error can handle the refusal too.
        EXPECT_NE(std::string(e.what()).find("MaxXmlDepth"), std::string::npos);
    }
    // One byte over the limit and nothing but spaces, so nesting plays no part in the refusal.
    const std::string big(MapServices::Limits::MaxCapabilitiesBytes + 1, ' ');
    EXPECT_THROW(XmlDocument document(big), std::length_error);

    // Which limit refused the text, for readers that word it their own way.
    try {
        XmlDocument document(big);
        ADD_FAILURE() << "parsed";
    } catch (const Data::Xml::XmlLimitError& e) {
        EXPECT_EQ(e.Which, Data::Xml::XmlLimitError::Kind::Bytes);
        EXPECT_EQ(e.Limit, MapServices::Limits::MaxCapabilitiesBytes);
    }
    try {
        XmlDocument document(nested(MapServices::Limits::MaxXmlDepth + 1));
        ADD_FAILURE() << "parsed";
    } catch (const Data::Xml::XmlLimitError& e) {
        EXPECT_EQ(e.Which, Data::Xml::XmlLimitError::Kind::Depth);
        EXPECT_EQ(e.Limit, MapServices::Limits::MaxXmlDepth);
    }
    // Two elements are opened and one end tag follows. No limit is involved, so the error is the
    // parse error and not the limit error.
    EXPECT_THROW(XmlDocument document("<a><b></a>"), Data::Xml::XmlParseError);

    // A document type's entities are never read: the reference stays as written.
    const XmlDocument withDtd(R"(<!DOCTYPE r [ <!ENTITY e SYSTEM "file:///etc/passwd"> ]><r>&e;&amp;</r>)");
    // Only the predefined &amp; is decoded; &e; keeps its four characters even though the document
    // type declares it.
    EXPECT_EQ(withDtd.Root().Text(), "&e;&");

    // A leading byte order mark is skipped.
    const XmlDocument bom("\xEF\xBB\xBF<r>x</r>");
    EXPECT_EQ(bom.Root().Name(), "r");
}

// Tiny elements and attributes cost many times their text once parsed: the estimate of
// the parsed document is bounded, and refused before the parser runs.
TEST(XmlDocument, DocumentsAreBoundedByTheMemoryTheyTake) {
    // A gigabyte of text and eight levels are far more than any case below needs, which leaves the
    // memory limit of 1048576 bytes as the one that can refuse.
    Data::Xml::XmlLimits limits{std::size_t{1} << 30, 8, "B", "D"};
    limits.MaxMemory = std::size_t{1} << 20;
    limits.MemoryName = "MaxTestMemory";
    auto repeated = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    // Node count decides, not length: 20000 empty elements and 80000 letters are both about 80000
    // bytes, and only the elements are refused. The white space case has 5000 elements and 5000
    // runs between them; those runs are not charged as nodes, whereas 10000 CDATA sections are
    // refused.
    const Case cases[] = {
        {"empty elements", "<r>" + repeated("<a/>", 20000) + "</r>", true},
        {"attributes", "<r " + repeated("a=\"1\" ", 1) + ">" + repeated("<a x='1' y='2' z=\"=\"/>", 6000) + "</r>",
         true},
        {"elements holding short texts, each text a node", "<r>" + repeated("<a>x</a>", 7000) + "</r>", true},
        {"text of the same size", "<r>" + std::string(80000, 'x') + "</r>", false},
        {"a few elements with long texts", "<r>" + repeated("<a>" + std::string(2000, 'y') + "</a>", 40) + "</r>",
         false},
        {"markup that holds no elements", "<r><!--" + repeated("<a/>", 20000) + "--></r>", false},
        // Every run of text among the markup is a node, not only the text after an opening tag.
        {"texts after empty elements", "<r>" + repeated("<a/>x", 7000) + "</r>", true},
        {"texts after closing tags", "<r>" + repeated("<a>x</a>y", 4000) + "</r>", true},
        {"CDATA sections", "<r>" + repeated("<![CDATA[x]]>", 10000) + "</r>", true},
        {"white space between elements", "<r>" + repeated("<a/> \n\t", 5000) + "</r>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Data::Xml::XmlDocument document(c.text, limits);
            // Reached only when the document was accepted, so a case that should have been refused
            // fails here; the handler checks the opposite.
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(document.Root().Name(), "r");
        } catch (const Data::Xml::XmlLimitError& e) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ(e.Which, Data::Xml::XmlLimitError::Kind::Memory);
            EXPECT_EQ(e.Limit, limits.MaxMemory);
            EXPECT_STREQ(e.what(),
                         "The XML document would take more memory than the limit MaxTestMemory (1048576 bytes)");
        }
    }
    // Readers that state no memory limit get the shared one.
    const Data::Xml::XmlLimits stated{64, 2, "B", "D"};
    // Four values are given above, so the memory limit and its name keep their defaults.
    EXPECT_EQ(stated.MaxMemory, Data::Xml::MaxXmlMemoryBytes);
    EXPECT_EQ(stated.MemoryName, "MaxXmlMemoryBytes");
}

// Each reader states its limits and whether the text must be well-formed; content and
// attributes come back in document order.
TEST(XmlDocument, LimitsOfTheReaderAndWellFormedContent) {
    const Data::Xml::XmlLimits small{64, 2, "MaxSmallBytes", "MaxSmallDepth"};
    try {
        Data::Xml::XmlDocument document("<a><b><c/></b></a>", small);
        const Data::Xml::XmlLimits three{64, 3, "B", "D"};
        EXPECT_NO_THROW(Data::Xml::XmlDocument("<a><b><c><d/></c></b></a>", three));
        // Written as a start and an end tag, the empty c counts as a third level, while <c/> in
        // the first document did not.
        Data::Xml::XmlDocument deeper("<a><b><c></c></b></a>", small);
        ADD_FAILURE() << "parsed";
    } catch (const Data::Xml::XmlLimitError& e) {
        EXPECT_EQ(e.Which, Data::Xml::XmlLimitError::Kind::Depth);
        EXPECT_STREQ(e.what(), "The XML document nests deeper than the limit MaxSmallDepth (2 levels)");
    }
    try {
        Data::Xml::XmlDocument document(std::string(65, ' '), small);
        ADD_FAILURE() << "parsed";
    } catch (const Data::Xml::XmlLimitError& e) {
        EXPECT_STREQ(e.what(), "The XML document exceeds the limit MaxSmallBytes (64 bytes)");
    }

    // The parser lets a repeated attribute and an undefined entity pass; the check does not.
    const Data::Xml::XmlLimits limits{1024, 8, "B", "D"};
    for (const char* text : {R"(<r a="1" a="2"/>)", "<r>&e;</r>", "<r><s></r></s>"})
        EXPECT_THROW(Data::Xml::XmlDocument(text, limits, Data::Xml::XmlCheck::WellFormed), Data::Xml::XmlParseError)
            << text;
    EXPECT_NO_THROW(Data::Xml::XmlDocument(R"(<r a="1" a="2"/>)", limits));
    // Empty text is no error even with the check on; it gives a document without a root.
    EXPECT_TRUE(Data::Xml::XmlDocument("", limits, Data::Xml::XmlCheck::WellFormed).Root().IsEmpty());

    const Data::Xml::XmlDocument document(R"(<r b="2" a="1">x<!--c--><s/><![CDATA[<y>]]><?p?>z</r>)", limits,
                                          Data::Xml::XmlCheck::WellFormed);
    const XmlNode root = document.Root();
    using Pair = std::pair<std::string_view, std::string_view>;
    // The order is that of the text, b before a, not sorted. The pairs hold views rather than
    // strings, so read them while the document lives.
    EXPECT_EQ(root.AttributeList(), (std::vector<Pair>{{"b", "2"}, {"a", "1"}}));
    const std::vector<Data::Xml::XmlPiece> content = root.Content();
    // The comment and the processing instruction leave no piece, so x, s, the CDATA text and z
    // remain. The assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(content.size(), 4u);
    EXPECT_EQ(content[0].Text, "x");
    EXPECT_EQ(content[1].Element.Name(), "s");
    EXPECT_EQ(content[2].Text, "<y>");
    // A piece is either text or an element; for text, the CDATA section included, its Element is
    // an empty node.
    EXPECT_TRUE(content[2].Element.IsEmpty());
    EXPECT_EQ(content[3].Text, "z");
    EXPECT_TRUE(XmlNode().Content().empty());
    EXPECT_TRUE(XmlNode().AttributeList().empty());
}

} // namespace
