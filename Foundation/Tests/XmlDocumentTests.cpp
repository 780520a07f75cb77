/*
 * Tests the XML, HTML and RTF documents through their factories, covering validity, equality, text
 * replacement and refused calls. The helpers create a document, hand it a text and read its bytes
 * back, and most tests run that path over a table of named cases. XML is judged as markup and
 * compared by content, while HTML and RTF are judged by how the text begins and compared byte for
 * byte. The last test generates XML from a fixed random seed and uses Python's expat parser as a
 * second opinion. Each test builds its own documents, so no order between tests matters.
 */
#include "PythonPeer.h"

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Limits.h>
#include <ZrTesting/ReservedBytes.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Data::Interfaces::IHtmlDocument;
using Data::Interfaces::IRtfDocument;
using Data::Interfaces::IString;
using Data::Interfaces::IXmlDocument;

namespace {

// The UTF-8 byte-order mark. XML accepts it and ignores it in equality, but HTML refuses it
// because the declaration must then start at the fourth byte instead of the first.
const std::string Bom = "\xEF\xBB\xBF";

// Reserves the full size first, so the tables can ask for 100000 copies without the string growing
// again and again. A count of zero gives an empty string.
std::string Repeat(const std::string& part, std::size_t count) {
    std::string text;
    text.reserve(part.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += part;
    return text;
}

// Puts all opening tags before all closing tags, so the depth equals the argument: Nested(2) is
// "<a><a></a></a>". The cases use it on both sides of the depth limit, 512 accepted and 513
// refused.
std::string Nested(std::size_t depth) {
    return Repeat("<a>", depth) + Repeat("</a>", depth);
}

// Builds the string from pointer and length, so zero bytes inside the text survive the comparison.
// The text must not be null, which is what GetText returns before the first SetText.
std::string Bytes(IString* text) {
    return std::string(text->GetUtf8(), text->GetLength());
}

// The factory reports success by its result and hands the document over through the out pointer.
// Leaving out the text skips SetText altogether, which is not the same as setting an empty text: a
// new XML document is not valid, one holding "" is.
template <class Interface, class Factory>
Core::Ptr<Interface> Create(Factory factory, const std::string* text = nullptr) {
    Core::Ptr<Interface> document;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one. After a failure the test goes on with whatever the pointer holds, hence the null
    // check before SetText.
    EXPECT_TRUE(factory(document.GetAddressOf()));
    if (document && text != nullptr)
        document->SetText(text->data(), text->size());
    return document;
}

// Callers often pass a temporary string that is gone after the calling statement. Their later
// checks on GetText therefore need the document to keep its own bytes, not the caller's pointer.
Core::Ptr<IXmlDocument> Xml(const std::string& text) {
    return Create<IXmlDocument>(Data_CreateXmlDocument, &text);
}

Core::Ptr<IHtmlDocument> Html(const std::string& text) {
    return Create<IHtmlDocument>(Data_CreateHtmlDocument, &text);
}

Core::Ptr<IRtfDocument> Rtf(const std::string& text) {
    return Create<IRtfDocument>(Data_CreateRtfDocument, &text);
}

// One text and the IsValid result expected for it. The text is a std::string so that a case can
// hold zero bytes by giving an explicit length.
struct ValidityCase {
    const char* name;
    std::string text;
    bool valid;
};

// Two texts and the Equals result expected for them. The result must be the same whichever side is
// asked.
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
    // Equality requires valid documents, so a document without text does not even equal itself.
    EXPECT_FALSE(xml->Equals(xml.GetRaw()));

    Core::Ptr<IHtmlDocument> html = Create<IHtmlDocument>(Data_CreateHtmlDocument);
    EXPECT_EQ(html->GetText(), nullptr);
    EXPECT_FALSE(html->IsValid());

    Core::Ptr<IRtfDocument> rtf = Create<IRtfDocument>(Data_CreateRtfDocument);
    EXPECT_EQ(rtf->GetText(), nullptr);
    EXPECT_FALSE(rtf->IsValid());
}

// An out pointer must be given and must hold null on entry. Refusing an occupied slot keeps the
// factory from overwriting a pointer that someone may still have to release.
TEST(TextDocuments, FactoriesRefuseNullOrOccupiedOut) {
    EXPECT_FALSE(Data_CreateXmlDocument(nullptr));
    EXPECT_FALSE(Data_CreateHtmlDocument(nullptr));
    EXPECT_FALSE(Data_CreateRtfDocument(nullptr));

    Core::Ptr<IXmlDocument> xml = Xml("<a/>");
    // The slot is a plain copy of the pointer that xml holds. Comparing the two after the refused
    // call shows that the factory left the slot untouched.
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
    // Empty text and several roots are accepted here, beyond what XML itself allows. Depth is
    // limited but breadth is not: 100000 siblings sit just two levels deep and pass. Tags in
    // comments and CDATA add no depth, so 100000 of them pass too, while a raw < in an attribute
    // value is refused at any count. An undeclared entity is refused unless the document type
    // names an outside file, which could declare it. The explicit lengths count the zero byte:
    // "<a>", one zero and "</a>" make 8.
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
        {"declaration outside a document type", "<!ELEMENT a ANY><a/>", false},
        {"byte-order mark", Bom + "<a/>", true},
        {"zero byte after the root", std::string("<a/>\0junk", 9), false},
        {"embedded zero inside an element", std::string("<a>\0</a>", 8), false},
        {"512 nested elements", Nested(512), true},
        {"513 nested elements", Nested(513), false},
        {"100000 nested elements", Nested(100000), false},
        {"100000 open elements", Repeat("<a>", 100000), false},
        {"100000 nested elements with attributes", Repeat("<a x='>'>", 100000), false},
        {"100000 nested elements named with quotes", Repeat("<a\">", 100000), false},
        {"100000 nested elements with = in the name", Repeat("<a=\">", 100000) + Repeat("</a=\">", 100000), false},
        {"100000 siblings", "<r>" + Repeat("<a/>", 100000) + "</r>", true},
        {"100000 closed children", "<r>" + Repeat("<a>x</a>", 100000) + "</r>", true},
        {"tags inside an attribute value", "<a x='" + Repeat("<b>", 100000) + "'/>", false},
        {"escaped tags inside an attribute value", "<a x='" + Repeat("&lt;b>", 100000) + "'/>", true},
        {"tags inside a comment", "<a><!--" + Repeat("<b>", 100000) + "--></a>", true},
        {"tags inside CDATA", "<a><![CDATA[" + Repeat("<b>", 100000) + "]]></a>", true},
        {"tags inside a document type", "<!DOCTYPE a [" + Repeat("<b>", 100000) + "]><a/>", false},
        {"declarations inside a document type", "<!DOCTYPE a [" + Repeat("<!ELEMENT b ANY>", 100000) + "]><a/>", true},
        // What XML 1.0 and its namespaces forbid.
        {"duplicate attribute", "<a x='1' x='2'/>", false},
        {"duplicate attribute by namespace", "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", false},
        {"same local name in two namespaces", "<a xmlns:p='u' xmlns:q='v' p:x='1' q:x='2' x='3'/>", true},
        {"attributes without space between", "<a x='1'y='2'/>", false},
        {"undefined entity", "<a>&nbsp;</a>", false},
        {"undefined entity in an attribute", "<a x='&foo;'/>", false},
        {"entity without semicolon", "<a>&amp</a>", false},
        {"lone ampersand", "<a>fish & chips</a>", false},
        {"entity declared in the document type", "<!DOCTYPE a [<!ENTITY nbsp \"&#160;\">]><a>&nbsp;</a>", true},
        {"entity of an outside document type", "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&nbsp;</a>", true},
        {"character references", "<a>&#65;&#x1F332;&#xA;</a>", true},
        {"reference to a forbidden character", "<a>&#1;</a>", false},
        {"reference to a surrogate", "<a>&#xD800;</a>", false},
        {"name starting with a digit", "<1a/>", false},
        {"attribute name starting with a digit", "<a 1x='1'/>", false},
        {"name starting with a hyphen", "<-a/>", false},
        {"non-ASCII names", "<\xC4\x8Drka \xC3\xA9t\xC3\xA9='1'>\xE2\x82\xAC</\xC4\x8Drka>", true},
        {"control character U+0001", "<a>\x01</a>", false},
        {"control character in an attribute", "<a x='\x1F'/>", false},
        {"tab, line feed and carriage return", "<a x='\t'>\r\n\t</a>", true},
        {"invalid UTF-8", "<a>\xC3\x28</a>", false},
        {"encoded surrogate", "<a>\xED\xA0\x80</a>", false},
        {"CDATA end in text", "<a>x]]>y</a>", false},
        {"brackets in text", "<a>x]]y]></a>", true},
        {"less-than inside an attribute", "<a x='1<2'/>", false},
        {"greater-than inside an attribute", "<a x='1>2'/>", true},
        {"unbound element prefix", "<p:a/>", false},
        {"unbound attribute prefix", "<a p:x='1'/>", false},
        {"bound prefixes", "<p:a xmlns:p='urn:p'><p:b p:x='1'/></p:a>", true},
        {"prefix bound on a parent only", "<a><b xmlns:p='urn:p'/><p:c/></a>", false},
        {"xml prefix needs no binding", "<a xml:lang='sl'/>", true},
        {"empty prefix binding", "<a xmlns:p=''/>", false},
        {"xmlns as a prefix", "<xmlns:a/>", false},
        {"two colons in a name", "<a:b:c xmlns:a='u'/>", false},
        {"double hyphen in a comment", "<a><!-- x -- y --></a>", false},
        {"comment ending in a hyphen", "<a><!-- x ---></a>", false},
        {"declaration not at the start", "<a/><?xml version=\"1.0\"?>", false},
        {"declaration after a blank", " <?xml version=\"1.0\"?><a/>", false},
        {"document type after the root", "<a/><!DOCTYPE a>", false},
        {"CDATA outside the root", "<![CDATA[x]]><a/>", false},
    };
    for (const ValidityCase& c : cases) {
        // Adds the case name to each failure message, since all cases share the same check lines.
        SCOPED_TRACE(c.name);
        Core::Ptr<IXmlDocument> document = Xml(c.text);
        EXPECT_EQ(document->IsValid(), c.valid);
        // ASSERT, because Bytes would read through a null pointer. The text must come back byte
        // for byte even when it is not valid, so a refused document still has its text.
        ASSERT_NE(document->GetText(), nullptr);
        EXPECT_EQ(Bytes(document->GetText()), c.text);
    }
}

TEST(XmlDocument, ManyAttributesAndNamespaces) {
    // 60,000 attributes and as many prefixes on one element, a size that took seconds
    // when each attribute was compared with every earlier one.
    constexpr int Count = 60000;
    // For i = 0 the loop adds xmlns:p0="urn:0" and p0:a="1". Every attribute has the local name a,
    // so they differ by namespace alone and the duplicate check must compare expanded names.
    std::string declarations;
    std::string attributes;
    for (int i = 0; i < Count; ++i) {
        declarations += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
        attributes += " p" + std::to_string(i) + ":a=\"1\"";
    }
    const std::string text = "<r" + declarations + attributes + "/>";
    EXPECT_TRUE(Xml(text)->IsValid());
    // The last attribute again, by name and by expanded name (another prefix, the same namespace).
    const std::string last = std::to_string(Count - 1);
    EXPECT_FALSE(Xml("<r" + declarations + attributes + " p" + last + ":a=\"2\"/>")->IsValid());
    // Here q and p59999 are both bound to urn:59999, so q:a and p59999:a are one attribute
    // although no written name occurs twice.
    EXPECT_FALSE(Xml("<r" + declarations + " xmlns:q=\"urn:" + last + "\"" + attributes + " q:a=\"2\"/>")->IsValid());
    // A prefix bound on an inner element is gone after it closes.
    EXPECT_TRUE(Xml("<r><e xmlns:p=\"urn:x\" p:a=\"1\"/><p:e xmlns:p=\"urn:y\"/></r>")->IsValid());
    // The element e closes at once, so p has no binding left when f uses it. Bindings must be
    // undone for empty-element tags as well as for closing tags.
    EXPECT_FALSE(Xml("<r><e xmlns:p=\"urn:x\"/><f p:a=\"1\"/></r>")->IsValid());
}

TEST(XmlDocument, Equality) {
    // Whitespace between elements is ignored, but whitespace next to other characters belongs to
    // the text, so "x" and " x" differ. Text is compared after references are resolved and
    // neighbouring pieces are joined: "x <![CDATA[<y>]]> z" and "x &lt;y&gt; z" both become "x <y>
    // z". Attributes match in any order, child elements and roots only in the same order. An
    // invalid side makes the result false, even for identical texts.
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
        // The document's information, not its spelling.
        {"attribute order", "<a x=\"1\" y=\"2\"><b p='3' q='4'/></a>", "<a y=\"2\" x=\"1\"><b q='4' p='3'/></a>", true},
        {"CDATA against escaped text", "<a><![CDATA[x < y & z]]></a>", "<a>x &lt; y &amp; z</a>", true},
        {"CDATA joined to text", "<a>x <![CDATA[<y>]]> z</a>", "<a>x &lt;y&gt; z</a>", true},
        {"character references", "<a x='&#65;'>&#x42;</a>", "<a x='A'>B</a>", true},
        {"comment between texts", "<a>x<!-- c -->y</a>", "<a>xy</a>", true},
        {"processing instruction", "<a><?p data?><b/></a>", "<a><b/></a>", true},
        {"attribute values still count", "<a x=\"1\" y=\"2\"/>", "<a x=\"2\" y=\"1\"/>", false},
        {"child order still counts", "<a><b/><c/></a>", "<a><c/><b/></a>", false},
        {"CDATA content still counts", "<a><![CDATA[x]]></a>", "<a>y</a>", false},
        {"more attributes", "<a x=\"1\"/>", "<a x=\"1\" y=\"2\"/>", false},
        {"several roots", "<a/><b x='1' y='2'/>", "<a/>\n<b y='2' x='1'/>", true},
        {"several roots in another order", "<a/><b/>", "<b/><a/>", false},
    };
    for (const EqualityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Core::Ptr<IXmlDocument> left = Xml(c.left);
        Core::Ptr<IXmlDocument> right = Xml(c.right);
        EXPECT_EQ(left->Equals(right.GetRaw()), c.equal);
        // Asked from both sides, so that an invalid document or an extra attribute is noticed on
        // the argument as well as on the object.
        EXPECT_EQ(right->Equals(left.GetRaw()), c.equal);
    }
    Core::Ptr<IXmlDocument> document = Xml("<a/>");
    EXPECT_FALSE(document->Equals(nullptr));
    EXPECT_TRUE(document->Equals(document.GetRaw()));
}

TEST(XmlDocument, SetTextReplacesTextAndFlag) {
    Core::Ptr<IXmlDocument> document = Xml("<a/>");
    // Holds on to the first string while the document moves to another. SetText must therefore
    // install a new string rather than rewrite the old one, or the last check would read "x".
    Core::Ptr<IString> old = document->GetText();
    document->SetText("x", 1);
    EXPECT_FALSE(document->IsValid());
    EXPECT_EQ(Bytes(document->GetText()), "x");
    EXPECT_EQ(Bytes(old.GetRaw()), "<a/>");
}

TEST(XmlDocument, SetTextRefusesTextAboveTheSizeLimitUnread) {
    Core::Ptr<IXmlDocument> document = Xml("<a/>");
    // The bytes cannot be read: the size alone must refuse them.
    const ZrTesting::ReservedBytes text(Data::Limits::MaxXmlInputBytes + 1);
    // Caught by hand because the message is checked too. ADD_FAILURE covers the case where SetText
    // returns normally.
    try {
        document->SetText(text.Data(), text.Size());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "XML input is larger than the limit MaxXmlInputBytes (1073741824 bytes)");
    }
    // A refused call must leave the document as it was, so the size has to be checked before the
    // old text or flag is changed.
    EXPECT_TRUE(document->IsValid());
    EXPECT_EQ(Bytes(document->GetText()), "<a/>");
}

TEST(TextDocuments, SetTextRefusesNullTextWithLength) {
    Core::Ptr<IXmlDocument> xml = Xml("<a/>");
    Core::Ptr<IHtmlDocument> html = Html("<!DOCTYPE html>");
    Core::Ptr<IRtfDocument> rtf = Rtf("{\\rtf1}");
    // Generic, so one body serves three document types. Each document must be valid on entry,
    // because the refused call has to leave it valid with its text unchanged. On return it holds
    // an empty text.
    const auto expectRefused = [](auto& document, const std::string& before) {
        try {
            document->SetText(nullptr, 4);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Pointer of char must not be null!");
        }
        EXPECT_TRUE(document->IsValid());
        EXPECT_EQ(Bytes(document->GetText()), before);
        // Null is accepted when the length is zero and means an empty text, so GetText then
        // returns a string of length 0 and not null.
        document->SetText(nullptr, 0);
        ASSERT_NE(document->GetText(), nullptr);
        EXPECT_EQ(document->GetText()->GetLength(), 0u);
    };
    expectRefused(xml, "<a/>");
    // Checked outside the lambda because the formats differ here: an empty text is valid XML, but
    // it lacks the opening bytes that HTML and RTF require.
    EXPECT_TRUE(xml->IsValid());
    expectRefused(html, "<!DOCTYPE html>");
    EXPECT_FALSE(html->IsValid());
    expectRefused(rtf, "{\\rtf1}");
    EXPECT_FALSE(rtf->IsValid());
}

TEST(HtmlDocument, Validity) {
    // The text must begin with the 15 bytes "<!DOCTYPE html>" in exactly this case, with nothing
    // before them. The page after the declaration is optional.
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
    // The 6 bytes of "{\rtf1" are enough, even without a closing brace. Five bytes are too few,
    // and another digit in sixth place is refused.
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
    // Nothing is normalised: one trailing space makes two pages differ. The last pair has the
    // 15-byte declaration, a zero byte and one letter, 17 bytes in all, so a comparison that
    // stopped at the zero would wrongly find them equal.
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
    // The temporary document lives until the end of the full statement, so its raw pointer stays
    // good for the whole Equals call.
    EXPECT_TRUE(document->Equals(Rtf("{\\rtf1 a}").GetRaw()));
    EXPECT_FALSE(document->Equals(Rtf("{\\rtf1 b}").GetRaw()));
    EXPECT_FALSE(document->Equals(Rtf("{\\rtf2 a}").GetRaw()));
    EXPECT_FALSE(document->Equals(nullptr));
    // The borrowed text may have been read as UTF-16 in between.
    Core::Ptr<IRtfDocument> other = Rtf("{\\rtf1 a}");
    other->GetText()->GetUtf16();
    EXPECT_TRUE(document->Equals(other.GetRaw()));
}

// Expat (through Python, with namespaces) and this document agree on which generated
// texts are well-formed: documents of one root built from the pieces XML allows, and
// the same with a forbidden piece put in somewhere. Texts that expat refuses only for
// their several roots are left out: those are accepted here on purpose.
TEST(XmlDocument, AgreesWithExpatOnWellFormedness) {
    // The fixed seed repeats the same random sequence on every run, so a document that fails can
    // be produced again.
    std::mt19937_64 random(1998);
    // Gives an index from 0 to count - 1. The count must not be zero, since it is the divisor.
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    // The generator picks from these two lists with the literal counts 8 and 9, so a changed list
    // needs a changed count. Each text must be legal both in content and in a single-quoted
    // attribute, so none holds a raw < or an apostrophe. None begins with > either, which would
    // complete a forbidden "]]>" after "]]".
    const char* names[] = {"a", "b", "p:c", "q:d", "e.f", "g-h", "_i", "j1"};
    const char* texts[] = {"x", " y ", "&amp;", "&#65;", "&#x1F332;", "&lt;b&gt;", "1 > 0", "\xC4\x8D", "]]"};
    // Some pieces are legal, such as "<!-- ok -->", and some forbidden ones become harmless inside
    // a comment or CDATA. No piece is therefore marked as good or bad: expat decides for the whole
    // document.
    const char* pieces[] = {"&",
                            "<",
                            "]]>",
                            "\x01",
                            "&nbsp;",
                            "&#1;",
                            "&amp",
                            "\xC3\x28",
                            "<1a/>",
                            "</zz>",
                            "<!-- - -- -->",
                            "<r:s/>",
                            "<a x='1' x='2'/>",
                            "<a p:x='1' q:x='2'/>",
                            "<a xmlns:p=''/>",
                            "<![CDATA[ok]]>",
                            "<?pi ok?>",
                            "<!-- ok -->",
                            "&#xFFFE;",
                            "<a x='<'/>",
                            "<a x='1'y='2'/>"};
    std::vector<std::string> documents;
    // Each round adds two documents, the well-formed one and its changed copy, 600 in all.
    for (int n = 0; n < 300; ++n) {
        // Both prefixes are bound on the root, so p:c, q:d and p:y are legal at every depth below
        // it.
        std::string text = "<root xmlns:p='urn:p' xmlns:q='urn:q'>";
        // The names of elements still open, innermost last. The root is not among them, so a
        // random closing step cannot end the document early.
        std::vector<std::string> open;
        for (int step = 0; step < 12; ++step) {
            switch (pick(5)) {
            case 0: {
                const std::string name = names[pick(8)];
                text += "<" + name;
                if (pick(2) == 0)
                    text += std::string(" x='") + texts[pick(9)] + "'";
                if (pick(3) == 0)
                    text += " p:y=\"2\"";
                if (pick(2) == 0) {
                    text += "/>";
                } else {
                    text += ">";
                    open.push_back(name);
                }
                break;
            }
            case 1: text += texts[pick(9)]; break;
            case 2:
                // With nothing open this step adds nothing, which keeps the tags balanced.
                if (!open.empty()) {
                    text += "</" + open.back() + ">";
                    open.pop_back();
                }
                break;
            case 3: text += pick(2) == 0 ? "<!-- note -->" : "<![CDATA[ <x> & ]]>"; break;
            default: text += "<?pi data?>"; break;
            }
        }
        // Closes from the innermost outwards. For open = {a, b} this adds "</b></a>", and the root
        // follows.
        while (!open.empty()) {
            text += "</" + open.back() + ">";
            open.pop_back();
        }
        text += "</root>";
        documents.push_back(text);
        std::string changed = text;
        // The position runs from 1 to size - 1, so the piece lands after the first < and before
        // the last >. It may split a tag, an attribute value or a comment, not just sit between
        // elements.
        changed.insert(1 + pick(changed.size() - 1), pieces[pick(sizeof pieces / sizeof *pieces)]);
        documents.push_back(changed);
    }
    std::string input;
    for (const std::string& text : documents) {
        // Hexadecimal keeps control characters and invalid UTF-8 intact on the way to Python and
        // leaves the line feed free to end each document: "<" becomes "3c". The unsigned type
        // matters, because a negative char would index outside the digits.
        for (unsigned char c : text)
            input += "0123456789abcdef"[c >> 4], input += "0123456789abcdef"[c & 15];
        input += "\n";
    }
    // Reads the file named by its first argument and prints exactly one line per document, in
    // order, which is how answers and documents are matched later. The slice drops the empty piece
    // after the last line feed. Each document gets a new parser, the namespace separator turns on
    // prefix checking, and True marks the input as complete, so unclosed elements are reported.
    const std::string script = R"(
import sys
import xml.parsers.expat as expat
for line in open(sys.argv[1]).read().split("\n")[:-1]:
    parser = expat.ParserCreate(namespace_separator=" ")
    try:
        parser.Parse(bytes.fromhex(line), True)
        print("valid")
    except expat.ExpatError as error:
        print("several roots" if error.code == expat.errors.codes[expat.errors.XML_ERROR_JUNK_AFTER_DOC_ELEMENT]
              else "invalid")
)";
    std::istringstream answers(FoundationTests::PythonAnswers(script, input));
    int valid = 0;
    int invalid = 0;
    for (const std::string& text : documents) {
        SCOPED_TRACE(text);
        std::string answer;
        // ASSERT stops the test when an answer is missing, for example because the script ended
        // early. The answers after a gap could no longer be matched to their documents.
        ASSERT_TRUE(std::getline(answers, answer));
        if (answer == "several roots")
            continue;
        EXPECT_EQ(Xml(text)->IsValid(), answer == "valid");
        (answer == "valid" ? valid : invalid) += 1;
    }
    // Guards against a comparison that proves little, such as one where every document got the
    // same answer. Of the 600 documents, at least 251 must be valid and 151 invalid, with those
    // skipped for several roots counted in neither.
    EXPECT_GT(valid, 250);
    EXPECT_GT(invalid, 150);
}
