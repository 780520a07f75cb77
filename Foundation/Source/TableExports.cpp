#include "TableImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsTables.h>

ZR_EXPORT bool Data_CreateTable(Data::Interfaces::ITable** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Checked like every guarded factory: an occupied out-parameter would leak.
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::ITable> table = Core::MakeObject<Data::impl::TableImpl>();
        table.MoveTo(out);
        return true;
    });
}
