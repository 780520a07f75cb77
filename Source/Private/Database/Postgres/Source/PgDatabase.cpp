/*
 * Reads the catalogue of a PostgreSQL database and builds its tree of catalogs, schemas, tables
 * and columns. RefreshAsync first loads the type names and waits for them, because the rows of the
 * later queries are typed through that table. Schemas, tables and columns then follow in one run,
 * and their callbacks call BuildTables and BuildColumns on the calling thread. BuildTables has to
 * come first, since it fills the table index in which BuildColumns looks up the owner of each
 * column. The four outcomes meet in one shared state, which completes the returned task after the
 * last of them.
 */
#include <ZR/Database/Postgres/Internal/PgDatabaseImpl.h>

#include <ZR/Database/ConnectionContextImpl.h>
#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/Postgres/Internal/PgQuery.h>

#include <Core/LogRecord.h>
#include <Platform/Logger.h>
#include <Platform/Threading/Threading.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ZR::Database::impl {

namespace {

constexpr const char* SourceFile = __FILE__;

// These lists give the result tables their columns. BuildTables and BuildColumns read cells by
// these names, so a name changed here must change in the queries and in those methods too.
const std::vector<std::string> SchemaColumns{"catalog_name", "schema_name", "schema_owner"};
const std::vector<std::string> TableColumns{"table_catalog", "table_schema", "table_name", "table_type",
                                            "is_insertable_into"};
const std::vector<std::string> ColumnColumns{"table_catalog",    "table_schema", "table_name",      "column_name",
                                             "ordinal_position", "udt_name",     "constraint_name", "constraint_type"};

::Data::Table NewResultTable(const std::vector<std::string>& columns) {
    ::Data::Table table;
    for (const std::string& name : columns)
        table.AddColumn(name, ::Data::Structures::ValueType::Unknown);
    return table;
}

// The cell as text; a null cell reads as the empty text.
std::string Text(const ::Data::Row& row, const std::string& column) {
    const ::Data::Variant value = row.GetValue(column);
    return ::Data::Structures::IsNullOrEmpty(value) ? std::string() : value.ToString();
}

// The key of the table index. BuildTables stores under it and BuildColumns searches by it, so both
// must pass the parts in the same order; a table "roads" gives "main.public.roads".
std::string Key(const std::string& catalog, const std::string& schema, const std::string& table) {
    return catalog + "." + schema + "." + table;
}

// The format must hold exactly one %s, which receives the name. The line comes from the caller, so
// the record points at the place that logged and not at this helper.
void Log(std::int32_t level, const char* function, int line, const char* format, const std::string& name) {
    Platform::Logger::LogRecord(level, function, SourceFile, line, format, name.c_str());
}

// What the batches of one refresh share on the calling thread: the outcome so far,
// the actions still to come and the task the last of them completes.
struct RefreshState {
    // Holds the latest combined outcome, while Task signals the end. They are separate because the
    // outcome is updated after each query and the task completes once.
    Core::Ptr<Platform::Threading::impl::TaskContextImpl> Context;
    Core::Ptr<Platform::Interfaces::IAsyncTask> Task;
    bool Succeeded = true;
    // How many Finish calls are still expected. No lock guards it, because the callbacks run on
    // the calling thread.
    int Pending = 0;

    // Must be called exactly once for each query, on success or failure, or the task would not
    // complete. One false makes the whole outcome false for good: after true, true, false, true
    // the fourth call takes Pending from 1 to 0 and completes the task with false.
    void Finish(bool succeeded) {
        Succeeded = Succeeded && succeeded;
        const ::Data::Variant result(Succeeded);
        // The context gets its result before the task completes, so whoever waits on the task
        // finds the final value there.
        Context->SetResult(result);
        if (--Pending == 0)
            Platform::Threading::Complete(Task, result);
    }
};

// Runs one catalogue query of the refresh into its result table.
// The work holds the connection context, so the connection stays open until the
// last work is gone.
PgConnectionImpl::UntransactedWork QueryInto(const char* sql, const PgTypes& types, const ::Data::Table& into,
                                             const Core::Ptr<ConnectionContextImpl>& holder) {
    // The captured table is a handle that shares its rows with the caller's, so rows added here on
    // the worker are what the success callback reads later. Returning false lets the work end with
    // its commit.
    return [sql, types, into, holder](PgSession&, pqxx::nontransaction& work) {
        const ::Data::Table rows = Helpers::ExecuteQuery(sql, types, &work);
        into.AddRows(rows.GetRows());
        return false;
    };
}

} // namespace

// RefreshAsync reads these two columns by position, so the identifier must stay first and the name
// second.
const char* const PgDatabaseImpl::TypesQuery = "select oid, typname from pg_type";

// This view shows just the schemas the current user may see, so a table row can name a schema that
// is missing here. BuildTables therefore creates schemas from table rows as well.
const char* const PgDatabaseImpl::SchemasQuery =
    "SELECT catalog_name, schema_name, schema_owner FROM information_schema.schemata;";

// The order by schema and name decides the order in which BuildTables adds the tables to the tree.
const char* const PgDatabaseImpl::TablesQuery = "\n"
                                                "\t\t\t\t\t\tSELECT *\n"
                                                "\t\t\t\t\t\tFROM information_schema.tables\n"
                                                "\t\t\t\t\t\twhere table_schema not in ('information_schema', "
                                                "'pg_catalog')\n"
                                                "\t\t\t\t\t\tORDER BY table_schema,table_name;\n"
                                                "\t\t\t\t\t";

// Every column once, in its table's order, with at most one key constraint: the
// primary key before a unique or foreign key, then by constraint name. The rows, their
// types and order are information_schema.columns joined with key_column_usage and
// table_constraints, privileges included, read from the system catalogue, which answers
// several times faster.
const char* const PgDatabaseImpl::ColumnsQuery =
    "SELECT current_database()::information_schema.sql_identifier AS table_catalog,\n"
    "       nc.nspname::information_schema.sql_identifier AS table_schema,\n"
    "       c.relname::information_schema.sql_identifier AS table_name,\n"
    "       a.attname::information_schema.sql_identifier AS column_name,\n"
    "       a.attnum::information_schema.cardinal_number AS ordinal_position,\n"
    "       COALESCE(bt.typname, t.typname)::information_schema.sql_identifier AS udt_name,\n"
    "       k.conname::information_schema.sql_identifier AS constraint_name,\n"
    "       k.contype::information_schema.character_data AS constraint_type\n"
    "FROM pg_catalog.pg_attribute a\n"
    "JOIN pg_catalog.pg_class c ON a.attrelid = c.oid\n"
    "JOIN pg_catalog.pg_namespace nc ON c.relnamespace = nc.oid\n"
    "JOIN pg_catalog.pg_type t ON a.atttypid = t.oid\n"
    "LEFT JOIN pg_catalog.pg_type bt ON t.typtype = 'd' AND t.typbasetype = bt.oid\n"
    "LEFT JOIN LATERAL (\n"
    "  SELECT con.conname,\n"
    "         CASE con.contype WHEN 'p' THEN 'PRIMARY KEY' WHEN 'u' THEN 'UNIQUE' ELSE 'FOREIGN KEY' END AS contype\n"
    "  FROM pg_catalog.pg_constraint con\n"
    "  WHERE con.conrelid = c.oid AND con.contype IN ('p', 'u', 'f') AND a.attnum = ANY (con.conkey)\n"
    "    AND c.relkind IN ('r', 'p')\n"
    "    AND (pg_has_role(c.relowner, 'USAGE')\n"
    "         OR has_table_privilege(c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')\n"
    "         OR has_any_column_privilege(c.oid, 'INSERT, UPDATE, REFERENCES'))\n"
    "    AND (pg_has_role(c.relowner, 'USAGE')\n"
    "         OR has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES'))\n"
    "  ORDER BY con.contype <> 'p', con.conname::information_schema.sql_identifier\n"
    "  LIMIT 1) k ON true\n"
    "WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'v', 'f', 'p')\n"
    "  AND nc.nspname NOT IN ('information_schema', 'pg_catalog') AND NOT pg_is_other_temp_schema(nc.oid)\n"
    "  AND (pg_has_role(c.relowner, 'USAGE')\n"
    "       OR has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES'))\n"
    "ORDER BY 2, 3, 5;";

// Makes a connection that has no type table yet; CreateConnection adds it. The object is new on
// each call and is not connected here.
Core::Ptr<PgConnectionImpl> PgDatabaseImpl::NewConnection() {
    return Core::MakeObject<PgConnectionImpl>(GetConnectionStringPtr());
}

Core::Ptr<ZR::Interfaces::IConnection> PgDatabaseImpl::CreateConnection() {
    Core::Ptr<PgConnectionImpl> connection = NewConnection();
    // The connection gets the table that is current now. A later refresh puts a new table into
    // m_types, so connections made before it keep the older one.
    connection->SetTypes(m_types);
    return Core::Ptr<ZR::Interfaces::IConnection>(connection.GetRaw());
}

// Numbers 1 to 3 pick "Table", "Spatial" and "PointCloud", and any other number falls back to
// "None". So 2 gives "Spatial" and 7 gives "None", and the array is not read out of range.
void PgDatabaseImpl::SetTableDataType(PgObjectImpl& table, std::int32_t dataType) {
    static const char* const Names[] = {"None", "Table", "Spatial", "PointCloud"};
    table.SetProperty("table_data_type", Names[dataType >= 1 && dataType <= 3 ? dataType : 0]);
}

// Starts the refresh and returns a task whose value is true if all four queries and both build
// steps succeeded. It blocks for the type query while still handling messages; the other three
// queries go on after it returns. The callbacks hold a reference to this object, so it stays alive
// until they are done.
Platform::Threading::AsyncTaskWithResultValue<bool> PgDatabaseImpl::RefreshAsync() {
    Helpers::RegisterPostgresColumnTypes();
    Core::Ptr<ZR::Interfaces::IConnection> created = CreateConnection();
    // CreateConnection returns the general interface, but the refresh needs the posting methods of
    // the PostgreSQL class. A connection of another class is refused here, before the present
    // objects are cleared.
    Core::Ptr<PgConnectionImpl> connection(dynamic_cast<PgConnectionImpl*>(created.GetRaw()));
    if (connection.IsEmpty())
        throw std::runtime_error(
            "Cannot cast to desired interface: Interface: " + Core::TypeName<ZR::Interfaces::IConnection>() +
            " Implementation: " + Core::TypeName<PgConnectionImpl>());
    // Each queued query captures this context, which ties the life of the connection to the work
    // and not to this method.
    Core::Ptr<ConnectionContextImpl> holder = Core::MakeObject<ConnectionContextImpl>(created);

    // The old tree goes before anything has been read, so a refresh that fails leaves an empty or
    // partly filled tree and not the previous one.
    ClearObjects();
    // A fresh table is made instead of emptying the old one, because connections created earlier
    // share the old one and may still be typing results with it.
    m_types = PgTypes();
    PgTypes types = m_types;
    const ::Data::Table schemas = NewResultTable(SchemaColumns);
    const ::Data::Table tables = NewResultTable(TableColumns);
    const ::Data::Table columns = NewResultTable(ColumnColumns);

    auto state = std::make_shared<RefreshState>();
    state->Context = Core::MakeObject<Platform::Threading::impl::TaskContextImpl>();
    // The result starts as false, so a refresh whose queries never run does not read as a success.
    state->Context->SetResult(::Data::Variant(false));
    auto made = Core::MakeObject<Platform::Threading::impl::AsyncTaskImpl>();
    state->Task = Core::Ptr<Platform::Interfaces::IAsyncTask>(made.GetRaw());
    // One for each query posted below: types, schemas, tables and columns. Posting another query
    // with a Finish call means raising this number as well.
    state->Pending = 4;

    const std::string name = GetName();
    Core::Ptr<PgDatabaseImpl> self(this);
    // Items that never run must not keep the connection and its context alive.
    const auto execute = [&connection] {
        // A queued item holds the context, the context holds the connection, and the connection
        // holds the queue. If the run cannot start, clearing the queue breaks that circle before
        // the error goes on to the caller.
        try {
            return connection->ExecuteAsync();
        } catch (...) {
            connection->GetQueue().Clear();
            throw;
        }
    };

    // Types: every OID with its name, in the table the connections type results by.
    connection->PostUntransactedWork(
        [holder, types](PgSession&, pqxx::nontransaction& work) mutable {
            // The lambda is mutable because SetTypeName changes its captured copy of the handle.
            // Copies share one table, so the names also appear in m_types.
            const pqxx::result rows = work.exec(TypesQuery);
            // An OID is an unsigned 32-bit number, so values above 2147483647 would not fit a
            // signed int.
            for (const pqxx::row& row : rows)
                types.SetTypeName(row[0].as<std::uint32_t>(), row[1].as<std::string>());
            return false;
        },
        [state, name] {
            Log(Platform::Logger::LevelInfo,
                "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_2>::operator ()", __LINE__,
                "Types updated. %s", name);
            state->Finish(true);
        },
        [state, name](const std::string&) {
            Log(Platform::Logger::LevelError,
                "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_3>::operator ()", __LINE__,
                "Failed to update types. Check if connection is ok! %s", name);
            // A failed type query does not stop the refresh. The later queries still run, with
            // unknown identifiers named "text", but the final outcome can no longer be true.
            state->Finish(false);
        },
        true);
    // Waits for the names before the next queries are posted, since their cells are typed through
    // this table. Handling messages during the wait lets callbacks posted to this thread run
    // instead of being held up by it.
    execute().WaitProcessingMessages();

    // From here three queries are queued and then run together. Their order matters: the callback
    // of the tables query reads the schema rows, and the callback of the columns query needs the
    // tables.
    connection->PostUntransactedWork(
        QueryInto(SchemasQuery, types, schemas, holder),
        [state, name] {
            Log(Platform::Logger::LevelInfo,
                "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_5>::operator ()", __LINE__,
                "Schema names obtained. %s", name);
            // Nothing is built yet. The schema rows stay in their table until the tables query
            // succeeds and BuildTables takes them.
            state->Finish(true);
        },
        [state, name](const std::string&) {
            Log(Platform::Logger::LevelError,
                "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_6>::operator ()", __LINE__,
                "Failed to obtain schema names. Check if connection is ok! %s", name);
            state->Finish(false);
        },
        true);
    connection->PostUntransactedWork(
        QueryInto(TablesQuery, types, tables, holder),
        [state, name, self, schemas, tables] {
            Log(Platform::Logger::LevelInfo,
                "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_8>::operator ()", __LINE__,
                "Table names obtained. %s", name);
            bool built = true;
            try {
                // The rows must be stored first, because BuildTables reads them through
                // GetTablesResult and gets only the schemas as an argument.
                self->GetTablesResult() = tables;
                self->BuildTables(schemas);
            } catch (const std::exception& e) {
                // An exception while building counts as a failed step and is not passed on. If it
                // left the callback, Finish would be skipped and the returned task would stay
                // open.
                built = false;
                Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                            "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_8>::operator ()",
                                            SourceFile, __LINE__, "Exception: %s", e.what());
            }
            state->Finish(built);
        },
        [state, name](const std::string&) {
            Log(Platform::Logger::LevelError,
                "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_9>::operator ()", __LINE__,
                "Failed to obtain table names. Check if connection is ok! %s", name);
            state->Finish(false);
        },
        true);
    // Posted last because BuildColumns searches the index filled by BuildTables. Both callbacks
    // also capture the context, so the connection is held until the last outcome has been handled.
    connection->PostUntransactedWork(
        QueryInto(ColumnsQuery, types, columns, holder),
        [state, name, self, columns, holder] {
            Log(Platform::Logger::LevelInfo,
                "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_11>::operator ()", __LINE__,
                "Column names obtained. %s", name);
            bool built = true;
            try {
                self->GetColumnsResult() = columns;
                self->BuildColumns();
            } catch (const std::exception& e) {
                built = false;
                Platform::Logger::LogRecord(
                    Platform::Logger::LevelError,
                    "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_11>::operator ()", SourceFile, __LINE__,
                    "Exception: %s", e.what());
            }
            state->Finish(built);
        },
        [state, name, holder](const std::string&) {
            Log(Platform::Logger::LevelError,
                "ZR::Database::impl::PgDatabaseImpl::RefreshAsync::<lambda_12>::operator ()", __LINE__,
                "Failed to obtain column names. Check if connection is ok! %s", name);
            state->Finish(false);
        },
        true);

    Platform::Threading::AsyncTask run = execute();
    state->Context->SetTask(state->Task);
    // A run that ends without its items (cancelled, failed) still ends the refresh.
    auto watch = Platform::Threading::AsyncTaskStatusCallback::Create();
    // The handlers capture just the outer task and need nothing else of the refresh state.
    const Core::Ptr<Platform::Interfaces::IAsyncTask> outer = state->Task;
    Platform::Threading::AsyncTaskStatusCallback::SetOnFailed(
        watch, [outer](Platform::Threading::AsyncTask, Core::ErrorCode failure) {
            Platform::Logger::AppResult error(false);
            error.Message = failure.IsEmpty() ? std::string("Refresh failed") : std::string(failure.GetMessage());
            error.Function = "ZR::Database::impl::PgDatabaseImpl::RefreshAsync";
            // The last Finish may already have completed the task, and a finished task must not be
            // failed afterwards, so its state is tested first.
            if (!outer->IsCompleted() && !outer->IsCancelled())
                Platform::Threading::Fail(outer, error);
        });
    // A cancelled run is reported as a failure with its own message, so a caller waiting on the
    // refresh gets an end in this case too.
    Platform::Threading::AsyncTaskStatusCallback::SetOnCancelled(watch, [outer](Platform::Threading::AsyncTask) {
        Platform::Logger::AppResult error(false);
        error.Message = "Refresh was cancelled!";
        error.Function = "ZR::Database::impl::PgDatabaseImpl::RefreshAsync";
        if (!outer->IsCompleted() && !outer->IsCancelled())
            Platform::Threading::Fail(outer, error);
    });
    // Attached once both handlers are set, so an end of the run reported from here on finds the
    // matching handler.
    run->SetStatusCallback(watch.GetRaw());
    // The outer task is returned and not the run, because its value is known only after the
    // callbacks have built the tree.
    return Platform::Threading::AsyncTaskWithResultValue<bool>(Platform::Threading::AsyncTask(state->Task));
}

// Builds the tree in two passes: schemas first, so that those without tables appear too, then
// tables. The maps live for one call and make sure that a catalog, schema or table named by
// several rows becomes one object.
void PgDatabaseImpl::BuildTables(const ::Data::Table& schemas) {
    std::map<std::string, Core::Ptr<PgObjectImpl>> catalogs;
    std::map<std::pair<std::string, std::string>, Core::Ptr<PgObjectImpl>> schemaObjects;
    std::map<std::pair<std::string, std::string>, Core::Ptr<PgObjectImpl>> tableObjects;

    // Finds or creates a catalog. The reference points into the map, so assigning to it also
    // stores the new object for later rows. The marked flag matters only on creation: a catalog
    // that already exists is returned unchanged.
    const auto catalogOf = [&](const std::string& catalogName, bool marked) {
        Core::Ptr<PgObjectImpl>& catalog = catalogs[catalogName];
        if (catalog.IsEmpty()) {
            catalog = NewObject(nullptr, catalogName, catalogName, ObjectKindCatalog);
            if (marked)
                catalog->SetProperty("database_type", "Postgres");
            AddObject(catalog);
        }
        return catalog;
    };
    const auto schemaOf = [&](const Core::Ptr<PgObjectImpl>& catalog, const std::string& catalogName,
                              const std::string& schemaName) {
        // The key includes the catalog, so schemas of the same name in two catalogs stay separate
        // objects.
        Core::Ptr<PgObjectImpl>& schema = schemaObjects[{catalogName, schemaName}];
        if (schema.IsEmpty()) {
            schema = NewObject(catalog.GetRaw(), schemaName, schemaName, ObjectKindSchema);
            catalog->AddChild(schema);
        }
        return schema;
    };

    for (const Core::Ptr<::Data::Interfaces::IRow>& item : schemas.GetRows()) {
        const ::Data::Row row(item);
        const std::string catalogName = Text(row, "catalog_name");
        const std::string schemaName = Text(row, "schema_name");
        // rfind with position 0 matches only at the start, so this is a prefix test. PostgreSQL
        // reserves the pg_ prefix for system schemas; "pg_toast" and "pg_temp_3" are skipped,
        // while "my_pg_data" is kept.
        if (schemaName.rfind("pg_", 0) == 0 || schemaName.rfind("information_schema", 0) == 0)
            continue;
        schemaOf(catalogOf(catalogName, true), catalogName, schemaName);
    }

    for (const Core::Ptr<::Data::Interfaces::IRow>& item : GetTablesResult().GetRows()) {
        const ::Data::Row row(item);
        const std::string catalogName = Text(row, "table_catalog");
        const std::string schemaName = Text(row, "table_schema");
        const std::string tableName = Text(row, "table_name");
        // Usually finds the schema made in the first pass. It creates the schema, and if needed
        // the catalog, when the schema query failed or did not list it.
        const Core::Ptr<PgObjectImpl> schema = schemaOf(catalogOf(catalogName, false), catalogName, schemaName);
        Core::Ptr<PgObjectImpl>& table = tableObjects[{schemaName, tableName}];
        // A second row for the same schema and table is ignored, so the first object stays in both
        // the tree and the index.
        if (!table.IsEmpty())
            continue;
        table = NewObject(schema.GetRaw(), tableName, tableName, ObjectKindTable);
        // Each table starts as type 1, "Table". BuildColumns changes this when it meets a spatial
        // or point cloud column.
        SetTableDataType(*table, 1);
        schema->AddChild(table);
        GetTableIndex()[Key(catalogName, schemaName, tableName)] = table;
    }
}

// Adds a column object to its table for each row, in the order of the rows, which the query sorts
// by position within the table. It depends on the index, so BuildTables must have run before.
void PgDatabaseImpl::BuildColumns() {
    for (const Core::Ptr<::Data::Interfaces::IRow>& item : GetColumnsResult().GetRows()) {
        const ::Data::Row row(item);
        const std::string columnName = Text(row, "column_name");
        const std::string type = Text(row, "udt_name");
        const std::string constraintName = Text(row, "constraint_name");
        const std::string constraintType = Text(row, "constraint_type");
        const auto found =
            GetTableIndex().find(Key(Text(row, "table_catalog"), Text(row, "table_schema"), Text(row, "table_name")));
        // A column without an indexed table is skipped and is not an error. That happens when a
        // table was created between the two queries, or when BuildTables failed before reaching
        // it.
        if (found == GetTableIndex().end())
            continue;
        PgObjectImpl& table = *found->second.GetRaw();
        // The text shown in the tree. An int4 column "id" in a primary key gives "id (int4)
        // PRIMARY KEY", and a text column without a constraint gives "note (text)".
        std::string display = columnName + " (" + type + ")";
        if (!constraintType.empty())
            display += " " + constraintType;
        Core::Ptr<PgObjectImpl> column = NewObject(&table, columnName, display, ObjectKindColumn);
        column->SetProperty("column_name", columnName);
        column->SetProperty("type", type);
        column->SetProperty("constraint_name", constraintName);
        column->SetProperty("constraint_type", constraintType);
        // A geography column is read and written as geometry (the server casts between them).
        const bool spatial = type == "geometry" || type == "geography";
        // The type property keeps the server's own name, so a geography column has type
        // "geography" but user_type "geometry". For other types the two are equal.
        column->SetProperty("user_type", spatial ? std::string("geometry") : type);
        table.AddChild(column);
        // The last matching column decides: a geometry column followed by a pcpatch column leaves
        // the table as "PointCloud", and the reverse order leaves it as "Spatial". Other columns
        // do not change the setting.
        if (spatial)
            SetTableDataType(table, 2);
        else if (type == "pcpatch")
            SetTableDataType(table, 3);
    }
}

} // namespace ZR::Database::impl

namespace ZR::Database::Helpers {

// The column type resolution of the helpers reads the catalogue's type names of kind 1 here.
void RegisterPostgresColumnTypes() {
    // A local static is initialised once, even when several threads arrive together, so repeated
    // refreshes register the mapping a single time. If the registration throws, the next call
    // tries again.
    static const bool registered = [] {
        RegisterColumnTypeMapping(DatabaseType::Postgres, &PgTypes::GetValueType);
        return true;
    }();
    (void)registered;
}

} // namespace ZR::Database::Helpers
