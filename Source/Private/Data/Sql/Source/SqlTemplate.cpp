/*
 * Builds statement text by copying the template's literal stretches and the replacements in turn,
 * and formats unsigned numbers independently of locale.
 */
#include <ZR/Data/Sql/SqlTemplate.h>

#include <charconv>

namespace ZR::Data::Sql {

std::string FillTemplate(std::string_view statement, std::initializer_list<TemplateValue> values) {
    std::string text;
    text.reserve(statement.size());
    std::size_t position = 0;
    while (position < statement.size()) {
        const std::size_t start = statement.find("${", position);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = statement.find('}', start + 2);
        // An unclosed "${" ends the scan; the tail append below then copies it literally.
        if (end == std::string_view::npos)
            break;
        const std::string_view key = statement.substr(start + 2, end - start - 2);
        const TemplateValue* match = nullptr;
        for (const TemplateValue& value : values)
            if (value.Key == key) {
                // The first entry wins when a key is given twice.
                match = &value;
                break;
            }
        text.append(statement.substr(position, start - position));
        if (match != nullptr)
            text.append(match->Text);
        else
            text.append(statement.substr(start, end + 1 - start));
        // Resumes after the brace: in "a${K}b", start is 1, end is 4 and position becomes 5, at
        // "b".
        position = end + 1;
    }
    if (position < statement.size())
        text.append(statement.substr(position));
    return text;
}

std::string DecimalText(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace ZR::Data::Sql
