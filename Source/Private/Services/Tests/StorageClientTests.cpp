// The storage client against the stand-in service (Testing/Servers/storage_server.py),
// started once for the suite on 127.0.0.1.
#include <ZrTesting/DdaTestSupport.h>

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Data/JsonObject.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IFileMetadata.h>
#include <Platform/Streams/MultiFileStream.h>
#include <ZR/Core/Exports.h>
#include <ZR/Services/StorageServices.h>
#include <ZrTesting/StorageServer.h>
#include <ZrTesting/TempFolder.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Client = Core::Ptr<ZR::Interfaces::IStorageServices2>;
using Request = ZrTesting::LoggedRequest;

// Gives the expected hash in lowercase hex, worked out by OpenSSL directly from the bytes, so
// tests compare the client's result with one the client had no part in. Ten input bytes or none,
// the result has 64 characters.
std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0xAF becomes "af". The digest is unsigned, so
        // both indexes stay within 0 to 15.
        hex += Digits[digest[i] >> 4];
        hex += Digits[digest[i] & 15];
    }
    return hex;
}

// Writes the array's bytes in the same lowercase form as Sha256Hex, so the two results can be
// compared as text. An empty array gives an empty string.
std::string Hex(Data::Interfaces::IArray& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    // Read as unsigned: with a signed char a byte of 0x80 or more would shift to a negative index
    // into Digits.
    const auto* data = static_cast<const unsigned char*>(bytes.GetData());
    for (std::size_t i = 0; i < bytes.GetCount(); ++i) {
        hex += Digits[data[i] >> 4];
        hex += Digits[data[i] & 15];
    }
    return hex;
}

// Builds the list argument for the calls that post paths. Order and duplicates are kept as given,
// and an empty vector gives an empty list rather than a null one, which the hash test relies on.
Core::Ptr<Data::Interfaces::IObjectList> PathList(const std::vector<std::string>& paths) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    EXPECT_TRUE(Data_CreateObjectList(list.GetAddressOf()));
    for (const std::string& path : paths) {
        // The wrapper lives for one turn of the loop only, so what the list holds must not depend
        // on it.
        const Data::String text(path);
        list->Add(text.GetRaw());
    }
    return list;
}

// Copies the texts out in list order, so comparisons with the result also check the order of a
// listing.
std::vector<std::string> Texts(Data::Interfaces::IObjectList& list) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < list.GetCount(); ++i)
        texts.push_back(Data::String::ToStdString(dynamic_cast<Data::Interfaces::IString*>(list.GetAt(i))));
    return texts;
}

// Returns the first header whose name matches exactly, letter case included. The marker keeps a
// header that was not sent apart from one sent with an empty value, which would return "".
std::string Header(const Request& request, const std::string& name) {
    for (const auto& [key, value] : request.Headers)
        if (key == name)
            return value;
    return "<absent>";
}

// The names of the headers the client chose, in order: those the HTTP layer adds to
// every request are left out, and its decoding offer unless the client set its own.
std::vector<std::string> OwnHeaders(const Request& request, bool ownEncodings = false) {
    // A listing request with Host, User-Agent, Accept, Accept-Encoding and x-api-key comes out as
    // just {"x-api-key"}. Accept is left out in either mode, so tests that care about its value
    // read it through Header.
    std::vector<std::string> names;
    for (const auto& header : request.Headers)
        if (header.first != "Host" && header.first != "User-Agent" && header.first != "Accept" &&
            (ownEncodings || header.first != "Accept-Encoding"))
            names.push_back(header.first);
    return names;
}

// One server process and one folder serve all tests of the suite, while files, configuration and
// request log are reset before each test. A test may therefore change any of them freely, but the
// tests must not run at the same time within one process.
class StorageClientTest : public ::testing::Test {
protected:
    // The folder comes first because the server is given its path. A failed start is not reported
    // here: it leaves s_server null, and SetUp then fails each test with a message.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        s_server = std::make_unique<ZrTesting::StorageServer>(ZR_STORAGE_SERVER_SCRIPT, s_folder->Path());
        if (!s_server->Start())
            s_server.reset();
    }
    // The server goes before the folder, so the folder it was given outlasts it. Both resets also
    // work when the start failed and s_server is already null.
    static void TearDownTestSuite() {
        s_server.reset();
        s_folder.reset();
    }

    // Puts back the known starting state. A fatal assertion here keeps the test body from running,
    // so the bodies can use s_server without a null check.
    void SetUp() override {
        // python3 is in scripts/packages.txt: its absence is a failure.
        ASSERT_TRUE(s_server) << "the stand-in service did not start (/usr/bin/python3)";
        // Files written by an earlier test, such as the one with the odd name, would otherwise
        // change the counts and listings that later tests expect.
        std::filesystem::remove_all(s_server->Files());
        // The contents matter as well as the names: tests expect sizes of 10 bytes for this file,
        // 6 for d.txt and 17 for the file named like a date, and compare hashes of the first two.
        Write("a/b/c.txt", "first file");
        Write("a/b/d.txt", "second");
        Write("a/b/sub/e.txt", "deeper");
        Write("2024-05-01", "named like a date");
        // A folder with nothing in it shows up in listings that include directories but adds
        // nothing to the file count, which stays at four.
        std::filesystem::create_directories(s_server->Files() / "empty");
        // Also drops canned answers and faults that an earlier test configured, and sets the key
        // that Connect hands to the client by default.
        s_server->Configure(R"({"apiKey": "s3cret"})");
        // Clearing the log last lets a test count its own requests from index 0.
        s_server->ClearRequests();
    }

    // Creates parent folders as needed and writes the bytes unchanged. The stream is a temporary
    // that closes at the end of its statement, so the content is in the file before any request is
    // made.
    static void Write(const std::string& path, const std::string& content) {
        const std::filesystem::path file = s_server->Files() / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

    // Creates a client through the exported function, gives it the key unless told not to, and
    // returns it as the wider interface the tests call. If creation fails, the expectation records
    // it and an empty pointer comes back.
    static Client Connect(const std::string& address, bool withKey = true) {
        Core::Ptr<ZR::Interfaces::IStorageServices> client;
        Core::ErrorCode error;
        const Data::String text(address);
        EXPECT_TRUE(ZRCore_CreateHttpStorageClientInstance(text.GetRaw(), client.GetAddressOf(), error.GetAddressOf()))
            << error.GetMessage();
        if (client.IsEmpty())
            return {};
        if (withKey)
            client->_abi_SetApiKey(DdaTests::MakeKey("s3cret").GetRaw(), nullptr);
        return client.Cast<ZR::Interfaces::IStorageServices2>();
    }
    // Calls with a literal or a const char* would land here, because a pointer converts to bool in
    // preference to std::string. That is why callers with an address of their own wrap it in
    // std::string first.
    static Client Connect(bool withKey = true) { return Connect(s_server->Address(), withKey); }

    // Folds the outcome into one value: the texts on success, or the single entry "<failed>", so
    // that a failed call cannot pass for an empty listing.
    static std::vector<std::string> ListPaths(const Client& client, const char* path, bool recursive, bool directories,
                                              std::string* message = nullptr) {
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Core::ErrorCode error;
        const bool ok = client->_abi_ListPaths(path, recursive, directories, list.GetAddressOf(), error.GetAddressOf());
        // Written on success too, as an empty text, so a variable reused over several calls never
        // shows the error of an earlier one.
        if (message != nullptr)
            *message = ok ? "" : std::string(error.GetMessage());
        return ok ? Texts(*list) : std::vector<std::string>{"<failed>"};
    }

    // Answers the request with a canned reply instead of the service.
    static void Answer(const std::string& request, int status, const std::string& body) {
        // Builds {"answers": {request: {"status": ..., "body": ...}}, "apiKey": ...}. The request
        // is the method, a space and the path with its query, and must match what the client sends
        // to the letter, encoding and parameter order included.
        rapidjson::Document config(rapidjson::kObjectType);
        auto& allocator = config.GetAllocator();
        rapidjson::Value answers(rapidjson::kObjectType);
        rapidjson::Value reply(rapidjson::kObjectType);
        reply.AddMember("status", status, allocator);
        // The body travels as a JSON string, so it may itself be broken JSON or plain text. Giving
        // the allocator makes rapidjson copy the characters, up to the first zero byte.
        reply.AddMember("body", rapidjson::Value(body.c_str(), allocator), allocator);
        // AddMember moves the value and leaves the source null, so reply must be complete before
        // it is added here, and answers before it is added below.
        answers.AddMember(rapidjson::Value(request.c_str(), allocator), reply, allocator);
        config.AddMember("answers", answers, allocator);
        // Each Configure call replaces the settings before it, so the key is given again along
        // with the answer.
        config.AddMember("apiKey", "s3cret", allocator);
        s_server->Configure(Json::ToCompactText(config));
    }

    static std::string Base() { return "/services/storage/"; }

    // Declared inline so that the static members need no definition outside the class. The fixture
    // owns both objects from suite set-up to tear-down.
    inline static std::unique_ptr<ZrTesting::TempFolder> s_folder;
    inline static std::unique_ptr<ZrTesting::StorageServer> s_server;
};

TEST_F(StorageClientTest, ListingsSendTheirPathQueryAndOnlyTheKey) {
    Client client = Connect();
    // The recursive listing gives the files of a folder before those of its subfolders. In the
    // next call, with directories included, the subfolder comes ahead of the files.
    EXPECT_EQ(ListPaths(client, "a/b", true, false),
              (std::vector<std::string>{"a/b/c.txt", "a/b/d.txt", "a/b/sub/e.txt"}));
    EXPECT_EQ(ListPaths(client, "a/b", false, true), (std::vector<std::string>{"a/b/sub", "a/b/c.txt", "a/b/d.txt"}));

    // Listing all files must equal a recursive listing of "/" without directories. The comparison
    // makes a request of its own, in addition to the one under test.
    Core::Ptr<Data::Interfaces::IObjectList> all;
    Core::ErrorCode error;
    ASSERT_TRUE(client->_abi_ListAllFiles(all.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    EXPECT_EQ(Texts(*all), ListPaths(client, "/", true, false));

    const std::vector<Request> requests = s_server->Requests();
    // Two listings, the call for all files and the listing it was compared with make four. Index 2
    // is the call for all files, since it had finished before the comparison began.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Path, Base() + "ls?path=a/b&recursive=true&includeDirectories=false");
    EXPECT_EQ(requests[1].Path, Base() + "ls?path=a/b&recursive=false&includeDirectories=true");
    EXPECT_EQ(requests[2].Path, Base() + "ls?path=/&recursive=true&includeDirectories=false");
    for (const Request& request : requests) {
        // The key must be the only header the client adds by itself; Accept is checked separately
        // because OwnHeaders filters it out.
        EXPECT_EQ(OwnHeaders(request), (std::vector<std::string>{"x-api-key"}));
        EXPECT_EQ(Header(request, "x-api-key"), "s3cret");
        EXPECT_EQ(Header(request, "Accept"), "application/json");
    }
}

TEST_F(StorageClientTest, PathTextsAreEncodedAndDotSegmentsNeverSent) {
    // The name holds a space, a two-byte UTF-8 letter, an ampersand and an equals sign. Sent as it
    // is, "&x=1" would be read as a further query parameter.
    Write("dir with space/\xC3\xBC&x=1", "odd name");
    Client client = Connect();
    // The path names a file, not a folder, and the listing then holds that file alone, with its
    // name decoded again.
    EXPECT_EQ(ListPaths(client, "dir with space/\xC3\xBC&x=1", false, false),
              (std::vector<std::string>{"dir with space/\xC3\xBC&x=1"}));
    ASSERT_EQ(s_server->Requests().size(), 1u);
    EXPECT_EQ(s_server->Requests()[0].Path,
              Base() + "ls?path=dir%20with%20space/%C3%BC%26x%3D1&recursive=false&includeDirectories=false");

    s_server->ClearRequests();
    // The segments are refused at the start, in the middle and at the end of a path, and with
    // backslashes as separators too. "a/./b" shows that a single dot is refused as well, although
    // it would not leave the folder.
    for (const char* path : {"..", "a/../..", "a/./b", "a\\..\\b", "../files"}) {
        std::string message;
        ListPaths(client, path, false, false, &message);
        EXPECT_NE(message.find("must not contain the segments"), std::string::npos) << path;
        Core::Ptr<ZR::Interfaces::IPathInfo> info;
        Core::ErrorCode error;
        EXPECT_FALSE(client->_abi_GetPathInfo(path, info.GetAddressOf(), error.GetAddressOf())) << path;
    }
    // An empty log shows that the client itself refused the paths, before any request, rather than
    // passing on an error from the service.
    EXPECT_TRUE(s_server->Requests().empty());
}

// The same client is used without a key, with one and again without, to show that each request
// follows the key held at that moment and not the one held at creation.
TEST_F(StorageClientTest, TheKeyIsSentOnlyWhileHeldAndNeverInClearToAnotherMachine) {
    Client client = Connect(false);
    std::string message;
    ListPaths(client, "a", false, false, &message);
    // The text of an HTTP error is the status followed by the body of the answer, so the service's
    // own explanation reaches the caller.
    EXPECT_EQ(message, "Http returned status 401 with message: Unauthorized: the API key is missing or wrong");
    client->_abi_SetApiKey(DdaTests::MakeKey("s3cret").GetRaw(), nullptr);
    ListPaths(client, "a", false, false, &message);
    EXPECT_EQ(message, "");
    // A null key takes the held one away. The proof is in the log, where the third request has no
    // x-api-key header.
    client->_abi_SetApiKey(nullptr, nullptr);
    ListPaths(client, "a", false, false, &message);
    const std::vector<Request> requests = s_server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(Header(requests[0], "x-api-key"), "<absent>");
    EXPECT_EQ(Header(requests[1], "x-api-key"), "s3cret");
    EXPECT_EQ(Header(requests[2], "x-api-key"), "<absent>");

    // A keyed request over plain http to a host that is not this machine is refused
    // before it is made; the scheme is read in any letter case.
    for (const char* address : {"http://storage.example.invalid/services/storage",
                                "HTTP://storage.example.invalid:8080/services/storage", "http://127.0.0.1.example/x"}) {
        Client remote = Connect(std::string(address));
        ASSERT_TRUE(remote);
        ListPaths(remote, "a", false, false, &message);
        // The exact text matters: a client that tried to connect would also fail for these hosts,
        // but with a different message.
        EXPECT_EQ(message, "The API key is not sent over plain http except to this machine") << address;
    }
}

TEST_F(StorageClientTest, DetailedListingsBecomePathRecordsAndKeepTexts) {
    Client client = Connect();
    const ZR::Network::StorageServices services{Core::Ptr<ZR::Interfaces::IStorageServices>(client.GetRaw())};
    const std::vector<ZR::Network::PathInfo> entries = services.ListEntries("/", false, true);
    // The listing is not recursive, so it holds only the top level: the two folders, then the
    // file. Type 1 stands for a folder and 0 for a file.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].GetPath(), "a");
    EXPECT_EQ(entries[0].GetType(), 1);
    EXPECT_EQ(entries[1].GetPath(), "empty");
    // A name that reads like a date stays a text.
    EXPECT_EQ(entries[2].GetPath(), "2024-05-01");
    EXPECT_EQ(entries[2].GetType(), 0);
    EXPECT_EQ(entries[2].GetSize(), 17);
    // The file clock need not count from 1970, so its own reading for the Unix epoch is taken off.
    // What remains is milliseconds since 1970.
    const auto written = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::filesystem::last_write_time(s_server->Files() / "2024-05-01").time_since_epoch() -
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}).time_since_epoch());
    // Ticks are steps of 100 nanoseconds. Taking off the tick value of the Unix epoch and dividing
    // by 10000 gives milliseconds since 1970, the same unit as written.
    const Core::Ptr<Data::Interfaces::IDateTime> time = entries[2].GetLastWrite();
    ASSERT_FALSE(time.IsEmpty());
    // The server reads the file's time as a float of seconds, so the last millisecond may round either way.
    EXPECT_NEAR(static_cast<double>((time->GetTicks() - 116444736000000000LL) / 10000),
                static_cast<double>(written.count()), 1.0);
    EXPECT_EQ(s_server->Requests().back().Path, Base() + "ls/long?path=/&recursive=false&includeDirectories=true");
}

TEST_F(StorageClientTest, DetailedRecordsReadEveryFieldWithItsDefault) {
    Client client = Connect();
    // Covers absent fields, nulls, an unknown field and values of another type. Numbers are cut,
    // not rounded: 5.9 is read as 5 and 1.7 as 1, while true counts as 1 and -3 is kept. The
    // number 12 is not taken as a time.
    Answer("GET " + Base() + "ls/long?path=x&recursive=false&includeDirectories=false", 200,
           R"([{"path": "only"}, {"path": "2024-05-01T10:00:00Z", "type": true, "size": 5.9, "lastWrite": "2024-05-01"},
               {"path": null, "type": 1.7, "size": -3, "lastWrite": 12}, {"unknown": 1}])");
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::ErrorCode error;
    ASSERT_TRUE(client->_abi_ListEntries("x", false, false, list.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // A record with no known field still yields an entry, so the list matches the answer index by
    // index, as the table below needs.
    ASSERT_EQ(list->GetCount(), 4u);
    struct Expected {
        const char* Path;
        std::int32_t Type;
        std::int64_t Size;
        bool HasTime;
    };
    // An absent type or size reads as -1, which keeps it apart from a real 0. An absent or null
    // path reads as an empty text.
    const Expected expected[] = {
        {"only", -1, -1, false}, {"2024-05-01T10:00:00Z", 1, 5, true}, {"", 1, -3, false}, {"", -1, -1, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        const ZR::Network::PathInfo info{Core::Ptr<ZR::Interfaces::IPathInfo>(list->GetAt(i))};
        EXPECT_EQ(info.GetPath(), expected[i].Path) << i;
        EXPECT_EQ(info.GetType(), expected[i].Type) << i;
        EXPECT_EQ(info.GetSize(), expected[i].Size) << i;
        EXPECT_EQ(!info.GetLastWrite().IsEmpty(), expected[i].HasTime) << i;
    }
    // For a record without a time, the interface call itself fails with an error, whereas the
    // PathInfo wrapper used above turns the same record into an empty pointer.
    Core::Ptr<Data::Interfaces::IDateTime> time;
    Core::ErrorCode timeError;
    EXPECT_FALSE(dynamic_cast<ZR::Interfaces::IPathInfo*>(list->GetAt(0))
                     ->_abi_GetLastWrite(time.GetAddressOf(), timeError.GetAddressOf()));
    EXPECT_EQ(timeError.GetMessage(), "Failed to parse datetime from ''");
}

TEST_F(StorageClientTest, AnswersOfTheWrongShapeFailWithTheirMessage) {
    Client client = Connect();
    struct Case {
        std::string Answer;
        int Status;
        std::string Body;
        std::string Message; // empty: success
    };
    // Must stay in step with the arguments of the ListEntries call in the loop, or the canned
    // answers are never matched.
    const std::string detailed = "GET " + Base() + "ls/long?path=x&recursive=false&includeDirectories=false";
    // Valid JSON of the wrong shape, broken JSON and an empty body are told apart by message. A
    // size given as text is not converted, 18446744073709551615 is beyond a signed 64-bit integer,
    // and a leading UTF-8 byte order mark is skipped.
    const Case cases[] = {
        {detailed, 200, "{}", "Response on ls/long did not return json array!"},
        {detailed, 200, "not json", "Json content is not valid!"},
        {detailed, 200, "", "Json content is not valid!"},
        {detailed, 404, "No such folder", "Http returned status 404 with message: No such folder"},
        {detailed, 200, R"([{"size": "12"}])", "Must be value type!"},
        {detailed, 200, R"([{"size": 18446744073709551615}])", "Unsupported variant type"},
        {detailed, 200, "[1]", "Entry of the listing is not a json object!"},
        {detailed, 200, "\xEF\xBB\xBF[]", ""},
    };
    for (const Case& c : cases) {
        Answer(c.Answer, c.Status, c.Body);
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Core::ErrorCode error;
        const bool ok = client->_abi_ListEntries("x", false, false, list.GetAddressOf(), error.GetAddressOf());
        EXPECT_EQ(ok, c.Message.empty()) << c.Body;
        // On success the message must be empty, so the one comparison serves both outcomes.
        EXPECT_EQ(std::string(error.GetMessage()), c.Message) << c.Body;
        if (!ok) {
            EXPECT_EQ(error.GetCode(), 2);
        }
    }
    // An error answer nested deeper than the reader's limit is refused as such; one within it
    // is written back into the message.
    const std::string plain = "GET " + Base() + "ls?path=x&recursive=false&includeDirectories=false";
    // The object around the arrays adds a level: 511 arrays make 512 levels, just within the
    // limit, and 513 make 514. The very deep case would exhaust the stack of a reader that
    // recursed without a limit.
    const std::pair<std::size_t, std::string> errors[] = {
        {100000, "Json content nests deeper than 512 levels!"},
        {513, "Json content nests deeper than 512 levels!"},
        {511, "Response on ls did not return json array! The service answered: " + std::string(511, '[') +
                  std::string(511, ']')},
    };
    for (const auto& [levels, expected] : errors) {
        // The "error" member is what sets this answer apart: an object holding it makes a plain
        // listing fail and is quoted in the message, while the bare {} further down gives an empty
        // list.
        Answer(plain, 200, "{\"error\":" + std::string(levels, '[') + std::string(levels, ']') + "}");
        std::string message;
        EXPECT_EQ(ListPaths(client, "x", false, false, &message), std::vector<std::string>{"<failed>"}) << levels;
        EXPECT_EQ(message, expected) << levels;
    }
    // A plain listing that is no array is empty, not an error.
    Answer("GET " + Base() + "ls?path=x&recursive=false&includeDirectories=false", 200, "{}");
    std::string message;
    EXPECT_TRUE(ListPaths(client, "x", false, false, &message).empty());
    EXPECT_EQ(message, "");
}

TEST_F(StorageClientTest, PathInformationOfFilesFoldersAndMissingPaths) {
    Client client = Connect();
    Core::Ptr<ZR::Interfaces::IPathInfo> info;
    Core::ErrorCode error;
    ASSERT_TRUE(client->_abi_GetPathInfo("a/b/c.txt", info.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->_abi_GetPath(), "a/b/c.txt");
    // The length counts the characters without the terminator: "a/b/c.txt" has 9.
    EXPECT_EQ(info->_abi_GetPathLength(), 9u);
    EXPECT_EQ(info->_abi_GetSize(), 10);
    EXPECT_EQ(s_server->Requests().back().Path, Base() + "path/info?path=a/b/c.txt");

    Core::Ptr<ZR::Interfaces::IPathInfo> missing;
    // A path that does not exist is a success with an empty pointer, so a caller has to test the
    // pointer and not just the returned value.
    ASSERT_TRUE(client->_abi_GetPathInfo("nothing/here", missing.GetAddressOf(), error.GetAddressOf()));
    EXPECT_FALSE(missing);

    const std::string request = "GET " + Base() + "path/info?path=p";
    // "exists" decides first: when it is false, null or absent the entry is ignored, even if there
    // is one. The number 1 counts as true, and a true value without an entry is an error. An empty
    // message marks a case that succeeds.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"exists": false, "entry": {"path": "p"}})", ""},
        {"{}", ""},
        {R"({"exists": null})", ""},
        {R"({"exists": true})",
         "Property 'entry' not found on the LsResult json object! Exists was somehow true which is invalid."},
        {"[]", "Response on path/info did not return json object (LsResult!"},
        {R"({"exists": 1, "entry": {"path": "p", "type": 1}})", ""},
    };
    for (const auto& [body, message] : cases) {
        Answer(request, 200, body);
        Core::Ptr<ZR::Interfaces::IPathInfo> out;
        Core::ErrorCode failure;
        EXPECT_EQ(client->_abi_GetPathInfo("p", out.GetAddressOf(), failure.GetAddressOf()), *message == '\0') << body;
        EXPECT_EQ(failure.GetMessage(), message) << body;
    }
    // This call gets the answer left by the last case of the loop, the one with "exists": 1 and
    // type 1. That case must stay last for the checks below to hold.
    Core::Ptr<ZR::Interfaces::IPathInfo> out;
    ASSERT_TRUE(client->_abi_GetPathInfo("p", out.GetAddressOf(), error.GetAddressOf()));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->_abi_GetType(), 1);
}

TEST_F(StorageClientTest, HashesArePostedAsAJsonListAndComeBackAsBytes) {
    Client client = Connect();
    Core::Ptr<Data::Interfaces::IVariantDictionary> hashes;
    Core::ErrorCode error;
    // The temporary list lives until the whole call expression ends, so its raw pointer is valid
    // throughout the call.
    ASSERT_TRUE(client->_abi_GetHashes(PathList({"a/b/c.txt", "missing", "a/b/sub/e.txt"}).GetRaw(),
                                       hashes.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // Three paths were asked for, but the service leaves out the one it does not have. A caller
    // must look paths up by key and not expect one result for each path.
    ASSERT_EQ(hashes->GetCount(), 2u);
    const Data::Variant key = Data::Variant::FromString("a/b/c.txt");
    Data::Variant value;
    ASSERT_TRUE(hashes->GetValue(&key, &value, error.GetAddressOf()));
    auto* bytes = dynamic_cast<Data::Interfaces::IArray*>(value.GetObject());
    ASSERT_NE(bytes, nullptr);
    // The value holds the 32 raw bytes of the digest, not its 64 hex characters.
    EXPECT_EQ(bytes->GetCount(), 32u);
    EXPECT_EQ(Hex(*bytes), Sha256Hex("first file"));

    const Request posted = s_server->Requests().back();
    EXPECT_EQ(posted.Method, "POST");
    EXPECT_EQ(posted.Path, Base() + "hash");
    EXPECT_EQ(posted.Body, R"(["a/b/c.txt","missing","a/b/sub/e.txt"])");
    // The order of the names is checked too. Accept-Encoding is counted in here because the client
    // sets it itself for posted requests.
    EXPECT_EQ(OwnHeaders(posted, true),
              (std::vector<std::string>{"Content-Type", "Content-Length", "Accept-Encoding", "x-api-key"}));
    EXPECT_EQ(Header(posted, "Content-Type"), "application/json");
    EXPECT_EQ(Header(posted, "Content-Length"), std::to_string(posted.Body.size()));
    EXPECT_EQ(Header(posted, "Accept"), "*/*");
    // "br" only when this libcurl decodes it.
    const std::string encodings = Header(posted, "Accept-Encoding");
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
    // room for "br" after it.
    EXPECT_EQ(encodings.rfind("gzip, deflate", 0), 0u);
    // Compares two yes-or-no values: "br" must be offered when libcurl reports Brotli support and
    // must be absent when it does not.
    EXPECT_EQ(encodings.find("br") != std::string::npos,
              (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_BROTLI) != 0);

    Core::Ptr<Data::Interfaces::IVariantDictionary> none;
    // An empty list is still posted, as "[]" with a length of 2, and comes back as an empty
    // dictionary rather than an error.
    ASSERT_TRUE(client->_abi_GetHashes(PathList({}).GetRaw(), none.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(none->GetCount(), 0u);
    EXPECT_EQ(s_server->Requests().back().Body, "[]");
    EXPECT_EQ(Header(s_server->Requests().back(), "Content-Length"), "2");

    Core::Ptr<Data::Interfaces::IVariantDictionary> all;
    ASSERT_TRUE(client->_abi_GetAllHashes(all.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    // The four files from SetUp, at any depth; folders, the empty one included, have no hash.
    EXPECT_EQ(all->GetCount(), 4u);
    EXPECT_EQ(s_server->Requests().back().Method, "GET");
    EXPECT_EQ(OwnHeaders(s_server->Requests().back()), (std::vector<std::string>{"x-api-key"}));

    // Members that are no text are skipped; an odd last digit is ignored; a pair that
    // is no number fails.
    Answer("GET " + Base() + "hash", 200, R"({"x": "0aFF", "n": 5, "odd": "abc"})");
    Core::Ptr<Data::Interfaces::IVariantDictionary> read;
    ASSERT_TRUE(client->_abi_GetAllHashes(read.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    // "x" and "odd" remain and "n" is dropped. "0aFF" mixes letter cases and gives two bytes, and
    // "abc" gives one, from "ab".
    EXPECT_EQ(read->GetCount(), 2u);
    Answer("GET " + Base() + "hash", 200, R"({"x": "zz"})");
    Core::Ptr<Data::Interfaces::IVariantDictionary> bad;
    // One unreadable pair fails the whole call; the entry is not skipped the way a member of
    // another type is.
    EXPECT_FALSE(client->_abi_GetAllHashes(bad.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "invalid stol argument");
}

TEST_F(StorageClientTest, MetadataRecordsBecomeFileMetadata) {
    Client client = Connect();
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::ErrorCode error;
    ASSERT_TRUE(client->_abi_GetMetadata(PathList({"a/b/d.txt", "2024-05-01"}).GetRaw(), list.GetAddressOf(), false,
                                         error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_EQ(list->GetCount(), 2u);
    const Platform::IO::FileMetadata first{Core::Ptr<Platform::Interfaces::IFileMetadata>(
        dynamic_cast<Platform::Interfaces::IFileMetadata*>(list->GetAt(0)))};
    EXPECT_EQ(first.GetPath(), "a/b/d.txt");
    EXPECT_EQ(first.GetName(), "d.txt");
    // The size of "second", the content SetUp wrote to this file.
    EXPECT_EQ(first.GetSize(), 6u);
    EXPECT_EQ(first.GetSha2(), Sha256Hex("second"));
    const Request posted = s_server->Requests().back();
    EXPECT_EQ(posted.Path, Base() + "metadata?ignoreSha=false");
    EXPECT_EQ(posted.Body, R"(["a/b/d.txt","2024-05-01"])");
    EXPECT_EQ(OwnHeaders(posted, true),
              (std::vector<std::string>{"Content-Type", "Content-Length", "Accept-Encoding", "x-api-key"}));

    Core::Ptr<Data::Interfaces::IObjectList> all;
    ASSERT_TRUE(client->_abi_GetAllMetadata(all.GetAddressOf(), true, error.GetAddressOf())) << error.GetMessage();
    // Includes files in subfolders, so the number agrees with that of the hashes.
    EXPECT_EQ(all->GetCount(), 4u);
    EXPECT_EQ(s_server->Requests().back().Path, Base() + "metadata?ignoreSha=true");
    // Without hashing, the field is an empty text and not null; EXPECT_STREQ would fail on a null
    // pointer.
    for (std::size_t i = 0; i < all->GetCount(); ++i)
        EXPECT_STREQ(dynamic_cast<Platform::Interfaces::IFileMetadata*>(all->GetAt(i))->GetSha2(), "");
}

TEST_F(StorageClientTest, MetadataRecordsAreCheckedFieldByField) {
    Client client = Connect();
    const std::string request = "GET " + Base() + "metadata?ignoreSha=false";
    // A valid time with nine decimals, spliced into the bodies so that each failing record is
    // wrong in one chosen place.
    const std::string time = R"("TimeModified": "2024-05-01T10:00:00.123456789Z")";
    struct Case {
        std::string Body;
        std::string Message; // empty: success
        std::string Path;
    };
    // Paths are normalised: backslashes become slashes, and "./a/../b//c" becomes "b/c". A size of
    // 3.7 is cut to 3 and a null Sha2 is accepted. Path, Name, Size and TimeModified are required;
    // where Path and TimeModified are both absent, Path is the one reported. An answer that is an
    // object instead of an array gives an empty list.
    const Case cases[] = {
        {R"([{"Path": "dir\\file.txt", "Size": 3, )" + time + R"(, "Name": "file.txt"}])", "", "dir/file.txt"},
        {R"([{"Path": "./a/../b//c", "Size": 3.7, )" + time + R"(, "Sha2": null, "Name": "c"}])", "", "b/c"},
        {R"([{"Path": "2024-05-01", "Size": 3, )" + time + R"(, "Name": "2024-05-01"}])", "", "2024-05-01"},
        {R"([{"Path": "p", "Size": 3, )" + time + "}]", "Key Name does not exist!", ""},
        {R"([{"Size": 3, "Name": "n"}])", "Key Path does not exist!", ""},
        {R"([{"Path": "p", "Name": "n", )" + time + "}]", "Key Size does not exist!", ""},
        {R"([{"Path": "p", "Size": 3, "Name": "n"}])", "Key TimeModified does not exist!", ""},
        {R"([{"Path": "p", "Size": 3, "TimeModified": "yesterday", "Name": "n"}])",
         "Must be datetime type! Meaning: Must implement Data::IDateTime interface", ""},
        {R"([{"Path": "p", "Size": 3, "TimeModified": null, "Name": "n"}])",
         "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IDateTime", ""},
        {R"([{"Path": "p", "Size": -1, )" + time + R"(, "Name": "n"}])", "Size of p must not be negative!", ""},
        {R"([{"Path": 5, "Size": 1, )" + time + R"(, "Name": "n"}])", "Must be string type!", ""},
        {R"({"Path": "p"})", "", ""},
    };
    for (const Case& c : cases) {
        Answer(request, 200, c.Body);
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Core::ErrorCode error;
        const bool ok = client->_abi_GetAllMetadata(list.GetAddressOf(), false, error.GetAddressOf());
        EXPECT_EQ(ok, c.Message.empty()) << c.Body;
        // Only the beginning is compared, so a message may go on after the expected text. For
        // cases that succeed the expected text is empty, and the check of ok above decides.
        EXPECT_EQ(std::string(error.GetMessage()).substr(0, c.Message.size()), c.Message) << c.Body;
        // A successful case with an empty Path stands for an answer that yields no records,
        // handled in the other branch.
        if (ok && !c.Path.empty()) {
            ASSERT_EQ(list->GetCount(), 1u) << c.Body;
            auto* file = dynamic_cast<Platform::Interfaces::IFileMetadata*>(list->GetAt(0));
            EXPECT_EQ(std::string(file->GetPath()), c.Path) << c.Body;
            // One expected size serves all cases that yield a record, so a new one must also give
            // a size that reads as 3.
            EXPECT_EQ(file->GetSize(), 3u) << c.Body;
        } else if (ok) {
            EXPECT_EQ(list->GetCount(), 0u) << c.Body;
        }
    }
}

TEST_F(StorageClientTest, ServiceFaultsComeBackAsErrors) {
    Client client = Connect();
    // The key is right, so the failure comes from the configured status alone.
    s_server->Configure(R"({"apiKey": "s3cret", "status": 503})");
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::ErrorCode error;
    EXPECT_FALSE(client->_abi_GetAllMetadata(list.GetAddressOf(), false, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Http returned status 503 with message: Fault status 503");

    // Times with nanoseconds and names the service should never send still read.
    s_server->Configure(R"({"apiKey": "s3cret", "nanoseconds": true, "oddNames": true})");
    // The rule against dot segments covers paths the client sends. Names the service returns are
    // handed on unchanged, so "../x" and an absolute path can reach the caller.
    EXPECT_EQ(ListPaths(client, "empty", false, false), (std::vector<std::string>{"../x", "/abs"}));
    Core::Ptr<Data::Interfaces::IObjectList> entries;
    Core::ErrorCode listed;
    ASSERT_TRUE(client->_abi_ListEntries("a/b", false, false, entries.GetAddressOf(), listed.GetAddressOf()))
        << listed.GetMessage();
    // The two files directly in a/b plus the two odd names; the subfolder is left out because
    // directories were not asked for.
    ASSERT_EQ(entries->GetCount(), 4u);
    EXPECT_FALSE(
        ZR::Network::PathInfo(Core::Ptr<ZR::Interfaces::IPathInfo>(entries->GetAt(0))).GetLastWrite().IsEmpty());

    // Plain http with a key is allowed here because the address is this machine, so the call gets
    // as far as connecting. With no answer at all there is no status to report, hence the separate
    // message.
    Client unreachable = Connect(std::string("http://127.0.0.1:1/services/storage"));
    Core::Ptr<Data::Interfaces::IObjectList> nothing;
    Core::ErrorCode refused;
    EXPECT_FALSE(unreachable->_abi_GetAllMetadata(nothing.GetAddressOf(), false, refused.GetAddressOf()));
    EXPECT_EQ(refused.GetMessage(), "Server did not return any response!");
}

TEST_F(StorageClientTest, OperationsCheckTheirArgumentsAndReservedOnesFail) {
    Client client = Connect();
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::ErrorCode error;
    // A null path is reported through the error object like other failures; the next call does the
    // same for a null place for the result.
    EXPECT_FALSE(client->_abi_ListPaths(nullptr, false, false, list.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of char must not be null!");
    Core::ErrorCode second;
    EXPECT_FALSE(client->_abi_ListPaths("a", false, false, nullptr, second.GetAddressOf()));
    // Only the start of the message is fixed here, again by searching at position 0.
    EXPECT_EQ(second.GetMessage().rfind("Pointer to a pointer of struct Data::Interfaces::IObjectList", 0), 0u);

    Core::ErrorCode reserved;
    // The reserved operations fail before looking at their arguments: all are null, yet the
    // message is about the function and not about a pointer.
    EXPECT_FALSE(client->_abi_Reserved2(nullptr, nullptr, reserved.GetAddressOf()));
    EXPECT_EQ(reserved.GetCode(), 2);
    EXPECT_EQ(reserved.GetMessage(), "Function not implemented");
    Core::ErrorCode first;
    EXPECT_FALSE(
        client->_abi_Reserved1(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, first.GetAddressOf()));
    EXPECT_EQ(first.GetMessage(), "Function not implemented");
    // None of the calls above reached the service, so argument checks come before any request.
    EXPECT_TRUE(s_server->Requests().empty());

    Core::Ptr<ZR::Interfaces::IStorageServices> none;
    Core::ErrorCode export_error;
    // The exported function reports a null address the same way, through its return value and the
    // error object.
    EXPECT_FALSE(ZRCore_CreateHttpStorageClientInstance(nullptr, none.GetAddressOf(), export_error.GetAddressOf()));
    EXPECT_EQ(export_error.GetMessage(), "Pointer of struct Data::Interfaces::IString must not be null!");
}

} // namespace
