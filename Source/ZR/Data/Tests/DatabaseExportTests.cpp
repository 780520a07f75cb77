// First: its interfaces name ::Data as Data, which a later ZR::Data would hide.
#include <ZR/Core/Exports.h>

#include <ZR/Data/Exports.h>

#include "TestStream.h"

#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Data/Interfaces/IString.h>
#include <Data/Table.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/PostgresSuite.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using DatabasePtr = Core::Ptr<ZR::Interfaces::IDatabase>;
using StoragePtr = Core::Ptr<Platform::Interfaces::IObjectStorage>;
using TaskPtr = Core::Ptr<Platform::Interfaces::IAsyncTask>;
using ZrTesting::ErrorCodeOf;

// Creation runs through Core::CallChecked with a real error slot, so a failure surfaces here and
// not later as an empty pointer in some export under test.
Core::Ptr<Data::Interfaces::ISecureString> Secure(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    plain->SetUtf8(text.data(), text.size());
    Core::Ptr<Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

// Gives each call a database of its own, because the new UUID is the name. In SQLite, mode=memory
// keeps the data off the disk and cache=shared lets several connections of this process that use
// the same name see the same data; without it each connection would get an empty database of its
// own.
std::string SharedMemoryPath() {
    Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    return "file:" + Data::Uuid(id).ToString() + "?mode=memory&cache=shared";
}

DatabasePtr OpenSqlite(const std::string& path) {
    DatabasePtr database;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenSqliteDatabase("test", path.c_str(), false, database.GetAddressOf(), error);
    });
    return database;
}

// The result once the task ended (work posted to this thread runs meanwhile).
Data::Variant Await(const TaskPtr& task) {
    EXPECT_FALSE(task.IsEmpty());
    task->WaitAlertable(false);
    // Nothing signals this event and the timeout is 0, so the wait below does not block. It is
    // there for its alertable side: calls still queued to this thread get to run before the result
    // is read.
    const Platform::Threading::AlertableEvent never;
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 0, true, false);
    Data::Variant result;
    task->GetResult(&result);
    return result;
}

// The result's error text, empty when the task succeeded with no error value.
std::string FailureOf(const TaskPtr& task) {
    // A failure can show in two ways: as an error object in the result, or as the failed state of
    // the task. The value is looked at first. A result of type ErrorCode that holds no object
    // counts as success, so the type alone must not be taken for a failure.
    const Data::Variant result = Await(task);
    if (result.GetType() == Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
        return std::string(result.ToErrorCode().GetMessage());
    if (task->IsFailed())
        return task->GetErrorMessage();
    return {};
}

Core::Ptr<ZR::Interfaces::IConnection> Connect(const DatabasePtr& database) {
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database->_abi_CreateConnection(connection.GetAddressOf(), error); });
    // The connect call gets no error slot and may leave the task empty, which is why waiting
    // depends on the check below. IsConnected then decides whether the connection was made,
    // whichever way it went.
    TaskPtr connected;
    connection->_abi_ConnectAsync(connected.GetAddressOf());
    if (connected)
        Await(connected);
    EXPECT_TRUE(connection->_abi_IsConnected());
    return connection;
}

// Runs one statement and waits for it. CREATE and INSERT go this way too, with the returned table
// ignored, so a failure must not be a mere return value.
Data::Table Query(ZR::Interfaces::IConnection& connection, const std::string& sql) {
    TaskPtr task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return connection._abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(),
                                          error);
    });
    const Data::Variant result = Await(task);
    // Turns an error object into an exception. Callers that drop the result would otherwise carry
    // on after a failed INSERT and fail later at a place that says nothing about the cause.
    if (result.GetType() == Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr)
        throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
    return Data::Table::FromVariant(result);
}

std::string WriteFile(const ZrTesting::TempFolder& folder, const std::string& name,
                      const Core::Ptr<Data::Interfaces::IArray>& bytes) {
    const std::string path = folder / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // path can therefore be handed to the sqlite3 program as soon as the function returns.
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(bytes->GetData()), static_cast<std::streamsize>(bytes->GetSize()));
    return path;
}

// The length is passed along with the pointer, so zero bytes inside the text are kept. Tests can
// use std::string as a plain byte container in both directions, with TextOf as the way back.
Core::Ptr<Data::Interfaces::IArray> ArrayOf(const std::string& bytes) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Assign(bytes.data(), 1, bytes.size());
    return array;
}

// Uses the size of the array and needs no terminating zero. The array pointer must not be empty.
std::string TextOf(const Core::Ptr<Data::Interfaces::IArray>& array) {
    return std::string(static_cast<const char*>(array->GetData()), static_cast<std::size_t>(array->GetSize()));
}

// --- Argument checks -----------------------------------------------------------------

TEST(DatabaseExports, ArgumentTextsCarryTheRunTimeTypeNames) {
    DatabasePtr database;
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_OpenSqliteDatabase(nullptr, "x.db", false, database.GetAddressOf(), e);
              }),
              "Pointer of char must not be null!");
    // The null pointer is refused although the size is 0 as well: an empty blob is not a way to
    // ask for an empty database.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_OpenSqliteDatabaseFromMemoryBlob("m", nullptr, 0, true, database.GetAddressOf(), e);
              }),
              "Pointer of void must not be null!");
    database = OpenSqlite(SharedMemoryPath());
    DatabasePtr other = OpenSqlite(SharedMemoryPath());
    // other keeps the ownership; held is a second, plain pointer to the same object. It plays an
    // output slot that is already filled, which an export must refuse, since overwriting it would
    // lose the reference.
    ZR::Interfaces::IDatabase* held = other.GetRaw();
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return ZRData_OpenSqliteDatabase("n", "x", false, &held, e); }),
              "Pointer of struct ZR::Interfaces::IDatabase must be null in order to avoid memory leaks!");

    Core::Ptr<Data::Interfaces::IVariantPairList> statements;
    Data_CreateVariantPairList(statements.GetAddressOf(), nullptr);
    // The database is valid and the statement list is merely empty, so the missing return address
    // is the one thing left to complain about.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_ExecuteStatements(database.GetRaw(), statements.GetRaw(), nullptr, e);
              }),
              "Pointer to a pointer of struct Data::Interfaces::IArray must not be null! Address of return must be "
              "specified!");
    StoragePtr storage;
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_OpenObjectStorageFromDatabase(nullptr, storage.GetAddressOf(), e);
              }),
              "Pointer of struct ZR::Interfaces::IDatabase must not be null!");
    // A null error out-parameter still fails; a present error object stays.
    DatabasePtr unset;
    EXPECT_FALSE(ZRData_OpenSqliteDatabase(nullptr, "x", false, unset.GetAddressOf(), nullptr));
    // The slot already holds an error with code 7. The call has to fail without replacing it,
    // which the comparison of addresses below shows; first remains the owner throughout.
    Core::Ptr<Core::IErrorCode> first = Core::MakeError(7, "first");
    Core::IErrorCode* slot = first.GetRaw();
    EXPECT_FALSE(ZRData_OpenSqliteDatabase(nullptr, "x", false, unset.GetAddressOf(), &slot));
    EXPECT_EQ(slot, first.GetRaw());
}

TEST(DatabaseExports, SharedMemoryDatabaseLivesBetweenConnections) {
    DatabasePtr database = OpenSqlite(SharedMemoryPath());
    {
        // The block ends the writer before the reader connects. SQLite drops a shared in-memory
        // database when its last connection closes, so the row can be found later only if the
        // database object itself keeps the data alive between connections.
        Core::Ptr<ZR::Interfaces::IConnection> writer = Connect(database);
        Query(*writer, "CREATE TABLE kept (v INTEGER)");
        Query(*writer, "INSERT INTO kept VALUES (42)");
    }
    Core::Ptr<ZR::Interfaces::IConnection> reader = Connect(database);
    // The reader is a new connection, yet it must find the table and the 42 that the writer left.
    const Data::Table rows = Query(*reader, "SELECT v FROM kept");
    ASSERT_EQ(rows.GetRowCount(), 1);
    EXPECT_EQ(rows.GetFirstRow().GetValueAt(0).ToInt64(), 42);
}

TEST(DatabaseExports, CreatedBlobIsASoundDatabaseForSqlite3AndOpensHere) {
    Data::Table table;
    table.SetName("trees");
    table.AddColumn("id", Data::Structures::ValueType::Int64);
    table.AddColumn("species", Data::Structures::ValueType::String);
    table.AddColumn("height", Data::Structures::ValueType::Double);
    // The third row carries an apostrophe, which would break the blob's content if values were
    // pasted into SQL text without quoting.
    for (const auto& [id, species, height] : std::vector<std::tuple<std::int64_t, std::string, double>>{
             {1, "Picea abies", 31.5}, {2, "Fagus sylvatica", 27.25}, {3, "it's", 0.5}}) {
        Data::Interfaces::IRow* row = table.GetInterface()->AddRow();
        const Data::Variant values[] = {Data::Variant(id), Data::Variant::FromString(species), Data::Variant(height)};
        for (std::int32_t i = 0; i < 3; ++i)
            row->SetValueAt(i, &values[i], nullptr);
    }
    // The export takes a general object list, not a list of tables. This is why an element of the
    // wrong type is possible at all, and why it is tried further down.
    Core::Ptr<Data::Interfaces::IObjectList> tables;
    Data_CreateObjectList(tables.GetAddressOf());
    tables->Add(table.GetInterface().GetRaw());
    Core::Ptr<Data::Interfaces::IArray> blob;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_CreateSqliteDatabaseBlob(tables.GetRaw(), blob.GetAddressOf(), error);
    });

    ZrTesting::TempFolder folder;
    const std::string path = WriteFile(folder, "blob.db", blob);
    // The sqlite3 program judges the file independently of the library under test: integrity_check
    // prints "ok" when the pages and indexes are consistent.
    EXPECT_EQ(ZrTesting::RunSqliteCli(path, "PRAGMA integrity_check;").output, "ok\n");
    // ORDER BY fixes the order of the lines, and sqlite3 separates columns with a bar, so the
    // whole output can be compared as one text.
    EXPECT_EQ(ZrTesting::RunSqliteCli(path, "SELECT id, species, height FROM trees ORDER BY id;").output,
              "1|Picea abies|31.5\n2|Fagus sylvatica|27.25\n3|it's|0.5\n");

    DatabasePtr opened;
    Core::CallChecked([&](Core::IErrorCode** error) {
        // The same bytes are now opened from memory, without the file. blob stays in scope until
        // the end of the test, so the memory is there for as long as the database is used.
        return ZRData_OpenSqliteDatabaseFromMemoryBlob("blob", blob->GetData(), blob->GetSize(), true,
                                                       opened.GetAddressOf(), error);
    });
    Core::Ptr<ZR::Interfaces::IConnection> connection = Connect(opened);
    EXPECT_EQ(Query(*connection, "SELECT COUNT(*) FROM trees").GetFirstRow().GetValueAt(0).ToInt64(), 3);

    // A list element that is not a table, and bytes that are no database.
    Core::Ptr<Data::Interfaces::IObjectList> wrong;
    Data_CreateObjectList(wrong.GetAddressOf());
    // The byte array is a valid object but no table, so the cast inside the export has to fail.
    // The check looks for a part of the message and leaves the rest open.
    wrong->Add(blob.GetRaw());
    Core::Ptr<Data::Interfaces::IArray> none;
    EXPECT_NE(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_CreateSqliteDatabaseBlob(wrong.GetRaw(), none.GetAddressOf(), e);
              }).find("Cannot cast"),
              std::string::npos);
    // 4096 bytes make a common SQLite page size, but the header that every SQLite file starts with
    // is absent. Size alone must not make the blob acceptable.
    const std::string noise(4096, '\x5a');
    DatabasePtr broken;
    // rfind with start position 0 can match at the very beginning only, so a result of 0 means
    // that the message starts with this prefix. The detail that follows it is left open.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_OpenSqliteDatabaseFromMemoryBlob("x", noise.data(), noise.size(), true,
                                                                 broken.GetAddressOf(), e);
              }).rfind("Sqlite deserialization failed: ", 0),
              0u);
}

TEST(DatabaseExports, StatementResultsReadInSqlite3) {
    DatabasePtr database = OpenSqlite(SharedMemoryPath());
    Core::Ptr<Data::Interfaces::IVariantPairList> statements;
    Data_CreateVariantPairList(statements.GetAddressOf(), nullptr);
    // One statement that works and one with a syntax error. The call as a whole must still
    // succeed, because the outcome of each statement is recorded in the result database.
    for (const auto& [sql, name] :
         std::vector<std::pair<std::string, std::string>>{{"SELECT 1 AS a", "R"}, {"SELEC x", "X"}}) {
        const Data::Variant first = Data::Variant::FromString(sql);
        const Data::Variant second = Data::Variant::FromString(name);
        statements->Add(&first, &second, nullptr);
    }
    Core::Ptr<Data::Interfaces::IArray> blob;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_ExecuteStatements(database.GetRaw(), statements.GetRaw(), blob.GetAddressOf(), error);
    });
    ZrTesting::TempFolder folder;
    const std::string path = WriteFile(folder, "result.db", blob);
    // Each status line pairs the position in the list with success and name: statement 0 succeeded
    // as R, statement 1 failed as X. Index is quoted because it is an SQL keyword.
    EXPECT_EQ(ZrTesting::RunSqliteCli(path, "SELECT \"Index\", Succeeded, Name FROM __RESULTSTATUS ORDER BY 1;").output,
              "0|1|R\n1|0|X\n");
    // The first 1 is the value of column a in table R, which is named after the second half of the
    // pair. The other two lines say whether Error is null: 1 for the statement that worked, 0 for
    // the one that failed.
    EXPECT_EQ(ZrTesting::RunSqliteCli(path, "SELECT a FROM R; SELECT Error IS NULL FROM __RESULTSTATUS;").output,
              "1\n1\n0\n");
}

TEST(DatabaseExports, RemoteConnectionStringParts) {
    Core::Ptr<Platform::Interfaces::IUrl> url;
    Core::Ptr<Data::Interfaces::IString> name;
    Core::Ptr<Data::Interfaces::ISecureString> key;
    // The key names are in lower case here, "Server" and "ApiKey" further down and "APIKEY" in the
    // loopback case: their case must not matter.
    Core::Ptr<Data::Interfaces::ISecureString> text = Secure("server=https://dda.example.org/api;database=lines");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_RemoteDatabaseConnectionStringToUrlAndApiKey(text.GetRaw(), url.GetAddressOf(),
                                                                   name.GetAddressOf(), key.GetAddressOf(), error);
    });
    EXPECT_STREQ(url->GetHost(), "dda.example.org");
    EXPECT_STREQ(name->GetUtf8(), "lines");
    // Without a key in the text, the key pointer stays empty. A missing database name is treated
    // differently: the loopback case below gets a string object with empty text.
    EXPECT_TRUE(key.IsEmpty());

    // The first text has a scheme that is not a web one, the second is plain http to a host that
    // is not loopback. Both carry a key, so a missing key cannot be the reason for the refusal.
    for (const char* refused : {"Server=ftp://dda.example.org;ApiKey=k", "Server=http://dda.example.org;ApiKey=k"}) {
        Core::Ptr<Platform::Interfaces::IUrl> u;
        Core::Ptr<Data::Interfaces::IString> n;
        Core::Ptr<Data::Interfaces::ISecureString> k;
        Core::Ptr<Data::Interfaces::ISecureString> t = Secure(refused);
        const std::string error = ErrorCodeOf([&](Core::IErrorCode** e) {
            return ZRData_RemoteDatabaseConnectionStringToUrlAndApiKey(t.GetRaw(), u.GetAddressOf(), n.GetAddressOf(),
                                                                       k.GetAddressOf(), e);
        });
        EXPECT_FALSE(error.empty()) << refused;
        // A refusal must not leave a partial result: the address stays empty even though the text
        // contains one.
        EXPECT_TRUE(u.IsEmpty());
    }
    // Loopback may be plain http; the key comes out as a secure string.
    Core::Ptr<Platform::Interfaces::IUrl> local;
    Core::Ptr<Data::Interfaces::IString> localName;
    Core::Ptr<Data::Interfaces::ISecureString> localKey;
    Core::Ptr<Data::Interfaces::ISecureString> loopback = Secure("Server=http://127.0.0.1:8080;APIKEY=secret");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_RemoteDatabaseConnectionStringToUrlAndApiKey(
            loopback.GetRaw(), local.GetAddressOf(), localName.GetAddressOf(), localKey.GetAddressOf(), error);
    });
    EXPECT_STREQ(localName->GetUtf8(), "");
    ASSERT_FALSE(localKey.IsEmpty());
    // The secure string does not show its text directly; GetText writes it into an ordinary
    // string, which the comparison needs.
    Core::Ptr<Data::Interfaces::IString> revealed;
    localKey->GetText(revealed.GetAddressOf(), nullptr);
    EXPECT_STREQ(revealed->GetUtf8(), "secret");
    // The test starts no server for this address, so opening has to succeed without reaching one.
    DatabasePtr remote;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenRemoteDatabase2("r", loopback.GetRaw(), true, remote.GetAddressOf(), error);
    });
    EXPECT_STREQ(remote->GetName(), "r");

    DatabasePtr database;
    Core::Ptr<Data::Interfaces::ISecureString> plain = Secure("Server=http://dda.example.org;ApiKey=k");
    // The rule about https holds for opening too, not just for taking the text apart. The message
    // names the server and leaves the key out.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_OpenRemoteDatabase("r", plain.GetRaw(), database.GetAddressOf(), e);
              }),
              "Server must be https (http only to a loopback host): http://dda.example.org");
}

TEST(DatabaseStream, ReadsExactRangesOfOneCellWithQuotedNamesAndABoundKey) {
    DatabasePtr database = OpenSqlite(SharedMemoryPath());
    Core::Ptr<ZR::Interfaces::IConnection> connection = Connect(database);
    // In SQL a quote inside a quoted name is doubled, so the table is really called blob "store".
    // One column name holds a blank. Both fail unless the stream quotes the names it puts into its
    // own SQL.
    Query(*connection, "CREATE TABLE \"blob \"\"store\"\"\" (\"k\" TEXT, \"data col\" BLOB)");
    // The doubled apostrophe stands for one, and the last character of the key is a backslash. The
    // cell holds 12 bytes, and each byte equals its own offset, so a value read tells where it was
    // read from.
    Query(*connection, "INSERT INTO \"blob \"\"store\"\"\" VALUES ('O''Brien\\', X'000102030405060708090A0B')");
    // A second row with a single byte of another value would give itself away if the key were not
    // applied.
    Query(*connection, "INSERT INTO \"blob \"\"store\"\"\" VALUES ('other', X'FF')");

    for (const bool sequential : {false, true}) {
        Core::Ptr<Platform::Interfaces::IStream> stream;
        // Names and key go in as they are, without SQL quoting, and 12 is the length of the cell.
        // The loop runs the same checks for both kinds of stream, which differ in whether the
        // position can be set.
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRData_OpenDatabaseStream(connection.GetRaw(), nullptr, 12, "blob \"store\"", "k", "O'Brien\\",
                                             "data col", sequential, stream.GetAddressOf(), error);
        });
        EXPECT_EQ(stream->CanSeek(), !sequential);
        unsigned char buffer[16] = {};
        EXPECT_EQ(stream->Read(buffer, 5, nullptr), 5u);
        // Five bytes from the start are those with values 0 to 4, so the last one read is 4.
        EXPECT_EQ(buffer[4], 4);
        Core::Ptr<Core::IErrorCode> error;
        stream->SetPosition(10, error.GetAddressOf());
        // A sequential stream refuses the jump and stays where the first read left it, at 5. A
        // refused call must not move the position.
        if (sequential) {
            ASSERT_FALSE(error.IsEmpty());
            EXPECT_STREQ(error->GetMessage(), "Stream is sequential. SetPosition is not supported");
            EXPECT_EQ(error->GetCode(), 0);
            EXPECT_EQ(stream->GetPosition(nullptr), 5u);
        } else {
            EXPECT_TRUE(error.IsEmpty());
            // Never more than asked, and only what the cell has.
            EXPECT_EQ(stream->Read(buffer, 1, nullptr), 1u);
            EXPECT_EQ(buffer[0], 10);
            // Position 11 of 12 leaves one byte. Asking for 16 returns that one and ends the
            // stream, without an error.
            EXPECT_EQ(stream->Read(buffer, 16, nullptr), 1u);
            EXPECT_EQ(buffer[0], 11);
            EXPECT_TRUE(stream->IsEof());
        }
    }
    // A key that matches no row fails the read.
    Core::Ptr<Platform::Interfaces::IStream> missing;
    // Opening succeeds even though no row has this key; the lookup shows its failure at the first
    // read.
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenDatabaseStream(connection.GetRaw(), nullptr, 1, "blob \"store\"", "k", "none", "data col",
                                         false, missing.GetAddressOf(), error);
    });
    unsigned char byte = 0;
    Core::Ptr<Core::IErrorCode> error;
    // A count of 0 alone could also mean the end of the data, so the error slot is what marks this
    // as a failure.
    EXPECT_EQ(missing->Read(&byte, 1, error.GetAddressOf()), 0u);
    EXPECT_FALSE(error.IsEmpty());
}

// --- Object storage, on SQLite and PostgreSQL ----------------------------------------------

struct Entry {
    std::string Path;
    // Listings give 4 for a folder such as "photos/y/" and 3 for an object such as "photos/x".
    std::uint8_t Kind = 0;
    // Length of the object's content in bytes, taken from FileSize of the record and not from the
    // record's own Size field.
    std::uint64_t Size = 0;
};

// Unpacks a listing. The result holds blocks in pairs: first the path as bare characters, then a
// fixed record with kind and size. Listing and object info share this form, so both are read here;
// a result with no blocks gives an empty list.
std::vector<Entry> EntriesOf(const Data::Variant& result) {
    auto* container = dynamic_cast<Data::Interfaces::IArrayContainer*>(result.GetObject());
    // The result may be an error object or nothing at all instead of a container. Throwing with
    // the error's text shows the real cause, where an empty list would look like a valid answer.
    if (container == nullptr)
        throw std::runtime_error("no entry list: " + (result.GetType() == Data::Structures::ValueType::ErrorCode
                                                          ? std::string(result.ToErrorCode().GetMessage())
                                                          : std::string()));
    std::vector<Entry> entries;
    // Comparing i + 1 with the count guarantees that the record of a pair exists before it is
    // read, and with a count of 0 nothing is subtracted from an unsigned number.
    for (std::size_t i = 0; i + 1 < container->GetBlockCount(); i += 2) {
        Entry entry;
        entry.Path.assign(static_cast<const char*>(container->GetBlockData(i, nullptr)),
                          container->GetBlockSize(i, nullptr));
        EXPECT_EQ(container->GetBlockSize(i + 1, nullptr), 24u);
        Platform::IO::PathEntryRecord record{};
        // Copying the bytes avoids relying on the alignment of the block. Both the block and the
        // Size field in the record must say 24, so a change of the layout is noticed here.
        std::memcpy(&record, container->GetBlockData(i + 1, nullptr), sizeof(record));
        EXPECT_EQ(record.Size, 24);
        entry.Kind = record.Kind;
        entry.Size = record.FileSize;
        entries.push_back(entry);
    }
    return entries;
}

// The storage cases, on whichever database the suite opens.
class StorageCases {
public:
    // Takes over the database pointer first and opens the storage from the member, since the
    // parameter is empty after the move.
    explicit StorageCases(DatabasePtr database) : m_database(std::move(database)) {
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRData_OpenObjectStorageFromDatabase(m_database.GetRaw(), m_storage.GetAddressOf(), error);
        });
    }

    // The reference is valid while m_storage holds the object, so not after Release.
    Platform::Interfaces::IObjectStorage& Storage() { return *m_storage; }
    const DatabasePtr& Database() const { return m_database; }
    // Gives up this object's reference to the storage but keeps the database. Until a new storage
    // is put into m_storage, the methods that read, write or list must not be called.
    void Release() { m_storage = StoragePtr(); }

    // Starts a write and returns without waiting. The local array reference ends with this
    // function, possibly before the bytes are stored, so the storage has to hold on to the data
    // for itself.
    TaskPtr WriteAsync(const std::string& key, const std::string& bytes) {
        TaskPtr task;
        Core::Ptr<Data::Interfaces::IArray> data = ArrayOf(bytes);
        Core::CallChecked([&](Core::IErrorCode** error) {
            return m_storage->_abi_WriteBlobAsync(key.data(), key.size(), data.GetRaw(), task.GetAddressOf(), error);
        });
        return task;
    }
    void Write(const std::string& key, const std::string& bytes) { EXPECT_EQ(FailureOf(WriteAsync(key, bytes)), ""); }

    // The operation starts a task and stores it in the reference it is given. A failure to start
    // goes through CallChecked, while an error as the task's result is handed back as a value, so
    // that a case can examine it, as the 404 check does.
    Data::Variant Run(const std::function<bool(TaskPtr&, Core::IErrorCode**)>& operation) {
        TaskPtr task;
        Core::CallChecked([&](Core::IErrorCode** error) { return operation(task, error); });
        return Await(task);
    }

    std::vector<Entry> List(const std::string& prefix, bool recursive) {
        return EntriesOf(Run([&](TaskPtr& task, Core::IErrorCode** error) {
            return m_storage->_abi_ListAsync(prefix.data(), prefix.size(), recursive, task.GetAddressOf(), error);
        }));
    }

    // The text may be shorter than count, or empty, when the object ends earlier.
    std::string ReadRange(const std::string& key, std::uint64_t offset, std::uint64_t count) {
        const Data::Variant result = Run([&](TaskPtr& task, Core::IErrorCode** error) {
            return m_storage->_abi_ReadBlobRangeAsync(key.data(), key.size(), offset, count, task.GetAddressOf(),
                                                      error);
        });
        return TextOf(Core::Ptr<Data::Interfaces::IArray>(dynamic_cast<Data::Interfaces::IArray*>(result.GetObject())));
    }

    std::string Read(const std::string& key) {
        const Data::Variant result = Run([&](TaskPtr& task, Core::IErrorCode** error) {
            return m_storage->_abi_ReadBlobAsync(key.data(), key.size(), task.GetAddressOf(), error);
        });
        auto* array = dynamic_cast<Data::Interfaces::IArray*>(result.GetObject());
        // For a key that is not stored the result is no array. The exception then carries the
        // storage's own message, and the test output tells which object was missing.
        if (array == nullptr)
            throw std::runtime_error("no array: " + (result.GetType() == Data::Structures::ValueType::ErrorCode
                                                         ? std::string(result.ToErrorCode().GetMessage())
                                                         : std::string()));
        return TextOf(Core::Ptr<Data::Interfaces::IArray>(array));
    }

    // The cases build on one another: counts and contents further down depend on what was written
    // before, so their order matters and the storage must be empty at the start. At the end the
    // storage is open again and "photos/x" holds "replaced", which the tests check from outside. A
    // failed ASSERT leaves just this method, not the calling test.
    void RunAll() {
        // A new table starts empty.
        EXPECT_TRUE(List("", true).empty());

        // Ten digits, 26 small letters and 14 capitals make 50 characters, no two alike, so a
        // wrong offset in a range read cannot go unnoticed.
        const std::string fifty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
        // "photos0" and "photo" are near misses for the prefix: "0" follows "/" directly in ASCII,
        // so "photos0" is the first key past the range, and "photo" lies before it.
        for (const char* key : {"photos/x", "photos/y/z", "photos/y/w", "photos0", "photo", "it's/a\\b"})
            Write(key, std::string(key) == "photos/x" ? fifty : key);

        // Prefix /photos/ lists photos/ up to photos0 (excluded): one folder, one object.
        const std::vector<Entry> listed = List("/photos/", false);
        // The two keys below "photos/y/" fold into one folder entry. Folders come before objects:
        // by plain order "photos/x" would be first. The path of a folder keeps its closing slash.
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].Path, "photos/y/");
        EXPECT_EQ(listed[0].Kind, 4);
        EXPECT_EQ(listed[1].Path, "photos/x");
        EXPECT_EQ(listed[1].Kind, 3);
        EXPECT_EQ(listed[1].Size, 50u);
        std::vector<std::string> recursive;
        for (const Entry& entry : List("photos", true))
            recursive.push_back(entry.Path);
        // The prefix has no slash this time and "photos0" is still left out, so it is taken as a
        // folder and not as the beginning of a text. The keys come back sorted, with w before z
        // although z was written first.
        EXPECT_EQ(recursive, (std::vector<std::string>{"photos/x", "photos/y/w", "photos/y/z"}));
        EXPECT_EQ(List("", true).size(), 6u);

        // Keys are bound: quotes and backslashes stay as they are.
        EXPECT_EQ(Read("it's/a\\b"), "it's/a\\b");

        // A key is stored as given: "%" at either end is part of it, so each of these is
        // an object of its own, and a list prefix keeps its "%" too.
        for (const char* key : {"p%", "p", "%p%", "100%/a"})
            Write(key, std::string("object ") + key);
        // Reads start after all four writes are done. If "%" were trimmed, "p%", "p" and "%p%"
        // would share one key and the last write would show up under the others.
        for (const char* key : {"p%", "p", "%p%", "100%/a"})
            EXPECT_EQ(Read(key), std::string("object ") + key) << key;
        const std::vector<Entry> percent = List("100%", true);
        ASSERT_EQ(percent.size(), 1u);
        EXPECT_EQ(percent[0].Path, "100%/a");
        // There is no folder "100", and "100%/a" must not count as being in it.
        EXPECT_TRUE(List("100", true).empty());

        // Range reads: fewer bytes at the end, none beyond it.
        EXPECT_EQ(ReadRange("photos/x", 10, 100), fifty.substr(10));
        // Offset 10 is the first letter after the digits.
        EXPECT_EQ(ReadRange("photos/x", 10, 5), "abcde");
        // Starting at 60 in an object of 50 bytes is not an error; it gives no bytes.
        EXPECT_EQ(ReadRange("photos/x", 60, 5), "");

        // The database stream reads the last 40 bytes of the 50-byte object.
        Core::Ptr<ZR::Interfaces::IConnection> connection = Connect(m_database);
        Core::Ptr<Platform::Interfaces::IStream> stream;
        Core::CallChecked([&](Core::IErrorCode** error) {
            // Reads the storage's own table directly, which fixes the default names:
            // __objectstorage with the columns Key and Data. The stream is not sequential, because
            // the next step sets its position.
            return ZRData_OpenDatabaseStream(connection.GetRaw(), nullptr, 50, "__objectstorage", "Key", "photos/x",
                                             "Data", false, stream.GetAddressOf(), error);
        });
        ASSERT_TRUE(stream->SetPosition(10, nullptr));
        std::string tail(64, '\0');
        Core::Ptr<Core::IErrorCode> readError;
        // The read is evaluated before the resize, so it sees the full 64 bytes of room. 40 bytes
        // remain after position 10, and the text is cut to that count.
        tail.resize(static_cast<std::size_t>(stream->Read(tail.data(), tail.size(), readError.GetAddressOf())));
        EXPECT_TRUE(readError.IsEmpty());
        EXPECT_EQ(tail, fifty.substr(10));
        EXPECT_TRUE(stream->IsEof());

        // A missing object: no info, 404 on reading.
        const std::string missing = "photos/none";
        // Asking about a missing object succeeds with an empty list, so a caller can test for
        // existence without handling an error.
        EXPECT_TRUE(EntriesOf(Run([&](TaskPtr& task, Core::IErrorCode** error) {
                        return m_storage->_abi_GetObjectInfoAsync(missing.data(), missing.size(), task.GetAddressOf(),
                                                                  error);
                    })).empty());
        const Data::Variant notFound = Run([&](TaskPtr& task, Core::IErrorCode** error) {
            return m_storage->_abi_OpenSequentialReadAsync(missing.data(), missing.size(), task.GetAddressOf(), error);
        });
        // Stops here if the result is no error, since the two checks below read it as one.
        ASSERT_EQ(notFound.GetType(), Data::Structures::ValueType::ErrorCode);
        EXPECT_EQ(notFound.ToErrorCode().GetCode(), 404);
        EXPECT_EQ(notFound.ToErrorCode().GetMessage(), "Object 'photos/none' not found");

        // Writes one after the other without waiting: all reach the table, and later
        // writes of a key win (pending writes coalesce, a write of a stored key updates).
        std::vector<TaskPtr> writes;
        // Twenty writes go to five keys, four to each: "batch/2" gets v2, v7, v12 and v17. No
        // write is awaited in between, so several for the same key can be pending together.
        for (int i = 0; i < 20; ++i)
            writes.push_back(WriteAsync("batch/" + std::to_string(i % 5), "v" + std::to_string(i)));
        writes.push_back(WriteAsync("photos/x", "replaced"));
        // Every task has to end without an error, also those whose bytes a later write replaced
        // before they reached the table.
        for (const TaskPtr& write : writes)
            EXPECT_EQ(FailureOf(write), "");
        // The last round was i = 15 to 19, so key i must hold v followed by 15 + i.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Read("batch/" + std::to_string(i)), "v" + std::to_string(15 + i));
        EXPECT_EQ(Read("photos/x"), "replaced");

        // A delete removes the row and cancels what is pending for the key.
        TaskPtr pending = WriteAsync("gone", "soon");
        const std::string gone = "gone";
        const Data::Variant deleted = Run([&](TaskPtr& task, Core::IErrorCode** error) {
            return m_storage->_abi_DeleteAsync(gone.data(), gone.size(), task.GetAddressOf(), error);
        });
        // A successful delete may end with an empty value or with an ErrorCode value that holds no
        // object; both mean that there was no error.
        EXPECT_TRUE(Data::Structures::IsNullOrEmpty(deleted) ||
                    (deleted.GetType() == Data::Structures::ValueType::ErrorCode && deleted.GetObject() == nullptr));
        // The write that the delete overtook still has to end, and without an error, so whoever
        // waits for it is released.
        EXPECT_EQ(FailureOf(pending), "");
        EXPECT_EQ(Read("photos/x"), "replaced");

        // What is pending at the last release is still written: the storage lives on
        // until its writers' tasks end.
        std::vector<TaskPtr> late;
        for (int i = 0; i < 10; ++i)
            late.push_back(WriteAsync("late/" + std::to_string(i), "late"));
        // Drops the test's reference while the ten writes may still be pending. The tasks in late
        // are what the test keeps in order to see them through.
        Release();
        for (const TaskPtr& write : late)
            EXPECT_EQ(FailureOf(write), "");
        // A new storage on the same database must find all ten objects, which shows that they
        // reached the table and not just the memory of the old storage. It also leaves m_storage
        // filled again for the caller.
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRData_OpenObjectStorageFromDatabase(m_database.GetRaw(), m_storage.GetAddressOf(), error);
        });
        EXPECT_EQ(List("late", true).size(), 10u);
    }

private:
    // Declared before m_storage, so it is destroyed after it and the storage does not outlive this
    // reference to its database.
    DatabasePtr m_database;
    StoragePtr m_storage;
};

TEST(ObjectStorageSqlite, StorageCases) {
    // Declared first and therefore destroyed last, after the database on the file inside it has
    // been let go.
    ZrTesting::TempFolder folder;
    StorageCases cases(OpenSqlite(folder / "storage.db"));
    cases.RunAll();
    // Lets go of the storage before another program reads the file.
    cases.Release();
    // "replaced" has 8 characters, so the stored Size and the real length of the data must both be
    // 8 and no longer the 50 of the first write.
    EXPECT_EQ(ZrTesting::RunSqliteCli(folder / "storage.db",
                                      "SELECT Key, Size, length(Data) FROM __objectstorage WHERE Key = 'photos/x';")
                  .output,
              "photos/x|8|8\n");
    // "%" sorts before "p", and "p" before the longer "p%". Three separate rows show that the keys
    // are in the table with their percent signs, not just that reading undoes some change.
    EXPECT_EQ(
        ZrTesting::RunSqliteCli(folder / "storage.db",
                                "SELECT Key, Data FROM __objectstorage WHERE Key IN ('p', 'p%', '%p%') ORDER BY 1;")
            .output,
        "%p%|object %p%\np|object p\np%|object p%\n");
}

// Writes that keep coming while a batch reads which keys are stored: the flush they ask
// for waits for the batch instead of spinning on the worker the batch waits on.
TEST(ObjectStorageSqlite, WritesDuringABatchAreWrittenByTheNextOne) {
    ZrTesting::TempFolder folder;
    StorageCases cases(OpenSqlite(folder / "stream.db"));
    std::vector<TaskPtr> writes;
    // With a pause of at least 200 microseconds after each write, 800 milliseconds allow about
    // 4000 writes, enough for new ones to arrive while a batch is running.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        writes.push_back(cases.WriteAsync("w/" + std::to_string(i), "bytes"));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Waits with a limit first, because FailureOf waits without one: a write that got stuck would
    // hang the whole run instead of failing this test.
    for (const TaskPtr& write : writes)
        ASSERT_TRUE(write->Wait(60000)) << "a write of " << writes.size() << " never ended";
    for (const TaskPtr& write : writes)
        EXPECT_EQ(FailureOf(write), "");
    // Each write used a key of its own, so nothing may be replaced and the number of objects must
    // equal the number of writes.
    EXPECT_EQ(cases.List("w", true).size(), writes.size());
}

TEST(ObjectStorageSqlite, ConfiguredColumnsAndAFailedBatchFailsItsWriters) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "limited.db";
    // The table exists before the storage is opened and has its own column names. Its CHECK
    // refuses content of 10 bytes or more, which gives the test a write that the database itself
    // rejects.
    ASSERT_EQ(ZrTesting::RunSqliteCli(path, "CREATE TABLE files (path TEXT NOT NULL PRIMARY KEY, bytes INTEGER, "
                                            "modified INTEGER, content BLOB CHECK (length(content) < 10));")
                  .status,
              0);
    DatabasePtr database = OpenSqlite(path);
    StoragePtr storage;
    Core::CallChecked([&](Core::IErrorCode** error) {
        // After the table come the columns for key, size, time of change and content, in this
        // order.
        return ZRData_OpenObjectStorageFromDatabase1(database.GetRaw(), "files", "path", "bytes", "modified", "content",
                                                     storage.GetAddressOf(), error);
    });
    // Waits for each write before it returns, so the rejected one does not share a batch with
    // those that must succeed.
    auto write = [&](const std::string& key, const std::string& bytes) {
        TaskPtr task;
        Core::Ptr<Data::Interfaces::IArray> data = ArrayOf(bytes);
        Core::CallChecked([&](Core::IErrorCode** error) {
            return storage->_abi_WriteBlobAsync(key.data(), key.size(), data.GetRaw(), task.GetAddressOf(), error);
        });
        return FailureOf(task);
    };
    EXPECT_EQ(write("a", "small"), "");
    EXPECT_NE(write("b", "far too long for the check"), "");
    // Five bytes passed for "a" and 26 were rejected for "b". This write of 7 bytes shows that the
    // storage goes on working after a failed batch and that a stored key is updated.
    EXPECT_EQ(write("a", "smaller"), "");
    storage = StoragePtr();
    // One row for "a" with its newer content and size, and none for "b".
    EXPECT_EQ(ZrTesting::RunSqliteCli(path, "SELECT path, bytes, content FROM files ORDER BY path;").output,
              "a|7|smaller\n");
}

// Without a table, the table is made with the columns the caller named.
TEST(ObjectStorageSqlite, ANewTableGetsTheCallersColumnNames) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "named.db";
    // The file does not exist yet, so the table cannot either and has to be made by the storage.
    DatabasePtr database = OpenSqlite(path);
    StoragePtr storage;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenObjectStorageFromDatabase1(database.GetRaw(), "blobs", "objkey", "objsize", "changed",
                                                     "payload", storage.GetAddressOf(), error);
    });
    TaskPtr task;
    const std::string key = "p/1";
    Core::Ptr<Data::Interfaces::IArray> data = ArrayOf("bytes");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return storage->_abi_WriteBlobAsync(key.data(), key.size(), data.GetRaw(), task.GetAddressOf(), error);
    });
    EXPECT_EQ(FailureOf(task), "");
    storage = StoragePtr();
    // The query uses the caller's names and would fail on a table made with the default ones. The
    // size column must hold 5, the length of "bytes".
    EXPECT_EQ(ZrTesting::RunSqliteCli(path, "SELECT objkey, objsize, payload FROM blobs;").output, "p/1|5|bytes\n");
}

TEST(ObjectStorageSqlite, ZipEntriesBecomeObjectsUnderThePrefix) {
    ZrTesting::TempFolder folder;
    // Python's zipfile stores entries uncompressed by default, so a.txt is stored and sub/b.txt
    // deflated, which covers both ways of unpacking. The "bad" archive gets one more entry at the
    // end whose path climbs out of the target folder.
    const std::string script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a.txt', b'alpha')
    z.writestr('sub/b.txt', b'beta' * 1000, compress_type=zipfile.ZIP_DEFLATED)
    if sys.argv[2] == 'bad':
        z.writestr('../escape.txt', b'no')
)";
    for (const std::string kind : {"good", "bad"}) {
        const std::string archive = folder / (kind + ".zip");
        ASSERT_EQ(ZrTesting::RunPython(script, {archive, kind}).status, 0);
        std::ifstream input(archive, std::ios::binary);
        // The extra parentheses around the first argument keep the compiler from reading this line
        // as the declaration of a function.
        const std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        // Each round gets a new in-memory database, so the objects of the "good" archive cannot be
        // mistaken for those of the "bad" one.
        StorageCases cases(OpenSqlite(SharedMemoryPath()));
        Core::Ptr<Platform::Interfaces::IStream> zip = DataTests::MakeStream(bytes);
        const std::string error = ErrorCodeOf([&](Core::IErrorCode** e) {
            return ZRData_ExtractZipToObjectStorage(zip.GetRaw(), &cases.Storage(), "data//", nullptr, e);
        });
        // The prefix was "data//" but the key is "data/a.txt": slashes at the end of the prefix
        // shrink to one. Both reads must work for the "bad" archive too.
        EXPECT_EQ(cases.Read("data/a.txt"), "alpha");
        EXPECT_EQ(cases.Read("data/sub/b.txt").size(), 4000u);
        if (kind == "good") {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error, "");
            // The entry with the climbing path is refused with an error, while the two entries
            // before it remain. Extraction is therefore not undone as a whole, and a caller has to
            // expect objects after a failure.
            EXPECT_EQ(cases.List("", true).size(), 2u);
        }
    }
}

// googletest runs SetUpTestSuite once for the group, so its tests share one server database. The
// storage cases expect an empty table at their start, which holds as long as no other test here
// writes to the default one.
class ObjectStoragePostgres : public ZrTesting::PostgresSuite<> {
protected:
    static void SetUpTestSuite() { OpenDatabase("zr_data_storage"); }
    // Makes a new database object on each call, from the connection string of the shared server.
    static DatabasePtr Open() {
        DatabasePtr database;
        Core::Ptr<Data::Interfaces::ISecureString> text = Secure(Server->ConnectionString());
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRData_OpenPostgresDatabase("pg", text.GetRaw(), database.GetAddressOf(), error);
        });
        return database;
    }
};

TEST_F(ObjectStoragePostgres, StorageCases) {
    StorageCases cases(Open());
    cases.RunAll();
    cases.Release();
    // The names are quoted because PostgreSQL turns unquoted ones into lower case and would not
    // find "Key".
    EXPECT_EQ(Server->Query("SELECT \"Key\", \"Size\", length(\"Data\") FROM __objectstorage WHERE \"Key\" = "
                            "'photos/x';"),
              "photos/x|8|8\n");
    // The content is stored as bytes, so convert_from is needed to show it as text. The "C"
    // collation sorts by byte value; the server's own locale could order the percent signs
    // differently.
    EXPECT_EQ(Server->Query("SELECT \"Key\", convert_from(\"Data\", 'UTF8') FROM __objectstorage WHERE \"Key\" IN "
                            "('p', 'p%', '%p%') ORDER BY \"Key\" COLLATE \"C\";"),
              "%p%|object %p%\np|object p\np%|object p%\n");
}

TEST_F(ObjectStoragePostgres, StatementsRunOnTheServer) {
    DatabasePtr database = Open();
    Core::Ptr<Data::Interfaces::IVariantPairList> statements;
    Data_CreateVariantPairList(statements.GetAddressOf(), nullptr);
    // The cast with two colons is PostgreSQL syntax that SQLite would reject, so its success shows
    // where the statement ran. The third pair has an empty name and follows a failing statement,
    // which must not stop it.
    for (const auto& [sql, name] : std::vector<std::pair<std::string, std::string>>{
             {"SELECT 1 AS a, 'x'::text AS b", "R"}, {"SELEC x", "X"}, {"SELECT 2", ""}}) {
        const Data::Variant first = Data::Variant::FromString(sql);
        const Data::Variant second = Data::Variant::FromString(name);
        statements->Add(&first, &second, nullptr);
    }
    Core::Ptr<Data::Interfaces::IArray> blob;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_ExecuteStatements(database.GetRaw(), statements.GetRaw(), blob.GetAddressOf(), error);
    });
    ZrTesting::TempFolder folder;
    const std::string path = WriteFile(folder, "pg.db", blob);
    // The results come back as an SQLite file although the server is PostgreSQL. The third
    // statement is recorded as successful with an empty name, hence the line ending in a bar, and
    // "1|x" is the row the server computed for R.
    EXPECT_EQ(ZrTesting::RunSqliteCli(path, "SELECT \"Index\", Succeeded, Name FROM __RESULTSTATUS ORDER BY 1; "
                                            "SELECT a, b FROM R;")
                  .output,
              "0|1|R\n1|0|X\n2|1|\n1|x\n");
}

} // namespace
