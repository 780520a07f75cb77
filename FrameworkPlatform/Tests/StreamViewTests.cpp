/*
 * Checks a view that joins a list of streams into one read-only stream. The helpers turn byte
 * strings into array-backed streams, collect them in an object list and drain the view built over
 * that list. Array-backed parts give a view that can seek and knows its length, while parts that
 * cannot seek leave it readable from front to back only. Calls made through the arrow operator
 * reach the interface itself, so a test can pass an error pointer and compare the message.
 */
#include "TestSupport.h"

#include <Data/Exports.h>
#include <Platform/Streams/Stream.h>

#include <algorithm>
#include <cstring>

namespace IO = Platform::IO;
using Platform::Interfaces::IStream;
using PlatformTests::TrickleStream;

namespace {

Core::Ptr<IStream> MemoryStream(const std::string& bytes) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    // An empty string leaves the new array untouched, so the stream still gets an array, just one
    // without bytes.
    if (!bytes.empty())
        array->Assign(bytes.data(), 1, bytes.size());
    // The local array pointer is gone on return, so the stream has to keep the array alive itself.
    return IO::CreateArrayStream(array.GetRaw(), true, false).GetInterface();
}

Core::Ptr<Data::Interfaces::IObjectList> ListOf(std::initializer_list<Core::Ptr<IStream>> streams) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    // Callers pass temporaries, so the streams live on only through the references the list holds.
    for (const auto& stream : streams)
        list->Add(stream.GetRaw());
    return list;
}

std::string ReadEverything(const IO::Stream& stream, std::uint64_t chunk) {
    std::string result;
    std::string buffer(chunk, '\0');
    // Only a count of zero ends the loop. A short read, such as 3 bytes for a chunk of 5, is
    // appended and reading goes on. The chunk must be above zero, or nothing would ever be asked
    // for.
    while (true) {
        const std::uint64_t n = stream.Read(buffer.data(), chunk);
        if (n == 0)
            break;
        result.append(buffer.data(), n);
    }
    return result;
}

std::string ErrorText(const Core::ErrorCode& error) { return std::string(error.GetMessage()); }

} // namespace

TEST(MultiStreamView, EmptyListIsSeekableAndEmpty) {
    auto list = ListOf({});
    IO::Stream view = IO::CreateMultiStreamView(list.GetRaw());
    EXPECT_TRUE(view.CanSeek());
    EXPECT_EQ(view.GetLength(), 0u);
    // With no part to read, the end is reached before the first read, unlike a view over filled
    // parts.
    EXPECT_TRUE(view.IsEof());
    char buffer[4];
    EXPECT_EQ(view.Read(buffer, 4), 0u);
    EXPECT_TRUE(view.SetPosition(0));
}

TEST(MultiStreamView, ReadsAcrossPartsAndSeeks) {
    auto list = ListOf({MemoryStream("abc"), MemoryStream("defgh")});
    IO::Stream view = IO::CreateMultiStreamView(list.GetRaw());
    EXPECT_EQ(view.GetLength(), 8u);
    EXPECT_FALSE(view.CanWrite());

    char buffer[16] = {};
    // One call takes 3 bytes from the first part and 5 from the second.
    EXPECT_EQ(view.Read(buffer, 8), 8u);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    // The end is seen only once a read has moved past the last stream.
    EXPECT_FALSE(view.IsEof());
    EXPECT_EQ(view.Read(buffer, 8), 0u);
    EXPECT_TRUE(view.IsEof());

    // Position 4 lies in the second part at offset 4 - 3 = 1, so reading starts at "e" and stops
    // after 4 bytes although 10 are asked for.
    EXPECT_TRUE(view.SetPosition(4));
    EXPECT_EQ(view.Read(buffer, 10), 4u);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    EXPECT_EQ(view.GetPosition(), 8u);

    // The previous read left the second part at its end. Going back has to rewind it as well, or
    // "de" would be missing after "bc".
    EXPECT_TRUE(view.SetPosition(1));
    EXPECT_EQ(view.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "bcde");

    // A position equal to the length is valid and counts as the end at once, without a further
    // read.
    EXPECT_TRUE(view.SetPosition(8));
    EXPECT_TRUE(view.IsEof());
    EXPECT_EQ(view.Read(buffer, 4), 0u);
    Core::ErrorCode error;
    EXPECT_FALSE(view->SetPosition(9, error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "Attempting to set position past stream's end.");
}

TEST(MultiStreamView, EmptyPartsAnywhereReadAsNothing) {
    auto list = ListOf({MemoryStream(""), MemoryStream("abc"), MemoryStream(""), MemoryStream("de")});
    IO::Stream view = IO::CreateMultiStreamView(list.GetRaw());
    EXPECT_EQ(view.GetLength(), 5u);
    // Reads of 2 bytes do not line up with the part of 3, so one meets the empty part after "c".
    // If the view passed on that part's zero count, the loop would stop at "abc".
    EXPECT_EQ(ReadEverything(view, 2), "abcde");
    EXPECT_TRUE(view.IsEof());
}

TEST(MultiStreamView, ShortReadsOfAPartSkipNoBytes) {
    // These parts give at most 3 and 2 bytes per call, fewer than the 5 asked for. A view that
    // took a short read for the end of a part would go from "012" straight to the next one.
    auto list = ListOf({Core::MakeObject<TrickleStream>("0123456789", 3),
                        Core::MakeObject<TrickleStream>("abcdefg", 2), MemoryStream("XYZ")});
    IO::Stream view = IO::CreateMultiStreamView(list.GetRaw());
    EXPECT_FALSE(view.CanSeek());
    EXPECT_EQ(ReadEverything(view, 5), "0123456789abcdefgXYZ");
    // The position counts delivered bytes over all parts: 10 + 7 + 3.
    EXPECT_EQ(view.GetPosition(), 20u);

    Core::ErrorCode lengthError;
    EXPECT_EQ(view->GetLength(lengthError.GetAddressOf()), 0u);
    EXPECT_EQ(ErrorText(lengthError), "This stream cannot query length");
    Core::ErrorCode seekError;
    EXPECT_FALSE(view->SetPosition(0, seekError.GetAddressOf()));
    EXPECT_EQ(ErrorText(seekError), "This stream cannot seek.");
}

TEST(MultiStreamView, RefusesWritingAndBadParts) {
    auto list = ListOf({MemoryStream("abc")});
    IO::Stream view = IO::CreateMultiStreamView(list.GetRaw());
    Core::ErrorCode writeError;
    EXPECT_EQ(view->Write("x", 1, writeError.GetAddressOf()), 0u);
    EXPECT_EQ(ErrorText(writeError), "Stream views are not capable of writing.");
    Core::ErrorCode lengthError;
    EXPECT_FALSE(view->SetLength(1, lengthError.GetAddressOf()));
    EXPECT_EQ(ErrorText(lengthError), "Attempting to set length is not supported");

    struct Case {
        Core::Ptr<Data::Interfaces::IObjectList> Streams;
        std::string Message;
    };
    Core::Ptr<Data::Interfaces::IObjectList> withNonStream = ListOf({MemoryStream("a")});
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    // The list accepts any object, so the wrong type shows up only when the view is created.
    withNonStream->Add(array.GetRaw());
    const Case cases[] = {
        {ListOf({MemoryStream("a"), Core::MakeObject<TrickleStream>("b", 1, false)}),
         "All streams must be capable reading."},
        {withNonStream, "Null pointer exception! Interface is not accessible: struct Platform::Interfaces::IStream"},
    };
    for (const Case& c : cases) {
        Core::ErrorCode error;
        // Starts as null and must still be null after the failure, so a caller never receives a
        // half-built view.
        IStream* out = nullptr;
        EXPECT_FALSE(IO::CreateMultiStreamView(c.Streams.GetRaw(), &out, error.GetAddressOf()));
        EXPECT_EQ(ErrorText(error), c.Message);
        EXPECT_EQ(out, nullptr);
    }
    Core::ErrorCode nullList;
    IStream* out = nullptr;
    EXPECT_FALSE(IO::CreateMultiStreamView(nullptr, &out, nullList.GetAddressOf()));
    EXPECT_EQ(ErrorText(nullList), "Pointer of struct Data::Interfaces::IObjectList must not be null!");
}
