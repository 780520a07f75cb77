/*
 * Tests the growable byte array behind IArray, through the exported functions and, where capacity
 * matters, on ArrayImpl directly. Size in bytes, element count and element size are kept as
 * separate values: Assign and Resize set them together, while Append switches to single bytes and
 * adds to the count. Write overwrites in place and treats what passes the end like an Append.
 * These calls throw when refused, whereas GetDataAt and Data_CreateArray1 report through an error
 * parameter. Refused calls must leave the array as it was, which several tests show by comparing a
 * Snapshot from before and after.
 */
#include "ArrayImpl.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using Data::Interfaces::IArray;
using Data::impl::ArrayImpl;

namespace {

constexpr std::uint64_t MaxU64 = std::numeric_limits<std::uint64_t>::max();

// The factory hands out one reference. Adopt takes it over without adding another, so the array is
// freed with the last Ptr.
Core::Ptr<IArray> NewArray() {
    IArray* raw = nullptr;
    EXPECT_TRUE(Data_CreateArray(&raw));
    return Core::Ptr<IArray>::Adopt(raw);
}

// With an element size of 1, count and size in bytes are the same number.
Core::Ptr<IArray> ArrayOf(const std::string& bytes) {
    auto array = NewArray();
    array->Assign(bytes.data(), 1, bytes.size());
    return array;
}

// The size is looked at first because an array that has not allocated yet returns null from
// GetData.
std::string Contents(IArray& array) {
    if (array.GetSize() == 0)
        return {};
    return std::string(static_cast<const char*>(array.GetData()), array.GetSize());
}

// Everything an operation may change, to show that a failed one changed nothing.
struct Snapshot {
    std::uint64_t size, count, elementSize, capacity;
    // The address is compared too, so a refused call that had already moved the buffer would be
    // noticed even with equal bytes.
    const void* data;
    std::string bytes;

    static Snapshot Of(ArrayImpl& array) {
        return {array.GetSize(), array.GetCount(), array.GetElementSize(), array.GetCapacity(), array.GetData(),
                Contents(array)};
    }
    // Compares member by member, with data as an address and bytes as content.
    bool operator==(const Snapshot&) const = default;
};

} // namespace

TEST(Array, NewArrayIsEmptyWithoutBuffer) {
    auto array = NewArray();
    EXPECT_EQ(array->GetSize(), 0u);
    EXPECT_EQ(array->GetCount(), 0u);
    EXPECT_EQ(array->GetElementSize(), 0u);
    EXPECT_EQ(array->GetData(), nullptr);
    EXPECT_EQ(array->GetBuffer(), nullptr);

    Core::ErrorCode error;
    // Offset 0 with length 0 is in bounds even for size 0. The result is null only because there
    // is no buffer, so null alone does not mean failure.
    EXPECT_EQ(array->GetDataAt(0, 0, error.GetAddressOf()), nullptr);
    EXPECT_TRUE(error.IsEmpty());
}

TEST(Array, AppendAfterAssignDescribesBytesAndAddsToTheCount) {
    auto array = NewArray();
    const std::uint32_t words[3] = {1, 2, 3};
    // The arguments are element size, then count: 4 * 3 = 12 bytes.
    void* buffer = array->Assign(words, sizeof(std::uint32_t), 3);
    EXPECT_EQ(buffer, array->GetData());
    EXPECT_EQ(array->GetSize(), 12u);
    EXPECT_EQ(array->GetCount(), 3u);
    EXPECT_EQ(array->GetElementSize(), 4u);
    EXPECT_EQ(std::memcmp(array->GetData(), words, sizeof words), 0);

    // Append returns the new count, 3 + 2 = 5, and not the size of 14 bytes.
    EXPECT_EQ(array->Append("xy", 2), 5u);
    EXPECT_EQ(array->GetSize(), 14u);
    EXPECT_EQ(array->GetElementSize(), 1u);
    EXPECT_EQ(array->GetCount(), 5u); // 3 elements plus 2 bytes, not recomputed from the size
    EXPECT_EQ(std::memcmp(array->GetData(), words, sizeof words), 0);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(array->GetData()) + 12, "xy", 2), 0);
}

TEST(Array, ResizeKeepsBytesAndWritesNone) {
    auto array = ArrayOf("abcdef");
    // Two elements of two bytes keep the first 4 of the 6 bytes.
    array->Resize(2, 2);
    EXPECT_EQ(array->GetSize(), 4u);
    EXPECT_EQ(array->GetCount(), 2u);
    EXPECT_EQ(array->GetElementSize(), 2u);
    EXPECT_EQ(Contents(*array), "abcd");

    array->Resize(1, 100);
    EXPECT_EQ(array->GetSize(), 100u);
    // Only the first four bytes are compared. Nothing is expected of the 96 after them, so a
    // caller has to fill them before reading.
    EXPECT_EQ(std::string(static_cast<const char*>(array->GetData()), 4), "abcd");
}

// The state before an Append of the given number of bytes, and the capacity it must lead to.
struct AppendGrowthCase {
    std::uint64_t capacity, size, appended, expectedCapacity;
};

class ArrayAppendGrowth : public ::testing::TestWithParam<AppendGrowthCase> {};

// When the new size does not fit, the capacity becomes the larger of twice the old one and the new
// size. Doubling keeps many small appends from copying the whole buffer each time.
TEST_P(ArrayAppendGrowth, DoublesOrTakesWhatIsNeeded) {
    const auto& c = GetParam();
    auto array = Core::MakeObject<ArrayImpl>();
    array->Reserve(c.capacity);
    array->Resize(1, c.size);
    // Guards the setup: Reserve must give exactly this capacity and Resize must stay within it, or
    // the growth below would start from another number.
    ASSERT_EQ(array->GetCapacity(), c.capacity);

    const std::vector<char> bytes(c.appended, 'z');
    array->Append(bytes.data(), bytes.size());
    EXPECT_EQ(array->GetCapacity(), c.expectedCapacity);
    EXPECT_EQ(array->GetSize(), c.size + c.appended);
}

// 90 + 20 = 110 exceeds 100, so it doubles to 200. 90 + 300 = 390 exceeds even 200 and is taken as
// it is. 90 + 10 just fits. Twice 0 is still 0, so the first append takes its 5 bytes, and 8 + 1 =
// 9 gives 16.
INSTANTIATE_TEST_SUITE_P(Array, ArrayAppendGrowth,
                         ::testing::Values(AppendGrowthCase{100, 90, 20, 200}, AppendGrowthCase{100, 90, 300, 390},
                                           AppendGrowthCase{100, 90, 10, 100}, AppendGrowthCase{0, 0, 5, 5},
                                           AppendGrowthCase{8, 8, 1, 16}));

// Unlike Append, these two do not double: going from 40 to 41 bytes gives a capacity of 41, not
// 80. A smaller size keeps the larger buffer.
TEST(Array, AssignAndResizeAllocateExactlyAndNeverShrink) {
    auto array = Core::MakeObject<ArrayImpl>();
    array->Resize(4, 10);
    EXPECT_EQ(array->GetCapacity(), 40u);
    array->Resize(1, 41);
    EXPECT_EQ(array->GetCapacity(), 41u);
    array->Resize(1, 3);
    EXPECT_EQ(array->GetCapacity(), 41u);
    const std::string text(50, 'q');
    array->Assign(text.data(), 1, text.size());
    EXPECT_EQ(array->GetCapacity(), 50u);
    array->Assign(text.data(), 1, 5);
    EXPECT_EQ(array->GetCapacity(), 50u);
    EXPECT_EQ(array->GetSize(), 5u);
}

TEST(Array, AppendOfItsOwnBytesSurvivesTheMove) {
    auto array = Core::MakeObject<ArrayImpl>();
    array->Assign("abcd", 1, 4);
    ASSERT_EQ(array->GetCapacity(), 4u); // the append must reallocate
    // The source lies in the buffer that is being replaced, so its bytes have to be copied before
    // the old buffer is freed.
    array->Append(array->GetData(), array->GetSize());
    EXPECT_EQ(Contents(*array), "abcdabcd");

    // Needs 6 + 4 = 10 bytes where the capacity is 8, so the buffer moves again in the middle of a
    // write from itself.
    array->Write(6, array->GetData(), 4); // "ab" over the last two bytes, then "cd" appended
    EXPECT_EQ(Contents(*array), "abcdababcd");
}

struct WriteCase {
    const char* name;
    std::uint64_t offset;
    std::string bytes;
    std::string expected;
    // What result means depends on the case. A write that stays inside returns the position after
    // it, so offset 1 plus 2 bytes gives 3. A write that goes past the end returns the new count,
    // as Append does.
    std::uint64_t result, count, elementSize;
};

class ArrayWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ArrayWrite, OverwritesAndAppendsTheRest) {
    const auto& c = GetParam();
    auto array = NewArray();
    // The bytes come out as "0123" on a little-endian platform. Elements of two bytes make it
    // visible whether a write changed the element size.
    const std::uint16_t start[2] = {0x3130, 0x3332}; // "0123" as two 2-byte elements
    array->Assign(start, 2, 2);

    EXPECT_EQ(array->Write(c.offset, c.bytes.data(), c.bytes.size()), c.result);
    EXPECT_EQ(Contents(*array), c.expected);
    EXPECT_EQ(array->GetCount(), c.count);
    EXPECT_EQ(array->GetElementSize(), c.elementSize);
}

// OverlappingTheEnd replaces two bytes and appends three: the count is 2 elements + 3 bytes = 5
// although the array holds 7 bytes, and the element size drops to 1. Writing nothing at the end is
// no append, so count and element size stay at 2.
INSTANTIATE_TEST_SUITE_P(
    Array, ArrayWrite,
    ::testing::Values(WriteCase{"Inside", 1, "ab", "0ab3", 3, 2, 2}, WriteCase{"UpToTheEnd", 2, "ab", "01ab", 4, 2, 2},
                      WriteCase{"OverlappingTheEnd", 2, "abcde", "01abcde", 5, 5, 1},
                      WriteCase{"AtTheEnd", 4, "ab", "0123ab", 4, 4, 1}, WriteCase{"NothingAtTheEnd", 4, "", "0123", 4, 2, 2},
                      WriteCase{"NothingInside", 1, "", "0123", 1, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Array, WritePastTheEndIsRefusedAndChangesNothing) {
    auto array = Core::MakeObject<ArrayImpl>();
    array->Assign("0123", 1, 4);
    const auto before = Snapshot::Of(*array);
    // Offset 4 would still be allowed as an append, so 5 is the first refused one. With the
    // largest value, offset plus length wraps around to 1, which would look like a position inside
    // the data.
    for (std::uint64_t offset : {std::uint64_t{5}, std::uint64_t{1000}, MaxU64}) {
        SCOPED_TRACE(offset);
        // Written out instead of using EXPECT_THROW because the message is compared too.
        try {
            array->Write(offset, "ab", 2);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Offset is not in data bounds");
        }
        EXPECT_EQ(Snapshot::Of(*array), before);
    }
}

struct DataAtCase {
    std::uint64_t offset, length;
    const char* error; // null when the call succeeds
};

class ArrayGetDataAt : public ::testing::TestWithParam<DataAtCase> {};

TEST_P(ArrayGetDataAt, ChecksBoundsWithoutOverflow) {
    const auto& c = GetParam();
    auto array = ArrayOf("0123456789");
    Core::ErrorCode error;
    void* at = array->GetDataAt(c.offset, c.length, error.GetAddressOf());
    if (c.error == nullptr) {
        EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
        // The result points into the live buffer and is not a copy.
        EXPECT_EQ(at, static_cast<char*>(array->GetBuffer()) + c.offset);
    } else {
        EXPECT_EQ(at, nullptr);
        EXPECT_EQ(error.GetCode(), Core::ErrorCodeStandard);
        EXPECT_EQ(error.GetMessage(), c.error);
    }
    EXPECT_EQ(Contents(*array), "0123456789");
}

// Offset 10 with length 0 is the empty range at the end and is valid. In {1, MaxU64} the sum wraps
// to 0, so comparing offset plus length with the size would let it pass. The offset is judged
// first and has its own message, which is why {11, 0} and {0, 11} differ.
INSTANTIATE_TEST_SUITE_P(Array, ArrayGetDataAt,
                         ::testing::Values(DataAtCase{0, 10, nullptr}, DataAtCase{3, 2, nullptr},
                                           DataAtCase{10, 0, nullptr}, DataAtCase{11, 0, "Offset is not in data bounds"},
                                           DataAtCase{MaxU64, 0, "Offset is not in data bounds"},
                                           DataAtCase{0, 11, "Offset or size are not in data bounds"},
                                           DataAtCase{5, 6, "Offset or size are not in data bounds"},
                                           DataAtCase{1, MaxU64, "Offset or size are not in data bounds"},
                                           DataAtCase{10, 1, "Offset or size are not in data bounds"}));

TEST(Array, GetDataAtKeepsAnEarlierErrorAndToleratesNoErrorParameter) {
    auto array = ArrayOf("0123");
    // Without an error parameter the null result is the only sign of failure.
    EXPECT_EQ(array->GetDataAt(9, 0, nullptr), nullptr);

    auto earlier = Core::MakeError(5, "earlier");
    // The slot only borrows the error, which earlier still owns. Replacing it would lose the first
    // cause.
    Core::IErrorCode* slot = earlier.GetRaw();
    EXPECT_EQ(array->GetDataAt(9, 0, &slot), nullptr);
    EXPECT_EQ(slot, earlier.GetRaw());
    EXPECT_STREQ(earlier->GetMessage(), "earlier");
}

TEST(Array, OversizedRequestsAreRefusedAndChangeNothing) {
    auto array = Core::MakeObject<ArrayImpl>();
    // Two elements of two bytes, so that a call which had already switched to single bytes before
    // failing would show in the snapshot.
    array->Assign("0123", 2, 2);
    const auto before = Snapshot::Of(*array);
    // A single byte stands in for huge lengths, so the refusal has to come before the source is
    // read.
    const char byte = 'x';

    struct Attempt {
        const char* name;
        std::function<void()> call;
    };
    // The sums and products would wrap to small or zero values if they were computed unchecked: 2
    // * (MaxU64 / 2 + 1) gives 0, 4 + MaxU64 gives 3 and 4 + (MaxU64 - 3) gives 0. The other kind
    // does not wrap but exceeds the limit, such as 4 + (MaxSize - 3), which is one more than
    // MaxSize.
    const Attempt attempts[] = {
        {"AssignProductOverflows", [&] { array->Assign(&byte, 2, MaxU64 / 2 + 1); }},
        {"ResizeProductOverflows", [&] { array->Resize(MaxU64, 2); }},
        {"ResizeBeyondTheLargestSize", [&] { array->Resize(1, ArrayImpl::MaxSize + 1); }},
        {"ReserveBeyondTheLargestSize", [&] { array->Reserve(MaxU64); }},
        {"AppendSizeOverflows", [&] { array->Append(&byte, MaxU64); }},
        {"AppendBeyondTheLargestSize", [&] { array->Append(&byte, ArrayImpl::MaxSize - 3); }},
        {"WriteTailOverflows", [&] { array->Write(2, &byte, MaxU64); }},
        {"WriteAtTheEndOverflows", [&] { array->Write(4, &byte, MaxU64 - 3); }},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        EXPECT_THROW(attempt.call(), std::length_error);
        EXPECT_EQ(Snapshot::Of(*array), before);
    }
}

TEST(Array, ElementCountOverflowIsRefused) {
    auto array = NewArray();
    array->Resize(0, MaxU64); // zero bytes, but the count is at its limit
    EXPECT_EQ(array->GetSize(), 0u);
    // One byte would fit easily, but the count would wrap from its maximum to 0. The Write at
    // offset 0 is at the end of an empty array, so it meets the same limit.
    EXPECT_THROW(array->Append("a", 1), std::length_error);
    EXPECT_THROW(array->Write(0, "a", 1), std::length_error);
    EXPECT_EQ(array->GetCount(), MaxU64);
    EXPECT_EQ(array->GetSize(), 0u);
}

TEST(Array, NullSourceWithBytesIsRefused) {
    auto array = ArrayOf("01");
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one list.
    for (auto call : {+[](IArray& a) { a.Append(nullptr, 1); }, +[](IArray& a) { a.Write(0, nullptr, 1); },
                      +[](IArray& a) { a.Assign(nullptr, 1, 1); }}) {
        ZR_EXPECT_THROW_MESSAGE(call(*array), "Pointer of void must not be null!");
        EXPECT_EQ(Contents(*array), "01");
    }
    // Nothing to copy: no source needed.
    EXPECT_EQ(array->Append(nullptr, 0), 2u);
    // Assigning zero elements empties the array but still returns its current buffer.
    EXPECT_EQ(array->Assign(nullptr, 4, 0), array->GetData());
    EXPECT_EQ(array->GetSize(), 0u);
}

TEST(Array, CreateArray1ReservesWithoutSize) {
    Core::ErrorCode error;
    IArray* raw = nullptr;
    // A capacity of 0 is valid and allocates nothing, so GetData stays null.
    ASSERT_TRUE(Data_CreateArray1(0, &raw, error.GetAddressOf()));
    auto empty = Core::Ptr<IArray>::Adopt(raw);
    EXPECT_EQ(empty->GetData(), nullptr);

    // The first array now belongs to empty. The variable is set back to null so that it is not
    // passed in still pointing at that array.
    raw = nullptr;
    ASSERT_TRUE(Data_CreateArray1(64, &raw, error.GetAddressOf()));
    auto reserved = Core::Ptr<IArray>::Adopt(raw);
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_NE(reserved->GetData(), nullptr);
    EXPECT_EQ(reserved->GetSize(), 0u);
    EXPECT_EQ(reserved->GetCount(), 0u);

    // Filling the reserved bytes needs no new buffer.
    const void* buffer = reserved->GetData();
    reserved->Resize(1, 64);
    EXPECT_EQ(reserved->GetData(), buffer);
}

TEST(Array, CreateArray1RefusesAnImpossibleCapacity) {
    Core::ErrorCode error;
    IArray* raw = nullptr;
    // Called on the array itself, such a Reserve throws std::length_error. The exported function
    // returns false with an error instead, and raw stays null, so there is nothing to release.
    EXPECT_FALSE(Data_CreateArray1(std::numeric_limits<std::size_t>::max(), &raw, error.GetAddressOf()));
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(error.GetCode(), Core::ErrorCodeStandard);
    EXPECT_EQ(error.GetMessage(), "Array size is too large");
}
