#include "TableImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/ExportsPackedRows.h>
#include <Data/ExportsTables.h>

#include <stdexcept>
#include <vector>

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
        const std::size_t columns = static_cast<std::size_t>(own->GetColumnCount());
        if (count > columns)
            throw std::runtime_error("Row has " + std::to_string(count) + " values but the table " + own->GetName() +
                                     " has " + std::to_string(columns) + " columns!");
        // Rows read in bulk come one after another: the scratch cells keep their room, and
        // are left Null whatever happens.
        thread_local std::vector<Data::Variant> cells;
        struct Emptied {
            ~Emptied() {
                for (Data::Variant& cell : cells)
                    cell = Data::Variant();
            }
        } emptied;
        cells.resize(columns);
        // Taken over with their references: a date-time held only here packs as its ticks.
        for (std::size_t i = 0; i < count; ++i) {
            static_cast<Data::Structures::_VARIANT&>(cells[i]) = values[i];
            values[i] = static_cast<const Data::Structures::_VARIANT&>(Data::Variant());
        }
        Data::impl::RowImpl* row = own->AppendPackedRow(std::move(cells));
        row->SetModified(false);
        return row;
    });
}
