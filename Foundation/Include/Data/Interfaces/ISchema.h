/*
 * Interface for describing the columns of a layer one setting at a time, then checking, copying or
 * writing the description as JSON. A schema comes from Data_CreateSchema or Data_ParseSchema;
 * columns enter it through AddColumn or through the first setter that uses their name. Column
 * calls look the column up by name each time, so there is no column object to hold. Title,
 * description, version and identifier column belong to the schema as a whole.
 */
#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IAllowedValue.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Structures/Uuid.h>
#include <Data/Structures/Variant.h>

#include <cstdint>

namespace Data::Interfaces {

// The attribute columns of a vector layer and the identity of the schema. Column
// settings are keyed by the exact column name; every setter registers the name.
// Returned texts stay valid until the setting changes or the schema is destroyed.
// Operations with an error out-parameter report failures there and return false,
// null or 0; a getter for a setting the column lacks fails.
struct ZR_INTERFACE ISchema : Core::IObject {
    // These five checks have no error out-parameter. Asking HasUnit first tells a column without a
    // unit, for which GetUnit fails, from other failures.
    virtual bool HasAllowedValues(const char* name) const = 0;
    virtual bool HasDefaultValue(const char* name) const = 0;
    virtual bool HasUpdateExpression(const char* name) const = 0;
    virtual bool HasInsertExpression(const char* name) const = 0;
    virtual bool HasUnit(const char* name) const = 0;

    virtual const char* GetTitle() const = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual const char* GetDescription() const = 0;
    virtual void SetDescription(const char* description) = 0;

    virtual bool GetColumnNames(IObjectList** out, Core::IErrorCode** error) const = 0;
    virtual std::uint64_t GetColumnCount() const = 0;

    virtual bool ClearAllowedValues(const char* name, Core::IErrorCode** error) = 0;
    // Takes a single value; SetAllowedValues takes a whole list.
    virtual bool AddAllowedValue(const char* name, IAllowedValue* value, Core::IErrorCode** error) = 0;
    // An IObjectList holds plain IObject entries and permits null ones, so the compiler does not
    // check that each entry is an IAllowedValue.
    virtual bool SetAllowedValues(const char* name, IObjectList* values, Core::IErrorCode** error) = 0;
    // Entries come back as Core::IObject and need a cast to IAllowedValue before use.
    virtual bool GetAllowedValues(const char* name, IObjectList** out, Core::IErrorCode** error) const = 0;

    // Because setters register unknown names, a misspelling adds a column: with only "Length"
    // present, a call for "length" takes the column count from 1 to 2.
    virtual bool SetColumnDescription(const char* name, const char* description, Core::IErrorCode** error) = 0;
    virtual const char* GetColumnDescription(const char* name, Core::IErrorCode** error) const = 0;
    // Does not follow a later SetType: a text default stays text when the type code becomes
    // numeric, so set the default again after changing the type.
    virtual bool SetDefaultValue(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual bool GetDefaultValue(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) const = 0;
    virtual bool SetUpdateExpression(const char* name, const char* expression, Core::IErrorCode** error) = 0;
    virtual const char* GetUpdateExpression(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetUnit(const char* name, const char* unit, Core::IErrorCode** error) = 0;
    virtual const char* GetUnit(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetInsertExpression(const char* name, const char* expression, Core::IErrorCode** error) = 0;
    virtual const char* GetInsertExpression(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetAllowAnyValue(const char* name, bool allow, Core::IErrorCode** error) = 0;
    // False is both a valid answer and the failure result, so look at error to tell them apart.
    // The same holds for GetReadOnly, GetVisible, GetDisplayAttribute and GetNullable.
    virtual bool GetAllowAnyValue(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetWidth(const char* name, std::int32_t width, Core::IErrorCode** error) = 0;
    // A column added without a width gives -1, while 0 is also what a failure returns; check error
    // before using a 0.
    virtual std::int32_t GetWidth(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetDecimals(const char* name, std::int32_t decimals, Core::IErrorCode** error) = 0;
    virtual std::int32_t GetDecimals(const char* name, Core::IErrorCode** error) const = 0;
    // Sets the type code only; the default value stays as it is.
    virtual bool SetType(const char* name, std::int32_t type, Core::IErrorCode** error) = 0;
    virtual std::int32_t GetType(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetReadOnly(const char* name, bool readOnly, Core::IErrorCode** error) = 0;
    virtual bool GetReadOnly(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetDisplayName(const char* name, const char* displayName, Core::IErrorCode** error) = 0;
    virtual const char* GetDisplayName(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetGroup(const char* name, const char* group, Core::IErrorCode** error) = 0;
    virtual const char* GetGroup(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetHelpUri(const char* name, const char* helpUri, Core::IErrorCode** error) = 0;
    virtual const char* GetHelpUri(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetVisible(const char* name, bool visible, Core::IErrorCode** error) = 0;
    virtual bool GetVisible(const char* name, Core::IErrorCode** error) const = 0;
    virtual bool SetDisplayAttribute(const char* name, bool displayAttribute, Core::IErrorCode** error) = 0;
    virtual bool GetDisplayAttribute(const char* name, Core::IErrorCode** error) const = 0;

    // Adds or resets a column with every setting at its default (width and decimals
    // -1), then sets the texts.
    virtual bool AddColumn(const char* name, const char* group, const char* displayName, std::int32_t type,
                           const char* description, const char* unit, Core::IErrorCode** error) = 0;
    // The three AddColumn forms take 7, 9 and 5 arguments, so the count alone picks the overload.
    virtual bool AddColumn(const char* name, const char* group, const char* displayName, std::int32_t type,
                           std::int32_t width, std::int32_t decimals, const char* description, const char* unit,
                           Core::IErrorCode** error) = 0;
    // Takes no texts. Set group, display name, description and unit after this call rather than
    // before, since adding a column resets it.
    virtual bool AddColumn(const char* name, std::int32_t type, std::int32_t width, std::int32_t decimals,
                           Core::IErrorCode** error) = 0;

    virtual void SetVersion(std::int32_t version) = 0;
    virtual std::int32_t GetVersion() const = 0;

    // Gives the same document type that Data_ParseSchema reads.
    virtual bool ToJsonDocument(IJsonDocument** out, Core::IErrorCode** error) const = 0;
    virtual bool GetJsonSchema(IJsonDocument** out, Core::IErrorCode** error) const = 0;
    // Const, so it judges the schema as it stands and changes nothing; call it once the settings
    // are complete.
    virtual bool Validate(Core::IErrorCode** error) const = 0;
    // The interface can read the identifier but has no setter for it, so a schema under another
    // identifier is made by cloning with uuid.
    virtual bool Clone(const Structures::_UUID* uuid, ISchema** out, Core::IErrorCode** error) const = 0;
    virtual bool Clone(ISchema** out, Core::IErrorCode** error) const = 0;
    virtual bool GetUuid(Structures::_UUID* out, Core::IErrorCode** error) const = 0;

    virtual bool SetNullable(const char* name, bool nullable, Core::IErrorCode** error) = 0;
    // False when never set.
    virtual bool GetNullable(const char* name, Core::IErrorCode** error) const = 0;

    // SetIdentifierColumn has no error out-parameter and cannot report a name that is not a
    // column; compare it with GetColumnNames where that matters.
    virtual const char* GetIdentifierColumn() const = 0;
    // Null sets it empty.
    virtual void SetIdentifierColumn(const char* name) = 0;
};

} // namespace Data::Interfaces
