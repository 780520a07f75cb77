#include "XmlDocumentImpl.h"

#include "XmlWellFormedness.h"

#include <Data/Limits.h>

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Data::impl {

namespace {

// Parses a private, zero-terminated copy of the text; throws the parser's error. The
// parser is lenient (duplicate attributes, undefined entities, control characters,
// unbound prefixes and more pass) and recurses once per open element: the text is
// first checked to be well-formed and nested within the limit, without recursion.
// The copy must outlive the document, whose nodes point into it.
void ParseXml(std::string_view text, std::vector<char>& buffer, rapidxml::xml_document<>& document) {
    if (!IsWellFormedXml(text, DocumentMaximumDepth))
        throw std::runtime_error("XML text is not well-formed or nested too deeply");
    buffer.assign(text.begin(), text.end());
    buffer.push_back('\0');
    document.parse<rapidxml::parse_validate_closing_tags>(buffer.data());
}

void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            [[fallthrough]];
        default: out += c;
        }
    }
}

std::string_view NameOf(const rapidxml::xml_base<>& node) { return {node.name(), node.name_size()}; }
std::string_view ValueOf(const rapidxml::xml_base<>& node) { return {node.value(), node.value_size()}; }

// The information of an element: its name, its attributes in name order, and its
// content with adjacent text and CDATA sections joined into one text. Comments,
// processing instructions, declarations, indentation and quote style are no part
// of it. Depth is bounded by the well-formedness check.
void AppendCanonical(std::string& out, const rapidxml::xml_node<>& element) {
    out += '<';
    out += NameOf(element);
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    for (const rapidxml::xml_attribute<>* a = element.first_attribute(); a != nullptr; a = a->next_attribute())
        attributes.emplace_back(NameOf(*a), ValueOf(*a));
    std::sort(attributes.begin(), attributes.end());
    for (const auto& [name, value] : attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscaped(out, value, true);
        out += '"';
    }
    out += '>';
    for (const rapidxml::xml_node<>* child = element.first_node(); child != nullptr; child = child->next_sibling()) {
        switch (child->type()) {
        case rapidxml::node_data:
        case rapidxml::node_cdata: AppendEscaped(out, ValueOf(*child), false); break;
        case rapidxml::node_element: AppendCanonical(out, *child); break;
        default: break;
        }
    }
    out += "</";
    out += NameOf(element);
    out += '>';
}

// The text parsed and written in its canonical form.
std::string CanonicalXml(std::string_view text) {
    std::vector<char> buffer;
    // The document holds a sizeable static pool: keep it off the stack.
    auto document = std::make_unique<rapidxml::xml_document<>>();
    ParseXml(text, buffer, *document);
    std::string canonical;
    for (const rapidxml::xml_node<>* node = document->first_node(); node != nullptr; node = node->next_sibling())
        if (node->type() == rapidxml::node_element)
            AppendCanonical(canonical, *node);
    return canonical;
}

} // namespace

void XmlDocumentImpl::SetText(const char* text, std::size_t length) {
    if (static_cast<std::uint64_t>(length) > Limits::MaxXmlInputBytes)
        throw std::runtime_error("XML input is larger than the limit MaxXmlInputBytes (" +
                                 std::to_string(Limits::MaxXmlInputBytes) + " bytes)");
    StoreText(text, length);
    bool valid = false;
    try {
        std::vector<char> buffer;
        auto document = std::make_unique<rapidxml::xml_document<>>();
        ParseXml(std::string_view(length == 0 ? "" : text, length), buffer, *document);
        valid = true;
    } catch (...) {
        valid = false;
    }
    m_valid = valid;
}

bool XmlDocumentImpl::Equals(Data::Interfaces::IXmlDocument* other) {
    if (other == nullptr || !m_valid || !other->IsValid())
        return false;
    try {
        Data::Interfaces::IString* otherText = other->GetText();
        if (m_text.IsEmpty() || otherText == nullptr)
            return false;
        std::string mine = CanonicalXml(GetDocumentBytes(m_text.Get()));
        std::string theirs = CanonicalXml(GetDocumentBytes(otherText));
        return mine == theirs;
    } catch (...) {
        return false;
    }
}

} // namespace Data::impl
