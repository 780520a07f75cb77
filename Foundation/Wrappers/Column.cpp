/*
 * Forwards to a column interface, giving a null name as an empty string.
 */
#include <Data/Column.h>

namespace Data {

std::string Column::GetName() const {
    const char* name = m_column->GetName();
    return name != nullptr ? std::string(name) : std::string();
}

void Column::SetValueType(Structures::ValueType type) const {
    m_column->SetValueType(static_cast<std::int32_t>(type));
}

} // namespace Data
