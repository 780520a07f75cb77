#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IDatabaseObject.h>

namespace Tarsel {

// The operator database with named access to its sixteen tables of schema dbo. Tables are
// found by name without regard to case and belong to the database's catalogue (no
// reference is passed; null when the database has no such table).
struct ZR_INTERFACE ITarselDatabase : Core::IObject {
    virtual const ZR::Interfaces::IDatabaseObject* GetBasemapsTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetDatabasesTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetConfigurationTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetLidarTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetRestrictionsTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetClearancesTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetSpanClearancesTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetDtmTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetChmTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetSourcesTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetTasksTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetWorkOrdersTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetLayersTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetUsersTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetActivitiesTable() = 0;
    virtual const ZR::Interfaces::IDatabaseObject* GetActivityLinkTable() = 0;
    // The wrapped database, borrowed.
    virtual ZR::Interfaces::IDatabase* GetDatabase() = 0;
    // The server the connection string names, "Unknown" when none; valid while the wrapper lives.
    virtual const char* GetServerName() = 0;
};

// Wraps the opened database: reads its catalogue (waiting for it), marks the columns
// "Validity" and "Metadata" of the restrictions table as JSON when that table exists, and
// takes the server name from the connection string. Throws the failing step's error:
// the refresh's, "Column not found!", "Object is not a column!" or the property setter's.
Core::Ptr<ITarselDatabase> CreateTarselDatabase(const Core::Ptr<ZR::Interfaces::IDatabase>& database);

} // namespace Tarsel
