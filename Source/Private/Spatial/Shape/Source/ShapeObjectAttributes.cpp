// A shape's attribute values: reading, validated writing, defaults and expressions.
#include <Data/TextForms.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <ZR/Spatial/Shape/ShapeHooks.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapePartImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeObjectImpl";

} // namespace

// ---------------------------------------------------------------- modification

void ShapeObjectImpl::SetModified(bool value) {
    Modified = value;
    // The layer is marked even when value is false, because the call itself counts as a change.
    if (Layer != nullptr)
        Layer->MarkModified();
    // Update expressions write values of their own. Computing is set while they run, which keeps
    // those writes from starting another round.
    if (value && AutoUpdate && !Computing)
        ApplyUpdateExpressions();
}

// The order matters, since expressions overwrite defaults. A column with default 0 and an insert
// expression giving 7 ends at 7, and if the expression gives Null the 0 stays.
void ShapeObjectImpl::InitializeAttributeValues() {
    ApplyDefaultValues();
    ApplyInsertExpressions();
    MarkModifiedAndUpdate();
}

ZR::Interfaces::IShapeHeader* ShapeObjectImpl::GetShapeHeader() { return &Information(); }

// ---------------------------------------------------------------- attribute values

bool ShapeObjectImpl::GetAttributeValueByHeader(ZR::Interfaces::IAttributeHeader* header,
                                                ZR::Interfaces::IAttributeValue** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(header);
        Core::CheckOutPointer(out);
        AttributeObject& table = Information().Attributes;
        AttributeHeader* resolved = table.ResolveHeaderObject(header);
        // A header that is not in the table gives a negative index. Cast to size_t it becomes
        // huge, so at() throws instead of reading outside Values.
        const std::int32_t index = table.IndexOf(resolved);
        *out = new AttributeValueImpl(Values.at(static_cast<std::size_t>(index)));
        return true;
    });
}

bool ShapeObjectImpl::SetAttributeValueByHeader(ZR::Interfaces::IAttributeHeader* header,
                                                const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(header);
        Core::CheckNotNull(value);
        // The result is false when the header cannot be resolved or a changing handler refuses the
        // value.
        return SetAttributeValueAt(header, ::Data::Variant(value));
    });
}

bool ShapeObjectImpl::GetAttributeValueByNameOrAlias(const char* name, ZR::Interfaces::IAttributeValue** out,
                                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(out);
        AttributeObject& table = Information().Attributes;
        AttributeHeader* header = table.FindAttribute(name);
        // Reading an unknown name is fatal: it is logged, and the same message is thrown.
        if (header == nullptr) {
            Platform::Logger::LogRecord record(Platform::Logger::LevelFatal,
                                               "ZR::Spatial::Shape::impl::ShapeObjectImpl::_abi_"
                                               "GetAttributeValueByNameOrAlias::<lambda_1>::operator ()",
                                               SourceFile, __LINE__, "Attribute with name or alias %s does not exists",
                                               std::string(name));
            throw std::runtime_error(record.Message);
        }
        *out = new AttributeValueImpl(Values.at(static_cast<std::size_t>(table.IndexOf(header))));
        return true;
    });
}

bool ShapeObjectImpl::SetAttributeValueByNameOrAlias(const char* name, const ::Data::Structures::_VARIANT* value,
                                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(value);
        // Writing to an unknown name is not an error. Nothing is stored and the call still returns
        // true.
        if (AttributeHeader* header = Information().Attributes.FindAttribute(name))
            SetAttributeValue(header, ::Data::Variant(value), true);
        return true;
    });
}

bool ShapeObjectImpl::GetAttributeVariantByHeader(ZR::Interfaces::IAttributeHeader* header,
                                                  ::Data::Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(header);
        Core::CheckNotNull(out);
        AttributeObject& table = Information().Attributes;
        const std::int32_t index = table.IndexOf(table.ResolveHeaderObject(header));
        // Copies the bare variant into the caller's storage, where GetAttributeValueByHeader
        // creates a wrapper object.
        Values.at(static_cast<std::size_t>(index)).Value.CopyTo(out);
        return true;
    });
}

bool ShapeObjectImpl::GetAttributeVariantByNameOrAlias(const char* name, ::Data::Structures::_VARIANT* out,
                                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(out);
        // GetAttributeValue throws for an unknown name, so out is not written in that case.
        GetAttributeValue(name).Value.CopyTo(out);
        return true;
    });
}

bool ShapeObjectImpl::GetIdentifier(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        GetIdentifierValue().CopyTo(out);
        return true;
    });
}

::Data::Variant ShapeObjectImpl::GetIdentifierValue() {
    // The identifier attribute wins over the "id" property, and a shape with neither gets Null.
    // The property is not consulted when the attribute exists, even if its value is Null.
    const MutableShapeLayerInformationImpl& information = Information();
    if (information.Attributes.FindAttribute(information.IdentifierName) != nullptr)
        return GetAttributeValue(information.IdentifierName).Value;
    if (::Data::Interfaces::IProperties* properties = GetProperties(); properties && properties->Exists("id")) {
        ::Data::Variant value;
        Core::CallChecked([&](Core::IErrorCode** error) { return properties->GetValue("id", &value, error); });
        return value;
    }
    return ::Data::Variant();
}

std::string ShapeObjectImpl::GetAttributeValueText(const ZR::Interfaces::IAttributeHeader* header) {
    // No header gives empty text, while a header outside the table throws through at().
    if (header == nullptr)
        return std::string();
    AttributeObject& table = Information().Attributes;
    const std::int32_t index = table.IndexOf(table.ResolveHeaderObject(header));
    return Values.at(static_cast<std::size_t>(index)).Value.ToString();
}

// Accepts any header interface and resolves it to this layer's own header before the slot is
// looked up. It always asks for the modified mark.
bool ShapeObjectImpl::SetAttributeValueAt(const ZR::Interfaces::IAttributeHeader* header,
                                          const ::Data::Variant& value) {
    AttributeObject& table = Information().Attributes;
    AttributeHeader* resolved = table.ResolveHeaderObject(header);
    if (resolved == nullptr)
        return false;
    AttributeValueSlot& slot = Values.at(static_cast<std::size_t>(table.IndexOf(resolved)));
    return ValidateAndSetAttributeValue(resolved, slot, value, true);
}

// Expects a header that already belongs to this layer's table, as there is no resolving step here.
bool ShapeObjectImpl::SetAttributeValue(AttributeHeader* header, const ::Data::Variant& value, bool notify) {
    const std::int32_t index = Information().Attributes.IndexOf(header);
    return ValidateAndSetAttributeValue(header, Values.at(static_cast<std::size_t>(index)), value, notify);
}

// Stores a value in four steps: ask the changing handlers, store, tell the changed handlers, then
// group the shape again and mark it modified. A refusal by a changing handler is the one case that
// returns false, and it leaves slot, group and modified state as they were.
bool ShapeObjectImpl::ValidateAndSetAttributeValue(AttributeHeader* header, AttributeValueSlot& slot,
                                                   const ::Data::Variant& value, bool notify) {
    // Handlers are bypassed without a layer, without registered handlers, or while this shape is
    // already inside one. A handler that sets another value on the same shape therefore takes the
    // plain path and does not call the handlers again.
    const bool plain = Layer == nullptr || Validating ||
                       (Layer->AttributeChangingHandlers.Empty() && Layer->AttributeChangedHandlers.Empty());
    // The value and the shape's group change under the layer's lock, which readers on other
    // threads hold (the map's loader, a shape access merge); handlers run without it.
    auto store = [&] {
        // Layer can be null here, because the plain path also serves shapes without a layer.
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        // The shape leaves its group while the old value still stands, and GroupObject places it
        // again further down. The changed handlers run between those two steps.
        if (ShapeGroup* group = GetGroup())
            group->RemoveShapeFromGroup(this);
        slot.Set(value);
    };
    if (plain) {
        store();
    } else {
        // Clears Validating on every way out, including a refusal or an exception. Otherwise the
        // handlers would stay bypassed for this shape from then on.
        struct Guard {
            bool& flag;
            ~Guard() { flag = false; }
        } guard{Validating};
        Validating = true;
        const std::string name = header != nullptr ? header->GetLowerCaseName() : std::string();
        // A copy is needed, since a handler may write to this slot while it runs.
        const ::Data::Variant current = slot.Value;
        if (!Layer->AttributeChangingHandlers.Invoke(this, name, value, current))
            return false;
        store();
        // Read back from the slot, so the handlers receive both the value asked for and the value
        // actually held.
        const ::Data::Variant stored = slot.Value;
        Layer->AttributeChangedHandlers.Invoke(this, name, value, stored);
    }
    if (Layer != nullptr) {
        const Core::ObjectLock<ShapeLayerImpl> hold(Layer);
        Layer->GroupObject(this);
    }
    // SetModified can run the update expressions. If writing A leads an expression to write B, B
    // arrives with notify false and Computing set, so the chain ends there. During an insertion
    // the mark is left out as well.
    if (notify && Layer != nullptr && !Computing && !Layer->IsInsertionInProgress())
        SetModified(true);
    return true;
}

// Appends at the end, so it fits a header that is the last column of the table. No handlers run,
// and the shape is not grouped again.
void ShapeObjectImpl::AddAttributeValue(AttributeHeader* header, const ::Data::Variant& value) {
    AttributeValueSlot slot(header);
    // A value of the wrong type is converted to the column's type. Without a header there is no
    // type to check, so the value is kept as it is.
    if (header == nullptr || header->CheckValueType(value).first)
        slot.Value = value;
    else
        slot.Value = ConvertToValueType(value, header->GetDataType());
    slot.SetChanged(true);
    Values.push_back(std::move(slot));
    MarkModifiedAndUpdate();
}

// Has to run while the header is still in the table, since its index tells which value to drop.
// With columns A, B and C, removing B erases index 1 and C's value moves from 2 to 1.
void ShapeObjectImpl::RemoveAttributeValue(AttributeHeader* header) {
    const std::int32_t index = Information().Attributes.IndexOf(header);
    if (index < 0 || static_cast<std::size_t>(index) >= Values.size())
        throw std::runtime_error("Header does not exists. There is logical bug in code if this happens!");
    Values.erase(Values.begin() + index);
    MarkModifiedAndUpdate();
}

// Copies the attributes both shapes have, matched by name and not by position. If this shape has A
// and B and the other has B and C, just B is copied.
void ShapeObjectImpl::CopyAttributesFrom(const ZR::Interfaces::IShapeObject* other) {
    if (other == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    // The interface's getters are not const, so the constness has to be cast away to read from the
    // source.
    auto* source = const_cast<ZR::Interfaces::IShapeObject*>(other);
    ZR::Interfaces::IShapeHeader* otherHeader = source->GetShapeHeader();
    const auto headers = Information().Attributes.GetHeaders();
    for (const auto& header : headers) {
        if (otherHeader == nullptr || !otherHeader->ContainsAttribute(header->GetName()))
            continue;
        ::Data::Variant value;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return source->GetAttributeVariantByNameOrAlias(header->GetName(), &value, error);
        });
        // The result is not checked, so a value refused by a handler leaves that column alone and
        // the copy goes on with the next.
        SetAttributeValueAt(header.GetRaw(), value);
    }
    if (Layer != nullptr && !Computing && !Layer->IsInsertionInProgress())
        MarkModifiedAndUpdate();
}

// Returns a reference into Values, which adding or removing an attribute can invalidate. Use it at
// once and do not keep it.
AttributeValueSlot& ShapeObjectImpl::GetAttributeValue(std::string_view name) {
    AttributeObject& table = Information().Attributes;
    AttributeHeader* header = table.FindAttribute(name);
    if (header == nullptr) {
        Platform::Logger::LogRecord record(Platform::Logger::LevelFatal,
                                           "ZR::Spatial::Shape::impl::ShapeObjectImpl::GetAttributeValue", SourceFile,
                                           __LINE__, "Layer %s does not contain any attribute or alias with name %s",
                                           Information().Name, std::string(name));
        throw std::runtime_error(record.Message);
    }
    return Values.at(static_cast<std::size_t>(table.IndexOf(header)));
}

void ShapeObjectImpl::ApplyDefaultValues() {
    AttributeObject& table = Information().Attributes;
    const Core::Ptr<::Data::Interfaces::ISchema> schema = table.GetSchema();
    if (!schema || schema->GetColumnCount() == 0)
        return;
    const auto headers = table.GetHeaders();
    for (const auto& header : headers) {
        if (!schema->HasDefaultValue(header->GetName()))
            continue;
        ::Data::Variant value;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return schema->GetDefaultValue(header->GetName(), &value, error); });
        // With notify false, a default neither marks the shape modified nor starts the update
        // expressions. Changing and changed handlers still run.
        SetAttributeValue(header.GetRaw(), value, false);
        // A Null default gives the cell no value: it stays unset, and a new row's insert leaves
        // it to the column's own default.
        if (value.GetType() == ::Data::Structures::ValueType::Null)
            if (const std::int32_t index = table.IndexOf(header.GetRaw());
                index >= 0 && static_cast<std::size_t>(index) < Values.size())
                Values[static_cast<std::size_t>(index)].SetChanged(false);
    }
}

void ShapeObjectImpl::ApplyInsertExpressions() { ApplyExpressions(true); }

void ShapeObjectImpl::ApplyUpdateExpressions() { ApplyExpressions(false); }

// Runs in header order and stores each result at once, so an expression on a later column can read
// what an earlier one has just produced.
void ShapeObjectImpl::ApplyExpressions(bool insert) {
    if (!LayerInformation)
        return;
    AttributeObject& table = Information().Attributes;
    const Core::Ptr<::Data::Interfaces::ISchema>& schema = table.GetSchema();
    if (!schema || schema->GetColumnCount() == 0)
        return;
    // Puts back the earlier value instead of false, so a nested run does not clear the flag for
    // the run around it.
    struct Restore {
        bool& flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{Computing, Computing};
    Computing = true;
    const auto headers = table.GetHeaders();
    for (const auto& header : headers) {
        const char* name = header->GetName();
        if (!(insert ? schema->HasInsertExpression(name) : schema->HasUpdateExpression(name)))
            continue;
        const char* text = Core::CallChecked([&](Core::IErrorCode** error) {
            return insert ? schema->GetInsertExpression(name, error) : schema->GetUpdateExpression(name, error);
        });
        ::Data::Variant result = EvaluateExpression(text != nullptr ? text : "");
        // A Null or empty result does not overwrite, so the column keeps the value it had. This
        // also covers columns whose expression text is missing.
        if (::Data::Structures::IsNullOrEmpty(result))
            continue;
        const std::int32_t index = table.IndexOf(header.GetRaw());
        ValidateAndSetAttributeValue(header.GetRaw(), Values.at(static_cast<std::size_t>(index)), result, false);
    }
}

::Data::Variant ShapeObjectImpl::EvaluateExpression(const std::string& expression) {
    // Expressions are evaluated by the expression language through its hook; a text it
    // cannot compile or evaluate gives Null, and so does every text without the hook.
    if (expression.empty() || Layer == nullptr)
        return ::Data::Variant();
    // The null test and the call use the same local copy of the hooks, fetched anew for each
    // evaluation.
    const ShapeHooks hooks = GetShapeHooks();
    return hooks.EvaluateExpression != nullptr ? hooks.EvaluateExpression(*this, expression) : ::Data::Variant();
}

} // namespace ZR::Spatial::Shape::impl
