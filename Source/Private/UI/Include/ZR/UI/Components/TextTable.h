#pragma once

// The texts of a window in two languages ("sl", "en"), looked up by symbolic key. A key
// without a text in the table's language comes back marked, so missing texts stand out.

#include <string>
#include <unordered_map>

namespace ZR::UI::Components {

class TextTable {
public:
    using Texts = std::unordered_map<std::string, std::string>;

    explicit TextTable(std::string language) : m_language(std::move(language)) {}

    const std::string& GetLanguage() const noexcept { return m_language; }

    // entries[key][language] = text; a later assignment replaces the text.
    std::unordered_map<std::string, Texts>& Entries() noexcept { return m_entries; }
    const std::unordered_map<std::string, Texts>& Entries() const noexcept { return m_entries; }
    void Set(const std::string& key, const std::string& language, const std::string& text) {
        m_entries[key][language] = text;
    }

    // The key's text in the table's language, else MarkMissing(key).
    std::string Translate(const std::string& key) const;

    // The key with its ASCII letters lower-cased and a, e, i, o, u replaced by α, ε, 1, θ, ⩂.
    static std::string MarkMissing(const std::string& key);

private:
    std::string m_language;
    std::unordered_map<std::string, Texts> m_entries;
};

} // namespace ZR::UI::Components
