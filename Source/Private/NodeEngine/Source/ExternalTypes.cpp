#include <ZR/NodeEngine/External.h>

#include <ZR/NodeEngine/PropertySet.h>

#include <ZR/Services/JsonUtilities.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsContainers.h>
#include <Data/ExportsValues.h>
#include <Data/Interfaces/IConstrainedValue.h>
#include <Data/Interfaces/IEnum.h>
#include <Data/Interfaces/ITypedArray.h>
#include <Data/StringList.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::NodeEngine::External {

namespace {

using Data::Structures::ValueType;

Data::Variant ConstrainedValue(const Data::Variant& value) {
    Core::Ptr<Data::Interfaces::IConstrainedValue> created;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateConstrainedValue(&value, &value, &value, created.GetAddressOf(), error);
    });
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(created.GetRaw()));
}

Core::Ptr<Data::Interfaces::ITypedArray> NewTypedArray(const void* data, std::size_t size, std::size_t count,
                                                       std::uint32_t type) {
    Core::Ptr<Data::Interfaces::ITypedArray> array;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateTypedArray(data, size, count, type, array.GetAddressOf(), error);
    });
    return array;
}

// A typed array of string objects; both descriptive texts name the standard string.
Data::Variant StringTypedArray(const std::vector<std::string>& texts) {
    Data::ObjectList strings = Data::ObjectList::FromStrings(texts);
    std::vector<Core::IObject*> elements(strings.GetCount());
    for (std::size_t i = 0; i < elements.size(); ++i)
        elements[i] = strings.GetInterface()->GetAt(i);
    auto array =
        NewTypedArray(elements.data(), sizeof(Core::IObject*), elements.size(),
                      Data::Structures::MakeTypeAndKind(ValueType::String, Data::Structures::ValueKind::Reference));
    array->SetTypeName(Core::TypeName<std::string>().c_str());
    array->SetTypeName2(Core::TypeName<std::string>().c_str());
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(array.GetRaw()));
}

std::vector<std::string> TypedArrayTexts(Data::Interfaces::ITypedArray& array) {
    std::vector<std::string> texts;
    const std::uint32_t word = array.GetElementType();
    const auto code = static_cast<ValueType>(word & 0xFFFF);
    const auto* bytes = static_cast<const unsigned char*>(array.GetData());
    const std::size_t size = array.GetElementSize();
    for (std::size_t i = 0; i < array.GetCount(); ++i) {
        Data::Structures::_VARIANT record{};
        if ((word >> 16) != 0) {
            Core::IObject* object = nullptr;
            std::memcpy(&object, bytes + i * size, sizeof object);
            auto* text = dynamic_cast<Data::Interfaces::IString*>(object);
            texts.emplace_back(text != nullptr && text->GetUtf8() != nullptr ? text->GetUtf8() : "");
            continue;
        }
        record.TypeAndKind = Data::Structures::MakeTypeAndKind(code, Data::Structures::ValueKind::Value);
        std::memcpy(record.Value, bytes + i * size, std::min(size, sizeof record.Value));
        texts.push_back(Data::Variant(&record).ToString());
    }
    return texts;
}

template <class T>
void AppendElements(Data::JsonObject& array, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        T value;
        std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
        Data::JsonObject item(std::make_shared<rapidjson::Document>());
        if constexpr (std::is_floating_point_v<T>)
            item.GetDocument()->SetDouble(static_cast<double>(value));
        else if constexpr (std::is_signed_v<T>)
            item.GetDocument()->SetInt64(static_cast<std::int64_t>(value));
        else
            item.GetDocument()->SetUint64(static_cast<std::uint64_t>(value));
        array.Append(item);
    }
}

Data::JsonDocument WriteTypedArray(Core::Ptr<Core::IObject> value) {
    if (value.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Core::IObject>());
    auto array = value.Cast<Data::Interfaces::ITypedArray>();
    const std::uint32_t code = array->GetElementType() & 0xFFFF;
    if (code <= 1 || code >= 27)
        throw std::runtime_error("Can't dispatch a call due to unknown type.");
    Data::JsonObject root = Data::JsonObject::CreateObject();
    root.AddMember("ValueType", static_cast<std::uint64_t>(code));
    root.AddMember("ClassType", std::string(array->GetTypeName() != nullptr ? array->GetTypeName() : ""));
    root.AddMember("InterfaceType", std::string(array->GetTypeName2() != nullptr ? array->GetTypeName2() : ""));
    Data::JsonObject items = Data::JsonObject::CreateArray();
    const auto* bytes = static_cast<const unsigned char*>(array->GetData());
    const std::size_t count = array->GetCount();
    bool written = true;
    switch (static_cast<ValueType>(code)) {
    case ValueType::Int16: AppendElements<std::int16_t>(items, bytes, count); break;
    case ValueType::Int32: AppendElements<std::int32_t>(items, bytes, count); break;
    case ValueType::Int64: AppendElements<std::int64_t>(items, bytes, count); break;
    case ValueType::SByte: AppendElements<std::int8_t>(items, bytes, count); break;
    case ValueType::UInt16: AppendElements<std::uint16_t>(items, bytes, count); break;
    case ValueType::UInt32: AppendElements<std::uint32_t>(items, bytes, count); break;
    case ValueType::Byte: AppendElements<std::uint8_t>(items, bytes, count); break;
    // Unsigned, so that elements of 2^63 and above read back unchanged.
    case ValueType::UInt64: AppendElements<std::uint64_t>(items, bytes, count); break;
    case ValueType::Double: AppendElements<double>(items, bytes, count); break;
    case ValueType::Float: AppendElements<float>(items, bytes, count); break;
    case ValueType::String:
        for (const std::string& text : TypedArrayTexts(*array)) {
            Data::JsonObject item(std::make_shared<rapidjson::Document>());
            item.GetDocument()->SetString(text.data(), Json::TextLength(text.size()),
                                          item.GetDocument()->GetAllocator());
            items.Append(item);
        }
        break;
    default: written = false; break;
    }
    if (written)
        root.AddMember("Array", items);
    return root.ToJsonDocument();
}

template <class T>
Data::Variant NumberArray(const std::vector<const rapidjson::Value*>& numbers, ValueType code, const char* typeName) {
    std::vector<T> elements;
    elements.reserve(numbers.size());
    for (const rapidjson::Value* number : numbers) {
        if constexpr (std::is_same_v<T, bool>) {
            const double d = number->GetDouble();
            elements.push_back(d != 0.0 || std::isnan(d));
        } else if constexpr (std::is_floating_point_v<T>) {
            elements.push_back(static_cast<T>(number->GetDouble()));
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            // Exact for integers; others truncated, out of range clamped.
            if (number->IsUint64())
                elements.push_back(number->GetUint64());
            else if (number->IsInt64())
                elements.push_back(static_cast<std::uint64_t>(number->GetInt64()));
            else {
                const double d = std::trunc(number->GetDouble());
                elements.push_back(d <= 0.0 || std::isnan(d)    ? 0
                                   : d >= 1.8446744073709552e19 ? UINT64_MAX
                                                                : static_cast<std::uint64_t>(d));
            }
        } else {
            // Truncated toward zero and clamped into the element's range.
            const double d =
                number->IsInt64() ? static_cast<double>(number->GetInt64()) : std::trunc(number->GetDouble());
            const double low = static_cast<double>(std::numeric_limits<T>::min());
            const double high = static_cast<double>(std::numeric_limits<T>::max());
            if (number->IsInt64() && sizeof(T) == 8)
                elements.push_back(static_cast<T>(number->GetInt64()));
            else
                elements.push_back(std::isnan(d) ? T{} : static_cast<T>(std::clamp(d, low, high)));
        }
    }
    std::vector<unsigned char> bytes(elements.size() * sizeof(T));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const T value = elements[i];
        std::memcpy(bytes.data() + i * sizeof(T), &value, sizeof(T));
    }
    auto array = NewTypedArray(bytes.data(), sizeof(T), elements.size(),
                               Data::Structures::MakeTypeAndKind(code, Data::Structures::ValueKind::Value));
    array->SetTypeName(typeName);
    array->SetTypeName2(typeName);
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(array.GetRaw()));
}

Data::Variant ReadTypedArray(Data::JsonDocument document) {
    const Data::JsonObject root = Json::FromJsonDocument(document);
    for (const char* member : {"ValueType", "ClassType", "InterfaceType", "Array"})
        if (!Json::HasMember(root, member))
            return {};
    const std::int32_t code = Json::ToVariant(Json::GetMember(root, "ValueType")).ToInt32();
    const rapidjson::Value& array = Json::GetMember(root, "Array").GetValue();
    if (code == static_cast<std::int32_t>(ValueType::String))
        return StringTypedArray(Json::GetStringArray(Json::GetMember(root, "Array")));
    std::vector<const rapidjson::Value*> numbers;
    if (array.IsArray())
        for (const auto& item : array.GetArray())
            if (item.IsNumber())
                numbers.push_back(&item);
    switch (static_cast<ValueType>(code)) {
    case ValueType::Int16: return NumberArray<std::int16_t>(numbers, ValueType::Int16, "short");
    case ValueType::Int32: return NumberArray<std::int32_t>(numbers, ValueType::Int32, "int");
    case ValueType::Int64: return NumberArray<std::int64_t>(numbers, ValueType::Int64, "__int64");
    case ValueType::UInt16: return NumberArray<std::uint16_t>(numbers, ValueType::UInt16, "unsigned short");
    case ValueType::UInt32: return NumberArray<std::uint32_t>(numbers, ValueType::UInt32, "unsigned int");
    case ValueType::UInt64: return NumberArray<std::uint64_t>(numbers, ValueType::UInt64, "unsigned __int64");
    case ValueType::Byte: return NumberArray<std::uint8_t>(numbers, ValueType::Byte, "unsigned char");
    case ValueType::SByte: return NumberArray<std::int8_t>(numbers, ValueType::SByte, "char");
    case ValueType::Double: return NumberArray<double>(numbers, ValueType::Double, "double");
    case ValueType::Float: return NumberArray<float>(numbers, ValueType::Float, "float");
    case ValueType::Bool: return NumberArray<bool>(numbers, ValueType::Bool, "bool");
    default: return {};
    }
}

std::int64_t TextToInt64(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoll argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoll argument out of range");
    }
}

double TextToDouble(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stod argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stod argument out of range");
    }
}

} // namespace

void AddTypedArraySupport(const NodeFactoryPtr& factory, const TypeConverter&, const Data::Properties&) {
    factory->AddSerializer("TypedArray", WriteTypedArray);
    factory->AddDeserializer("TypedArray", ReadTypedArray);
}

void AddExternalTypesSupport(const NodeFactoryPtr& factory, const TypeConverter& converter,
                             const Data::Properties& options) {
    AddFileDataSourceSupport(factory, converter, options);
    AddFolderDataSourceSupport(factory, converter, options);
    AddUrlDataSourceSupport(factory, converter, options);
    AddTypedArraySupport(factory, converter, options);
    if (converter.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<impl::TypeConverterImpl>());
    auto add = [&](const char* from, const char* to, bool flag, ConversionFunction function) {
        converter->AddConversion(from, to, std::move(function), flag, Data::Properties());
    };
    auto enumOf = [](const Data::Variant& value) {
        Core::Ptr<Core::IObject> object = PropertySet::AsObject(value);
        auto* options = dynamic_cast<Data::Interfaces::IEnum*>(object.GetRaw());
        if (options == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IEnum>());
        return Core::Ptr<Data::Interfaces::IEnum>(options);
    };
    const auto toText = [](Data::Variant value) { return Data::Variant::FromString(value.ToString()); };
    const auto identity = [](Data::Variant value) { return value; };
    const auto toInt64 = [](Data::Variant value) { return Data::Variant(value.ToInt64()); };
    add("Data::Enum", "Int64", false, [enumOf](Data::Variant value) {
        if (PropertySet::IsNullOrEmpty(value))
            return Data::Variant(std::int64_t{-1});
        return Data::Variant(static_cast<std::int64_t>(enumOf(value)->GetIndex()));
    });
    add("Data::Enum", "String", false, [enumOf](Data::Variant value) {
        if (PropertySet::IsNullOrEmpty(value))
            return Data::Variant::FromString("");
        const char* name = enumOf(value)->GetValue();
        return Data::Variant::FromString(name != nullptr ? name : "");
    });
    add("Data::String", "String", true, identity);
    add("String", "Data::String", true, identity);
    add("Int64", "Data::ConstrainedValue<struct Data::Variant>", true,
        [](Data::Variant value) { return ConstrainedValue(Data::Variant(value.ToInt64())); });
    add("double", "Data::ConstrainedValue<struct Data::Variant>", true,
        [](Data::Variant value) { return ConstrainedValue(Data::Variant(value.ToDouble())); });
    add("__int64", "Int64", true, toInt64);
    add("Int64", "__int64", true, toInt64);
    add("Int64", "Double", true,
        [](Data::Variant value) { return Data::Variant(static_cast<double>(value.ToInt64())); });
    add("Int64", "String", true, toText);
    add("String", "Int64", false, [](Data::Variant value) { return Data::Variant(TextToInt64(value.ToString())); });
    add("Double", "String", true, toText);
    add("double", "String", true, toText);
    add("String", "Double", false, [](Data::Variant value) { return Data::Variant(TextToDouble(value.ToString())); });
    add("String", "double", false, [](Data::Variant value) { return Data::Variant(TextToDouble(value.ToString())); });
    add("StringList", "TypedArray", true,
        [](Data::Variant value) { return StringTypedArray(value.ToObjectList().ToStringVector()); });
    add("TypedArray", "StringList", true, [](Data::Variant value) {
        Core::Ptr<Core::IObject> object = PropertySet::AsObject(value);
        auto* array = dynamic_cast<Data::Interfaces::ITypedArray*>(object.GetRaw());
        if (array == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::ITypedArray>());
        return Data::StringList(TypedArrayTexts(*array)).ToVariant();
    });
}

} // namespace ZR::NodeEngine::External
