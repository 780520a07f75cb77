#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Structures/ValueType.h>

#include <string>
#include <utility>

namespace Data {

// Value wrapper of a table column; copies share the column object.
class Column {
public:
    Column() noexcept = default;
    explicit Column(Core::Ptr<Interfaces::IColumn> column) noexcept : m_column(std::move(column)) {}

    const Core::Ptr<Interfaces::IColumn>& GetInterface() const noexcept { return m_column; }

    std::string GetName() const;
    void SetValueType(Structures::ValueType type) const;

private:
    Core::Ptr<Interfaces::IColumn> m_column;
};

} // namespace Data
