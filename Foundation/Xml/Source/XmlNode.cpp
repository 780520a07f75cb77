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

std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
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

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

XmlElement* FirstChildElement(const XmlElement* parent, std::string_view name, const NameRule& rule) {
    for (XmlElement* child = parent->first_node(); child != nullptr; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element)
            continue;
        if (name == "*" || NameMatches(child, name, rule))
            return child;
    }
    return nullptr;
}

std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    if (found == std::string_view::npos)
        return text.size();
    return found + end.size();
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
    if (m_attributes.empty())
        for (XmlAttribute* attribute = m_element->first_attribute(); attribute != nullptr;
             attribute = attribute->next_attribute())
            m_attributes[std::string(attribute->name(), attribute->name_size())] = attribute;
    auto [found, inserted] = m_attributes.try_emplace(name, nullptr);
    (void)inserted;
    return found->second;
}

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

std::string XmlNode::Text() const {
    if (m_element == nullptr)
        ThrowMissing();
    return std::string(m_element->value(), m_element->value_size());
}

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

std::int32_t XmlNode::Integer() const { return static_cast<std::int32_t>(ToInt64(Text())); }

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

double ToDouble(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (end == begin)
        throw std::invalid_argument("invalid stod argument");
    if (errno == ERANGE)
        throw std::out_of_range("stod argument out of range");
    return value;
}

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

void CheckXmlLimits(std::string_view text, const XmlLimits& limits) {
    const std::size_t maxDepth = limits.MaxDepth;
    if (text.size() > limits.MaxBytes)
        throw XmlLimitError(XmlLimitError::Kind::Bytes, limits.MaxBytes,
                            "The XML document exceeds the limit " + std::string(limits.BytesName) + " (" +
                                std::to_string(limits.MaxBytes) + " bytes)");
    // Counts open elements the way the parser will meet them; markup that holds no elements
    // (comments, CDATA, processing instructions, declarations) is skipped whole.
    std::size_t depth = 0;
    std::size_t elements = 0;
    std::size_t attributes = 0;
    std::size_t texts = 0;
    std::size_t i = 0;
    // Where the text since the last markup starts: inside an element, a run that holds more
    // than white space is a text node of its own, wherever it stands among the markup.
    std::size_t run = 0;
    auto countRun = [&](std::size_t end) {
        if (depth > 0 && text.substr(run, end - run).find_first_not_of(" \t\r\n") != std::string_view::npos)
            ++texts;
    };
    while ((i = text.find('<', i)) != std::string_view::npos) {
        countRun(i);
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            i = SkipPast(text, i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            // A CDATA section inside an element is a node.
            if (depth > 0)
                ++texts;
            i = SkipPast(text, i + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = SkipPast(text, i + 2, "?>");
        } else if (rest.starts_with("<!")) {
            // A declaration, possibly with an internal subset in brackets.
            std::size_t j = i + 2;
            int brackets = 0;
            while (j < text.size() && !(text[j] == '>' && brackets == 0)) {
                if (text[j] == '[')
                    ++brackets;
                else if (text[j] == ']' && brackets > 0)
                    --brackets;
                ++j;
            }
            i = j + 1;
        } else if (rest.starts_with("</")) {
            if (depth > 0)
                --depth;
            i = SkipPast(text, i + 2, ">");
        } else {
            std::size_t j = i + 1;
            char quote = 0;
            while (j < text.size()) {
                const char c = text[j];
                if (quote != 0) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    ++attributes;
                } else if (c == '>') {
                    break;
                }
                ++j;
            }
            ++elements;
            const bool selfClosing = j < text.size() && j > i + 1 && text[j - 1] == '/';
            if (!selfClosing && ++depth > maxDepth)
                throw XmlLimitError(XmlLimitError::Kind::Depth, maxDepth,
                                    "The XML document nests deeper than the limit " + std::string(limits.DepthName) +
                                        " (" + std::to_string(maxDepth) + " levels)");
            i = j + 1;
        }
        run = std::min(i, text.size());
    }
    // The parser's copy of the text (which names and values point into), the document with its
    // first block of nodes, one node per element, per text and per CDATA section in an
    // element, and one record per attribute.
    const long double memory = static_cast<long double>(text.size()) + 1 + sizeof(rapidxml::xml_document<char>) +
                               static_cast<long double>(elements + texts) * sizeof(rapidxml::xml_node<char>) +
                               static_cast<long double>(attributes) * sizeof(rapidxml::xml_attribute<char>);
    if (memory > static_cast<long double>(limits.MaxMemory))
        throw XmlLimitError(XmlLimitError::Kind::Memory, limits.MaxMemory,
                            "The XML document would take more memory than the limit " + std::string(limits.MemoryName) +
                                " (" + std::to_string(limits.MaxMemory) + " bytes)");
    // The share of the machine's memory holds every reader's limit too.
    const std::uint64_t machine = Core::MemoryBound(limits.MaxMemory);
    if (memory > static_cast<long double>(machine))
        throw XmlLimitError(XmlLimitError::Kind::Memory, static_cast<std::size_t>(machine),
                            "The XML document would take more memory than " + Core::MemoryBoundName() + " (" +
                                std::to_string(machine) + " bytes)");
}

XmlDocument::XmlDocument(std::string_view text, const XmlLimits& limits, XmlCheck check)
    : m_document(std::make_unique<rapidxml::xml_document<char>>()) {
    CheckXmlLimits(text, limits);
    // The parser is lenient (duplicate attributes, undefined entities, control characters,
    // unbound prefixes and more pass): a reader that needs well-formed text asks for the check.
    if (check == XmlCheck::WellFormed && !IsWellFormedXml(text, limits.MaxDepth))
        throw XmlParseError("The XML document is not well-formed");
    m_buffer.assign(text.begin(), text.end());
    m_buffer.push_back('\0');
    // Default flags: entities decoded, DOCTYPE skipped without reading it.
    try {
        if (check == XmlCheck::WellFormed)
            m_document->parse<rapidxml::parse_validate_closing_tags>(m_buffer.data());
        else
            m_document->parse<rapidxml::parse_default>(m_buffer.data());
    } catch (const rapidxml::parse_error& e) {
        throw XmlParseError(e.what());
    }
}

XmlDocument::~XmlDocument() = default;

XmlNode XmlDocument::Root() const { return XmlNode(m_document->first_node()); }

XmlNode XmlDocument::Top() const { return XmlNode(m_document.get()); }

} // namespace Data::Xml
