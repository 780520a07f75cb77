#pragma once

// Shape access over ArcGIS and database sources, and database instances for the catalogue's
// database connections.

#include <Core/Ptr.h>
#include <Data/SecureString.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IDatabaseConnectionInfo.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/IShapeAccess.h>

namespace Tarsel::Modules::DataSources {

using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

// ArcGisRestServices and Database sources; any other fails with "Connection type not supported!".
Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess>
CreateShapeAccessFromSource(IModuleInstance* instance, const DataSource& source, const Box2& box);

// A PostgreSQL or an SQL Server (ODBC) database, not connected; empty for another type.
Core::Ptr<ZR::Interfaces::IDatabase>
CreateDatabaseInstanceFromConnectionInfo(const Core::Ptr<ZR::Interfaces::IDatabaseConnectionInfo>& info);

namespace Internal {

Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess> CreateShapeAccessArcgis(const DataSource& source,
                                                                              const Box2& box);
Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess>
CreateShapeAccessDatabase(IModuleInstance* instance, const DataSource& source, const Box2& box);

// The text a database instance connects with. A stored text that names its own driver or
// data source, or a driver name that is a path, is refused.
Data::SecureString GetConnectionText(ZR::Interfaces::IDatabaseConnectionInfo& info);

// A connected database instance for the source's connection entry.
Core::Ptr<ZR::Interfaces::IDatabase> OpenSourceDatabase(IModuleInstance* instance, const DataSource& source);

} // namespace Internal

} // namespace Tarsel::Modules::DataSources
