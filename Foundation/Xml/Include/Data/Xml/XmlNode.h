#pragma once

#include <Data/Xml/XmlLimits.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rapidxml {
template <class Ch>
class xml_node;
template <class Ch>
class xml_attribute;
template <class Ch>
class xml_document;
} // namespace rapidxml

namespace Data::Xml {

using XmlElement = rapidxml::xml_node<char>;
using XmlAttribute = rapidxml::xml_attribute<char>;

struct XmlPiece;

// How a path step is compared with an element's name: with or without regard to letter
// case, and with a prefix (such as "wfs:") that the element's name may carry or not.
struct NameRule {
    bool CaseSensitive = true;
    std::string_view OptionalPrefix;
};

// A parsed element seen through paths, names and conversions. Points into its document,
// which must outlive it; an empty node wraps no element.
class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(XmlElement* element) noexcept : m_element(element) {}

    bool IsEmpty() const noexcept { return m_element == nullptr; }
    XmlElement* GetElement() const noexcept { return m_element; }
    std::string Name() const;

    // The first element along the slash-separated path, or an empty node.
    XmlNode Child(std::string_view path, bool caseSensitive = true) const;
    XmlNode Child(std::string_view path, const NameRule& rule) const;
    // Every element the path reaches, in document order; "*" matches any name.
    std::vector<XmlNode> Children(std::string_view path, bool caseSensitive = true) const;
    std::vector<XmlNode> Children(std::string_view path, const NameRule& rule) const;

    XmlAttribute* Attribute(const std::string& name);
    // The value of the first attribute of that name in document order (the index keeps the
    // last); nothing when absent or for an empty node.
    std::optional<std::string> FirstAttributeText(std::string_view name) const;
    // Throws "Attribute does not exist" when absent.
    std::string AttributeText(const std::string& name);
    // Throws "Attribute does not exist" for an empty node.
    std::string Text() const;
    std::string TextOr(const std::string& fallback) const;
    // std::stod of the text, with the original platform's error texts.
    double Number() const;
    // False for an empty node, else whether the text is exactly this one.
    bool TextEquals(std::string_view text) const;
    // std::stoll of the text, cut to 32 bits; throws "Attribute does not exist" for an empty node.
    std::int32_t Integer() const;

    // Every attribute as name and value, in document order; none for an empty node.
    std::vector<std::pair<std::string_view, std::string_view>> AttributeList() const;
    // What the element holds, in document order: its child elements and its pieces of text
    // (character data and CDATA sections); nothing for an empty node.
    std::vector<XmlPiece> Content() const;

private:
    XmlElement* m_element = nullptr;
    std::unordered_map<std::string, XmlAttribute*> m_attributes;
};

// One piece of an element's content: a child element, or text when Element is empty.
struct XmlPiece {
    XmlNode Element;
    std::string_view Text;
};

// The pieces between the delimiters, empty pieces dropped; never an empty list.
std::vector<std::string> SplitText(const std::string& text, const std::string& delimiter);

// False for a null attribute, else whether its value is exactly the text.
bool AttributeEquals(const XmlAttribute* attribute, std::string_view text);
// "true" is true, anything else false; a null attribute throws "Attribute does not exist".
bool AttributeToBool(const XmlAttribute* attribute);

// std::stod and std::stoll as the original platform reports their failures.
double ToDouble(const std::string& text);
long long ToInt64(const std::string& text);

// Text that is not well-formed XML, with the parser's message.
class XmlParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What is checked besides the limits: what the parser refuses, or well-formedness (XML 1.0
// with namespaces, read without recursion; several root elements, or none, are allowed).
enum class XmlCheck { Parser, WellFormed };

// A parsed document with the writable buffer it points into. The text is checked against
// the reader's limits before the parser (which recurses) sees it (XmlLimitError); a DTD is
// skipped, never read; malformed text throws XmlParseError.
class XmlDocument {
public:
    XmlDocument(std::string_view text, const XmlLimits& limits, XmlCheck check = XmlCheck::Parser);
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // The first child node of the document wrapped as a node (empty when there is none).
    XmlNode Root() const;
    // The document itself, whose children are the top-level nodes.
    XmlNode Top() const;

private:
    std::vector<char> m_buffer;
    std::unique_ptr<rapidxml::xml_document<char>> m_document;
};

} // namespace Data::Xml
