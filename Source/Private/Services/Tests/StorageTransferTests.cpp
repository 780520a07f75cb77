// Uploads, downloads, folder synchronisation and file operations of the storage client
// against the stand-in service, started once for the suite on 127.0.0.1.
#include "Storage/HttpStorageClientImpl.h"

#include <ZrTesting/DdaTestSupport.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Data/Interfaces/IString.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Platform/File.h>
#include <Platform/Interfaces/IObjectStorage.h>
#include <Platform/Streams/Stream.h>
#include <Platform/Threading/AsyncTask.h>
#include <ZR/Core/Exports.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/StorageServer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ZR::Api::Services::SyncFileComparison;
using Impl = ZR::Network::impl::HttpStorageClientImpl;

// A missing file reads as an empty string, because the failed stream is at its end at once. Where
// absence matters, the tests ask fs::exists or compare whole trees.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Existing content is replaced and the modification time becomes the current one, so a call to
// SetMTime has to come after the write.
void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Milliseconds since 1970 of a file's last write.
std::int64_t MTime(const fs::path& path) {
    // Zeroed first, so a path that cannot be read gives time 0 instead of an undefined value.
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Anything finer than a millisecond is cut off: 5 s and 123456789 ns give 5123.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// Splits the value into seconds and nanoseconds: 1700000000123 becomes 1700000000 s and 123000000
// ns. Times before 1970 are not supported, since the remainder would be negative. The access time
// is set to the same value.
void SetMTime(const fs::path& path, std::int64_t milliseconds) {
    struct timespec times[2];
    times[0].tv_sec = milliseconds / 1000;
    times[0].tv_nsec = (milliseconds % 1000) * 1000000;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Relative path -> (content, modification in ms) of every file under the folder.
std::map<std::string, std::pair<std::string, std::int64_t>> Tree(const fs::path& root) {
    std::map<std::string, std::pair<std::string, std::int64_t>> files;
    // The directory iterator would throw on a missing folder. Returning an empty map makes a
    // missing folder equal to one without files, and empty subfolders leave no trace either.
    if (!fs::exists(root))
        return files;
    // Keys are relative with forward slashes, so trees under different roots can be compared
    // directly, times included.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).generic_string()] = {ReadFile(entry.path()),
                                                                             MTime(entry.path())};
    return files;
}

// Names are compared exactly, case included, and the first match wins. The fallback text differs
// from an empty value, so a header sent empty is not taken for a missing one.
std::string Header(const ZrTesting::LoggedRequest& request, const std::string& name) {
    for (const auto& [key, value] : request.Headers)
        if (key == name)
            return value;
    return "<absent>";
}

// Keeps the order and any duplicates of the given paths. A failed creation is recorded with
// EXPECT_TRUE because ASSERT cannot be used in a function that returns a value.
Core::Ptr<Data::Interfaces::IObjectList> PathList(const std::vector<std::string>& paths) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    EXPECT_TRUE(Data_CreateObjectList(list.GetAddressOf()));
    for (const std::string& path : paths) {
        const Data::String text(path);
        list->Add(text.GetRaw());
    }
    return list;
}

// One service process and one temporary folder are shared by the suite. SetUp empties the
// service's files, its request log and the test's local folder and makes a new client, so no test
// depends on what an earlier one left. Tests must therefore do their own configuring inside the
// body.
class StorageTransferTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        s_server = std::make_unique<ZrTesting::StorageServer>(ZR_STORAGE_SERVER_SCRIPT, s_folder->Path() / "server");
        fs::create_directories(s_folder->Path() / "server");
        // A failed start only empties the pointer. SetUp then fails each test with a clear message
        // instead of dereferencing it.
        if (!s_server->Start())
            s_server.reset();
    }
    static void TearDownTestSuite() {
        // The service goes first, because its files live inside the temporary folder that is
        // removed next.
        s_server.reset();
        s_folder.reset();
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps googletest from running the test body, so the body may
        // use the service unchecked.
        ASSERT_TRUE(s_server) << "the stand-in service did not start (/usr/bin/python3)";
        fs::remove_all(s_server->Files());
        fs::create_directories(s_server->Files());
        // Each test gets a folder named after itself. It is removed before it is created, so a
        // repeated run starts empty too.
        m_local = s_folder->Path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_local);
        fs::create_directories(m_local);
        // The key must match the one handed to the client below. The log is cleared after this, so
        // the requests a test reads are its own.
        s_server->Configure(R"({"apiKey": "s3cret"})");
        s_server->ClearRequests();
        // A new client per test also means that settings such as the chunked transfer threshold
        // end with the test that changed them.
        m_client = Core::MakeObject<Impl>(s_server->Address());
        m_client->_abi_SetApiKey(DdaTests::MakeKey("s3cret").GetRaw(), nullptr);
    }

    // Matches the start of the path, query included. "upload" finds uploads with any comparison,
    // while a tail that spells out a query narrows the result to it. The order is that of the
    // request log.
    std::vector<ZrTesting::LoggedRequest> RequestsTo(const std::string& tail) const {
        std::vector<ZrTesting::LoggedRequest> found;
        for (const auto& request : s_server->Requests())
            if (request.Path.rfind("/services/storage/" + tail, 0) == 0)
                found.push_back(request);
        return found;
    }

    // Copies the text into a std::string, so comparisons work on the content.
    static std::string Message(const Core::ErrorCode& error) { return std::string(error.GetMessage()); }

    inline static std::unique_ptr<ZrTesting::TempFolder> s_folder;
    inline static std::unique_ptr<ZrTesting::StorageServer> s_server;
    fs::path m_local;
    Core::Ptr<Impl> m_client;
};

// Sends a tree up and brings it back into a new folder, comparing content and times at both ends.
// The files cover text, binary data and an empty file, at three depths.
TEST_F(StorageTransferTest, FolderUploadedAndDownloadedEqualsTheSource) {
    WriteFile(m_local / "up/a.txt", "alpha");
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end. It is three control bytes plus the six letters of "binary", nine in all.
    WriteFile(m_local / "up/sub/b.bin", std::string("\0\1\2binary", 9));
    WriteFile(m_local / "up/sub/deep/c.txt", "");
    // The times have a millisecond part, so a transfer that kept only whole seconds would fail the
    // tree comparison.
    SetMTime(m_local / "up/a.txt", 1700000000123);
    SetMTime(m_local / "up/sub/b.bin", 1600000000999);
    Core::ErrorCode error;
    ASSERT_TRUE(m_client->_abi_UploadFiles((m_local / "up").c_str(), "data", true, false, SyncFileComparison::Hash,
                                           error.GetAddressOf()))
        << Message(error);
    EXPECT_EQ(Tree(s_server->Files() / "data"), Tree(m_local / "up"));
    const auto uploads = RequestsTo("upload");
    // All three files travel in a single request.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Path, "/services/storage/upload?fileComparison=Hash");
    EXPECT_EQ(Header(uploads[0], "Content-Type"), "application/octet-stream");
    // A small container is sent with its length, not chunked.
    EXPECT_NE(Header(uploads[0], "Content-Length"), "<absent>");
    EXPECT_EQ(Header(uploads[0], "x-api-key"), "s3cret");

    // Back down into a new folder: the same files, to the millisecond, and no temporary folder.
    ASSERT_TRUE(m_client->_abi_DownloadFiles("data", (m_local / "down").c_str(), true, false,
                                             SyncFileComparison::TimeModified, error.GetAddressOf()))
        << Message(error);
    // The downloaded tree is compared with the source, not with the service's copy, so both
    // directions are covered.
    EXPECT_EQ(Tree(m_local / "down"), Tree(m_local / "up"));
    const auto downloads = RequestsTo("download");
    ASSERT_EQ(downloads.size(), 1u);
    // Comparison by time needs no hashes, and the query tells the service to leave them out.
    EXPECT_EQ(downloads[0].Path, "/services/storage/download?ignoreSha=True");
    for (const auto& entry : fs::directory_iterator(m_local / "down"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    // A second upload finds everything present and sends nothing.
    s_server->ClearRequests();
    // Replacing is switched on this time, yet nothing may be sent because the hashes are equal.
    ASSERT_TRUE(m_client->_abi_UploadFiles((m_local / "up").c_str(), "data", true, true, SyncFileComparison::Hash,
                                           error.GetAddressOf()))
        << Message(error);
    EXPECT_TRUE(RequestsTo("upload").empty());
}

// Uploads the same one-file container twice, with the threshold exactly at its length and then one
// byte below it.
TEST_F(StorageTransferTest, LargeContainersGoChunkedAboveTheThreshold) {
    WriteFile(m_local / "f.txt", "0123456789");
    Core::Ptr<Data::Interfaces::IVariantPairList> pairs;
    ASSERT_TRUE(Data_CreateVariantPairList(pairs.GetAddressOf(), nullptr));
    const Platform::IO::FileMetadata local =
        Platform::IO::CreateFileMetadataFromFile((m_local / "f.txt").c_str(), false);
    const Data::String name("f.txt");
    const Data::String sha2(local.GetSha2());
    // The remote path names a folder that does not exist yet, and the file is expected there at
    // the end.
    const Data::String remotePath("chunk/f.txt");
    Core::Ptr<Platform::Interfaces::IFileMetadata> described;
    ASSERT_TRUE(Platform::IO::CreateFileMetadata(name.GetRaw(), sha2.GetRaw(), remotePath.GetRaw(),
                                                 local.GetTimeModified().GetRaw(), local.GetSize(),
                                                 described.GetAddressOf(), nullptr));
    // Each pair describes one file: the key is the metadata the service sees, with the remote
    // path, and the value is the local path the bytes are read from.
    const Data::Variant first(described);
    const Data::Variant second = Data::Variant::FromString((m_local / "f.txt").string());
    ASSERT_TRUE(pairs->Add(&first, &second, nullptr));
    struct Case {
        // Added to the container's length to get the threshold, so 0 means equal and -1 means the
        // container is one byte too long.
        std::int64_t thresholdDelta;
        const char* header;
    };
    for (const Case& c : {Case{0, "Content-Length"}, Case{-1, "Transfer-Encoding"}}) {
        s_server->ClearRequests();
        // The container must exist before the threshold is set, because the threshold is derived
        // from its length.
        const Platform::IO::Stream container = Platform::IO::CreateMultiSerializedFileStream(pairs.GetRaw());
        m_client->SetChunkedTransferThreshold(container.GetLength() + c.thresholdDelta);
        m_client->UploadStream(container, SyncFileComparison::TimeModified);
        const auto uploads = RequestsTo("upload");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_NE(Header(uploads[0], c.header), "<absent>") << c.header;
        // Chunked transfer is used only above the threshold: a container of exactly that length
        // still goes with Content-Length.
        EXPECT_EQ(Header(uploads[0], "Transfer-Encoding") == "chunked", c.thresholdDelta < 0);
    }
    // Both passes store to the same remote file, and the modification time must arrive along with
    // the content.
    EXPECT_EQ(ReadFile(s_server->Files() / "chunk/f.txt"), "0123456789");
    EXPECT_EQ(MTime(s_server->Files() / "chunk/f.txt"), MTime(m_local / "f.txt"));
}

// Builds files whose content and JSON description together have an exact size, then checks which
// file went out in which request.
TEST_F(StorageTransferTest, BatchesKeepTheOrderOfTheLimit) {
    // Container sizes 600, 500 and 2000 against a limit of 1073: the first alone when the
    // second no longer fits, the third alone, then the second.
    Impl::UploadList files;
    for (const auto& [name, total] :
         std::vector<std::pair<std::string, std::uint64_t>>{{"one.txt", 600}, {"two.txt", 500}, {"three.txt", 2000}}) {
        WriteFile(m_local / name, "x");
        Platform::IO::FileMetadata probe = Platform::IO::CreateFileMetadataFromFile((m_local / name).c_str(), true);
        // The probe file holds one byte, so its size field has one digit. Subtracting 1 leaves the
        // length of the description without that digit.
        const std::uint64_t json = probe.GetJsonLength() - 1; // the size field grows by digits below
        std::uint64_t size = total - json;
        WriteFile(m_local / name, std::string(size, 'x'));
        probe = Platform::IO::CreateFileMetadataFromFile((m_local / name).c_str(), true);
        // The description now contains the digits of the real size. If it were 199 long without
        // them and the total 600, the first guess is 401, the description grows to 202, and the
        // content becomes 398. That has three digits as well, so 398 + 202 is 600.
        size = total - probe.GetJsonLength();
        WriteFile(m_local / name, std::string(size, 'x'));
        probe = Platform::IO::CreateFileMetadataFromFile((m_local / name).c_str(), true);
        // Confirms that the final rewrite did not change the number of digits; otherwise the sizes
        // the batching depends on would be off.
        ASSERT_EQ(probe.GetSize() + probe.GetJsonLength(), total);
        files.emplace_back(probe, Data::String((m_local / name).string()));
    }
    // The third file is larger than the limit by itself. It is sent alone, not refused.
    m_client->UploadInBatches(files, SyncFileComparison::TimeModified, 1073);
    const auto uploads = RequestsTo("upload");
    ASSERT_EQ(uploads.size(), 3u);
    const std::vector<std::string> expected{"one.txt", "three.txt", "two.txt"};
    for (std::size_t i = 0; i < 3; ++i) {
        // The descriptions are stored in the container as readable JSON, so a file can be
        // recognised by its name field in the request body.
        EXPECT_NE(uploads[i].Body.find("\"Name\":\"" + expected[i] + "\""), std::string::npos) << i;
        // The other two names must be absent, which proves that each request carries one file
        // only.
        for (const std::string& other : expected) {
            if (other == expected[i])
                continue;
            EXPECT_EQ(uploads[i].Body.find("\"Name\":\"" + other + "\""), std::string::npos) << i;
        }
    }
}

// Every case starts with one file on both sides with different content and one file on each side
// only. The strategy decides the shared file, and the one-sided files show whether any transfer
// took place.
TEST_F(StorageTransferTest, SyncFollowsTheConflictStrategy) {
    const fs::path remote = s_server->Files();
    struct Case {
        ConflictResolveStrategy strategy;
        SyncFileComparison comparison;
        // Modification time given to the local copy; the remote copy has the same time in all
        // cases.
        std::int64_t localTime;
        bool fails;
        const char* expectedLocal;
        const char* expectedRemote;
    };
    const std::int64_t remoteTime = 1700000000000;
    // KeepLocal is tried with an older local copy and KeepRemote with a newer one, so the winner
    // cannot be explained by age. The last case uses a value outside the enumeration: both copies
    // stay as they are, yet the call succeeds.
    const std::vector<Case> cases{
        {ConflictResolveStrategy::Manual, SyncFileComparison::TimeModified, remoteTime - 5000, true, "local", "remote"},
        {ConflictResolveStrategy::KeepLocal, SyncFileComparison::TimeModified, remoteTime - 5000, false, "local",
         "local"},
        {ConflictResolveStrategy::KeepRemote, SyncFileComparison::TimeModified, remoteTime + 5000, false, "remote",
         "remote"},
        {ConflictResolveStrategy::KeepNewer, SyncFileComparison::TimeModified, remoteTime - 1000, false, "remote",
         "remote"},
        // Equal times differ only by content: the local copy wins.
        {ConflictResolveStrategy::KeepNewer, SyncFileComparison::Hash, remoteTime, false, "local", "local"},
        {static_cast<ConflictResolveStrategy>(7), SyncFileComparison::TimeModified, remoteTime - 5000, false, "local",
         "remote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.strategy));
        // Both sides are rebuilt for each case, since the one before has already exchanged files.
        fs::remove_all(remote);
        fs::remove_all(m_local);
        WriteFile(remote / "both.txt", "remote");
        SetMTime(remote / "both.txt", remoteTime);
        WriteFile(remote / "dir/only-remote.txt", "r");
        WriteFile(m_local / "both.txt", "local");
        SetMTime(m_local / "both.txt", c.localTime);
        WriteFile(m_local / "sub/only-local.txt", "l");
        Core::ErrorCode error;
        const bool ok = m_client->_abi_SyncFolder(m_local.c_str(), c.strategy, c.comparison, error.GetAddressOf());
        EXPECT_EQ(ok, !c.fails) << Message(error);
        if (c.fails) {
            EXPECT_EQ(Message(error), "Some files are different on server. Manually resolve conflicts or select a "
                                      "different conflict resolve strategy");
            // The conflict stops the synchronisation before any transfer, so files without a
            // conflict stay where they were too.
            EXPECT_FALSE(fs::exists(remote / "sub/only-local.txt"));
            EXPECT_FALSE(fs::exists(m_local / "dir/only-remote.txt"));
        } else {
            // Files found on one side only are copied to the other, whatever the strategy does
            // with the shared one.
            EXPECT_EQ(ReadFile(remote / "sub/only-local.txt"), "l");
            EXPECT_EQ(ReadFile(m_local / "dir/only-remote.txt"), "r");
        }
        EXPECT_EQ(ReadFile(m_local / "both.txt"), c.expectedLocal);
        EXPECT_EQ(ReadFile(remote / "both.txt"), c.expectedRemote);
    }
    // Both sides equal by content: only the metadata query goes out.
    WriteFile(m_local / "both.txt", "remote");
    // After the last case the two sides differed only in both.txt, so the write above makes them
    // equal in content, though not in time. Comparison by hash must then find no conflict even
    // under Manual.
    s_server->ClearRequests();
    Core::ErrorCode error;
    ASSERT_TRUE(m_client->_abi_SyncFolder(m_local.c_str(), ConflictResolveStrategy::Manual, SyncFileComparison::Hash,
                                          error.GetAddressOf()))
        << Message(error);
    EXPECT_TRUE(RequestsTo("upload").empty());
    EXPECT_TRUE(RequestsTo("download").empty());
}

// The service is told to answer with a path of its own, so the client receives a name it did not
// ask for. The call must fail and nothing may appear at the place the name points to.
TEST_F(StorageTransferTest, ServerNeverPlacesFilesOutsideTheTarget) {
    WriteFile(s_server->Files() / "a.txt", "payload");
    // Three ways out of the target: up at once, an absolute path, and a path that enters a
    // subfolder and then climbs one level too many.
    for (const char* odd : {"../escape.txt", "/abs.txt", "x/../../escape.txt"}) {
        SCOPED_TRACE(odd);
        s_server->Configure(std::string(R"({"apiKey": "s3cret", "downloadPath": ")") + odd + "\"}");
        Core::ErrorCode error;
        EXPECT_FALSE(m_client->_abi_DownloadFiles("a.txt", (m_local / "in").c_str(), false, false,
                                                  SyncFileComparison::TimeModified, error.GetAddressOf()));
        // The target is the folder "in", so one step up from it is the test's own folder.
        EXPECT_FALSE(fs::exists(m_local / "escape.txt"));
        EXPECT_FALSE(fs::exists("/abs.txt"));
    }
    // A link on the way out of the target is refused too.
    s_server->Configure(R"({"apiKey": "s3cret", "downloadPath": "link/a.txt"})");
    fs::create_directories(m_local / "in" / "outside");
    fs::create_directories(m_local / "elsewhere");
    // The name link/a.txt looks as if it stays inside the target, but the link leads to the folder
    // elsewhere. Checking the text of the path alone would not notice this.
    fs::create_directory_symlink(m_local / "elsewhere", m_local / "in" / "link");
    Core::ErrorCode error;
    const auto list = PathList({"a.txt"});
    EXPECT_FALSE(
        m_client->_abi_DownloadToFolder(list.GetRaw(), (m_local / "in").c_str(), false, true, error.GetAddressOf()));
    EXPECT_FALSE(fs::exists(m_local / "elsewhere" / "a.txt"));
    // The refused download must also clear away its temporary folder, whose name begins with
    // .tmp_.
    for (const auto& entry : fs::directory_iterator(m_local / "in"))
        EXPECT_EQ(entry.path().filename().string().rfind(".tmp_", 0), std::string::npos);
}

// Takes one file through write, read and delete, then repeats the read and the delete on the
// missing file.
TEST_F(StorageTransferTest, FileOperationsFollowTheStatusRule) {
    Core::ErrorCode error;
    // 204 answers of PUT and DELETE are success.
    s_server->Configure(R"({"apiKey": "s3cret", "putDeleteStatus": 204})");
    const std::string text = "stored bytes";
    Core::Ptr<Data::Interfaces::IArray> bytes;
    ASSERT_TRUE(Data_CreateArray(bytes.GetAddressOf()));
    bytes->Assign(text.data(), 1, text.size());
    const Platform::IO::Stream content = Platform::IO::CreateArrayStream(bytes.GetRaw(), true, false);
    // The name contains a space, so it has to be escaped in the request and arrive on the
    // service's disk as a space again.
    EXPECT_TRUE(m_client->_abi_PutFileContent("d/x y.txt", content.GetInterface().GetRaw(), error.GetAddressOf()))
        << Message(error);
    // A status of 204 must not leave an error behind next to a true result.
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(ReadFile(s_server->Files() / "d/x y.txt"), text);

    Core::Ptr<Platform::Interfaces::IStream> read;
    ASSERT_TRUE(m_client->_abi_GetFileContent("d/x y.txt", read.GetAddressOf(), error.GetAddressOf()))
        << Message(error);
    const Core::Ptr<Data::Interfaces::IArray> got = Platform::IO::Stream(read).ReadAll();
    // The content is compared by pointer and size, as the array is raw bytes without a terminator.
    EXPECT_EQ(std::string(static_cast<const char*>(got->GetData()), got->GetSize()), text);

    EXPECT_TRUE(m_client->_abi_RemoveFile("d/x y.txt", error.GetAddressOf())) << Message(error);
    EXPECT_FALSE(fs::exists(s_server->Files() / "d/x y.txt"));

    // A failing status sets the error, and the operation that sets it returns false.
    Core::Ptr<Platform::Interfaces::IStream> missing;
    // The error is still empty after the successful calls above, so the code read below belongs to
    // this call.
    EXPECT_FALSE(m_client->_abi_GetFileContent("d/x y.txt", missing.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 404);
    EXPECT_EQ(Message(error), "File not found");
    // On failure the out pointer stays empty; a caller gets no stream that carries the error body.
    EXPECT_TRUE(missing.IsEmpty());
    // A separate error object, because the other already holds a 404 and could not show which call
    // set it.
    Core::ErrorCode removeError;
    EXPECT_FALSE(m_client->_abi_RemoveFile("d/x y.txt", removeError.GetAddressOf()));
    EXPECT_EQ(removeError.GetCode(), 404);
}

// Covers three levels of failure: a single path reported through the error, one entry inside a
// list of results, and a request that fails as a whole.
TEST_F(StorageTransferTest, DirectoryOperationsGiveOneResultPerPath) {
    Core::ErrorCode error;
    Core::Ptr<Data::Interfaces::IVariantPairList> made;
    ASSERT_TRUE(m_client->_abi_MakeDirectories(PathList({"n/one", "n/two"}).GetRaw(), made.GetAddressOf(),
                                               error.GetAddressOf()))
        << Message(error);
    ASSERT_EQ(made->GetCount(), 2u);
    EXPECT_TRUE(fs::is_directory(s_server->Files() / "n/one"));
    EXPECT_TRUE(fs::is_directory(s_server->Files() / "n/two"));
    // The paths are sent as one JSON array in the order given.
    EXPECT_EQ(RequestsTo("directories/create")[0].Body, R"(["n/one","n/two"])");

    // Not empty without recursive: status 3 for that path, carried in the error.
    Core::ErrorCode single;
    EXPECT_FALSE(m_client->_abi_DeleteDirectory("n", false, single.GetAddressOf()));
    // The request itself is answered; the code comes from the entry for this path and is not an
    // HTTP status.
    EXPECT_EQ(single.GetCode(), 3);
    EXPECT_EQ(Message(single), "Directory is not empty");
    Core::ErrorCode recursive;
    EXPECT_TRUE(m_client->_abi_DeleteDirectory("n", true, recursive.GetAddressOf())) << Message(recursive);
    EXPECT_FALSE(fs::exists(s_server->Files() / "n"));
    // The query is part of the searched tail, so the refused attempt without recursive is not
    // counted.
    EXPECT_EQ(RequestsTo("directories/remove?recursive=true").size(), 1u);

    // A canned answer: a missing path property, a failed path and a whole-request failure.
    s_server->Configure(R"({"answers": {"POST /services/storage/directories/create":
        {"status": 200, "body": "[{\"status\": 1}, {\"path\": \"p\", \"status\": 3, \"error\": \"locked\"}]"},
        "POST /services/storage/directories/remove?recursive=false": {"status": 500, "body": "broken"}}})");
    Core::Ptr<Data::Interfaces::IVariantPairList> canned;
    // The call returns true although one entry failed. Failures of single paths are reported in
    // the list, so callers have to look at each value.
    ASSERT_TRUE(m_client->_abi_MakeDirectories(PathList({"p"}).GetRaw(), canned.GetAddressOf(), error.GetAddressOf()));
    // One path was requested and two entries come back: the list follows the service's answer, not
    // the request.
    ASSERT_EQ(canned->GetCount(), 2u);
    Data::Variant key;
    Data::Variant value;
    ASSERT_TRUE(canned->GetAt(0, &key, &value, nullptr));
    // An entry without a path is kept under a fixed text as its key, so it does not disappear from
    // the results. Its status 1 counts as success and leaves no error code.
    EXPECT_EQ(key.GetString(), "Missing path property!");
    EXPECT_EQ(value.GetErrorCode(), nullptr);
    Data::Variant failedKey;
    Data::Variant failedValue;
    ASSERT_TRUE(canned->GetAt(1, &failedKey, &failedValue, nullptr));
    EXPECT_EQ(failedKey.GetString(), "p");
    // Must be fatal, since the following checks dereference the pointer.
    ASSERT_NE(failedValue.GetErrorCode(), nullptr);
    EXPECT_EQ(failedValue.GetErrorCode()->GetCode(), 3);
    EXPECT_EQ(Core::ErrorCode(Core::Ptr<Core::IErrorCode>(failedValue.GetErrorCode())).GetMessage(), "locked");
    Core::Ptr<Data::Interfaces::IVariantPairList> failed;
    Core::ErrorCode whole;
    // With HTTP status 500 there are no entries to read. The status becomes the error code, the
    // body becomes the message, and the list stays empty.
    EXPECT_FALSE(
        m_client->_abi_DeleteDirectories(PathList({"p"}).GetRaw(), failed.GetAddressOf(), false, whole.GetAddressOf()));
    EXPECT_EQ(whole.GetCode(), 500);
    EXPECT_EQ(Message(whole), "broken");
    EXPECT_TRUE(failed.IsEmpty());
}

} // namespace

namespace {

using Storage = Core::Ptr<Platform::Interfaces::IObjectStorage>;

// Returns an empty pointer when the client cannot be made. A caller who passes message gets the
// error text, or an empty string on success. A null key opens the client without one.
Storage OpenStorage(const std::string& address, const char* key, std::string* message = nullptr) {
    Storage storage;
    Core::ErrorCode error;
    const Data::String text(address);
    const Core::Ptr<Data::Interfaces::ISecureString> secret =
        key != nullptr ? DdaTests::MakeKey(key) : Core::Ptr<Data::Interfaces::ISecureString>();
    ZRCore_CreateObjectStorageClientInstance(text.GetRaw(), secret.GetRaw(), storage.GetAddressOf(),
                                             error.GetAddressOf());
    if (message != nullptr)
        *message = error ? std::string(error.GetMessage()) : "";
    return storage;
}

// Waits for the task; its result, or the failure text as a thrown error.
Data::Variant Finish(Platform::Interfaces::IAsyncTask* raw) {
    const Platform::Threading::AsyncTask task{Core::Ptr<Platform::Interfaces::IAsyncTask>::Adopt(raw)};
    // The continuations of the platform's HTTP tasks run on the waiting thread.
    task.WaitAlertable(true);
    // A task can fail in two ways: the task itself fails, or it completes with an error code as
    // its result. Both are turned into an exception, so the tests need to handle one form only.
    if (task.IsFailed())
        throw std::runtime_error(task.GetErrorMessage());
    Data::Variant result = task.GetResult();
    if (result.GetType() == Data::Structures::ValueType::ErrorCode && result.GetErrorCode() != nullptr)
        throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
    return result;
}

// Gives an empty string when the result is no array or the array has no data, which is what a read
// of length 0 relies on.
std::string Bytes(const Data::Variant& value) {
    auto* array = dynamic_cast<Data::Interfaces::IArray*>(value.GetObject());
    if (array == nullptr || array->GetData() == nullptr)
        return "";
    return std::string(static_cast<const char*>(array->GetData()), array->GetSize());
}

// (name, kind, size, time) of every entry of a path-entries container.
struct Entry {
    std::string Name;
    // In the expected values below, 3 stands for a file and 4 for a folder.
    int Kind;
    std::uint64_t Size;
    // Milliseconds since 1970, the same scale as MTime and SetMTime.
    std::int64_t Time;
    // Lets a whole entry be compared in one check.
    bool operator==(const Entry&) const = default;
};
// The container holds two blocks per entry, first the name and then a fixed record of 24 bytes. A
// value of another type yields no entries, so callers check the number before they index.
std::vector<Entry> Entries(const Data::Variant& value) {
    auto* container = dynamic_cast<Data::Interfaces::IArrayContainer*>(value.GetObject());
    std::vector<Entry> entries;
    // The test on i + 1 means that a name without its record at the end is left out and not read
    // past.
    for (std::size_t i = 0; container != nullptr && i + 1 < container->GetBlockCount(); i += 2) {
        const std::size_t nameSize = container->GetBlockSize(i, nullptr);
        const auto* name = static_cast<const char*>(container->GetBlockData(i, nullptr));
        EXPECT_EQ(container->GetBlockSize(i + 1, nullptr), 24u);
        const auto* record = static_cast<const unsigned char*>(container->GetBlockData(i + 1, nullptr));
        // Assembles a little-endian number from single bytes, starting with the highest, so
        // neither the host's byte order nor alignment matters. The bytes 24 and 0 give 0 * 256 +
        // 24 = 24.
        auto little = [&](int at, int bytes) {
            std::uint64_t value = 0;
            for (int b = bytes - 1; b >= 0; --b)
                value = value << 8 | record[at + b];
            return value;
        };
        // The record states its own size in its first two bytes, which must agree with the block
        // size checked above.
        EXPECT_EQ(little(0, 2), 24u);
        // Layout used here: the kind at byte 6, the time in bytes 8 to 15 and the size in bytes 16
        // to 23.
        entries.push_back(
            {std::string(name, nameSize), record[6], little(16, 8), static_cast<std::int64_t>(little(8, 8))});
    }
    return entries;
}

} // namespace

TEST_F(StorageTransferTest, ObjectStorageConstructionChecksItsArguments) {
    std::string message;
    // A scheme other than http or https is refused while the client is being made, so the caller
    // learns of it before the first operation.
    EXPECT_TRUE(OpenStorage("ftp://127.0.0.1/services/storage", "k", &message).IsEmpty());
    EXPECT_EQ(message, "Server must be http or https. Provided server: ftp://127.0.0.1/services/storage");
    Storage storage;
    Core::ErrorCode error;
    // A null address is reported by the type of the pointer, in the same form as a null key
    // further below.
    EXPECT_FALSE(
        ZRCore_CreateObjectStorageClientInstance(nullptr, nullptr, storage.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(Message(error), "Pointer of struct Data::Interfaces::IString must not be null!");
}

// Follows one object through write, read, partial read, information, listing and deletion. The
// steps build on each other: the object written first is the one deleted near the end, so their
// order matters.
TEST_F(StorageTransferTest, ObjectStorageReadsWritesListsAndDeletes) {
    Storage storage = OpenStorage(s_server->Address(), "s3cret");
    ASSERT_FALSE(storage.IsEmpty());
    s_server->Configure(R"({"apiKey": "s3cret", "putDeleteStatus": 204})");
    Core::Ptr<Data::Interfaces::IArray> blob;
    ASSERT_TRUE(Data_CreateArray(blob.GetAddressOf()));
    const std::string content = "0123456789";
    blob->Assign(content.data(), 1, content.size());
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::ErrorCode error;
    // The doubled slash is reduced to one, so the object is stored as obj/a b.bin.
    const std::string key = "obj//a b.bin";
    ASSERT_TRUE(
        storage->_abi_WriteBlobAsync(key.data(), key.size(), blob.GetRaw(), task.GetAddressOf(), error.GetAddressOf()))
        << Message(error);
    // Detach gives up this pointer's reference and Finish adopts it, so the task is released
    // exactly once.
    EXPECT_NO_THROW(Finish(task.Detach())) << "204 on a write is success";
    EXPECT_EQ(ReadFile(s_server->Files() / "obj/a b.bin"), content);

    // Starts an operation with its own task and error, then waits for the result. The caller's
    // lambda supplies only the call, so no state passes from one operation to the next.
    auto run = [&](auto call) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> started;
        Core::ErrorCode failure;
        EXPECT_TRUE(call(started.GetAddressOf(), failure.GetAddressOf())) << Message(failure);
        return Finish(started.Detach());
    };
    const std::string single = "obj/a b.bin";
    EXPECT_EQ(Bytes(run([&](auto out, auto err) {
                  return storage->_abi_ReadBlobAsync(single.data(), single.size(), out, err);
              })),
              content);
    struct Range {
        std::uint64_t offset, length;
        const char* expected;
    };
    // In the second round the service ignores the requested range and answers 200 with the whole
    // object. The client must then cut out the range itself and give the same bytes.
    for (const bool ignoreRange : {false, true}) {
        s_server->Configure(ignoreRange ? R"({"apiKey": "s3cret", "ignoreRange": true})" : R"({"apiKey": "s3cret"})");
        // Offset 8 with length 10 reaches past the end of the ten bytes, so only the two that
        // exist come back.
        for (const Range& r : {Range{2, 3, "234"}, Range{8, 10, "89"}, Range{0, 10, "0123456789"}}) {
            SCOPED_TRACE(std::to_string(r.offset) + (ignoreRange ? " answered 200" : ""));
            EXPECT_EQ(Bytes(run([&](auto out, auto err) {
                          return storage->_abi_ReadBlobRangeAsync(single.data(), single.size(), r.offset, r.length, out,
                                                                  err);
                      })),
                      r.expected);
        }
    }
    // Cleared so that the check after the empty read can show that no request was made for it.
    s_server->ClearRequests();
    EXPECT_EQ(Bytes(run([&](auto out, auto err) {
                  return storage->_abi_ReadBlobRangeAsync(single.data(), single.size(), 3, 0, out, err);
              })),
              "");
    EXPECT_TRUE(s_server->Requests().empty()) << "length 0 sends nothing";

    const auto info = Entries(run(
        [&](auto out, auto err) { return storage->_abi_GetObjectInfoAsync(single.data(), single.size(), out, err); }));
    ASSERT_EQ(info.size(), 1u);
    // Here the name is the full address with the space escaped, unlike the plain relative names of
    // a listing.
    EXPECT_EQ(info[0].Name, s_server->Address() + "/files/obj/a%20b.bin");
    EXPECT_EQ(info[0].Kind, 3);
    EXPECT_EQ(info[0].Size, 10u);
    // Each request has its own headers: the write's content type does not reach the HEAD.
    const auto heads = s_server->Requests();
    // Fatal, because back() on an empty log is undefined.
    ASSERT_FALSE(heads.empty());
    EXPECT_EQ(heads.back().Method, "HEAD");
    EXPECT_EQ(Header(heads.back(), "X-API-KEY"), "s3cret");
    EXPECT_EQ(Header(heads.back(), "Content-Type"), "<absent>");

    WriteFile(s_server->Files() / "obj/sub/c.txt", "abc");
    SetMTime(s_server->Files() / "obj/sub/c.txt", 1700000000123);
    const std::string folder = "obj";
    const auto listed = Entries(
        run([&](auto out, auto err) { return storage->_abi_ListAsync(folder.data(), folder.size(), true, out, err); }));
    // The folder obj/sub comes first, followed by the two files. The checks by index below rely on
    // this order.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].Name, "obj/sub");
    EXPECT_EQ(listed[0].Kind, 4);
    EXPECT_EQ(listed[1].Name, "obj/a b.bin");
    EXPECT_EQ(listed[1].Kind, 3);
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas.
    EXPECT_EQ((listed[2]), (Entry{"obj/sub/c.txt", 3, 3, 1700000000123}));

    s_server->Configure(R"({"apiKey": "s3cret", "putDeleteStatus": 204})");
    EXPECT_NO_THROW(run([&](auto out, auto err) {
        return storage->_abi_DeleteAsync(single.data(), single.size(), out, err);
    })) << "204 on a delete is success";
    EXPECT_FALSE(fs::exists(s_server->Files() / "obj/a b.bin"));
    // The object is already gone. The operation still starts, and the failure arrives with the
    // task's result, where Finish throws it.
    EXPECT_THROW(
        run([&](auto out, auto err) { return storage->_abi_DeleteAsync(single.data(), single.size(), out, err); }),
        std::runtime_error);

    // Keys never leave the files endpoint, and a null key names its type.
    const std::string escape = "../ls";
    Core::Ptr<Platform::Interfaces::IAsyncTask> refused;
    // A key that climbs out is refused by the call itself, so there is no task to wait for.
    EXPECT_FALSE(
        storage->_abi_ReadBlobAsync(escape.data(), escape.size(), refused.GetAddressOf(), error.GetAddressOf()));
    // A new error object, because the refusal above has already used the other one.
    Core::ErrorCode nullKey;
    EXPECT_FALSE(storage->_abi_ReadBlobAsync(nullptr, 0, refused.GetAddressOf(), nullKey.GetAddressOf()));
    EXPECT_EQ(Message(nullKey), "Pointer of char must not be null!");
}

// The second argument turns recursion on, and the third demands that the path exists. Folders are
// never part of the result, only the files in them.
TEST_F(StorageTransferTest, FindLocalFilesNamesFilesOnly) {
    WriteFile(m_local / "top.txt", "t");
    WriteFile(m_local / "sub/inner.txt", "i");
    auto sorted = [](std::vector<std::string> texts) {
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    const std::string root = m_local.string();
    EXPECT_EQ(sorted(m_client->FindLocalFiles(root, false, true)), (std::vector<std::string>{root + "/top.txt"}));
    // A trailing slash on the root must not lead to a doubled slash in the results.
    EXPECT_EQ(sorted(m_client->FindLocalFiles(root + "/", true, true)),
              (std::vector<std::string>{root + "/sub/inner.txt", root + "/top.txt"}));
    // A path that names a file gives just that file, even with recursion on.
    EXPECT_EQ(m_client->FindLocalFiles(root + "/top.txt", true, true), (std::vector<std::string>{root + "/top.txt"}));
    // Without the existence check a missing path is passed through unchanged.
    EXPECT_EQ(m_client->FindLocalFiles(root + "/missing.txt", true, false),
              (std::vector<std::string>{root + "/missing.txt"}));
    try {
        m_client->FindLocalFiles(root + "/missing.txt", true, true);
        // Reached only if nothing was thrown. It records a failure without throwing, so the
        // handler below does not mistake it for the expected error.
        ADD_FAILURE() << "a missing path must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Path " + root + "/missing.txt does not exists on the local filesystem");
    }
    try {
        // The existence check is off here, so the error can come only from the scheme.
        m_client->FindLocalFiles("ssh://host/data", true, false);
        ADD_FAILURE() << "the storage-service scheme must fail";
    } catch (const std::exception& e) {
        // Only the beginning of the message is compared; the whole text is shown if that differs.
        EXPECT_EQ(std::string(e.what()).rfind("Url must be local path: ssh://host/", 0), 0u) << e.what();
    }
}

// Starts with three files that only exist locally, one that is equal on both sides and one that is
// newer locally by two seconds. The two passes differ only in whether a changed file may be
// replaced.
TEST_F(StorageTransferTest, UploadFilesCountsAndLogsItsDecisions) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "same.txt", "changed.txt"})
        WriteFile(m_local / "src" / name, name);
    WriteFile(s_server->Files() / "dst/same.txt", "same.txt");
    WriteFile(s_server->Files() / "dst/changed.txt", "old");
    SetMTime(m_local / "src/same.txt", 1700000000000);
    SetMTime(s_server->Files() / "dst/same.txt", 1700000000000);
    SetMTime(m_local / "src/changed.txt", 1700000002000);
    SetMTime(s_server->Files() / "dst/changed.txt", 1700000000000);
    struct Case {
        bool replaceChanged;
        const char* summary;
        const char* changed;
    };
    // The second pass builds on the first. First 3 new files go up and 2 are skipped; then the new
    // files are present as well, so only changed.txt is sent and 4 are skipped. Swapping the cases
    // would change both counts.
    for (const Case& c : {Case{false, "Upload completed. Uploaded: 3, Skipped: 2", "old"},
                          Case{true, "Upload completed. Uploaded: 1, Skipped: 4", "changed.txt"}}) {
        SCOPED_TRACE(c.summary);
        // In place before the upload begins, because the summary is logged during the call.
        ZrTesting::LogCapture log;
        Core::ErrorCode error;
        ASSERT_TRUE(m_client->_abi_UploadFiles((m_local / "src").c_str(), "dst", true, c.replaceChanged,
                                               SyncFileComparison::TimeModified, error.GetAddressOf()))
            << Message(error);
        EXPECT_TRUE(ZrTesting::LogCapture::Has(Platform::Logger::LevelInfo, c.summary));
        EXPECT_EQ(ReadFile(s_server->Files() / "dst/changed.txt"), c.changed);
    }
    // Equality includes the times, so the uploaded copies must carry the local modification times.
    EXPECT_EQ(Tree(s_server->Files() / "dst"), Tree(m_local / "src"));

    // An empty folder asks the service nothing.
    fs::create_directories(m_local / "empty");
    s_server->ClearRequests();
    ZrTesting::LogCapture log;
    Core::ErrorCode error;
    ASSERT_TRUE(m_client->_abi_UploadFiles((m_local / "empty").c_str(), "dst", true, true,
                                           SyncFileComparison::TimeModified, error.GetAddressOf()));
    // Finding nothing to upload counts as success, and the only sign of it is the log line checked
    // next.
    EXPECT_TRUE(s_server->Requests().empty());
    EXPECT_TRUE(ZrTesting::LogCapture::Has(Platform::Logger::LevelInfo,
                                           "No files to upload were found in the local filesystem at " +
                                               (m_local / "empty").string()));
}

TEST_F(StorageTransferTest, DownloadFilesPlacesSingleFilesAndReplacesOlderCopies) {
    WriteFile(s_server->Files() / "docs/o/a.txt", "remote a");
    // The requested prefix docs/o occurs a second time inside this path. Removing it everywhere
    // would place the file at x/c.txt.
    WriteFile(s_server->Files() / "docs/o/x/docs/o/c.txt", "inner");
    SetMTime(s_server->Files() / "docs/o/a.txt", 1700000005000);
    Core::ErrorCode error;
    // A folder: the prefix goes only from the front.
    ASSERT_TRUE(m_client->_abi_DownloadFiles("docs/o", (m_local / "dl").c_str(), true, false,
                                             SyncFileComparison::TimeModified, error.GetAddressOf()))
        << Message(error);
    EXPECT_EQ(ReadFile(m_local / "dl/a.txt"), "remote a");
    EXPECT_EQ(ReadFile(m_local / "dl/x/docs/o/c.txt"), "inner");

    // One file into an existing folder lands under its name; an older local copy is replaced.
    WriteFile(m_local / "one/a.txt", "local a");
    // Five seconds older than the service's copy, so with replacing allowed the remote file has to
    // win.
    SetMTime(m_local / "one/a.txt", 1700000000000);
    ASSERT_TRUE(m_client->_abi_DownloadFiles("docs/o/a.txt", (m_local / "one").c_str(), false, true,
                                             SyncFileComparison::TimeModified, error.GetAddressOf()))
        << Message(error);
    EXPECT_EQ(ReadFile(m_local / "one/a.txt"), "remote a");
    // The replaced file takes over the remote time, so a later comparison by time finds both
    // copies equal.
    EXPECT_EQ(MTime(m_local / "one/a.txt"), 1700000005000);

    // One file onto an existing file that is newer: left alone.
    WriteFile(m_local / "file.txt", "newer local");
    // Later than the remote time. Replacing is allowed in the call below too, but it must not put
    // an older copy over a newer one.
    SetMTime(m_local / "file.txt", 1800000000000);
    ASSERT_TRUE(m_client->_abi_DownloadFiles("docs/o/a.txt", (m_local / "file.txt").c_str(), false, true,
                                             SyncFileComparison::TimeModified, error.GetAddressOf()))
        << Message(error);
    EXPECT_EQ(ReadFile(m_local / "file.txt"), "newer local");
}

// Moves the same two files in every form the interface offers: into memory, as a raw container,
// back up from an array and into a folder.
TEST_F(StorageTransferTest, InterfaceTransfersOfContainers) {
    WriteFile(s_server->Files() / "p/one.txt", "first");
    WriteFile(s_server->Files() / "q/two.txt", "second");
    const auto paths = PathList({"p/one.txt", "q/two.txt"});
    Core::ErrorCode error;

    Core::Ptr<Data::Interfaces::IObjectList> files;
    ASSERT_TRUE(m_client->_abi_DownloadToMemory(paths.GetRaw(), files.GetAddressOf(), false, error.GetAddressOf()))
        << Message(error);
    ASSERT_EQ(files->GetCount(), 2u);
    // Taken by index: the second requested path must be the second file in the list.
    auto* second = dynamic_cast<Platform::Interfaces::IDeserializedFile*>(files->GetAt(1));
    ASSERT_NE(second, nullptr);
    Core::Ptr<Data::Interfaces::IArray> data;
    ASSERT_TRUE(second->GetData(data.GetAddressOf(), nullptr));
    EXPECT_EQ(std::string(static_cast<const char*>(data->GetData()), data->GetSize()), "second");

    // The raw container of a download, sent back up, stores the same files again.
    Core::Ptr<Platform::Interfaces::IStream> stream;
    ASSERT_TRUE(m_client->_abi_DownloadToStream(paths.GetRaw(), stream.GetAddressOf(), true, error.GetAddressOf()))
        << Message(error);
    const Core::Ptr<Data::Interfaces::IArray> container = Platform::IO::Stream(stream).ReadAll();
    // The service's files are removed, so what is found afterwards can only have come from the
    // upload.
    fs::remove_all(s_server->Files());
    ASSERT_TRUE(m_client->_abi_UploadArray(container.GetRaw(), SyncFileComparison::Hash, error.GetAddressOf()))
        << Message(error);
    EXPECT_EQ(ReadFile(s_server->Files() / "q/two.txt"), "second");

    // Flattened into a folder: every file directly under its name, no temporary folder left.
    ASSERT_TRUE(
        m_client->_abi_DownloadToFolder(paths.GetRaw(), (m_local / "flat").c_str(), true, false, error.GetAddressOf()))
        << Message(error);
    // The folder parts p and q are gone. The two files keep distinct names, so they do not clash
    // when flattened.
    EXPECT_EQ(Tree(m_local / "flat").size(), 2u);
    EXPECT_EQ(ReadFile(m_local / "flat/one.txt"), "first");
    EXPECT_EQ(ReadFile(m_local / "flat/two.txt"), "second");

    // Any status but 200 fails an upload.
    s_server->Configure(R"({"answers": {"POST /services/storage/upload?fileComparison=Hash": {"status": 409}}})");
    Core::ErrorCode conflict;
    EXPECT_FALSE(m_client->_abi_UploadArray(container.GetRaw(), SyncFileComparison::Hash, conflict.GetAddressOf()));
    // The answer has no body, so the message ends with the status and nothing is appended.
    EXPECT_EQ(Message(conflict), "Http returned status 409");
}

// Unlike the file operations, this call takes the path from the server's root, so the service's
// base path must be part of it.
TEST_F(StorageTransferTest, RandomAccessStreamAddressesTheServerPathAsGiven) {
    WriteFile(s_server->Files() / "r.bin", "0123456789");
    Core::Ptr<Platform::Interfaces::IStream> stream;
    Core::ErrorCode error;
    ASSERT_TRUE(m_client->_abi_OpenRandomAccessStream("/services/storage/files/r.bin", stream.GetAddressOf(),
                                                      error.GetAddressOf()))
        << Message(error);
    const Platform::IO::Stream reader(stream);
    EXPECT_EQ(reader.GetLength(), 10u);
    // Reading 4 bytes from position 6 ends exactly at the tenth byte, which covers the end of the
    // file without a short read.
    reader.SetPosition(6);
    char bytes[4] = {};
    EXPECT_EQ(reader.Read(bytes, 4), 4u);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    // Without the service's base path the request goes to the server root, which has no such file.
    Core::Ptr<Platform::Interfaces::IStream> missing;
    Core::ErrorCode notFound;
    // The failure shows up when the stream is opened, not at the first read, and no stream is
    // handed out.
    EXPECT_FALSE(m_client->_abi_OpenRandomAccessStream("files/r.bin", missing.GetAddressOf(), notFound.GetAddressOf()));
    EXPECT_TRUE(missing.IsEmpty());
}

TEST_F(StorageTransferTest, SyncOfSelectedNamesAndUnknownComparisons) {
    WriteFile(m_local / "keep.txt", "local keep");
    WriteFile(m_local / "other.txt", "local other");
    WriteFile(s_server->Files() / "remote.txt", "remote");
    Core::ErrorCode error;
    // Only the named file takes part.
    ASSERT_TRUE(m_client->_abi_SyncFolderFiles(m_local.c_str(), PathList({"keep.txt"}).GetRaw(),
                                               ConflictResolveStrategy::Manual, SyncFileComparison::Hash,
                                               error.GetAddressOf()))
        << Message(error);
    EXPECT_EQ(ReadFile(s_server->Files() / "keep.txt"), "local keep");
    // Files that were not named are left alone in both directions, although each is missing on the
    // other side.
    EXPECT_FALSE(fs::exists(s_server->Files() / "other.txt"));
    EXPECT_FALSE(fs::exists(m_local / "remote.txt"));

    // Another comparison value fails once a file is on both sides, and transfers nothing.
    const auto bad = static_cast<SyncFileComparison>(2);
    Core::ErrorCode unknown;
    // The step above left keep.txt on both sides, so a comparison is needed and the unknown value
    // is noticed. The file other.txt would need none, but it is not sent either.
    EXPECT_FALSE(
        m_client->_abi_SyncFolder(m_local.c_str(), ConflictResolveStrategy::KeepLocal, bad, unknown.GetAddressOf()));
    EXPECT_EQ(Message(unknown), "Unknown file comparison method");
    EXPECT_FALSE(fs::exists(s_server->Files() / "other.txt"));

    // A download the container reader refuses leaves no temporary folder in the synchronised folder.
    fs::remove(s_server->Files() / "keep.txt");
    // The service will now answer the download of remote.txt with a path that climbs out of the
    // folder.
    s_server->Configure(R"({"apiKey": "s3cret", "downloadPath": "../escape.txt"})");
    // With keep.txt gone from both sides no file needs comparing, so the failure must come from
    // the download itself.
    fs::remove(m_local / "keep.txt");
    Core::ErrorCode refused;
    EXPECT_FALSE(m_client->_abi_SyncFolder(m_local.c_str(), ConflictResolveStrategy::KeepLocal,
                                           SyncFileComparison::TimeModified, refused.GetAddressOf()));
    EXPECT_FALSE(fs::exists(m_local.parent_path() / "escape.txt"));
    // The test's own files all end in .txt, so anything left over, such as a temporary folder,
    // would show by its extension.
    for (const auto& entry : fs::directory_iterator(m_local))
        EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
}

namespace {

// The service answers in these cases, but the answer tells of a failure. A status of 200 alone
// must not pass for success, and the reason given by the service has to reach the error text.
TEST_F(StorageTransferTest, AnswersThatTellOfFailureFail) {
    WriteFile(s_server->Files() / "d/a.txt", "a");
    WriteFile(s_server->Files() / "d/b.txt", "b");
    const struct {
        const char* name;
        // Part of the service's JSON settings: the request to answer, followed by the canned
        // status and body.
        std::string answers;
        std::string message;
    } cases[] = {
        {"ls error", R"("GET /services/storage/ls?path=d&recursive=true&includeDirectories=false":
             {"status": 200, "body": "{\"error\": \"index offline\"}"})",
         "Response on ls did not return json array! The service answered: index offline"},
        {"metadata error", R"("POST /services/storage/metadata?ignoreSha=true":
             {"status": 200, "body": "{\"error\": \"database locked\"}"})",
         "Response on metadata did not return json array! The service answered: database locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The closing braces end the answers object and then the settings around it. The service
        // answers requests that are not listed here as usual.
        s_server->Configure(R"({"apiKey": "s3cret", "answers": {)" + c.answers + "}}");
        Core::ErrorCode error;
        // A folder download asks for the listing first and for the metadata afterwards. The second
        // case therefore gets past the listing before it fails.
        EXPECT_FALSE(m_client->_abi_DownloadFiles("d", (m_local / "down").c_str(), true, false,
                                                  SyncFileComparison::TimeModified, error.GetAddressOf()));
        EXPECT_EQ(Message(error), c.message);
        // Nothing may be written locally, as the failure comes before any file is fetched.
        EXPECT_TRUE(Tree(m_local / "down").empty());
    }

    // A directory answer that is no list, or lists nothing, did not make the directory.
    for (const std::string& body : {std::string(R"({\"error\": \"read-only volume\"})"), std::string("[]")}) {
        SCOPED_TRACE(body);
        // The body is put inside a JSON string, which is why its quotes are already escaped in the
        // list above.
        s_server->Configure(R"({"apiKey": "s3cret", "answers": {"POST /services/storage/directories/create":
            {"status": 200, "body": ")" +
                            body + R"("}}})");
        Core::ErrorCode error;
        EXPECT_FALSE(m_client->_abi_MakeDirectory("made", error.GetAddressOf()));
        // An empty list is a valid answer but says nothing about the requested directory, so it
        // gets a message of its own that names the path.
        EXPECT_EQ(Message(error), body == "[]" ? "The service's answer has no entry for made!"
                                               : "Response on directories/create did not return json array! The "
                                                 "service answered: read-only volume");
    }

    // An upload refused with 500 tells the service's reason.
    s_server->Configure(R"({"apiKey": "s3cret", "answers": {"POST /services/storage/upload?fileComparison=Hash":
        {"status": 500, "body": "disk full"}}})");
    WriteFile(m_local / "up/u.txt", "u");
    Core::ErrorCode full;
    EXPECT_FALSE(m_client->_abi_UploadFiles((m_local / "up").c_str(), "u", true, false, SyncFileComparison::Hash,
                                            full.GetAddressOf()));
    // With a body present the message carries it after the status, unlike the bare 409 in the
    // container test.
    EXPECT_EQ(Message(full), "Http returned status 500 with message: disk full");
}

// The service leaves one of two requested files out of its answer without reporting an error. All
// three ways to download into a folder must notice it, give the same message and place nothing.
TEST_F(StorageTransferTest, EveryRequestedFileArrivesOrTheDownloadFails) {
    WriteFile(s_server->Files() / "d/a.txt", "a");
    WriteFile(s_server->Files() / "d/b.txt", "b");
    // Only d/b.txt is withheld. The file d/a.txt does arrive, which makes the answer incomplete
    // but not empty.
    s_server->Configure(R"({"apiKey": "s3cret", "dropFromDownload": ["d/b.txt"]})");
    const std::string message = "The service's download answer lacks the requested file d/b.txt!";
    Core::ErrorCode files;
    EXPECT_FALSE(m_client->_abi_DownloadFiles("d", (m_local / "files").c_str(), true, false,
                                              SyncFileComparison::TimeModified, files.GetAddressOf()));
    EXPECT_EQ(Message(files), message);
    // Not even the file that arrived is placed: the answer is checked for completeness before the
    // target changes.
    EXPECT_TRUE(Tree(m_local / "files").empty());

    Core::ErrorCode folder;
    fs::create_directories(m_local / "folder");
    EXPECT_FALSE(m_client->_abi_DownloadToFolder(PathList({"d/a.txt", "d/b.txt"}).GetRaw(),
                                                 (m_local / "folder").c_str(), true, false, folder.GetAddressOf()));
    // The same text as for the folder download, so the check does not depend on how the transfer
    // was started.
    EXPECT_EQ(Message(folder), message);
    EXPECT_TRUE(Tree(m_local / "folder").empty());

    Core::ErrorCode sync;
    fs::create_directories(m_local / "sync");
    // The local folder is empty, so both remote files have to be fetched and the missing one is
    // noticed here as well.
    EXPECT_FALSE(m_client->_abi_SyncFolder((m_local / "sync").c_str(), ConflictResolveStrategy::KeepRemote,
                                           SyncFileComparison::TimeModified, sync.GetAddressOf()));
    EXPECT_EQ(Message(sync), message);
    EXPECT_TRUE(Tree(m_local / "sync").empty());
}

// Names that begin or end with a dot are ordinary names. They must not be confused with the path
// parts "." and "..", nor lose their dot on the way.
TEST_F(StorageTransferTest, NamesWithLeadingAndTrailingDotsDownload) {
    WriteFile(s_server->Files() / ".env", "KEY=1");
    WriteFile(s_server->Files() / "notes.", "notes");
    WriteFile(s_server->Files() / "d/.hidden", "hidden");
    Core::ErrorCode error;
    // An empty remote path stands for the whole storage, so all three files are fetched with their
    // subfolder.
    ASSERT_TRUE(m_client->_abi_DownloadFiles("", (m_local / "all").c_str(), true, false,
                                             SyncFileComparison::TimeModified, error.GetAddressOf()))
        << Message(error);
    EXPECT_EQ(ReadFile(m_local / "all/.env"), "KEY=1");
    EXPECT_EQ(ReadFile(m_local / "all/notes."), "notes");
    EXPECT_EQ(ReadFile(m_local / "all/d/.hidden"), "hidden");
    // Guards against extra files, for example one stored twice under two spellings of its name.
    EXPECT_EQ(Tree(m_local / "all").size(), 3u);
    fs::create_directories(m_local / "one");
    // A single file into an existing folder: the name must be kept although it consists of nothing
    // but a dot and what follows it.
    ASSERT_TRUE(m_client->_abi_DownloadFiles(".env", (m_local / "one").c_str(), false, false,
                                             SyncFileComparison::TimeModified, error.GetAddressOf()))
        << Message(error);
    EXPECT_EQ(ReadFile(m_local / "one/.env"), "KEY=1");
    Core::ErrorCode sync;
    fs::create_directories(m_local / "sync");
    ASSERT_TRUE(m_client->_abi_SyncFolder((m_local / "sync").c_str(), ConflictResolveStrategy::KeepRemote,
                                          SyncFileComparison::TimeModified, sync.GetAddressOf()))
        << Message(sync);
    // Synchronising into an empty folder must give the same result as the download, times
    // included.
    EXPECT_EQ(Tree(m_local / "sync"), Tree(m_local / "all"));
}

} // namespace
