/*
 * Checks the typed array made by Data_CreateTypedArray, both for plain numbers and for counted
 * references. Each test builds its array through MakeArray, changes it through the interface, then
 * reads it back with Values or Elements. For reference arrays the evidence is the count on a
 * Probe: the test's Probes object holds one reference per probe, and whatever is above that
 * belongs to the array. Refused calls are checked twice, for their error and for having left
 * contents and counts as they were. Append, SetBytes and GetDataAt work in bytes, while creation
 * and GetCount work in elements.
 */
#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/ExportsContainers.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using Data::Interfaces::ITypedArray;

namespace {

constexpr std::uint32_t Int16Type = 3;
// IObject (17) held as a counted reference (kind 1).
constexpr std::uint32_t ObjectReferenceType = (1u << 16) | 17u;

// A counted object that tells whether it still lives.
class Probe final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // The flag is written from the destructor, so it must outlive the probe.
    explicit Probe(bool* destroyed) : m_destroyed(destroyed) {}
    ~Probe() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

// Owns the three probes together with the flags they write to. There is no destructor that
// releases them, so every test has to give the references back itself, and the object must stay in
// place until then because the probes point into it.
struct Probes {
    bool destroyed[3] = {false, false, false};
    // A new probe starts with a count of 1, which belongs to this object. A count of 2 in a test
    // therefore means one reference is held elsewhere.
    Probe* items[3] = {new Probe(&destroyed[0]), new Probe(&destroyed[1]), new Probe(&destroyed[2])};

    // Reads the count from the probe itself, so it may be called only while destroyed[i] is still
    // false.
    std::int32_t Count(int i) const { return items[i]->GetReferenceCount(); }
    // Fits only tests in which all three starting references are still held. A test that has given
    // one up must release the others one by one.
    void ReleaseAll() {
        for (Probe* item : items)
            item->Release();
    }
};

// The count is in elements, not bytes. A failed creation is recorded but does not stop the test,
// since the fatal gtest macros cannot be used in a function that returns a value.
Core::Ptr<ITypedArray> MakeArray(const void* data, std::size_t elementSize, std::size_t count, std::uint32_t type) {
    Core::Ptr<ITypedArray> array;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateTypedArray(data, elementSize, count, type, array.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    return array;
}

// Works only for arrays with 2-byte elements: the vector has room for GetCount() numbers of 2
// bytes, and GetSize() bytes are copied into it.
std::vector<std::int16_t> Values(ITypedArray& array) {
    std::vector<std::int16_t> values(array.GetCount());
    // An array created without elements has a null data pointer, which memcpy must not be given
    // even for 0 bytes.
    if (!values.empty())
        std::memcpy(values.data(), array.GetData(), array.GetSize());
    return values;
}

// Copies the stored pointers without taking references, so the result is good for comparing while
// the array lives, not for keeping.
std::vector<Core::IObject*> Elements(ITypedArray& array) {
    std::vector<Core::IObject*> elements(array.GetCount());
    if (!elements.empty())
        std::memcpy(elements.data(), array.GetData(), array.GetSize());
    return elements;
}

} // namespace

TEST(TypedArray, PlainElementsAreCopiedAndCounted) {
    const std::int16_t values[] = {1, -2, 3};
    auto array = MakeArray(values, 2, 3, Int16Type);
    EXPECT_EQ(array->GetElementSize(), 2u);
    EXPECT_EQ(array->GetCount(), 3u);
    EXPECT_EQ(array->GetSize(), 6u);
    EXPECT_EQ(array->GetElementType(), Int16Type);
    // The array holds its own copy, so the caller's buffer need not outlive the call.
    EXPECT_NE(array->GetData(), static_cast<const void*>(values));

    const std::int16_t more[] = {4, 5};
    // Append takes a size in bytes and returns the new number of elements: 4 bytes are 2 elements,
    // and 3 + 2 = 5.
    EXPECT_EQ(array->Append(more, sizeof more), 5u);
    EXPECT_EQ(Values(*array), (std::vector<std::int16_t>{1, -2, 3, 4, 5}));

    // Appending part of itself copies the bytes before the buffer moves.
    EXPECT_EQ(array->Append(array->GetData(), 10), 10u);
    EXPECT_EQ(Values(*array), (std::vector<std::int16_t>{1, -2, 3, 4, 5, 1, -2, 3, 4, 5}));

    // 3 bytes are not a whole number of 2-byte elements. Append reports refusals by throwing,
    // unlike SetBytes and RemoveLast, which return false and fill an error code.
    EXPECT_THROW(array->Append(more, 3), std::invalid_argument);
    EXPECT_THROW(array->Append(nullptr, 2), std::runtime_error);
    EXPECT_EQ(array->GetCount(), 10u);

    const std::int16_t replacement[] = {7, 8};
    Core::ErrorCode error;
    // The offset is in bytes too: offset 2 is element 1, and 4 bytes replace elements 1 and 2,
    // turning -2, 3 into 7, 8. RemoveLast then drops the final 5, leaving nine elements.
    EXPECT_TRUE(array->SetBytes(2, replacement, 4, error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_TRUE(array->RemoveLast(nullptr));
    EXPECT_EQ(Values(*array), (std::vector<std::int16_t>{1, 7, 8, 4, 5, 1, -2, 3, 4}));

    array->Clear();
    EXPECT_EQ(array->GetCount(), 0u);
    // A cleared array keeps a data pointer, whereas one created empty has none. Emptiness must be
    // read from the count, not from the pointer.
    EXPECT_NE(array->GetData(), nullptr);
}

TEST(TypedArray, TypeNamesAreStoredAsGiven) {
    auto array = MakeArray(nullptr, 2, 0, Int16Type);
    EXPECT_EQ(array->GetData(), nullptr);
    // A name that was never set reads as an empty text, not as null, and setting null later brings
    // that state back.
    EXPECT_STREQ(array->GetTypeName(), "");
    EXPECT_STREQ(array->GetTypeName2(), "");
    array->SetTypeName("short");
    array->SetTypeName2("Int16");
    EXPECT_STREQ(array->GetTypeName(), "short");
    EXPECT_STREQ(array->GetTypeName2(), "Int16");
    array->SetTypeName(nullptr);
    EXPECT_STREQ(array->GetTypeName(), "");
}

TEST(TypedArray, FailedOperationsReportAndChangeNothing) {
    const std::int16_t values[] = {1, 2, 3};
    auto array = MakeArray(values, 2, 3, Int16Type);
    auto empty = MakeArray(nullptr, 2, 0, Int16Type);
    const std::int16_t source[] = {9, 9};

    struct Case {
        const char* name;
        ITypedArray* array;
        std::size_t offset, bytes;
        const char* message;
    };
    // Offset 1 and count 3 are not multiples of the element size 2. An offset equal to the size is
    // refused even for 0 bytes, which is why no offset works on an empty array. In "range", 4 + 4
    // = 8 exceeds the 6 bytes held. In "huge", the count is even and so passes the multiple check,
    // but 2 + (max - 1) wraps to 0, so a bounds check that simply adds the two would let it
    // through.
    const Case cases[] = {
        {"offset", array.GetRaw(), 1, 2, "Incorrect offset provided."},
        {"count", array.GetRaw(), 0, 3, "Incorrect bytesCount provided."},
        {"empty", empty.GetRaw(), 0, 0, "Offset out of range."},
        {"end", array.GetRaw(), 6, 0, "Offset out of range."},
        {"range", array.GetRaw(), 4, 4, "Setting bytes out of range."},
        {"huge", array.GetRaw(), 2, std::numeric_limits<std::size_t>::max() - 1, "Setting bytes out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core::ErrorCode error;
        EXPECT_FALSE(c.array->SetBytes(c.offset, source, c.bytes, error.GetAddressOf()));
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), c.message);
    }
    // Checked once after all cases, so a write by any of them would show here.
    EXPECT_EQ(Values(*array), (std::vector<std::int16_t>{1, 2, 3}));

    Core::ErrorCode removeError;
    EXPECT_FALSE(empty->RemoveLast(removeError.GetAddressOf()));
    EXPECT_EQ(removeError.GetCode(), 2);
    EXPECT_EQ(removeError.GetMessage(), "No elements are in the array.");
}

TEST(TypedArray, GetDataAtNeedsAnOffsetInsideTheData) {
    const std::int16_t values[] = {1, 2, 3};
    auto array = MakeArray(values, 2, 3, Int16Type);
    Core::ErrorCode error;
    // A range may end exactly at the end of the data: 2 + 4 = 6, the full size.
    EXPECT_EQ(array->GetDataAt(2, 4, error.GetAddressOf()), static_cast<const char*>(array->GetData()) + 2);
    EXPECT_TRUE(error.IsEmpty());

    struct Case {
        std::size_t offset, size;
        const char* message;
    };
    // The offset must lie below the size of 6, even when 0 bytes are asked for. 4 + 3 = 7 runs
    // past the end, and 1 + max wraps to 0, so the sum cannot be trusted as a bounds check.
    const Case cases[] = {
        {6, 0, "Offset is not in data bounds"},
        {7, 0, "Offset is not in data bounds"},
        {4, 3, "Offset or size are not in data bounds"},
        {1, std::numeric_limits<std::size_t>::max(), "Offset or size are not in data bounds"},
    };
    for (const Case& c : cases) {
        Core::ErrorCode caseError;
        EXPECT_EQ(array->GetDataAt(c.offset, c.size, caseError.GetAddressOf()), nullptr);
        EXPECT_EQ(caseError.GetCode(), 2);
        EXPECT_EQ(caseError.GetMessage(), c.message);
    }
}

TEST(TypedArray, ReferenceArrayHoldsOneReferencePerElement) {
    Probes probes;
    Core::IObject* objects[] = {probes.items[0], probes.items[1]};
    auto array = MakeArray(objects, sizeof(Core::IObject*), 2, ObjectReferenceType);
    EXPECT_EQ(probes.Count(0), 2);
    EXPECT_EQ(probes.Count(1), 2);

    // Removing an element gives back its reference, so the probe falls from 2 to the one the test
    // holds.
    EXPECT_TRUE(array->RemoveLast(nullptr));
    EXPECT_EQ(probes.Count(1), 1);
    array->Clear();
    EXPECT_EQ(probes.Count(0), 1);

    // The same object twice takes two references, one per slot: 1 + 2 = 3.
    Core::IObject* again[] = {probes.items[2], probes.items[2]};
    EXPECT_EQ(array->Append(again, sizeof again), 2u);
    EXPECT_EQ(probes.Count(2), 3);
    // Dropping the array releases what it still holds. Probes 0 and 1 staying at 1 shows that
    // elements removed earlier are not released a second time.
    array.Reset();
    EXPECT_EQ(probes.Count(0), 1);
    EXPECT_EQ(probes.Count(1), 1);
    EXPECT_EQ(probes.Count(2), 1);
    probes.ReleaseAll();
}

TEST(TypedArray, SetBytesMovesReferencesSafely) {
    Probes probes;
    Core::IObject* objects[] = {probes.items[0], probes.items[1]};
    auto array = MakeArray(objects, sizeof(Core::IObject*), 2, ObjectReferenceType);
    // The array now holds the only reference to the first probe.
    probes.items[0]->Release();

    // Setting an element over itself keeps it alive.
    Core::ErrorCode error;
    // The source is the array's own buffer and the element's count is 1. Releasing the old element
    // before taking a reference to the new one would destroy the probe here.
    EXPECT_TRUE(array->SetBytes(0, array->GetData(), sizeof(Core::IObject*), error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_FALSE(probes.destroyed[0]);
    EXPECT_EQ(probes.Count(0), 1);

    Core::IObject* third[] = {probes.items[2]};
    // Overwriting slot 0 releases the last reference to the first probe, which destroys it. Its
    // count must not be read from here on.
    EXPECT_TRUE(array->SetBytes(0, third, sizeof third, nullptr));
    EXPECT_TRUE(probes.destroyed[0]);
    EXPECT_EQ(probes.Count(2), 2);
    EXPECT_EQ(Elements(*array), (std::vector<Core::IObject*>{probes.items[2], probes.items[1]}));

    // A null element is refused before anything changes.
    Core::IObject* none[] = {probes.items[1], nullptr};
    Core::ErrorCode nullError;
    // The first element is valid and the second is null. All are checked before a reference is
    // taken or dropped, so probe 1 stays at 2 instead of rising to 3.
    EXPECT_FALSE(array->SetBytes(0, none, sizeof none, nullError.GetAddressOf()));
    EXPECT_EQ(nullError.GetMessage(), "Interface is not accessible: struct Core::IObject");
    EXPECT_EQ(probes.Count(1), 2);
    EXPECT_EQ(probes.Count(2), 2);
    EXPECT_THROW(array->Append(none, sizeof none), std::runtime_error);
    EXPECT_EQ(array->GetCount(), 2u);
    EXPECT_EQ(probes.Count(1), 2);

    array.Reset();
    EXPECT_EQ(probes.Count(1), 1);
    EXPECT_EQ(probes.Count(2), 1);
    // The first probe is already gone, so ReleaseAll would call into a destroyed object.
    probes.items[1]->Release();
    probes.items[2]->Release();
}

TEST(TypedArray, CreationChecksItsInput) {
    Probes probes;
    Core::IObject* withNull[] = {probes.items[0], nullptr};
    const std::int16_t values[] = {1, 2};

    struct Case {
        const char* name;
        const void* data;
        std::size_t elementSize, count;
        std::uint32_t type;
        const char* message;
    };
    // The size 4 in "reference size" differs from a pointer's size only on a 64-bit platform. In
    // "overflow", (max / 2 + 1) * 2 wraps to 0, so the product has to be checked before it is
    // used; the source really holds just two numbers.
    const Case cases[] = {
        {"null element", withNull, sizeof(Core::IObject*), 2, ObjectReferenceType,
         "Interface is not accessible: struct Core::IObject"},
        {"reference size", values, 4, 1, ObjectReferenceType,
         "Element size of a reference array must be the size of a pointer."},
        {"element size 0", values, 0, 2, Int16Type, "Element size must not be 0."},
        {"no data", nullptr, 2, 2, Int16Type, "Pointer of void must not be null!"},
        {"overflow", values, 2, std::numeric_limits<std::size_t>::max() / 2 + 1, Int16Type,
         "Array size is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must start as null, because an out parameter that already holds a pointer is refused for
        // that reason alone.
        ITypedArray* out = nullptr;
        Core::ErrorCode error;
        EXPECT_FALSE(Data_CreateTypedArray(c.data, c.elementSize, c.count, c.type, &out, error.GetAddressOf()));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), c.message);
    }
    // The valid element in front of the null one has not kept a reference from the failed
    // creation.
    EXPECT_EQ(probes.Count(0), 1);
    probes.ReleaseAll();
}

TEST(TypedArray, RefusedOutParameterReleasesTheElements) {
    const std::string type = "struct Data::Interfaces::ITypedArray";
    Probes probes;
    Core::IObject* objects[] = {probes.items[0]};

    Core::ErrorCode nullError;
    EXPECT_FALSE(Data_CreateTypedArray(objects, sizeof(Core::IObject*), 1, ObjectReferenceType, nullptr,
                                       nullError.GetAddressOf()));
    EXPECT_EQ(nullError.GetCode(), 2);
    EXPECT_EQ(nullError.GetMessage(),
              "Pointer to a pointer of " + type + " must not be null! Address of return must be specified!");
    // Without a place to return the array, nothing may keep the element alive: only the test's own
    // reference is left.
    EXPECT_EQ(probes.Count(0), 1);

    auto occupant = MakeArray(nullptr, 1, 0, 0);
    // A borrowed pointer: occupant keeps the reference, and the refused call must neither replace
    // nor release it.
    ITypedArray* out = occupant.GetRaw();
    Core::ErrorCode occupiedError;
    EXPECT_FALSE(Data_CreateTypedArray(objects, sizeof(Core::IObject*), 1, ObjectReferenceType, &out,
                                       occupiedError.GetAddressOf()));
    EXPECT_EQ(out, occupant.GetRaw());
    EXPECT_EQ(occupiedError.GetMessage(), "Pointer of " + type + " must be null in order to avoid memory leaks!");
    EXPECT_EQ(probes.Count(0), 1);
    probes.ReleaseAll();
}
