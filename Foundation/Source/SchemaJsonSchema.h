#pragma once

namespace Data::impl {

// The JSON Schema (draft-07) of the layer schema document, as handed out by
// ISchema::GetJsonSchema and used to check documents while they are read.
extern const char* const LayerSchemaJsonSchema;

} // namespace Data::impl
