/*
 * Fills and queries the LAS catalogue. AddLas turns a file's bounding box into a footprint ring
 * and, if a readable projection file lies beside it, records the reference system and moves the
 * footprint into the container's system. A later change of either system takes such a footprint
 * back to file coordinates first and then forward again, which is why the old system has to be
 * read before it is overwritten. Height queries pick the visible files whose footprints meet a
 * window, grid their points and filter them by class. Previews are cached in folders whose names
 * derive from the file's path, size and modification time.
 */
#include <Core/StringFunctions.h>
#include <ZR/Spatial/LidarManager/LasContainerImpl.h>

#include <Core/ErrorCode.h>
#include <Core/Fnv.h>
#include <Core/LogRecord.h>
#include <Core/ReplaceFile.h>
#include <Data/Exports.h>
#include <Pixmill/Exports.h>
#include <Platform/Application.h>
#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Spatial/Lidar/LasObjectImpl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace ZR::Spatial::Lidar::impl {

namespace fs = std::filesystem;
using Platform::Logger::LevelDebug;
using Platform::Logger::LevelError;
using Platform::Logger::LevelFatal;
using Platform::Logger::LogRecord;
using Types = ZR::Api::Spatial::AttributeTypes::DataType;

namespace {

std::string Text(LasContainerImpl::Shape* shape, const char* name) {
    return shape->GetAttributeValue(name).Value.ToString();
}

// Takes the header from the attribute's present value, so the attribute must have been defined on
// the layer (see DefineAttributes) before it can be set.
void SetValue(LasContainerImpl::Shape* shape, const char* name, const ::Data::Variant& value) {
    shape->SetAttributeValue(shape->GetAttributeValue(name).Header.GetRaw(), value, false);
}

bool Valid(ZR::Interfaces::ICrs* crs) { return crs != nullptr; }

// Converts the footprint in place. The box is recomputed because PrepareGridBuilder compares it
// with the query window; the layer's spatial index is left to the caller.
void Transform(LasContainerImpl::Shape* shape, ZR::Interfaces::ICrs* from, ZR::Interfaces::ICrs* to) {
    const auto transformation = ZR::Spatial::Shape::CreateCrsTransformation(from, to);
    for (auto& part : shape->Parts)
        transformation.Transform(part.Points.data(), part.Points.data() + part.Points.size());
    shape->UpdateBoundingBox();
}

// The file's system is rebuilt from the CrsCode attribute alone. A code of 0 or less means the
// system is unknown and gives null, which callers take as "leave the footprint in file
// coordinates".
Core::Ptr<ZR::Interfaces::ICrs> FileCrs(LasContainerImpl::Shape* shape) {
    const auto code = shape->GetAttributeValue("CrsCode").Value.ToInt64();
    return code > 0 ? ZR::Spatial::Projection::CrsFromEpsg(static_cast<std::int32_t>(code))
                    : Core::Ptr<ZR::Interfaces::ICrs>();
}

// Splits the colour into channels from 0 to 1 and ignores the top byte: 0xFFFF9F0F gives red
// 255/255 = 1, green 159/255 = 0.62 and blue 15/255 = 0.06.
Structures::_STYLE EntryStyle(std::uint32_t argb) {
    Structures::_STYLE style;
    style.Kind = true;
    style.Symbols[3].Enable = true;
    style.Symbols[3].Show = true;
    style.Symbols[0].Enable = true;
    style.Symbols[0].Show = false;
    style.Symbols[2].Enable = true;
    style.Symbols[2].Show = true;
    style.SetColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f);
    return style;
}

fs::path PreviewsRoot() { return Platform::Application::GetApplicationDataFolder() / "Previews"; }

} // namespace

LasContainerImpl::LasContainerImpl() {
    entryStyles = {EntryStyle(0xFFFF9F0F), EntryStyle(0xFF2F2FAF), EntryStyle(0xFFFF0000), EntryStyle(0xFF00FF00)};
    baseStyle.Symbols[3].Enable = false;
    // Turns the colour black but keeps the alpha the style came with.
    baseStyle.Symbols[3].Color = {0, 0, 0, baseStyle.Symbols[3].Color.a};
    layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1003);
    // The attributes must exist before the first entry, as AddLas sets their values by name.
    DefineAttributes(*layer);
    layer->SetName("Las Container");
    layer->SetLayerKind(layerKey.c_str());
    // Works on a copy of the flags, so they take effect through SetLayerFlags below.
    auto flags = *layer->GetLayerFlags();
    flags.ModificationLock = true;
    flags.ReadOnly = true;
    layer->SetLayerFlags(flags);
    if (auto* style = layer->GetStyleRecord()) {
        style->Symbols[0].Show = false;
        style->Symbols[1].Show = false;
        style->SetColor(0.5f, 0.5f, 0.5f);
        style->Symbols[3].Color.a = 0.1f;
    }
    // Lets consecutive queries over the same files reuse open objects; SetFiles releases those
    // whose paths drop out of the set.
    gridBuilder.keepObjectsOpen = true;
}

// These names are the keys that Text, SetValue and FileCrs use, so renaming one here means
// renaming it there too.
void LasContainerImpl::DefineAttributes(ZR::Spatial::Shape::impl::ShapeLayerImpl& target) {
    for (const char* name : {"Path", "IndexPath", "GpcPath", "PrjPath", "Name"})
        target.AddHeaderObject(name, Types::String);
    for (const char* name : {"IsInProg", "IsDone", "IsError"})
        target.AddHeaderObject(name, Types::Integer, 4, 0);
    target.AddHeaderObject("ErrorMsg", Types::String);
    target.AddHeaderObject("CrsCode", Types::Integer, 9, 0);
    target.AddHeaderObject("CrsWkt", Types::String);
    target.AddHeaderObject("CrsProj4", Types::String);
}

// The cast rejects null and other implementations of the interface, and the position test rejects
// shapes that belong to another layer.
LasContainerImpl::Shape* LasContainerImpl::Owned(ZR::Interfaces::IShapeObject* entry) const {
    auto* shape = dynamic_cast<Shape*>(entry);
    return shape != nullptr && layer->PositionOf(shape) >= 0 ? shape : nullptr;
}

Core::Ptr<LasContainerImpl::Shape> LasContainerImpl::AddLas(const std::string& path) {
    LAS::File reader(path, 1);
    // The name reported by the reader identifies an entry, not the path: two paths with the same
    // name share one entry, and the second call returns the first one's.
    if (auto existing = FindLas(reader.Name())) {
        LogRecord(LevelError, __func__, __FILE__, __LINE__, "Las [%s] is already loaded", reader.Name());
        return existing;
    }
    const auto box = reader.BoundingBox();
    // A closed ring in file coordinates, with the first corner repeated at the end. A box from (0,
    // 0) to (10, 5) gives (0,0), (10,0), (10,5), (0,5), (0,0).
    const std::vector<Geometry::Point3<double>> ring = {{box.min.x, box.min.y, 0},
                                                        {box.max.x, box.min.y, 0},
                                                        {box.max.x, box.max.y, 0},
                                                        {box.min.x, box.max.y, 0},
                                                        {box.min.x, box.min.y, 0}};
    Shape* shape =
        layer->AddShapeObject(std::vector<ZR::Spatial::Shape::ShapePart>{ZR::Spatial::Shape::ShapePart(ring)}, {});
    SetValue(shape, "Path", ::Data::Variant::FromString(path));
    SetValue(shape, "Name", ::Data::Variant::FromString(reader.Name()));
    SetValue(shape, "IsInProg", ::Data::Variant(std::int64_t{0}));
    SetValue(shape, "IsError", ::Data::Variant(std::int64_t{0}));
    SetValue(shape, "ErrorMsg", ::Data::Variant::FromString(""));
    // The name goes onto the shape as well as into the attribute, because lookups compare the
    // shape's GetName and not the attribute.
    shape->GetExtras().Name = reader.Name();
    // The entry is already in the layer here. An exception from the side files is logged, and the
    // entry stays with the values set up to that point.
    try {
        // Side files share the LAS file's folder and stem: "a/tile.las" leads to "a/tile.gpc" and
        // "a/tile.prj".
        const fs::path gpc = fs::path(path).replace_extension(".gpc");
        const fs::path prj = fs::path(path).replace_extension(".prj");
        if (fs::exists(gpc))
            SetValue(shape, "GpcPath", ::Data::Variant::FromString(gpc.string()));
        if (fs::exists(prj)) {
            SetValue(shape, "PrjPath", ::Data::Variant::FromString(prj.string()));
            // An unreadable projection file that yields null still leaves PrjPath set, but CrsCode
            // is not written and the footprint stays in file coordinates.
            if (auto crs = LasHelper::ReadProjectionFileOrNull(prj, path)) {
                SetValue(shape, "CrsCode", ::Data::Variant(std::int64_t{crs->GetSrsId()}));
                SetValue(shape, "CrsWkt", ::Data::Variant::FromString(crs->GetWkt()));
                SetValue(shape, "CrsProj4", ::Data::Variant::FromString(crs->GetProj4()));
                // Must follow the setting of CrsCode, from which ReprojectFootprint rebuilds the
                // file's system. `backward` is false because the ring has not left file
                // coordinates yet.
                ReprojectFootprint(shape, GetCrs(), false);
            }
        }
    } catch (const std::exception& e) {
        LogRecord(LevelError, __func__, __FILE__, __LINE__, "%s", std::string(e.what()));
    }
    return Core::Ptr<Shape>(shape);
}

// The counted pointer is a temporary, so the raw result is borrowed: it lives on through the
// layer's own reference until the entry is removed.
ZR::Interfaces::IShapeObject* LasContainerImpl::AddLas(const char* path) {
    return path == nullptr ? nullptr : AddLas(std::string(path)).GetRaw();
}

// Gives false both for a shape that is not in this container and for a removal the layer refuses.
bool LasContainerImpl::RemoveLas(ZR::Interfaces::IShapeObject* entry) {
    Shape* shape = Owned(entry);
    return shape != nullptr && layer->RemoveShapeObject(shape).Success;
}

bool LasContainerImpl::LoadFromFile(const char* path) {
    if (path == nullptr)
        return false;
    // Loaded into a layer of its own first: a failed load leaves the current entries.
    auto loaded = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1003);
    if (!loaded->LoadFromFile(path).Success)
        return false;
    // From here on the old entries are gone. The new footprints are taken over as they were
    // stored, so the file should hold them in the container's present system.
    layer->RemoveAllShapeObjects();
    layer->BeginShapeInsertion();
    const auto count = static_cast<std::int32_t>(loaded->GetShapeObjectCount());
    for (std::int32_t i = 0; i < count; ++i) {
        // The name is copied from the attribute to the shape, as in AddLas, so that FindLas can
        // match loaded entries.
        if (Shape* inserted = layer->InsertShapeObject(loaded->GetShapeObjectAt(static_cast<std::uint64_t>(i))))
            inserted->GetExtras().Name = Text(inserted, "Name");
    }
    layer->EndShapeInsertion();
    layer->SetFileName(path);
    return true;
}

void LasContainerImpl::Clear() { layer->RemoveAllShapeObjects(); }

ZR::Interfaces::IShapeLayer* LasContainerImpl::GetLayer() { return layer.GetRaw(); }

// Computes the raster's extent in the file's own coordinates by undoing the footprint's
// reprojection, then labels the raster so that CreatePreviews can find the entry again.
Core::Ptr<ZR::Interfaces::IRasterLayer> LasContainerImpl::CreateLasRasterLayer(Shape* entry) {
    const std::string name = Text(entry, "Name");
    if (entry->Parts.empty()) {
        // The record is kept in a variable so that its formatted message can also serve as the
        // exception text.
        LogRecord record(LevelFatal, __func__, __FILE__, __LINE__, "Las object has no geometry!");
        throw std::runtime_error(record.Message);
    }
    // A copy, since the transformation below works in place and must not move the entry's
    // footprint.
    auto points = entry->Parts[0].Points;
    const auto fileCrs = FileCrs(entry);
    // Both systems have to be known, the same condition under which the footprint was moved into
    // container coordinates; otherwise the points are still the file's.
    if (Valid(GetCrs()) && fileCrs) {
        const auto transformation = ZR::Spatial::Shape::CreateCrsTransformation(GetCrs(), fileCrs.GetRaw());
        transformation.Transform(points.data(), points.data() + points.size());
    }
    // The box is taken after the transformation because a rectangle may come back slightly turned
    // or bent; it encloses the transformed corners.
    Box2 box = Box2::Empty();
    for (const auto& point : points)
        box.Extend(Geometry::Point2<double>{point.x, point.y});
    auto raster = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>(box.min.x, box.min.y, box.max.x, box.max.y);
    // CreatePreviews looks the entry up by this name, so changing it cuts the raster off from its
    // LAS file.
    raster->SetName(name.c_str());
    raster->SetDescription(layerKey.c_str());
    raster->SetSourceCrs(fileCrs.GetRaw());
    return Core::Ptr<ZR::Interfaces::IRasterLayer>(raster.GetRaw());
}

// Accepts a shape of the right type even if it is not in this layer, unlike RemoveLas. Detach
// passes the reference to the caller instead of releasing it on return.
bool LasContainerImpl::CreateLasRasterLayer(ZR::Interfaces::IShapeObject* entry, ZR::Interfaces::IRasterLayer** out) {
    auto* shape = dynamic_cast<Shape*>(entry);
    if (shape == nullptr || out == nullptr || *out != nullptr)
        return false;
    *out = CreateLasRasterLayer(shape).Detach();
    return true;
}

// Opens the file named by the entry's Path for this call, builds its index and records where the
// index lies. True means the build returned without an exception; IndexPath is empty if no index
// path was reported.
bool LasContainerImpl::BuildIndex(ZR::Interfaces::IShapeObject* entry) {
    auto* shape = dynamic_cast<Shape*>(entry);
    if (shape == nullptr)
        return false;
    auto object = Core::MakeObject<LasObjectImpl>(Text(shape, "Path"));
    object->BuildIndex(256);
    Core::Ptr<::Data::Interfaces::IString> indexPath;
    object->GetIndexPath(indexPath.GetAddressOf());
    const char* text = indexPath ? indexPath->GetMultiByte(65001) : "";
    SetValue(shape, "IndexPath", ::Data::Variant::FromString(text != nullptr ? text : ""));
    return true;
}

std::uint64_t LasContainerImpl::GetCount() { return static_cast<std::uint64_t>(layer->GetShapeObjectCount()); }

ZR::Interfaces::IShapeObject* LasContainerImpl::GetLasByIndex(int index) {
    // Out of range gives null rather than reading past the list.
    if (index < 0 || static_cast<std::uint64_t>(index) >= GetCount())
        return nullptr;
    return layer->GetShapeObjectAt(static_cast<std::uint64_t>(index));
}

ZR::Interfaces::IShapeObject* LasContainerImpl::GetLasByName(const char* name) {
    return name == nullptr ? nullptr : FindLas(name).GetRaw();
}

// -1 stands for null and for objects of another type; for a shape, the layer decides.
int LasContainerImpl::GetLasIndex(ZR::Interfaces::IShapeObject* entry) {
    auto* shape = dynamic_cast<Shape*>(entry);
    return shape == nullptr ? -1 : static_cast<int>(layer->PositionOf(shape));
}

// The box is compared with footprints as they now stand, so it has to be in the container's
// system. False means that nothing was found.
bool LasContainerImpl::GetLasInBox(ZR::Interfaces::IBoundingBox2d* box, ::Data::Interfaces::IObjectList** out) {
    Core::CheckNotNull(box);
    const auto* b = box->GetBox();
    return layer->GetShapeObjectsInBoundingBox(b->min.x, b->min.y, b->max.x, b->max.y, out) > 0;
}

// An unknown name raises the exception of GetLasPathFromName instead of giving false, so ask
// HasLas first when the name may be missing.
bool LasContainerImpl::GetLasPath(const char* name, ::Data::Interfaces::IString** out) {
    if (name == nullptr || out == nullptr || *out != nullptr)
        return false;
    const std::string path = GetLasPathFromName(name);
    Core::Ptr<::Data::Interfaces::IString> text;
    Data_CreateString(text.GetAddressOf());
    text->SetUtf8(path.data(), path.size());
    *out = text.Detach();
    return true;
}

bool LasContainerImpl::HasLas(const char* name) { return name != nullptr && !FindLas(name).IsEmpty(); }

// Moves footprints from the old target through the file's system to the new one. With null they
// end in file coordinates; entries whose file system is unknown do not move.
void LasContainerImpl::SetCrs(ZR::Interfaces::ICrs* crs) {
    const auto count = GetCount();
    for (std::uint64_t i = 0; i < count; ++i)
        ReprojectFootprint(layer->GetShapeObjectAt(i), crs, true);
    // Replaced after the loop, because ReprojectFootprint asks GetCrs for the system the
    // footprints are still in. Setting it earlier would undo the wrong transformation.
    layer->Information().TargetCrs = crs;
    // The footprints' boxes have changed, so an index built from the old ones would miss entries
    // or find wrong ones.
    layer->RebuildSpatialIndex();
}

ZR::Interfaces::ICrs* LasContainerImpl::GetCrs() { return layer->Information().TargetCrs.GetRaw(); }

void LasContainerImpl::ReprojectFootprint(Shape* entry, ZR::Interfaces::ICrs* target, bool backward) {
    const auto fileCrs = FileCrs(entry);
    // Going back needs both systems; without a container system the footprint is already in file
    // coordinates.
    if (backward && Valid(GetCrs()) && fileCrs)
        Transform(entry, GetCrs(), fileCrs.GetRaw());
    if (Valid(target) && fileCrs)
        Transform(entry, fileCrs.GetRaw(), target);
}

// Changes what system the file's raw coordinates are read in, both on disk and in the entry. The
// coordinates themselves stay: with a container in EPSG:4326 and a file changed from 25832 to
// 25833, the footprint goes from 4326 to 25832, is then read as 25833 and goes back to 4326.
bool LasContainerImpl::SetSourceCrs(const char* name, const char* projectionPath, ZR::Interfaces::ICrs* crs,
                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(projectionPath);
        Shape* entry = FindLas(name).GetRaw();
        // An unknown name counts as success, and no file is touched.
        if (entry == nullptr)
            return true;
        const fs::path path(projectionPath);
        // A relative path would make the file written and the PrjPath stored depend on the
        // process's working directory.
        if (!path.is_absolute())
            throw std::runtime_error(std::string("Path must be absolute! Path: ") + projectionPath);
        const fs::path prj = path.lexically_normal();
        // Read before CrsCode is overwritten below; afterwards the way back to file coordinates
        // would be lost.
        const auto oldCrs = FileCrs(entry);
        if (crs != nullptr) {
            // Written first (through a temporary file): a failed write changes nothing.
            const std::string wkt = crs->GetWkt() != nullptr ? crs->GetWkt() : "";
            bool written = true;
            try {
                Core::ReplaceFile(prj, wkt);
            } catch (const std::exception&) {
                // Caught here so that a failed write ends in a log line and false, with the
                // entry's attributes and footprint as they were.
                written = false;
            }
            if (!written) {
                LogRecord(LevelError, __func__, __FILE__, __LINE__, "Failed to write projection info into: %s",
                          prj.string());
                return false;
            }
            // Without an old system the footprint was not moved into container coordinates, so
            // there is nothing to undo.
            if (Valid(GetCrs()) && oldCrs)
                Transform(entry, GetCrs(), oldCrs.GetRaw());
            SetValue(entry, "CrsCode", ::Data::Variant(std::int64_t{crs->GetSrsId()}));
            SetValue(entry, "CrsWkt", ::Data::Variant::FromString(wkt));
            SetValue(entry, "CrsProj4", ::Data::Variant::FromString(crs->GetProj4() ? crs->GetProj4() : ""));
            SetValue(entry, "PrjPath", ::Data::Variant::FromString(prj.string()));
            // The forward step starts from file coordinates, so it has to come after the step back
            // above.
            if (Valid(GetCrs()))
                Transform(entry, crs, GetCrs());
        } else {
            // A null system means "unknown": the projection file goes away. One that does not
            // exist is no failure, while one that cannot be removed stops the call before the
            // entry is changed.
            std::error_code ec;
            if (fs::exists(prj, ec) && !fs::remove(prj, ec))
                throw std::runtime_error("Failed to remove projection file: " + prj.string());
            if (Valid(GetCrs()) && oldCrs)
                Transform(entry, GetCrs(), oldCrs.GetRaw());
            // Code 0 makes FileCrs give null from now on, so later changes of the container's
            // system leave this footprint in file coordinates.
            SetValue(entry, "CrsCode", ::Data::Variant(std::int64_t{0}));
            SetValue(entry, "CrsWkt", ::Data::Variant::FromString(""));
            SetValue(entry, "CrsProj4", ::Data::Variant::FromString(""));
            SetValue(entry, "PrjPath", ::Data::Variant::FromString(""));
        }
        layer->RebuildSpatialIndex();
        return true;
    });
}

// Writes or removes the projection file beside the LAS file. Null or unknown names are ignored.
// SetSourceCrs insists on an absolute path, so the entry's Path has to be absolute too.
void LasContainerImpl::SetLasCrs(const char* name, ZR::Interfaces::ICrs* crs) {
    if (name == nullptr)
        return;
    Shape* entry = FindLas(name).GetRaw();
    if (entry == nullptr)
        return;
    const std::string prj = fs::path(Text(entry, "Path")).replace_extension(".prj").string();
    Core::Ptr<Core::IErrorCode> error;
    // Errors that come back as an object are thrown again as exceptions. A failed write was
    // already logged and raised no exception of its own, so without an error object nothing is
    // thrown.
    if (!SetSourceCrs(name, prj.c_str(), crs, error.GetAddressOf()) && error)
        throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
}

Core::Ptr<ZR::Interfaces::ICrs> LasContainerImpl::GetLasCrs(const std::string& name) {
    Shape* entry = FindLas(name).GetRaw();
    return entry == nullptr ? Core::Ptr<ZR::Interfaces::ICrs>() : FileCrs(entry);
}

// True says that the arguments were usable, not that a system exists: for an unknown name or an
// unknown system `*out` stays null.
bool LasContainerImpl::GetLasCrs(const char* name, ZR::Interfaces::ICrs** out) {
    if (name == nullptr || out == nullptr || *out != nullptr)
        return false;
    *out = GetLasCrs(std::string(name)).Detach();
    return true;
}

void LasContainerImpl::RemoveAllExcept(const std::vector<std::string>& names) {
    const std::unordered_set<std::string> keep(names.begin(), names.end());
    // Collected first and removed afterwards, since removing inside the indexed loop would shift
    // later entries and skip some. With entries a, b, c and b to keep, the list holds a and c.
    std::vector<Shape*> doomed;
    const auto count = GetCount();
    for (std::uint64_t i = 0; i < count; ++i)
        if (!keep.contains(layer->GetShapeObjectAt(i)->GetName()))
            doomed.push_back(layer->GetShapeObjectAt(i));
    for (Shape* shape : doomed)
        layer->RemoveShapeObject(shape);
}

// Goes through the entries in layer order and returns the first exact, case-sensitive match.
// Unnamed shapes are passed over, so an empty name finds nothing.
Core::Ptr<LasContainerImpl::Shape> LasContainerImpl::FindLas(const std::string& name) {
    const auto count = GetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        Shape* shape = layer->GetShapeObjectAt(i);
        if (!shape->GetName().empty() && shape->GetName() == name)
            return Core::Ptr<Shape>(shape);
    }
    return {};
}

// Both sides are lowered before the comparison, but "a/x.las" and "a/./x.las" still count as
// different.
Core::Ptr<LasContainerImpl::Shape> LasContainerImpl::FindLasByPath(const std::string& path) {
    const auto lower = [](const std::string& text) { return Core::ToLower(text); };
    const std::string wanted = lower(path);
    const auto count = GetCount();
    for (std::uint64_t i = 0; i < count; ++i)
        if (lower(Text(layer->GetShapeObjectAt(i), "Path")) == wanted)
            return Core::Ptr<Shape>(layer->GetShapeObjectAt(i));
    return {};
}

// Throws std::runtime_error for an unknown name, so an empty result means that the entry's Path is
// empty.
std::string LasContainerImpl::GetLasPathFromName(const std::string& name) {
    Shape* entry = FindLas(name).GetRaw();
    if (entry == nullptr) {
        LogRecord record(LevelFatal, __func__, __FILE__, __LINE__, "Object %s does not exists!", name);
        throw std::runtime_error(record.Message);
    }
    return Text(entry, "Path");
}

void LasContainerImpl::CreatePreviews(ZR::Interfaces::IRasterLayer* raster, double cellSize,
                                      const LasPreviewOptions& options) {
    Core::CheckNotNull(raster);
    // The raster carries no link to its entry other than the name given to it by
    // CreateLasRasterLayer.
    Shape* entry = FindLas(raster->GetName()).GetRaw();
    if (entry != nullptr)
        RenderPreviews(Text(entry, "Path"), raster, cellSize, options);
}

// Any change of path, size or time gives another key, so previews of an older state of the file
// are no longer found. For the same reason DeletePreviews reaches just the folder of the file's
// present state.
fs::path LasContainerImpl::PreviewFolder(const std::string& lasPath) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(lasPath), ec).lexically_normal();
    std::string key = absolute.string();
    const auto size = fs::file_size(absolute, ec);
    // Each file call sets or clears ec anew, so it is tested before the next one. A missing file
    // contributes 0 for size and time instead of throwing.
    key += '\n' + std::to_string(ec ? 0 : size);
    const auto time = fs::last_write_time(absolute, ec);
    key += '\n' + std::to_string(ec ? 0 : time.time_since_epoch().count());
    // Sixteen hexadecimal digits and the terminator. Leading zeros keep the length fixed: a hash
    // of 255 gives "00000000000000ff".
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Core::Fnv1a64(key)));
    return PreviewsRoot() / name;
}

fs::path LasContainerImpl::PreviewCachePath(const std::string& lasPath, const std::string& previewName) {
    return PreviewFolder(lasPath) / (previewName + ".tif");
}

void LasContainerImpl::DeletePreviews(Shape* entry) {
    Core::CheckNotNull(entry);
    const fs::path root = PreviewsRoot();
    const fs::path folder = PreviewFolder(Text(entry, "Path"));
    // Only a folder directly beneath the previews folder, and a link only as a link.
    if (folder.parent_path() != root || folder.filename().empty() || folder.filename() == "." ||
        folder.filename() == "..")
        return;
    std::error_code ec;
    // Looks at the link itself. A plain status call would follow it and report the target, so the
    // test for a link below could not succeed.
    const auto status = fs::symlink_status(folder, ec);
    if (ec || !fs::exists(status))
        return;
    if (fs::is_symlink(status))
        fs::remove(folder, ec);
    else
        fs::remove_all(folder, ec);
}

// Fills the caller's image from the cache. A missing, unreadable or differently shaped file gives
// false and leaves the image untouched, so the caller can draw the preview instead.
bool LasContainerImpl::LoadFromCache(const std::string& lasPath, const std::string& previewName,
                                     Pixmill::ITiffImage* image) {
    if (image == nullptr)
        return false;
    const fs::path path = PreviewCachePath(lasPath, previewName);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    Core::Ptr<Pixmill::ITiffImage> cached;
    if (!OpenTiffImageA(path.c_str(), cached.GetAddressOf()) || !cached)
        return false;
    // Has to precede the copy: the byte count comes from the target image, so a smaller cached
    // image would be read past its end.
    if (cached->GetWidth() != image->GetWidth() || cached->GetHeight() != image->GetHeight() ||
        cached->GetBitsPerSample() != image->GetBitsPerSample() ||
        cached->GetSampleFormat() != image->GetSampleFormat() ||
        cached->GetSamplesPerPixel() != image->GetSamplesPerPixel())
        return false;
    LogRecord(LevelDebug, __func__, __FILE__, __LINE__, "Loading preview from cache [%s]", path.string());
    // Bytes per sample times samples, rows and columns: 32 bits, 1 sample, 50 rows and 100 columns
    // make 4 * 1 * 50 * 100 = 20000.
    const std::size_t bytes = static_cast<std::size_t>(image->GetBitsPerSample() / 8) *
                              static_cast<std::size_t>(image->GetSamplesPerPixel()) *
                              static_cast<std::size_t>(image->GetHeight()) *
                              static_cast<std::size_t>(image->GetWidth());
    // One copy moves the whole image, which relies on both images keeping their rows contiguous
    // from (0, 0) onwards.
    std::memcpy(image->GetData(0, 0), cached->GetData(0, 0), bytes);
    return true;
}

bool LasContainerImpl::SaveToCache(const std::string& lasPath, const std::string& previewName,
                                   Pixmill::ITiffImage* image) {
    const fs::path path = PreviewCachePath(lasPath, previewName);
    std::error_code ec;
    // A folder that exists already is no error: ec stays clear, and saving goes on.
    fs::create_directories(path.parent_path(), ec);
    if (!ec && image != nullptr && image->SaveToFile(path.c_str())) {
        LogRecord(LevelDebug, __func__, __FILE__, __LINE__, "Preview cached to file %s", path.string());
        return true;
    }
    LogRecord(LevelError, __func__, __FILE__, __LINE__, "Failed to cache: %s", path.string());
    return false;
}

// Aims the shared builder at the files that can contribute to the window. Hidden entries are left
// out, so switching an entry off also takes it out of height queries.
LasGridBuilder& LasContainerImpl::PrepareGridBuilder(const Box2& window) {
    std::vector<std::string> paths;
    const auto count = GetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        Shape* shape = layer->GetShapeObjectAt(i);
        const auto& box = shape->Box;
        // Overlap test with inclusive edges: a footprint ending at x = 100 is still taken for a
        // window starting at x = 100.
        if (shape->IsVisible() && box.min.x <= window.max.x && box.max.x >= window.min.x && box.min.y <= window.max.y &&
            box.max.y >= window.min.y)
            paths.push_back(Text(shape, "Path"));
    }
    gridBuilder.SetFiles(paths);
    gridBuilder.queryBox = LasGridBuilder::Box{{window.min.x, window.min.y, 0}, {window.max.x, window.max.y, 0}};
    // Set anew for each query, so a SetCrs between two queries takes effect.
    gridBuilder.targetCrs = GetCrs();
    return gridBuilder;
}

// Returns the points of the listed classes in the square from (x - halfSize, y - halfSize) to (x +
// halfSize, y + halfSize); a half size of 2.5 covers 5 by 5 units.
std::vector<Geometry::Point3<double>> LasContainerImpl::CollectPoints(double x, double y, double halfSize,
                                                                      const int* classes, std::size_t count) {
    std::vector<Geometry::Point3<double>> kept;
    // No class list means no points, not points of every class, and the files are not touched.
    if (classes == nullptr || count == 0)
        return kept;
    auto grid = PrepareGridBuilder(Box2{{x - halfSize, y - halfSize}, {x + halfSize, y + halfSize}})
                    .CreateClassificationGrid(1.0);
    for (const auto& cell : grid->cells)
        for (std::size_t i = 0; i < cell.points.size(); ++i)
            if (std::find(classes, classes + count, cell.values[i]) != classes + count)
                kept.push_back(cell.points[i]);
    return kept;
}

// Estimates a height by inverse distance weighting over the nearest points of the first window
// that holds some. Distances are planar, so a point's own height does not influence its weight.
bool LasContainerImpl::GetHeightInWindow(double x, double y, const int* classes, std::size_t count,
                                         double startHalfSize, double maximumHalfSize, Geometry::Point3<double>* out) {
    std::vector<Geometry::Point3<double>> points;
    // A start size of 0 or less searches nothing and ends in false. The first window is searched
    // even if it exceeds the maximum.
    for (double h = startHalfSize; h > 0 && points.empty(); h *= 2) {
        points = CollectPoints(x, y, h, classes, count);
        if (!(h * 2 < maximumHalfSize))
            break;
    }
    if (points.empty())
        return false;
    auto planar = [&](const Geometry::Point3<double>& p) { return std::hypot(p.x - x, p.y - y); };
    // At most 30 points take part. The partial sort puts the k nearest in front, in order of
    // distance, and leaves the rest unsorted.
    const std::size_t k = std::min<std::size_t>(30, points.size());
    std::partial_sort(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(k), points.end(),
                      [&](const auto& a, const auto& b) { return planar(a) < planar(b); });
    // Two points at distances 1 and 3 with heights 10 and 14 weigh 1 and 1/3: (10 + 14/3) / (4/3)
    // = 11.
    double weightSum = 0, z = 0;
    for (std::size_t i = 0; i < k; ++i) {
        const double d = planar(points[i]);
        // The test keeps a distance of 0 from causing a division by zero.
        const double w = d > 0 ? 1.0 / d : 0.0;
        weightSum += w;
        z += w * points[i].z;
    }
    // The result carries the queried x and y, not those of a point. A weight sum of 0 means that
    // the chosen points all lie exactly at (x, y), and the first one's height is used. A null
    // `out` turns the call into a mere test.
    if (out != nullptr)
        *out = {x, y, weightSum > 0 ? z / weightSum : points[0].z};
    return true;
}

bool LasContainerImpl::GetHeight(double x, double y, const int* classes, std::size_t count,
                                 Geometry::Point3<double>* out) {
    // Tries half sizes 2, 4 and 8. After 8 the next would be 16, which is not below 12, so the
    // search ends.
    return GetHeightInWindow(x, y, classes, count, 2.0, 12.0, out);
}

// Returns a real point with its own coordinates, unlike GetHeight, and searches one fixed window
// that does not grow. Of several equally near points the first collected wins.
bool LasContainerImpl::GetNearestPoint(double x, double y, const int* classes, std::size_t count,
                                       Geometry::Point3<double>* out) {
    const auto points = CollectPoints(x, y, 2.5, classes, count);
    // Must come before the search: on an empty list min_element returns the end iterator, which
    // may not be dereferenced.
    if (points.empty())
        return false;
    const auto nearest = std::min_element(points.begin(), points.end(), [&](const auto& a, const auto& b) {
        return std::hypot(a.x - x, a.y - y) < std::hypot(b.x - x, b.y - y);
    });
    if (out != nullptr)
        *out = *nearest;
    return true;
}

} // namespace ZR::Spatial::Lidar::impl
