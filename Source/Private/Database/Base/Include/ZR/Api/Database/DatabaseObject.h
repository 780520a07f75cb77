#pragma once

#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IDatabaseObject.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

#include <stdexcept>
#include <string>

namespace ZR::Api::Database {

// Value wrapper of a catalogue object; failures of the object become exceptions.
class DatabaseObject {
public:
    DatabaseObject() noexcept = default;
    // Catalogue objects are handed out as borrowed constant pointers; the wrapper
    // counts a reference of its own.
    DatabaseObject(const ZR::Interfaces::IDatabaseObject* object) noexcept
        : m_object(const_cast<ZR::Interfaces::IDatabaseObject*>(object)) {}
    DatabaseObject(Core::Ptr<ZR::Interfaces::IDatabaseObject> object) noexcept : m_object(std::move(object)) {}

    bool IsEmpty() const noexcept { return m_object.IsEmpty(); }
    ZR::Interfaces::IDatabaseObject* operator->() const { return m_object.operator->(); }
    const Core::Ptr<ZR::Interfaces::IDatabaseObject>& GetInterface() const noexcept { return m_object; }

    std::string GetName() const { return m_object->GetName(); }
    std::int32_t GetType() const { return m_object->GetType(); }
    DatabaseObject GetParent() const { return DatabaseObject(m_object->GetParent()); }
    DatabaseObject GetChild(std::int32_t index) const {
        return DatabaseObject(
            Core::CallChecked([&](Core::IErrorCode** error) { return m_object->_abi_GetChild(index, error); }));
    }
    std::uint64_t GetChildCount() const { return m_object->GetChildCount(); }

    // The text of a key; an absent key throws the object's error text.
    std::string GetProperty(const std::string& key) const {
        const char* value =
            Core::CallChecked([&](Core::IErrorCode** error) { return m_object->_abi_GetProperty(key.c_str(), error); });
        return value != nullptr ? value : "";
    }

    // The database that owns the object; throws once that database is gone.
    Core::Ptr<ZR::Interfaces::IDatabase> GetDatabase() const {
        const ZR::Interfaces::IDatabase* database = m_object->GetDatabase();
        if (database == nullptr)
            throw std::runtime_error("Lifetime of the underlying database instance for the object " + GetName() +
                                     " already ended. This means that access to it is not possible.");
        return Core::Ptr<ZR::Interfaces::IDatabase>(const_cast<ZR::Interfaces::IDatabase*>(database));
    }

    // Two wrappers of the same catalogue object.
    friend bool operator==(const DatabaseObject& a, const DatabaseObject& b) noexcept {
        return a.m_object.GetRaw() == b.m_object.GetRaw();
    }

    // A column whose "constraint_type" is exactly "PRIMARY KEY".
    bool IsPrimaryKey() const { return GetProperty("constraint_type") == "PRIMARY KEY"; }
    // A column whose "user_type" is exactly "geometry".
    bool IsGeometry() const { return GetProperty("user_type") == "geometry"; }

private:
    Core::Ptr<ZR::Interfaces::IDatabaseObject> m_object;
};

} // namespace ZR::Api::Database
