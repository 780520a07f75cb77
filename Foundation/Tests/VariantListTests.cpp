/*
 * Checks the list made by Data_CreateVariantList through its IVariantList interface. The tests
 * start from an empty list out of NewList, store values by pointer and read them back into
 * Variants of their own. Refusals come in two forms: the factory and out-of-range indexes answer
 * false, while a null output or an undefined record throws, and ErrorOf turns that into text to
 * compare. The last test follows one object's reference count through the calls that store,
 * replace and drop values.
 */
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <stdexcept>
#include <string>

using Data::Variant;
using Data::Interfaces::IVariantList;
using Data::Structures::_VARIANT;
using Data::Structures::ValueType;

namespace {

class CountedObject final : public Core::impl::ObjectImpl<Core::IObject> {};

Core::Ptr<IVariantList> NewList() {
    // Has to start as null, since the factory refuses an out-parameter that already holds a
    // pointer.
    IVariantList* raw = nullptr;
    EXPECT_TRUE(Data_CreateVariantList(&raw));
    return Core::Ptr<IVariantList>::Adopt(raw);
}

_VARIANT Undefined() {
    _VARIANT record{};
    // The rest of the record is zero, so this code alone makes Add and SetAt refuse it.
    record.TypeAndKind = 28;
    return record;
}

const char* const UndefinedText =
    "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!";

using ZrTesting::ErrorOf;

} // namespace

TEST(VariantListFactory, RefusesNullAndOccupiedOutParameters) {
    EXPECT_FALSE(Data_CreateVariantList(nullptr));
    auto list = NewList();
    IVariantList* occupied = list.GetRaw();
    // Overwriting the pointer would lose the caller's list, so the call must fail and leave it as
    // it was.
    EXPECT_FALSE(Data_CreateVariantList(&occupied));
    EXPECT_EQ(occupied, list.GetRaw());
}

TEST(VariantList, StoresCopiesInOrderAndReadsThemBack) {
    auto list = NewList();
    EXPECT_TRUE(list->IsEmpty());
    Variant one(std::int32_t{1});
    Variant text = Variant::FromString("a text longer than fifteen bytes");
    list->Add(&one);
    list->Add(&text);
    list->Add(nullptr);
    ASSERT_EQ(list->GetCount(), 3u);
    EXPECT_FALSE(list->IsEmpty());

    Variant out;
    ASSERT_TRUE(list->GetAt(0, &out));
    EXPECT_EQ(out.ToInt32(), 1);
    Variant outText;
    ASSERT_TRUE(list->GetAt(1, &outText));
    EXPECT_EQ(outText.ToString(), "a text longer than fifteen bytes");
    // A null value is stored as the all-zero record.
    Variant zero;
    ASSERT_TRUE(list->GetAt(2, &zero));
    EXPECT_EQ(zero.TypeAndKind, 0u);
}

TEST(VariantList, IndexesAtOrBeyondTheCountAreRefused) {
    auto list = NewList();
    Variant a(std::int32_t{1}), b(std::int32_t{2}), c(std::int32_t{3}), other(std::int32_t{9});
    list->Add(&a);
    list->Add(&b);
    list->Add(&c);

    Variant out;
    EXPECT_FALSE(list->GetAt(3, &out));
    // The refused read must not write: out still has the Null type it was constructed with.
    EXPECT_EQ(out.GetType(), ValueType::Null);
    EXPECT_FALSE(list->SetAt(3, &other));
    EXPECT_EQ(list->GetCount(), 3u);

    EXPECT_TRUE(list->SetAt(1, &other));
    Variant second;
    list->GetAt(1, &second);
    EXPECT_EQ(second.ToInt32(), 9);
    // A null output throws even for a valid index, whereas a bad index only returns false.
    EXPECT_EQ(ErrorOf([&] { list->GetAt(0, nullptr); }), "Cannot be nullptr!");
}

TEST(VariantList, ResizeAppendsNullValuesAndDropsTheTail) {
    auto list = NewList();
    Variant a(std::int32_t{1});
    list->Add(&a);
    list->Resize(3);
    ASSERT_EQ(list->GetCount(), 3u);
    // Starts as 7 so that reading Null afterwards proves GetAt overwrote the output.
    Variant appended(std::int32_t{7});
    ASSERT_TRUE(list->GetAt(2, &appended));
    EXPECT_EQ(appended.TypeAndKind, static_cast<std::uint32_t>(ValueType::Null));
    list->Resize(1);
    EXPECT_EQ(list->GetCount(), 1u);
    Variant first;
    ASSERT_TRUE(list->GetAt(0, &first));
    EXPECT_EQ(first.ToInt32(), 1);
}

TEST(VariantList, UndefinedRecordsAreRefusedAndChangeNothing) {
    auto list = NewList();
    Variant a(std::int32_t{1});
    list->Add(&a);
    _VARIANT bad = Undefined();
    EXPECT_EQ(ErrorOf([&] { list->Add(&bad); }), UndefinedText);
    EXPECT_EQ(ErrorOf([&] { list->SetAt(0, &bad); }), UndefinedText);
    // Neither refusal may leave a trace: no second entry from Add, and slot 0 not emptied by SetAt
    // before its check.
    ASSERT_EQ(list->GetCount(), 1u);
    Variant first;
    list->GetAt(0, &first);
    EXPECT_EQ(first.ToInt32(), 1);
}

TEST(VariantList, EveryStoredCopyOwnsOneReference) {
    auto object = Core::MakeObject<CountedObject>();
    Variant held = Variant::FromObject(Core::Ptr<Core::IObject>(object.GetRaw()));
    // Taken once the temporary Ptr is gone, so it counts only the holders that outlive the list.
    const std::int32_t base = object->GetReferenceCount();
    Variant plain(std::int32_t{0});
    {
        auto list = NewList();
        list->Add(&held);
        list->Add(&held);
        list->Add(&held);
        list->Add(&held);
        EXPECT_EQ(object->GetReferenceCount(), base + 4);
        {
            Variant copy;
            list->GetAt(0, &copy);
            EXPECT_EQ(object->GetReferenceCount(), base + 5);
        }
        EXPECT_EQ(object->GetReferenceCount(), base + 4);
        list->SetAt(0, &plain);
        EXPECT_EQ(object->GetReferenceCount(), base + 3);
        // Slot 0 now holds the plain number, so keeping slots 0 and 1 keeps one reference: base +
        // 3 drops to base + 1.
        list->Resize(2);
        EXPECT_EQ(object->GetReferenceCount(), base + 1);
        list->Clear();
        EXPECT_EQ(object->GetReferenceCount(), base);
        // Filled again after Clear so that the list's destruction has a reference to release.
        list->Add(&held);
        EXPECT_EQ(object->GetReferenceCount(), base + 1);
    }
    EXPECT_EQ(object->GetReferenceCount(), base);
}
