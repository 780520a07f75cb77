#include "TableHeaderImpl.h"

#include "ObjectListImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>

#include <stdexcept>

namespace Data::impl {

namespace {

Core::Ptr<Interfaces::ISchema> NewSchema(const char* title, const char* description) {
    Structures::_UUID id{};
    if (!Data_NewUuid(&id))
        throw std::runtime_error("Cannot create a new identifier!");
    Core::Ptr<Interfaces::ISchema> schema;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSchema(&id, title, description, schema.GetAddressOf(), error);
    });
    if (!schema)
        Core::detail::ThrowNull(Core::TypeName<Interfaces::ISchema>());
    return schema;
}

} // namespace

TableHeaderImpl::TableHeaderImpl() {
    m_map.max_load_factor(1.0f);
    if (!Data_NewUuid(&m_uuid))
        throw std::runtime_error("Cannot create a new identifier!");
    m_schema = NewSchema("Undefined", "Undefined schema");
}

TableHeaderImpl::~TableHeaderImpl() {
    // A column kept by a caller must not reach this header any more.
    for (auto& column : m_columns)
        column->Detach();
}

ColumnImpl* TableHeaderImpl::Find(const std::string& name) const noexcept {
    auto found = m_map.find(name);
    return found != m_map.end() ? found->second.GetRaw() : nullptr;
}

Interfaces::IColumn* TableHeaderImpl::GetColumnAt(std::int32_t index, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Interfaces::IColumn* {
        if (index < 0 || static_cast<std::size_t>(index) >= m_columns.size())
            throw std::runtime_error(Core::StringFormat("Column index out of range [%d/%lld]!", index,
                                                        static_cast<long long>(m_columns.size())));
        return m_columns[static_cast<std::size_t>(index)].GetRaw();
    });
}

Interfaces::IColumn* TableHeaderImpl::GetColumn(const char* name) {
    return name != nullptr ? Find(name) : nullptr;
}

void TableHeaderImpl::GetColumns(Interfaces::IObjectList** out) {
    if (out == nullptr || *out != nullptr)
        return;
    auto list = Core::MakeObject<ObjectListImpl>();
    for (const auto& column : m_columns)
        list->Add(column.GetRaw());
    *out = list.Detach();
}

bool TableHeaderImpl::HasColumn(const char* name) {
    return name != nullptr && m_map.find(name) != m_map.end();
}

bool TableHeaderImpl::SetName(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        m_name = name;
        return true;
    });
}

void TableHeaderImpl::SetKeyColumnName(const char* name, Core::IErrorCode** error) {
    Core::CallBoundaryVoid(error, [&] { m_keyColumnName = name != nullptr ? name : ""; });
}

bool TableHeaderImpl::GetUuid(Structures::_UUID* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        *out = m_uuid;
        return true;
    });
}

bool TableHeaderImpl::SetUuid(const Structures::_UUID* id, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (id == nullptr)
            throw std::runtime_error("Uuid cannot be nullptr");
        m_uuid = *id;
        return true;
    });
}

bool TableHeaderImpl::GetSchema(Interfaces::ISchema** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (!m_schema)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::ISchema>());
        Core::Ptr<Interfaces::ISchema> copy;
        Core::CallChecked([&](Core::IErrorCode** cloneError) {
            return m_schema->Clone(copy.GetAddressOf(), cloneError);
        });
        Core::CheckOutPointer(out);
        copy.MoveTo(out);
        return true;
    });
}

bool TableHeaderImpl::SetSchema(Interfaces::ISchema* schema, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(schema);
        m_schema = schema;
        return true;
    });
}

bool TableHeaderImpl::CreateSchema(void* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto** schemaOut = static_cast<Interfaces::ISchema**>(out);
        Core::CheckOutPointer(schemaOut);
        Core::Ptr<Interfaces::ISchema> schema = NewSchema("New schema", "New schema description");
        for (const auto& column : m_columns) {
            const char* name = column->GetName();
            std::int32_t type = column->GetValueType();
            Core::CallChecked([&](Core::IErrorCode** e) {
                return schema->AddColumn(name, "Attribute Properties", name, type, "", "", e);
            });
            bool nullable = column->IsNullable();
            Core::CallChecked([&](Core::IErrorCode** e) { return schema->SetNullable(name, nullable, e); });
        }
        schema.MoveTo(schemaOut);
        return true;
    });
}

void TableHeaderImpl::InsertColumn(Core::Ptr<ColumnImpl> column, std::size_t position) {
    if (position > m_columns.size())
        position = m_columns.size();
    // The map entry first: if the list insert fails, the entry is taken back.
    const std::string name = column->Name();
    m_map.emplace(name, column);
    try {
        m_columns.insert(m_columns.begin() + static_cast<std::ptrdiff_t>(position), column);
    } catch (...) {
        m_map.erase(name);
        throw;
    }
    for (std::size_t i = position; i < m_columns.size(); ++i)
        m_columns[i]->SetIndex(static_cast<std::int32_t>(i));
}

void TableHeaderImpl::RemoveColumn(std::size_t position) {
    if (position >= m_columns.size())
        return;
    Core::Ptr<ColumnImpl> column = m_columns[position];
    m_columns.erase(m_columns.begin() + static_cast<std::ptrdiff_t>(position));
    m_map.erase(column->Name());
    for (std::size_t i = position; i < m_columns.size(); ++i)
        m_columns[i]->SetIndex(static_cast<std::int32_t>(i));
    column->Detach();
}

void TableHeaderImpl::Rename(ColumnImpl* column, const std::string& newName) {
    std::string oldName = column->Name();
    std::string stored = newName;
    m_map.emplace(newName, Core::Ptr<ColumnImpl>(column));
    column->SetNameUnchecked(std::move(stored));
    m_map.erase(oldName);
}

void TableHeaderImpl::ClearColumns() noexcept {
    for (auto& column : m_columns)
        column->Detach();
    m_columns.clear();
    m_map.clear();
}

} // namespace Data::impl
