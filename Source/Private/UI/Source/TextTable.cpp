/*
 * Looks a key up in the table's current language and, when the key or its text in that language is
 * absent, returns the key in an altered spelling that still can be recognised.
 */
#include <ZR/UI/Components/TextTable.h>

#include <string_view>

namespace ZR::UI::Components {

std::string TextTable::Translate(const std::string& key) const {
    if (const auto entry = m_entries.find(key); entry != m_entries.end())
        if (const auto text = entry->second.find(m_language); text != entry->second.end())
            return text->second;
    return MarkMissing(key);
}

// Only ASCII letters are touched, so multi-byte UTF-8 in a key passes through whole. "Open" is
// lowered to "open" and then becomes "θpεn".
std::string TextTable::MarkMissing(const std::string& key) {
    std::string text = key;
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Each replacement continues after what it inserted, so no symbol is replaced again.
    const std::pair<char, std::string_view> replacements[] = {
        {'a', "\u03B1"}, {'e', "\u03B5"}, {'i', "1"}, {'o', "\u03B8"}, {'u', "\u2A42"}};
    for (const auto& [letter, symbol] : replacements) {
        std::string::size_type at = 0;
        while ((at = text.find(letter, at)) != std::string::npos) {
            text.replace(at, 1, symbol);
            at += symbol.size();
        }
    }
    return text;
}

} // namespace ZR::UI::Components
