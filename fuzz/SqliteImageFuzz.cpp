// SQLite database images opened read-only through the SQLite layer: tables,
// their columns and the first rows of each, typed by declared column types.
#include "FuzzSupport.h"

#include <ZR/Data/SQLite/SQLite.h>
#include <ZR/Data/Sql/SqlLiteral.h>

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ZR::Data::SQLite;
    if (size == 0)
        return 0;
    // The layer uses the image in place.
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[size]);
    std::memcpy(image.get(), data, size);
    Fuzz::Try([&] {
        auto connection = Core::MakeObject<impl::SQLiteImpl>(image.get(), size, true);
        int tables = 0;
        for (const std::string& table : connection->GetTables()) {
            if (++tables > 8)
                break;
            Fuzz::Try([&] { connection->GetTableColumns(table, "main"); });
            Fuzz::Try([&] {
                std::string sql = "SELECT * FROM " + ZR::Data::Sql::QuoteIdentifier(table) + " LIMIT 50";
                auto statement = Core::MakeObject<impl::SQLiteStatementImpl>(connection, sql, true);
                statement->Execute({}, {});
            });
        }
    });
    return 0;
}
