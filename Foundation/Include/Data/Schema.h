#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/JsonDocument.h>
#include <Data/Structures/Uuid.h>

#include <string>
#include <utility>

namespace Data {

// Value wrapper of a layer-attribute schema; copies share the schema.
class Schema {
public:
    // A new empty schema with a new random UUID, titled "Undefined", described as
    // "Undefined schema".
    Schema();
    explicit Schema(Core::Ptr<Interfaces::ISchema> schema) noexcept : m_schema(std::move(schema)) {}

    // The schema a layer-schema document describes; the validator's message is thrown
    // when the document does not validate.
    static Schema Parse(const JsonDocument& document);

    Structures::_UUID GetUuid() const;
    std::string GetTitle() const;
    std::string GetDescription() const;

    // Sets the attribute's display flag, making the attribute's entry when it has none.
    void SetAttributeFlag(const std::string& name, bool value) const;
    bool GetAttributeFlag(const std::string& name) const;

    const Core::Ptr<Interfaces::ISchema>& GetInterface() const noexcept { return m_schema; }
    bool IsEmpty() const noexcept { return m_schema.IsEmpty(); }
    Interfaces::ISchema* operator->() const { return m_schema.operator->(); }

private:
    Core::Ptr<Interfaces::ISchema> m_schema;
};

} // namespace Data
