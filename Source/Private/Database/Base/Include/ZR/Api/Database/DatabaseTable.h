/*
 * Narrows a catalogue object to a table by checking it once on construction, so code that receives
 * a DatabaseTable need not test the type again.
 */
#pragma once

#include <ZR/Api/Database/DatabaseObject.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace ZR::Api::Database {

// The table view of a catalogue object.
class DatabaseTable {
public:
    // Emptiness is tested first because GetType calls through the object's pointer.
    explicit DatabaseTable(DatabaseObject object) : m_object(std::move(object)) {
        if (m_object.IsEmpty() || m_object.GetType() != ObjectTypeTable)
            throw std::runtime_error("Object is not a table!");
    }

    const DatabaseObject& GetObject() const noexcept { return m_object; }
    std::string GetName() const { return m_object.GetName(); }
    DatabaseObject GetSchema() const { return m_object.GetParent(); }

    static constexpr std::int32_t ObjectTypeTable = 5;

private:
    DatabaseObject m_object;
};

} // namespace ZR::Api::Database
