#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IHttpContractDescriptor.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ZR::Api::Http::impl {

class HttpContractDescriptorImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpContractDescriptor> {
public:
    HttpContractDescriptorImpl() = default;

    const char* GetName() override { return m_name.c_str(); }
    const char* GetDescription() override { return m_description.c_str(); }
    bool GetStatusTexts(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) override;
    bool GetArraysA(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) override;
    bool GetArraysB(Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) override;
    void SetName(const char* text) override { m_name = text != nullptr ? text : ""; }
    void SetDescription(const char* text) override { m_description = text != nullptr ? text : ""; }
    bool SetStatusText(std::int32_t code, const char* text, Core::IErrorCode** error) override;
    bool AddArrayA(const char* name, Data::Interfaces::IArray* array, Core::IErrorCode** error) override;
    bool RemoveArrayA(const char* name, Core::IErrorCode** error) override;
    bool AddArrayB(const char* name, Data::Interfaces::IArray* array, Core::IErrorCode** error) override;
    bool RemoveArrayB(const char* name, Core::IErrorCode** error) override;

private:
    // Names compare without letter case; a key keeps the spelling of its first insertion.
    using ArrayTable = std::vector<std::pair<std::string, Core::Ptr<Data::Interfaces::IArray>>>;

    ~HttpContractDescriptorImpl() override = default;
    static bool AddArray(ArrayTable& table, const char* name, Data::Interfaces::IArray* array,
                         Core::IErrorCode** error);
    static bool GetArrays(const ArrayTable& table, Data::Interfaces::IVariantDictionary** out,
                          Core::IErrorCode** error);

    std::string m_name;
    std::string m_description;
    ArrayTable m_arraysA;
    ArrayTable m_arraysB;
    std::map<std::int32_t, std::string> m_statusTexts;
};

} // namespace ZR::Api::Http::impl
