#include "HttpTestServer.h"
#include "HttpTestSupport.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IArrayContainer.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpFileOperations.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Streams/Stream.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <Data/VariantDictionary.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using PlatformTests::ResultError;

using Platform::Interfaces::RequestMethod;
using Platform::Network::Http::HttpClient;
using Platform::Network::Http::HttpHeaders;

// Fills an array with i * 13 % 241, so byte 18 is 234 and byte 19 is 247 - 241 = 6. The pattern
// repeats after 241 bytes, which does not divide block sizes such as 4096, so a lost or shifted
// block changes the content. A count of 0 gives an array without bytes.
Core::Ptr<Data::Interfaces::IArray> MakeBytes(std::size_t count) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Resize(1, count);
    auto* bytes = static_cast<unsigned char*>(array->GetBuffer());
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 13 % 241);
    return array;
}

class HttpFileOperations : public PlatformTests::HttpServerSuite {
protected:
    void SetUp() override {
        HttpServerSuite::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before s_server is used.
        if (IsSkipped())
            return;
        m_base = "http://127.0.0.1:" + std::to_string(s_server->Port());
        m_client = HttpClient::Create(m_base, "ZR tests");
    }

    // The body the server keeps for a file.
    std::vector<unsigned char> Download(const std::string& path) {
        auto task = Platform::Network::Http::GetAsync(m_client, path);
        task.WaitAlertable(true);
        auto array = task.GetValue();
        const auto* bytes = static_cast<const unsigned char*>(array->GetData());
        // Null data stands for an empty body; the test keeps the end pointer from being computed
        // from null.
        return bytes != nullptr ? std::vector<unsigned char>(bytes, bytes + array->GetSize())
                                : std::vector<unsigned char>();
    }

    std::string m_base;
    HttpClient m_client;
};

// The result is a container of two blocks: the path as text and one PathEntryRecord. The path is
// built from pointer and block size, so it does not depend on a terminator.
TEST_F(HttpFileOperations, HeadFileGivesPathAndRecord) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto task = Platform::Network::Http::HeadFileAsync(m_client, "/ranges/file");
    task.WaitAlertable(true);
    auto entries = task.GetValue();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->GetBlockCount(), 2u);
    Core::Ptr<Core::IErrorCode> error;
    const std::string path(static_cast<const char*>(entries->GetBlockData(0, error.GetAddressOf())),
                           entries->GetBlockSize(0, error.GetAddressOf()));
    EXPECT_EQ(path, "/ranges/file");
    ASSERT_EQ(entries->GetBlockSize(1, error.GetAddressOf()), sizeof(Platform::IO::PathEntryRecord));
    Platform::IO::PathEntryRecord record;
    // Copied out byte by byte instead of being read through a cast pointer, so the alignment of
    // the block does not matter.
    std::memcpy(&record, entries->GetBlockData(1, error.GetAddressOf()), sizeof(record));
    // Size belongs to the record itself; the length of the file is in FileSize.
    EXPECT_EQ(record.Size, 24);
    EXPECT_EQ(record.Kind, 3);
    EXPECT_EQ(record.FileSize, 1000u);
    // No Last-Modified: the time of the answer.
    EXPECT_GE(record.LastWriteTime, before - 1000);
    EXPECT_FALSE(error);
}

// The same 404 is seen at two levels. HeadFileAsync reports a missing file as a container with no
// blocks and no error, while HeadAsyncInternal makes GetValue throw. Callers of the first must
// check the block count before they read a block.
TEST_F(HttpFileOperations, HeadFileOfMissingFileIsEmptyWithoutError) {
    auto task = Platform::Network::Http::HeadFileAsync(m_client, "/missing");
    task.WaitAlertable(true);
    auto entries = task.GetValue();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->GetBlockCount(), 0u);

    auto head = Platform::Network::HttpInternal::HeadAsyncInternal(m_client, "/missing", {});
    head.WaitAlertable(true);
    try {
        head.GetValue();
        FAIL() << "a 404 answer gave headers";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
        // An answer to HEAD carries no body, so nothing follows the separator behind the status
        // line.
        EXPECT_EQ(std::string(e.what()).substr(std::strlen(e.what()) - 2), ": ");
    }
}

TEST_F(HttpFileOperations, GetReadsTheWholeBody) {
    auto task = Platform::Network::Http::GetAsync(m_client, "/ranges/file");
    task.WaitAlertable(true);
    auto array = task.GetValue();
    ASSERT_TRUE(array);
    ASSERT_EQ(array->GetSize(), 1000u);
    const auto* bytes = static_cast<const unsigned char*>(array->GetData());
    // The server fills the file with i * 7 % 251, so byte 36 is 252 - 251 = 1. ASSERT ends the
    // test at the first wrong byte instead of reporting hundreds.
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7 % 251)) << "at " << i;
}

TEST_F(HttpFileOperations, GetOfMissingFileFails) {
    auto task = Platform::Network::Http::GetAsync(m_client, "/missing");
    task.WaitAlertable(true);
    // The error is read from the task's state here, without GetValue and therefore without an
    // exception.
    EXPECT_TRUE(task.IsFailed());
    EXPECT_NE(task.GetErrorMessage().find("404"), std::string::npos) << task.GetErrorMessage();
}

TEST_F(HttpFileOperations, HeadFileReadsLastModified) {
    ASSERT_EQ(ResultError(Platform::Network::Http::WriteAsync(m_client, "/files/dated", MakeBytes(1234),
                                                              RequestMethod::Put)),
              "");
    auto task = Platform::Network::Http::HeadFileAsync(m_client, "/files/dated");
    task.WaitAlertable(true);
    auto entries = task.GetValue();
    ASSERT_EQ(entries->GetBlockCount(), 2u);
    Core::Ptr<Core::IErrorCode> error;
    Platform::IO::PathEntryRecord record;
    std::memcpy(&record, entries->GetBlockData(1, error.GetAddressOf()), sizeof(record));
    // This is 6 November 1994 08:49:37 UTC in milliseconds: 784111777 seconds times 1000.
    EXPECT_EQ(record.LastWriteTime, 784111777000);
    EXPECT_EQ(record.FileSize, 1234u);
}

// The caller asks for text/plain, but WriteAsync sends application/octet-stream and also replaces
// the entry in the caller's own headers object. Reusing that object for another request therefore
// carries the new type along.
TEST_F(HttpFileOperations, UploadedBytesComeBackWithOctetStreamType) {
    auto body = MakeBytes(5000);
    HttpHeaders headers;
    headers.Add("Content-Type", "text/plain");
    ASSERT_EQ(ResultError(Platform::Network::Http::WriteAsync(m_client, "/files/upload", body, RequestMethod::Put,
                                                              headers)),
              "");
    EXPECT_EQ(headers.Get("Content-Type"), "application/octet-stream");
    auto head = Platform::Network::HttpInternal::HeadAsyncInternal(m_client, "/files/upload", {});
    head.WaitAlertable(true);
    // The server reports the type it received in X-Stored-Type, which shows that the replaced type
    // went over the wire and not just into the local collection.
    const Data::VariantDictionary received(head.GetValue());
    EXPECT_EQ(received.GetValue(Data::Variant::FromString("X-Stored-Type")).ToString(), "application/octet-stream");
    const auto* bytes = static_cast<const unsigned char*>(body->GetData());
    EXPECT_EQ(Download("/files/upload"), std::vector<unsigned char>(bytes, bytes + 5000));

    // Replacing answers 204, which also counts as success.
    ASSERT_EQ(ResultError(Platform::Network::Http::WriteAsync(m_client, "/files/upload", MakeBytes(0),
                                                              RequestMethod::Put)),
              "");
    EXPECT_TRUE(Download("/files/upload").empty());
}

TEST_F(HttpFileOperations, UploadFromStreamSendsTheStreamBytes) {
    auto source = MakeBytes(70000);
    const auto* bytes = static_cast<const unsigned char*>(source->GetData());
    const std::vector<unsigned char> expected(bytes, bytes + 70000);
    auto body = Core::MakeObject<PlatformTests::TestBodyStream>(std::string(expected.begin(), expected.end()), PlatformTests::StreamOptions{4096});
    // The body is passed as a pointer to IStream, which selects the streaming form of WriteAsync;
    // the results of MakeBytes go in as arrays.
    ASSERT_EQ(ResultError(Platform::Network::Http::WriteAsync(m_client, "/files/copy",
                                                              Core::Ptr<Platform::Interfaces::IStream>(body),
                                                              RequestMethod::Put)),
              "");
    EXPECT_EQ(Download("/files/copy"), expected);
}

TEST_F(HttpFileOperations, UploadStatusesOutsideTheSuccessSetFail) {
    struct Case {
        const char* path;
        bool succeeds;
    };
    // Success is a set of statuses and not the whole 2xx range: 200 and 202 pass, while 203 fails
    // just as 500 does.
    for (const Case& c : {Case{"/status/200", true}, Case{"/status/202", true}, Case{"/status/203", false},
                          Case{"/status/500", false}}) {
        const std::string error =
            ResultError(Platform::Network::Http::WriteAsync(m_client, c.path, MakeBytes(10), RequestMethod::Post));
        EXPECT_EQ(error.empty(), c.succeeds) << c.path << ": " << error;
    }
}

TEST_F(HttpFileOperations, SequentialStreamReadsTheBody) {
    auto task = Platform::Network::Http::GetSequentialStreamAsync(m_client, "/ranges/file");
    task.WaitAlertable(true);
    Platform::IO::Stream stream(task.GetValue());
    // The buffer is 500 bytes larger than the file, so surplus bytes would raise the total above
    // 1000 instead of being cut off. The loop ends on a read of 0.
    std::vector<unsigned char> bytes(1500);
    std::uint64_t total = 0;
    while (std::uint64_t read = stream.Read(bytes.data() + total, bytes.size() - total))
        total += read;
    ASSERT_EQ(total, 1000u);
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(bytes[i], static_cast<unsigned char>(i * 7 % 251)) << "at " << i;

    auto missing = Platform::Network::Http::GetSequentialStreamAsync(m_client, "/missing");
    EXPECT_NE(ResultError(missing).find("404"), std::string::npos);
}

// Bytes 950 to 1049 are asked for and the file ends at 999. The 50 bytes that exist come back as a
// success, so callers must take the length from the array and not from their request.
TEST_F(HttpFileOperations, RangesGiveTheBytesPresent) {
    auto task = Platform::Network::Http::GetRangesAsync(m_client, "/ranges/file", 950, 100);
    task.WaitAlertable(true);
    auto array = task.GetValue();
    ASSERT_EQ(array->GetSize(), 50u);
    const auto* bytes = static_cast<const unsigned char*>(array->GetData());
    for (std::size_t i = 0; i < 50; ++i)
        ASSERT_EQ(bytes[i], static_cast<unsigned char>((950 + i) * 7 % 251)) << "at " << i;
}

TEST_F(HttpFileOperations, PartialAnswerOfAnotherRangeIsAnError) {
    struct Case {
        std::uint64_t offset, count;
        bool accepted;
    };
    // The server always sends bytes 0-499 of 1000: right only for a request of exactly those.
    const Case cases[] = {{0, 500, true}, {0, 600, false}, {100, 400, false}, {0, 400, false}, {600, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
        auto task = Platform::Network::Http::GetRangesAsync(m_client, "/ranges/wrong", c.offset, c.count);
        task.WaitAlertable(true);
        if (c.accepted) {
            ASSERT_EQ(task.GetStatus(), Platform::Interfaces::Completed);
            EXPECT_EQ(task.GetValue()->GetSize(), 500u);
        } else {
            const std::string error = ResultError(task);
            // The message quotes the range the server sent, which is the same in each refused
            // case.
            EXPECT_NE(error.find("with the range 'bytes 0-499/1000'"), std::string::npos) << error;
        }
    }
}

TEST_F(HttpFileOperations, RandomAccessNeedsAcceptRanges) {
    auto task = Platform::Network::Http::GetRandomAccessStreamAsync(m_client, "/ranges/file");
    task.WaitAlertable(true);
    Platform::IO::Stream stream(task.GetValue());
    // Position 500 is reached without reading what lies before it; the byte there is 3500 % 251 =
    // 237.
    ASSERT_TRUE(stream.SetPosition(500));
    unsigned char byte = 0;
    ASSERT_EQ(stream.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, static_cast<unsigned char>(500 * 7 % 251));

    // The refusal comes from opening the stream, not from a first read or seek.
    EXPECT_EQ(ResultError(Platform::Network::Http::GetRandomAccessStreamAsync(m_client, "/ranges/whole")),
              "Random access is not supported for given path '/ranges/whole'. Server must support Accept-Ranges: "
              "bytes");
}

TEST_F(HttpFileOperations, DeleteRemovesTheFile) {
    ASSERT_EQ(ResultError(Platform::Network::Http::WriteAsync(m_client, "/files/gone", MakeBytes(3),
                                                              RequestMethod::Put)),
              "");
    auto deleted = Platform::Network::Http::DeleteAsync(m_client, "/files/gone");
    deleted.WaitAlertable(true);
    // Success reads as an empty error through the typed result.
    EXPECT_FALSE(deleted.GetValue());
    // Deleting twice is an error, whereas asking for the entry afterwards is not: HeadFileAsync
    // gives the empty container.
    EXPECT_NE(ResultError(Platform::Network::Http::DeleteAsync(m_client, "/files/gone")).find("404"),
              std::string::npos);
    auto head = Platform::Network::Http::HeadFileAsync(m_client, "/files/gone");
    head.WaitAlertable(true);
    EXPECT_EQ(head.GetValue()->GetBlockCount(), 0u);
}

// Unlike uploads, which accept 204, a delete takes 204 as a failure.
TEST_F(HttpFileOperations, DeleteSucceedsOnlyWith200) {
    struct Case {
        const char* path;
        bool succeeds;
    };
    for (const Case& c : {Case{"/status/200", true}, Case{"/status/204", false}, Case{"/status/404", false}}) {
        const std::string error = ResultError(Platform::Network::Http::DeleteAsync(m_client, c.path));
        EXPECT_EQ(error.empty(), c.succeeds) << c.path << ": " << error;
    }
}

// The exceptions come from the starting calls themselves, before there is a task to carry an
// error. A default string_view has a null data pointer, which sets it apart from an empty literal.
TEST_F(HttpFileOperations, NullArgumentsAreRefused) {
    EXPECT_THROW(Platform::Network::Http::GetAsync(HttpClient(), "/ranges/file"), std::runtime_error);
    EXPECT_THROW(Platform::Network::Http::HeadFileAsync(m_client, std::string_view()), std::runtime_error);
    EXPECT_THROW(Platform::Network::Http::WriteAsync(m_client, "/files/x", Core::Ptr<Data::Interfaces::IArray>(),
                                                     RequestMethod::Put),
                 std::runtime_error);
}

} // namespace
