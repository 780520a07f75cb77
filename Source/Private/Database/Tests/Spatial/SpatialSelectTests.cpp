// The layer a spatial select fills, made from a table of the catalogue.
#include <ZR/Database/Internal/DatabaseObjectImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>

#include <Data/Structures/ValueType.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

namespace {

using ZR::Database::impl::OdbcObjectImpl;
namespace Helpers = ZR::Database::Helpers;

// Passing no parent makes a root. Otherwise the node takes the raw parent pointer and is also
// added to the parent's children, since the constructor argument alone is not relied on to make
// the tree walkable from above.
Core::Ptr<OdbcObjectImpl> Make(OdbcObjectImpl* parent, const std::string& name, std::int32_t kind) {
    Core::Ptr<OdbcObjectImpl> object = Core::MakeObject<OdbcObjectImpl>(parent, name, name, kind);
    if (parent != nullptr)
        parent->AddChild(object);
    return object;
}

// A SQL Server catalogue: db / dbo / Poles.
struct Catalogue {
    // The members below are initialised before this body runs, so Database already exists here.
    Catalogue() { Database->SetProperty("database_type", "MSSQL"); }
    // Adds one more column node under Table. The SQL type is passed as text too, because
    // properties hold strings.
    void Column(const std::string& name, const std::string& constraint, const std::string& userType,
                const std::string& sqlType) {
        Core::Ptr<OdbcObjectImpl> column = Make(Table.GetRaw(), name, 7);
        column->SetProperty("column_name", name);
        column->SetProperty("constraint_type", constraint);
        column->SetProperty("user_type", userType);
        column->SetProperty("type", sqlType);
    }
    // Declaration order matters: Schema takes Database's raw pointer and Table takes Schema's, so
    // each must be made after its parent.
    Core::Ptr<OdbcObjectImpl> Database = Make(nullptr, "db", 2);
    Core::Ptr<OdbcObjectImpl> Schema = Make(Database.GetRaw(), "dbo", 4);
    Core::Ptr<OdbcObjectImpl> Table = Make(Schema.GetRaw(), "Poles", 5);
};

TEST(SpatialSelect, LayerForATableHasItsColumnsButTheGeometry) {
    Catalogue catalogue;
    catalogue.Column("Id", "PRIMARY KEY", "int", "4");
    catalogue.Column("Shape", "", "geometry", "-151");
    catalogue.Column("Note", "", "nvarchar", "-9");
    auto layer = Helpers::CreateLayerForTable(catalogue.Table.GetRaw());
    EXPECT_STREQ(layer->GetName(), "Poles");
    EXPECT_EQ(layer->GetGeometryType(), 0);
    // Three columns less the geometry column leave two attributes.
    EXPECT_EQ(layer->GetAttributeCount(), 2);
    EXPECT_EQ(layer->GetAttributeHeader("Id")->GetDataType(),
              static_cast<std::int32_t>(Data::Structures::ValueType::Int32));
    EXPECT_EQ(layer->GetAttributeHeader("Shape"), nullptr);
    EXPECT_STREQ(layer->GetIdentifierName(), "Id");
    // GetColumns keeps the geometry column, so it still counts three where the layer counts two.
    EXPECT_EQ(Helpers::GetColumns(catalogue.Table.GetRaw()).size(), 3u);
}

TEST(SpatialSelect, TablesThatCannotBeSelected) {
    Catalogue catalogue;
    catalogue.Column("Id", "", "int", "4");
    ZR_EXPECT_THROW_MESSAGE(Helpers::CreateLayerForTable(catalogue.Table.GetRaw()),
                            "Table does not contain any geometry!");
    ZR_EXPECT_THROW_MESSAGE(Helpers::CreateLayerForTable(catalogue.Schema.GetRaw()), "Invalid DatabaseObject!");
    // With a geometry column the same table becomes selectable; as no column is a primary key, the
    // identifier name is empty.
    catalogue.Column("Shape", "", "geometry", "-151");
    EXPECT_STREQ(Helpers::CreateLayerForTable(catalogue.Table.GetRaw())->GetIdentifierName(), "");
    // A child of kind 8 among columns of kind 7 makes GetColumns throw instead of skipping it.
    Make(catalogue.Table.GetRaw(), "index", 8);
    ZR_EXPECT_THROW_MESSAGE(Helpers::GetColumns(catalogue.Table.GetRaw()), "Object is not a column!");
}

} // namespace
