/*
 * Reads and writes one cell by handing its column to its row; a write also marks the row modified.
 */
#include "ValueImpl.h"

namespace Data::impl {

bool ValueImpl::GetValue(Structures::_VARIANT* out, Core::IErrorCode** error) {
    return m_row->GetValue(m_column.GetRaw(), out, error);
}

bool ValueImpl::SetValue(const Structures::_VARIANT* value, Core::IErrorCode** error) {
    m_row->SetModified(true);
    return m_row->SetValue(m_column.GetRaw(), value, error);
}

} // namespace Data::impl
