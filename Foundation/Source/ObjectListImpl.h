#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>

#include <cstddef>
#include <vector>

namespace Data::impl {

// Ordered list holding one reference per entry; entries may be empty.
class ObjectListImpl final : public Core::impl::ObjectImpl<Interfaces::IObjectList> {
public:
    ObjectListImpl() = default;
    ~ObjectListImpl() override;

    Core::IObject* GetAt(std::size_t index) override;
    void Add(Core::IObject* object) override;
    bool IsEmpty() const override { return m_items.empty(); }
    void Clear() override;
    std::size_t GetCount() const override { return m_items.size(); }

private:
    void ReleaseAll() noexcept;

    std::vector<Core::Ptr<Core::IObject>> m_items;
};

} // namespace Data::impl
