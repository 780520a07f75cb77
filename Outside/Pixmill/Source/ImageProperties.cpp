#include "ImageProperties.h"

#include <cstring>
#include <string_view>

#include <rapidxml/rapidxml.hpp>

namespace Pixmill::impl {

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
}

// The document is flat; anything nested deeper than this is refused before parsing.
constexpr int MaxMetadataDepth = 8;

bool DepthWithin(const char* text, int limit) {
    int depth = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '<')
            continue;
        char next = p[1];
        if (next == '/') {
            --depth;
        } else if (next != '?' && next != '!') {
            const char* close = std::strchr(p, '>');
            if (close == nullptr)
                return false;
            if (close[-1] != '/' && ++depth > limit)
                return false;
        }
    }
    return true;
}

} // namespace

ImageProperties ImageProperties::ForWindow(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                           double scaleX, double scaleY) const {
    ImageProperties window = *this;
    window.width = w;
    window.height = h;
    window.externalWorldFile = false;
    if (transform)
        window.transform = transform->Window(x, y, scaleX, scaleY);
    return window;
}

std::vector<std::uint16_t> DefaultExtraSamples(std::int32_t samplesPerPixel) {
    if (samplesPerPixel == 4)
        return {2};
    if (samplesPerPixel == 2)
        return {0};
    if (samplesPerPixel > 4)
        return std::vector<std::uint16_t>(static_cast<std::size_t>(samplesPerPixel - 1), 0);
    return {};
}

std::string MetadataToXml(const std::vector<MetadataItem>& items) {
    if (items.empty())
        return std::string();
    std::string xml = "<GDALMetadata>\n";
    for (const auto& item : items) {
        xml += "  <Item name=\"";
        AppendEscaped(xml, item.name);
        xml += '"';
        if (item.sample >= 0)
            xml += " sample=\"" + std::to_string(item.sample) + '"';
        if (!item.role.empty()) {
            xml += " role=\"";
            AppendEscaped(xml, item.role);
            xml += '"';
        }
        xml += '>';
        AppendEscaped(xml, item.value);
        xml += "</Item>\n";
    }
    xml += "</GDALMetadata>\n";
    return xml;
}

bool MetadataFromXml(const char* text, std::vector<MetadataItem>& items) {
    items.clear();
    if (text == nullptr || *text == '\0')
        return true;
    if (!DepthWithin(text, MaxMetadataDepth))
        return false;
    std::vector<char> buffer(text, text + std::strlen(text) + 1);
    rapidxml::xml_document<> document;
    try {
        document.parse<0>(buffer.data());
    } catch (const rapidxml::parse_error&) {
        return false;
    }
    auto* root = document.first_node("GDALMetadata");
    if (root == nullptr)
        return false;
    for (auto* node = root->first_node("Item"); node != nullptr; node = node->next_sibling("Item")) {
        MetadataItem item;
        auto* name = node->first_attribute("name");
        if (name == nullptr)
            return false;
        item.name.assign(name->value(), name->value_size());
        if (auto* sample = node->first_attribute("sample")) {
            std::string digits(sample->value(), sample->value_size());
            if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos)
                return false;
            item.sample = std::stoi(digits);
        }
        if (auto* role = node->first_attribute("role"))
            item.role.assign(role->value(), role->value_size());
        item.value.assign(node->value(), node->value_size());
        items.push_back(std::move(item));
    }
    return true;
}

} // namespace Pixmill::impl
