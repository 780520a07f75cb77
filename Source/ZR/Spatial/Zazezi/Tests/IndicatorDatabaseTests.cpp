/*
 * Adds one indicator to a file database, saves it and reads the stored row back with plain SQL
 * instead of the interface.
 */
#include "IndicatorTestSupport.h"

namespace {

using namespace IndicatorTesting;

TEST(IndicatorDatabase, AddsAndSavesAnIndicator) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "indicators.sqlite";
    DatabasePtr database = OnFile(file);
    RowPtr row = AddIndicator(*database, "height");
    EXPECT_EQ(Int(row, "IndicatorId"), 1);
    Save(*database);
    EXPECT_EQ(Sqlite(file, "SELECT IndicatorId, IndicatorKey FROM Indicators"), "1|height\n");
}

} // namespace
