// The variant: construction and lifetime, text and raw access.
#include <Data/Variant.h>

#include "VariantRecord.h"

#include <Core/StringFormat.h>
#include <Data/Table.h>

#include <cinttypes>
#include <typeinfo>

namespace Data {

using namespace VariantRecord;
using Structures::_VARIANT;
using Structures::ValueType;

// --- construction and lifetime ---

Variant::Variant() noexcept : Structures::_VARIANT{} {
    TypeAndKind = Structures::MakeTypeAndKind(ValueType::Null, Structures::ValueKind::Value);
}

Variant::Variant(const Structures::_VARIANT* record) : Variant() { *this = record; }

Variant::Variant(const Int128& value) noexcept : Variant() {
    unsigned char bytes[16];
    std::memcpy(bytes, &value.Low, 8);
    std::memcpy(bytes + 8, &value.High, 8);
    SetValue(ValueType::Int128, bytes, sizeof bytes);
}

Variant::Variant(const UInt128& value) noexcept : Variant() {
    unsigned char bytes[16];
    std::memcpy(bytes, &value.Low, 8);
    std::memcpy(bytes + 8, &value.High, 8);
    SetValue(ValueType::UInt128, bytes, sizeof bytes);
}

Variant::Variant(const Structures::_UUID& value) noexcept : Variant() {
    SetValue(ValueType::Uuid, &value, sizeof value);
}


Variant::Variant(Variant&& other) noexcept : Structures::_VARIANT(other) {
    static_cast<Structures::_VARIANT&>(other) = Variant::_VARIANT{};
    other.TypeAndKind = Structures::MakeTypeAndKind(ValueType::Null, Structures::ValueKind::Value);
}

void Variant::AddHeldReference() const noexcept { AddReferenceOf(*this); }

Variant& Variant::operator=(const Variant& other) noexcept {
    // Add before release: assigning a Variant to itself keeps the object alive.
    Structures::_VARIANT incoming = other;
    AddReferenceOf(incoming);
    ReleaseReference();
    static_cast<Structures::_VARIANT&>(*this) = incoming;
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        ReleaseReference();
        static_cast<Structures::_VARIANT&>(*this) = other;
        static_cast<Structures::_VARIANT&>(other) = Structures::_VARIANT{};
        other.TypeAndKind = Structures::MakeTypeAndKind(ValueType::Null, Structures::ValueKind::Value);
    }
    return *this;
}

Variant& Variant::operator=(const Structures::_VARIANT* record) {
    if (record == nullptr)
        Fail(CannotBeNull);
    if (Structures::TypeOf(*record) > MaxValueType)
        Fail(Undefined);
    Structures::_VARIANT incoming = *record;
    AddReferenceOf(incoming);
    ReleaseReference();
    static_cast<Structures::_VARIANT&>(*this) = incoming;
    return *this;
}

void Variant::CopyTo(Structures::_VARIANT* out) const {
    if (out == nullptr)
        Fail(CannotBeNull);
    *out = *this;
    AddReferenceOf(*out);
}

void Variant::SetValue(ValueType type, const void* value, std::size_t size) noexcept {
    ReleaseReference();
    std::memset(Value, 0, sizeof Value);
    if (size != 0)
        std::memcpy(Value, value, size < sizeof Value ? size : sizeof Value);
    TypeAndKind = Structures::MakeTypeAndKind(type, Structures::ValueKind::Value);
    Reserved = 0;
}

void Variant::SetReference(ValueType type, Core::IObject* object) noexcept {
    ReleaseReference();
    std::memset(Value, 0, sizeof Value);
    StoreAddress(*this, object);
    TypeAndKind = Structures::MakeTypeAndKind(type, Structures::ValueKind::Reference);
    Reserved = 0;
    if (object != nullptr)
        object->AddReference();
}

void Variant::ReleaseReference() noexcept {
    if (!IsReference(*this))
        return;
    auto* object = static_cast<Core::IObject*>(AddressOf(*this));
    StoreAddress(*this, nullptr);
    if (object != nullptr)
        object->Release();
}

Variant Variant::FromString(std::string_view text) {
    Variant result;
    if (text.size() < sizeof result.Value && text.find('\0') == std::string_view::npos) {
        result.SetValue(ValueType::String, text.data(), text.size());
        return result;
    }
    Core::Ptr<Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    string->SetUtf8(text.data(), text.size());
    result.SetReference(ValueType::String, string.GetRaw());
    return result;
}

Variant Variant::FromObject(const Core::Ptr<Core::IObject>& object) {
    Variant result;
    result.SetReference(DetectReferenceType(object.GetRaw()), object.GetRaw());
    return result;
}

Variant Variant::FromErrorCode(const Core::Ptr<Core::IErrorCode>& error) {
    Variant result;
    result.SetReference(ValueType::ErrorCode, error.GetRaw());
    return result;
}

ValueType Variant::DetectReferenceType(Core::IObject* object) {
    if (object == nullptr)
        return ValueType::IObject;
    if (dynamic_cast<Interfaces::IString*>(object))
        return ValueType::String;
    if (dynamic_cast<Interfaces::IArray*>(object))
        return ValueType::Array;
    if (dynamic_cast<Interfaces::IJsonDocument*>(object))
        return ValueType::JsonDocument;
    if (dynamic_cast<Interfaces::IXmlDocument*>(object))
        return ValueType::XmlDocument;
    if (dynamic_cast<Interfaces::IDateTime*>(object))
        return ValueType::DateTime;
    if (dynamic_cast<Core::IErrorCode*>(object))
        return ValueType::ErrorCode;
    if (dynamic_cast<Interfaces::IObjectList*>(object))
        return ValueType::ObjectList;
    return ValueType::IObject;
}

// --- text ---

std::string_view Variant::as_string_view() const {
    switch (GetType()) {
    case ValueType::String:
        if (IsValueKind(*this))
            return SmallStringView(*this);
        if (IsReference(*this)) {
            if (AddressOf(*this) == nullptr)
                return std::string_view();
            return StringText(GetStringInterface());
        }
        break;
    case ValueType::JsonDocument:
        if (IsReference(*this))
            return DocumentText(GetJsonDocument());
        break;
    case ValueType::XmlDocument:
        if (IsReference(*this))
            return DocumentText(GetXmlDocument());
        break;
    default:
        break;
    }
    Fail(MustBeStringJsonXml);
}

std::string Variant::GetString() const {
    if (IsSmallString(*this))
        return std::string(SmallStringView(*this));
    if (IsNullOrEmpty(*this))
        return std::string();
    Interfaces::IString* string = GetStringInterface();
    const char* text = string->GetUtf8();
    if (text == nullptr)
        return std::string();
    return std::string(text, string->GetLength());
}

std::string Variant::ToString() const {
    if (Structures::IsSignedIntegerType(GetType()))
        return Decimal(ToInt64());
    if (Structures::IsUnsignedIntegerType(GetType()))
        return Decimal(ToUInt64());
    switch (GetType()) {
    case ValueType::Int128: {
        const Int128 number = ToInt128();
        const Magnitude bits = (Magnitude(static_cast<std::uint64_t>(number.High)) << 64) | number.Low;
        return Decimal128(number.High < 0, number.High < 0 ? ~bits + 1 : bits);
    }
    case ValueType::UInt128: {
        const UInt128 number = ToUInt128();
        return Decimal128(false, (Magnitude(number.High) << 64) | number.Low);
    }
    case ValueType::Double:
    case ValueType::Float:
        return Core::StringFormat("%f", ToDouble());
    case ValueType::Bool:
        return ToBool() ? "true" : "false";
    case ValueType::IObject: {
        Core::IObject* object = HeldObject(*this);
        return object != nullptr ? Core::DynamicTypeName(typeid(*object)) : std::string("null");
    }
    case ValueType::Array: {
        auto* array = CastHeld<Interfaces::IArray>(HeldObject(*this));
        return Core::StringFormat("[Array] (Stride: %" PRIu64 ", Count: %" PRIu64 ")", array->GetElementSize(),
                                  array->GetCount());
    }
    case ValueType::String:
        return std::string(as_string_view());
    case ValueType::DateTime: {
        Interfaces::IDateTime* dateTime = GetDateTime();
        if (dateTime == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IDateTime>());
        Core::Ptr<Interfaces::IString> text;
        dateTime->ToIso8601(text.GetAddressOf());
        return std::string(StringText(text.GetRaw()));
    }
    case ValueType::JsonDocument: {
        Interfaces::IJsonDocument* document = GetJsonDocument();
        if (document == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
        return document->IsValid() ? std::string(DocumentText(document)) : std::string("{}");
    }
    case ValueType::XmlDocument: {
        Interfaces::IXmlDocument* document = GetXmlDocument();
        if (document == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Interfaces::IXmlDocument>());
        return document->IsValid() ? std::string(DocumentText(document))
                                   : std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }
    case ValueType::Uuid: {
        Structures::_UUID uuid = Read<Structures::_UUID>(*this);
        Core::Ptr<Interfaces::IString> text;
        Data_UuidToString(&uuid, text.GetAddressOf());
        return std::string(StringText(text.GetRaw()));
    }
    case ValueType::ErrorCode:
        return std::string(ErrorText(GetErrorCode()));
    case ValueType::ObjectList:
    case ValueType::StringList: {
        std::string text = "[ ";
        Core::IObject* held = HeldObject(*this);
        if (held != nullptr) {
            auto* list = CastHeld<Interfaces::IObjectList>(held);
            const bool strings = GetType() == ValueType::StringList;
            for (std::size_t i = 0, count = list->GetCount(); i < count; ++i) {
                Core::IObject* item = list->GetAt(i);
                if (strings) {
                    auto* string = dynamic_cast<Interfaces::IString*>(item);
                    if (string == nullptr)
                        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
                    const char* utf8 = string->GetUtf8();
                    text += Core::StringFormat("\"%s\" ", utf8 != nullptr ? utf8 : "");
                } else {
                    if (item == nullptr)
                        Core::detail::ThrowNull(Core::TypeName<Core::IObject>());
                    text += Core::DynamicTypeName(typeid(*item));
                    text += ' ';
                }
            }
        }
        text += ']';
        return text;
    }
    default:
        return std::string();
    }
}

// --- raw access ---

std::size_t Variant::size() const {
    if (IsNullOrEmpty(*this))
        return 0;
    switch (GetType()) {
    case ValueType::Byte:
    case ValueType::SByte:
    case ValueType::Bool:
        return 1;
    case ValueType::Int16:
    case ValueType::UInt16:
        return 2;
    case ValueType::Int32:
    case ValueType::UInt32:
    case ValueType::Float:
        return 4;
    case ValueType::Int64:
    case ValueType::UInt64:
    case ValueType::Double:
        return 8;
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::Uuid:
        return 16;
    case ValueType::Array:
        return static_cast<std::size_t>(CastHeld<Interfaces::IArray>(HeldObject(*this))->GetSize());
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
        return as_string_view().size();
    default:
        Fail(".size() method not supported on current variant type");
    }
}

const void* Variant::data() const {
    if (IsNullOrEmpty(*this))
        Fail("Variant contains no data. It's null!");
    ValueType type = GetType();
    if (IsNumericValueType(type))
        return Value;
    switch (type) {
    case ValueType::Array:
        return CastHeld<Interfaces::IArray>(HeldObject(*this))->GetData();
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
        return as_string_view().data();
    default:
        Fail(".data() method not supported on current variant type");
    }
}


} // namespace Data
