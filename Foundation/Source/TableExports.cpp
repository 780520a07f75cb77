#include "TableImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/ExportsPackedRows.h>
#include <Data/ExportsTables.h>

#include <stdexcept>

ZR_EXPORT bool Data_CreateTable(Data::Interfaces::ITable** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Checked like every guarded factory: an occupied out-parameter would leak.
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::ITable> table = Core::MakeObject<Data::impl::TableImpl>();
        table.MoveTo(out);
        return true;
    });
}

ZR_EXPORT Data::Interfaces::IRow* Data_AppendPackedRow(Data::Interfaces::ITable* table,
                                                       Data::Structures::_VARIANT* values, std::size_t count,
                                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> Data::Interfaces::IRow* {
        Core::CheckNotNull(table);
        if (count != 0)
            Core::CheckNotNull(values);
        auto* own = dynamic_cast<Data::impl::TableImpl*>(table);
        if (own == nullptr)
            throw std::runtime_error(
                "Cannot cast to desired interface: Interface: " + Core::TypeName<Data::Interfaces::ITable>() +
                " Desired Interface: " + Core::TypeName<Data::impl::TableImpl>());
        return own->AppendPackedRow(values, count);
    });
}
