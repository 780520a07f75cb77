/*
 * Exercises a container that keeps blocks of bytes in two arrays: the block data end to end, and
 * one 64-bit start offset per block. A block runs from its own offset to the next one, and the
 * last block to the end of the data, so the tests compare the raw arrays as well as the blocks
 * read back through the helpers. Containers come from the exported factories or from the
 * Data::ArrayContainer wrapper. Two kinds of failure recur: a bad index or a wrong replacement
 * size sets code 1 while a bool call still returns true, whereas bad pointers and bad offsets give
 * code 2 and false.
 */
#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ArrayContainer.h>
#include <Data/ExportsContainers.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using Data::Interfaces::IArray;
using Data::Interfaces::IArrayContainer;

namespace {

// Tests compare these messages word for word. The index message comes with code 1, the offset
// message with code 2.
constexpr const char* IndexOutOfBounds = "Index out of bounds!";
constexpr const char* OffsetBeyondData = "Offsets contains offset value greater than data size which is illegal.";

// The checks here are EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the
// function without a value and so only compile in functions returning void.
Core::Ptr<IArrayContainer> NewContainer() {
    Core::Ptr<IArrayContainer> container;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateArrayContainer(container.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
    return container;
}

// Copies the offsets out as numbers. GetSize counts bytes, so three blocks give 24 bytes and 24 /
// 8 = 3 entries.
std::vector<std::uint64_t> Offsets(IArrayContainer& container) {
    IArray* offsets = container.GetOffsetsArray();
    std::vector<std::uint64_t> result(offsets->GetSize() / 8);
    // An array without a buffer and an empty vector may both return a null pointer, which memcpy
    // must not get even for zero bytes.
    if (!result.empty())
        std::memcpy(result.data(), offsets->GetData(), result.size() * 8);
    return result;
}

// Copies one block, so the result outlives later changes to the container. GetBlock returns true
// even for a bad index, so it is the check on the error that catches one.
std::string Block(IArrayContainer& container, std::size_t index) {
    Core::SizedPointer block{};
    Core::ErrorCode error;
    EXPECT_TRUE(container.GetBlock(index, &block, error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
    // An empty block may come with a null pointer, so its Data is not looked at.
    return block.Size == 0 ? std::string() : std::string(static_cast<const char*>(block.Data), block.Size);
}

// Goes through GetBlock for each index below the count, so one comparison of the result covers the
// number of blocks, their sizes and their bytes.
std::vector<std::string> Blocks(IArrayContainer& container) {
    std::vector<std::string> blocks;
    for (std::size_t i = 0; i < container.GetBlockCount(); ++i)
        blocks.push_back(Block(container, i));
    return blocks;
}

} // namespace

// A caller cannot rely on the return value alone: with no blocks, index 0 is already out of range,
// and the three getters answer true, 0 and nullptr. Only the error tells these apart from a valid
// empty block.
TEST(ArrayContainer, NewContainerIsEmptyAndReportsIndexesSoftly) {
    auto container = NewContainer();
    EXPECT_EQ(container->GetBlockCount(), 0u);
    EXPECT_EQ(container->GetDataArray()->GetElementSize(), 1u);
    EXPECT_EQ(container->GetOffsetsArray()->GetElementSize(), 8u);

    Core::SizedPointer block{};
    Core::ErrorCode error;
    // True despite the bad index. Compare the offset checks further down, where GetBlock returns
    // false.
    EXPECT_TRUE(container->GetBlock(0, &block, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 1);
    EXPECT_EQ(error.GetMessage(), IndexOutOfBounds);

    Core::ErrorCode sizeError;
    EXPECT_EQ(container->GetBlockSize(0, sizeError.GetAddressOf()), 0u);
    EXPECT_EQ(sizeError.GetCode(), 1);
    EXPECT_EQ(sizeError.GetMessage(), IndexOutOfBounds);

    Core::ErrorCode dataError;
    EXPECT_EQ(container->GetBlockData(0, dataError.GetAddressOf()), nullptr);
    EXPECT_EQ(dataError.GetCode(), 1);

    // An error already set is kept.
    Core::IErrorCode* first = nullptr;
    // Two different failures share one slot. The index error fills it, and the AddBlock below,
    // with no data but size 1, would otherwise bring an error of its own.
    container->GetBlockSize(0, &first);
    Core::IErrorCode* kept = first;
    container->AddBlock(nullptr, 1, &first);
    // The same pointer shows that the error object was not swapped for another, and the message
    // that its content was not rewritten.
    EXPECT_EQ(first, kept);
    EXPECT_STREQ(first->GetMessage(), IndexOutOfBounds);
    // The slot is a raw pointer, so its reference has to be given back by hand. The variable kept
    // is only a second name for the same object and holds no reference.
    first->Release();
}

// Each added block stores the data size from before the append as its offset, then its bytes go to
// the end of the data.
TEST(ArrayContainer, AddBlockAppendsOffsetsAndData) {
    auto container = NewContainer();
    Core::ErrorCode error;
    container->AddBlock("abc", 3, error.GetAddressOf());
    // A null pointer is accepted together with size 0 and makes an empty block that counts like
    // the others.
    container->AddBlock(nullptr, 0, error.GetAddressOf());
    container->AddBlock("de", 2, error.GetAddressOf());
    ASSERT_TRUE(error.IsEmpty()) << error.GetMessage();

    // "abc" starts at 0. The empty block starts at 3 and adds nothing, so "de" starts at 3 too.
    // The end of the last block is not stored.
    EXPECT_EQ(Offsets(*container), (std::vector<std::uint64_t>{0, 3, 3}));
    EXPECT_EQ(Blocks(*container), (std::vector<std::string>{"abc", "", "de"}));
    // The last block has no following offset, so its size comes from the data: 5 - 3 = 2.
    EXPECT_EQ(container->GetBlockSize(2, nullptr), 2u);
    EXPECT_EQ(container->GetBlockData(2, nullptr),
              static_cast<const char*>(container->GetDataArray()->GetData()) + 3);
    EXPECT_EQ(container->GetDataArray()->GetSize(), 5u);

    // A block may be copied from the container's own arrays, which move as they grow.
    // Eight offsets fill the offsets array exactly, so the last block below moves it.
    for (int i = 0; i < 5; ++i)
        container->AddBlock(container->GetBlockData(0, nullptr), 3, error.GetAddressOf());
    // By now there are 3 + 5 = 8 blocks. The source is the first 16 bytes of the offsets array
    // itself, and storing the ninth offset moves that array, so the bytes must still be read
    // correctly after the move.
    container->AddBlock(container->GetOffsetsArray()->GetData(), 16, error.GetAddressOf());
    ASSERT_TRUE(error.IsEmpty()) << error.GetMessage();
    EXPECT_EQ(container->GetBlockCount(), 9u);
    EXPECT_EQ(Block(*container, 7), "abc");
    // Blocks 0 and 1 start at 0 and 3. Both sides are compared as raw memory, so the byte order of
    // the platform does not matter.
    const std::uint64_t firstOffsets[] = {0, 3};
    EXPECT_EQ(Block(*container, 8), std::string(reinterpret_cast<const char*>(firstOffsets), 16));
}

// The wrapper turns the error parameter into exceptions. Its Append works on a const wrapper,
// although the container behind it changes.
TEST(ArrayContainer, WrapperAppendsBlocksAndThrowsTheContainersErrors) {
    const Data::ArrayContainer container;
    container.Append("abc", 3);
    container.Append("de", 2);
    EXPECT_EQ(container.GetBlockCount(), 2u);
    EXPECT_EQ(container->GetBlockSize(1, nullptr), 2u);
    // Null data with a nonzero size is refused as in AddBlock, and the count of 2 afterwards shows
    // that no offset was left behind.
    EXPECT_THROW(container.Append(nullptr, 4), std::runtime_error);
    EXPECT_EQ(container.GetBlockCount(), 2u);
}

// Missing data has its own code, -1, unlike the 1 and 2 of the other failures. The refusal must
// come before either array is touched: an offset stored without its bytes would add a block that
// nobody supplied.
TEST(ArrayContainer, AddBlockWithoutDataIsAValidationError) {
    auto container = NewContainer();
    // One block is added first, so that "unchanged" can be told from "emptied" below.
    container->AddBlock("x", 1, nullptr);

    Core::ErrorCode error;
    container->AddBlock(nullptr, 4, error.GetAddressOf());
    EXPECT_EQ(error.GetCode(), -1);
    EXPECT_EQ(error.GetMessage(), "Data cannot be nullptr!");
    EXPECT_EQ(container->GetBlockCount(), 1u);
    EXPECT_EQ(container->GetDataArray()->GetSize(), 1u);

    // Without an error parameter the same call fails silently, and only the unchanged count shows
    // it.
    container->AddBlock(nullptr, 4, nullptr);
    EXPECT_EQ(container->GetBlockCount(), 1u);
}

// Replacing overwrites the bytes in place. As the size has to stay the same, no later block moves
// and no offset needs an update.
TEST(ArrayContainer, ReplaceBlockKeepsTheBlockSize) {
    auto container = NewContainer();
    container->AddBlock("abc", 3, nullptr);
    container->AddBlock("xyz", 3, nullptr);

    Core::ErrorCode error;
    EXPECT_TRUE(container->ReplaceBlock(0, "ABC", 3, error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(Blocks(*container), (std::vector<std::string>{"ABC", "xyz"}));

    // The source may be another block of the same container.
    EXPECT_TRUE(container->ReplaceBlock(1, container->GetBlockData(0, nullptr), 3, error.GetAddressOf()));
    EXPECT_EQ(Blocks(*container), (std::vector<std::string>{"ABC", "ABC"}));

    Core::ErrorCode sizeError;
    // A wrong size is reported like a bad index, with true and code 1, so the return value does
    // not show that nothing was replaced.
    EXPECT_TRUE(container->ReplaceBlock(0, "ab", 2, sizeError.GetAddressOf()));
    EXPECT_EQ(sizeError.GetCode(), 1);
    EXPECT_EQ(sizeError.GetMessage(), "Cannot replace existing data! Size must be same as original. Must not be less "
                                      "and must not be more!");

    Core::ErrorCode indexError;
    EXPECT_TRUE(container->ReplaceBlock(2, "abc", 3, indexError.GetAddressOf()));
    EXPECT_EQ(indexError.GetCode(), 1);
    EXPECT_EQ(indexError.GetMessage(), IndexOutOfBounds);

    Core::ErrorCode nullError;
    // A null source, in contrast, makes the call itself fail, with false and code 2.
    EXPECT_FALSE(container->ReplaceBlock(0, nullptr, 3, nullError.GetAddressOf()));
    EXPECT_EQ(nullError.GetCode(), 2);
    EXPECT_EQ(nullError.GetMessage(), "Pointer of void must not be null!");

    // Same blocks as before the three refused calls, so none of them wrote a part of its bytes.
    EXPECT_EQ(Blocks(*container), (std::vector<std::string>{"ABC", "ABC"}));
}

// Index 0 is valid here, so the missing out parameter is the only possible cause of the failure.
TEST(ArrayContainer, GetBlockNeedsAnOutParameter) {
    auto container = NewContainer();
    container->AddBlock("abc", 3, nullptr);
    Core::ErrorCode error;
    EXPECT_FALSE(container->GetBlock(0, nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "Pointer of struct Core::SizedPointer must not be null!");
}

// Clear sets the sizes to zero but frees nothing, so a container can be refilled without new
// allocations.
TEST(ArrayContainer, ClearEmptiesBothArraysAndKeepsTheirBuffers) {
    auto container = NewContainer();
    container->AddBlock("abcdef", 6, nullptr);
    container->AddBlock("gh", 2, nullptr);
    // Both addresses are taken before Clear, to be compared with those after it.
    const void* data = container->GetDataArray()->GetData();
    const void* offsets = container->GetOffsetsArray()->GetData();

    container->Clear();
    EXPECT_EQ(container->GetBlockCount(), 0u);
    IArray* dataArray = container->GetDataArray();
    IArray* offsetsArray = container->GetOffsetsArray();
    EXPECT_EQ(dataArray->GetSize(), 0u);
    EXPECT_EQ(dataArray->GetElementSize(), 1u);
    EXPECT_EQ(offsetsArray->GetSize(), 0u);
    // The element size has to survive as well, since the offsets are still 8-byte entries when the
    // next block arrives.
    EXPECT_EQ(offsetsArray->GetElementSize(), 8u);
    EXPECT_EQ(dataArray->GetData(), data);
    EXPECT_EQ(offsetsArray->GetData(), offsets);

    container->AddBlock("z", 1, nullptr);
    // The old eight bytes no longer count: the container holds one block, and it is just "z".
    EXPECT_EQ(Blocks(*container), std::vector<std::string>{"z"});
}

// GetBuffer hands out the container's own memory, so a caller can change offsets behind its back.
// The container therefore cannot rely on what AddBlock stored and checks a block's bounds on
// access.
TEST(ArrayContainer, OffsetsWrittenThroughTheLiveViewAreCheckedBeforeUse) {
    auto container = NewContainer();
    container->AddBlock("abcd", 4, nullptr);
    container->AddBlock("ef", 2, nullptr);
    // The pointer stays usable for the whole test because no block is added after it is taken; an
    // AddBlock could move the array.
    auto* offsets = static_cast<std::uint64_t*>(container->GetOffsetsArray()->GetBuffer());

    struct Case {
        std::uint64_t first, second;
        const char* message;
    };
    // The data has 6 bytes. In the first row block 0 would end at 7. In the second it would be
    // empty but start at 7. In the third both offsets lie inside the data, but the unsigned size 2
    // - 5 would wrap to a huge number.
    const Case cases[] = {
        {0, 7, OffsetBeyondData},
        {7, 7, OffsetBeyondData},
        {5, 2, "Offsets must be in ascending order."},
    };
    for (const Case& c : cases) {
        offsets[0] = c.first;
        offsets[1] = c.second;
        Core::ErrorCode sizeError;
        EXPECT_EQ(container->GetBlockSize(0, sizeError.GetAddressOf()), 0u);
        EXPECT_EQ(sizeError.GetCode(), 2);
        EXPECT_EQ(sizeError.GetMessage(), c.message);
        Core::ErrorCode dataError;
        EXPECT_EQ(container->GetBlockData(0, dataError.GetAddressOf()), nullptr);
        EXPECT_EQ(dataError.GetMessage(), c.message);
        Core::SizedPointer block{};
        Core::ErrorCode blockError;
        // The index is valid and the offsets are not, so the result is false here, not true with
        // an error as for a bad index.
        EXPECT_FALSE(container->GetBlock(0, &block, blockError.GetAddressOf()));
        Core::ErrorCode replaceError;
        EXPECT_FALSE(container->ReplaceBlock(0, "xy", 2, replaceError.GetAddressOf()));
        // Size 2 matches block 0 in none of the rows, yet the offset message is expected, so the
        // offsets are checked before the size.
        EXPECT_EQ(replaceError.GetMessage(), c.message);
    }

    // An offset equal to the data size is an empty last block.
    offsets[0] = 0;
    // Block 0 gets 6 - 0 = 6 bytes and block 1 gets 6 - 6 = 0. The factory for packed data is
    // stricter and refuses an offset equal to the data size, as its OffsetAtEnd case shows.
    offsets[1] = 6;
    EXPECT_EQ(Blocks(*container), (std::vector<std::string>{"abcdef", ""}));
}

namespace {

// One call of the factory that takes ready-made data and offsets. When error is null, creation
// must succeed and give exactly blocks; otherwise blocks is not looked at.
struct PackedCase {
    const char* name;
    const char* data;
    std::size_t dataSize;
    std::vector<std::uint64_t> offsets;
    // False passes a null offsets pointer. An empty vector could not stand for that reliably, as
    // its data() may or may not be null.
    bool withOffsets;
    // Lets a case state a byte count that does not fit its vector, such as 12 bytes of two 8-byte
    // offsets.
    long offsetsBytes; // bytes given; -1 for the whole vector
    std::vector<std::string> blocks;
    const char* error;

    // GoogleTest finds this function by argument lookup and prints the case by name instead of
    // dumping its bytes.
    friend void PrintTo(const PackedCase& c, std::ostream* os) { *os << c.name; }
};

class ArrayContainerFromPacked : public testing::TestWithParam<PackedCase> {};

} // namespace

// A refused call must leave no container behind, so that path ends before anything is read from
// it.
TEST_P(ArrayContainerFromPacked, BuildsTheBlocksOrRefusesTheOffsets) {
    const PackedCase& c = GetParam();
    const std::size_t offsetsBytes = c.offsetsBytes >= 0 ? static_cast<std::size_t>(c.offsetsBytes)
                                                         : c.offsets.size() * sizeof(std::uint64_t);
    Core::Ptr<IArrayContainer> container;
    Core::ErrorCode error;
    const bool created = Data_CreateArrayContainerFromDataAndOffsets(
        c.data, c.dataSize, c.withOffsets ? c.offsets.data() : nullptr, offsetsBytes, container.GetAddressOf(),
        error.GetAddressOf());
    if (c.error != nullptr) {
        EXPECT_FALSE(created);
        EXPECT_TRUE(container.IsEmpty());
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), c.error);
        return;
    }
    ASSERT_TRUE(created) << error.GetMessage();
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(Blocks(*container), c.blocks);
    // With null data the stated size is ignored: NullData passes 10 but must end with an empty
    // data array.
    EXPECT_EQ(container->GetDataArray()->GetSize(), c.data == nullptr ? 0u : c.dataSize);
}

// A null offsets pointer makes one block of the whole data, even when the data is empty, while a
// real pointer with zero bytes makes no blocks but keeps the data. LateFirstOffset starts at 2:
// bytes 0 and 1 stay in the data array but belong to no block. With {0, 4} over ten bytes the
// blocks are 4 and 10 - 4 = 6 bytes long.
INSTANTIATE_TEST_SUITE_P(
    Packed, ArrayContainerFromPacked,
    testing::Values(
        PackedCase{"NoOffsets", "0123456789", 10, {}, false, -1, {"0123456789"}, nullptr},
        PackedCase{"TwoBlocks", "0123456789", 10, {0, 4}, true, -1, {"0123", "456789"}, nullptr},
        PackedCase{"EmptyBlock", "0123456789", 10, {0, 4, 4}, true, -1, {"0123", "", "456789"}, nullptr},
        PackedCase{"LateFirstOffset", "0123456789", 10, {2, 5}, true, -1, {"234", "56789"}, nullptr},
        PackedCase{"EmptyData", "", 0, {}, false, -1, {""}, nullptr},
        PackedCase{"NullData", nullptr, 10, {0, 4}, true, -1, {}, nullptr},
        PackedCase{"NoOffsetBytes", "0123456789", 10, {0}, true, 0, {}, nullptr},
        PackedCase{"OffsetAtEnd", "0123456789", 10, {0, 10}, true, -1, {}, OffsetBeyondData},
        PackedCase{"OffsetPastEnd", "0123456789", 10, {0, 1000}, true, -1, {}, OffsetBeyondData},
        PackedCase{"HugeOffset", "0123456789", 10, {0, std::numeric_limits<std::uint64_t>::max()}, true, -1, {},
                   OffsetBeyondData},
        PackedCase{"Descending", "0123456789", 10, {0, 6, 3}, true, -1, {}, "Offsets must be in ascending order."},
        PackedCase{"PartialOffset", "0123456789", 10, {0, 4}, true, 12, {},
                   "Size of the offsets must be a multiple of 8."}),
    [](const testing::TestParamInfo<PackedCase>& info) { return std::string(info.param.name); });

TEST(ArrayContainer, CapacityReservingFactory) {
    Core::Ptr<IArrayContainer> container;
    Core::ErrorCode error;
    // Room for 64 data bytes and 4 offsets; the second number counts offsets, not bytes. It is an
    // ASSERT because the container is used right after.
    ASSERT_TRUE(Data_CreateArrayContainer1(64, 4, container.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(container->GetBlockCount(), 0u);
    // Both buffers exist before the first block, although the count is 0.
    EXPECT_NE(container->GetDataArray()->GetData(), nullptr);
    EXPECT_NE(container->GetOffsetsArray()->GetData(), nullptr);
    EXPECT_EQ(container->GetOffsetsArray()->GetElementSize(), 8u);

    // Room for more offsets than the address space holds is refused, not wrapped.
    Core::Ptr<IArrayContainer> tooLarge;
    Core::ErrorCode tooLargeError;
    // A quarter of the largest size_t, times 8 bytes per offset, is about twice what size_t can
    // hold.
    EXPECT_FALSE(Data_CreateArrayContainer1(0, std::numeric_limits<std::size_t>::max() / 4,
                                            tooLarge.GetAddressOf(), tooLargeError.GetAddressOf()));
    EXPECT_TRUE(tooLarge.IsEmpty());
    EXPECT_EQ(tooLargeError.GetCode(), 2);
    EXPECT_EQ(tooLargeError.GetMessage(), "Array size is too large");
}

// The out parameter is checked alike in the three factories: it must be given, and it must point
// to a null pointer.
TEST(ArrayContainer, FactoriesRefuseNullAndOccupiedOutParameters) {
    const std::string type = "struct Data::Interfaces::IArrayContainer";
    // Being static, the array can be named in the lambda without a capture. A lambda with a
    // capture would not convert to the plain function pointer used here.
    static constexpr std::uint64_t offsets[] = {0};
    using Factory = bool (*)(IArrayContainer**, Core::IErrorCode**);
    const Factory factories[] = {
        [](IArrayContainer** out, Core::IErrorCode** error) { return Data_CreateArrayContainer(out, error); },
        [](IArrayContainer** out, Core::IErrorCode** error) { return Data_CreateArrayContainer1(8, 1, out, error); },
        [](IArrayContainer** out, Core::IErrorCode** error) {
            return Data_CreateArrayContainerFromDataAndOffsets("ab", 2, offsets, sizeof offsets, out, error);
        },
    };
    auto occupant = NewContainer();
    for (Factory factory : factories) {
        Core::ErrorCode nullError;
        EXPECT_FALSE(factory(nullptr, nullError.GetAddressOf()));
        EXPECT_EQ(nullError.GetCode(), 2);
        EXPECT_EQ(nullError.GetMessage(),
                  "Pointer to a pointer of " + type + " must not be null! Address of return must be specified!");

        // A plain copy of the pointer without a reference of its own, so occupant stays the owner
        // and nothing is released through out.
        IArrayContainer* out = occupant.GetRaw();
        Core::ErrorCode occupiedError;
        EXPECT_FALSE(factory(&out, occupiedError.GetAddressOf()));
        // Overwriting the pointer would lose the only handle a caller may have on the old object.
        EXPECT_EQ(out, occupant.GetRaw());
        EXPECT_EQ(occupiedError.GetCode(), 2);
        EXPECT_EQ(occupiedError.GetMessage(), "Pointer of " + type + " must be null in order to avoid memory leaks!");

        // A fresh object is handed out with one reference, which the pointer adopts.
        IArrayContainer* fresh = nullptr;
        // Success without an error parameter is allowed too.
        ASSERT_TRUE(factory(&fresh, nullptr));
        Core::Ptr<IArrayContainer>::Adopt(fresh).Reset();
    }
}
