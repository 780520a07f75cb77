#include <Core/Ptr.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using Data::Interfaces::IHtmlDocument;
using Data::Interfaces::IRtfDocument;
using Data::Interfaces::IString;
using Data::Interfaces::IXmlDocument;

namespace {

const std::string Bom = "\xEF\xBB\xBF";

std::string Repeat(const std::string& part, std::size_t count) {
    std::string text;
    text.reserve(part.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += part;
    return text;
}

std::string Nested(std::size_t depth) {
    return Repeat("<a>", depth) + Repeat("</a>", depth);
}

std::string Bytes(IString* text) {
    return std::string(text->GetUtf8(), text->GetLength());
}

template <class Interface, class Factory>
Core::Ptr<Interface> Create(Factory factory, const std::string* text = nullptr) {
    Core::Ptr<Interface> document;
    EXPECT_TRUE(factory(document.GetAddressOf()));
    if (document && text != nullptr)
        document->SetText(text->data(), text->size());
    return document;
}

Core::Ptr<IXmlDocument> Xml(const std::string& text) {
    return Create<IXmlDocument>(Data_CreateXmlDocument, &text);
}

Core::Ptr<IHtmlDocument> Html(const std::string& text) {
    return Create<IHtmlDocument>(Data_CreateHtmlDocument, &text);
}

Core::Ptr<IRtfDocument> Rtf(const std::string& text) {
    return Create<IRtfDocument>(Data_CreateRtfDocument, &text);
}

struct ValidityCase {
    const char* name;
    std::string text;
    bool valid;
};

struct EqualityCase {
    const char* name;
    std::string left;
    std::string right;
    bool equal;
};

} // namespace

TEST(TextDocuments, NewDocumentsHaveNoTextAndAreNotValid) {
    Core::Ptr<IXmlDocument> xml = Create<IXmlDocument>(Data_CreateXmlDocument);
    EXPECT_EQ(xml->GetText(), nullptr);
    EXPECT_FALSE(xml->IsValid());
    EXPECT_FALSE(xml->Equals(xml.GetRaw()));

    Core::Ptr<IHtmlDocument> html = Create<IHtmlDocument>(Data_CreateHtmlDocument);
    EXPECT_EQ(html->GetText(), nullptr);
    EXPECT_FALSE(html->IsValid());

    Core::Ptr<IRtfDocument> rtf = Create<IRtfDocument>(Data_CreateRtfDocument);
    EXPECT_EQ(rtf->GetText(), nullptr);
    EXPECT_FALSE(rtf->IsValid());
}

TEST(TextDocuments, FactoriesRefuseNullOrOccupiedOut) {
    EXPECT_FALSE(Data_CreateXmlDocument(nullptr));
    EXPECT_FALSE(Data_CreateHtmlDocument(nullptr));
    EXPECT_FALSE(Data_CreateRtfDocument(nullptr));

    Core::Ptr<IXmlDocument> xml = Xml("<a/>");
    IXmlDocument* xmlSlot = xml.GetRaw();
    EXPECT_FALSE(Data_CreateXmlDocument(&xmlSlot));
    EXPECT_EQ(xmlSlot, xml.GetRaw());

    Core::Ptr<IHtmlDocument> html = Html("<!DOCTYPE html>");
    IHtmlDocument* htmlSlot = html.GetRaw();
    EXPECT_FALSE(Data_CreateHtmlDocument(&htmlSlot));
    EXPECT_EQ(htmlSlot, html.GetRaw());

    Core::Ptr<IRtfDocument> rtf = Rtf("{\\rtf1}");
    IRtfDocument* rtfSlot = rtf.GetRaw();
    EXPECT_FALSE(Data_CreateRtfDocument(&rtfSlot));
    EXPECT_EQ(rtfSlot, rtf.GetRaw());
}

TEST(XmlDocument, Validity) {
    const std::vector<ValidityCase> cases = {
        {"one element", "<a/>", true},
        {"empty text", "", true},
        {"whitespace only", " \r\n\t", true},
        {"starts with a letter", "a<b/>", false},
        {"text after the root", "<a/>x", false},
        {"two roots", "<a/><b/>", true},
        {"element with content", "<a x=\"1\" y='2'><b>text &amp; more</b><c/>tail</a>", true},
        {"unclosed element", "<a><b/>", false},
        {"closing tag only", "</a>", false},
        {"mismatched closing tag", "<a></b>", false},
        {"mismatched nested closing tags", "<a><b></a></b>", false},
        {"closing tag of another case", "<a></A>", false},
        {"closing tag with a longer name", "<a></ab>", false},
        {"closing tag with a shorter name", "<ab></a>", false},
        {"matching closing tags with space", "<a><b></b ></a>", true},
        {"unquoted attribute", "<a x=1/>", false},
        {"attribute without value", "<a x/>", false},
        {"unterminated attribute value", "<a x=\"1/>", false},
        {"bad entity", "<a>&#xZZ;</a>", false},
        {"space after <", "< a/>", false},
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", true},
        {"processing instruction", "<?style x?><a><?p data?></a>", true},
        {"unterminated declaration", "<?xml version=\"1.0\"", false},
        {"comment", "<!-- <b> --><a><!-- </a> --></a>", true},
        {"unterminated comment", "<a><!-- </a>", false},
        {"CDATA", "<a><![CDATA[<b><c>]]></a>", true},
        {"document type with internal subset", "<!DOCTYPE a [<!ENTITY x \"<b>\">]><a/>", true},
        {"unterminated document type", "<!DOCTYPE a [<!ENTITY x>", false},
        {"other declaration", "<!ELEMENT a ANY><a/>", true},
        {"byte-order mark", Bom + "<a/>", true},
        {"embedded zero ends the text", std::string("<a/>\0junk", 9), true},
        {"embedded zero inside an element", std::string("<a>\0</a>", 8), false},
        {"512 nested elements", Nested(512), true},
        {"513 nested elements", Nested(513), false},
        {"100000 nested elements", Nested(100000), false},
        {"100000 open elements", Repeat("<a>", 100000), false},
        {"100000 nested elements with attributes", Repeat("<a x='>'>", 100000), false},
        {"100000 nested elements named with quotes", Repeat("<a\">", 100000), false},
        {"100000 nested elements with = in the name", Repeat("<a=\">", 100000) + Repeat("</a=\">", 100000),
         false},
        {"100000 siblings", "<r>" + Repeat("<a/>", 100000) + "</r>", true},
        {"100000 closed children", "<r>" + Repeat("<a>x</a>", 100000) + "</r>", true},
        {"tags inside an attribute value", "<a x='" + Repeat("<b>", 100000) + "'/>", true},
        {"tags inside a comment", "<a><!--" + Repeat("<b>", 100000) + "--></a>", true},
        {"tags inside CDATA", "<a><![CDATA[" + Repeat("<b>", 100000) + "]]></a>", true},
        {"tags inside a document type", "<!DOCTYPE a [" + Repeat("<b>", 100000) + "]><a/>", true},
    };
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<IXmlDocument> document = Xml(c.text);
        EXPECT_EQ(document->IsValid(), c.valid);
        ASSERT_NE(document->GetText(), nullptr);
        EXPECT_EQ(Bytes(document->GetText()), c.text);
    }
}

TEST(XmlDocument, Equality) {
    const std::vector<EqualityCase> cases = {
        {"indentation", "<a>\n  <b x=\"1\"/>\n  <c>t</c>\n</a>", "<a><b x=\"1\"/><c>t</c></a>", true},
        {"declaration", "<?xml version=\"1.0\"?><a/>", "<a/>", true},
        {"comment", "<a><!-- note --><b/></a>", "<a><b/></a>", true},
        {"quote style", "<a x='1'/>", "<a x=\"1\"/>", true},
        {"empty element forms", "<a></a>", "<a/>", true},
        {"byte-order mark", Bom + "<a/>", "<a/>", true},
        {"different element names", "<a/>", "<b/>", false},
        {"different attribute values", "<a x=\"1\"/>", "<a x=\"2\"/>", false},
        {"different text", "<a>x</a>", "<a>y</a>", false},
        {"text whitespace counts", "<a>x</a>", "<a> x</a>", false},
        {"invalid right", "<a/>", "<a>", false},
        {"both invalid and equal", "<a>", "<a>", false},
        {"both empty", "", "", true},
        {"512 levels", Nested(512), Nested(512), true},
    };
    for (const EqualityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<IXmlDocument> left = Xml(c.left);
        Core::Ptr<IXmlDocument> right = Xml(c.right);
        EXPECT_EQ(left->Equals(right.GetRaw()), c.equal);
        EXPECT_EQ(right->Equals(left.GetRaw()), c.equal);
    }
    Core::Ptr<IXmlDocument> document = Xml("<a/>");
    EXPECT_FALSE(document->Equals(nullptr));
    EXPECT_TRUE(document->Equals(document.GetRaw()));
}

TEST(XmlDocument, SetTextReplacesTextAndFlag) {
    Core::Ptr<IXmlDocument> document = Xml("<a/>");
    Core::Ptr<IString> old = document->GetText();
    document->SetText("x", 1);
    EXPECT_FALSE(document->IsValid());
    EXPECT_EQ(Bytes(document->GetText()), "x");
    EXPECT_EQ(Bytes(old.GetRaw()), "<a/>");
}

TEST(TextDocuments, SetTextRefusesNullTextWithLength) {
    Core::Ptr<IXmlDocument> xml = Xml("<a/>");
    Core::Ptr<IHtmlDocument> html = Html("<!DOCTYPE html>");
    Core::Ptr<IRtfDocument> rtf = Rtf("{\\rtf1}");
    const auto expectRefused = [](auto& document, const std::string& before) {
        try {
            document->SetText(nullptr, 4);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Pointer of char must not be null!");
        }
        EXPECT_TRUE(document->IsValid());
        EXPECT_EQ(Bytes(document->GetText()), before);
        document->SetText(nullptr, 0);
        ASSERT_NE(document->GetText(), nullptr);
        EXPECT_EQ(document->GetText()->GetLength(), 0u);
    };
    expectRefused(xml, "<a/>");
    EXPECT_TRUE(xml->IsValid());
    expectRefused(html, "<!DOCTYPE html>");
    EXPECT_FALSE(html->IsValid());
    expectRefused(rtf, "{\\rtf1}");
    EXPECT_FALSE(rtf->IsValid());
}

TEST(HtmlDocument, Validity) {
    const std::vector<ValidityCase> cases = {
        {"exactly the declaration", "<!DOCTYPE html>", true},
        {"declaration and page", "<!DOCTYPE html>\n<html><body>x</body></html>", true},
        {"lower-case doctype", "<!doctype html>", false},
        {"first 14 bytes", "<!DOCTYPE html", false},
        {"leading space", " <!DOCTYPE html>", false},
        {"byte-order mark", Bom + "<!DOCTYPE html>", false},
        {"empty", "", false},
    };
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Html(c.text)->IsValid(), c.valid);
    }
}

TEST(RtfDocument, Validity) {
    const std::vector<ValidityCase> cases = {
        {"header", "{\\rtf1\\ansi Hello}", true},
        {"header only", "{\\rtf1", true},
        {"other version digit", "{\\rtf2\\ansi}", false},
        {"first 5 bytes", "{\\rtf", false},
        {"empty", "", false},
    };
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rtf(c.text)->IsValid(), c.valid);
    }
}

TEST(HtmlDocument, EqualityComparesBytes) {
    const std::string page = "<!DOCTYPE html><p>a</p>";
    const std::vector<EqualityCase> cases = {
        {"same text", page, page, true},
        {"one byte differs", page, "<!DOCTYPE html><p>b</p>", false},
        {"one byte longer", page, page + " ", false},
        {"invalid right", page, "<html></html>", false},
        {"both invalid and equal", "<html>", "<html>", false},
        {"zero bytes compared too", std::string("<!DOCTYPE html>\0a", 17), std::string("<!DOCTYPE html>\0b", 17),
         false},
    };
    for (const EqualityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<IHtmlDocument> left = Html(c.left);
        Core::Ptr<IHtmlDocument> right = Html(c.right);
        EXPECT_EQ(left->Equals(right.GetRaw()), c.equal);
        EXPECT_EQ(right->Equals(left.GetRaw()), c.equal);
    }
    Core::Ptr<IHtmlDocument> document = Html(page);
    EXPECT_FALSE(document->Equals(nullptr));
    EXPECT_TRUE(document->Equals(document.GetRaw()));
}

TEST(RtfDocument, EqualityComparesBytes) {
    Core::Ptr<IRtfDocument> document = Rtf("{\\rtf1 a}");
    EXPECT_TRUE(document->Equals(Rtf("{\\rtf1 a}").GetRaw()));
    EXPECT_FALSE(document->Equals(Rtf("{\\rtf1 b}").GetRaw()));
    EXPECT_FALSE(document->Equals(Rtf("{\\rtf2 a}").GetRaw()));
    EXPECT_FALSE(document->Equals(nullptr));
    // The borrowed text may have been read as UTF-16 in between.
    Core::Ptr<IRtfDocument> other = Rtf("{\\rtf1 a}");
    other->GetText()->GetUtf16();
    EXPECT_TRUE(document->Equals(other.GetRaw()));
}
