/*
 * Keeps shape sources by name and passes their layer updates on to one manager-wide callback.
 * AddSource gives each source the same forwarder, which finds the callback through a weak
 * reference to m_self, so a source that outlives the manager can still call it without effect.
 */
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessManagerImpl.h>

#include <Core/LogRecord.h>
#include <Platform/AppResult.h>

#include <stdexcept>

namespace ZR::Spatial::Shape::Services::impl {

namespace {
constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Services/ShapeAccess/ShapeAccessManagerImpl";
} // namespace

ShapeAccessManagerImpl::ShapeAccessManagerImpl()
    : m_self(std::make_shared<std::function<void(ShapeLayer)>*>(&m_layerUpdatedCallback)) {
    // Captured weakly, since a shared copy inside a source would keep m_self alive after the
    // manager and its callback are gone.
    std::weak_ptr<std::function<void(ShapeLayer)>*> weak = m_self;
    m_forwarder = [weak](ShapeLayer layer) {
        const auto target = weak.lock();
        // The callback is read at call time, so one set or replaced after AddSource is used too.
        if (target && **target)
            (**target)(std::move(layer));
    };
}

ShapeAccessManagerImpl::~ShapeAccessManagerImpl() = default;

void ShapeAccessManagerImpl::AddSource(const std::string& name, ShapeAccess source) {
    source->SetLayerUpdatedCallback(m_forwarder);
    // emplace keeps an entry already stored under the name; a second source with that name is not
    // added.
    m_sources.emplace(name, std::move(source));
}

bool ShapeAccessManagerImpl::HasSource(const std::string& name) const { return m_sources.count(name) != 0; }

ShapeAccess ShapeAccessManagerImpl::GetSource(const std::string& name) const {
    const auto found = m_sources.find(name);
    if (found == m_sources.end()) {
        const Platform::Logger::AppResult failure(
            Platform::Logger::LevelFatal, "ZR::Spatial::Shape::Services::impl::ShapeAccessManagerImpl::GetSource",
            SourceFile, __LINE__, "Source %s not found!", name);
        throw std::runtime_error(failure.Message);
    }
    return found->second;
}

std::vector<std::string> ShapeAccessManagerImpl::GetSourceNames() const {
    std::vector<std::string> names;
    names.reserve(m_sources.size());
    for (const auto& entry : m_sources)
        names.push_back(entry.first);
    return names;
}

Core::Ptr<ShapeAccessManagerImpl> CreateShapeAccessManager() {
    return Core::Ptr<ShapeAccessManagerImpl>::Adopt(new ShapeAccessManagerImpl());
}

} // namespace ZR::Spatial::Shape::Services::impl
