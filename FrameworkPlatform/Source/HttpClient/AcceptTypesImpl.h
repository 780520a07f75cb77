#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Interfaces/IAcceptTypes.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Windows::Network::Http {

// Media types as UTF-16 texts, in the order they were added. A type holding CR or
// LF is refused and logged: it would end the Accept header line.
class AcceptTypesImpl final : public Core::impl::ObjectImpl<Interfaces::IAcceptTypes> {
public:
    AcceptTypesImpl() = default;

    std::uint64_t GetCount() override { return m_types.size(); }
    void Clear() override;
    void Add(const char* mediaType) override;

    // A freshly built array of the texts in list order, ended by a null pointer;
    // valid while the list is unchanged.
    const char16_t* const* GetAcceptTypesArray();

private:
    ~AcceptTypesImpl() override = default;

    std::vector<std::u16string> m_types;
    std::vector<const char16_t*> m_array;
};

} // namespace Platform::Windows::Network::Http
