/*
 * Implements the nodes of a catalogue tree once, as a base template that takes the concrete class
 * as Self, and stamps out one final class per database kind. Ownership runs downwards only: a node
 * counts references to its children, while parent and database are plain pointers, so no reference
 * cycle arises. Catalogue readers build nodes through the unchecked methods, and callers read them
 * through the interface methods. Before a database goes away, DetachFromDatabase must run on its
 * top-level nodes.
 */
#pragma once

#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IDatabaseObject.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Database::impl {

// What the catalogue objects of every kind share: layout and code. Children hold
// counted references; parent and database are borrowed back pointers.
template <class Self>
class DatabaseObjectBaseImpl : public Core::impl::ObjectImpl<ZR::Interfaces::IDatabaseObject> {
public:
    // Stores the parent but does not enter the node in the parent's child list; AddChild does that
    // separately.
    DatabaseObjectBaseImpl(Self* parent, std::string name, std::string displayName, std::int32_t kind,
                           const ZR::Interfaces::IDatabase* database = nullptr)
        : m_name(std::move(name)), m_displayName(std::move(displayName)), m_kind(kind), m_parent(parent),
          m_database(database) {}

    const char* GetName() const override { return m_name.c_str(); }
    const char* GetDisplayName() const override { return m_displayName.c_str(); }
    std::int32_t GetType() const override { return m_kind; }

    const ZR::Interfaces::IDatabaseObject* _abi_GetChild(std::int32_t index, Core::IErrorCode** error) const override {
        return Core::CallBoundary(error, [&]() -> const ZR::Interfaces::IDatabaseObject* { return ChildAt(index); });
    }
    const ZR::Interfaces::IDatabaseObject* _abi_GetChildObject(std::int32_t index,
                                                               Core::IErrorCode** error) const override {
        return Core::CallBoundary(error, [&]() -> const ZR::Interfaces::IDatabaseObject* { return ChildAt(index); });
    }
    std::uint64_t GetChildCount() const override { return m_children.size(); }
    const ZR::Interfaces::IDatabaseObject* GetParent() const override { return m_parent; }

    const char* _abi_GetProperty(const char* key, Core::IErrorCode** error) const override {
        return Core::CallBoundary(error, [&]() -> const char* {
            Core::CheckNotNull(key);
            // The text lives in the map's element, not in the temporary key string made for the
            // lookup. An unordered_map keeps its elements in place when it grows, so setting other
            // keys leaves this pointer valid.
            return PropertyText(key).c_str();
        });
    }

    bool _abi_SetProperty(const char* key, const char* value, Core::IErrorCode** error) override {
        return Core::CallBoundary(error, [&] {
            Core::CheckNotNull(key);
            Core::CheckNotNull(value);
            SetProperty(key, value);
            return true;
        });
    }

    const ZR::Interfaces::IDatabase* GetDatabase() const override { return m_database; }

    // For the catalogue readers: the same map, without the pointer checks.
    void SetProperty(const std::string& key, std::string value) { m_properties[key] = std::move(value); }
    // Uses find because operator[] would insert a missing key and is not available on a const map.
    // An absent key throws, while a key set to an empty text returns that text.
    const std::string& PropertyText(const std::string& key) const {
        const auto found = m_properties.find(key);
        if (found == m_properties.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        return found->second;
    }

    // Does not touch the child's parent pointer, so the child should have been created with this
    // object as its parent.
    void AddChild(Core::Ptr<Self> child) { m_children.push_back(std::move(child)); }
    const std::vector<Core::Ptr<Self>>& GetChildren() const noexcept { return m_children; }
    Self* GetParentObject() const noexcept { return m_parent; }
    void SetDatabase(const ZR::Interfaces::IDatabase* database) noexcept { m_database = database; }

    // Clears the database pointer of this object and of everything below it.
    void DetachFromDatabase() noexcept {
        // Walks the subtree with its own stack instead of recursion. Each node is popped, cleared,
        // and its non-empty children pushed, so a catalog leads to its schemas, their tables and
        // their columns.
        std::vector<DatabaseObjectBaseImpl*> pending{this};
        while (!pending.empty()) {
            DatabaseObjectBaseImpl* object = pending.back();
            pending.pop_back();
            object->m_database = nullptr;
            for (const Core::Ptr<Self>& child : object->m_children)
                if (child)
                    pending.push_back(child.GetRaw());
        }
    }

protected:
    ~DatabaseObjectBaseImpl() override = default;

private:
    // Both child getters end here. The sign is tested before the cast to an unsigned type; with
    // three children, 0 to 2 pass while -1 and 3 throw.
    Self* ChildAt(std::int32_t index) const {
        if (index < 0 || static_cast<std::size_t>(index) >= m_children.size())
            throw std::out_of_range("invalid vector subscript");
        return m_children[static_cast<std::size_t>(index)].GetRaw();
    }

    std::string m_name;
    std::string m_displayName;
    std::unordered_map<std::string, std::string> m_properties;
    std::int32_t m_kind;
    std::vector<Core::Ptr<Self>> m_children;
    Self* m_parent;
    const ZR::Interfaces::IDatabase* m_database;
};

// Each kind becomes a distinct type with the inherited constructor and no members of its own. The
// private destructor keeps outside code from deleting a node directly or placing one on the stack;
// its lifetime follows the reference count.
#define ZR_DATABASE_OBJECT_CLASS(Name)                                                                                 \
    class Name final : public DatabaseObjectBaseImpl<Name> {                                                           \
    public:                                                                                                            \
        using DatabaseObjectBaseImpl<Name>::DatabaseObjectBaseImpl;                                                    \
                                                                                                                       \
    private:                                                                                                           \
        ~Name() override = default;                                                                                    \
    }

ZR_DATABASE_OBJECT_CLASS(PgObjectImpl);
ZR_DATABASE_OBJECT_CLASS(OdbcObjectImpl);
ZR_DATABASE_OBJECT_CLASS(RemoteObjectImpl);
ZR_DATABASE_OBJECT_CLASS(SqliteObjectImpl);

#undef ZR_DATABASE_OBJECT_CLASS

} // namespace ZR::Database::impl
