/*
 * Checks XML text against byte, depth and memory limits, parses it with rapidxml, and reads the
 * resulting tree through slash-separated paths, attributes and number conversions. The XmlDocument
 * constructor runs the limit check first, then the optional well-formedness check, and then parses
 * its own copy of the text in place; since the parser recurses, the depth must be bounded before
 * it starts. Nodes, attribute pointers and string views refer to that document and its buffer and
 * are valid while it lives, whereas functions returning std::string hand out copies.
 */
#include <Data/Xml/XmlNode.h>

#include "XmlWellFormedness.h"

#include <rapidxml/rapidxml.hpp>

#include <Core/MemoryBound.h>
#include <Core/SplitText.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace Data::Xml {

namespace {

[[noreturn]] void ThrowMissing() { throw std::runtime_error("Attribute does not exist"); }

// Empty steps are dropped, so "/a//b/" gives "a" and "b". A path without any step, such as "" or
// "/", is kept whole as one step and compared as a name; it does not stand for the starting node.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // When no slash is left, end becomes path.size() and start moves one past it, which ends the
    // loop; hence the test is <= and not <.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (components.empty())
        components.push_back(path);
    return components;
}

// Changes ASCII letters alone, whatever the locale; bytes of multi-byte UTF-8 characters stay as
// they are, so accented letters still differ by case.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The optional prefix is removed from the element's name but not from the step. With the prefix
// "wfs:", the step "Name" matches both "wfs:Name" and "Name", while the step "wfs:Name" matches
// neither. The prefix itself is compared with regard to case, even when the rest is not.
bool NameMatches(const XmlElement* element, std::string_view name, const NameRule& rule) {
    std::string_view actual(element->name(), element->name_size());
    if (!rule.OptionalPrefix.empty() && actual.starts_with(rule.OptionalPrefix))
        actual.remove_prefix(rule.OptionalPrefix.size());
    if (actual.size() != name.size())
        return false;
    if (rule.CaseSensitive)
        return actual == name;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (Upper(actual[i]) != Upper(name[i]))
            return false;
    return true;
}

// The parent must not be null; Child tests this before each step.
XmlElement* FirstChildElement(const XmlElement* parent, std::string_view name, const NameRule& rule) {
    for (XmlElement* child = parent->first_node(); child != nullptr; child = child->next_sibling()) {
        // Text and CDATA sections are siblings of the elements in the tree, so they have to be
        // passed over even for "*".
        if (child->type() != rapidxml::node_element)
            continue;
        if (name == "*" || NameMatches(child, name, rule))
            return child;
    }
    return nullptr;
}

} // namespace

std::string XmlNode::Name() const {
    if (m_element == nullptr)
        return {};
    return std::string(m_element->name(), m_element->name_size());
}

XmlNode XmlNode::Child(std::string_view path, bool caseSensitive) const {
    return Child(path, NameRule{caseSensitive, {}});
}

// Takes the first match at each step and does not go back: for "a/b", when the first a holds no b
// but a second a does, the result is empty, while Children finds that b. An empty node gives an
// empty node, so calls can be chained without tests in between.
XmlNode XmlNode::Child(std::string_view path, const NameRule& rule) const {
    XmlElement* current = m_element;
    for (std::string_view component : SplitPath(path)) {
        if (current == nullptr)
            break;
        current = FirstChildElement(current, component, rule);
    }
    return XmlNode(current);
}

std::vector<XmlNode> XmlNode::Children(std::string_view path, bool caseSensitive) const {
    return Children(path, NameRule{caseSensitive, {}});
}

std::vector<XmlNode> XmlNode::Children(std::string_view path, const NameRule& rule) const {
    std::vector<XmlNode> result;
    if (m_element == nullptr)
        return result;
    // Holds every element matched at the current level. Parents are visited in order and their
    // children appended in order, so document order carries over from level to level.
    std::vector<XmlElement*> current{m_element};
    for (std::string_view component : SplitPath(path)) {
        std::vector<XmlElement*> next;
        for (XmlElement* element : current)
            for (XmlElement* child = element->first_node(); child != nullptr; child = child->next_sibling())
                if (child->type() == rapidxml::node_element &&
                    (component == "*" || NameMatches(child, component, rule)))
                    next.push_back(child);
        current = std::move(next);
        if (current.empty())
            break;
    }
    result.reserve(current.size());
    for (XmlElement* element : current)
        result.emplace_back(element);
    return result;
}

XmlAttribute* XmlNode::Attribute(const std::string& name) {
    if (m_element == nullptr)
        return nullptr;
    // The index is built on the first lookup and not refreshed afterwards. Later duplicates
    // overwrite earlier ones. Because lookups change the node, threads sharing one need their own
    // locking.
    if (m_attributes.empty())
        for (XmlAttribute* attribute = m_element->first_attribute(); attribute != nullptr;
             attribute = attribute->next_attribute())
            m_attributes[std::string(attribute->name(), attribute->name_size())] = attribute;
    // An unknown name is stored with a null pointer. This also makes the index of an element
    // without attributes non-empty, so the scan above is not repeated.
    auto [found, inserted] = m_attributes.try_emplace(name, nullptr);
    (void)inserted;
    return found->second;
}

// Scans the element instead of using the index, which keeps it const and makes the first duplicate
// win: for a="1" a="2" it gives "1", where AttributeText gives "2".
std::optional<std::string> XmlNode::FirstAttributeText(std::string_view name) const {
    if (m_element == nullptr)
        return std::nullopt;
    for (const XmlAttribute* attribute = m_element->first_attribute(); attribute != nullptr;
         attribute = attribute->next_attribute())
        if (std::string_view(attribute->name(), attribute->name_size()) == name)
            return std::string(attribute->value(), attribute->value_size());
    return std::nullopt;
}

std::string XmlNode::AttributeText(const std::string& name) {
    XmlAttribute* attribute = Attribute(name);
    if (attribute == nullptr)
        ThrowMissing();
    return std::string(attribute->value(), attribute->value_size());
}

// rapidxml gives an element the value of its first text node, so <a>x<b/>y</a> reads as "x";
// Content yields all the pieces. An element without text gives an empty string, not an exception.
std::string XmlNode::Text() const {
    if (m_element == nullptr)
        ThrowMissing();
    return std::string(m_element->value(), m_element->value_size());
}

// The fallback stands in for a missing element, not for an empty one: <a/> still gives "".
std::string XmlNode::TextOr(const std::string& fallback) const {
    if (m_element == nullptr)
        return fallback;
    return std::string(m_element->value(), m_element->value_size());
}

double XmlNode::Number() const { return ToDouble(Text()); }

bool XmlNode::TextEquals(std::string_view text) const {
    if (m_element == nullptr)
        return false;
    return std::string_view(m_element->value(), m_element->value_size()) == text;
}

// The cast keeps the low 32 bits: 4294967297 becomes 1 and 2147483648 becomes -2147483648. Only
// values beyond 64 bits are reported as out of range.
std::int32_t XmlNode::Integer() const { return static_cast<std::int32_t>(ToInt64(Text())); }

// The views point into the document's buffer without copying, and duplicate names are all listed.
std::vector<std::pair<std::string_view, std::string_view>> XmlNode::AttributeList() const {
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    if (m_element == nullptr)
        return attributes;
    for (const XmlAttribute* a = m_element->first_attribute(); a != nullptr; a = a->next_attribute())
        attributes.emplace_back(std::string_view(a->name(), a->name_size()),
                                std::string_view(a->value(), a->value_size()));
    return attributes;
}

std::vector<XmlPiece> XmlNode::Content() const {
    std::vector<XmlPiece> pieces;
    if (m_element == nullptr)
        return pieces;
    for (XmlElement* child = m_element->first_node(); child != nullptr; child = child->next_sibling()) {
        switch (child->type()) {
        case rapidxml::node_element: pieces.push_back({XmlNode(child), {}}); break;
        case rapidxml::node_data:
        case rapidxml::node_cdata:
            // A text piece carries an empty node, so Element.IsEmpty() tells the two kinds apart
            // even when the text is empty.
            pieces.push_back({XmlNode(), std::string_view(child->value(), child->value_size())});
            break;
        default: break;
        }
    }
    return pieces;
}

bool AttributeEquals(const XmlAttribute* attribute, std::string_view text) {
    if (attribute == nullptr)
        return false;
    return std::string_view(attribute->value(), attribute->value_size()) == text;
}

bool AttributeToBool(const XmlAttribute* attribute) {
    if (attribute == nullptr)
        ThrowMissing();
    return std::string_view(attribute->value(), attribute->value_size()) == "true";
}

// Leading white space is skipped and anything after the number ignored, so "12.5abc" gives 12.5.
// The decimal point follows the C locale in force.
double ToDouble(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod does not clear errno on success, so an ERANGE left by an earlier call would otherwise
    // be taken for this one's.
    errno = 0;
    const double value = std::strtod(begin, &end);
    // An unmoved end pointer means no digits were read, as for "" or "abc"; the returned 0 alone
    // could not be told from a real zero.
    if (end == begin)
        throw std::invalid_argument("invalid stod argument");
    if (errno == ERANGE)
        throw std::out_of_range("stod argument out of range");
    return value;
}

// The base is fixed at 10: "010" gives 10, and "0x10" gives 0 because reading stops at the x.
// Likewise "3.9" gives 3, and 9223372036854775808 throws std::out_of_range.
long long ToInt64(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin)
        throw std::invalid_argument("invalid stoll argument");
    if (errno == ERANGE)
        throw std::out_of_range("stoll argument out of range");
    return value;
}

std::vector<std::string> SplitText(const std::string& text, const std::string& delimiter) {
    return Core::SplitNonEmpty(text, delimiter);
}

namespace {

// What the parser will build of a text: how deep its elements nest, and how many nodes
// and attributes it makes.
struct XmlShape {
    // Counts self-closing elements too. The depth is not stored, as the walk itself throws when it
    // goes too deep.
    std::size_t elements = 0;
    std::size_t texts = 0;
    std::size_t attributes = 0;
};

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The characters the parser takes into an element's name, and into an attribute's name.
bool IsElementNameChar(char c) { return !IsXmlSpace(c) && c != '/' && c != '>' && c != '?' && c != '\0'; }
bool IsAttributeNameChar(char c) { return IsElementNameChar(c) && c != '<' && c != '=' && c != '!'; }

// Walks the text step by step as the parser (default flags) does, without recursion: a
// declaration ends at its first '>' unless it is "<!DOCTYPE" and white space, whose
// bracketed subset is skipped with its brackets counted; comments, processing instructions
// and CDATA sections end at the first "-->", "?>" and "]]>". Where the parser would stop
// with an error, the walk stops too; the parser reads nothing after a NUL.
XmlShape WalkAsTheParser(std::string_view text, std::size_t maxDepth, const XmlLimits& limits) {
    text = text.substr(0, text.find('\0'));
    const std::size_t n = text.size();
    // Gives NUL past the end, so looking ahead needs no bounds test. The text was cut at its first
    // NUL, so this value can mean nothing but the end.
    const auto at = [&](std::size_t k) { return k < n ? text[k] : '\0'; };
    // substr throws when k lies beyond the end; callers pass 0 or a position where '!' was just
    // seen.
    const auto startsWith = [&](std::size_t k, std::string_view word) { return text.substr(k, word.size()) == word; };
    XmlShape shape;
    std::size_t depth = 0;
    // A leading UTF-8 byte order mark is passed over.
    std::size_t p = startsWith(0, "\xEF\xBB\xBF") ? 3 : 0;
    const auto skip = [&](auto&& accepts) {
        while (p < n && accepts(text[p]))
            ++p;
    };
    // Past the end marker, or false when the text ends first.
    const auto skipPast = [&](std::string_view marker) {
        const std::size_t found = text.find(marker, p);
        if (found == std::string_view::npos)
            return false;
        p = found + marker.size();
        return true;
    };
    // Each pass handles one piece of markup or text and either returns or moves p forward, so the
    // walk ends. depth is the number of elements open at p. An early return keeps the counts
    // reached so far, and the error itself is left to the parser.
    for (;;) {
        skip(IsXmlSpace);
        if (p >= n)
            return shape; // the end of the document, or of an element's content, where the parser fails
        if (text[p] != '<') {
            if (depth == 0)
                return shape; // the parser expects '<'
            // Leading white space is already skipped, so the blanks between two tags are not
            // counted as text.
            ++shape.texts;    // text up to the next markup
            p = text.find('<', p);
            if (p == std::string_view::npos)
                return shape;
            continue;
        }
        ++p;
        // The depth test keeps the counter from dropping below zero. A "</" outside any element
        // falls through to the element branch, finds an empty name and ends the walk. The closing
        // name is not compared with the opening one.
        if (depth > 0 && at(p) == '/') {
            p += 1;
            skip(IsElementNameChar);
            skip(IsXmlSpace);
            if (at(p) != '>')
                return shape;
            ++p;
            --depth;
            continue;
        }
        if (at(p) == '?') {
            ++p; // "<?>" does not end itself
            if (!skipPast("?>"))
                return shape;
        } else if (at(p) == '!') {
            if (startsWith(p, "!--")) {
                // Moving past the opening dashes first keeps "<!-->" from closing itself.
                p += 3;
                if (!skipPast("-->"))
                    return shape;
            } else if (startsWith(p, "![CDATA[")) {
                p += 8;
                ++shape.texts; // a node wherever it stands
                if (!skipPast("]]>"))
                    return shape;
            } else if (startsWith(p, "!DOCTYPE") && IsXmlSpace(at(p + 8))) {
                p += 9;
                // A '>' inside the brackets does not end the declaration: in <!DOCTYPE a [<!ENTITY
                // b "c">]> the last one does.
                while (at(p) != '>') {
                    if (p >= n)
                        return shape;
                    if (text[p++] != '[')
                        continue;
                    // Starts just after the opening bracket. The increment also runs for the
                    // matching ']', which leaves p right behind it.
                    for (std::size_t brackets = 1; brackets > 0; ++p) {
                        if (p >= n)
                            return shape;
                        if (text[p] == '[')
                            ++brackets;
                        else if (text[p] == ']')
                            --brackets;
                    }
                }
                ++p;
            } else {
                p = text.find('>', p + 1);
                if (p == std::string_view::npos)
                    return shape;
                ++p;
            }
        } else {
            const std::size_t name = p;
            skip(IsElementNameChar);
            if (p == name)
                return shape;
            // Counted before the attributes are read, so an element whose tag breaks off later is
            // still included.
            ++shape.elements;
            skip(IsXmlSpace);
            while (p < n && IsAttributeNameChar(text[p])) {
                skip(IsAttributeNameChar);
                ++shape.attributes;
                skip(IsXmlSpace);
                if (at(p) != '=')
                    return shape;
                ++p;
                skip(IsXmlSpace);
                const char quote = at(p);
                if (quote != '"' && quote != '\'')
                    return shape;
                // Searches for the same quote that opened the value, so a '>' or the other kind of
                // quote inside, as in a="x>y", does not end it.
                p = text.find(quote, p + 1);
                if (p == std::string_view::npos)
                    return shape;
                ++p;
                skip(IsXmlSpace);
            }
            // A self-closing element opens no level: with a limit of 2, <a><b><c/></b></a> passes,
            // while <a><b><c></c></b></a> throws at c.
            if (at(p) == '/') {
                if (at(p + 1) != '>')
                    return shape;
                p += 2;
            } else if (at(p) == '>') {
                ++p;
                if (++depth > maxDepth)
                    throw XmlLimitError(XmlLimitError::Kind::Depth, maxDepth,
                                        "The XML document nests deeper than the limit " +
                                            std::string(limits.DepthName) + " (" + std::to_string(maxDepth) +
                                            " levels)");
            } else {
                return shape;
            }
        }
    }
}

} // namespace

void CheckXmlLimits(std::string_view text, const XmlLimits& limits) {
    // The cheapest test comes first, so an oversized text is refused without being walked.
    if (text.size() > limits.MaxBytes)
        throw XmlLimitError(XmlLimitError::Kind::Bytes, limits.MaxBytes,
                            "The XML document exceeds the limit " + std::string(limits.BytesName) + " (" +
                                std::to_string(limits.MaxBytes) + " bytes)");
    // Counted as the parser, which recurses once per open element, will meet the text.
    const XmlShape shape = WalkAsTheParser(text, limits.MaxDepth, limits);
    // For example, <a b="c">d</a> has one element, one text and one attribute: 14 bytes plus the
    // terminator, the document object, two nodes and one attribute record.
    const std::size_t elements = shape.elements;
    const std::size_t texts = shape.texts;
    const std::size_t attributes = shape.attributes;
    // The parser's copy of the text (which names and values point into), the document with its
    // first block of nodes, one node per element, per text and per CDATA section in an
    // element, and one record per attribute.
    const long double memory = static_cast<long double>(text.size()) + 1 + sizeof(rapidxml::xml_document<char>) +
                               static_cast<long double>(elements + texts) * sizeof(rapidxml::xml_node<char>) +
                               static_cast<long double>(attributes) * sizeof(rapidxml::xml_attribute<char>);
    // The sum is floating-point, so large counts times record sizes cannot wrap around and slip
    // under the limit. An estimate equal to the limit passes.
    if (memory > static_cast<long double>(limits.MaxMemory))
        throw XmlLimitError(XmlLimitError::Kind::Memory, limits.MaxMemory,
                            "The XML document would take more memory than the limit " + std::string(limits.MemoryName) +
                                " (" + std::to_string(limits.MaxMemory) + " bytes)");
    // The share of the machine's memory holds every reader's limit too.
    const std::uint64_t machine = Core::MemoryBound(limits.MaxMemory);
    // Reached when the reader's own limit holds. The Kind is the same, but Limit and the message
    // carry the machine's figure.
    if (memory > static_cast<long double>(machine))
        throw XmlLimitError(XmlLimitError::Kind::Memory, static_cast<std::size_t>(machine),
                            "The XML document would take more memory than " + Core::MemoryBoundName() + " (" +
                                std::to_string(machine) + " bytes)");
}

// The text is copied, so the caller's view need not outlive the constructor.
XmlDocument::XmlDocument(std::string_view text, const XmlLimits& limits, XmlCheck check)
    : m_document(std::make_unique<rapidxml::xml_document<char>>()) {
    CheckXmlLimits(text, limits);
    // The parser is lenient (duplicate attributes, undefined entities, control characters,
    // unbound prefixes and more pass): a reader that needs well-formed text asks for the check.
    if (check == XmlCheck::WellFormed && !IsWellFormedXml(text, limits.MaxDepth))
        throw XmlParseError("The XML document is not well-formed");
    // rapidxml parses in place, writing terminators and decoded entities into a zero-terminated
    // buffer. The buffer must be complete before parsing and must not be resized later, since the
    // tree points into it.
    m_buffer.assign(text.begin(), text.end());
    m_buffer.push_back('\0');
    // Default flags: entities decoded, DOCTYPE skipped without reading it.
    try {
        // The flags are template arguments, hence two calls. The first also makes the parser
        // compare closing names with opening ones.
        if (check == XmlCheck::WellFormed)
            m_document->parse<rapidxml::parse_validate_closing_tags>(m_buffer.data());
        else
            m_document->parse<rapidxml::parse_default>(m_buffer.data());
    } catch (const rapidxml::parse_error& e) {
        // Translated so that callers can catch the failure without including rapidxml.
        throw XmlParseError(e.what());
    }
}

// Defined here because the header only declares xml_document, and unique_ptr needs the complete
// type to delete it.
XmlDocument::~XmlDocument() = default;

XmlNode XmlDocument::Root() const { return XmlNode(m_document->first_node()); }

// The document is itself a rapidxml node, so paths from here start with the root element's name:
// Top().Child("a/b") reaches what Root().Child("b") does when a is the root.
XmlNode XmlDocument::Top() const { return XmlNode(m_document.get()); }

} // namespace Data::Xml
