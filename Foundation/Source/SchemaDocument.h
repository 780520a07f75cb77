#pragma once

#include "SchemaImpl.h"

#include <Core/Ptr.h>

#include <rapidjson/fwd.h>

#include <cstddef>
#include <cstdint>

#include <string>
#include <string_view>

namespace Data::impl {

// The layer schema as a JSON document: the reader behind Data_ParseSchema and the
// writer behind ISchema::ToJsonDocument.
class SchemaDocument {
public:
    // Reads a schema from JSON text. Text that is not JSON, or that lacks what a
    // schema needs, is refused with an exception; a document that merely breaks
    // the JSON Schema is read, and what the check found is kept as the report.
    static Core::Ptr<SchemaImpl> Read(std::string_view text);

    // The schema as JSON text with four-space indentation. Every column needs the
    // full set of settings that AddColumn creates.
    static std::string Write(const SchemaImpl& schema);

private:
    // One element of "columns"; JSON Pointer strings among its allowed values are
    // resolved in root, the whole document being read.
    static void ReadColumn(SchemaImpl& schema, const rapidjson::Value& column, const rapidjson::Value& root,
                           std::size_t& referenced);
    static void WriteColumn(const SchemaImpl& schema, const std::string& name, rapidjson::Document& document,
                            rapidjson::Value& columns);
};

} // namespace Data::impl
