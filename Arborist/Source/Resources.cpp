#include <Arb/Resources.h>

#include <atomic>

namespace Arb::impl {

namespace {

std::atomic<std::uint16_t> g_firstIcon{104};
std::atomic<std::uint16_t> g_secondIcon{115};

} // namespace

void ResourcesImpl::SetIconIds(std::uint16_t first, std::uint16_t second) {
    g_firstIcon = first;
    g_secondIcon = second;
}

ResourcesImpl::ResourcesImpl() : m_first(g_firstIcon.load()), m_second(g_secondIcon.load()) {}

Core::Ptr<ResourcesImpl> ResourcesImpl::GetInstance() {
    // A construction that throws leaves the static unmade, so the next call tries again.
    static const Core::Ptr<ResourcesImpl> instance = Core::MakeObject<ResourcesImpl>();
    return instance;
}

} // namespace Arb::impl
