/*
 * Makes objects inside one shared library and reports, as a bit mask, which of three interfaces a
 * cast finds on an object passed in. One classifier uses plain dynamic_cast, the other goes
 * through Core::Ptr and turns what that raises into cleared bits or a false return. Probe objects
 * add themselves to a shared atomic counter when built and leave it when destroyed, so a caller
 * can compare the live count before and after to see whether its references were released.
 */
#include <CastProbe/CastProbe.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IObjectList.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace CastProbe::impl {

namespace {
std::atomic<std::int32_t> liveProbes{0};
}

// A probe that is also a small object list of its own.
class ProbeImpl final : public Core::impl::ObjectImpl<Interfaces::IProbe, Data::Interfaces::IObjectList> {
public:
    explicit ProbeImpl(std::int32_t tag) : m_tag(tag) { ++liveProbes; }
    ~ProbeImpl() override { --liveProbes; }

    std::int32_t GetTag() const override { return m_tag; }

    Core::IObject* GetAt(std::size_t index) override {
        // An index past the end gives null instead of an error. The pointer is borrowed: the
        // reference stays with the Ptr in m_items, so Clear can end the object's life.
        return index < m_items.size() ? m_items[index].operator->() : nullptr;
    }
    void Add(Core::IObject* object) override { m_items.emplace_back(object); }
    bool IsEmpty() const override { return m_items.empty(); }
    void Clear() override { m_items.clear(); }
    std::size_t GetCount() const override { return m_items.size(); }

private:
    std::int32_t m_tag;
    std::vector<Core::Ptr<Core::IObject>> m_items;
};

} // namespace CastProbe::impl

ZR_EXPORT std::uint32_t CastProbe_Classify(Core::IObject* object) {
    std::uint32_t interfaces = 0;
    if (dynamic_cast<Data::Interfaces::IArray*>(object) != nullptr)
        interfaces |= CastProbeArray;
    if (dynamic_cast<Data::Interfaces::IObjectList*>(object) != nullptr)
        interfaces |= CastProbeObjectList;
    if (dynamic_cast<CastProbe::Interfaces::IProbe*>(object) != nullptr)
        interfaces |= CastProbeProbe;
    return interfaces;
}

ZR_EXPORT bool CastProbe_ClassifyWithPtr(Core::IObject* object, std::uint32_t* interfaces) {
    if (interfaces == nullptr)
        return false;
    try {
        Core::Ptr<Core::IObject> held(object);
        std::uint32_t found = 0;
        auto probe = [&]<class I>(std::uint32_t bit) {
            // A try of its own for each cast: a missing interface raises std::runtime_error,
            // leaves its bit clear and lets the next cast run. Another exception type reaches the
            // outer handler, and *interfaces stays unwritten.
            try {
                if (held.Cast<I>().Get() != nullptr)
                    found |= bit;
            } catch (const std::runtime_error&) {
                // The object lacks the interface.
            }
        };
        probe.operator()<Data::Interfaces::IArray>(CastProbeArray);
        probe.operator()<Data::Interfaces::IObjectList>(CastProbeObjectList);
        probe.operator()<CastProbe::Interfaces::IProbe>(CastProbeProbe);
        *interfaces = found;
        return true;
    } catch (...) {
        return false;
    }
}

ZR_EXPORT bool CastProbe_CreateProbe(std::int32_t tag, CastProbe::Interfaces::IProbe** out) {
    // Overwriting an occupied pointer would lose the reference it stands for, so it is refused
    // before anything is allocated.
    if (out == nullptr || *out != nullptr)
        return false;
    try {
        *out = new CastProbe::impl::ProbeImpl(tag);
        return true;
    } catch (...) {
        return false;
    }
}

ZR_EXPORT std::int32_t CastProbe_GetLiveCount() {
    return CastProbe::impl::liveProbes.load();
}
