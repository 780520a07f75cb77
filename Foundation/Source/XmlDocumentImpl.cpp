#include "XmlDocumentImpl.h"

#include <Data/Limits.h>
#include <Data/Xml/XmlNode.h>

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

// A document value is read whole and must be well-formed, nested within the limit that
// printing and comparing parsed trees (which recurse) stand on.
constexpr Xml::XmlLimits DocumentLimits{Limits::MaxXmlInputBytes, DocumentMaximumDepth, "MaxXmlInputBytes",
                                        "DocumentMaximumDepth"};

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

// The information of an element: its name, its attributes in name order, and its
// content with adjacent text and CDATA sections joined into one text. Comments,
// processing instructions, declarations, indentation and quote style are no part
// of it. Depth is bounded by the well-formedness check.
void AppendCanonical(std::string& out, const Xml::XmlNode& element) {
    out += '<';
    out += element.Name();
    std::vector<std::pair<std::string_view, std::string_view>> attributes = element.AttributeList();
    std::sort(attributes.begin(), attributes.end());
    for (const auto& [name, value] : attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscaped(out, value, true);
        out += '"';
    }
    out += '>';
    for (const Xml::XmlPiece& piece : element.Content()) {
        if (piece.Element.IsEmpty())
            AppendEscaped(out, piece.Text, false);
        else
            AppendCanonical(out, piece.Element);
    }
    out += "</";
    out += element.Name();
    out += '>';
}

// The text parsed and written in its canonical form.
std::string CanonicalXml(std::string_view text) {
    const Xml::XmlDocument document(text, DocumentLimits, Xml::XmlCheck::WellFormed);
    std::string canonical;
    for (const Xml::XmlPiece& piece : document.Top().Content())
        if (!piece.Element.IsEmpty())
            AppendCanonical(canonical, piece.Element);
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
        const Xml::XmlDocument document(std::string_view(length == 0 ? "" : text, length), DocumentLimits,
                                        Xml::XmlCheck::WellFormed);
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
