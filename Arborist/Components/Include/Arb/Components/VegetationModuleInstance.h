#pragma once

// The application context handed to every component: the module instance and the address
// of the information-system server read from the program's configuration.

#include <Core/Ptr.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/ServicesUrl.h>

#include <string>
#include <utility>

namespace Arb {

class VegetationModuleInstance {
public:
    VegetationModuleInstance() = default;
    // Without an address the default one, "https://localhost:44312/api/".
    explicit VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance> instance)
        : VegetationModuleInstance(std::move(instance), Tarsel::SplitServicesUrl(Tarsel::DefaultServicesUrl)) {}
    VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance> instance, Tarsel::ServicesUrl servicesUrl)
        : m_instance(std::move(instance)), m_servicesUrl(std::move(servicesUrl)) {}

    // The instance; an empty one raises the pointer error.
    Tarsel::IModuleInstance* operator->() const { return m_instance.operator->(); }
    const Core::Ptr<Tarsel::IModuleInstance>& GetPtr() const noexcept { return m_instance; }
    // The configured "Services.Url" as the client's address record.
    const Tarsel::ServicesUrl& GetServiceUrl() const noexcept { return m_servicesUrl; }

private:
    Core::Ptr<Tarsel::IModuleInstance> m_instance;
    Tarsel::ServicesUrl m_servicesUrl;
};

} // namespace Arb
