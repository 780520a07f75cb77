// Columns and the identifier attribute of a layer built from a schema.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Interfaces/IString.h>

namespace ZR::Spatial::Shape::impl {

// Converts the attribute type to a value type and hands over to the overload that takes one.
AttributeHeader* ShapeLayerImpl::AddHeaderObject(std::string_view name,
                                                 Api::Spatial::AttributeTypes::DataType dataType) {
    return AddHeaderObject(name, AttributeTypeToValueType(dataType));
}

// Builds the columns in schema order, then attaches the schema itself and takes the identifier
// name from it. A null schema throws before anything is changed.
void ShapeLayerImpl::ApplySchema(::Data::Interfaces::ISchema* schema) {
    if (schema == nullptr)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::ISchema>());
    ::Data::Interfaces::IObjectList* raw = nullptr;
    Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetColumnNames(&raw, error); });
    auto names = Core::Ptr<::Data::Interfaces::IObjectList>::Adopt(raw);
    for (std::size_t i = 0; names && i < names->GetCount(); ++i) {
        auto* text = dynamic_cast<::Data::Interfaces::IString*>(names->GetAt(i));
        // Entries that are not strings or have no text are skipped, so they create no column.
        if (text == nullptr || text->GetUtf8() == nullptr)
            continue;
        const char* name = text->GetUtf8();
        const std::int32_t type =
            Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetType(name, error); });
        // Width and decimals the schema does not set stay open.
        Core::Ptr<Core::IErrorCode> ignored;
        const std::int32_t width = schema->GetWidth(name, ignored.GetAddressOf());
        // Drops an error left by the width call before the pointer is used again. Neither call is
        // wrapped in CallChecked, unlike GetType, so a missing width or decimals does not stop the
        // loop.
        ignored = nullptr;
        const std::int32_t decimals = schema->GetDecimals(name, ignored.GetAddressOf());
        AddHeaderObject(name, static_cast<Api::Spatial::AttributeTypes::DataType>(ValueTypeToAttributeType(type)),
                        width, decimals);
    }
    Core::CallChecked([&](Core::IErrorCode** error) { return SetAttributeSchema(schema, error); });
    SetIdentifierName(schema->GetIdentifierColumn());
}

} // namespace ZR::Spatial::Shape::impl
