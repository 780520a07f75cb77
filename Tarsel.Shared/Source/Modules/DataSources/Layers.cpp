/*
 * Turns a data source into a shape layer, limited either by an offset and count or by a list of
 * boxes. The public GetLayer calls for a source go through GetSourceLayer, which loads by
 * connection type, attaches the source information and records in the database whether the source
 * worked. Files, downloads and GeoJSON text end in the shared loaders FromFile and
 * FromGeoJsonText, while ArcGIS services and databases build their layers themselves. The overload
 * for internal layer types takes its own path and writes no status. The data access mode decides
 * between local storage and the services, and whether status is written at all.
 */
#include "Modules/Authorization/DatabaseConnector.h"
#include "Modules/ShapeLayers.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/ObjectList.h>
#include <Platform/Fatal.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Logger.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Modules/DataSources/Downloads.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Database/Odbc/OdbcDialect.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureService.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseSync.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseUtils.h>

#include <cctype>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace Tarsel::Modules::DataSources {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/DataSources/Layers.cpp";
constexpr std::uint32_t AcceptApplication = 13;

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// The boxes of the window as the shape library takes them; no boxes: no spatial limit.
Data::ObjectList BoxesOf(const Internal::Window& window) {
    Data::ObjectList list;
    if (window.Boxes == nullptr)
        return list;
    // MakeBoxList returns a list for each box, so its entries are moved over into one flat list
    // that covers the whole window.
    for (const Box2& box : *window.Boxes) {
        const Data::ObjectList one = ZR::Database::Helpers::MakeBoxList(box);
        for (std::size_t i = 0; i < one.GetInterface()->GetCount(); ++i)
            list.GetInterface()->Add(one.GetInterface()->GetAt(i));
    }
    return list;
}

// Paging and boxes exclude each other: a window with boxes reads from 0 to AllFeatures whatever
// its other fields say. Window{10, 50, nullptr} gives 10 and 50. The pointer decides, so an empty
// vector of boxes also turns paging off.
std::uint64_t OffsetOf(const Internal::Window& window) { return window.Boxes ? 0 : window.Offset; }
std::uint64_t CountOf(const Internal::Window& window) { return window.Boxes ? AllFeatures : window.Count; }

LayerPtr FromGeoJsonText(const std::string& text, const Internal::Window& window) {
    // Kept in a local because the loader gets a raw pointer to the list, which has to stay alive
    // until the call ends.
    const Data::ObjectList boxes = BoxesOf(window);
    return MadeLayer([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
        return ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(text.c_str(), OffsetOf(window), CountOf(window),
                                                               boxes.GetInterface().GetRaw(), out, error);
    });
}

// Chooses the loader by the lower-cased extension, so "Roads.SHP" is read as a shapefile. An
// extension outside the three groups throws, with the path in the message.
LayerPtr FromFile(const std::string& path, const Internal::Window& window) {
    const std::string extension = Core::ToLower(std::filesystem::path(path).extension().string());
    const Data::ObjectList boxes = BoxesOf(window);
    // Borrowed from boxes, which owns the list. The lambdas capture it by reference and are handed
    // to MadeLayer within this function.
    Data::Interfaces::IObjectList* list = boxes.GetInterface().GetRaw();
    if (extension == ".gpkg")
        return MadeLayer([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
            return ZRSpatialShape_LoadShapeLayerFromGeopackage(path.c_str(), "", OffsetOf(window), CountOf(window),
                                                               list, out, error);
        });
    if (extension == ".shp")
        return MadeLayer([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
            return ZRSpatialShape_LoadShapeLayerFromShapefile(path.c_str(), OffsetOf(window), CountOf(window), list,
                                                              out, error);
        });
    if (extension == ".json" || extension == ".geojson")
        return MadeLayer([&](ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
            return ZRSpatialShape_LoadShapeLayerFromGeoJson(path.c_str(), OffsetOf(window), CountOf(window), list, out,
                                                            error);
        });
    throw std::runtime_error("File is not supported! " + path);
}

// The sets of sources the catalogue was told work, one per form, under one lock.
std::mutex g_confirmedMutex;
// Form 0 is the offset and count form, form 1 the boxes form; no other index is valid. The
// reference leads to shared state, so g_confirmedMutex has to be held for as long as it is used.
std::unordered_set<std::string>& Confirmed(int form) {
    static std::unordered_set<std::string> sets[2];
    return sets[form];
}

// The statement by the database system: SQL Server's text, or PostgreSQL's spelling of it.
void WriteStatus(IModuleInstance* instance, const char* sqlServer, const char* postgres,
                 const std::vector<std::string>& values) {
    // Opens a connection for this one statement, and the database system it reports selects the
    // spelling of the SQL.
    nanodbc::connection connection =
        Authorization::Database::DefaultConnector()(instance->GetDatabaseConnectionString());
    const char* sql = sqlServer;
    if (ZR::Database::OdbcDialectOf(connection.source().dbms_name()) == ZR::Database::OdbcDialect::Postgres)
        sql = postgres;
    nanodbc::statement statement(connection, nanodbc::to_utf16(sql));
    // Parameters are numbered from 0 in the order of the question marks, so both SQL texts must
    // have the same placeholders in the same order as values.
    for (std::size_t i = 0; i < values.size(); ++i)
        statement.bind_strings(static_cast<short>(i), {nanodbc::to_utf16(values[i])});
    statement.execute().drain();
    connection.disconnect();
}

LayerPtr LoadSource(IModuleInstance* instance, const DataSource& source, const Internal::Window& window) {
    switch (source.ConnectionType) {
    case ConnectionType::Wfs:
    case ConnectionType::Url: return Internal::GetUrlLayer(instance, source, window);
    case ConnectionType::ArcGisRestServices: return Internal::GetArcGisLayer(source, window);
    case ConnectionType::Database: return Internal::GetDatabaseLayer(instance, source, window);
    case ConnectionType::File: return Internal::GetFileLayer(instance, source, window);
    // A source without connection content passes an empty text on, and the GeoJSON loader decides
    // what becomes of it.
    case ConnectionType::InlineGeoJson:
        return FromGeoJsonText(source.Connection.IsEmpty() ? std::string() : source.Connection.ToString(), window);
    default:
        Platform::Logger::Fatal("Tarsel::Modules::DataSources::GetLayer", SourceFile, __LINE__,
                                "Connection type not supported!");
    }
}

// An empty layer counts as a failure just like an exception from a loader, so callers get a layer
// or an exception. Whatever fails in here is written as the source's last error and then rethrown.
LayerPtr GetSourceLayer(IModuleInstance* instance, const DataSource& source, const Internal::Window& window, int form) {
    try {
        LayerPtr layer = LoadSource(instance, source, window);
        if (layer.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
        Internal::SetSourceInformationToLayer(instance, source, layer.GetRaw());
        // A source already marked valid is reported once per form and process, which spares a
        // database write on each load. One whose IsValid is false is reported after every
        // successful load, even if its name is in the set from an earlier success.
        bool tell = !source.IsValid;
        {
            // The lock covers only the look-up and, further down, the insert, not the database
            // write between them. Two threads may therefore both report the same source, which
            // just repeats the same update.
            std::lock_guard lock(g_confirmedMutex);
            tell = tell || Confirmed(form).count(source.Name) == 0;
        }
        if (tell) {
            // Written before the name is remembered: if the update throws, the name stays out of
            // the set and a later load tries again.
            Internal::MarkDataSourceValid(instance, source.Name);
            std::lock_guard lock(g_confirmedMutex);
            Confirmed(form).insert(source.Name);
        }
        return layer;
    } catch (const std::exception& failure) {
        // A failure to write the status is logged and ends here, so the throw below still passes
        // on the load failure the caller needs to see.
        try {
            Internal::MarkDataSourceInvalid(instance, source.Name, failure.what());
        } catch (const std::exception& statusFailure) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, "Tarsel::Modules::DataSources::GetLayer",
                                        SourceFile, __LINE__, "Failed to write the status of %s: %s",
                                        source.Name.c_str(), statusFailure.what());
        }
        throw;
    }
}

// A failure the database reported while the synchronised layer was read.
class SynchronizationFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Schema "dbo" and table "Roads" are looked up as "*::dbo::Roads".
ZR::Api::Database::DatabaseObject FindSourceTable(const Core::Ptr<ZR::Interfaces::IDatabase>& database,
                                                  const Internal::DatabaseTableConnection& connection) {
    // A catalogue key names no database catalogue: the table is found in any catalogue.
    const std::string path = "*::" + connection.Schema + "::" + connection.Table;
    const ZR::Interfaces::IDatabaseObject* object = Core::CallChecked(
        [&](Core::IErrorCode** error) { return database->_abi_FindObject(path.c_str(), true, error); });
    return ZR::Api::Database::DatabaseObject(object);
}

// Works in a fixed order: connect, post one select per box, run them all, then gather the
// failures. The posted selects do not run until ExecuteAsync, and the layer is complete only after
// the wait.
LayerPtr SynchronizeInBoxes(const Core::Ptr<ZR::Interfaces::IDatabase>& database,
                            const Internal::DatabaseTableConnection& source, const std::vector<Box2>& boxes) {
    const ZR::Api::Database::DatabaseObject table = FindSourceTable(database, source);
    // The boxes are in the table's own system.
    const auto sync = Core::MakeObject<ZR::Database::impl::ShapeLayerSynchronizationObjectImpl>(table);
    sync->SetTransformation(ZR::Database::Helpers::Crs());
    Core::Ptr<ZR::Interfaces::IConnection> made;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database->_abi_CreateConnection(made.GetAddressOf(), error); });
    const ZR::Api::Database::Connection connection(made);
    try {
        connection.Connect();
    } catch (const std::exception& failure) {
        throw SynchronizationFailure(failure.what());
    }
    for (const Box2& box : boxes)
        sync->PostSelect(connection, box, {});
    // The error of the run goes in ahead of the write failures. Only the first entry is thrown, so
    // a failed run is reported in preference to what followed from it.
    std::vector<std::string> failures;
    try {
        auto run = connection.ExecuteAsync();
        run.WaitProcessingMessages();
        if (run.IsFailed())
            failures.push_back(run.GetErrorMessage());
    } catch (const std::exception& failure) {
        // The write failures are collected on this path too, but their text is dropped in favour
        // of the exception that stopped the run.
        sync->CollectWriteFailures(true);
        throw SynchronizationFailure(failure.what());
    }
    // The selected rows join the layer here, as the completions of the selects run.
    for (std::string& failure : sync->CollectWriteFailures(false))
        failures.push_back(std::move(failure));
    if (!failures.empty())
        throw SynchronizationFailure(failures.front());
    // The caller gets a clone and not the layer that the synchronisation object works on.
    LayerPtr copy;
    sync->GetShapeLayer()->Clone(true, copy.GetAddressOf());
    return copy;
}

// The rows of the table inside the boxes, in list order and each once; a failure is logged
// and gives no layer.
LayerPtr SynchronizedLayerInBoxes(const Core::Ptr<ZR::Interfaces::IDatabase>& database,
                                  const Internal::DatabaseTableConnection& source, const std::vector<Box2>& boxes) {
    // The handlers go from the specific types to std::exception, which would otherwise catch
    // everything and lose the message prefix. The empty layer returned after them makes
    // GetSourceLayer fail, so the source is marked invalid with the null-layer error while the
    // real cause stands in the log.
    constexpr const char* Function = "Tarsel::Modules::DataSources::Internal::GetDatabaseLayer";
    try {
        return SynchronizeInBoxes(database, source, boxes);
    } catch (const SynchronizationFailure& failure) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, Function, SourceFile, __LINE__,
                                    "Layer synchronization failed: %s", failure.what());
    } catch (const nanodbc::database_error& failure) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, Function, SourceFile, __LINE__,
                                    "Layer synchronization failed: %s", failure.what());
    } catch (const std::exception& failure) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, Function, SourceFile, __LINE__, "%s", failure.what());
    }
    return {};
}

} // namespace

namespace Internal {

void MarkDataSourceValid(IModuleInstance* instance, const std::string& name) {
    // Mode 0 leaves the status alone. GetSourceLayer still remembers the name, as this return
    // counts as success.
    if (instance->GetDataAccessMode() == 0)
        return;
    WriteStatus(instance, "UPDATE [dbo].[Sources] SET LastError = NULL, IsValid = 1 WHERE Name = ?",
                "UPDATE dbo.\"Sources\" SET \"LastError\" = NULL, \"IsValid\" = 1 WHERE \"Name\" = ?", {name});
}

void MarkDataSourceInvalid(IModuleInstance* instance, const std::string& name, const std::string& error) {
    if (instance->GetDataAccessMode() == 0)
        return;
    // Here the error text fills the first placeholder and the name the second, so the order of the
    // braces has to follow the SQL.
    WriteStatus(instance, "UPDATE [dbo].[Sources] SET LastError = ?, IsValid = 0 WHERE Name = ?",
                "UPDATE dbo.\"Sources\" SET \"LastError\" = ?, \"IsValid\" = 0 WHERE \"Name\" = ?", {error, name});
}

LayerPtr GetUrlLayer(IModuleInstance* instance, const DataSource& source, const Window& window) {
    const UrlConnection connection = ReadUrlConnection(source);
    const std::string format = Core::ToLower(connection.Format);
    // Ends in Fatal on both branches and gives no layer; the return type is there so that callers
    // can write return refuse(). With boxes the message quotes the format, without them the source
    // name.
    const auto refuse = [&]() -> LayerPtr {
        if (window.Boxes)
            Platform::Logger::Fatal("Tarsel::Modules::DataSources::Internal::GetUrlLayer", SourceFile, __LINE__,
                                    Core::StringFormat("Url format not supported! %s", connection.Format.c_str()));
        Platform::Logger::Fatal("Tarsel::Modules::DataSources::Internal::GetUrlLayer", SourceFile, __LINE__,
                                Core::StringFormat("Format not supported! [%s]", source.Name.c_str()));
    };
    if (format == "geojson") {
        const std::optional<std::string> text =
            Platform::Network::Http::GetTextSync(connection.ServerUrl, AcceptApplication, instance->GetProxyKind());
        if (!text)
            return refuse();
        // Without boxes a parse error leaves as it is. With boxes it is reported as an unsupported
        // format, so the two forms give different messages for the same bad text.
        if (!window.Boxes)
            return FromGeoJsonText(*text, window);
        try {
            return FromGeoJsonText(*text, window);
        } catch (const std::exception&) {
            return refuse();
        }
    }
    // The archive is downloaded again for each load, and FromFile then gets the path of the
    // extracted shapefile.
    if (format == "shape_zip")
        return FromFile(DownloadAndExtractShapefile(instance, connection.ServerUrl, {}), window);
    return refuse();
}

LayerPtr GetArcGisLayer(const DataSource& source, const Window& window) {
    namespace ArcGis = ZR::Spatial::Shape::Services::ArcGis;
    const ArcGisConnection connection = ReadArcGisConnection(source);
    const auto service =
        ArcGis::impl::ArcGISFeaturesImpl::Create(connection.ServerUrl, connection.ApiKey.GetInterface());
    const ArcGis::LayerContainer container = service->GetLayer(connection.LayerName);
    if (!window.Boxes) {
        ArcGis::Page page;
        // A request for the whole layer keeps the default page, so AllFeatures is not sent as a
        // page size. Offset 100 with count 50 asks for just that page.
        if (!(window.Offset == 0 && window.Count == AllFeatures)) {
            page.Offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(window.Offset));
            page.Count = static_cast<std::int32_t>(static_cast<std::uint32_t>(window.Count));
        }
        return container.GetLayer(Box2::Empty(), {}, page).GetInterface();
    }
    // Each box is a query of its own, so a feature that touches two boxes comes back twice and has
    // to be merged below. An empty list of boxes yields no layer and is refused, whereas FromFile
    // reads it as no spatial limit.
    std::vector<ZR::Api::Spatial::Shape::ShapeLayer> layers;
    for (const Box2& box : *window.Boxes)
        layers.push_back(container.GetLayer(box, {}, ArcGis::Page{}));
    if (layers.empty())
        Platform::Logger::Fatal(
            "Tarsel::Modules::DataSources::Internal::GetArcGisLayer", SourceFile, __LINE__,
            Core::StringFormat("Failed to read arcgis feature service layer! [%s]", source.Name.c_str()));
    LayerPtr result;
    // The clone supplies the layer that the shapes are gathered in. The loop below adds the shapes
    // of the first layer as well, so the clone must not bring them along.
    layers.front()->Clone(false, result.GetAddressOf());
    if (result.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    // Shapes are told apart by OBJECTID and the first copy stays. If one box returns 1, 2, 3 and
    // the next 3, 4, the result holds 1, 2, 3, 4 in that order.
    std::unordered_set<std::int64_t> seen;
    // Every begin is paired with an end: the handler closes the insertion when the copying throws,
    // and the last call closes it on success.
    Core::CallChecked([&](Core::IErrorCode** error) { return result->BeginShapeInsertion(error); });
    try {
        for (const auto& layer : layers) {
            for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
                ZR::Interfaces::IShapeObject* shape = layer->GetShapeObjectAt(i);
                const std::int64_t id = ZR::Api::Spatial::Shape::ShapeObject(shape)
                                            .GetAttributeValueByNameOrAlias("OBJECTID")
                                            .GetValue()
                                            .ToInt64();
                if (seen.insert(id).second)
                    result->AddShapeObjectCopy(shape);
            }
        }
    } catch (...) {
        // An error from closing the insertion is released and dropped here, because the exception
        // under way is the one to report. On the normal path the same call is checked.
        Core::IErrorCode* ignored = nullptr;
        result->EndShapeInsertion(&ignored);
        if (ignored != nullptr)
            ignored->Release();
        throw;
    }
    Core::CallChecked([&](Core::IErrorCode** error) { return result->EndShapeInsertion(error); });
    return result;
}

LayerPtr GetDatabaseLayer(IModuleInstance* instance, const DataSource& source, const Window& window) {
    const DatabaseTableConnection connection = ReadDatabaseConnection(source);
    const Core::Ptr<ZR::Interfaces::IDatabase> database = OpenSourceDatabase(instance, source);
    // With boxes the rows come through the synchronisation object; otherwise the window's offset
    // and count go straight to the geometry download.
    if (window.Boxes)
        return SynchronizedLayerInBoxes(database, connection, *window.Boxes);
    const ZR::Api::Database::DatabaseObject table = FindSourceTable(database, connection);
    auto task = ZR::Database::Helpers::DownloadGeometryAsync(table, window.Offset, window.Count);
    task.WaitAlertable();
    LayerPtr layer = task.GetValue();
    // An empty result skips the coordinate system and is returned as it is; GetSourceLayer then
    // turns it into a failure.
    if (!layer.IsEmpty()) {
        const auto crs = ZR::Database::Helpers::GetTableCrs(table);
        layer->SetSourceCrs(crs.GetRaw());
    }
    return layer;
}

// Maps the source's file name to a path below the storage folder in two steps: first on the text
// of the name, then on the path with its links resolved. Both refuse with the same message.
std::string GetLocalFilePath(IModuleInstance* instance, const DataSource& source) {
    const FileConnection connection = ReadFileConnection(source);
    const std::filesystem::path name(connection.FileName);
    const std::filesystem::path normal = name.lexically_normal();
    // The root name is tested apart from is_absolute because on Windows "C:x.shp" is relative, yet
    // would replace the folder when joined to it. normal is tested for emptiness before its first
    // part is read.
    bool escapes =
        name.empty() || name.is_absolute() || name.has_root_name() || normal.empty() || *normal.begin() == "..";
    // Works on the normalised name, so "a/../b.shp" passes as "b.shp", while "a/../../b.shp"
    // becomes "../b.shp" and is refused.
    if (!escapes)
        for (const auto& part : normal)
            escapes = escapes || part == "..";
    if (escapes)
        Platform::Logger::Fatal("Tarsel::Modules::DataSources::Internal::GetLocalFilePath", SourceFile, __LINE__,
                                "Invalid file name of data source " + source.Name + ": " + connection.FileName);
    const std::filesystem::path folder(instance->GetFileStoragePath());
    const std::filesystem::path path = folder / normal;
    // No link out of the folder.
    std::error_code ignored;
    // weakly_canonical accepts a path whose last parts do not exist, so a missing file gets
    // through to the loader, which then meets the missing file itself.
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ignored);
    const std::filesystem::path realFolder = std::filesystem::weakly_canonical(folder, ignored);
    // Compares by path parts and not by leading text: with the folder "/data/files", the path
    // "/data/files2/a.shp" gives "../files2/a.shp" and is refused.
    const auto relative = real.lexically_relative(realFolder);
    if (relative.empty() || *relative.begin() == "..")
        Platform::Logger::Fatal("Tarsel::Modules::DataSources::Internal::GetLocalFilePath", SourceFile, __LINE__,
                                "Invalid file name of data source " + source.Name + ": " + connection.FileName);
    return path.string();
}

LayerPtr GetFileLayer(IModuleInstance* instance, const DataSource& source, const Window& window) {
    const FileConnection connection = ReadFileConnection(source);
    std::string path;
    // Mode 1 reads from the local storage folder. Other modes ask the services for a URL and
    // download the file, sending the authorization headers with the request.
    if (instance->GetDataAccessMode() == 1) {
        path = GetLocalFilePath(instance, source);
    } else {
        const Core::Ptr<ITarselServices> services = instance->GetServices();
        if (services.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<ITarselServices>());
        path = DownloadSpatialFile(instance, services->GetDataSourceFileUrl(connection.FileName),
                                   services->CreateAuthorizationHeaders());
    }
    // The downloads return paths ending in .shp, .gpkg or .json, all of which FromFile accepts.
    return FromFile(path, window);
}

} // namespace Internal

LayerPtr GetLayer(IModuleInstance* instance, const DataSource& source, std::uint64_t offset, std::uint64_t count) {
    return GetSourceLayer(instance, source, Internal::Window{offset, count, nullptr}, 0);
}

LayerPtr GetLayer(IModuleInstance* instance, const DataSource& source, const std::vector<Box2>& boxes) {
    // The window only borrows the caller's vector, which is enough because the layer is loaded
    // before this call returns.
    return GetSourceLayer(instance, source, Internal::Window{0, AllFeatures, &boxes}, 1);
}

// Mode 1 reads the internal table directly, and other modes get the features from the services. No
// source status is written, since there is no catalogue entry passed in to mark.
LayerPtr GetLayer(IModuleInstance* instance, InternalLayerType type, std::uint64_t count) {
    const Core::Ptr<ZR::Interfaces::IDataSourceMetadata> metadata =
        Internal::GetInternalDataSourceMetadata(instance, type);
    LayerPtr layer;
    if (instance->GetDataAccessMode() == 1) {
        const ZR::Api::Database::DatabaseObject table(Internal::GetInternalTable(instance, type));
        auto task = ZR::Database::Helpers::DownloadGeometryAsync(table, 0, count);
        task.WaitAlertable();
        layer = task.GetValue();
    } else {
        // Only these two types have a product name for the services; any other type ends in Fatal
        // before the services are asked.
        const char* typeName = type == InternalLayerType::Lidar        ? LidarProductName
                               : type == InternalLayerType::Clearances ? ClearancesProductName
                                                                       : nullptr;
        if (typeName == nullptr)
            Platform::Logger::Fatal("Tarsel::Modules::DataSources::GetLayer", SourceFile, __LINE__,
                                    "Layer is not exposed via services!");
        const Core::Ptr<ITarselServices> services = instance->GetServices();
        if (services.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<ITarselServices>());
        const auto task = services->GetWfsFeatures(typeName);
        task.WaitAlertable();
        // A failed or cancelled request is logged and gives an empty layer, where the overloads
        // for data sources would throw. The caller can tell the two cases apart only by the log.
        if (task.IsFailed() || task.IsCancelled()) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, "Tarsel::Modules::DataSources::GetLayer",
                                        SourceFile, __LINE__, "Failed to read the layer %s: %s", typeName,
                                        task.GetErrorMessage().c_str());
            layer = EmptyLayer(3);
        } else {
            const Data::JsonDocument document(task.GetValue());
            // The request carries no limit, so count is applied while the returned GeoJSON is
            // read.
            layer = FromGeoJsonText(document.ToString(), Internal::Window{0, count, nullptr});
        }
    }
    const std::string name(ToString(type));
    Internal::SetSourceInformationToLayer(instance, name, name, metadata.GetRaw(), layer.GetRaw());
    return layer;
}

} // namespace Tarsel::Modules::DataSources
