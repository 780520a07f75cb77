/*
 * Builds the attribute schema of the timemap: three fixed columns, then one date column per
 * distinct raster product. Each column is added first and only then given its display name and
 * group, because those calls address it by name. Failures reported by the schema calls are raised
 * through Data::ThrowIfError, so a half-built schema is not returned.
 */
#include <Tarsel/Products/RasterProduct.h>
#include <Tarsel/Products/TimemapSchema.h>

#include <Data/Errors.h>
#include <Data/ExportsSchema.h>
#include <Data/Structures/ValueType.h>
#include <Data/Uuid.h>

namespace Tarsel::Products {

namespace {

using Data::Structures::ValueType;

constexpr const char* CurrencyGroup = "Ažurnost";

// The width is 255 for the text column and 8 for the date columns.
void AddColumn(Data::Interfaces::ISchema& schema, const char* name, ValueType type, std::int32_t width) {
    Data::ThrowIfError([&](Core::IErrorCode** error) {
        return schema.AddColumn(name, static_cast<std::int32_t>(type), width, 0, error);
    });
}

void SetDisplayName(Data::Interfaces::ISchema& schema, const char* name, const char* displayName) {
    Data::ThrowIfError([&](Core::IErrorCode** error) { return schema.SetDisplayName(name, displayName, error); });
}

void SetGroup(Data::Interfaces::ISchema& schema, const char* name, const char* group) {
    Data::ThrowIfError([&](Core::IErrorCode** error) { return schema.SetGroup(name, group, error); });
}

void SetDisplayAttribute(Data::Interfaces::ISchema& schema, const char* name) {
    Data::ThrowIfError([&](Core::IErrorCode** error) { return schema.SetDisplayAttribute(name, true, error); });
}

} // namespace

Data::Schema BuildTimemapSchema(const Core::Ptr<Tarsel::IModuleInstance>& instance) {
    // The id is a constant, so each schema built here carries the same one, even when the product
    // columns differ.
    const Data::Uuid id = Data::Uuid::FromString("abec3587-8d66-4e3e-b5cc-edb83545c777");
    Core::Ptr<Data::Interfaces::ISchema> created;
    Data::ThrowIfError([&](Core::IErrorCode** error) {
        return Data_CreateSchema(&id.GetValue(), "Timemap", "Timemap attribute schema", created.GetAddressOf(), error);
    });
    Data::Interfaces::ISchema& schema = *created;

    AddColumn(schema, "name", ValueType::String, 255);
    AddColumn(schema, "newest", ValueType::DateTime, 8);
    AddColumn(schema, "oldest", ValueType::DateTime, 8);
    SetDisplayName(schema, "name", "Celica");
    SetGroup(schema, "name", CurrencyGroup);
    SetDisplayAttribute(schema, "name");
    SetDisplayName(schema, "newest", "Najnovejši");
    SetGroup(schema, "newest", CurrencyGroup);
    SetDisplayName(schema, "oldest", "Najstarejši");
    SetDisplayAttribute(schema, "oldest");
    SetGroup(schema, "oldest", CurrencyGroup);

    // The product's name is the key of the column and its title only the displayed text. The list
    // has to be distinct, or one column would be added twice.
    for (const RasterProduct& product : GetDistinctRasterProducts(instance)) {
        AddColumn(schema, product.name.c_str(), ValueType::DateTime, 8);
        SetDisplayName(schema, product.name.c_str(), product.title.c_str());
        SetGroup(schema, product.name.c_str(), "Sloji");
    }
    // Ownership moves into the returned schema; created is not used after this.
    return Data::Schema(std::move(created));
}

} // namespace Tarsel::Products
