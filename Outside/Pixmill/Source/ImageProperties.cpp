/*
 * Builds and converts the descriptive data of an image: the properties of a window cut from it,
 * default extra samples and GDAL's metadata document. Writing and parsing that document mirror
 * each other, so items written by one function can be read back by the other. The parser reports
 * malformed input through its return value and does not throw for it.
 */
#include "ImageProperties.h"

#include "Limits.h"

#include <Data/Xml/XmlNode.h>

#include <memory>
#include <optional>
#include <string_view>

namespace Pixmill::impl {

namespace {

// Escapes in one pass over the input, so the ampersand of an entity just added is not escaped
// again. Apostrophes stay as they are because attributes are written in double quotes.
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

} // namespace

ImageProperties ImageProperties::ForWindow(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                           double scaleX, double scaleY) const {
    // Starts from a full copy, so whatever is not replaced below, such as metadata, palette and
    // no-data value, carries over to the window.
    ImageProperties window = *this;
    window.width = w;
    window.height = h;
    window.externalWorldFile = false;
    if (transform)
        window.transform = transform->Window(x, y, scaleX, scaleY);
    return window;
}

// Six samples give five zeros, which leaves one colour sample; one or three samples have no
// extras.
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
        // A negative sample means the whole image and is left out; the parser then keeps its
        // default of -1.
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
    // On failure the list may hold the items parsed before the bad one, so callers should use it
    // only when the result is true.
    items.clear();
    if (text == nullptr || *text == '\0')
        return true;
    std::unique_ptr<Data::Xml::XmlDocument> document;
    try {
        document = std::make_unique<Data::Xml::XmlDocument>(text, Limits::MetadataXml);
    } catch (const Data::Xml::XmlParseError&) {
        return false;
    } catch (const Data::Xml::XmlLimitError&) {
        return false;
    }
    const Data::Xml::XmlNode root = document->Top().Child("GDALMetadata");
    if (root.IsEmpty())
        return false;
    for (const Data::Xml::XmlNode& node : root.Children("Item")) {
        MetadataItem item;
        std::optional<std::string> name = node.FirstAttributeText("name");
        if (!name)
            return false;
        item.name = std::move(*name);
        if (std::optional<std::string> digits = node.FirstAttributeText("sample")) {
            // Digits only and at most four of them: a sign is refused, and the largest value,
            // 9999, cannot make stoi overflow.
            if (digits->empty() || digits->size() > 4 || digits->find_first_not_of("0123456789") != std::string::npos)
                return false;
            item.sample = std::stoi(*digits);
        }
        if (std::optional<std::string> role = node.FirstAttributeText("role"))
            item.role = std::move(*role);
        item.value = node.TextOr({});
        items.push_back(std::move(item));
    }
    return true;
}

} // namespace Pixmill::impl
