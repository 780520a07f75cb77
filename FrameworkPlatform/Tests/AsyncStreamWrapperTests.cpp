/*
 * Checks a wrapper that offers blocking reads over a stream whose reads are queued and completed
 * later. The fake source stores the buffer, context and callback when a read is queued; the bytes
 * move when the wrapper waits for completion, and the count or error comes back through the
 * callback. The fixture builds a source and a wrapper around it, and the tests steer the fake
 * through its public fields and inspect the offsets it recorded. The last test runs the wrapper
 * over an HTTP response body from a local server.
 */
#include "HttpTestServer.h"

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Streams/AsyncStreamWrapper.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Platform::Interfaces::AsyncReadCallback;
using Platform::Interfaces::IAsyncStream;
using Platform::Interfaces::IStream;

// An asynchronous stream that completes each queued read from its data when waited for.
class FakeAsyncStream final : public Core::impl::ObjectImpl<IAsyncStream> {
public:
    bool QueueReadAsync(void* buffer, std::uint64_t length, Core::IObject* context, std::uint64_t fileOffset,
                        AsyncReadCallback callback, Core::IErrorCode** error) override {
        // Refuses before anything is recorded, so Offsets holds accepted reads only.
        if (RefuseQueue) {
            Core::StoreError(error, Core::ErrorCodeStandard, "Queue refused");
            return false;
        }
        Offsets.push_back(fileOffset);
        // These fields describe a single pending read; a second one queued before the wait would
        // replace it.
        m_buffer = static_cast<unsigned char*>(buffer);
        m_length = length;
        m_context = Core::Ptr<Core::IObject>(context);
        m_callback = callback;
        return true;
    }
    bool QueueWriteAsync(void*, std::uint64_t, Core::IObject*, std::uint64_t, AsyncReadCallback,
                         Core::IErrorCode**) override {
        return false;
    }
    bool WaitForCompletion(std::uint32_t, bool, bool) override {
        // Fails without calling the callback or handing out an error, so the message the test
        // expects has to come from the wrapper.
        if (FailWait)
            return false;
        // A seekable source honours the offset of the latest queued read, which must exist for
        // back() to be valid. A sequential one ignores the offset and goes on where the last read
        // ended.
        const std::uint64_t start = Seekable ? Offsets.back() : m_read;
        // The comparison keeps the unsigned subtraction from wrapping: with 16 bytes of data, a
        // start of 20 gives 0 and not a huge count.
        const std::uint64_t available = start < Data.size() ? Data.size() - start : 0;
        // The smallest of request, remainder and limit wins: asking for 100 bytes at position 10
        // of 16 delivers 6.
        const std::uint64_t count = std::min<std::uint64_t>({m_length, available, PieceLimit});
        if (count > 0)
            std::memcpy(m_buffer, Data.data() + start, count);
        m_read = start + count;
        // On an error the callback reports 0 bytes although the buffer has already been written,
        // so the reader has to go by the callback and not by the buffer.
        if (!ReadError.empty()) {
            const auto readError = Core::MakeError(12030, ReadError);
            m_callback(m_context.GetRaw(), readError.GetRaw(), 0);
        } else {
            m_callback(m_context.GetRaw(), nullptr, static_cast<std::uint32_t>(count));
        }
        // Released after the callback, which works on the raw pointer taken from it.
        m_context = {};
        return true;
    }
    bool Cancel(Core::IErrorCode**) override { return true; }
    std::uint64_t GetLength() override { return Data.size(); }
    bool CanSeek() override { return Seekable; }
    bool CanRead() override { return Readable; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return m_read >= Data.size(); }

    std::string Data = "abcdefghijklmnop";
    std::vector<std::uint64_t> Offsets;
    // The largest 64-bit value, so it does not shorten a read until a test lowers it.
    std::uint64_t PieceLimit = ~0ull;
    std::string ReadError;
    bool Seekable = false;
    bool Readable = true;
    bool RefuseQueue = false;
    bool FailWait = false;

private:
    ~FakeAsyncStream() override = default;

    unsigned char* m_buffer = nullptr;
    std::uint64_t m_length = 0;
    std::uint64_t m_read = 0;
    Core::Ptr<Core::IObject> m_context;
    AsyncReadCallback m_callback = nullptr;
};

class AsyncStreamWrapper : public testing::Test {
protected:
    void SetUp() override {
        source = Core::MakeObject<FakeAsyncStream>();
        ASSERT_TRUE(Platform::IO::CreateAsyncStreamWrapper(source.GetRaw(), wrapper.GetAddressOf(), nullptr));
    }

    // Cuts the buffer to the count that Read returned, so comparing the text checks length and
    // content together. A failed read and the end both give an empty string; only the error tells
    // them apart.
    std::string ReadText(std::uint64_t count, Core::ErrorCode& error) {
        std::string text(count, '\0');
        text.resize(wrapper->Read(text.data(), count, error.GetAddressOf()));
        return text;
    }

    Core::Ptr<FakeAsyncStream> source;
    Core::Ptr<IStream> wrapper;
};

TEST_F(AsyncStreamWrapper, SequentialSourceIsReadInOrderWithoutPosition) {
    Core::ErrorCode error;
    EXPECT_EQ(ReadText(5, error), "abcde");
    EXPECT_EQ(ReadText(5, error), "fghij");
    EXPECT_EQ(ReadText(100, error), "klmnop");
    EXPECT_FALSE(error) << error.GetMessage();
    EXPECT_TRUE(wrapper->IsEof());
    EXPECT_EQ(ReadText(4, error), "");
    // The read at the end is queued as well, hence four entries. Each holds 0 because a source
    // that cannot seek gets no position passed on.
    EXPECT_EQ(source->Offsets, (std::vector<std::uint64_t>{0, 0, 0, 0}));

    Core::ErrorCode position;
    // Since 0 is also a valid position, the message is what shows that the call failed.
    EXPECT_EQ(wrapper->GetPosition(position.GetAddressOf()), 0u);
    EXPECT_EQ(position.GetMessage(), "Seek operation is not supported on the stream. Data can only be read "
                                        "sequentially and no position can be obtained!");
    Core::ErrorCode seek;
    EXPECT_FALSE(wrapper->SetPosition(3, seek.GetAddressOf()));
    EXPECT_EQ(seek.GetMessage(),
                 "Seek operation is not supported on the stream. Data can only be read sequentially!");
    EXPECT_FALSE(wrapper->CanSeek());
    EXPECT_EQ(wrapper->GetLength(nullptr), 16u);
}

TEST_F(AsyncStreamWrapper, SeekableSourceGetsThePositionAsOffset) {
    source->Seekable = true;
    Core::ErrorCode error;
    EXPECT_EQ(ReadText(3, error), "abc");
    EXPECT_EQ(wrapper->GetPosition(nullptr), 3u);
    EXPECT_TRUE(wrapper->SetPosition(10, nullptr));
    EXPECT_EQ(ReadText(4, error), "klmn");
    EXPECT_EQ(wrapper->GetPosition(nullptr), 14u);
    // Moving the position queues nothing; it shows up as the offset of the next read, which then
    // advances it from 10 to 14.
    EXPECT_EQ(source->Offsets, (std::vector<std::uint64_t>{0, 10}));
}

TEST_F(AsyncStreamWrapper, ShortCompletionReturnsOnlyWhatArrived) {
    source->PieceLimit = 2;
    Core::ErrorCode error;
    // Ten bytes are asked for and two arrive. The wrapper returns those two and does not queue
    // further reads to fill the request, so callers that need a full buffer must loop.
    EXPECT_EQ(ReadText(10, error), "ab");
    EXPECT_EQ(ReadText(10, error), "cd");
}

TEST_F(AsyncStreamWrapper, FailuresAreReportedNotTakenForTheEnd) {
    struct Case {
        const char* name;
        void (*arrange)(FakeAsyncStream&);
        const char* message;
    };
    const Case cases[] = {
        {"read error", [](FakeAsyncStream& s) { s.ReadError = "The connection was reset"; },
         "The connection was reset"},
        {"queue refused", [](FakeAsyncStream& s) { s.RefuseQueue = true; }, "Queue refused"},
        {"wait failed", [](FakeAsyncStream& s) { s.FailWait = true; },
         "Waiting for the read of the asynchronous stream failed!"},
        {"not readable", [](FakeAsyncStream& s) { s.Readable = false; }, "Stream cannot be read!"},
    };
    for (const Case& c : cases) {
        // Drops the old wrapper before SetUp fills the same pointer again. The new source has all
        // its switches at their defaults, so one case cannot affect the next.
        wrapper = {};
        SetUp();
        c.arrange(*source);
        Core::ErrorCode error;
        EXPECT_EQ(ReadText(4, error), "") << c.name;
        EXPECT_EQ(error.GetMessage(), c.message) << c.name;
    }
}

TEST_F(AsyncStreamWrapper, RefusedOperationsAndArguments) {
    Core::ErrorCode write;
    EXPECT_EQ(wrapper->Write("x", 1, write.GetAddressOf()), 0u);
    EXPECT_EQ(write.GetMessage(), "Not implemented");
    Core::ErrorCode length;
    EXPECT_FALSE(wrapper->SetLength(3, length.GetAddressOf()));
    EXPECT_EQ(length.GetMessage(), "Not implemented");
    Core::ErrorCode nullBuffer;
    EXPECT_EQ(wrapper->Read(nullptr, 4, nullBuffer.GetAddressOf()), 0u);
    EXPECT_EQ(nullBuffer.GetMessage(), "Pointer of void must not be null!");
    char byte = 0;
    EXPECT_EQ(wrapper->Read(&byte, 0, nullptr), 0u);
    // Neither the null buffer nor the zero length got as far as queueing a read.
    EXPECT_TRUE(source->Offsets.empty());

    Core::Ptr<IStream> none;
    Core::ErrorCode nullSource;
    EXPECT_FALSE(Platform::IO::CreateAsyncStreamWrapper(nullptr, none.GetAddressOf(), nullSource.GetAddressOf()));
    EXPECT_EQ(nullSource.GetMessage(), "Pointer of struct Platform::Interfaces::IAsyncStream must not be null!");
}

// --- Over a response body from a local server ---

TEST(AsyncStreamWrapperServer, ResponseBodyReadsBackWhole) {
    PlatformTests::HttpTestServer server;
    if (!server.Start())
        GTEST_SKIP() << "/usr/bin/python3 is not available";
    Core::Ptr<Platform::Interfaces::IHttpClient> client;
    ASSERT_TRUE(Platform::Network::Http::CreateHttpClient(client.GetAddressOf()));
    ASSERT_TRUE(client->Open("ZR tests", 0));
    ASSERT_TRUE(client->ConnectUrl(("http://127.0.0.1:" + std::to_string(server.Port())).c_str()));
    Core::Ptr<Platform::Interfaces::IHttpRequest> created;
    ASSERT_TRUE(client->CreateRequest("/stream/large", nullptr, Platform::Interfaces::RequestMethod::Get,
                                      created.GetAddressOf()));
    auto request = created.Cast<Platform::Interfaces::IHttpRequest2>();
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(request->GetResponseStreamAsync(task.GetAddressOf(), nullptr));
    ASSERT_TRUE(task->Wait(-1));
    ASSERT_EQ(task->GetStatus(), Platform::Interfaces::Completed) << task->GetErrorMessage();
    Data::Variant result;
    task->GetResult(&result);
    Core::Ptr<Platform::Interfaces::IHttpResponseStream> response(
        Core::PtrCast<Platform::Interfaces::IHttpResponseStream>(result.ToObject()));

    Platform::IO::Stream stream = Platform::IO::CreateAsyncStreamWrapper(response.GetRaw());
    EXPECT_EQ(stream.GetLength(), 1u << 20);
    std::vector<unsigned char> body(1u << 20);
    std::size_t position = 0;
    // A read may return less than the 65536 bytes asked for, so the position moves by what
    // arrived. The request is capped at the remainder to stay inside the buffer.
    while (position < body.size()) {
        const std::uint64_t got =
            stream.Read(body.data() + position, std::min<std::size_t>(65536, body.size() - position));
        // Also ends the loop: a read of 0 bytes would leave the position unchanged and repeat
        // forever.
        ASSERT_GT(got, 0u) << "at " << position;
        position += got;
    }
    unsigned char extra = 0;
    EXPECT_EQ(stream.Read(&extra, 1), 0u);
    EXPECT_TRUE(stream.IsEof());
    // The pattern repeats every 251 bytes, which does not divide the piece size of 65536, so a
    // lost, repeated or swapped piece shows up. Byte 65536, for example, must be 175 while byte 0
    // is 0.
    for (std::size_t i = 0; i < body.size(); ++i)
        ASSERT_EQ(body[i], static_cast<unsigned char>(i * 7 % 251)) << "at " << i;
}

} // namespace
