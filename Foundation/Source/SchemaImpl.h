/*
 * Declares the schema object that callers reach through Interfaces::ISchema, together with the
 * per-column maps behind it. Callers add columns and adjust settings by name, then read, validate,
 * write or clone the result; calls that can fail take a trailing error argument. Whether a map has
 * an entry carries meaning of its own, as it tells a setting that was given from one that was not.
 * Turning the schema into document text is left to SchemaDocument, a friend with direct access to
 * the private members.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IAllowedValue.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Structures/Uuid.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Data::impl {

class SchemaDocument;

// The layer schema model: per-column settings in maps keyed by the exact column
// name, the registered names in order of first use, and the schema's identity.
// A name may lack settings that only AddColumn creates; getters of a missing
// setting fail. Not locked internally.
class SchemaImpl final : public Core::impl::ObjectImpl<Interfaces::ISchema> {
public:
    using AllowedValueList = std::vector<Core::Ptr<Interfaces::IAllowedValue>>;

    SchemaImpl(const Structures::_UUID& uuid, std::string title, std::string description);

    // Ask these first where a column may lack the setting, since the matching getters fail in that
    // case. Settings without a Has method, such as width, can only be tried through their getter.
    bool HasAllowedValues(const char* name) const override;
    bool HasDefaultValue(const char* name) const override;
    bool HasUpdateExpression(const char* name) const override;
    bool HasInsertExpression(const char* name) const override;
    bool HasUnit(const char* name) const override;

    // The pointer refers to the member string, so it holds only until the next SetTitle or the end
    // of the object. The same goes for the description and the identifier column.
    const char* GetTitle() const override { return m_title.c_str(); }
    void SetTitle(const char* title) override;
    const char* GetDescription() const override { return m_description.c_str(); }
    void SetDescription(const char* description) override;

    bool GetColumnNames(Interfaces::IObjectList** out, Core::IErrorCode** error) const override;
    std::uint64_t GetColumnCount() const override { return m_columnNames.size(); }

    // The three writing calls make an unknown column name known, even the one that only clears.
    bool ClearAllowedValues(const char* name, Core::IErrorCode** error) override;
    bool AddAllowedValue(const char* name, Interfaces::IAllowedValue* value, Core::IErrorCode** error) override;
    bool SetAllowedValues(const char* name, Interfaces::IObjectList* values, Core::IErrorCode** error) override;
    bool GetAllowedValues(const char* name, Interfaces::IObjectList** out, Core::IErrorCode** error) const override;

    bool SetColumnDescription(const char* name, const char* description, Core::IErrorCode** error) override;
    const char* GetColumnDescription(const char* name, Core::IErrorCode** error) const override;
    bool SetDefaultValue(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) override;
    bool GetDefaultValue(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) const override;
    bool SetUpdateExpression(const char* name, const char* expression, Core::IErrorCode** error) override;
    const char* GetUpdateExpression(const char* name, Core::IErrorCode** error) const override;
    bool SetUnit(const char* name, const char* unit, Core::IErrorCode** error) override;
    const char* GetUnit(const char* name, Core::IErrorCode** error) const override;
    bool SetInsertExpression(const char* name, const char* expression, Core::IErrorCode** error) override;
    const char* GetInsertExpression(const char* name, Core::IErrorCode** error) const override;
    bool SetAllowAnyValue(const char* name, bool allow, Core::IErrorCode** error) override;
    bool GetAllowAnyValue(const char* name, Core::IErrorCode** error) const override;
    bool SetWidth(const char* name, std::int32_t width, Core::IErrorCode** error) override;
    std::int32_t GetWidth(const char* name, Core::IErrorCode** error) const override;
    bool SetDecimals(const char* name, std::int32_t decimals, Core::IErrorCode** error) override;
    std::int32_t GetDecimals(const char* name, Core::IErrorCode** error) const override;
    bool SetType(const char* name, std::int32_t type, Core::IErrorCode** error) override;
    std::int32_t GetType(const char* name, Core::IErrorCode** error) const override;
    bool SetReadOnly(const char* name, bool readOnly, Core::IErrorCode** error) override;
    bool GetReadOnly(const char* name, Core::IErrorCode** error) const override;
    bool SetDisplayName(const char* name, const char* displayName, Core::IErrorCode** error) override;
    const char* GetDisplayName(const char* name, Core::IErrorCode** error) const override;
    bool SetGroup(const char* name, const char* group, Core::IErrorCode** error) override;
    const char* GetGroup(const char* name, Core::IErrorCode** error) const override;
    bool SetHelpUri(const char* name, const char* helpUri, Core::IErrorCode** error) override;
    const char* GetHelpUri(const char* name, Core::IErrorCode** error) const override;
    bool SetVisible(const char* name, bool visible, Core::IErrorCode** error) override;
    bool GetVisible(const char* name, Core::IErrorCode** error) const override;
    bool SetDisplayAttribute(const char* name, bool displayAttribute, Core::IErrorCode** error) override;
    bool GetDisplayAttribute(const char* name, Core::IErrorCode** error) const override;

    // Both overloads with texts first reset the column, so using them on an existing one discards
    // its allowed values, default value, width and read-only flag.
    bool AddColumn(const char* name, const char* group, const char* displayName, std::int32_t type,
                   const char* description, const char* unit, Core::IErrorCode** error) override;
    bool AddColumn(const char* name, const char* group, const char* displayName, std::int32_t type,
                   std::int32_t width, std::int32_t decimals, const char* description, const char* unit,
                   Core::IErrorCode** error) override;
    bool AddColumn(const char* name, std::int32_t type, std::int32_t width, std::int32_t decimals,
                   Core::IErrorCode** error) override;

    // The number is up to the caller: neither the setters nor AddColumn raise it when the schema
    // changes.
    void SetVersion(std::int32_t version) override { m_version = version; }
    std::int32_t GetVersion() const override { return m_version; }

    bool ToJsonDocument(Interfaces::IJsonDocument** out, Core::IErrorCode** error) const override;
    bool GetJsonSchema(Interfaces::IJsonDocument** out, Core::IErrorCode** error) const override;
    bool Validate(Core::IErrorCode** error) const override;
    // The uuid becomes the identity of the clone, and a null one is refused.
    bool Clone(const Structures::_UUID* uuid, Interfaces::ISchema** out, Core::IErrorCode** error) const override;
    bool Clone(Interfaces::ISchema** out, Core::IErrorCode** error) const override;
    bool GetUuid(Structures::_UUID* out, Core::IErrorCode** error) const override;

    bool SetNullable(const char* name, bool nullable, Core::IErrorCode** error) override;
    bool GetNullable(const char* name, Core::IErrorCode** error) const override;

    // Empty, not null, while no column has been registered and none was set, and again after a
    // null name was passed to the setter.
    const char* GetIdentifierColumn() const override { return m_identifierColumn.c_str(); }
    void SetIdentifierColumn(const char* name) override;

    // Registers the name and resets every setting that a column always has to the
    // defaults of its type; expressions, unit and nullable stay as they were.
    void AddColumn(const std::string& name, std::int32_t type, std::int32_t width, std::int32_t decimals);

    // The default value a new column of the type gets.
    static Variant MakeDefaultValue(std::int32_t type);

    // What the last validation of a read document against the JSON Schema found;
    // empty when it passed or nothing was read.
    const std::string& GetReport() const noexcept { return m_report; }
    void SetReport(std::string report) { m_report = std::move(report); }

private:
    // SchemaDocument can use the maps directly, so a change to what a member holds or means
    // concerns that class too.
    friend class SchemaDocument;

    // Has to accompany each stored setting. An entry whose name is not registered would be missing
    // from GetColumnNames and passed over by Validate.
    void RegisterColumnName(const std::string& name);
    Core::Ptr<SchemaImpl> MakeClone(const Structures::_UUID& uuid) const;

    // Keys are compared exactly, so "Name" and "name" are two columns. These maps have no
    // dependable order of iteration; code that needs the column order must walk m_columnNames.
    template <class T>
    using PerColumn = std::unordered_map<std::string, T>;

    // Each list keeps its values in the order they were added, duplicates included.
    PerColumn<AllowedValueList> m_allowedValues;
    PerColumn<std::string> m_columnDescriptions;
    PerColumn<std::string> m_displayNames;
    PerColumn<std::string> m_groups;
    PerColumn<std::string> m_helpUris;
    // An entry may hold an empty Variant, as AddColumn stores for some type codes; HasDefaultValue
    // is true for it all the same.
    PerColumn<Variant> m_defaultValues;
    PerColumn<std::string> m_updateExpressions;
    PerColumn<std::string> m_insertExpressions;
    PerColumn<std::string> m_units;
    // A value of -1 here or in m_decimals can come from the AddColumn overload that takes neither.
    PerColumn<std::int32_t> m_widths;
    PerColumn<std::int32_t> m_decimals;
    PerColumn<bool> m_readOnly;
    PerColumn<bool> m_allowAnyValue;
    PerColumn<bool> m_visible;
    PerColumn<bool> m_displayAttribute;
    PerColumn<bool> m_nullable;
    // Both SetType and AddColumn accept only codes from 0 to 27, so other code that fills this map
    // should keep to that range.
    PerColumn<std::int32_t> m_types;
    // Holds the same names as m_columnNames, for a quick test of whether a name is known. Change
    // both together.
    std::unordered_set<std::string> m_columnNameSet;
    // No method of this class removes a name, so the count only grows, and clearing a setting does
    // not drop its column.
    std::vector<std::string> m_columnNames;
    // Need not match a registered column, because SetIdentifierColumn accepts any text.
    std::string m_identifierColumn;
    // Set by the constructor and changed by no method here; another identity takes a clone with a
    // different uuid.
    Structures::_UUID m_uuid;
    std::string m_title;
    std::string m_description;
    std::int32_t m_version = 1;
    // Belongs to the document that was read, so MakeClone does not carry it over and a clone
    // starts with an empty report.
    std::string m_report;
};

} // namespace Data::impl
