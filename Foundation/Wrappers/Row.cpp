#include <Data/Row.h>

#include <Core/ErrorCode.h>

#include <cstring>
#include <stdexcept>

namespace Data {

namespace {

} // namespace

Variant Row::GetValue(const Column& column) const {
    Interfaces::IRow* row = m_row.operator->();
    Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return row->GetValue(column.GetInterface().GetRaw(), &value, error);
    });
    return value;
}

Variant Row::GetValue(const std::string& name) const {
    Interfaces::IRow* row = m_row.operator->();
    Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return row->GetValueByName(name.c_str(), &value, error); });
    return value;
}

Variant Row::GetValue(const std::string& name, const Variant& defaultValue) const {
    Variant value = GetValue(name);
    if (Structures::IsNullOrEmpty(value))
        return defaultValue;
    return value;
}

Variant Row::GetValueOr(const std::string& name, Variant defaultValue) const {
    return GetValue(name, defaultValue);
}

Variant Row::GetValueAt(std::int32_t index) const {
    Interfaces::IRow* row = m_row.operator->();
    Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return row->GetValueAt(index, &value, error); });
    return value;
}

bool Row::ValueEquals(const Column& column, Variant value) const {
    return m_row->ValueEquals(column.GetInterface().GetRaw(), &value);
}

const Row& Row::SetValue(const Column& column, const Structures::_VARIANT& value) const {
    Interfaces::IRow* row = m_row.operator->();
    Core::Ptr<Core::IErrorCode> error;
    // The row's own message is dropped: callers know this one text.
    if (!row->SetValue(column.GetInterface().GetRaw(), &value, error.GetAddressOf()) || error)
        throw std::runtime_error("Error while setting cell value");
    return *this;
}

} // namespace Data
