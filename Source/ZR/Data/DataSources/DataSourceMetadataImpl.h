#pragma once

#include <ZR/Interfaces/IDataSourceMetadata.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZR::Data::impl {

// Text values by key (kept in the order of the creator's dictionary), an attribute
// schema and a geometry style document, each optional.
class DataSourceMetadataImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IDataSourceMetadata> {
public:
    // Every key and value of the dictionary must be a string variant.
    DataSourceMetadataImpl(::Data::Interfaces::IVariantDictionary* values, ::Data::Interfaces::ISchema* schema,
                           ::Data::Interfaces::IJsonDocument* geometryStyle);

    bool HasValue(const char* key) override;
    bool GetValues(::Data::Interfaces::IVariantDictionary** out, Core::IErrorCode** error) override;
    const char* GetValue(const char* key, Core::IErrorCode** error) override;
    ::Data::Interfaces::ISchema* GetSchema() override { return m_schema.GetRaw(); }
    ::Data::Interfaces::IJsonDocument* GetGeometryStyle() override { return m_geometryStyle.GetRaw(); }

private:
    std::vector<std::pair<std::string, std::string>> m_values;
    std::unordered_map<std::string, std::size_t> m_index;
    Core::Ptr<::Data::Interfaces::ISchema> m_schema;
    Core::Ptr<::Data::Interfaces::IJsonDocument> m_geometryStyle;
};

} // namespace ZR::Data::impl
