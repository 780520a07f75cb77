#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ZR::Data::Sql {

// The text that replaces one ${KEY} placeholder of a template.
struct TemplateValue {
    std::string_view Key;
    std::string_view Text;
};

// Fills the ${KEY} placeholders of a statement template in one pass over the
// template: inserted text is never scanned again, so a name or value holding
// "${...}" stays as it is. A placeholder without a value is left unchanged.
std::string FillTemplate(std::string_view statement, std::initializer_list<TemplateValue> values);

// An unsigned number in decimal.
std::string DecimalText(std::uint64_t value);

} // namespace ZR::Data::Sql
