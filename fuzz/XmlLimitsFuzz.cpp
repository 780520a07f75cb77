// The limits check before the XML parser: it counts nesting as the parser will meet the
// text, whatever declarations, comments, CDATA sections and processing instructions hold.
// For a text the parser reads, the parser's recursion lies between the depth of the
// elements that hold something and the depth of all elements, and the check must agree.
#include "FuzzSupport.h"

#include <Data/Xml/XmlNode.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr Data::Xml::XmlLimits Wide{std::size_t{1} << 20, std::size_t{1} << 20, "B", "D"};

bool Refused(std::string_view text, std::size_t depth) {
    Data::Xml::XmlLimits limits = Wide;
    limits.MaxDepth = depth;
    try {
        Data::Xml::CheckXmlLimits(text, limits);
        return false;
    } catch (const Data::Xml::XmlLimitError& e) {
        return e.Which == Data::Xml::XmlLimitError::Kind::Depth;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = Fuzz::Text(data, size);
    std::size_t all = 0;
    std::size_t holding = 0;
    try {
        const Data::Xml::XmlDocument document(text, Wide);
        // Without recursion: each element with its depth among all and among those that hold nodes.
        std::vector<std::pair<Data::Xml::XmlNode, std::pair<std::size_t, std::size_t>>> pending;
        for (const Data::Xml::XmlNode& root : document.Top().Children("*"))
            pending.push_back({root, {1, 0}});
        while (!pending.empty()) {
            const auto [node, depths] = pending.back();
            pending.pop_back();
            const bool holds = !node.Content().empty();
            all = std::max(all, depths.first);
            holding = std::max(holding, depths.second + (holds ? 1 : 0));
            for (const Data::Xml::XmlNode& child : node.Children("*"))
                pending.push_back({child, {depths.first + 1, depths.second + 1}});
        }
    } catch (const std::exception&) {
        return 0;
    }
    Fuzz::Check(!Refused(text, all), "a parsed text is not refused at the depth of its tree");
    if (holding > 0)
        Fuzz::Check(Refused(text, holding - 1), "a parsed text is refused below the depth of its filled elements");
    return 0;
}
