// The limits check counts nesting as the parser will meet the text: whatever declarations,
// comments, CDATA sections and processing instructions hold, the depth it finds is the
// depth of the parsed tree.
#include <Data/Xml/XmlNode.h>
#include <MapServices/IWcsFetcher.h>
#include <MapServices/IWmsFetcher.h>
#include <MapServices/IWmtsFetcher.h>
#include <MapServices/Limits.h>

#include <ZrTesting/HostileXml.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Data::Xml::XmlLimitError;
using Data::Xml::XmlLimits;

constexpr XmlLimits Wide{std::size_t{64} << 20, 100000, "MaxTestBytes", "MaxTestDepth"};

XmlLimits WithDepth(std::size_t depth) {
    XmlLimits limits = Wide;
    limits.MaxDepth = depth;
    return limits;
}

bool RefusedForDepth(const std::string& text, std::size_t depth) {
    try {
        Data::Xml::CheckXmlLimits(text, WithDepth(depth));
        return false;
    } catch (const XmlLimitError& e) {
        return e.Which == XmlLimitError::Kind::Depth;
    }
}

// Levels of the parsed tree; the generated documents write no element as "<e/>", so every
// element is one level of the parser's recursion.
std::size_t TreeDepth(const Data::Xml::XmlNode& node) {
    std::size_t deepest = 0;
    for (const Data::Xml::XmlNode& child : node.Children("*"))
        deepest = std::max(deepest, TreeDepth(child));
    return deepest + 1;
}

// Markup that hides elements from the parser or shows them, and text that looks like it.
const char* const Pieces[] = {
    "<!x[>",
    "]>",
    "<!DOCTYPE[>",
    "<!DOCTYPE d [<e><e>]>",
    "<!DOCTYPE d [<!ENTITY x \"[<e>]\">]>",
    "<!-->",
    "<!-- <e> [ -->",
    "<![CDATA[<e>]]>",
    "<![CDATA[ ]] ]>",
    "<?p <e> ?>",
    "<?xml version=\"1.0\"?>",
    "<?>",
    "<!-x>",
    "<![x>",
    "<!D>",
    "[",
    "]",
    "x > y",
    "&amp;",
    "<!DOCTYPE\t[<e>]>",
};

void Generate(std::mt19937& random, int depth, std::string& text) {
    const int items = std::uniform_int_distribution<int>(0, 4)(random);
    for (int i = 0; i < items; ++i) {
        const int what = std::uniform_int_distribution<int>(0, 9)(random);
        if (what < 4 && depth < 8) {
            const char* attributes[] = {"", " q='<e>'", " b=\"]>\" c='['", "\t d = \"<!x[>\" "};
            text += std::string("<e") + attributes[random() % 4] + ">";
            Generate(random, depth + 1, text);
            text += "</e>";
        } else {
            text += Pieces[random() % std::size(Pieces)];
        }
    }
}

TEST(XmlNesting, DepthHiddenInADeclarationIsCounted) {
    for (const std::string& text : ZrTesting::HiddenDepthDocuments("WMS_Capabilities", 1000000)) {
        SCOPED_TRACE(text.substr(0, 24));
        EXPECT_TRUE(RefusedForDepth(text, MapServices::Limits::MaxXmlDepth));
    }
    for (const std::string& text : ZrTesting::HiddenDepthDocuments("r", 300)) {
        SCOPED_TRACE(text.substr(0, 24));
        EXPECT_TRUE(RefusedForDepth(text, 256));
        EXPECT_FALSE(RefusedForDepth(text, 301));
    }
    // A document type's subset, with its brackets counted, hides what it holds from the
    // parser, and so from the count.
    const std::string subset = "<!DOCTYPE r [" + ZrTesting::Nested(1000) + "]><r/>";
    EXPECT_FALSE(RefusedForDepth(subset, 1));
    EXPECT_EQ(Data::Xml::XmlDocument(subset, WithDepth(1)).Root().Name(), "r");
}

// Generated documents, three seeds: each one the parser reads nests exactly as deep as
// the check counted.
TEST(XmlNesting, TheCountIsTheDepthOfTheParsedTree) {
    int parsed = 0;
    for (const unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        for (int i = 0; i < 400; ++i) {
            std::string text;
            text += "<r>";
            Generate(random, 1, text);
            text += "</r>";
            std::size_t depth = 0;
            try {
                const Data::Xml::XmlDocument document(text, Wide);
                depth = TreeDepth(document.Root());
            } catch (const Data::Xml::XmlParseError&) {
                continue;
            }
            ++parsed;
            SCOPED_TRACE(text);
            EXPECT_FALSE(RefusedForDepth(text, depth));
            EXPECT_TRUE(RefusedForDepth(text, depth - 1));
        }
    }
    EXPECT_GT(parsed, 600);
}

// Each capabilities reader refuses such a document with the depth limit's name, and a
// million levels end as that refusal, not in the parser's recursion.
TEST(XmlNesting, CapabilitiesReadersRefuseHiddenDepth) {
    struct Reader {
        const char* root;
        std::function<void(const std::string&)> read;
    };
    const Reader readers[] = {
        {"WMS_Capabilities", [](const std::string& text) { MapServices::ReadWmsCapabilities(text); }},
        {"Capabilities", [](const std::string& text) { MapServices::ReadWmtsCapabilities(text); }},
        {"WCS_Capabilities", [](const std::string& text) { MapServices::ReadWcsCapabilities(text); }},
    };
    for (const Reader& reader : readers)
        for (const std::size_t levels : {std::size_t{10000}, std::size_t{1000000}})
            for (const std::string& text : ZrTesting::HiddenDepthDocuments(reader.root, levels)) {
                SCOPED_TRACE(std::string(reader.root) + " " + text.substr(0, 24) + " " + std::to_string(levels));
                try {
                    reader.read(text);
                    ADD_FAILURE() << "read";
                } catch (const std::exception& e) {
                    EXPECT_NE(std::string(e.what()).find("MaxXmlDepth"), std::string::npos) << e.what();
                }
            }
}

} // namespace
