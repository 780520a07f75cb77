#pragma once

#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IConfiguration.h>
#include <Data/Variant.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Data::impl {

// 64-bit FNV-1a over the key's bytes.
struct ConfigurationKeyHash {
    std::size_t operator()(const std::string& key) const noexcept;
};

// Settings under case-sensitive keys. The key list follows the map's order as it
// was when the last new key was added; keys are never removed.
class ConfigurationImpl final : public Core::impl::ObjectImpl<Interfaces::IConfiguration> {
public:
    ConfigurationImpl();

    bool Contains(const char* key) override;
    const char* GetKeyAt(std::size_t index) override;
    std::size_t GetKeyCount() override { return m_keys.size(); }
    bool TryGetValue(const char* key, Structures::_VARIANT* out) override;
    void SetValue(const char* key, const Structures::_VARIANT* value) override;

private:
    std::unordered_map<std::string, Variant, ConfigurationKeyHash> m_values;
    std::vector<std::string> m_keys;
};

} // namespace Data::impl
