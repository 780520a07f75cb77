#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IAllowedValue.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <ZR/Api/Spatial/ShapeTypes.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IAttributeValue.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape {

// Name of an attribute data type code; "Invalid" for unknown codes.
std::string DataTypeName(std::int32_t dataType);
std::int32_t AttributeTypeToValueType(std::int32_t dataType);
std::int32_t ValueTypeToAttributeType(std::int32_t valueType);
// The default value of a value type (zero, empty text, new empty objects).
::Data::Variant MakeDefaultValue(std::int32_t valueType);
// The value converted to a value type; Null when it does not convert, but a non-empty
// text no date-time reads stays the text for a DateTime.
::Data::Variant ConvertToValueType(const ::Data::Variant& value, std::int32_t valueType);

// A dBASE field type code of the Shapefile back end (0 text, 1 integer, 2 double,
// 3 logical, 16 date, 17 text).
struct DbfFieldType {
    std::int32_t Code;
};

namespace impl {

// One attribute column: names, value type, format properties, colouring range and
// colour map, and the allowed values the layer schema gives it.
class AttributeHeader final : public Core::impl::ObjectImpl<ZR::Interfaces::IAttributeHeader> {
public:
    // From a value type, with the default properties of its attribute data type.
    AttributeHeader(std::string_view name, std::int32_t valueType);
    // From an attribute data type with width and decimals.
    AttributeHeader(std::string_view name, Api::Spatial::AttributeTypes::DataType dataType, std::int32_t width,
                    std::int32_t decimals);
    // From a dBASE field type with width and decimals.
    AttributeHeader(std::string_view name, DbfFieldType fieldType, std::int32_t width, std::int32_t decimals);

    const char* GetName() const override { return m_name.c_str(); }
    const char* GetLowerCaseName() const override { return m_lowerName.c_str(); }
    std::int32_t GetDataType() const override { return m_dataType; }
    void ClearProperties() override { m_properties.clear(); }
    bool SetProperties(::Data::Interfaces::IVariantList* pairs, Core::IErrorCode** error) override;
    bool GetProperties(::Data::Interfaces::IVariantList** out, Core::IErrorCode** error) override;
    bool GetRangeMinimum(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) override;
    bool SetRangeMinimum(const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetRangeMaximum(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) override;
    bool SetRangeMaximum(const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) override;
    ZR::Interfaces::IColorMap* GetColorMap() override;
    void SetColorMap(ZR::Interfaces::IColorMap* colorMap) override;

    // {true, ""} when the value may be stored as it is, else {false, the mismatch text}.
    std::pair<bool, std::string> CheckValueType(const ::Data::Variant& value) const;
    // The same check as a result: "Type mismatch! Attribute [%s]::[%s]; Value [%s]::[%s]".
    Platform::Logger::AppResult ValidateValue(const ::Data::Variant& value) const;
    // The named integer values of the column, by name.
    std::vector<std::pair<std::string, std::int32_t>> GetNamedValues() const;

    void SetName(const std::string& name);
    void SetDataType(std::int32_t valueType) noexcept { m_dataType = valueType; }
    // The property of a key, or the fallback when absent.
    std::int32_t GetProperty(const std::string& key, std::int32_t fallback) const;
    void SetProperty(const std::string& key, std::int32_t value) { m_properties[key] = value; }
    bool AllowsAnyValue() const noexcept { return m_allowAnyValue; }
    const std::vector<Core::Ptr<::Data::Interfaces::IAllowedValue>>& GetAllowedValues() const {
        return m_allowedValues;
    }
    void SetAllowedValues(bool allowAnyValue, std::vector<Core::Ptr<::Data::Interfaces::IAllowedValue>> values);

private:
    void SetFormat(std::int32_t dataType, std::int32_t width, std::int32_t decimals);

    bool m_allowAnyValue = true;
    std::vector<Core::Ptr<::Data::Interfaces::IAllowedValue>> m_allowedValues;
    std::string m_lowerName;
    std::string m_name;
    std::int32_t m_dataType;
    std::unordered_map<std::string, std::int32_t> m_properties;
    ::Data::Variant m_rangeMinimum;
    ::Data::Variant m_rangeMaximum;
    Core::Ptr<ZR::Interfaces::IColorMap> m_colorMap;
};

} // namespace impl

// The column of an attribute value, counted, with the value's changed mark in the
// address's low bit (headers are pointer-aligned): a value takes 32 bytes. Copies
// carry the mark.
class SlotHeader {
public:
    SlotHeader() noexcept = default;
    SlotHeader(impl::AttributeHeader* header) noexcept : m_bits(reinterpret_cast<std::uintptr_t>(header)) {
        if (header != nullptr)
            header->AddReference();
    }
    SlotHeader(const Core::Ptr<impl::AttributeHeader>& header) noexcept : SlotHeader(header.GetRaw()) {}
    SlotHeader(const SlotHeader& other) noexcept : m_bits(other.m_bits) {
        if (auto* header = GetRaw())
            header->AddReference();
    }
    SlotHeader(SlotHeader&& other) noexcept : m_bits(std::exchange(other.m_bits, 0)) {}
    SlotHeader& operator=(const SlotHeader& other) noexcept {
        SlotHeader copy(other);
        std::swap(m_bits, copy.m_bits);
        return *this;
    }
    SlotHeader& operator=(SlotHeader&& other) noexcept {
        SlotHeader moved(std::move(other));
        std::swap(m_bits, moved.m_bits);
        return *this;
    }
    ~SlotHeader() {
        if (auto* header = GetRaw())
            header->Release();
    }

    impl::AttributeHeader* GetRaw() const noexcept {
        return reinterpret_cast<impl::AttributeHeader*>(m_bits & ~MarkBit);
    }
    impl::AttributeHeader* operator->() const noexcept { return GetRaw(); }
    impl::AttributeHeader& operator*() const noexcept { return *GetRaw(); }
    explicit operator bool() const noexcept { return GetRaw() != nullptr; }

private:
    friend struct AttributeValueSlot;
    static constexpr std::uintptr_t MarkBit = 1;
    std::uintptr_t m_bits = 0;
};

// One attribute value of a shape. The header is counted, so a value never points at
// a column that was freed after its removal from the table.
struct AttributeValueSlot {
    AttributeValueSlot() = default;
    explicit AttributeValueSlot(impl::AttributeHeader* header);
    AttributeValueSlot(impl::AttributeHeader* header, ::Data::Variant value, bool changed)
        : Header(header), Value(std::move(value)) {
        SetChanged(changed);
    }

    // Stores the value converted to the column's type (Null when it does not
    // convert) and marks the slot changed.
    void Set(const ::Data::Variant& value);

    bool IsChanged() const noexcept { return (Header.m_bits & SlotHeader::MarkBit) != 0; }
    void SetChanged(bool changed) noexcept {
        Header.m_bits = changed ? Header.m_bits | SlotHeader::MarkBit : Header.m_bits & ~SlotHeader::MarkBit;
    }

    SlotHeader Header;
    ::Data::Variant Value;
};
static_assert(sizeof(AttributeValueSlot) == 32, "an attribute value is its column and its value");

namespace impl {

// A snapshot of one attribute value handed out through IAttributeValue.
class AttributeValueImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IAttributeValue> {
public:
    explicit AttributeValueImpl(AttributeValueSlot slot) : m_slot(std::move(slot)) {}

    ZR::Interfaces::IAttributeHeader* GetAttributeHeader() override { return m_slot.Header.GetRaw(); }
    std::uint16_t GetValueType() const override { return static_cast<std::uint16_t>(m_slot.Value.GetType()); }
    bool GetValue(::Data::Structures::_VARIANT* out) const override;
    void SetValue(const ::Data::Structures::_VARIANT* value) override;

    const AttributeValueSlot& GetSlot() const noexcept { return m_slot; }

private:
    AttributeValueSlot m_slot;
};

// Lower-cased name hashed with FNV-1a.
struct LowerNameHash {
    std::size_t operator()(const std::string& lowerName) const noexcept;
};

// The attribute table of a layer: columns in order, looked up by name without
// regard to case and, failing that, by alias exactly.
class AttributeObject {
public:
    AttributeObject();
    ~AttributeObject();
    AttributeObject(const AttributeObject&) = delete;
    AttributeObject& operator=(const AttributeObject&) = delete;

    void Clear();

    AttributeHeader* AddHeaderObject(std::string_view name, std::int32_t valueType);
    AttributeHeader* AddHeaderObject(std::string_view name, Api::Spatial::AttributeTypes::DataType dataType,
                                     std::int32_t width, std::int32_t decimals);
    AttributeHeader* AddHeaderObject(std::string_view name, DbfFieldType fieldType, std::int32_t width,
                                     std::int32_t decimals);

    AttributeHeader* FindAttribute(std::string_view nameOrAlias) const;
    AttributeHeader* ResolveHeaderObject(const ZR::Interfaces::IAttributeHeader* header) const;
    std::int32_t IndexOf(const AttributeHeader* header) const;
    bool Contains(const std::string& name) const;
    Core::Ptr<AttributeHeader>& At(const std::string& name);
    bool HasAlias(const char* alias) const;

    Platform::Logger::AppResult RemoveHeaderObject(std::string_view name);
    Platform::Logger::AppResult RemoveHeaderObject(std::size_t index);
    Platform::Logger::AppResult RemoveHeaderObject(AttributeHeader*& header);
    Platform::Logger::AppResult RenameHeaderObject(const std::string& oldName, const std::string& newName);
    Platform::Logger::AppResult ModifyHeaderObjectDataType(const std::string& name, std::int32_t dataType);

    bool AddAlias(ZR::Interfaces::IAttributeHeader* header, const char* alias);
    void RemoveAliases(const AttributeHeader* header);
    bool RemoveAlias(const std::string& alias);
    void ClearAliases() {
        m_aliasMap.clear();
        Revise();
    }
    std::vector<std::string> GetAliases() const;

    void SetSchema(Core::Ptr<::Data::Interfaces::ISchema> schema);
    const Core::Ptr<::Data::Interfaces::ISchema>& GetSchema() const noexcept { return m_schema; }
    Core::Ptr<::Data::Interfaces::ISchema> CreateSchema() const;

    const std::vector<Core::Ptr<AttributeHeader>>& GetHeaders() const noexcept { return m_headers; }
    // Exchanges columns, aliases and schema with another table.
    void Swap(AttributeObject& other) noexcept {
        m_nameMap.swap(other.m_nameMap);
        m_aliasMap.swap(other.m_aliasMap);
        m_headers.swap(other.m_headers);
        m_indexMap.swap(other.m_indexMap);
        std::swap(m_schema, other.m_schema);
        Revise();
        other.Revise();
    }
    std::size_t GetCount() const noexcept { return m_headers.size(); }
    // Changes with every change of the columns, their names or the aliases; no two
    // states of any tables of the process share a revision.
    std::uint64_t GetRevision() const noexcept { return m_revision; }

private:
    void Revise() noexcept;
    AttributeHeader* Insert(Core::Ptr<AttributeHeader> header, bool applySchema);

    std::unordered_map<std::string, Core::Ptr<AttributeHeader>, LowerNameHash> m_nameMap;
    std::unordered_map<std::string, Core::Ptr<AttributeHeader>> m_aliasMap;
    std::vector<Core::Ptr<AttributeHeader>> m_headers;
    std::unordered_map<const AttributeHeader*, std::int32_t> m_indexMap;
    Core::Ptr<::Data::Interfaces::ISchema> m_schema;
    std::uint64_t m_revision = 0;
};

} // namespace impl

} // namespace ZR::Spatial::Shape
