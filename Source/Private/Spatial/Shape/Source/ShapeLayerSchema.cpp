/*
 * Brings a layer's attribute columns back in line with its schema and touches just the
 * differences. The reload compares two name lists, the columns the schema reports and the headers
 * the table holds now. Headers the schema no longer names are removed first, then missing ones are
 * added with the schema's type, width and decimals. Each header added gets a value slot in every
 * shape of the layer, because shapes find their values by header index. The whole pass runs under
 * the layer's lock.
 */
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Interfaces/IString.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape::impl {

namespace {

constexpr const char* ReloadName = "ZR::Spatial::Shape::impl::ShapeLayerImpl::ReloadSchemaAttributes";

std::vector<std::string> SchemaColumns(::Data::Interfaces::ISchema& schema) {
    ::Data::Interfaces::IObjectList* raw = nullptr;
    Core::CallChecked([&](Core::IErrorCode** error) { return schema.GetColumnNames(&raw, error); });
    auto list = Core::Ptr<::Data::Interfaces::IObjectList>::Adopt(raw);
    std::vector<std::string> names;
    // A null list gives no names, entries that are not strings are skipped, and a string without
    // text counts as an empty name.
    for (std::size_t i = 0; list && i < list->GetCount(); ++i)
        if (auto* text = dynamic_cast<::Data::Interfaces::IString*>(list->GetAt(i)))
            names.emplace_back(text->GetUtf8() != nullptr ? text->GetUtf8() : "");
    return names;
}

} // namespace

void ShapeLayerImpl::ReloadSchemaAttributes() {
    std::lock_guard guard(m_lock);
    MarkStructureChanged();
    AttributeObject& table = Information().Attributes;
    Core::Ptr<::Data::Interfaces::ISchema> schema = table.GetSchema();
    if (!schema)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::ISchema>());
    const std::vector<std::string> wanted = SchemaColumns(*schema);
    const std::string layerName = Information().Name;
    std::vector<std::string> current;
    // The names are copied first because RemoveHeaderObject changes the table while the loop below
    // is still running.
    for (const auto& header : table.GetHeaders())
        current.push_back(header->GetName());
    // With headers A and B and schema columns B and C, this loop removes A, B stays untouched, and
    // the next loop inserts C.
    for (const std::string& name : current) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end())
            continue;
        Platform::Logger::Log(
            Platform::Logger::LevelInfo, ReloadName, __FILE__, __LINE__,
            Core::StringFormat("Removing attribute: %s [%s]", name.c_str(), layerName.c_str()).c_str());
        RemoveHeaderObject(name);
    }
    for (const std::string& name : wanted) {
        if (table.Contains(name))
            continue;
        Platform::Logger::Log(
            Platform::Logger::LevelInfo, ReloadName, __FILE__, __LINE__,
            Core::StringFormat("Inserting attribute: %s [%s]", name.c_str(), layerName.c_str()).c_str());
        const std::int32_t type =
            Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetType(name.c_str(), error); });
        // Width and decimals the schema does not set stay open (-1).
        Core::Ptr<Core::IErrorCode> ignored;
        const std::int32_t width = schema->GetWidth(name.c_str(), ignored.GetAddressOf());
        ignored = nullptr;
        const std::int32_t decimals = schema->GetDecimals(name.c_str(), ignored.GetAddressOf());
        m_modified = 1;
        AttributeHeader* header = table.AddHeaderObject(
            name, static_cast<Api::Spatial::AttributeTypes::DataType>(ValueTypeToAttributeType(type)), width, decimals);
        // Without a header the shapes get no slot either, so values and headers stay the same in
        // number.
        if (header == nullptr)
            continue;
        for (ShapeObjectImpl* shape : m_shapes)
            shape->Values.emplace_back(header);
    }
}

} // namespace ZR::Spatial::Shape::impl
