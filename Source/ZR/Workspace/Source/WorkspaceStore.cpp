/*
 * Keeps a workspace's data sources and their properties in a SQLite database, in memory or in a
 * file. CreateInMemory and OpenFile build the store, and ReadOrCreateWorkspace settles its
 * identity before it is handed out. Writes run in a WriteTransaction, which takes the write lock,
 * refuses foreign triggers and views and rolls back unless committed. After opening, reads and
 * writes of data sources are serialised by m_mutex, while the installed secret has a mutex of its
 * own. Sealing happens outside: callers fetch the secret here and pass rows that are ready to
 * store.
 */
#include "WorkspaceStore.h"

#include "Limits.h"

#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Data/SQLite/SQLiteStatementImpl.h>

#include <Core/StringFormat.h>
#include <Data/Array.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace ZR::Workspace {

namespace {

using ZR::Data::SQLite::SQLiteColumnValuePair;
using Row = std::vector<SQLiteColumnValuePair>;

// Run at every writable open, so each statement must do nothing when its table is there.
// "PropertyValue" has no declared type on purpose of storage: SQLite then applies no conversion,
// and a text "12" stays a text instead of becoming a number. Properties are keyed by position, not
// by name, and no foreign key ties them to their data source, so the code itself must keep the two
// tables in step.
constexpr const char* SchemaSql[] = {
    R"(CREATE TABLE IF NOT EXISTS "Workspace" ("Id" TEXT NOT NULL PRIMARY KEY, "Name" TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS "DataSources" ("Id" TEXT NOT NULL PRIMARY KEY, "Name" TEXT NOT NULL,)"
    R"( "Type" INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS "DataSourceProperties" ("DataSourceId" TEXT NOT NULL, "Position" INTEGER NOT NULL,)"
    R"( "PropertyName" TEXT NOT NULL, "PropertyDescription" TEXT NOT NULL, "PropertyInterfaceType" TEXT NOT NULL,)"
    R"( "PropertyValueType" INTEGER NOT NULL, "PropertyClassType" TEXT NOT NULL, "PropertyValue",)"
    R"( "IsRequired" INTEGER NOT NULL, PRIMARY KEY ("DataSourceId", "Position")))",
};

::Data::Variant Text(const std::string& text) { return ::Data::Variant::FromString(text); }

// Accepts a cell of any type, since SQLite does not hold a column to its declared type: NULL gives
// an empty text, and the number 5 gives its text form.
std::string CellText(const ::Data::Variant& value) {
    if (value.GetType() == ::Data::Structures::ValueType::String)
        return value.GetString();
    if (::Data::Structures::IsNullOrEmpty(value))
        return std::string();
    return value.ToString();
}

::Data::Variant Blob(const std::vector<std::uint8_t>& bytes) {
    ::Data::Array array;
    if (!bytes.empty())
        array.GetInterface()->Assign(bytes.data(), 1, bytes.size());
    return ::Data::Variant(array.GetInterface());
}

// Sorts a cell by the type SQLite returned, not by the property's value type. NULL, or a type not
// listed, leaves the cell in its initial form, which CellVariant writes back as an empty variant.
// An empty blob still becomes Bytes, with no content, and so stays distinct from NULL.
StoredValue CellValue(const ::Data::Variant& value) {
    StoredValue cell;
    switch (value.GetType()) {
    case ::Data::Structures::ValueType::String:
        cell.Kind = StoredValue::Form::Text;
        cell.Text = value.GetString();
        break;
    case ::Data::Structures::ValueType::Array: {
        cell.Kind = StoredValue::Form::Bytes;
        const ::Data::Array array = value.ToArray();
        const auto* data = static_cast<const std::uint8_t*>(array.GetData());
        if (data != nullptr)
            cell.Bytes.assign(data, data + array.GetSize());
        break;
    }
    case ::Data::Structures::ValueType::Int64:
    case ::Data::Structures::ValueType::Double:
        cell.Kind = StoredValue::Form::Number;
        cell.Number = value;
        break;
    default: break;
    }
    return cell;
}

::Data::Variant CellVariant(const StoredValue& cell) {
    switch (cell.Kind) {
    case StoredValue::Form::Text: return Text(cell.Text);
    case StoredValue::Form::Bytes: return Blob(cell.Bytes);
    case StoredValue::Form::Number: return cell.Number;
    default: return ::Data::Variant();
    }
}

// An identifier in its stored form (36 lower-case characters); nothing for any other text.
std::optional<::Data::Structures::_UUID> ParseId(const std::string& text) {
    const ::Data::Uuid id = ::Data::Uuid::FromString(text);
    // Printing the parsed value and comparing it with the input catches any text that parses but
    // is not in stored form. This matters because ids are looked up by comparing text.
    if (id.ToString() != text)
        return std::nullopt;
    return id.GetValue();
}

class Statement {
public:
    Statement(const ZR::Data::SQLite::SQLite& database, const char* sql) : m_statement(database.Prepare(sql)) {}
    // Indexes start at 1, as in SQLite. Returns the statement itself, so that binds can be chained
    // up to Run. The special case for empty text is needed by the NOT NULL columns: a property
    // without a description would otherwise fail to insert. SQLITE_STATIC fits there because the
    // literal outlives the statement.
    Statement& Bind(std::int32_t index, const ::Data::Variant& value) {
        // The access layer binds an empty text as NULL; an empty text stays a text here.
        if (value.GetType() == ::Data::Structures::ValueType::String && value.as_string_view().empty())
            sqlite3_bind_text(m_statement->GetHandle(), index, "", 0, SQLITE_STATIC);
        else
            m_statement->Bind(index, value);
        return *this;
    }
    void Run(const ZR::Data::SQLite::SQLiteRowAction& action = {}) { m_statement->Execute(nullptr, action); }

private:
    Core::Ptr<ZR::Data::SQLite::impl::SQLiteStatementImpl> m_statement;
};

void Run(const ZR::Data::SQLite::SQLite& database, const char* sql) { Statement(database, sql).Run(); }

// A trigger runs on our writes and a view stands in for a table; this program makes
// neither, so a file that holds one came from elsewhere and is not written.
void RefuseForeignSchemaCode(const ZR::Data::SQLite::SQLite& database) {
    // The row action runs only when there is such an object, so a plain file passes without a
    // word; the oldest one found is named in the message.
    Statement(database, "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY rowid LIMIT 1")
        .Run([&](const Row& row) {
            throw std::runtime_error(
                Core::StringFormat("the file holds the %s %s, which this program does not make: it is not written",
                                   CellText(row.at(0).Value), CellText(row.at(1).Value)));
        });
}

// One write transaction: committed by Commit, rolled back when left without it. The
// schema is checked under the transaction's lock, so no trigger comes in between.
class WriteTransaction {
public:
    explicit WriteTransaction(const ZR::Data::SQLite::SQLite& database) : m_database(database) {
        // IMMEDIATE takes the write lock now rather than at the first write. What is checked
        // inside the transaction, such as the duplicate test in InsertDataSource, therefore still
        // holds when the rows go in.
        Run(m_database, "BEGIN IMMEDIATE");
        try {
            RefuseForeignSchemaCode(m_database);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the transaction just begun has
            // to be ended here, or the connection would stay inside it.
            Rollback();
            throw;
        }
    }
    ~WriteTransaction() {
        if (!m_done)
            Rollback();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void Commit() {
        Run(m_database, "COMMIT");
        // Set only once COMMIT has succeeded: if it throws, the destructor still rolls back.
        m_done = true;
    }

private:
    // Swallows its own failure: it runs while another exception is on its way, and that first
    // error is the one to report. An exception leaving the destructor would end the program.
    void Rollback() noexcept {
        try {
            Run(m_database, "ROLLBACK");
        } catch (...) {
        }
    }

    // Only a reference: the connection must outlive the transaction.
    const ZR::Data::SQLite::SQLite& m_database;
    bool m_done = false;
};

// Numbers the rows by their place in the vector, so three properties get positions 0, 1 and 2, and
// ReadProperties returns them in that order. The id must have no rows yet, as position 0 would
// otherwise break the primary key. Callers hold a transaction, so that a failure at the third row
// also takes back the first two.
void InsertRows(const ZR::Data::SQLite::SQLite& database, const std::string& id,
                const std::vector<StoredProperty>& rows) {
    std::int64_t position = 0;
    for (const StoredProperty& row : rows) {
        Statement(database,
                  R"(INSERT INTO "DataSourceProperties" ("DataSourceId", "Position", "PropertyName",)"
                  R"( "PropertyDescription", "PropertyInterfaceType", "PropertyValueType",)"
                  R"( "PropertyClassType", "PropertyValue", "IsRequired") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))")
            .Bind(1, Text(id))
            .Bind(2, ::Data::Variant(position++))
            .Bind(3, Text(row.Name))
            .Bind(4, Text(row.Description))
            .Bind(5, Text(row.InterfaceType))
            .Bind(6, ::Data::Variant(static_cast<std::int64_t>(row.ValueType)))
            .Bind(7, Text(row.ClassType))
            .Bind(8, CellVariant(row.Value))
            .Bind(9, ::Data::Variant(static_cast<std::int64_t>(row.Required ? 1 : 0)))
            .Run();
    }
}

// Runs a database step and names the workspace in its failure.
template <class F>
decltype(auto) Guarded(const std::string& description, F&& step) {
    // Whatever standard exception the step throws leaves as a std::runtime_error, so callers
    // cannot tell causes apart by type. The result of the step is passed through, and a step
    // without one works too. Steps should not be nested, as each level would add the workspace's
    // name once more.
    try {
        return step();
    } catch (const std::exception& e) {
        throw std::runtime_error(Core::StringFormat("Workspace %s: %s", description, std::string(e.what())));
    }
}

// Whether the file's header names the write-ahead log (read and write versions 2).
bool IsWalFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    // The 16 bytes compared include the zero that ends the literal, which is part of SQLite's
    // signature. A missing file or one shorter than 20 bytes fails the gcount test and counts as
    // not being in this mode.
    return in.gcount() == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0 && header[18] == 2 &&
           header[19] == 2;
}

// The name a file is read under. A file in write-ahead-log mode with no log beside it is
// read as immutable, so that reading leaves no "-wal" and "-shm" files beside it; with a
// log (another connection writes) it is read as usual.
std::string ReadOnlyName(const std::filesystem::path& file) {
    std::error_code error;
    // If the look for the log fails, the plain name is used: immutable tells SQLite that nobody
    // changes the file, which must not be claimed on a guess.
    if (!IsWalFile(file) || std::filesystem::exists(file.string() + "-wal", error) || error)
        return file.string();
    std::string uri = "file:";
    static constexpr char Hex[] = "0123456789ABCDEF";
    // Every byte outside the short list is escaped, because "?", "#" and "%" have a meaning of
    // their own in a URI. A space is 0x20, so c >> 4 gives 2, c & 15 gives 0, and "/data/my
    // file.db" becomes "file:/data/my%20file.db?immutable=1". The loop variable is unsigned so
    // that bytes above 127 give a valid index into Hex and a valid argument for isalnum.
    for (const unsigned char c : file.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += Hex[c >> 4];
            uri += Hex[c & 15];
        }
    }
    return uri + "?immutable=1";
}

} // namespace

// The one text form of an id in the database: rows are written and looked up with it, so a change
// here would hide what is already stored.
std::string UuidText(const ::Data::Structures::_UUID& id) { return ::Data::Uuid(id).ToString(); }

std::shared_ptr<WorkspaceStore> WorkspaceStore::CreateInMemory(const ::Data::Structures::_UUID& id) {
    std::shared_ptr<WorkspaceStore> store(new WorkspaceStore());
    store->m_inMemory = true;
    store->m_description = "in memory";
    // A random key for this store alone. The database goes when the store does, so the key need
    // not be kept anywhere.
    store->m_sessionSecret = std::make_shared<const WorkspaceSecret>(WorkspaceSecret::Random());
    store->m_database =
        ZR::Data::SQLite::SQLite(Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(":memory:", false));
    store->ReadOrCreateWorkspace(id, std::string());
    return store;
}

std::shared_ptr<WorkspaceStore> WorkspaceStore::OpenFile(const ::Data::Structures::_UUID& id,
                                                         const std::filesystem::path& path, bool writable) {
    if (path.empty())
        throw std::runtime_error("The path of a workspace file must not be empty!");
    // Always absolute: a plain path never reaches SQLite as a URI ("file:...").
    const std::filesystem::path file = std::filesystem::absolute(path).lexically_normal();
    const std::filesystem::path folder = file.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw std::runtime_error(
            Core::StringFormat("The folder %s of workspace file %s does not exist!", folder.string(), file.string()));
    // A file that does not exist is no error yet, since opening for writing may create it; any
    // other failure is reported at once. A directory or device is refused before SQLite sees the
    // path.
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw std::filesystem::filesystem_error("Cannot read the status of the workspace file", file, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw std::runtime_error(Core::StringFormat("The workspace path %s is not a file!", file.string()));
    if (!writable && !std::filesystem::exists(status))
        throw std::runtime_error(Core::StringFormat("The workspace file %s does not exist!", file.string()));

    std::shared_ptr<WorkspaceStore> store(new WorkspaceStore());
    store->m_readOnly = !writable;
    store->m_folder = folder.string();
    store->m_description = file.string();
    Guarded(store->m_description, [&] {
        const std::string name = writable ? file.string() : ReadOnlyName(file);
        store->m_database =
            ZR::Data::SQLite::SQLite(Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(name, !writable));
        // SQLite may fall back to a read-only connection when the system denies write access, and
        // still report success. Asking here makes that fail at opening instead of at the first
        // change.
        if (writable && sqlite3_db_readonly(store->m_database.GetConnection()->GetHandle(), "main") != 0)
            throw std::runtime_error("the file cannot be opened for writing");
        // Without a stored name the workspace is called after its file: "/data/sales.db" gives
        // "sales".
        store->ReadOrCreateWorkspace(id, file.stem().string());
    });
    return store;
}

bool WorkspaceStore::HasTable(const char* name) { return m_database.GetConnection()->ContainsTable(name); }

// An identity stored in the file wins over the id and name passed in, which count only when there
// is no workspace row. Schema, lookup and insert share one transaction when writable, so a damaged
// identifier leaves a new or old file as it was. No lock is taken, because CreateInMemory and
// OpenFile call this before anyone else has the store.
void WorkspaceStore::ReadOrCreateWorkspace(const ::Data::Structures::_UUID& id, const std::string& defaultName) {
    std::optional<WriteTransaction> transaction;
    if (!m_readOnly) {
        transaction.emplace(m_database);
        for (const char* sql : SchemaSql)
            Run(m_database, sql);
    }
    // After a writable open the tables are there. A file opened for reading may lack them, and
    // FindDataSource then reports nothing found instead of failing on a missing table.
    m_hasSchema = HasTable("Workspace") && HasTable("DataSources") && HasTable("DataSourceProperties");
    bool found = false;
    if (HasTable("Workspace")) {
        Statement(m_database, R"(SELECT "Id", "Name" FROM "Workspace" ORDER BY rowid LIMIT 1)")
            .Run([&](const Row& row) {
                const std::optional<::Data::Structures::_UUID> stored = ParseId(CellText(row.at(0).Value));
                if (!stored)
                    throw std::runtime_error("the workspace's identifier is damaged");
                m_id = *stored;
                m_name = CellText(row.at(1).Value);
                found = true;
            });
    }
    if (!found) {
        // A file opened for reading keeps the new workspace in memory only.
        m_id = id;
        m_name = defaultName;
        if (transaction)
            Statement(m_database, R"(INSERT INTO "Workspace" ("Id", "Name") VALUES (?, ?))")
                .Bind(1, Text(UuidText(id)))
                .Bind(2, Text(defaultName))
                .Run();
    }
    if (transaction)
        transaction->Commit();
}

void WorkspaceStore::CheckWritable(const std::string& what) const {
    if (m_readOnly)
        throw std::runtime_error(
            Core::StringFormat("Workspace %s is opened for reading only: %s is not written!", m_description, what));
}

// Replaces the secret as a whole. Whoever fetched the former one still holds a shared pointer to
// it and finishes with it; stored values are not sealed again. An in-memory workspace accepts the
// secret but goes on using its session secret.
void WorkspaceStore::InstallSecret(WorkspaceSecret secret) {
    auto installed = std::make_shared<const WorkspaceSecret>(std::move(secret));
    std::lock_guard lock(m_secretMutex);
    m_defaultSecret = std::move(installed);
}

bool WorkspaceStore::HasDefaultSecret() const {
    std::lock_guard lock(m_secretMutex);
    return m_defaultSecret != nullptr;
}

std::shared_ptr<const WorkspaceSecret> WorkspaceStore::GetSealingSecret() const {
    // The session secret is set before the store is shared and not changed afterwards, so it is
    // read without the lock. A file workspace gives null until InstallSecret has been called, and
    // callers must be ready for that.
    if (m_inMemory)
        return m_sessionSecret;
    std::lock_guard lock(m_secretMutex);
    return m_defaultSecret;
}

void WorkspaceStore::InsertDataSource(const StoredDataSource& dataSource) {
    const std::string id = UuidText(dataSource.Id);
    CheckWritable("data source " + id);
    std::lock_guard lock(m_mutex);
    Guarded(m_description, [&] {
        WriteTransaction transaction(m_database);
        // Checked under the write lock, so no other connection can add the same id before the
        // insert. Throwing leaves the transaction uncommitted, and Guarded puts the workspace's
        // name in front of the message.
        if (m_database.CountRows("DataSources", "Id", id) != 0)
            throw std::runtime_error(Core::StringFormat("data source %s already exists!", id));
        Statement(m_database, R"(INSERT INTO "DataSources" ("Id", "Name", "Type") VALUES (?, ?, ?))")
            .Bind(1, Text(id))
            .Bind(2, Text(dataSource.Name))
            .Bind(3, ::Data::Variant(static_cast<std::int64_t>(dataSource.Type)))
            .Run();
        InsertRows(m_database, id, dataSource.Properties);
        transaction.Commit();
    });
}

// Runs before a single value is loaded, so that an oversized file is refused without using the
// memory its contents would need. Both limits are inclusive: exactly the maximum passes, one more
// throws. A NULL value has no length, the comparison is then not true, and the row passes. The
// caller holds m_mutex.
void WorkspaceStore::CheckPropertyLimits(const std::string& id) {
    std::int64_t count = 0;
    Statement(m_database, R"(SELECT count(*) FROM "DataSourceProperties" WHERE "DataSourceId" = ?)")
        .Bind(1, Text(id))
        .Run([&](const Row& row) { count = row.at(0).Value.ToInt64(); });
    if (count > Limits::MaxPropertiesPerDataSource)
        throw std::runtime_error(Core::StringFormat(
            "data source %s has %lld properties, more than the %lld a data source may have", id,
            static_cast<long long>(count), static_cast<long long>(Limits::MaxPropertiesPerDataSource)));
    // length() reads no value: bytes of a blob, characters of a text.
    Statement(m_database, R"(SELECT "PropertyName", length("PropertyValue") FROM "DataSourceProperties")"
                          R"( WHERE "DataSourceId" = ? AND length("PropertyValue") > ? LIMIT 1)")
        .Bind(1, Text(id))
        .Bind(2, ::Data::Variant(Limits::MaxPropertyValueSize))
        .Run([&](const Row& row) {
            throw std::runtime_error(Core::StringFormat(
                "property %s of data source %s holds a value of size %lld, more than the %lld a value may have",
                CellText(row.at(0).Value), id, static_cast<long long>(row.at(1).Value.ToInt64()),
                static_cast<long long>(Limits::MaxPropertyValueSize)));
        });
}

std::vector<StoredProperty> WorkspaceStore::ReadProperties(const std::string& id) {
    CheckPropertyLimits(id);
    std::vector<StoredProperty> rows;
    Statement(m_database, R"(SELECT "PropertyName", "PropertyDescription", "PropertyInterfaceType",)"
                          R"( "PropertyValueType", "PropertyClassType", "PropertyValue", "IsRequired")"
                          R"( FROM "DataSourceProperties" WHERE "DataSourceId" = ? ORDER BY "Position")")
        .Bind(1, Text(id))
        .Run([&](const Row& row) {
            StoredProperty property;
            property.Name = CellText(row.at(0).Value);
            property.Description = CellText(row.at(1).Value);
            property.InterfaceType = CellText(row.at(2).Value);
            const ::Data::Variant& type = row.at(3).Value;
            // SQLite may hold a text or a large number in an INTEGER column. The range is checked
            // before the cast, as 4294967297 would otherwise turn silently into 1.
            if (type.GetType() != ::Data::Structures::ValueType::Int64 || type.ToInt64() < 0 ||
                type.ToInt64() > INT32_MAX)
                throw std::runtime_error(
                    Core::StringFormat("property %s of data source %s has a damaged value type", property.Name, id));
            property.ValueType = static_cast<std::int32_t>(type.ToInt64());
            property.ClassType = CellText(row.at(4).Value);
            property.Value = CellValue(row.at(5).Value);
            const ::Data::Variant& required = row.at(6).Value;
            // Unlike the value type, a flag that is not an integer is no error here; it reads as
            // not required.
            property.Required = required.GetType() == ::Data::Structures::ValueType::Int64 && required.ToInt64() != 0;
            rows.push_back(std::move(property));
        });
    return rows;
}

// Gives nothing when the id is unknown, but throws when the row is there and damaged. A data
// source without properties is found, with an empty list. The lookup and ReadProperties run under
// one hold of m_mutex, so no write through this store falls between them.
std::optional<StoredDataSource> WorkspaceStore::FindDataSource(const ::Data::Structures::_UUID& id) {
    if (!m_hasSchema)
        return std::nullopt;
    const std::string text = UuidText(id);
    std::lock_guard lock(m_mutex);
    return Guarded(m_description, [&]() -> std::optional<StoredDataSource> {
        std::optional<StoredDataSource> found;
        Statement(m_database, R"(SELECT "Name", "Type" FROM "DataSources" WHERE "Id" = ?)")
            .Bind(1, Text(text))
            .Run([&](const Row& row) {
                const ::Data::Variant& type = row.at(1).Value;
                // Negative types are allowed here, in contrast to a property's value type, since
                // CreateDataSource stores the caller's number unchecked.
                if (type.GetType() != ::Data::Structures::ValueType::Int64 || type.ToInt64() < INT32_MIN ||
                    type.ToInt64() > INT32_MAX)
                    throw std::runtime_error(Core::StringFormat("data source %s has a damaged type", text));
                StoredDataSource dataSource;
                dataSource.Id = id;
                dataSource.Name = CellText(row.at(0).Value);
                dataSource.Type = static_cast<std::int32_t>(type.ToInt64());
                found = std::move(dataSource);
            });
        // Read only after the first statement has run to its end, and only for a data source that
        // exists.
        if (found)
            found->Properties = ReadProperties(text);
        return found;
    });
}

// Replaces the whole set rather than single rows, so the caller must pass every property that is
// to remain; an empty vector leaves none. The delete has to come first, because InsertRows counts
// from position 0 again and would meet the old keys. With both in one transaction, a failure
// midway keeps the former set.
void WorkspaceStore::WriteProperties(const ::Data::Structures::_UUID& id, const std::vector<StoredProperty>& rows) {
    const std::string text = UuidText(id);
    CheckWritable("the property set of data source " + text);
    std::lock_guard lock(m_mutex);
    Guarded(m_description, [&] {
        WriteTransaction transaction(m_database);
        Statement(m_database, R"(DELETE FROM "DataSourceProperties" WHERE "DataSourceId" = ?)")
            .Bind(1, Text(text))
            .Run();
        InsertRows(m_database, text, rows);
        transaction.Commit();
    });
}

} // namespace ZR::Workspace
