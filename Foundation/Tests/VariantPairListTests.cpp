/*
 * Checks the list of Variant pairs made by Data_CreateVariantPairList. The calls that take an
 * error out-parameter return false and fill it with a code and a message, so the tests read
 * Core::ErrorCode objects instead of catching exceptions. NewPairList supplies the empty list; the
 * tests then cover order and duplicates, a table of refused calls, and the references held by
 * stored pairs.
 */
#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

using Data::Variant;
using Data::Interfaces::IVariantPairList;
using Data::Structures::_VARIANT;

namespace {

// Adds nothing to the counting it inherits. The unnamed namespace keeps it apart from classes of
// the same name in other test sources.
class CountedObject final : public Core::impl::ObjectImpl<Core::IObject> {};

const char* const NullVariantText = "Pointer of struct Data::Structures::_VARIANT must not be null!";

Core::Ptr<IVariantPairList> NewPairList() {
    // The Ptr is still empty here, which the factory requires of its out-parameter.
    Core::Ptr<IVariantPairList> list;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateVariantPairList(list.GetAddressOf(), error.GetAddressOf()));
    return list;
}

} // namespace

TEST(VariantPairListFactory, ChecksItsOutParameter) {
    Core::ErrorCode nullOut;
    EXPECT_FALSE(Data_CreateVariantPairList(nullptr, nullOut.GetAddressOf()));
    EXPECT_EQ(nullOut.GetCode(), 2);
    auto existing = NewPairList();
    IVariantPairList* occupied = existing.GetRaw();
    Core::ErrorCode error;
    EXPECT_FALSE(Data_CreateVariantPairList(&occupied, error.GetAddressOf()));
    // The refused call leaves the caller's pointer alone, so the existing list is not lost.
    EXPECT_EQ(occupied, existing.GetRaw());
    EXPECT_EQ(error.GetMessage(),
              "Pointer of struct Data::Interfaces::IVariantPairList must be null in order to avoid memory leaks!");
}

TEST(VariantPairList, KeepsPairsInOrderWithDuplicates) {
    auto list = NewPairList();
    EXPECT_TRUE(list->IsEmpty());
    // All three pairs share this first value; a list that treated it as a unique key would end
    // with one entry instead of three.
    Variant name = Variant::FromString("Name");
    Core::ErrorCode error;
    for (std::int32_t i = 0; i < 3; ++i) {
        Variant value(i);
        EXPECT_TRUE(list->Add(&name, &value, error.GetAddressOf()));
    }
    ASSERT_EQ(list->GetCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        Variant first, second;
        ASSERT_TRUE(list->GetAt(i, &first, &second, error.GetAddressOf()));
        EXPECT_EQ(first.ToString(), "Name");
        // The value went in as a 32-bit integer and is read through the 64-bit conversion, so 2
        // comes back as 2 in the wider type.
        EXPECT_EQ(second.ToInt64(), static_cast<std::int64_t>(i));
    }
    // One error object served all six calls, so a single reported failure would show here.
    EXPECT_TRUE(error.IsEmpty());
}

TEST(VariantPairList, ReportsBadArgumentsAndChangesNothing) {
    auto list = NewPairList();
    Variant a(std::int32_t{1});
    Core::ErrorCode addError;
    ASSERT_TRUE(list->Add(&a, &a, addError.GetAddressOf()));

    // The table's lambdas capture these by reference, so they must outlive the loop that runs the
    // calls.
    Variant first, second;
    _VARIANT undefined{};
    undefined.TypeAndKind = 28;
    struct Case {
        const char* name;
        std::function<bool(Core::IErrorCode**)> call;
        const char* message;
    } cases[] = {
        {"index at count", [&](Core::IErrorCode** e) { return list->GetAt(1, &first, &second, e); },
         "Index out of bounds!"},
        {"null first out", [&](Core::IErrorCode** e) { return list->GetAt(0, nullptr, &second, e); }, NullVariantText},
        {"null second out", [&](Core::IErrorCode** e) { return list->GetAt(0, &first, nullptr, e); }, NullVariantText},
        {"null first", [&](Core::IErrorCode** e) { return list->Add(nullptr, &a, e); }, NullVariantText},
        {"null second", [&](Core::IErrorCode** e) { return list->Add(&a, nullptr, e); }, NullVariantText},
        {"undefined second", [&](Core::IErrorCode** e) { return list->Add(&a, &undefined, e); },
         "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!"},
    };
    for (auto& c : cases) {
        // A fresh object for each row keeps an earlier row's error from satisfying the checks.
        Core::ErrorCode error;
        EXPECT_FALSE(c.call(error.GetAddressOf())) << c.name;
        EXPECT_EQ(error.GetCode(), 2) << c.name;
        EXPECT_EQ(error.GetMessage(), c.message) << c.name;
    }
    // Still the one pair added at the start. In the rows with a bad second value the first was
    // valid, so this also rules out a half-stored pair.
    EXPECT_EQ(list->GetCount(), 1u);
    // The row with the null second output passed a valid first one, so GetAt has to check both
    // pointers before it writes either.
    EXPECT_EQ(first.GetType(), Data::Structures::ValueType::Null);
}

TEST(VariantPairList, StoredPairsOwnTheirReferences) {
    auto object = Core::MakeObject<CountedObject>();
    Variant held = Variant::FromObject(Core::Ptr<Core::IObject>(object.GetRaw()));
    const std::int32_t base = object->GetReferenceCount();
    {
        auto list = NewPairList();
        Core::ErrorCode error;
        list->Add(&held, &held, error.GetAddressOf());
        // Both halves hold the same object, and each counts on its own. Reading the pair into two
        // Variants adds two more, giving base + 4.
        EXPECT_EQ(object->GetReferenceCount(), base + 2);
        {
            Variant first, second;
            list->GetAt(0, &first, &second, error.GetAddressOf());
            EXPECT_EQ(object->GetReferenceCount(), base + 4);
        }
        EXPECT_TRUE(list->Clear());
        EXPECT_EQ(object->GetReferenceCount(), base);
        EXPECT_EQ(list->GetCount(), 0u);
        // Stored again after Clear so that destroying the list has two references to give back.
        list->Add(&held, &held, error.GetAddressOf());
    }
    EXPECT_EQ(object->GetReferenceCount(), base);
}
