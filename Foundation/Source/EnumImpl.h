#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IEnum.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Data::impl {

// Fixed list of UTF-8 option texts with one selected position. Not locked
// internally; callers that share it lock it through Core::IObject.
class EnumImpl final : public Core::impl::ObjectImpl<Interfaces::IEnum> {
public:
    // Copies the texts of the list's string objects; fails on an item that is no
    // string object and on an empty list.
    explicit EnumImpl(Interfaces::IObjectList* options);

    std::int32_t GetIndex() const override { return m_index; }
    bool SetIndex(std::int32_t index, Core::IErrorCode** error) override;
    const char* GetValue() const override { return m_options[static_cast<std::size_t>(m_index)].c_str(); }
    bool SetValue(const char* text, Core::IErrorCode** error) override;
    std::size_t GetCount() const override { return m_options.size(); }
    bool GetOptions(Interfaces::IObjectList** out, Core::IErrorCode** error) override;

private:
    std::int32_t m_index = 0;
    std::vector<std::string> m_options;
};

} // namespace Data::impl
