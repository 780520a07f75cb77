#include "ConfigurationImpl.h"
#include "VariantListImpl.h"

#include <Core/Fnv.h>

#include <stdexcept>
#include <utility>

namespace Data::impl {

std::size_t ConfigurationKeyHash::operator()(const std::string& key) const noexcept {
    return static_cast<std::size_t>(Core::Fnv1a64(key));
}

ConfigurationImpl::ConfigurationImpl() : m_values(8) {
    m_values.max_load_factor(1.0f);
}

bool ConfigurationImpl::Contains(const char* key) {
    if (m_values.empty() || key == nullptr)
        return false;
    return m_values.find(key) != m_values.end();
}

const char* ConfigurationImpl::GetKeyAt(std::size_t index) {
    if (index >= m_keys.size())
        throw std::out_of_range("Index out of bounds!");
    return m_keys[index].c_str();
}

bool ConfigurationImpl::TryGetValue(const char* key, Structures::_VARIANT* out) {
    if (!Contains(key))
        return false;
    CopyVariantTo(m_values.find(key)->second, out);
    return true;
}

void ConfigurationImpl::SetValue(const char* key, const Structures::_VARIANT* value) {
    // The value is checked first; a refused value changes nothing.
    if (value == nullptr || key == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    Variant stored = StoredCopy(value);

    auto found = m_values.find(key);
    if (found != m_values.end()) {
        found->second = std::move(stored);
        return;
    }

    // Build the new key list before inserting, so a failure leaves both as they were.
    std::vector<std::string> keys;
    keys.reserve(m_values.size() + 1);
    auto inserted = m_values.emplace(std::string(key), std::move(stored)).first;
    try {
        for (const auto& entry : m_values)
            keys.push_back(entry.first);
    } catch (...) {
        m_values.erase(inserted);
        throw;
    }
    m_keys = std::move(keys);
}

} // namespace Data::impl
