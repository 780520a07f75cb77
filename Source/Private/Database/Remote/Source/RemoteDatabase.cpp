/*
 * Parses a remote connection string, checks its server address and turns the service's list of
 * databases into a tree of catalogue, schema, table and column objects. The constructor runs from
 * the revealed text through parsing and the address check to the client, so no client is created
 * for a refused address. RefreshAsync empties the tree, sends one request and lets BuildCatalogue
 * refill it in the continuation. NewConnection passes the client, database name and query mode on
 * to the connections.
 */
#include <ZR/Database/Remote/Internal/RemoteDatabaseImpl.h>

#include <Core/StringFunctions.h>
#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Helpers.h>
#include <ZR/Database/RevealedText.h>

#include <ZR/Services/DirectDatabaseAccessServices.h>

#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IString.h>
#include <Platform/Http/Url.h>
#include <Platform/UrlRedaction.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace ZR::Database::impl {

namespace {

// Splits at the delimiter outside double-quoted sections; pieces trimmed of spaces,
// empty ones dropped; with nothing left, the trimmed whole text.
std::vector<std::string_view> SplitPieces(std::string_view text, char delimiter) {
    // The pieces are views into the given text, which must outlive them.
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        const std::string_view piece = Core::TrimView(text.substr(start, end - start), " ");
        if (!piece.empty())
            pieces.push_back(piece);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
                ++i; // two quotes in a row: no boundary
                continue;
            }
            // A quote after a backslash does not open or close a section.
            if (i > 0 && text[i - 1] == '\\')
                continue;
            // For a="x;y";b split at the semicolon, the first one lies inside quotes and is
            // skipped, which gives a="x;y" and b. The quote marks stay in the piece.
            quoted = !quoted;
        } else if (c == delimiter && !quoted) {
            take(i);
            start = i + 1;
        }
    }
    take(text.size());
    // The result thus has at least one piece, and callers may read the first without a check: ";;"
    // comes back whole as a single piece.
    if (pieces.empty())
        pieces.push_back(Core::TrimView(text, " "));
    return pieces;
}

Core::Ptr<::Data::Interfaces::ISecureString> SecureOf(std::string_view text) {
    Core::Ptr<::Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    if (plain.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IString>());
    // The view is a slice of a longer text with no terminator of its own, so its length goes
    // along.
    plain->SetUtf8(text.data(), text.size());
    Core::Ptr<::Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

// The address for a message: the query and fragment left out, user information masked.
std::string Redacted(const std::string& server) {
    const std::string address = server.substr(0, server.find_first_of("?#"));
    // A text without a scheme is read as what follows a URL's "://".
    if (address.find("://") == std::string::npos)
        return Platform::Logger::RedactUrls("x://" + address, "**********").substr(4);
    return Platform::Logger::RedactUrls(address, "**********");
}

} // namespace

} // namespace ZR::Database::impl

namespace ZR::Database {

RemoteConnectionInfo ParseRemoteConnectionString(std::string_view text) {
    RemoteConnectionInfo info;
    std::string_view key;
    bool hasKey = false;
    for (const std::string_view item : impl::SplitPieces(text, ';')) {
        const std::vector<std::string_view> pieces = impl::SplitPieces(item, '=');
        // Items that are not exactly a name and a value are passed over without an error:
        // "Database=" gives one piece and "Database=a=b" gives three.
        if (pieces.size() != 2)
            continue;
        // Names match in any letter case and unknown ones are ignored. When a name is repeated,
        // the last value wins.
        const std::string name = Core::ToLower(pieces[0]);
        if (name == "server") {
            info.Server = std::string(pieces[1]);
        } else if (name == "database") {
            info.Database = std::string(pieces[1]);
        } else if (name == "apikey") {
            key = pieces[1];
            hasKey = true;
        }
    }
    // The key stays inside the caller's text until it becomes a secure string.
    if (hasKey && !key.empty())
        info.ApiKey = impl::SecureOf(key);
    return info;
}

void CheckServiceAddress(const std::string& server) {
    const auto pieces = Platform::Network::SplitUrl(server);
    // A text that cannot be split gets an empty scheme, which matches neither case below and so
    // ends in the error.
    const std::string scheme = pieces ? Core::ToLower(pieces->Scheme) : std::string();
    if (scheme == "https")
        return;
    if (scheme == "http") {
        // The pieces are known to exist here, because a failed split could not have produced the
        // scheme "http".
        const std::optional<std::string_view> host = Platform::Network::AuthorityHost(pieces->Authority);
        if (host && Platform::Network::IsLoopbackHost(*host))
            return;
    }
    throw std::runtime_error("Server must be https (http only to a loopback host): " + impl::Redacted(server));
}

} // namespace ZR::Database

namespace ZR::Database::impl {

RemoteDatabaseImpl::RemoteDatabaseImpl(std::string name, Core::Ptr<::Data::Interfaces::ISecureString> connectionString,
                                       bool queryMode, const ClientFactory& factory)
    : DatabaseImpl(std::move(name), connectionString), m_queryMode(queryMode) {
    RemoteConnectionInfo info;
    {
        // The block limits the life of the revealed text. Parsing copies server and database into
        // strings and the key into a secure string, so nothing in the result points back into it.
        const RevealedText text(connectionString.GetRaw());
        info = ParseRemoteConnectionString(text.View());
    }
    // A connection string without a server leaves this empty and is refused here too.
    CheckServiceAddress(info.Server);
    if (!factory)
        throw std::bad_function_call();
    m_client = factory(info.Server);
    if (m_client.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IDirectDatabaseAccessServices>());
    // The key is optional; without one the client stays as the factory made it.
    if (info.ApiKey)
        m_client->SetApiKey(info.ApiKey.GetRaw(), nullptr);
    // An empty name stands for every database of the service, as BuildCatalogue then skips none.
    m_databaseName = std::move(info.Database);
}

Core::Ptr<RemoteConnectionImpl> RemoteDatabaseImpl::NewConnection() {
    return Core::MakeObject<RemoteConnectionImpl>(m_client, m_databaseName, m_queryMode);
}

// Goes through the virtual NewConnection, so a derived class that replaces it also changes the
// connection RefreshAsync starts from.
Core::Ptr<ZR::Interfaces::IConnection> RemoteDatabaseImpl::CreateConnection() {
    Core::Ptr<RemoteConnectionImpl> connection = NewConnection();
    return Core::Ptr<ZR::Interfaces::IConnection>(connection.GetRaw());
}

Platform::Threading::AsyncTaskWithResultValue<bool> RemoteDatabaseImpl::RefreshAsync() {
    // The catalogue's column types are those of the server database's kind.
    Helpers::RegisterSqliteColumnTypes();
    Helpers::RegisterPostgresColumnTypes();
    Core::Ptr<RemoteDatabaseImpl> self(this);
    Core::Ptr<ZR::Interfaces::IConnection> created = CreateConnection();
    // The connection is created first, so a failure there leaves the old tree standing. After this
    // line a failure leaves the tree without its former content.
    ClearObjects();
    auto* connection = dynamic_cast<RemoteConnectionImpl*>(created.GetRaw());
    if (connection == nullptr)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<RemoteConnectionImpl>());
    // Only the client is taken from this connection; the catalogue request does not pass through
    // its queue.
    const Client client = connection->GetClient();
    if (client.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IDirectDatabaseAccessServices>());
    Core::Ptr<Platform::Interfaces::IAsyncTask> request;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return client->GetDatabasesAsync(request.GetAddressOf(), error); });
    // The continuation holds the database until the tree is built.
    return Platform::Threading::AsyncTaskWithResultValue<bool>(
        Platform::Threading::AsyncTask(std::move(request)).Then([self](::Data::Variant answer) {
            // An exception while building skips the line below, so true is returned only after the
            // whole answer was worked through.
            self->BuildCatalogue(answer);
            return ::Data::Variant(true);
        }));
}

void RemoteDatabaseImpl::BuildCatalogue(const ::Data::Variant& answer) {
    // An answer that is not a reference becomes an empty object, which makes the cast below give
    // null and raises the error.
    Core::Ptr<Core::IObject> object =
        answer.GetKind() == ::Data::Structures::ValueKind::Reference ? answer.ToObject() : Core::Ptr<Core::IObject>();
    auto* list = dynamic_cast<::Data::Interfaces::IObjectList*>(object.GetRaw());
    if (list == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IObjectList>());
    const std::size_t count = list->GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        const ZR::Api::Services::DdaDatabase database(ZR::Api::Services::detail::RecordAt(*list, i));
        const std::string name = database.GetName();
        // With a configured name only an exact match, letter case included, is kept; if none
        // matches, no catalogue is added.
        if (!m_databaseName.empty() && m_databaseName != name)
            continue;
        Core::Ptr<RemoteObjectImpl> catalog = NewObject(nullptr, name, name, ObjectKindCatalog);
        catalog->SetProperty(PropertyDatabaseType, database.GetType());
        catalog->SetProperty("database_is_readonly", database.IsReadOnly() ? "true" : "false");
        std::unordered_map<std::string, Core::Ptr<RemoteObjectImpl>> schemas;
        for (const ZR::Api::Services::DdaTable& tableRecord : database.GetTables()) {
            const std::string schemaName = tableRecord.GetSchemaName();
            // Indexing inserts an empty pointer for a schema not seen before, which is how the
            // check below detects its first table. Tables of one schema need not be adjacent:
            // a.t1, b.t2, a.t3 give schema a with t1 and t3, and schema b with t2.
            Core::Ptr<RemoteObjectImpl>& schema = schemas[schemaName];
            if (schema.IsEmpty()) {
                schema = NewObject(catalog.GetRaw(), schemaName, schemaName, ObjectKindSchema);
                catalog->AddChild(schema);
            }
            const std::string tableName = tableRecord.GetName();
            Core::Ptr<RemoteObjectImpl> table = NewObject(schema.GetRaw(), tableName, tableName, ObjectKindTable);
            schema->AddChild(table);
            bool spatial = false;
            for (const ZR::Api::Services::DdaColumn& columnRecord : tableRecord.GetColumns()) {
                const std::string columnName = columnRecord.GetName();
                const std::string type = columnRecord.GetType();
                const bool key = columnRecord.IsPrimaryKey();
                const bool geometry = columnRecord.IsGeometry();
                // One geometry column is enough to mark the whole table as spatial once the loop
                // is done.
                spatial = spatial || geometry;
                const std::string constraint = key ? "PRIMARY KEY" : "";
                // The display text of a key column reads like "id (INTEGER) PRIMARY KEY"; for
                // other columns the constraint is empty and the text ends in a space.
                Core::Ptr<RemoteObjectImpl> column = NewObject(
                    table.GetRaw(), columnName, columnName + " (" + type + ") " + constraint, ObjectKindColumn);
                column->SetProperty(PropertyColumnName, columnName);
                column->SetProperty(PropertyConstraintType, constraint);
                column->SetProperty(PropertyType, type);
                // Geometry takes precedence over JSON, and a column that is neither repeats its
                // type. The reported type itself stays available in the property set just before.
                column->SetProperty(PropertyUserType, geometry ? "geometry" : columnRecord.IsJson() ? "json" : type);
                table->AddChild(column);
            }
            table->SetProperty(PropertyTableDataType, spatial ? "Spatial" : "Table");
            // The key joins the three names, such as "main.public.roads"; an equal key replaces
            // the earlier entry.
            GetTableIndex()[name + "." + schemaName + "." + tableName] = table;
        }
        // Added only when complete, so an exception midway leaves out this database but keeps
        // those already added.
        AddObject(catalog);
    }
}

} // namespace ZR::Database::impl
