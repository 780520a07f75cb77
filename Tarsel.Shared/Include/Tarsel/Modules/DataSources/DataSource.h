#pragma once

// The data sources of the information system: the catalogue record and its enumerations,
// the lookups of sources, database connections and the system's own layers on both roads
// (the database when the module instance's data access mode is 1, else the server), and the
// stamping of a loaded layer with its source's description.

#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/JsonDocument.h>
#include <Data/SecureString.h>
#include <Tarsel/DatabaseConnection.h>
#include <Tarsel/Modules/DataSources/DataSourceModel.h>
#include <ZR/Interfaces/IDataSourceMetadata.h>
#include <ZR/Interfaces/IDatabaseConnectionInfo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZR::Interfaces {
struct IShapeLayer;
struct IDatabaseObject;
} // namespace ZR::Interfaces

namespace Tarsel {
struct IModuleInstance;
}

namespace Tarsel::Modules::DataSources {

// The catalogue product names that serve as WFS feature type names.
inline constexpr const char* LidarProductName = "dbo::Lidar";
inline constexpr const char* ClearancesProductName = "dbo::Clearances";

enum class SourceType : std::int32_t {
    None,
    Test,
    Restriction,
    PowerlineSystemAxis,
    TransmissionTower,
    ExclusionZone,
    Conductor,
    ConductorSpan,
    Span,
    ElectricalSubstation,
    InfrastructureCenter,
    LidarFishnet2014,
    LandCadastre,
    Clearances,
    ForestComposition,
    SoilMap,
    AirTemperature,
    MeanAnnualPrecipitation,
    MeanBrightSunshineDuration,
    Cost,
};

enum class ConnectionType : std::int32_t { None, Wfs, Url, ArcGisRestServices, Database, File, InlineGeoJson };

enum class DatabaseConnectionType : std::int32_t { Unknown, Postgres, MSSQL, SQLite, Geopackage, DDA };

// The system's own layers; SpanClearances shares the catalogue entry "Clearances".
enum class InternalLayerType : std::int32_t { Lidar, Restrictions, Clearances, Dtm, Chm, SpanClearances };

// Which of a catalogue entry's two connections to use.
enum class DataSourceConnection : std::int32_t { Default, Source, Target };

// The names of the values; a value outside the list has the empty text.
std::string_view ToString(SourceType value);
std::string_view ToString(ConnectionType value);
std::string_view ToString(DatabaseConnectionType value);
std::string_view ToString(InternalLayerType value);
// The layer's name in the catalogue ("Clearances" for SpanClearances).
std::string_view CatalogueNameOf(InternalLayerType value);

using AttributeMap = std::unordered_map<std::string, std::string>;
using DatabaseConnections = std::unordered_map<std::string, Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo>>;

// One data source of the catalogue, with the connection chosen when it was read.
struct DataSource {
    std::string Name;
    SourceType Type = SourceType::None;
    enum ConnectionType ConnectionType = ::Tarsel::Modules::DataSources::ConnectionType::None;
    Data::JsonDocument Connection;
    Core::Ptr<ZR::Interfaces::IDataSourceMetadata> Metadata;
    bool IsValid = false;
    std::optional<Data::DateTime> LastUpdate;
    std::optional<std::int32_t> RefreshSpan;

    DataSource(std::string name, SourceType type, enum ConnectionType connectionType, Data::JsonDocument connection,
               const AttributeMap& attributeMap, Core::Ptr<Data::Interfaces::ISchema> attributeSchema,
               Data::JsonDocument geometryStyle);
};

// Sources of one type, or of each type of a list in list order (connection Default).
std::vector<DataSource> GetDataSources(IModuleInstance* instance, SourceType type, DataSourceConnection connection);
std::vector<DataSource> GetDataSources(IModuleInstance* instance, const std::vector<SourceType>& types);

namespace Internal {

SourceType StringToSourceType(const std::string& text);
ConnectionType StringToConnectionType(const std::string& text);
DatabaseConnectionType StringToDatabaseConnectionType(const std::string& text);

// Alias to attribute name; an empty document gives an empty map.
AttributeMap GetAttributeMapFromJson(const Data::JsonDocument& document);
Core::Ptr<ZR::Interfaces::IDataSourceMetadata> CreateMetadata(const AttributeMap& attributeMap,
                                                              Core::Ptr<Data::Interfaces::ISchema> schema,
                                                              Data::JsonDocument geometryStyle);
Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo> CreateConnectionInfo(const std::string& key,
                                                                        const Data::SecureString& connectionText,
                                                                        const std::string& driver,
                                                                        DatabaseConnectionType type);

DataSource GetDataSourceFromDataSourceModel(const DataSourceModel& model, DataSourceConnection connection);

std::optional<DataSource> FindDataSourceByNameFromDatabase(IModuleInstance* instance, const std::string& name);
std::optional<DataSource> FindDataSourceByNameFromServices(IModuleInstance* instance, const std::string& name,
                                                           DataSourceConnection connection);
std::vector<DataSource> GetDataSourcesFromDatabase(IModuleInstance* instance, const std::vector<std::string>& types,
                                                   DataSourceConnection connection);
std::vector<DataSource> GetDataSourcesFromServices(IModuleInstance* instance, const std::vector<std::string>& types,
                                                   DataSourceConnection connection);
// The server's data-source list read and filtered as the server road does.
std::vector<DataSource> SelectDataSources(const Data::JsonDocument& document, const std::vector<std::string>& types,
                                          DataSourceConnection connection);

DatabaseConnections GetDatabaseConnectionsFromDatabase(IModuleInstance* instance);
DatabaseConnections GetDatabaseConnectionsFromServices(IModuleInstance* instance);
// The server's connection list as a map; a repeated key is logged and skipped.
DatabaseConnections ToConnectionMap(const std::vector<DatabaseConnection>& records);
Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo> GetDatabaseConnectionInfo(IModuleInstance* instance,
                                                                             const DataSource& source);

Core::Ptr<ZR::Interfaces::IDataSourceMetadata> GetInternalDataSourceMetadataFromServices(IModuleInstance* instance,
                                                                                         InternalLayerType type);
Core::Ptr<ZR::Interfaces::IDataSourceMetadata> GetInternalDataSourceMetadata(IModuleInstance* instance,
                                                                             InternalLayerType type);
const ZR::Interfaces::IDatabaseObject* GetInternalTable(IModuleInstance* instance, InternalLayerType type);

struct FileConnection {
    std::string FileName;
    std::string Format;
};
struct UrlConnection {
    std::string ServerUrl;
    std::string Format;
};
struct ArcGisConnection {
    std::string ServerUrl;
    std::string LayerName;
    // Empty when no key is sent.
    Data::SecureString ApiKey;
};
struct DatabaseTableConnection {
    std::string Database;
    std::string Schema;
    std::string Table;
};
FileConnection ReadFileConnection(const DataSource& source);
UrlConnection ReadUrlConnection(const DataSource& source);
ArcGisConnection ReadArcGisConnection(const DataSource& source);
DatabaseTableConnection ReadDatabaseConnection(const DataSource& source);

void SetSourceInformationToLayer(IModuleInstance* instance, const std::string& name, const std::string& typeText,
                                 ZR::Interfaces::IDataSourceMetadata* metadata, ZR::Interfaces::IShapeLayer* layer);
void SetSourceInformationToLayer(IModuleInstance* instance, const DataSource& source,
                                 ZR::Interfaces::IShapeLayer* layer);

} // namespace Internal

} // namespace Tarsel::Modules::DataSources
