/*
 * Checks the XmlDocument wrapper against documents made by Data_CreateXmlDocument: text and
 * validity pass through the wrapper, an empty wrapper throws, and a document keeps its identity
 * through a Variant. The Xml helper builds the documents, and failures are compared by their exact
 * message.
 */
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <Data/XmlDocument.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using Data::Variant;
using Data::XmlDocument;
using Data::Interfaces::IXmlDocument;

namespace {

XmlDocument Xml(const std::string& text) {
    Core::Ptr<IXmlDocument> document;
    EXPECT_TRUE(Data_CreateXmlDocument(document.GetAddressOf()));
    document->SetText(text.data(), text.size());
    return XmlDocument(document);
}

using ZrTesting::ErrorOf;

} // namespace

TEST(XmlDocumentWrapper, ForwardsTextAndValidity) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The last case passes its length, 3 + 1 + 4 = 8, because a std::string made from the bare
    // literal would end at the NUL and repeat the "<a>" case.
    for (const Case& c : {Case{"<a><b x=\"1\"/></a>", true}, Case{"a<b/>", false}, Case{"<a>", false},
                          Case{std::string("<a>\0</a>", 8), false}}) {
        XmlDocument document = Xml(c.text);
        EXPECT_EQ(document.IsValid(), c.valid) << c.text;
        EXPECT_EQ(document.ToString(), c.text);
        ASSERT_NE(document.GetText(), nullptr);
        // Compares pointers, not characters: the wrapper must hand out the interface's own text.
        EXPECT_EQ(document.GetText(), document->GetText());
    }
}

TEST(XmlDocumentWrapper, DocumentWithoutText) {
    Core::Ptr<IXmlDocument> created;
    ASSERT_TRUE(Data_CreateXmlDocument(created.GetAddressOf()));
    XmlDocument document(created);
    EXPECT_FALSE(document.IsValid());
    EXPECT_EQ(document.GetText(), nullptr);
    EXPECT_EQ(document.ToString(), "");
}

TEST(XmlDocumentWrapper, EmptyWrapperThrowsNullPointer) {
    XmlDocument empty;
    EXPECT_TRUE(empty.IsEmpty());
    const std::string message =
        "Null pointer exception! Interface is not accessible: " + Core::TypeName<IXmlDocument>();
    EXPECT_EQ(ErrorOf([&] { empty.IsValid(); }), message);
    EXPECT_EQ(ErrorOf([&] { empty.GetText(); }), message);
    EXPECT_EQ(ErrorOf([&] { empty.ToString(); }), message);
}

TEST(XmlDocumentWrapper, ThroughVariant) {
    XmlDocument document = Xml("<root/>");
    Variant value(document.GetInterface());
    EXPECT_EQ(value.GetType(), Data::Structures::ValueType::XmlDocument);
    XmlDocument back = value.ToXmlDocument();
    // The Variant must carry the same object, not an equal copy.
    EXPECT_EQ(back.GetInterface(), document.GetInterface());
    EXPECT_EQ(back.ToString(), "<root/>");
    EXPECT_TRUE(Variant().ToXmlDocument().IsEmpty());
    // Text that does not parse still converts without throwing and leaves the declaration alone.
    EXPECT_EQ(Variant(Xml("<a").GetInterface()).ToString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}
