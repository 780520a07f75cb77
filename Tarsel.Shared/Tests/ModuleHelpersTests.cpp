// The activity table and its CSV, the shape lookups by "uuid" and the text progress bar.

#include <Core/ErrorCode.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Uuid.h>
#include <Tarsel/Modules/ActivityTable.h>
#include <Tarsel/Modules/ShapeUuids.h>
#include <Tarsel/Modules/TextProgressBar.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the expected bar: the full blocks (U+2588) come first, then the low ones (U+2581). A
// count of zero or less adds nothing, since its loop never starts.
std::string Blocks(int done, int rest) {
    std::string text;
    for (int i = 0; i < done; ++i)
        text += "\u2588";
    for (int i = 0; i < rest; ++i)
        text += "\u2581";
    return text;
}

TEST(TextProgressBarTest, BlocksShowTheDoneShare) {
    // The filled share is cut down, not rounded: 2 of 3 at width 10 is 6.67 and shows 6 blocks,
    // leaving 4. Values above the total fill the bar and negative ones leave it empty. A total of
    // 0 counts as done for 5 and as not begun for 0. A width of 0 or less gives an empty text. In
    // the last case 2147483647 times 10 does not fit in a 32-bit int, yet the bar must still be
    // full.
    struct Case {
        int value, total, width, done, rest;
    } cases[] = {
        {5, 10, 10, 5, 5}, {0, 10, 10, 0, 10},         {10, 10, 10, 10, 0}, {20, 10, 10, 10, 0},
        {1, 3, 10, 3, 7},  {2, 3, 10, 6, 4},           {1, 1, 1, 1, 0},     {0, 1, 1, 0, 1},
        {3, 7, 0, 0, 0},   {-5, 10, 10, 0, 10},        {5, 0, 10, 10, 0},   {0, 0, 10, 0, 10},
        {5, 10, -3, 0, 0}, {2147483647, 1, 10, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + "/" + std::to_string(c.total) + " w" + std::to_string(c.width));
        EXPECT_EQ(Tarsel::Modules::BuildTextProgressBar(c.value, c.total, c.width), Blocks(c.done, c.rest));
    }
    // The size counts bytes, not characters: both blocks take three bytes in UTF-8, so 10 blocks
    // make 30.
    EXPECT_EQ(Tarsel::Modules::BuildTextProgressBar(5, 10, 10).size(), 30u);
}

// The type is passed as a plain int so that a test can also give a number that has no name: 3 is
// exported as "Clearance", 7 as an empty field.
Tarsel::Activity Sample(int type) {
    Tarsel::Activity activity;
    activity.year = 2024;
    activity.snapshotId = Data::Uuid::FromString("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9").GetValue();
    activity.powerlineId = 7;
    activity.spanId = 70;
    // The comma, the quotes and the "č" make the export quote and escape this field and keep its
    // UTF-8; the line break in the description below does the same for a field that spans two
    // lines.
    activity.ledra = "DV 2x110 kV, \"Beričevo\"";
    activity.spanName = "SM1-2";
    activity.type = static_cast<Tarsel::ActivityType>(type);
    activity.internalStatus = Tarsel::ActivityInternalStatus::NotAtRisk;
    activity.shortName = "Posek";
    activity.description = "line one\nline two";
    activity.mxSiteId = "SITE";
    activity.durationEstimate = 1.5;
    activity.detectionDate = Data::DateTime::FromIso8601("2024-03-05T06:07:08.009Z");
    activity.inserted = Data::DateTime::FromIso8601("2024-03-06T00:00:00Z");
    activity.updated = Data::DateTime::FromIso8601("2024-03-07T00:00:00Z");
    activity.key = "k1";
    activity.solveOwnership = true;
    return activity;
}

// Exports with a comma as separator and copies the text by its stated length, so that the result
// does not depend on a terminating zero.
std::string Csv(const Data::Table& table) {
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_ConvertTableToCsv(table.GetInterface().GetRaw(), ",", false, text.GetAddressOf(), error);
    });
    return std::string(text->GetUtf8(), text->GetLength());
}

// Python's csv reads the export back: 22 columns as named, nulls as empty fields, date-times
// in their own text form.
TEST(ActivityTableTest, TheCsvExportReadsBackInPython) {
    // The two rows differ in their type alone, so that a difference between the exported rows
    // comes from the type column.
    const Data::Table table = Tarsel::Modules::ActivitiesToTable({Sample(3), Sample(7)});
    EXPECT_EQ(table.GetRowCount(), 2);
    const std::string script = R"(
import csv, io, json, sys
rows = list(csv.reader(io.StringIO(sys.stdin.read(), newline="")))
print(json.dumps(rows))
)";
    ZrTesting::CommandOptions options;
    options.input = Csv(table);
    const ZrTesting::CommandResult read = ZrTesting::RunPython(script, {}, options);
    // If Python fails, its output is shown and the long comparison below is not reached.
    ASSERT_EQ(read.status, 0) << read.output;
    // Column names and their order are compared letter for letter, "SolveOwenrsip" included. The
    // fraction .009 comes back with nine digits, true as "1", and the final line break is the one
    // print adds.
    EXPECT_EQ(
        read.output,
        R"([["Year", "SnapshotId", "PowerLineId", "SpanId", "Ledra", "SpanName", "Type", "InternalStatus", )"
        R"("ShortName", "Description", "MxAssetNum", "MxLocation", "MxSiteId", "CostEstimate", )"
        R"("DurationEstimate", "DetectionDate", "ProtocolUrl", "Inserted", "Updated", "UserId", "Key", )"
        R"("SolveOwenrsip"], )"
        R"(["2024", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", "7", "70", "DV 2x110 kV, \"Beri\u010devo\"", )"
        R"("SM1-2", "Clearance", "NotAtRisk", "Posek", "line one\nline two", "", "", "SITE", "", "1.5", )"
        R"("2024-03-05T06:07:08.009000000Z", "", "2024-03-06T00:00:00.000000000Z", "2024-03-07T00:00:00.000000000Z", "", "k1", )"
        R"("1"], )"
        R"(["2024", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", "7", "70", "DV 2x110 kV, \"Beri\u010devo\"", )"
        R"("SM1-2", "", "NotAtRisk", "Posek", "line one\nline two", "", "", "SITE", "", "1.5", )"
        R"("2024-03-05T06:07:08.009000000Z", "", "2024-03-06T00:00:00.000000000Z", "2024-03-07T00:00:00.000000000Z", "", "k1", )"
        R"("1"]])"
        "\n");
}

TEST(ActivityTableTest, AbsentValuesAreNullCells) {
    Tarsel::Activity activity;
    // 9 stands for a status without a name; its cell must read as empty text and not stop the
    // conversion.
    activity.internalStatus = static_cast<Tarsel::ActivityInternalStatus>(9);
    const Data::Table table = Tarsel::Modules::ActivitiesToTable({activity});
    const Data::Row row = table.GetRow(0);
    // Fields never set on the activity must become real nulls, not empty strings or zeros.
    for (const char* column : {"MxAssetNum", "MxLocation", "MxSiteId", "CostEstimate", "DurationEstimate",
                               "DetectionDate", "ProtocolUrl", "UserId", "Key"}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(row.GetValue(column).GetType(), Data::Structures::ValueType::Null);
    }
    EXPECT_EQ(row.GetValue("InternalStatus").ToString(), "");
    // Unlike the columns above, these have a value even in an untouched activity: the type is
    // "None", the id is written out in zeros, and false is stored as the number 0.
    EXPECT_EQ(row.GetValue("Type").ToString(), "None");
    EXPECT_EQ(row.GetValue("SnapshotId").ToString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(row.GetValue("SolveOwenrsip").ToInt32(), 0);

    // Without rows the table still has its 22 columns, so readers can rely on the columns for an
    // empty list too.
    const Data::Table empty = Tarsel::Modules::ActivitiesToTable({});
    EXPECT_EQ(empty.GetRowCount(), 0);
    EXPECT_EQ(empty.GetColumns().size(), 22u);
}

// Makes one shape per entry, in the given order, so that an entry's position is also its shape's
// index. Without the attribute the strings set no more than the number of shapes.
Core::Ptr<ZR::Interfaces::IShapeLayer> LayerWithUuids(const std::vector<std::string>& uuids, bool withAttribute) {
    auto layer = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(0);
    Core::Ptr<ZR::Interfaces::IShapeLayer> shapes(layer.GetRaw());
    if (withAttribute)
        Core::CallChecked([&](Core::IErrorCode** error) { return shapes->AddAttributeHeader("uuid", 19, error); });
    for (const std::string& uuid : uuids) {
        ZR::Interfaces::IShapeObject* shape = shapes->CreateShapeObject();
        if (withAttribute) {
            const Data::Variant value = Data::Variant::FromString(uuid);
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("uuid", &value, error); });
        }
    }
    return shapes;
}

TEST(ShapeUuidsTest, ShapesAreFoundByTheirExactUuid) {
    // "B-2" stands at index 1 and again at index 3; the first must be found. "b-2" at index 2
    // differs by case alone.
    const ZR::Spatial::Shape::ShapeLayer layer(LayerWithUuids({"a-1", "B-2", "b-2", "B-2"}, true));
    const ZR::Spatial::Shape::ShapeObject found = Tarsel::Modules::FindShapeByUuid(layer, "B-2");
    ASSERT_FALSE(found.IsEmpty());
    // Comparing the pointers shows that the result is the layer's own object at index 1, which the
    // uuid text could not tell from the duplicate at index 3.
    EXPECT_EQ(found.GetInterface().GetRaw(), layer->GetShapeObjectAt(1));
    EXPECT_EQ(Tarsel::Modules::FindShapeByUuid(layer, "b-2").GetInterface().GetRaw(), layer->GetShapeObjectAt(2));
    EXPECT_TRUE(Tarsel::Modules::FindShapeByUuid(layer, "A-1").IsEmpty());
    EXPECT_TRUE(Tarsel::Modules::FindShapeByUuid(layer, "").IsEmpty());

    // A layer without the "uuid" attribute gives an empty result, the same as an unknown uuid, and
    // no exception.
    const ZR::Spatial::Shape::ShapeLayer plain(LayerWithUuids({"a-1"}, false));
    EXPECT_TRUE(Tarsel::Modules::FindShapeByUuid(plain, "a-1").IsEmpty());
}

TEST(ShapeUuidsTest, UuidsAreCollectedInOrderFromLayersThatHaveThem) {
    const ZR::Spatial::Shape::ShapeLayer first(LayerWithUuids({"a-1", "a-2"}, true));
    const ZR::Spatial::Shape::ShapeLayer plain(LayerWithUuids({"x"}, false));
    // The list runs against the layer's order and has a shape without the attribute in the middle.
    // The result must follow the list, giving "a-2" before "a-1", and the middle shape must leave
    // no empty string behind.
    const std::vector<ZR::Spatial::Shape::ShapeObject> shapes = {
        ZR::Spatial::Shape::ShapeObject(first->GetShapeObjectAt(1)),
        ZR::Spatial::Shape::ShapeObject(plain->GetShapeObjectAt(0)),
        ZR::Spatial::Shape::ShapeObject(first->GetShapeObjectAt(0)),
    };
    EXPECT_EQ(Tarsel::Modules::CollectShapeUuids(shapes), (std::vector<std::string>{"a-2", "a-1"}));
    EXPECT_TRUE(Tarsel::Modules::CollectShapeUuids({}).empty());
}

} // namespace
