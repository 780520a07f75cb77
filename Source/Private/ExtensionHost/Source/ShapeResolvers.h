#pragma once

#include "PropertyModel.h"

#include <string>

namespace ZR::Api::Extensions::Internal {

// One shape from inline EWKT, in a new layer that the keep-alive list holds.
bool ResolveShapeObjectProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                const ResolvePropertiesOptions& options, KeepAlive& keepAlive);

} // namespace ZR::Api::Extensions::Internal
