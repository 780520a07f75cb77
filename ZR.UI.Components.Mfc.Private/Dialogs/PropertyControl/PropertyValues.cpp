// Data variants to and from the OLE values of property-grid rows.

#include "PropertyValues.h"

#include <Core/Ptr.h>
#include <Core/Utf.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>
#include <Platform/Logger.h>

#include <Outside/Com/PropVarUtil.h>

#include <stdexcept>

namespace ZR::UI::Components::impl {

namespace {

using Data::Structures::ValueType;

[[noreturn]] void NotSupported(const char* function, int line) {
    Platform::Logger::LogRecord(7, function, "ZR.UI.Components.Mfc.Private/Dialogs/PropertyControl", line, "%s",
                                "Not supported");
    Platform::Logger::LogStackTrace(2, 64);
    throw std::runtime_error("Not supported");
}

COleVariant Text(std::string_view utf8) {
    COleVariant out;
    const std::u16string wide = Core::Utf::ToUtf16(utf8);
    out.vt = VT_BSTR;
    out.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return out;
}

} // namespace

COleVariant VariantToOleVariant(const Data::Variant& value) {
    constexpr const char* kFunction = "ZR::UI::Components::impl::VariantToOleVariant";
    COleVariant out;
    switch (value.GetType()) {
    case ValueType::Unknown:
    case ValueType::Invalid: AfxVariantInit(&out); return out;
    case ValueType::Null: out.vt = VT_NULL; return out;
    case ValueType::Int16:
    case ValueType::SByte:
        out.vt = VT_I2;
        out.iVal = value.ToInt16();
        return out;
    case ValueType::Int32:
        out.vt = VT_I4;
        out.lVal = value.ToInt32();
        return out;
    case ValueType::Int64:
        out.vt = VT_I8;
        out.llVal = value.ToInt64();
        return out;
    case ValueType::UInt16:
    case ValueType::Byte:
        out.vt = VT_UI2;
        out.uiVal = value.GetType() == ValueType::Byte ? value.ToByte() : value.ToUInt16();
        return out;
    case ValueType::UInt32:
        out.vt = VT_UI4;
        out.ulVal = value.ToUInt32();
        return out;
    case ValueType::UInt64:
        out.vt = VT_UI8;
        out.ullVal = value.ToUInt64();
        return out;
    case ValueType::Double:
    case ValueType::Float:
        out.vt = VT_R8;
        out.dblVal = value.ToDouble();
        return out;
    case ValueType::Bool: {
        if (value.GetKind() != Data::Structures::ValueKind::Value)
            throw std::runtime_error("Must be value type!");
        out.vt = VT_BOOL;
        out.boolVal = value.ToInt32() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return out;
    }
    case ValueType::String: return Text(value.GetString());
    case ValueType::DateTime: {
        Data::Interfaces::IDateTime* time = value.GetDateTime();
        if (time == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Data::Interfaces::IDateTime>());
        const auto ticks = static_cast<std::uint64_t>(time->GetTicks());
        FILETIME fileTime{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
        if (FAILED(InitVariantFromFileTime(&fileTime, &out)))
            NotSupported(kFunction, __LINE__);
        return out;
    }
    case ValueType::Pointer:
        // No OLE form; the object reader refuses it.
        value.GetObject();
        NotSupported(kFunction, __LINE__);
    default: NotSupported(kFunction, __LINE__);
    }
}

Data::Variant OleVariantToVariant(const COleVariant& value) {
    constexpr const char* kFunction = "ZR::UI::Components::impl::OleVariantToVariant";
    switch (value.vt) {
    case VT_NULL: return Data::Variant();
    case VT_I2: return Data::Variant(static_cast<std::int16_t>(value.iVal));
    case VT_I4: return Data::Variant(static_cast<std::int32_t>(value.lVal));
    case VT_R8: {
        double number = 0;
        if (FAILED(VariantToDouble(value, &number)))
            NotSupported(kFunction, __LINE__);
        return Data::Variant(number);
    }
    case VT_BSTR: {
        if (value.bstrVal == nullptr)
            return Data::Variant(Core::Ptr<Data::Interfaces::IString>());
        const std::string text = Core::Utf::ToUtf8(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)));
        return Data::Variant::FromString(text);
    }
    case VT_BOOL: return Data::Variant(value.boolVal != 0);
    case VT_I1: return Data::Variant(static_cast<std::int8_t>(value.cVal));
    case VT_UI1: return Data::Variant(static_cast<std::uint8_t>(value.bVal));
    case VT_UI2: return Data::Variant(static_cast<std::uint16_t>(value.uiVal));
    case VT_UI4: return Data::Variant(static_cast<std::uint32_t>(value.ulVal));
    case VT_I8: return Data::Variant(static_cast<std::int64_t>(value.llVal));
    case VT_UI8: return Data::Variant(static_cast<std::uint64_t>(value.ullVal));
    // Date rows hold OLE dates: they come back as the same date-time (VariantToFileTime
    // reads both forms).
    case VT_DATE:
    case VT_FILETIME: {
        FILETIME fileTime{};
        if (FAILED(VariantToFileTime(value, PSTF_UTC, &fileTime)))
            NotSupported(kFunction, __LINE__);
        const std::uint64_t ticks =
            (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
        Core::Ptr<Data::Interfaces::IDateTime> time;
        if (!Data_CreateDateTimeFromFileTime(ticks, time.GetAddressOf()) || !time)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Data::Interfaces::IDateTime>());
        return Data::Variant(time);
    }
    default: NotSupported(kFunction, __LINE__);
    }
}

} // namespace ZR::UI::Components::impl
