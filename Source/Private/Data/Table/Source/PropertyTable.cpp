// The core library's headers name Data:: from inside ZR::, so they come first.
#include <Data/JsonReader.h>
#include <ZR/Core/Exports.h>
#include <ZR/Interfaces/IEncryption.h>

#include <ZR/Data/Table/PropertyTable.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/ExportsProperties.h>
#include <Data/ExportsSecurity.h>
#include <Data/ExportsValues.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IEnum.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/Interfaces/IXmlDocument.h>
#include <Data/StringList.h>
#include <Data/Structures/ValueType.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace ZR::Data {

namespace {

using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;
using Bytes = Core::Ptr<::Data::Interfaces::IArray>;

constexpr const char* IntegerSizeMessage =
    "Failed to read data from blob array due target type size being less than actual or size was beyond 8 bytes.";

[[noreturn]] void Throw(const Core::Ptr<Core::IErrorCode>& error, const char* fallback) {
    throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength()) : std::string(fallback));
}

Bytes NewArray() {
    Bytes array;
    Data_CreateArray(array.GetAddressOf());
    if (!array)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
    return array;
}

template <class T>
void AppendValue(::Data::Interfaces::IArray& array, T value) {
    array.Append(&value, sizeof value);
}

void AppendText(::Data::Interfaces::IArray& array, std::string_view text) {
    if (!text.empty())
        array.Append(text.data(), text.size());
}

std::string_view View(const ::Data::Interfaces::IArray& array) {
    const auto* data = static_cast<const char*>(array.GetData());
    return data != nullptr ? std::string_view(data, array.GetSize()) : std::string_view();
}

Core::Ptr<ZR::Interfaces::IEncryption> Encryption(const ::Data::Array& key) {
    Core::Ptr<ZR::Interfaces::IEncryption> encryption;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRCore_CreateEncryptionInstanceAes256(key.GetInterface().GetRaw(), encryption.GetAddressOf(),
                                               error.GetAddressOf()) ||
        !encryption)
        Throw(error, "Uncaught exception");
    return encryption;
}

Core::Ptr<::Data::Interfaces::IString> NewString(std::string_view text) {
    Core::Ptr<::Data::Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    if (!string)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
    string->SetUtf8(text.data(), text.size());
    return string;
}

// Secret texts are stored as their bytes padded with zero bytes to the next multiple
// of 32 above the length, encrypted with the key.
Bytes SerializeSecret(::Data::Interfaces::ISecureString& secret, const ::Data::Array& key) {
    Core::Ptr<::Data::Interfaces::IString> plain;
    Core::CallChecked([&](Core::IErrorCode** e) { return secret.GetText(plain.GetAddressOf(), e); });
    if (!plain)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
    const char* bytes = plain->GetUtf8();
    const std::string_view text(bytes != nullptr ? bytes : "", bytes != nullptr ? plain->GetLength() : 0);
    // The stored form ends at the first zero byte: a text holding one would come back cut.
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("A secret text holding a zero byte cannot be stored: it would read back cut short!");
    Bytes padded = NewArray();
    padded->Resize(1, (text.size() / 32 + 1) * 32);
    std::memset(padded->GetBuffer(), 0, padded->GetSize());
    if (!text.empty())
        std::memcpy(padded->GetBuffer(), text.data(), text.size());
    Bytes encrypted;
    Core::CallChecked(
        [&](Core::IErrorCode** e) { return Encryption(key)->Encrypt(padded.GetRaw(), encrypted.GetAddressOf(), e); });
    // The plain copy is wiped before it goes.
    std::memset(padded->GetBuffer(), 0, padded->GetSize());
    if (!encrypted)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
    return encrypted;
}

Bytes SerializeObject(Core::IObject* object, const ::Data::Array& key) {
    if (auto* secret = dynamic_cast<::Data::Interfaces::ISecureString*>(object))
        return SerializeSecret(*secret, key);
    if (auto* option = dynamic_cast<::Data::Interfaces::IEnum*>(object)) {
        Bytes array = NewArray();
        const char* text = option->GetValue();
        AppendText(*array, text != nullptr ? text : "");
        return array;
    }
    return nullptr;
}

Core::Ptr<Core::IObject> DeserializeObject(const std::string& interfaceType, const ::Data::Array& blob,
                                           const ::Data::Array& key) {
    if (interfaceType.find("ISecureString") != std::string::npos) {
        Bytes decrypted;
        Core::CallChecked([&](Core::IErrorCode** e) {
            return Encryption(key)->Decrypt(blob.GetInterface().GetRaw(), decrypted.GetAddressOf(), e);
        });
        if (!decrypted)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
        std::string_view text = View(*decrypted);
        text = text.substr(0, text.find('\0'));
        auto plain = NewString(text);
        std::memset(decrypted->GetBuffer(), 0, decrypted->GetSize());
        Core::Ptr<::Data::Interfaces::ISecureString> secret;
        Core::CallChecked(
            [&](Core::IErrorCode** e) { return Data_CreateSecureString(plain.GetRaw(), secret.GetAddressOf(), e); });
        plain->Clear();
        return Core::Ptr<Core::IObject>(secret);
    }
    if (interfaceType.find("IEnum") != std::string::npos) {
        Core::Ptr<::Data::Interfaces::IObjectList> options;
        Data_CreateObjectList(options.GetAddressOf());
        if (!options)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
        auto text = NewString(View(*blob.GetInterface()));
        options->Add(text.GetRaw());
        Core::Ptr<::Data::Interfaces::IEnum> option;
        Core::CallChecked(
            [&](Core::IErrorCode** e) { return Data_CreateEnum(options.GetRaw(), option.GetAddressOf(), e); });
        return Core::Ptr<Core::IObject>(option);
    }
    return nullptr;
}

// An integer cell of 1, 2, 4 or 8 bytes (up to the type's width); shorter cells of the
// signed types keep their sign.
template <class T>
::Data::Variant ReadInteger(std::string_view bytes) {
    const std::size_t size = bytes.size();
    if (size == 0 || size > sizeof(T) || (size & (size - 1)) != 0)
        throw std::runtime_error(IntegerSizeMessage);
    std::uint64_t raw = 0;
    std::memcpy(&raw, bytes.data(), size);
    if constexpr (std::is_signed_v<T>) {
        const unsigned shift = static_cast<unsigned>(64 - 8 * size);
        const auto extended = static_cast<std::int64_t>(raw << shift) >> shift;
        return ::Data::Variant(static_cast<T>(extended));
    } else {
        return ::Data::Variant(static_cast<T>(raw));
    }
}

// The first sizeof(T) bytes; a shorter cell fails with the array's own message.
template <class T>
T ReadFixed(const ::Data::Array& blob) {
    Core::Ptr<Core::IErrorCode> error;
    const void* data = blob.GetInterface()->GetDataAt(0, sizeof(T), error.GetAddressOf());
    if (error || data == nullptr)
        Throw(error, "Invalid array access");
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

::Data::Variant ReadStringList(std::string_view bytes) {
    rapidjson::Document document;
    if (!::Data::Json::Parse<::Data::Json::ReadFlags | rapidjson::kParseStopWhenDoneFlag>(bytes, document) ||
        !document.IsArray())
        throw std::runtime_error("StringList value is not a JSON array!");
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    if (!list)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
    for (const auto& element : document.GetArray()) {
        std::string text;
        if (element.IsString()) {
            // Texts stay texts: nothing that looks like a date is rewritten.
            text.assign(element.GetString(), element.GetStringLength());
        } else if (element.IsNull()) {
            text.clear();
        } else {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            element.Accept(writer);
            text.assign(buffer.GetString(), buffer.GetSize());
        }
        auto string = NewString(text);
        list->Add(string.GetRaw());
    }
    return ::Data::StringList(list).ToVariant();
}

std::string StringListJson(const ::Data::Variant& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    auto* list = dynamic_cast<::Data::Interfaces::IObjectList*>(value.GetObject());
    const std::size_t count = list != nullptr ? list->GetCount() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto* text = dynamic_cast<::Data::Interfaces::IString*>(list->GetAt(i));
        const char* bytes = text != nullptr ? text->GetUtf8() : nullptr;
        if (bytes != nullptr)
            writer.String(bytes, static_cast<rapidjson::SizeType>(text->GetLength()));
        else
            writer.String("", 0);
    }
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string TextOf(const ::Data::Variant& value) { return value.ToString(); }

} // namespace

::Data::Array VariantToBlob(const ::Data::Variant& value, const ::Data::Array& key) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return ::Data::Array(nullptr);
    Bytes array = NewArray();
    switch (value.GetType()) {
    case ValueType::Int16: AppendValue(*array, value.ToInt16()); break;
    case ValueType::UInt16: AppendValue(*array, value.ToUInt16()); break;
    case ValueType::Int32: AppendValue(*array, value.ToInt32()); break;
    case ValueType::UInt32: AppendValue(*array, value.ToUInt32()); break;
    case ValueType::Int64: AppendValue(*array, value.ToInt64()); break;
    case ValueType::UInt64: AppendValue(*array, value.ToUInt64()); break;
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::Uuid: AppendValue(*array, value.GetBytes16()); break;
    case ValueType::Byte: AppendValue(*array, value.ToByte()); break;
    case ValueType::SByte: AppendValue(*array, value.ToSByte()); break;
    case ValueType::Double: AppendValue(*array, value.ToDouble()); break;
    case ValueType::Float: AppendValue(*array, value.ToFloat()); break;
    case ValueType::Bool:
        if (value.GetKind() != ValueKind::Value)
            throw std::runtime_error("Must be value type!");
        AppendValue(*array, static_cast<std::uint8_t>(value.ToBool() ? 1 : 0));
        break;
    case ValueType::DateTime: {
        auto* date = value.GetDateTime();
        if (date == nullptr)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
        AppendValue(*array, static_cast<std::uint64_t>(date->GetTicks()));
        break;
    }
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument: AppendText(*array, TextOf(value)); break;
    case ValueType::StringList: AppendText(*array, StringListJson(value)); break;
    case ValueType::Array: {
        ::Data::Array bytes = value.ToArray();
        AppendText(*array, View(*bytes.GetInterface()));
        break;
    }
    case ValueType::IObject: {
        Bytes serialized = SerializeObject(value.GetObject(), key);
        if (!serialized)
            throw std::runtime_error("IObject serialization is not supported for a given type!");
        return ::Data::Array(std::move(serialized));
    }
    default: return ::Data::Array(nullptr);
    }
    return ::Data::Array(std::move(array));
}

::Data::Variant BlobToVariant(const ::Data::Array& blob, std::uint32_t valueType, const std::string& interfaceType,
                              const ::Data::Array& key) {
    Core::CheckNotNull(blob.GetInterface().GetRaw());
    const std::string_view bytes = View(*blob.GetInterface());
    switch (static_cast<ValueType>(valueType)) {
    case ValueType::Int16: return ReadInteger<std::int16_t>(bytes);
    case ValueType::UInt16: return ReadInteger<std::uint16_t>(bytes);
    case ValueType::Int32: return ReadInteger<std::int32_t>(bytes);
    case ValueType::UInt32: return ReadInteger<std::uint32_t>(bytes);
    case ValueType::Int64: return ReadInteger<std::int64_t>(bytes);
    case ValueType::UInt64: return ReadInteger<std::uint64_t>(bytes);
    case ValueType::Byte:
        if (bytes.size() != 1)
            throw std::runtime_error(IntegerSizeMessage);
        return ::Data::Variant(static_cast<std::uint8_t>(bytes[0]));
    case ValueType::SByte:
        if (bytes.size() != 1)
            throw std::runtime_error(IntegerSizeMessage);
        return ::Data::Variant(static_cast<std::int8_t>(bytes[0]));
    case ValueType::Int128: return ::Data::Variant(ReadFixed<::Data::Int128>(blob));
    case ValueType::UInt128: return ::Data::Variant(ReadFixed<::Data::UInt128>(blob));
    case ValueType::Uuid: return ::Data::Variant(ReadFixed<::Data::Structures::_UUID>(blob));
    case ValueType::Double: return ::Data::Variant(ReadFixed<double>(blob));
    case ValueType::Float: return ::Data::Variant(ReadFixed<float>(blob));
    case ValueType::Bool: return ::Data::Variant(ReadFixed<std::uint8_t>(blob) != 0);
    case ValueType::DateTime: {
        Core::Ptr<::Data::Interfaces::IDateTime> date;
        if (!Data_CreateDateTimeFromFileTime(ReadFixed<std::uint64_t>(blob), date.GetAddressOf()) || !date)
            throw std::runtime_error("Invalid file time!");
        return ::Data::Variant(date);
    }
    case ValueType::String: return ::Data::Variant::FromString(bytes);
    case ValueType::JsonDocument: {
        Core::Ptr<::Data::Interfaces::IJsonDocument> document;
        Core::CallChecked([&](Core::IErrorCode** e) {
            return Data_CreateJsonDocument1(bytes.data(), bytes.size(), false, document.GetAddressOf(), e);
        });
        return ::Data::Variant(document);
    }
    case ValueType::XmlDocument: {
        Core::Ptr<::Data::Interfaces::IXmlDocument> document;
        Data_CreateXmlDocument(document.GetAddressOf());
        if (!document)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IXmlDocument>());
        document->SetText(bytes.data(), bytes.size());
        return ::Data::Variant(document);
    }
    case ValueType::StringList: return ReadStringList(bytes);
    case ValueType::Array: return ::Data::Variant(blob.GetInterface());
    case ValueType::IObject: {
        Core::Ptr<Core::IObject> object = DeserializeObject(interfaceType, blob, key);
        return object ? ::Data::Variant::FromObject(object) : ::Data::Variant();
    }
    default: return ::Data::Variant();
    }
}

::Data::Properties TableToProperties(const std::vector<::Data::Row>& rows, const ::Data::Array& key,
                                     const SecretCellReader& readSecret) {
    ::Data::Properties properties;
    if (rows.empty())
        return properties;
    ::Data::Interfaces::ITableHeader* header = rows.front().GetInterface()->GetHeader();
    if (header == nullptr)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::ITableHeader>());
    auto column = [&](const char* name) {
        ::Data::Interfaces::IColumn* found = header->GetColumn(name);
        if (found == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<::Data::Interfaces::IColumn>());
        return found;
    };
    auto* valueTypeColumn = column("PropertyValueType");
    auto* nameColumn = column("PropertyName");
    auto* descriptionColumn = column("PropertyDescription");
    auto* classColumn = column("PropertyClassType");
    auto* interfaceColumn = column("PropertyInterfaceType");
    auto* requiredColumn = column("IsRequired");
    auto* valueColumn = column("PropertyValue");
    ::Data::Interfaces::IProperties& set = *properties.GetInterface();

    for (const ::Data::Row& row : rows) {
        auto cell = [&](::Data::Interfaces::IColumn* c) {
            ::Data::Variant value;
            Core::CallChecked([&](Core::IErrorCode** e) { return row.GetInterface()->GetValue(c, &value, e); });
            return value;
        };
        const std::int32_t valueType = cell(valueTypeColumn).ToInt32();
        const std::string name = TextOf(cell(nameColumn));
        const std::string interfaceType = TextOf(cell(interfaceColumn));
        if (set.Exists(name.c_str())) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, "ZR::Data::TableToProperties", __FILE__, __LINE__,
                                        "Property %s (%s) is already registered!", name, interfaceType);
            continue;
        }
        const ::Data::Variant requiredCell = cell(requiredColumn);
        bool required = false;
        if (requiredCell.GetKind() != ValueKind::Value && !::Data::Structures::IsNullOrEmpty(requiredCell))
            throw std::runtime_error("Must be value type!");
        if (requiredCell.GetType() == ValueType::Double || requiredCell.GetType() == ValueType::Float)
            required = std::fabs(requiredCell.ToDouble()) >= 1.0; // truncated toward zero, NaN not required
        else if (!::Data::Structures::IsNullOrEmpty(requiredCell))
            required = requiredCell.ToInt32() != 0;
        const std::string classType = TextOf(cell(classColumn));
        const std::string description = TextOf(cell(descriptionColumn));
        Core::CallChecked([&](Core::IErrorCode** e) {
            return set.RegisterProperty(name.c_str(), description.c_str(), valueType, classType.c_str(),
                                        interfaceType.c_str(), required, e);
        });

        ::Data::Variant stored = cell(valueColumn);
        if (::Data::Structures::IsNullOrEmpty(stored))
            continue;
        if (stored.GetType() == ValueType::String) {
            ::Data::Array bytes;
            AppendText(*bytes.GetInterface(), stored.as_string_view());
            stored = ::Data::Variant(bytes.GetInterface());
        }
        ::Data::Variant result = stored;
        std::optional<::Data::Variant> secret;
        if (stored.GetType() == ValueType::Array && readSecret &&
            static_cast<ValueType>(valueType) == ValueType::IObject &&
            interfaceType.find("ISecureString") != std::string::npos)
            secret = readSecret(stored.ToArray(), name);
        if (secret)
            result = std::move(*secret);
        else if (stored.GetType() == ValueType::Array)
            result = BlobToVariant(stored.ToArray(), static_cast<std::uint32_t>(valueType), interfaceType, key);
        if (!::Data::Structures::IsNullOrEmpty(result)) {
            Core::CallChecked([&](Core::IErrorCode** e) { return set.SetValue(name.c_str(), &result, e); });
        } else {
            const ::Data::Variant text = ::Data::Variant::FromString(
                stored.GetType() == ValueType::Array ? View(*stored.ToArray().GetInterface()) : std::string_view());
            Core::CallChecked([&](Core::IErrorCode** e) { return set.SetRawValue(name.c_str(), &text, e); });
        }
    }
    return properties;
}

} // namespace ZR::Data
