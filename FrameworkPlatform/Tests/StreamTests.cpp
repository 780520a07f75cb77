/*
 * Checks streams over memory arrays and over files. Calls with a dot go through the IO::Stream
 * wrapper, while calls with an arrow reach the interface beneath it and take an error
 * out-parameter, which is how a test reads the message of a refused call. An array stream works
 * directly on the array it was given, so many tests look at both the stream and the array. Two
 * small implementations written here supply cases the factories do not: a file without synchronous
 * access and a stream without a known length.
 */
#include "TestSupport.h"

#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Platform/File.h>
#include <Platform/Streams/Stream.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace PlatformTests;
namespace IO = Platform::IO;
using Platform::Interfaces::IStream;

namespace {

Core::Ptr<Data::Interfaces::IArray> MakeArray(const std::string& bytes) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    // For an empty string nothing is assigned, so the tests also meet an array that has never held
    // data.
    if (!bytes.empty())
        array->Assign(bytes.data(), 1, bytes.size());
    return array;
}

std::string ArrayText(Data::Interfaces::IArray* array) {
    const auto* data = static_cast<const char*>(array->GetData());
    // An array may have no data pointer, and building a string from a null pointer is not allowed.
    return data == nullptr ? std::string() : std::string(data, array->GetSize());
}

std::string ErrorText(const Core::ErrorCode& error) { return std::string(error.GetMessage()); }

// An IFile that offers no synchronous access.
class PlainFile final : public Core::impl::ObjectImpl<Platform::Interfaces::IFile> {
public:
    std::uint64_t GetSize(Core::IErrorCode**) override { return 0; }
    std::intptr_t GetHandle() override { return -1; }
    std::uint32_t GetAttributes(Core::IErrorCode**) override { return 0; }
    bool SetAttributes(std::uint32_t, Core::IErrorCode**) override { return false; }
    // The path matters because the refusal message quotes it. The 11 is the length of
    // "/plain/file" without a closing zero.
    bool GetPath(Data::Interfaces::IString** out, Core::IErrorCode**) override {
        Data_CreateString(out);
        (*out)->SetUtf8("/plain/file", 11);
        return true;
    }
    std::uint32_t GetDesiredAccess() override { return 0; }
    std::uint32_t GetShareMode() override { return 0; }
};

} // namespace

TEST(ArrayStream, EmptyArrayIsAtEndFromTheStart) {
    auto array = MakeArray("");
    // The two flags are the right to read and the right to write, in that order.
    IO::Stream stream = IO::CreateArrayStream(array.GetRaw(), true, true);
    EXPECT_EQ(stream.GetLength(), 0u);
    // The end is known from position and length alone, before any read has been tried.
    EXPECT_TRUE(stream.IsEof());
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(stream.CanSeek());
}

TEST(ArrayStream, ReadsAndPositions) {
    auto array = MakeArray("abcdefgh");
    IO::Stream stream = IO::CreateArrayStream(array.GetRaw(), true, false);
    char buffer[16] = {};
    // A read of zero bytes is valid and leaves the position where it was.
    EXPECT_EQ(stream.Read(buffer, 0), 0u);
    EXPECT_EQ(stream.GetPosition(), 0u);
    EXPECT_EQ(stream.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    // Asking for more than is left gives a short read, not an error: 3 of 8 bytes are gone, so 5
    // come back.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "defgh");
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(stream.IsEof());

    // The position just behind the last byte is allowed, which for 8 bytes is 8. Position 9 is
    // refused, and the stream then stays where it was.
    EXPECT_TRUE(stream.SetPosition(8));
    EXPECT_TRUE(stream.IsEof());
    Core::ErrorCode error;
    EXPECT_FALSE(stream->SetPosition(9, error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "Position must be smaller or equal to stream size which is 8 bytes! Position was 9");
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(stream.GetPosition(), 8u);
}

TEST(ArrayStream, WritePastTheEndGrowsTheCallersArray) {
    auto array = MakeArray("01234567");
    IO::Stream stream = IO::CreateArrayStream(array.GetRaw(), true, true);
    stream.SetPosition(5);
    // Starting at 5, the first three letters replace "567" and the other seven extend the array
    // from 8 to 15 bytes.
    EXPECT_EQ(stream.Write("ABCDEFGHIJ", 10), 10u);
    EXPECT_EQ(stream.GetPosition(), 15u);
    EXPECT_EQ(stream.GetLength(), 15u);
    EXPECT_EQ(ArrayText(array.GetRaw()), "01234ABCDEFGHIJ");

    // An empty write neither fails nor changes the size.
    EXPECT_EQ(stream.Write("x", 0), 0u);
    EXPECT_EQ(array->GetSize(), 15u);
}

TEST(ArrayStream, ShrinkBelowThePositionReadsAndWritesSafely) {
    auto array = MakeArray("0123456789");
    IO::Stream stream = IO::CreateArrayStream(array.GetRaw(), true, true);
    stream.SetPosition(8);
    // Shrinking does not pull the position back: it stays at 8 while the length becomes 4.
    EXPECT_TRUE(stream.SetLength(4));
    EXPECT_EQ(stream.GetPosition(), 8u);
    EXPECT_EQ(stream.GetLength(), 4u);
    char buffer[4];
    // The position now lies 4 bytes past the end, so there is nothing to read; the distance to the
    // end must not be taken as a huge unsigned count.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0u);
    // Writing at 8 grows the array to 10 bytes. Bytes 4 to 7 lie between the old end and the new
    // data, and the checks below say nothing about their content.
    EXPECT_EQ(stream.Write("ab", 2), 2u);
    EXPECT_EQ(array->GetSize(), 10u);
    EXPECT_EQ(ArrayText(array.GetRaw()).substr(0, 4), "0123");
    EXPECT_EQ(ArrayText(array.GetRaw()).substr(8), "ab");
}

TEST(ArrayStream, PermissionsAndBadArguments) {
    auto array = MakeArray("abc");
    IO::Stream readOnly = IO::CreateArrayStream(array.GetRaw(), true, false);
    EXPECT_FALSE(readOnly.CanWrite());
    EXPECT_TRUE(readOnly.CanSeek());
    // Write and SetLength share one permission and must give the same message. Each round has its
    // own error object, so the second cannot pass on the first one's text.
    for (int operation = 0; operation < 2; ++operation) {
        Core::ErrorCode error;
        if (operation == 0)
            EXPECT_EQ(readOnly->Write("x", 1, error.GetAddressOf()), 0u);
        else
            EXPECT_FALSE(readOnly->SetLength(1, error.GetAddressOf()));
        EXPECT_EQ(ErrorText(error), "Stream is read only! Write operation is not supported");
    }
    // Neither refused call may have touched the array.
    EXPECT_EQ(array->GetSize(), 3u);

    IO::Stream writeOnly = IO::CreateArrayStream(array.GetRaw(), false, true);
    Core::ErrorCode error;
    char buffer[2];
    EXPECT_EQ(writeOnly->Read(buffer, 2, error.GetAddressOf()), 0u);
    EXPECT_EQ(ErrorText(error), "Stream is write only! Read operation is not supported");

    Core::ErrorCode nullBuffer;
    // The stream is readable, so it is the null buffer that causes this refusal.
    EXPECT_EQ(readOnly->Read(nullptr, 2, nullBuffer.GetAddressOf()), 0u);
    EXPECT_EQ(ErrorText(nullBuffer), "Pointer of void must not be null!");

    // A null error out-parameter only sees the failure value.
    EXPECT_EQ(readOnly->Write("x", 1, nullptr), 0u);
    EXPECT_FALSE(readOnly->SetPosition(100, nullptr));
}

TEST(ArrayStream, FactoryChecksItsArguments) {
    Core::ErrorCode error;
    IStream* out = nullptr;
    // Unlike the form that returns a wrapper, this one reports through its return value, the out
    // pointer and the error object.
    EXPECT_FALSE(IO::CreateArrayStream(nullptr, true, true, &out, error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "Pointer of struct Data::Interfaces::IArray must not be null!");

    auto array = MakeArray("a");
    Core::ErrorCode nullOut;
    EXPECT_FALSE(IO::CreateArrayStream(array.GetRaw(), true, true, nullptr, nullOut.GetAddressOf()));
    EXPECT_EQ(ErrorText(nullOut), "Pointer to a pointer of struct Platform::Interfaces::IStream must not be null! "
                                  "Address of return must be specified!");

    IO::Stream existing = IO::CreateEmptyArrayStream();
    // Borrowed from the wrapper, which goes on owning the stream. The factory refuses an out
    // pointer that is already set, since overwriting it would lose the reference held there.
    IStream* occupied = existing.GetInterface().GetRaw();
    Core::ErrorCode notEmpty;
    EXPECT_FALSE(IO::CreateArrayStream(array.GetRaw(), true, true, &occupied, notEmpty.GetAddressOf()));
    EXPECT_EQ(ErrorText(notEmpty),
              "Pointer of struct Platform::Interfaces::IStream must be null in order to avoid memory leaks!");
}

// A forward-only stream that knows no length and records the size of each read.
class ForwardOnlyStream final : public Core::impl::UnlockedObjectImpl<IStream> {
public:
    explicit ForwardOnlyStream(std::size_t size) : m_size(size) {}
    // Not inlined: the optimiser would otherwise guess this body into other tests' reads.
    [[gnu::noinline]] std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode**) override {
        // The position never passes m_size, so the subtraction cannot wrap. At the end it gives 0,
        // the only sign of the end this stream offers.
        const std::uint64_t n = std::min<std::uint64_t>(count, m_size - m_position);
        // Each byte depends on its place in the stream. As 251 does not divide the piece size of
        // 32384, a piece that is repeated or left out shifts the pattern and shows up in the
        // comparison.
        for (std::uint64_t i = 0; i < n; ++i)
            static_cast<unsigned char*>(buffer)[i] = static_cast<unsigned char>((m_position + i) % 251);
        m_position += n;
        Reads.push_back(n);
        return n;
    }
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return m_position; }
    bool SetPosition(std::uint64_t, Core::IErrorCode**) override { return false; }
    std::uint64_t GetLength(Core::IErrorCode**) override { return 0; }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return false; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return false; } // it cannot tell before a read comes back empty

    // Includes the final empty read, so a test can see both the piece sizes and how the end was
    // found.
    std::vector<std::uint64_t> Reads;

private:
    std::size_t m_size;
    std::uint64_t m_position = 0;
};

TEST(StreamWrapper, ReadAllTakesTheRestOfTheStream) {
    // Seekable: what lies after the position.
    IO::Stream seekable = IO::CreateEmptyArrayStream();
    seekable.Write("hello world", 11);
    // The write left the position at 11. Moving it to 6 skips "hello " and leaves 5 bytes to read.
    seekable.SetPosition(6);
    EXPECT_EQ(ArrayText(seekable.ReadAll().GetRaw()), "world");
    // At the end the result is an empty array, not a null pointer.
    EXPECT_EQ(seekable.ReadAll()->GetSize(), 0u);

    // No length: pieces until a read comes back empty.
    auto forward = Core::MakeObject<ForwardOnlyStream>(70000);
    // Wrapper and test refer to the same object, so the reads made through the wrapper can be
    // looked up in forward afterwards.
    const IO::Stream stream(Core::Ptr<IStream>(forward.GetRaw()));
    auto all = stream.ReadAll();
    ASSERT_EQ(all->GetSize(), 70000u);
    const auto* bytes = static_cast<const unsigned char*>(all->GetData());
    // Sampling every 997th byte is enough to find a misplaced piece, because that would change all
    // the bytes after it.
    for (std::size_t i = 0; i < 70000; i += 997)
        ASSERT_EQ(bytes[i], i % 251) << i;
    // Two full pieces make 64768 bytes, the third brings the remaining 5232, and the empty one
    // ends the loop.
    EXPECT_EQ(forward->Reads, (std::vector<std::uint64_t>{32384, 32384, 5232, 0}));
}

TEST(ArrayStream, EmptyStreamRoundTripAndReadBytes) {
    IO::Stream stream = IO::CreateEmptyArrayStream();
    EXPECT_TRUE(stream.CanRead());
    EXPECT_TRUE(stream.CanWrite());
    EXPECT_EQ(stream.GetLength(), 0u);
    EXPECT_EQ(stream.Write("hello world", 11), 11u);
    stream.SetPosition(6);
    // The result is sized to what was there, 5 bytes, and not to the 100 asked for.
    auto array = stream.ReadBytes(100);
    EXPECT_EQ(ArrayText(array.GetRaw()), "world");
    EXPECT_EQ(stream.ReadBytes(10)->GetSize(), 0u);

    // A wrapper without a stream can be created, but using it throws instead of following a null
    // pointer.
    IO::Stream empty;
    EXPECT_THROW(
        {
            try {
                empty.GetLength();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(),
                             "Null pointer exception! Interface is not accessible: struct Platform::Interfaces::IStream");
                // Thrown on so that EXPECT_THROW can check the type after the text has been
                // compared here.
                throw;
            }
        },
        std::runtime_error);
}

class FileStream : public LocalLogFixture {
protected:
    Core::Ptr<Platform::Interfaces::ISynchrounousFile> Open(std::uint32_t access, std::uint32_t disposition) {
        auto result = IO::ToSynchronousFile(
            IO::OpenOrCreateFile(m_path.c_str(), access, IO::FileShareRead, disposition, 0));
        // An ASSERT macro cannot be used in a function that returns a value, so a failed open is
        // recorded and the empty pointer is returned.
        EXPECT_TRUE(result.first);
        return result.first;
    }

    // Has to stand before m_path, whose initial value is built from it; members are initialised in
    // the order of declaration.
    TempFolder m_folder;
    std::string m_path = m_folder / "data.bin";
};

TEST_F(FileStream, ReadOnlyFileRefusesWrites) {
    WriteText(m_path, "0123456789");
    // The stream takes its rights from the access the file was opened with, so CanWrite is false
    // without any flag being passed.
    auto file = Open(IO::GenericRead, IO::OpenExisting);
    IO::Stream stream = IO::CreateFileStream(file.GetRaw());
    EXPECT_TRUE(stream.CanRead());
    EXPECT_FALSE(stream.CanWrite());
    EXPECT_TRUE(stream.CanSeek());
    EXPECT_EQ(stream.GetLength(), 10u);
    Core::ErrorCode error;
    EXPECT_EQ(stream->Write("x", 1, error.GetAddressOf()), 0u);
    EXPECT_EQ(ErrorText(error), "Stream for " + m_path + " is write protected!");
    Core::ErrorCode lengthError;
    EXPECT_FALSE(stream->SetLength(2, lengthError.GetAddressOf()));
    EXPECT_EQ(ErrorText(lengthError), "Stream for " + m_path + " is write protected!");

    stream.SetPosition(4);
    char buffer[16];
    // From position 4 of 10 bytes only 6 are left, although the buffer has room for 16.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_TRUE(stream.IsEof());
}

TEST_F(FileStream, WritableFileAndSetLengthMovesOnlyThePosition) {
    auto file = Open(IO::GenericRead | IO::GenericWrite, IO::CreateAlways);
    IO::Stream stream = IO::CreateFileStream(file.GetRaw());
    EXPECT_EQ(stream.Write("abcdef", 6), 6u);
    // On a file stream SetLength(2) moves the position to 2 and leaves the file at 6 bytes, unlike
    // the array stream, which changes its size and keeps its position.
    EXPECT_TRUE(stream.SetLength(2));
    EXPECT_EQ(stream.GetPosition(), 2u);
    EXPECT_EQ(stream.GetLength(), 6u);
    EXPECT_EQ(stream.Write("XY", 2), 2u);
    // "XY" went in at position 2 and replaced "cd", while "ef" is still there.
    EXPECT_EQ(ReadAll(m_path), "abXYef");

    // Opened again for writing only, to show the opposite refusal, on reading.
    auto writeOnly = Open(IO::GenericWrite, IO::OpenExisting);
    IO::Stream writeStream = IO::CreateFileStream(writeOnly.GetRaw());
    Core::ErrorCode error;
    char buffer[2];
    EXPECT_EQ(writeStream->Read(buffer, 2, error.GetAddressOf()), 0u);
    EXPECT_EQ(ErrorText(error), "Stream for " + m_path + " is read protected!");
}

TEST_F(FileStream, FileWithoutSynchronousAccessIsRefused) {
    auto plain = Core::MakeObject<PlainFile>();
    Core::ErrorCode error;
    IStream* out = nullptr;
    // PlainFile implements IFile but not the synchronous interface a file stream works with, so
    // creation fails and the out pointer stays null.
    EXPECT_FALSE(IO::CreateFileStream(plain.GetRaw(), &out, error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "File /plain/file does not have any read or write access rights!");
    EXPECT_EQ(out, nullptr);
}
