#include "XmlDocumentImpl.h"

#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Data::impl {

namespace {

// Character classes of the parser's default mode.
bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool IsNodeNameChar(char c) {
    return !(IsSpace(c) || c == '/' || c == '>' || c == '?' || c == '\0');
}

bool IsAttributeNameChar(char c) {
    return !(IsSpace(c) || c == '/' || c == '<' || c == '>' || c == '=' || c == '?' || c == '!' || c == '\0');
}

void SkipSpace(const char*& p) {
    while (IsSpace(*p))
        ++p;
}

// Compares a prefix without reading past a terminator.
bool StartsWith(const char* p, std::string_view prefix) {
    for (char c : prefix) {
        if (*p != c)
            return false;
        ++p;
    }
    return true;
}

// Advances past the next occurrence of `end`; false at the end of the text.
bool SkipPast(const char*& p, std::string_view end) {
    while (!StartsWith(p, end)) {
        if (*p == '\0')
            return false;
        ++p;
    }
    p += end.size();
    return true;
}

// The parser descends one call level per open element, without a bound. This scan
// walks the zero-terminated text token by token exactly as the parser does, without
// recursion, and reports whether elements stay within the depth limit. Where the
// parser would stop with an error the scan reports false as well.
bool ElementDepthWithinLimit(const char* p) {
    if (StartsWith(p, "\xEF\xBB\xBF"))
        p += 3;
    std::size_t depth = 0;
    for (;;) {
        SkipSpace(p);
        if (*p == '\0')
            return depth == 0;
        if (*p != '<') {
            if (depth == 0)
                return false;
            // Character data runs to the next tag.
            while (*p != '<' && *p != '\0')
                ++p;
            if (*p == '\0')
                return false;
        }
        ++p;
        if (*p == '/') {
            if (depth == 0)
                return false;
            ++p;
            while (IsNodeNameChar(*p))
                ++p;
            SkipSpace(p);
            if (*p != '>')
                return false;
            ++p;
            --depth;
            continue;
        }
        if (*p == '?') {
            if (!SkipPast(++p, "?>"))
                return false;
            continue;
        }
        if (*p == '!') {
            if (StartsWith(p, "!--")) {
                p += 3;
                if (!SkipPast(p, "-->"))
                    return false;
            } else if (StartsWith(p, "![CDATA[")) {
                p += 8;
                if (!SkipPast(p, "]]>"))
                    return false;
            } else if (StartsWith(p, "!DOCTYPE") && IsSpace(p[8])) {
                p += 9;
                while (*p != '>') {
                    if (*p == '\0')
                        return false;
                    if (*p == '[') {
                        // Internal subset: brackets are matched by depth.
                        ++p;
                        std::size_t brackets = 1;
                        while (brackets > 0) {
                            if (*p == '\0')
                                return false;
                            if (*p == '[')
                                ++brackets;
                            else if (*p == ']')
                                --brackets;
                            ++p;
                        }
                    } else {
                        ++p;
                    }
                }
                ++p;
            } else {
                // Other declarations are skipped up to the next '>'.
                ++p;
                while (*p != '>') {
                    if (*p == '\0')
                        return false;
                    ++p;
                }
                ++p;
            }
            continue;
        }

        // An element: name, attributes, then '>' or "/>".
        const char* name = p;
        while (IsNodeNameChar(*p))
            ++p;
        if (p == name)
            return false;
        SkipSpace(p);
        while (IsAttributeNameChar(*p)) {
            ++p;
            while (IsAttributeNameChar(*p))
                ++p;
            SkipSpace(p);
            if (*p != '=')
                return false;
            ++p;
            SkipSpace(p);
            const char quote = *p;
            if (quote != '\'' && quote != '"')
                return false;
            ++p;
            while (*p != quote && *p != '\0')
                ++p;
            if (*p != quote)
                return false;
            ++p;
            SkipSpace(p);
        }
        if (*p == '>') {
            ++p;
            if (++depth > DocumentMaximumDepth)
                return false;
        } else if (p[0] == '/' && p[1] == '>') {
            p += 2;
        } else {
            return false;
        }
    }
}

// Parses a private, zero-terminated copy of the text; throws the parser's error. The
// default mode skips closing tag names unread, so a mismatched closing tag would pass:
// names are checked. The copy must outlive the document, whose nodes point into it.
void ParseXml(std::string_view text, std::vector<char>& buffer, rapidxml::xml_document<>& document) {
    buffer.assign(text.begin(), text.end());
    buffer.push_back('\0');
    if (!ElementDepthWithinLimit(buffer.data()))
        throw std::runtime_error("XML text is malformed or nested too deeply");
    document.parse<rapidxml::parse_validate_closing_tags>(buffer.data());
}

// The text parsed and printed back without indentation.
std::string PrintXml(std::string_view text) {
    std::vector<char> buffer;
    // The document holds a sizeable static pool: keep it off the stack.
    auto document = std::make_unique<rapidxml::xml_document<>>();
    ParseXml(text, buffer, *document);
    std::string printed;
    rapidxml::print(std::back_inserter(printed), *document, rapidxml::print_no_indenting);
    return printed;
}

} // namespace

void XmlDocumentImpl::SetText(const char* text, std::size_t length) {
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
        std::string mine = PrintXml(GetDocumentBytes(m_text.Get()));
        std::string theirs = PrintXml(GetDocumentBytes(otherText));
        return mine == theirs;
    } catch (...) {
        return false;
    }
}

} // namespace Data::impl
