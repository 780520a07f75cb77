/*
 * Adds, removes and finds the attribute columns of a layer while keeping the Values of its shapes
 * in column order. The table in Information().Attributes defines the columns, and adding or
 * removing one is mirrored in the shapes under m_lock, so a header's index in the table is also
 * the index of its cell. Adding a name that exists returns the present header instead of making a
 * second column.
 */
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IVariantList.h>

#include <algorithm>

namespace ZR::Spatial::Shape::impl {

namespace {

constexpr auto NullType = static_cast<std::int32_t>(::Data::Structures::ValueType::Null);

} // namespace

// Takes name, type and properties from a given header; a null name is treated as empty.
AttributeHeader* ShapeLayerImpl::AddHeaderObject(const ZR::Interfaces::IAttributeHeader* source) {
    if (source == nullptr)
        return nullptr;
    std::lock_guard guard(m_lock);
    AttributeObject& table = Information().Attributes;
    const std::string name = source->GetName() != nullptr ? source->GetName() : "";
    if (AttributeHeader* existing = table.FindAttribute(name)) {
        // A column still typed Null takes on the first real type offered. A column that has a real
        // type keeps it, whatever the source says.
        if (existing->GetDataType() == NullType && source->GetDataType() != NullType)
            ModifyHeaderObjectDataType(existing->GetName(), ValueTypeToAttributeType(source->GetDataType()));
        return existing;
    }
    m_modified = 1;
    AttributeHeader* header = table.AddHeaderObject(name, source->GetDataType());
    if (header == nullptr)
        return nullptr;
    // The properties come along before the values are added.
    ::Data::Interfaces::IVariantList* raw = nullptr;
    auto* readable = const_cast<ZR::Interfaces::IAttributeHeader*>(source);
    if (readable->GetProperties(&raw, nullptr) && raw != nullptr) {
        auto properties = Core::Ptr<::Data::Interfaces::IVariantList>::Adopt(raw);
        // Emptied first so that properties the new header already has do not mix with the copied
        // ones.
        header->ClearProperties();
        Core::CallChecked([&](Core::IErrorCode** error) { return header->SetProperties(properties.GetRaw(), error); });
    }
    MarkStructureChanged();
    // Each shape gets its cell at once, or the cells of later columns would sit at a lower index
    // than their headers.
    for (ShapeObjectImpl* shape : m_shapes)
        shape->Values.emplace_back(header);
    return header;
}

AttributeHeader* ShapeLayerImpl::AddHeaderObject(std::string_view name, Api::Spatial::AttributeTypes::DataType dataType,
                                                 std::int32_t width, std::int32_t decimals) {
    std::lock_guard guard(m_lock);
    AttributeObject& table = Information().Attributes;
    if (AttributeHeader* existing = table.FindAttribute(name)) {
        if (existing->GetDataType() == NullType && dataType != Api::Spatial::AttributeTypes::Null)
            ModifyHeaderObjectDataType(existing->GetName(), dataType);
        return existing;
    }
    m_modified = 1;
    AttributeHeader* header = table.AddHeaderObject(name, dataType, width, decimals);
    if (header == nullptr)
        return nullptr;
    MarkStructureChanged();
    for (ShapeObjectImpl* shape : m_shapes)
        shape->Values.emplace_back(header);
    return header;
}

// Unlike in the other overloads, an existing column comes back with its type unchanged, even if
// that is Null.
AttributeHeader* ShapeLayerImpl::AddHeaderObject(std::string_view name, DbfFieldType fieldType, std::int32_t width,
                                                 std::int32_t decimals) {
    std::lock_guard guard(m_lock);
    AttributeObject& table = Information().Attributes;
    if (AttributeHeader* existing = table.FindAttribute(name))
        return existing;
    m_modified = 1;
    AttributeHeader* header = table.AddHeaderObject(name, fieldType, width, decimals);
    if (header == nullptr)
        return nullptr;
    MarkStructureChanged();
    for (ShapeObjectImpl* shape : m_shapes)
        shape->Values.emplace_back(header);
    return header;
}

Platform::Logger::AppResult ShapeLayerImpl::RemoveHeaderObject(AttributeHeader* header) {
    std::lock_guard guard(m_lock);
    AttributeObject& table = Information().Attributes;
    m_modified = 1;
    MarkStructureChanged();
    if (header != nullptr) {
        // The index can only be found while the header is in the table, so the cells go first and
        // the header last.
        const std::int32_t index = table.IndexOf(header);
        // Removing index 1 from the values a, b, c leaves a, c. A shape with a single value is
        // passed over.
        if (index >= 0)
            for (ShapeObjectImpl* shape : m_shapes)
                if (static_cast<std::size_t>(index) < shape->Values.size())
                    shape->Values.erase(shape->Values.begin() + index);
        m_groups.ForgetColumn(header);
    }
    AttributeHeader* target = header;
    return table.RemoveHeaderObject(target);
}

std::int32_t ShapeLayerImpl::GetHeaderObjectCount() const {
    return static_cast<std::int32_t>(Information().Attributes.GetCount());
}

AttributeHeader* ShapeLayerImpl::GetHeaderObject(std::string_view name) const {
    return Information().Attributes.FindAttribute(name);
}

} // namespace ZR::Spatial::Shape::impl
