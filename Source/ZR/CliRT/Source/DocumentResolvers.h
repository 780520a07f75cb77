#pragma once

#include "PropertyModel.h"

#include <string>

namespace ZR::Api::Extensions::Internal {

// RTF, HTML and XML documents from inline text, a file or a download.
bool ResolveRtfProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                        const ResolvePropertiesOptions& options);
bool ResolveHtmlProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                         const ResolvePropertiesOptions& options);
bool ResolveXmlProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                        const ResolvePropertiesOptions& options);

} // namespace ZR::Api::Extensions::Internal
