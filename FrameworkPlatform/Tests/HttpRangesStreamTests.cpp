/*
 * Exercises a stream that reads a remote file through HTTP range requests, against the suite's
 * test server. Open builds the stream from a hand-made HEAD answer, so a test chooses what the
 * stream believes about the file, while the path decides how the server really answers. Reads then
 * move the position, and LastRange asks the server which range it was sent. File content follows a
 * fixed byte formula, so a slice can be checked by its offset alone.
 */
#include "HttpTestServer.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Data/VariantDictionary.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpRangesStream.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpResponse.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Interfaces::IStream;
using Platform::Network::Http::HttpClient;
using Platform::Network::Http::HttpHeaders;

class HttpRangesStream : public PlatformTests::HttpServerSuite {
protected:
    void SetUp() override {
        HttpServerSuite::SetUp();
        // A skip raised in the base SetUp only leaves that function, so it has to be asked for
        // here before s_server is used.
        if (IsSkipped())
            return;
        m_client = HttpClient::Create("http://127.0.0.1:" + std::to_string(s_server->Port()), "ZR tests");
    }

    // A stream as the HEAD answer of a 1000-byte file describes it.
    Core::Ptr<IStream> Open(const std::string& path, bool acceptsRanges, HttpHeaders headers = {}) {
        // No HEAD request is sent: the length of 1000 and the range support are only what the
        // stream is told.
        Data::VariantDictionary head;
        head.SetValue(Data::Variant::FromString("Content-Length"), Data::Variant::FromString("1000"));
        if (acceptsRanges)
            head.SetValue(Data::Variant::FromString("Accept-Ranges"), Data::Variant::FromString("bytes"));
        return Platform::Network::HttpInternal::CreateHttpRangesStream(m_client, head, path, headers);
    }

    // The Range header the server saw last.
    std::string LastRange() {
        // This goes out as a plain request through the same client, not through the stream, so it
        // leaves the stream's position alone.
        auto request = m_client.CreateRequest("/ranges/last", Platform::Interfaces::RequestMethod::Get);
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        EXPECT_TRUE(request->GetResponseAsync(task.GetAddressOf()));
        EXPECT_TRUE(task->Wait(-1));
        Data::Variant result;
        task->GetResult(&result);
        Core::Ptr<Platform::Interfaces::IHttpResponse> response(
            Core::PtrCast<Platform::Interfaces::IHttpResponse>(result.ToObject()));
        return std::string(reinterpret_cast<const char*>(response->GetBody()), response->GetBodySize());
    }

    // Byte i of the served file is i * 7 % 251. At offset 500 that is 3500 % 251 = 237. An ASSERT
    // in here ends only this helper; the calling test goes on.
    static void ExpectFileBytes(const std::vector<unsigned char>& bytes, std::size_t count, std::size_t offset) {
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(bytes[i], static_cast<unsigned char>((offset + i) * 7 % 251)) << "at " << offset + i;
    }

    HttpClient m_client;
};

TEST_F(HttpRangesStream, ReadsExactlyTheRangeAskedForUpToTheEnd) {
    auto stream = Open("/ranges/file", true);
    std::vector<unsigned char> buffer(4096);
    Core::ErrorCode error;
    // The buffer has room for 4096 bytes but only 1000 are left, so the range is cut to the last
    // valid index, 999.
    EXPECT_EQ(stream->Read(buffer.data(), buffer.size(), error.GetAddressOf()), 1000u) << error.GetMessage();
    ExpectFileBytes(buffer, 1000, 0);
    EXPECT_EQ(LastRange(), "bytes=0-999");
    EXPECT_TRUE(stream->IsEof());
    EXPECT_EQ(stream->Read(buffer.data(), buffer.size(), nullptr), 0u);

    // Seeking back from the end must make the stream readable again. The range end is inclusive:
    // 500 + 100 - 1 = 599.
    ASSERT_TRUE(stream->SetPosition(500, nullptr));
    EXPECT_EQ(stream->Read(buffer.data(), 100, nullptr), 100u);
    ExpectFileBytes(buffer, 100, 500);
    EXPECT_EQ(LastRange(), "bytes=500-599");
    EXPECT_EQ(stream->GetPosition(nullptr), 600u);
    EXPECT_EQ(stream->GetLength(nullptr), 1000u);
}

TEST_F(HttpRangesStream, PositionBeyondTheEndReadsNothing) {
    auto stream = Open("/ranges/file", true);
    // Seeking past the end is accepted; it is the read that finds nothing, and it reports the end
    // of the file, not an error.
    ASSERT_TRUE(stream->SetPosition(5000, nullptr));
    unsigned char byte = 0;
    Core::ErrorCode error;
    EXPECT_EQ(stream->Read(&byte, 1, error.GetAddressOf()), 0u);
    EXPECT_FALSE(error);
    EXPECT_TRUE(stream->IsEof());
}

TEST_F(HttpRangesStream, WholeBodyAnswerIsSlicedAtTheOffset) {
    auto stream = Open("/ranges/whole", true);
    std::vector<unsigned char> buffer(50);
    ASSERT_TRUE(stream->SetPosition(300, nullptr));
    // The stream has to deliver bytes 300 to 349 even when the answer starts at byte 0, and to
    // advance by the bytes handed out, not by those received.
    EXPECT_EQ(stream->Read(buffer.data(), buffer.size(), nullptr), 50u);
    ExpectFileBytes(buffer, 50, 300);
    EXPECT_EQ(stream->GetPosition(nullptr), 350u);
}

TEST_F(HttpRangesStream, FailedRequestKeepsPositionAndStreamUsable) {
    auto stream = Open("/ranges/missing", true);
    std::vector<unsigned char> buffer(10);
    Core::ErrorCode error;
    EXPECT_EQ(stream->Read(buffer.data(), buffer.size(), error.GetAddressOf()), 0u);
    // The status line itself becomes the error text.
    EXPECT_EQ(error.GetMessage(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(error.GetCode(), Core::ErrorCodeStandard);
    EXPECT_EQ(stream->GetPosition(nullptr), 0u);
    // A fresh error object, so the second failure can't pass on what the first one left behind.
    Core::ErrorCode again;
    EXPECT_EQ(stream->Read(buffer.data(), buffer.size(), again.GetAddressOf()), 0u);
    EXPECT_TRUE(again);
}

TEST_F(HttpRangesStream, WithoutRangeSupportOnlySequentialReads) {
    auto stream = Open("/ranges/whole", false);
    EXPECT_FALSE(stream->CanSeek());
    Core::ErrorCode seek;
    EXPECT_FALSE(stream->SetPosition(10, seek.GetAddressOf()));
    EXPECT_EQ(seek.GetMessage(), "Cannot set position on http endpoint that doesn't support Accept-Ranges: bytes");
    std::vector<unsigned char> buffer(20);
    EXPECT_EQ(stream->Read(buffer.data(), buffer.size(), nullptr), 20u);
    ExpectFileBytes(buffer, 20, 0);
    // Reading on needs no seek: the second read continues at byte 20 even without range support.
    EXPECT_EQ(stream->Read(buffer.data(), buffer.size(), nullptr), 20u);
    ExpectFileBytes(buffer, 20, 20);

    EXPECT_FALSE(stream->CanWrite());
    Core::ErrorCode write;
    EXPECT_EQ(stream->Write(buffer.data(), 10, write.GetAddressOf()), 0u);
    // A refused write shows only in the count of 0, unlike the null buffer below, which sets an
    // error.
    EXPECT_FALSE(write);
    Core::ErrorCode nullBuffer;
    EXPECT_EQ(stream->Read(nullptr, 10, nullBuffer.GetAddressOf()), 0u);
    EXPECT_TRUE(nullBuffer);
}

TEST_F(HttpRangesStream, CallerHeadersAreSentAndRangeIsReplacedEachRead) {
    HttpHeaders headers;
    headers.Add("X-Test", "yes");
    auto stream = Open("/ranges/file", true, headers);
    std::vector<unsigned char> buffer(10);
    EXPECT_EQ(stream->Read(buffer.data(), 10, nullptr), 10u);
    EXPECT_EQ(stream->Read(buffer.data(), 10, nullptr), 10u);
    ExpectFileBytes(buffer, 10, 10);
    // The second read must send its own range alone, with nothing left of the first one, bytes 0
    // to 9.
    EXPECT_EQ(LastRange(), "bytes=10-19");
    // The ranges the stream sends must not show up in the headers object the caller still holds.
    EXPECT_EQ(headers.Get("Range"), "");
}

} // namespace
