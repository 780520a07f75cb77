// The tags of a feature and the style rules matched against them.
#include <ZR/Renderers/VectorTiles/VectorTiles.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantDictionary.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace ZR::Spatial::Vector::impl {

// Returns the key's position, or the number of entries when it is absent; callers compare against
// the size.
std::size_t TagMap::IndexOf(const std::string& key) const {
    // Small maps are scanned, as m_index stays empty until Set passes IndexedFrom. Both must use
    // the same threshold, or keys would be missed here.
    if (m_entries.size() > IndexedFrom) {
        auto found = m_index.find(key);
        return found == m_index.end() ? m_entries.size() : found->second;
    }
    std::size_t i = 0;
    while (i < m_entries.size() && m_entries[i].first != key)
        ++i;
    return i;
}

void TagMap::Set(const std::string& key, ::Data::Variant value) {
    const std::size_t i = IndexOf(key);
    if (i < m_entries.size()) {
        // A replaced value keeps its position, so positions taken earlier by DecodeLayer stay
        // valid.
        m_entries[i].second = std::move(value);
        return;
    }
    m_entries.emplace_back(key, std::move(value));
    // The entry that crosses the threshold indexes all entries so far, itself included; each later
    // one adds only itself.
    if (m_entries.size() == IndexedFrom + 1) {
        for (std::size_t e = 0; e < m_entries.size(); ++e)
            m_index.emplace(m_entries[e].first, e);
    } else if (m_entries.size() > IndexedFrom + 1) {
        m_index.emplace(key, m_entries.size() - 1);
    }
}

// The pointer leads into the entry vector, so a later Set that adds a key may invalidate it.
const ::Data::Variant* TagMap::Find(const std::string& key) const {
    const std::size_t i = IndexOf(key);
    return i < m_entries.size() ? &m_entries[i].second : nullptr;
}

void VectorTileStyle::AddRule(const std::string& sourceLayer, Core::Ptr<ZR::Data::impl::FilterImpl> filter,
                              const Structures::_STYLE& style, std::vector<LevelWidth> widthStops,
                              std::vector<LevelColour> lineColourStops, std::vector<LevelColour> fillColourStops) {
    // Ids are 32-bit, so the count is stopped before the casts below could overflow.
    if (ruleCount >= INT32_MAX)
        throw std::length_error("Too many vector tile style rules");
    auto& rules = rulesBySourceLayer[sourceLayer];
    // A layer's ids are its base plus the rule's place, so a layer's rules take ids in a row
    // only when they are added together; later rules of a layer continue after its first.
    baseIndexBySourceLayer.try_emplace(sourceLayer, static_cast<std::int32_t>(ruleCount));
    VectorTileStyleRule rule;
    rule.filter = std::move(filter);
    rule.style = style;
    rule.widthStops = std::move(widthStops);
    rule.lineColourStops = std::move(lineColourStops);
    rule.fillColourStops = std::move(fillColourStops);
    rules.push_back(std::move(rule));
    ++ruleCount;
}

std::optional<VectorTileStyle::Match_> VectorTileStyle::Match(const std::string& name, const TagMap& tags) const {
    std::int32_t ruleId = 0;
    const VectorTileStyleRule* rule = MatchRule(name, tags, ruleId);
    if (rule == nullptr)
        return std::nullopt;
    return Match_{rule->style, ruleId};
}

// The first accepting rule wins, so the order of AddRule calls is the priority. ruleId is written
// only on a match, and the pointer holds only while the layer's rules are not added to.
const VectorTileStyleRule* VectorTileStyle::MatchRule(const std::string& name, const TagMap& tags,
                                                      std::int32_t& ruleId) const {
    auto found = rulesBySourceLayer.find(name);
    if (found == rulesBySourceLayer.end())
        return nullptr;
    const std::int32_t base = baseIndexBySourceLayer.at(name);
    Core::Ptr<::Data::Interfaces::IVariantDictionary> dictionary;
    for (std::size_t i = 0; i < found->second.size(); ++i) {
        const VectorTileStyleRule& rule = found->second[i];
        // Such a rule never looks at the tags, which lets DecodeLayer pass an empty map when no
        // rule or label needs them.
        bool accepted = !rule.filter || rule.filter->PassesEverything();
        if (!accepted) {
            // Built at the first filter that needs it and reused for the remaining rules of this
            // call.
            if (!dictionary) {
                Core::CallChecked([&](Core::IErrorCode** error) {
                    return Data_CreateVariantDictionary(dictionary.GetAddressOf(), error);
                });
                for (const auto& [key, value] : tags.Entries()) {
                    const ::Data::Variant text = ::Data::Variant::FromString(key);
                    Core::CallChecked([&](Core::IErrorCode** error) { return dictionary->Add(&text, &value, error); });
                }
            }
            accepted = Core::CallChecked(
                [&](Core::IErrorCode** error) { return rule.filter->Evaluate(dictionary.GetRaw(), error); });
        }
        if (accepted) {
            // With two rules for "road" added first and then one for "water", the bases are 0 and
            // 2, so the ids are 0, 1 and 2. DecodeLayer adds z times the rule count, which keeps
            // levels apart: at z 2 they become 6, 7 and 8.
            ruleId = base + static_cast<std::int32_t>(i);
            return &rule;
        }
    }
    return nullptr;
}

void VectorTileStyle::ApplyLevelStops(std::int32_t level) {
    // Takes the first stop strictly below the level, else the last one, so stops listed from high
    // to low give the nearest lower stop. With stops 12, 8 and 4, level 10 takes 8, level 8 takes
    // 4, and level 3 falls back to 4. back() needs a non-empty list, hence the tests below.
    auto choose = [level](const auto& stops) {
        for (const auto& stop : stops)
            if (stop.level < level)
                return &stop;
        return &stops.back();
    };
    for (auto& [name, rules] : rulesBySourceLayer) {
        for (VectorTileStyleRule& rule : rules) {
            // A rule without stops of a kind keeps the value its style was added with.
            if (!rule.widthStops.empty())
                rule.style.Symbols[Structures::_STYLE::Outline].Size =
                    std::clamp(choose(rule.widthStops)->width, 0.0f, 6.0f);
            if (!rule.lineColourStops.empty()) {
                const auto& c = choose(rule.lineColourStops)->colour;
                // Line colour and width both go to the Outline symbol; only the fill stops touch
                // Fill.
                rule.style.Symbols[Structures::_STYLE::Outline].Color = {c[0], c[1], c[2], c[3]};
            }
            if (!rule.fillColourStops.empty()) {
                const auto& c = choose(rule.fillColourStops)->colour;
                rule.style.Symbols[Structures::_STYLE::Fill].Color = {c[0], c[1], c[2], c[3]};
            }
        }
    }
}

} // namespace ZR::Spatial::Vector::impl
