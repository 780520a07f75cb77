/*
 * Turns a property set into storable rows and rows back into a property set. On the way out,
 * CellOf picks a form for each value: text as it is, numbers, flags and identifiers as raw bytes,
 * secret strings sealed under the workspace secret with the caller's context. On the way in,
 * ValueOf reverses this, and a cell that gives no value goes to the kept cells instead of failing
 * the load. PropertiesToRows later puts such a cell back if its property still has no value, so
 * the map filled by loading has to be handed to saving, along with the same context.
 */
#include "PropertyStorage.h"

#include "SecretCipher.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/String.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>

#include <openssl/crypto.h>

#include <cstring>
#include <stdexcept>

namespace ZR::Workspace {

namespace {

using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;

// Copies by the stated length, not up to a terminator. A null object and a null buffer both give
// an empty string, so callers cannot tell a missing text from an empty one.
std::string TextOf(::Data::Interfaces::IString* text) {
    if (text == nullptr)
        return std::string();
    const char* bytes = text->GetUtf8();
    return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(text->GetLength())) : std::string();
}

// Runs a getter that hands out a string object and copies its text. The Ptr owns the object, so it
// is released on every way out.
template <class Call>
std::string TextResult(Call&& call) {
    Core::Ptr<::Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** e) { return call(text.GetAddressOf(), e); });
    return TextOf(text.GetRaw());
}

// Looks for a part of the name, case-sensitively, so a name qualified with a namespace matches as
// well.
bool IsSecretType(std::string_view interfaceType) { return interfaceType.find("ISecureString") != std::string::npos; }

// Appends the memory of the value as it stands, so the cell has the byte order of the machine: an
// Int32 of 5 becomes 05 00 00 00 on a little-endian one. ReadNumber relies on the same layout.
template <class T>
void AppendNumber(std::vector<std::uint8_t>& bytes, T value) {
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// The size must match exactly: four bytes under a property registered as Int64 give nothing, not a
// half-filled number.
template <class T>
std::optional<::Data::Variant> ReadNumber(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return ::Data::Variant(value);
}

// The bytes of a value that is kept inline (numbers, flags, identifiers).
std::optional<std::vector<std::uint8_t>> InlineBytes(const ::Data::Variant& value) {
    std::vector<std::uint8_t> bytes;
    switch (value.GetType()) {
    case ValueType::Int16: AppendNumber(bytes, value.ToInt16()); break;
    case ValueType::UInt16: AppendNumber(bytes, value.ToUInt16()); break;
    case ValueType::Int32: AppendNumber(bytes, value.ToInt32()); break;
    case ValueType::UInt32: AppendNumber(bytes, value.ToUInt32()); break;
    case ValueType::Int64: AppendNumber(bytes, value.ToInt64()); break;
    case ValueType::UInt64: AppendNumber(bytes, value.ToUInt64()); break;
    case ValueType::Byte: AppendNumber(bytes, value.ToByte()); break;
    case ValueType::SByte: AppendNumber(bytes, value.ToSByte()); break;
    case ValueType::Double: AppendNumber(bytes, value.ToDouble()); break;
    case ValueType::Float: AppendNumber(bytes, value.ToFloat()); break;
    // A flag takes one byte, 0 or 1, whatever the size of bool is.
    case ValueType::Bool: AppendNumber(bytes, static_cast<std::uint8_t>(value.ToBool() ? 1 : 0)); break;
    case ValueType::Uuid: AppendNumber(bytes, value.GetBytes16()); break;
    // CellOf turns this into an exception. A type added to this switch needs its counterpart in
    // ReadInline, or its cells can be written but not read back.
    default: return std::nullopt;
    }
    return bytes;
}

// The inverse of InlineBytes. The bytes do not say what they are, so the registered type of the
// property decides how they are read.
std::optional<::Data::Variant> ReadInline(ValueType type, const std::vector<std::uint8_t>& bytes) {
    switch (type) {
    case ValueType::Int16: return ReadNumber<std::int16_t>(bytes);
    case ValueType::UInt16: return ReadNumber<std::uint16_t>(bytes);
    case ValueType::Int32: return ReadNumber<std::int32_t>(bytes);
    case ValueType::UInt32: return ReadNumber<std::uint32_t>(bytes);
    case ValueType::Int64: return ReadNumber<std::int64_t>(bytes);
    case ValueType::UInt64: return ReadNumber<std::uint64_t>(bytes);
    case ValueType::Byte: return ReadNumber<std::uint8_t>(bytes);
    case ValueType::SByte: return ReadNumber<std::int8_t>(bytes);
    case ValueType::Double: return ReadNumber<double>(bytes);
    case ValueType::Float: return ReadNumber<float>(bytes);
    case ValueType::Bool:
        // A byte of 2, for example, is refused rather than taken as true, so the cell is kept
        // unchanged.
        if (bytes.size() != 1 || bytes[0] > 1)
            return std::nullopt;
        return ::Data::Variant(bytes[0] == 1);
    case ValueType::Uuid: {
        if (bytes.size() != sizeof(::Data::Structures::_UUID))
            return std::nullopt;
        ::Data::Structures::_UUID id;
        std::memcpy(&id, bytes.data(), sizeof id);
        return ::Data::Variant(id);
    }
    default: return std::nullopt;
    }
}

StoredValue SealedCell(const ::Data::Variant& value, const std::string& name, const WorkspaceSecret* secret,
                       std::string_view context) {
    // The object itself decides whether it is a secret, not its registered interface name. A null
    // object fails the cast too and is refused below.
    auto* secure = dynamic_cast<::Data::Interfaces::ISecureString*>(value.GetObject());
    if (secure == nullptr)
        throw std::runtime_error(
            Core::StringFormat("Property %s holds an object that cannot be stored in a workspace!", name));
    // Without a secret the call stops here, before the plain text is fetched, so a secret is not
    // stored unsealed.
    if (secret == nullptr)
        throw std::runtime_error(Core::StringFormat(
            "The workspace has no default secret: the secret value of property %s cannot be stored!", name));
    Core::Ptr<::Data::Interfaces::IString> plain;
    Core::CallChecked([&](Core::IErrorCode** e) { return secure->GetText(plain.GetAddressOf(), e); });
    StoredValue cell;
    cell.Kind = StoredValue::Form::Bytes;
    try {
        const char* text = plain ? plain->GetUtf8() : nullptr;
        // A secure string without text is sealed as an empty text. The cell therefore has the form
        // Bytes, not Null, and a kept cell cannot take its place.
        cell.Bytes = SealSecret(*secret,
                                text != nullptr ? std::string_view(text, static_cast<std::size_t>(plain->GetLength()))
                                                : std::string_view(),
                                context);
    } catch (...) {
        // The plain text has to be cleared when sealing fails as well, before the exception goes
        // on.
        if (plain)
            plain->Clear();
        throw;
    }
    if (plain)
        plain->Clear();
    return cell;
}

// The order of the tests matters: no value, then text, then the check against the registered type,
// and only then the forms that depend on that type.
StoredValue CellOf(const ::Data::Variant& value, const StoredProperty& row, const WorkspaceSecret* secret,
                   std::string_view context) {
    StoredValue cell;
    // The cell stays in the form Null, which lets PropertiesToRows put a kept cell in its place.
    if (::Data::Structures::IsNullOrEmpty(value))
        return cell;
    const ValueType type = value.GetType();
    // Text comes before the type check, so "abc" in a property registered as Int32 is stored as
    // text. RowsToProperties puts it back with SetRawValue.
    if (type == ValueType::String) {
        cell.Kind = StoredValue::Form::Text;
        cell.Text = value.GetString();
        return cell;
    }
    // Bytes are read back by the registered type alone. An Int64 value under an Int32 property
    // would leave eight bytes where ReadNumber expects four, so the mismatch is refused on
    // writing.
    if (static_cast<std::int32_t>(type) != row.ValueType)
        throw std::runtime_error(
            Core::StringFormat("Property %s holds a %s value but is registered as %s: it cannot "
                               "be stored in a workspace!",
                               row.Name, ::Data::Structures::ValueTypeName(static_cast<std::uint32_t>(type)),
                               ::Data::Structures::ValueTypeName(static_cast<std::uint32_t>(row.ValueType))));
    if (type == ValueType::IObject)
        return SealedCell(value, row.Name, secret, context);
    if (value.GetKind() == ValueKind::Value) {
        if (auto bytes = InlineBytes(value)) {
            cell.Kind = StoredValue::Form::Bytes;
            cell.Bytes = std::move(*bytes);
            return cell;
        }
    }
    throw std::runtime_error(Core::StringFormat("Property %s holds a %s value, which a workspace cannot store!",
                                                row.Name,
                                                ::Data::Structures::ValueTypeName(static_cast<std::uint32_t>(type))));
}

::Data::Variant SecureStringOf(std::string& plain) {
    ::Data::String text(plain);
    // Wipes the caller's string as soon as the copy exists; it keeps its length but holds zeros.
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not
    // read again.
    OPENSSL_cleanse(plain.data(), plain.size());
    Core::Ptr<::Data::Interfaces::ISecureString> secure;
    Core::Ptr<Core::IErrorCode> error;
    // The result is kept and tested only after the text has been cleared, so the plain copy is
    // wiped on failure too.
    const bool made = Data_CreateSecureString(text.GetRaw(), secure.GetAddressOf(), error.GetAddressOf());
    text.GetRaw()->Clear();
    if (!made || !secure)
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : std::string("Cannot protect a secret value in memory!"));
    return ::Data::Variant::FromObject(Core::Ptr<Core::IObject>(secure));
}

// The value of a cell, or nothing with the reason it cannot be read.
std::optional<::Data::Variant> ValueOf(const StoredProperty& row, const WorkspaceSecret* secret,
                                       std::string_view context, std::string& reason) {
    const auto type = static_cast<ValueType>(row.ValueType);
    // Text is returned whatever the registered type is; RowsToProperties picks the setter that
    // suits it.
    if (row.Value.Kind == StoredValue::Form::Text)
        return ::Data::Variant::FromString(row.Value.Text);
    // CellOf does not produce this form. The number is passed on as it is, without a check against
    // the registered type.
    if (row.Value.Kind == StoredValue::Form::Number)
        return row.Value.Number;
    if (type == ValueType::IObject && IsSecretType(row.InterfaceType)) {
        // A missing secret is an ordinary outcome with a reason, not an exception, so the sealed
        // bytes survive in the kept cells until a secret is there.
        if (secret == nullptr) {
            reason = "the workspace's default secret is not installed";
            return std::nullopt;
        }
        std::optional<std::string> plain = OpenSecret(*secret, row.Value.Bytes, context);
        if (!plain) {
            reason = "it was not sealed with this workspace's secret, or it is damaged";
            return std::nullopt;
        }
        return SecureStringOf(*plain);
    }
    if (auto value = ReadInline(type, row.Value.Bytes))
        return value;
    reason = "its bytes do not hold a value of its type";
    return std::nullopt;
}

} // namespace

std::vector<StoredProperty> PropertiesToRows(::Data::Interfaces::IProperties& properties, const WorkspaceSecret* secret,
                                             std::string_view context, const KeptCells& kept) {
    Core::Ptr<::Data::Interfaces::IVariantList> names;
    Core::CallChecked([&](Core::IErrorCode** e) { return properties.GetNames(names.GetAddressOf(), e); });
    std::vector<StoredProperty> rows;
    const std::size_t count = names ? names->GetCount() : 0;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ::Data::Variant nameValue;
        names->GetAt(i, &nameValue);
        StoredProperty row;
        row.Name = nameValue.ToString();
        // Points into row.Name, so it must not be used after the row is moved into the vector
        // below.
        const char* name = row.Name.c_str();
        row.Description = TextResult([&](auto** out, auto** e) { return properties.GetDescription(name, out, e); });
        row.ClassType = TextResult([&](auto** out, auto** e) { return properties.GetClassType(name, out, e); });
        row.InterfaceType = TextResult([&](auto** out, auto** e) { return properties.GetInterfaceType(name, out, e); });
        row.ValueType = Core::CallChecked([&](Core::IErrorCode** e) { return properties.GetValueType(name, e); });
        row.Required = Core::CallChecked([&](Core::IErrorCode** e) { return properties.IsRequired(name, e); });
        ::Data::Variant value;
        Core::CallChecked([&](Core::IErrorCode** e) { return properties.GetRawValue(name, &value, e); });
        // CellOf reads row.Name and row.ValueType, so both must be filled in before this call.
        row.Value = CellOf(value, row, secret, context);
        // A value of the property's own wins over the kept cell. The key is lower-case, so a cell
        // kept for "Password" is also found for "PASSWORD".
        if (row.Value.Kind == StoredValue::Form::Null) {
            if (auto found = kept.find(Core::ToLower(row.Name)); found != kept.end())
                row.Value = found->second;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

::Data::Properties RowsToProperties(const std::vector<StoredProperty>& rows, const WorkspaceSecret* secret,
                                    std::string_view context, std::string_view owner, KeptCells& kept) {
    ::Data::Properties properties;
    ::Data::Interfaces::IProperties& set = *properties.GetInterface();
    for (const StoredProperty& row : rows) {
        const char* name = row.Name.c_str();
        // Registration stands outside the try block: a failure here ends the whole load, while a
        // value that fails below costs only that value.
        Core::CallChecked([&](Core::IErrorCode** e) {
            return set.RegisterProperty(name, row.Description.c_str(), row.ValueType, row.ClassType.c_str(),
                                        row.InterfaceType.c_str(), row.Required, e);
        });
        if (row.Value.Kind == StoredValue::Form::Null)
            continue;
        std::string reason;
        bool stored = false;
        // Covers the setters as well as the reading, so a value that the property set refuses is
        // kept just like one that cannot be read.
        try {
            if (std::optional<::Data::Variant> value = ValueOf(row, secret, context, reason)) {
                // A text in a property of another type is kept as the text it is.
                if (row.Value.Kind == StoredValue::Form::Text &&
                    row.ValueType != static_cast<std::int32_t>(ValueType::String))
                    Core::CallChecked([&](Core::IErrorCode** e) { return set.SetRawValue(name, &*value, e); });
                else
                    Core::CallChecked([&](Core::IErrorCode** e) { return set.SetValue(name, &*value, e); });
                stored = true;
            }
        } catch (const std::exception& e) {
            reason = e.what();
        }
        if (!stored) {
            // Keeps the whole cell, sealed bytes included, for the next write. The log record gets
            // the name, the owner and the reason, but not the cell.
            kept[Core::ToLower(row.Name)] = row.Value;
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, "ZR::Workspace::RowsToProperties", __FILE__,
                                        __LINE__, "The value of property %s of %s is not read: %s.", row.Name,
                                        std::string(owner), reason);
        }
    }
    return properties;
}

} // namespace ZR::Workspace
