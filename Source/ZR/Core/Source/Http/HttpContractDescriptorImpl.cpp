#include "HttpContractDescriptorImpl.h"

#include "HttpText.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/Variant.h>

namespace ZR::Api::Http::impl {

namespace {

Core::Ptr<Data::Interfaces::IVariantDictionary> NewDictionary() {
    Core::Ptr<Data::Interfaces::IVariantDictionary> dictionary;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_CreateVariantDictionary(dictionary.GetAddressOf(), error); });
    return dictionary;
}

} // namespace

bool HttpContractDescriptorImpl::GetStatusTexts(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IVariantDictionary> dictionary = NewDictionary();
        for (const auto& [code, text] : m_statusTexts) {
            const Data::Variant key(code);
            const Data::Variant value = Data::Variant::FromString(text);
            Core::CallChecked([&](Core::IErrorCode** e) { return dictionary->SetValue(&key, &value, e); });
        }
        dictionary.MoveTo(out);
        return true;
    });
}

bool HttpContractDescriptorImpl::GetArrays(const ArrayTable& table, Data::Interfaces::IVariantDictionary** out,
                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Data::Interfaces::IVariantDictionary> dictionary = NewDictionary();
        for (const auto& [name, array] : table) {
            const Data::Variant key = Data::Variant::FromString(name);
            const Data::Variant value(array);
            Core::CallChecked([&](Core::IErrorCode** e) { return dictionary->SetValue(&key, &value, e); });
        }
        dictionary.MoveTo(out);
        return true;
    });
}

bool HttpContractDescriptorImpl::GetArraysA(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) {
    return GetArrays(m_arraysA, out, error);
}

bool HttpContractDescriptorImpl::GetArraysB(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) {
    return GetArrays(m_arraysB, out, error);
}

bool HttpContractDescriptorImpl::SetStatusText(std::int32_t code, const char* text, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(text);
        m_statusTexts[code] = text;
        return true;
    });
}

bool HttpContractDescriptorImpl::AddArray(ArrayTable& table, const char* name, Data::Interfaces::IArray* array,
                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(array);
        for (auto& [key, held] : table) {
            if (CaseInsensitiveEqual()(key, name)) {
                held = Core::Ptr<Data::Interfaces::IArray>(array);
                return true;
            }
        }
        table.emplace_back(name, Core::Ptr<Data::Interfaces::IArray>(array));
        return true;
    });
}

bool HttpContractDescriptorImpl::AddArrayA(const char* name, Data::Interfaces::IArray* array,
                                           Core::IErrorCode** error) {
    return AddArray(m_arraysA, name, array, error);
}

bool HttpContractDescriptorImpl::AddArrayB(const char* name, Data::Interfaces::IArray* array,
                                           Core::IErrorCode** error) {
    return AddArray(m_arraysB, name, array, error);
}

bool HttpContractDescriptorImpl::RemoveArrayA(const char*, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { Core::ThrowNotImplemented(); });
}

bool HttpContractDescriptorImpl::RemoveArrayB(const char*, Core::IErrorCode** error) {
    return Core::CallBoundary(error, []() -> bool { Core::ThrowNotImplemented(); });
}

} // namespace ZR::Api::Http::impl
