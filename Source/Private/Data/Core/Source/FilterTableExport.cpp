#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Exports.h>

#include <Core/ErrorCode.h>

namespace Data {

// Kept apart from the other wrappers: only a deliverable that calls it imports the export.
Table FilterTable(Table table, ZR::Api::Data::Filter filter) {
    Core::Ptr<Interfaces::ITable> result;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_FilterTable(table.GetInterface().GetRaw(), filter.GetInterface().GetRaw(), result.GetAddressOf(),
                                  error);
    });
    return Table(std::move(result));
}

} // namespace Data
