// Loading and saving a layer through the back end of its file extension.

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/LogRecord.h>
#include <Core/ReplaceFile.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeLayerFiles";

// Runs the back end's save on a file beside the target, then renames it over the
// target: a failed save leaves the old file whole.
bool SaveBeside(Backends::impl::GenericShapeLayerIOImpl& backend, const std::filesystem::path& target,
                ZR::Spatial::Shape::ShapeLayer layer) {
    return Core::ReplaceFile(target, [&](const std::filesystem::path& temporary) {
        std::error_code error;
        // Formats that update a file in place (a GeoPackage with other tables) start
        // from a copy of the target; otherwise the back end makes the file anew.
        if (std::filesystem::is_regular_file(target, error))
            std::filesystem::copy_file(target, temporary, std::filesystem::copy_options::overwrite_existing);
        else
            std::filesystem::remove(temporary);
        return backend.Save(temporary.string(), std::move(layer));
    });
}

} // namespace

AppResult ShapeLayerImpl::LoadFromFile(const std::string& path) {
    // The layer names a file only once it was read from it: a failed load keeps the
    // previous file, so that a later save does not write to the file that failed.
    bool loaded = false;
    if (auto registration = Backends::FindShapeLayerIO(std::filesystem::path(path).extension().string())) {
        Core::Ptr<Backends::impl::GenericShapeLayerIOImpl> backend = registration->Factory();
        if (!backend)
            Core::detail::ThrowNull(Core::TypeName<Backends::impl::GenericShapeLayerIOImpl>());
        // The file is read into a layer aside, which replaces this layer's contents only
        // when the whole load succeeded.
        const MutableShapeLayerInformationImpl& information = Information();
        Core::Ptr<ShapeLayerImpl> aside = CreateShapeLayer(information.GeometryType);
        MutableShapeLayerInformationImpl& target = aside->Information();
        target.Name = information.Name;
        target.LayerKind = information.LayerKind;
        target.LayerCategory = information.LayerCategory;
        target.SourceCrs = information.SourceCrs;
        target.TargetCrs = information.TargetCrs;
        target.SpareCrs = information.SpareCrs;
        StyleRecordOf(target.Style) = *GetStyleRecord();
        StyleRecordOf(target.Style).RefreshOwners();
        ZR::Spatial::Shape::ShapeLayer wrapper{Core::Ptr<ZR::Interfaces::IShapeLayer>(aside.GetRaw())};
        if (backend->Load(path, wrapper)) {
            AdoptLoadedContents(*aside);
            m_filePath = path;
            m_modified = 0;
            m_hasFile = true;
            loaded = true;
        }
    }
    SetAttributeSchema(Information().Attributes.CreateSchema().GetRaw(), nullptr);
    return AppResult(loaded);
}

void ShapeLayerImpl::AdoptLoadedContents(ShapeLayerImpl& loaded) {
    MutableShapeLayerInformationImpl& own = Information();
    MutableShapeLayerInformationImpl& other = loaded.Information();
    RemoveAllShapeObjects();
    m_groups.ClearGroupBy();
    own.Attributes.Swap(other.Attributes);
    other.Attributes.Clear();
    own.GeometryType = other.GeometryType;
    own.BaseKind = other.BaseKind;
    own.SourceCrs = other.SourceCrs;
    own.TargetCrs = other.TargetCrs;
    own.SpareCrs = other.SpareCrs;
    own.Name = other.Name;
    own.LayerKind = other.LayerKind;
    own.LayerCategory = other.LayerCategory;
    own.IdentifierName = other.IdentifierName;
    own.FeatureIdName = other.FeatureIdName;
    own.FirstInteger = other.FirstInteger;
    own.SecondInteger = other.SecondInteger;
    own.ShapeCounter += other.ShapeCounter;
    if (Structures::SymbolChanges(StyleRecordOf(other.Style), *GetStyleRecord()) != 0)
        SetStyleRecord(StyleRecordOf(other.Style));

    // The shapes move over with their columns; they now belong to this layer.
    loaded.ClearLayerLinks();
    loaded.m_selection.Clear();
    loaded.m_copyList.clear();
    loaded.m_cutList.clear();
    loaded.m_groups.ClearMembers();
    loaded.ClearSpatialIndex();
    std::vector<ShapeObjectImpl*> shapes;
    shapes.swap(loaded.m_shapes);
    for (ShapeObjectImpl* shape : shapes) {
        shape->Layer = this;
        shape->LayerInformation = m_information;
        shape->SetGroup(nullptr);
        if (shape->Style.GetRaw() == other.Style.GetRaw())
            shape->Style = own.Style;
        AppendShape(shape);
    }
    RecalculateExtent();
    RebuildSpatialIndex();
    for (ShapeObjectImpl* shape : m_shapes)
        shape->NotifyShapeInserted();
}

AppResult ShapeLayerImpl::SaveToFile(const std::string& path, bool force) {
    std::lock_guard guard(m_lock);
    if (m_flags.ReadOnly && !force)
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeLayerImpl::SaveToFile",
                         SourceFile, __LINE__, "Layer marked as readonly!");
    const std::filesystem::path target(path);
    auto registration = Backends::FindShapeLayerIO(target.extension().string());
    if (!registration)
        return AppResult(false);
    Core::Ptr<Backends::impl::GenericShapeLayerIOImpl> backend = registration->Factory();
    if (!backend)
        Core::detail::ThrowNull(Core::TypeName<Backends::impl::GenericShapeLayerIOImpl>());
    // An unnamed layer takes the file's stem; the back end writes under that name.
    MutableShapeLayerInformationImpl& information = Information();
    const bool unnamed = information.Name.empty();
    if (unnamed)
        information.Name = target.stem().string();
    bool saved = false;
    try {
        ZR::Spatial::Shape::ShapeLayer wrapper{Core::Ptr<ZR::Interfaces::IShapeLayer>(this)};
        saved = registration->Target == Backends::SaveTarget::BackendManaged
                    ? backend->Save(path, std::move(wrapper))
                    : SaveBeside(*backend, target, std::move(wrapper));
    } catch (...) {
        if (unnamed)
            information.Name.clear();
        throw;
    }
    if (!saved) {
        if (unnamed)
            information.Name.clear();
        return AppResult(false);
    }
    m_filePath = path;
    m_modified = 0;
    m_hasFile = true;
    return AppResult(true);
}

AppResult ShapeLayerImpl::SaveToFile(bool force) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeLayerImpl::SaveToFile";
    if (!m_hasFile)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                         "No file (output destination) was specified!");
    if (m_modified == 1 || force) {
        if (!m_flags.ReadOnly)
            return SaveToFile(std::string(m_filePath), false);
        return AppResult(Platform::Logger::LevelWarn, function, SourceFile, __LINE__,
                         "ShapeLayer [%s] is marked as read only! Changes are not saved.", Information().Name);
    }
    return AppResult(Platform::Logger::LevelInfo, function, SourceFile, __LINE__,
                     "No changes to layer (%s) since last save!", Information().Name);
}

void ShapeLayerImpl::SetFileName(const char* path) {
    m_modified = 1;
    if (path != nullptr && *path != '\0') {
        m_filePath = path;
        m_hasFile = true;
    } else {
        m_filePath.clear();
        m_hasFile = false;
    }
}

} // namespace ZR::Spatial::Shape::impl
