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

struct Data_PackedRows : Data::impl::PackedRowsImpl {
    explicit Data_PackedRows(Data::impl::PackedRowsImpl&& rows) : PackedRowsImpl(std::move(rows)) {}
};

namespace {

Data::impl::TableImpl& OwnTable(Data::Interfaces::ITable* table) {
    Core::CheckNotNull(table);
    auto* own = dynamic_cast<Data::impl::TableImpl*>(table);
    if (own == nullptr)
        throw std::runtime_error(
            "Cannot cast to desired interface: Interface: " + Core::TypeName<Data::Interfaces::ITable>() +
            " Desired Interface: " + Core::TypeName<Data::impl::TableImpl>());
    return *own;
}

} // namespace

ZR_EXPORT Data_PackedRows* Data_CreatePackedRows(Data::Interfaces::ITable* table, std::size_t expected,
                                                 Core::IErrorCode** error) {
    return Core::CallBoundary(
        error, [&]() -> Data_PackedRows* { return new Data_PackedRows(OwnTable(table).NewPackedRows(expected)); });
}

ZR_EXPORT bool Data_AddPackedRow(Data_PackedRows* rows, Data::Structures::_VARIANT* values, std::size_t count,
                                 Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(rows);
        if (count != 0)
            Core::CheckNotNull(values);
        rows->Add(values, count);
        return true;
    });
}

ZR_EXPORT bool Data_AppendPackedRows(Data::Interfaces::ITable* table, Data_PackedRows* rows, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Data::impl::TableImpl& own = OwnTable(table);
        Core::CheckNotNull(rows);
        own.AppendPackedRows(*rows);
        return true;
    });
}

ZR_EXPORT void Data_FreePackedRows(Data_PackedRows* rows) { delete rows; }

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
