/*
 * Runs the remote storage controller against a live local service and a cache folder on disk. The
 * service is started once for the suite, while SetUp rebuilds the served files, the client and the
 * controller before each test and then clears the request log. The tests put different texts in
 * cache and service, call the raw interface, and judge by the returned data, by what lands in the
 * cache and by which requests the service saw. Calls report success as a bool and can explain a
 * failure through an error object, whose text ErrorText extracts.
 */
#include "Storage/StorageControllers.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <Data/Properties.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IFileMetadata.h>
#include <Platform/Streams/MultiFileStream.h>
#include <Platform/Streams/Stream.h>
#include <ZR/Core/Exports.h>
#include <ZrTesting/DdaTestSupport.h>
#include <ZrTesting/StorageServer.h>
#include <ZrTesting/TempFolder.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ZR::Storage::impl::ToStringList;

// Yields an empty string when there is no error, so it can be streamed into an assertion whatever
// the outcome.
std::string ErrorText(const Core::Ptr<Core::IErrorCode>& error) {
    return error.IsEmpty() ? std::string() : std::string(error->GetMessage(), error->GetLength());
}

// Creates missing parent folders, so tests can write nested paths straight away.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the caller goes on. Binary mode keeps line ends unchanged.
    std::ofstream(path, std::ios::binary) << text;
}

// A file that does not exist reads as an empty string, so comparing with a nonempty text also
// proves that the file is there.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream read in pieces to its end.
std::string ReadAll(const Core::Ptr<Platform::Interfaces::IStream>& stream) {
    std::string all;
    char buffer[4096];
    // A read may deliver fewer bytes than the buffer holds, so got decides how much is appended,
    // and 0 ends the loop. The wrapper is made anew on each pass; the position has to live in the
    // underlying stream.
    for (std::uint64_t got; (got = Platform::IO::Stream(stream).Read(buffer, sizeof buffer)) > 0;)
        all.append(buffer, got);
    return all;
}

// In a merged listing, a Null cell means that this side, cache or service, has no such value for
// the path.
bool IsNull(const Data::Variant& value) {
    return Data::Structures::TypeOf(value) == static_cast<std::uint16_t>(Data::Structures::ValueType::Null);
}

// Service and folder belong to the suite; cache, client and controller belong to the single test.
// If the service does not start, s_server stays null and SetUp fails each test with a message
// before anything dereferences it.
class RemoteStorageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder must exist first, because the server is given its path.
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        s_server = std::make_unique<ZrTesting::StorageServer>(ZR_STORAGE_SERVER_SCRIPT, s_folder->Path());
        if (!s_server->Start())
            s_server.reset();
    }
    static void TearDownTestSuite() {
        // Reverse order of the setup: the server goes before the folder it works in.
        s_server.reset();
        s_folder.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(s_server) << "the stand-in service did not start (/usr/bin/python3)";
        // The served folder is shared by the suite, so what an earlier test added, such as the
        // folder d, is wiped first. The writes that follow create the tree again.
        fs::remove_all(s_server->Files());
        WriteText(s_server->Files() / "a/x.txt", "remote x");
        WriteText(s_server->Files() / "a/sub/y.txt", "remote y");
        WriteText(s_server->Files() / "top.txt", "top");
        // The client is given the same key further down; the two must agree.
        s_server->Configure(R"({"apiKey": "k"})");
        const Data::String address(s_server->Address());
        Core::Ptr<Core::IErrorCode> error;
        ASSERT_TRUE(
            ZRCore_CreateHttpStorageClientInstance(address.GetRaw(), m_client.GetAddressOf(), error.GetAddressOf()));
        m_client->_abi_SetApiKey(DdaTests::MakeKey("k").GetRaw(), nullptr);
        ASSERT_TRUE(ZRCore_CreateRemoteStorageController(m_client.GetRaw(), m_cache.Path().c_str(),
                                                         m_storage.GetAddressOf(), error.GetAddressOf()))
            << ErrorText(error);
        // Tests that inspect the log then see only requests made by their own body.
        s_server->ClearRequests();
    }

    // Writes the option as the 32-bit integer 1 or 0, not as a bool. This relies on
    // _abi_GetOptions handing out the controller's live options, since nothing is written back.
    void SetOption(const char* name, bool value) {
        Core::Ptr<Data::Interfaces::IProperties> options;
        ASSERT_TRUE(m_storage->_abi_GetOptions(options.GetAddressOf(), nullptr));
        Data::Properties(options).SetValue(name, Data::Variant(static_cast<std::int32_t>(value ? 1 : 0)));
    }

    // Lists a path and returns its rows keyed by SLR_PATH. Two rows with the same path would
    // collapse into one entry, and a failed listing records a failure and returns an empty map
    // when no table was given.
    std::map<std::string, std::vector<Data::Variant>> ListRows(const char* path, bool dirs, bool recursive) {
        Core::Ptr<Data::Interfaces::ITable> table;
        Core::Ptr<Core::IErrorCode> error;
        std::map<std::string, std::vector<Data::Variant>> rows;
        EXPECT_TRUE(m_storage->_abi_List(path, dirs, recursive, false, table.GetAddressOf(), error.GetAddressOf()))
            << ErrorText(error);
        if (table.IsEmpty())
            return rows;
        EXPECT_EQ(table->GetColumnCount(), 6);
        for (std::int64_t r = 0; r < table->GetRowCount(); ++r) {
            std::vector<Data::Variant> cells;
            // This order fixes the indices the tests use: 0 path, 1 directory flag, 2 and 3 local
            // time and size, 4 and 5 the service's time and size. Columns are looked up by name,
            // so their order in the table does not matter.
            for (const char* name : {"SLR_PATH", "SLR_IS_DIR", "SLR_MODIFIED", "SLR_SIZE", "SLR_RS_REMOTE_MODIFIED",
                                     "SLR_RS_REMOTE_SIZE"}) {
                Data::Variant value;
                table->GetValue(r, table->GetColumn(name, nullptr), &value, nullptr);
                cells.push_back(value);
            }
            rows[Data::String::ToStdString(cells[0].ToStringInterface().GetRaw())] = cells;
        }
        return rows;
    }

    static inline std::unique_ptr<ZrTesting::TempFolder> s_folder;
    static inline std::unique_ptr<ZrTesting::StorageServer> s_server;
    // gtest builds a new fixture object for each test, so the cache starts out empty. Members are
    // destroyed in reverse order, which releases the controller and client handles before the
    // folder goes.
    ZrTesting::TempFolder m_cache;
    Core::Ptr<ZR::Interfaces::IStorageServices> m_client;
    Core::Ptr<ZR::Interfaces::IStorage> m_storage;
};

TEST_F(RemoteStorageTest, FactoryChecks) {
    EXPECT_EQ(m_storage->_abi_GetStorageType(), 1);
    Core::Ptr<ZR::Interfaces::IStorage> storage;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(ZRCore_CreateRemoteStorageController(nullptr, m_cache.Path().c_str(), storage.GetAddressOf(),
                                                      error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "Storage cannot initialize from a null storage service");
    // Drops the first error so that the next text can only come from the second call.
    error = nullptr;
    EXPECT_FALSE(
        ZRCore_CreateRemoteStorageController(m_client.GetRaw(), nullptr, storage.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "Pointer of char must not be null!");
    // Neither refused call may leave an object in the out handle.
    EXPECT_TRUE(storage.IsEmpty());
}

TEST_F(RemoteStorageTest, MergedListingOfCacheAndService) {
    WriteText(m_cache.Path() / "a/x.txt", "cached");
    WriteText(m_cache.Path() / "a/only.txt", "c");
    // Three rows are expected: x.txt from both sides, only.txt from the cache and the folder sub
    // from the service. Paths are relative to the listed folder, and without recursion sub/y.txt
    // does not appear.
    auto rows = ListRows("a", true, false);
    ASSERT_EQ(rows.size(), 3u);
    // x.txt on both sides: all four cells set.
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(IsNull(rows["x.txt"][i])) << i;
    EXPECT_TRUE(IsNull(rows["only.txt"][4]) && IsNull(rows["only.txt"][5]));
    EXPECT_FALSE(IsNull(rows["only.txt"][3]));
    EXPECT_TRUE(IsNull(rows["sub"][2]) && IsNull(rows["sub"][3]));
    // Listing a remote folder must not create it in the cache.
    EXPECT_FALSE(fs::exists(m_cache.Path() / "a/sub"));

    // The cache now has a file where the service has a folder. The listing cannot merge the two
    // into one row and fails as a whole.
    WriteText(m_cache.Path() / "a/sub", "a file here");
    Core::Ptr<Data::Interfaces::ITable> table;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(m_storage->_abi_List("a", true, false, false, table.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error),
              "Cached path '" + (m_cache.Path() / "a/sub").string() + "' is not of the same type as remote path");
}

TEST_F(RemoteStorageTest, ListingHoldsTheClientLock) {
    // The client's mutex reports a second lock by its owner: a listing made while this
    // thread holds it fails instead of running unlocked.
    m_client->Lock();
    Core::Ptr<Data::Interfaces::ITable> table;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(m_storage->_abi_List("a", true, false, false, table.GetAddressOf(), error.GetAddressOf()));
    m_client->Unlock();
    // No request was sent, so the lock is taken before the service is contacted.
    EXPECT_TRUE(s_server->Requests().empty());
    EXPECT_TRUE(m_storage->_abi_List("a", true, false, false, table.GetAddressOf(), nullptr));
    // Succeeds only if the listing gave the lock back; the Unlock that follows balances this
    // TryLock.
    EXPECT_TRUE(m_client->TryLock());
    m_client->Unlock();
}

TEST_F(RemoteStorageTest, ExistsAnswersFromTheCacheFirst) {
    WriteText(m_cache.Path() / "cached.txt", "c");
    EXPECT_TRUE(m_storage->_abi_Exists("cached.txt", nullptr));
    EXPECT_TRUE(s_server->Requests().empty());
    EXPECT_TRUE(m_storage->_abi_Exists("a/x.txt", nullptr));
    // The parent folder is missing on the service as well, and the answer is still a plain false.
    EXPECT_FALSE(m_storage->_abi_Exists("nowhere/x.txt", nullptr));
}

TEST_F(RemoteStorageTest, GetLocalFilesFillsTheCacheOnce) {
    // Returns the number of entries, or 99 when the call fails, a value none of these requests
    // could reach. The failure text is overwritten on success too and is then empty.
    const auto get = [&](std::vector<std::string> paths, bool fetch, bool skip, std::string* failure = nullptr) {
        Core::Ptr<Data::Interfaces::IObjectList> out;
        Core::Ptr<Core::IErrorCode> error;
        const bool done = m_storage->_abi_GetLocalFiles(ToStringList(paths).GetRaw(), fetch, skip, out.GetAddressOf(),
                                                        error.GetAddressOf());
        if (failure != nullptr)
            *failure = ErrorText(error);
        return done ? out->GetCount() : std::size_t(99);
    };
    EXPECT_EQ(get({"a/x.txt", "top.txt"}, false, false), 2u);
    EXPECT_EQ(ReadText(m_cache.Path() / "a/x.txt"), "remote x");
    s_server->ClearRequests();
    EXPECT_EQ(get({"a/x.txt"}, false, false), 1u);
    // A second request for a cached file may still ask the service something, but it must not
    // download the content again.
    for (const auto& request : s_server->Requests())
        EXPECT_EQ(request.Path.find("/download"), std::string::npos) << request.Path;

    // Without fetch a folder is only created in the cache, empty. With fetch its files follow,
    // even though the folder already exists by then. The count stays 1 either way: it counts
    // requested paths, not files.
    EXPECT_EQ(get({"a/sub"}, false, false), 1u);
    EXPECT_TRUE(fs::is_directory(m_cache.Path() / "a/sub"));
    EXPECT_FALSE(fs::exists(m_cache.Path() / "a/sub/y.txt"));
    EXPECT_EQ(get({"a/sub"}, true, false), 1u);
    EXPECT_EQ(ReadText(m_cache.Path() / "a/sub/y.txt"), "remote y");

    std::string failure;
    EXPECT_EQ(get({"missing.txt"}, false, false, &failure), 99u);
    EXPECT_EQ(failure, "The path 'missing.txt' is missing from cache and from the remote server!");
    // With skip set, a path missing on both sides is left out of the result instead of failing the
    // call.
    EXPECT_EQ(get({"missing.txt"}, false, true), 0u);
    // A file in the cache against a folder of the same name on the service is an error, not a
    // reason to replace either.
    WriteText(m_cache.Path() / "d", "file");
    fs::create_directories(s_server->Files() / "d");
    EXPECT_EQ(get({"d"}, false, false, &failure), 99u);
    EXPECT_EQ(failure, "Path type mismatch for 'd'");
}

TEST_F(RemoteStorageTest, OpenFilesWithAndWithoutCaching) {
    SetOption("EnableCaching", false);
    Core::Ptr<Data::Interfaces::IObjectList> streams;
    ASSERT_TRUE(m_storage->_abi_OpenFiles(ToStringList({"a/x.txt"}).GetRaw(), streams.GetAddressOf()));
    ASSERT_EQ(streams->GetCount(), 1u);
    // With caching off the file is opened without leaving anything in the cache folder.
    EXPECT_TRUE(fs::is_empty(m_cache.Path()));
    SetOption("EnableCaching", true);
    streams = nullptr;
    ASSERT_TRUE(m_storage->_abi_OpenFiles(ToStringList({"a/x.txt"}).GetRaw(), streams.GetAddressOf()));
    EXPECT_EQ(ReadText(m_cache.Path() / "a/x.txt"), "remote x");
}

TEST_F(RemoteStorageTest, ExportThroughTheCacheAndDirectly) {
    const ZrTesting::TempFolder out;
    Core::Ptr<Core::IErrorCode> error;
    // With the fourth argument false, the folder a is recreated below the target together with its
    // subfolder.
    ASSERT_TRUE(m_storage->_abi_ExportFiles(ToStringList({"top.txt", "a"}).GetRaw(), (out / "cached").c_str(), true,
                                            false, error.GetAddressOf()))
        << ErrorText(error);
    EXPECT_EQ(ReadText(out.Path() / "cached/top.txt"), "top");
    EXPECT_EQ(ReadText(out.Path() / "cached/a/sub/y.txt"), "remote y");
    SetOption("EnableCaching", false);
    ASSERT_TRUE(m_storage->_abi_ExportFiles(ToStringList({"a"}).GetRaw(), (out / "direct").c_str(), true, true,
                                            error.GetAddressOf()))
        << ErrorText(error);
    // With the fourth argument true the folders are dropped: a/sub/y.txt lands directly in the
    // target as y.txt.
    EXPECT_EQ(ReadText(out.Path() / "direct/y.txt"), "remote y");
    // A path that its parent listing lacks ends the export with a message.
    EXPECT_FALSE(m_storage->_abi_ExportFiles(ToStringList({"a/none.txt"}).GetRaw(), (out / "m").c_str(), false, false,
                                             error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "The path 'a/none.txt' is missing from cache and from the remote server!");
}

TEST_F(RemoteStorageTest, StreamTakesEachFileOnceInPriorityOrder) {
    // The same path holds different texts in cache and service, so the content of the stream
    // reveals which side was used. top.txt exists on the service only.
    WriteText(m_cache.Path() / "a/x.txt", "cached x");
    for (const bool local : {true, false}) {
        SetOption("PrioritizeLocal", local);
        Core::Ptr<Data::Interfaces::IObjectList> metadata;
        Core::Ptr<Platform::Interfaces::IStream> stream;
        Core::Ptr<Core::IErrorCode> error;
        ASSERT_TRUE(m_storage->_abi_OpenFilesAsStream(ToStringList({"a/x.txt", "top.txt"}).GetRaw(), false,
                                                      metadata.GetAddressOf(), stream.GetAddressOf(),
                                                      error.GetAddressOf()))
            << ErrorText(error);
        // a/x.txt is present on both sides but must be counted once.
        ASSERT_EQ(metadata->GetCount(), 2u);
        auto* first = dynamic_cast<Platform::Interfaces::IFileMetadata*>(metadata->GetAt(0));
        auto* second = dynamic_cast<Platform::Interfaces::IFileMetadata*>(metadata->GetAt(1));
        // The cached file's metadata comes first; the service's come in listing order.
        if (local) {
            EXPECT_STREQ(first->GetPath(), "/a/x.txt");
        }
        // Compared as a set, because the order is not fixed when the service has priority.
        // Metadata paths begin with a slash although the requested ones do not.
        EXPECT_EQ(std::set<std::string>({first->GetPath(), second->GetPath()}),
                  (std::set<std::string>{"/a/x.txt", "/top.txt"}));
        // 64 characters is the length of a SHA-256 in hexadecimal.
        EXPECT_EQ(std::string(second->GetSha2()).size(), 64u);
        // Both halves read back through the batch reader.
        const std::string all = ReadAll(stream);
        // Searching the raw bytes works because file contents appear unchanged inside the
        // serialized stream.
        EXPECT_NE(all.find(local ? "cached x" : "remote x"), std::string::npos);
        EXPECT_EQ(all.find(local ? "remote x" : "cached x"), std::string::npos);
        EXPECT_NE(all.find("top"), std::string::npos);
        // Each half is one serialized batch: both read back through the batch reader.
        Core::Ptr<Data::Interfaces::IArray> bytes;
        ASSERT_TRUE(Data_CreateArray(bytes.GetAddressOf()));
        bytes->Append(all.data(), all.size());
        Core::Ptr<Data::Interfaces::IObjectList> files;
        EXPECT_TRUE(Platform::IO::DeserializeFiles(bytes.GetRaw(), files.GetAddressOf(), error.GetAddressOf()))
            << ErrorText(error);
        // The EXPECT above does not stop the test, so the handle is checked before it is used.
        ASSERT_FALSE(files.IsEmpty());
        EXPECT_EQ(files->GetCount(), 2u);
    }
    SetOption("IgnoreSha", true);
    // The loop's last pass left this option false, so it has to be set again.
    SetOption("PrioritizeLocal", true);
    s_server->ClearRequests();
    Core::Ptr<Data::Interfaces::IObjectList> metadata;
    Core::Ptr<Platform::Interfaces::IStream> stream;
    ASSERT_TRUE(m_storage->_abi_OpenFilesAsStream(ToStringList({"top.txt"}).GetRaw(), false, metadata.GetAddressOf(),
                                                  stream.GetAddressOf(), nullptr));
    // With IgnoreSha the hash field is an empty text, and the loop below checks that the service
    // was not asked for one either.
    EXPECT_STREQ(dynamic_cast<Platform::Interfaces::IFileMetadata*>(metadata->GetAt(0))->GetSha2(), "");
    for (const auto& request : s_server->Requests())
        EXPECT_EQ(request.Path.find("/hash"), std::string::npos);
}

} // namespace
