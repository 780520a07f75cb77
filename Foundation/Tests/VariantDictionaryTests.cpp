#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Interfaces/IVariantList.h>
#include <Data/String.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using Data::Variant;
using Data::Interfaces::IVariantDictionary;
using Data::Interfaces::IVariantList;
using Data::Structures::_VARIANT;
using Data::Structures::ValueType;

namespace {

class CountedObject final : public Core::impl::ObjectImpl<Core::IObject> {};

const std::string NullVariantText = "Pointer of struct Data::Structures::_VARIANT must not be null!";

Core::Ptr<IVariantDictionary> NewDictionary() {
    Core::Ptr<IVariantDictionary> dictionary;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateVariantDictionary(dictionary.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    return dictionary;
}

// The dictionary with an error out-parameter per call, as callers use it.
struct Dictionary {
    Core::Ptr<IVariantDictionary> d = NewDictionary();

    bool Set(const Variant& key, const Variant& value) {
        Core::ErrorCode error;
        bool ok = d->SetValue(&key, &value, error.GetAddressOf());
        EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
        return ok;
    }
    bool Add(const Variant& key, const Variant& value) {
        Core::ErrorCode error;
        bool ok = d->Add(&key, &value, error.GetAddressOf());
        EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
        return ok;
    }
    bool Contains(const Variant& key) {
        Core::ErrorCode error;
        bool found = d->Contains(&key, error.GetAddressOf());
        EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
        return found;
    }
    Variant Get(const Variant& key) {
        Core::ErrorCode error;
        Variant value;
        EXPECT_TRUE(d->GetValue(&key, &value, error.GetAddressOf()));
        EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
        return value;
    }
    std::vector<Variant> Keys() {
        Core::Ptr<IVariantList> list;
        Core::ErrorCode error;
        EXPECT_TRUE(d->GetKeys(list.GetAddressOf(), error.GetAddressOf()));
        std::vector<Variant> keys(list->GetCount());
        for (std::size_t i = 0; i < keys.size(); ++i)
            list->GetAt(i, &keys[i]);
        return keys;
    }
};

Variant Object(const Core::Ptr<CountedObject>& object) {
    return Variant::FromObject(Core::Ptr<Core::IObject>(object.GetRaw()));
}

Variant Null() { return Variant(); }

} // namespace

TEST(VariantDictionaryFactory, ChecksItsOutParameter) {
    Core::ErrorCode nullOut;
    EXPECT_FALSE(Data_CreateVariantDictionary(nullptr, nullOut.GetAddressOf()));
    EXPECT_EQ(nullOut.GetCode(), 2);
    EXPECT_EQ(nullOut.GetMessage(), "Pointer to a pointer of struct Data::Interfaces::IVariantDictionary must not be "
                                    "null! Address of return must be specified!");

    auto existing = NewDictionary();
    IVariantDictionary* occupied = existing.GetRaw();
    Core::ErrorCode occupiedError;
    EXPECT_FALSE(Data_CreateVariantDictionary(&occupied, occupiedError.GetAddressOf()));
    EXPECT_EQ(occupied, existing.GetRaw());
    EXPECT_EQ(occupiedError.GetMessage(),
              "Pointer of struct Data::Interfaces::IVariantDictionary must be null in order to avoid memory leaks!");
}

struct KeyIdentityCase {
    const char* name;
    std::function<Variant()> first;
    std::function<Variant()> second;
    bool sameKey;
};

class VariantDictionaryKeys : public testing::TestWithParam<KeyIdentityCase> {};

TEST_P(VariantDictionaryKeys, SecondKeyReplacesOrJoins) {
    const auto& c = GetParam();
    Dictionary dictionary;
    dictionary.Set(c.first(), Variant(std::int32_t{1}));
    dictionary.Set(c.second(), Variant(std::int32_t{2}));
    EXPECT_EQ(dictionary.d->GetCount(), c.sameKey ? 1u : 2u);
    EXPECT_EQ(dictionary.Get(c.first()).ToInt32(), c.sameKey ? 2 : 1);
    EXPECT_EQ(dictionary.Get(c.second()).ToInt32(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VariantDictionaryKeys,
    testing::Values(
        KeyIdentityCase{"Int32AndInt64", [] { return Variant(std::int32_t{5}); }, [] { return Variant(std::int64_t{5}); },
                        true},
        KeyIdentityCase{"Int32AndDouble", [] { return Variant(std::int32_t{5}); }, [] { return Variant(5.0); }, true},
        KeyIdentityCase{"Int32AndString", [] { return Variant(std::int32_t{5}); },
                        [] { return Variant::FromString("5"); }, false},
        KeyIdentityCase{"TextWithoutCase", [] { return Variant::FromString("Name"); },
                        [] { return Variant::FromString("NAME"); }, true},
        KeyIdentityCase{"LongTextWithoutCase", [] { return Variant::FromString("A rather long column name"); },
                        [] { return Variant::FromString("a RATHER long column NAME"); }, true},
        KeyIdentityCase{"InlineAndReferenceText", [] { return Variant::FromString("key"); },
                        [] { return Variant(Data::String("KEY").GetInterface()); }, true},
        KeyIdentityCase{"DifferentTexts", [] { return Variant::FromString("abc"); },
                        [] { return Variant::FromString("abd"); }, false},
        KeyIdentityCase{"NullKeys", [] { return Null(); }, [] { return Null(); }, true},
        KeyIdentityCase{"NaNKeys", [] { return Variant(std::numeric_limits<double>::quiet_NaN()); },
                        [] { return Variant(std::numeric_limits<double>::quiet_NaN()); }, true},
        KeyIdentityCase{"NegativeAndPositiveZero", [] { return Variant(-0.0); }, [] { return Variant(0.0); }, true}),
    [](const testing::TestParamInfo<KeyIdentityCase>& info) { return std::string(info.param.name); });

TEST(VariantDictionary, AddKeepsSetValueReplacesAndKeysKeepTheFirstSpelling) {
    Dictionary dictionary;
    EXPECT_TRUE(dictionary.Add(Variant::FromString("Name"), Variant(std::int32_t{1})));
    EXPECT_TRUE(dictionary.Add(Variant::FromString("name"), Variant(std::int32_t{2})));
    EXPECT_EQ(dictionary.Get(Variant::FromString("NAME")).ToInt32(), 1);
    EXPECT_TRUE(dictionary.Set(Variant::FromString("NAME"), Variant(std::int32_t{3})));
    EXPECT_EQ(dictionary.Get(Variant::FromString("name")).ToInt32(), 3);

    auto keys = dictionary.Keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].ToString(), "Name");
}

TEST(VariantDictionary, RemoveAndClear) {
    Dictionary dictionary;
    Core::ErrorCode error;
    Variant missing = Variant::FromString("missing");
    EXPECT_TRUE(dictionary.d->Remove(&missing, error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());

    dictionary.Set(Variant(std::int32_t{1}), Variant(std::int32_t{10}));
    dictionary.Set(Variant(std::int32_t{2}), Variant(std::int32_t{20}));
    Variant one(std::int32_t{1});
    EXPECT_TRUE(dictionary.d->Remove(&one, error.GetAddressOf()));
    EXPECT_FALSE(dictionary.Contains(one));
    EXPECT_TRUE(dictionary.Contains(Variant(std::int64_t{2})));
    EXPECT_TRUE(dictionary.d->Clear());
    EXPECT_TRUE(dictionary.d->IsEmpty());
    EXPECT_EQ(dictionary.d->GetCount(), 0u);
}

TEST(VariantDictionary, MissingKeysAreReportedDifferentlyByGetValueAndGetValuePointer) {
    Dictionary dictionary;
    Variant key = Variant::FromString("abc");

    Core::ErrorCode getError;
    Variant out;
    EXPECT_FALSE(dictionary.d->GetValue(&key, &out, getError.GetAddressOf()));
    EXPECT_EQ(getError.GetCode(), 2);
    EXPECT_EQ(getError.GetMessage(), "invalid unordered_map<K, T> key");

    Core::ErrorCode pointerError;
    EXPECT_EQ(dictionary.d->GetValuePointer(&key, pointerError.GetAddressOf()), nullptr);
    EXPECT_EQ(pointerError.GetCode(), 0);
    EXPECT_EQ(pointerError.GetMessage(), "Key abc not found in variant dictionary");

    // Without an error out-parameter, or with one already set, nothing is reported.
    EXPECT_EQ(dictionary.d->GetValuePointer(&key, nullptr), nullptr);
    Core::IErrorCode* earlier = getError.GetInterface().GetRaw();
    Core::IErrorCode* slot = earlier;
    EXPECT_EQ(dictionary.d->GetValuePointer(&key, &slot), nullptr);
    EXPECT_EQ(slot, earlier);
}

TEST(VariantDictionary, GetValuePointerLendsTheStoredValue) {
    auto object = Core::MakeObject<CountedObject>();
    Dictionary dictionary;
    dictionary.Set(Variant::FromString("k"), Object(object));
    const std::int32_t count = object->GetReferenceCount();
    Variant key = Variant::FromString("K");
    const _VARIANT* stored = dictionary.d->GetValuePointer(&key, nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(object->GetReferenceCount(), count);
    Core::IObject* held = nullptr;
    std::memcpy(&held, stored->Value, sizeof held);
    EXPECT_EQ(held, static_cast<Core::IObject*>(object.GetRaw()));
}

TEST(VariantDictionary, NullArgumentsAreReported) {
    Dictionary dictionary;
    Variant key(std::int32_t{1});
    Variant value(std::int32_t{2});
    Variant out;

    std::vector<std::pair<const char*, std::function<bool(Core::IErrorCode**)>>> calls = {
        {"GetValue key", [&](Core::IErrorCode** e) { return dictionary.d->GetValue(nullptr, &out, e); }},
        {"GetValue out", [&](Core::IErrorCode** e) { return dictionary.d->GetValue(&key, nullptr, e); }},
        {"Add key", [&](Core::IErrorCode** e) { return dictionary.d->Add(nullptr, &value, e); }},
        {"Add value", [&](Core::IErrorCode** e) { return dictionary.d->Add(&key, nullptr, e); }},
        {"SetValue key", [&](Core::IErrorCode** e) { return dictionary.d->SetValue(nullptr, &value, e); }},
        {"Remove key", [&](Core::IErrorCode** e) { return dictionary.d->Remove(nullptr, e); }},
        {"GetValuePointer key",
         [&](Core::IErrorCode** e) { return dictionary.d->GetValuePointer(nullptr, e) != nullptr; }},
    };
    for (auto& [name, call] : calls) {
        Core::ErrorCode error;
        EXPECT_FALSE(call(error.GetAddressOf())) << name;
        EXPECT_EQ(error.GetCode(), 2) << name;
        EXPECT_EQ(error.GetMessage(), NullVariantText) << name;
    }
    EXPECT_EQ(dictionary.d->GetCount(), 0u);

    // Contains treats a null key as absent and reports nothing.
    Core::ErrorCode containsError;
    EXPECT_FALSE(dictionary.d->Contains(nullptr, containsError.GetAddressOf()));
    EXPECT_TRUE(containsError.IsEmpty());

    // A null value in SetValue stands for the all-zero record.
    Core::ErrorCode setError;
    EXPECT_TRUE(dictionary.d->SetValue(&key, nullptr, setError.GetAddressOf()));
    EXPECT_EQ(dictionary.Get(key).TypeAndKind, 0u);
}

TEST(VariantDictionary, RefusedKeysAndValuesLeaveItUnchanged) {
    Dictionary dictionary;
    dictionary.Set(Variant(std::int32_t{1}), Variant(std::int32_t{1}));
    _VARIANT undefined{};
    undefined.TypeAndKind = 40;
    Variant good(std::int32_t{2});
    Variant errorKey = Variant::FromErrorCode(Core::MakeError(0, "boom"));

    struct Case {
        const char* name;
        const _VARIANT* key;
        const _VARIANT* value;
        const char* message;
    } cases[] = {
        {"undefined key", &undefined, &good,
         "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!"},
        {"undefined value", &good, &undefined,
         "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!"},
        {"error-code key", &errorKey, &good, "Must be string, json or xml!"},
    };
    for (const auto& c : cases) {
        Core::ErrorCode addError;
        EXPECT_FALSE(dictionary.d->Add(c.key, c.value, addError.GetAddressOf())) << c.name;
        EXPECT_EQ(addError.GetMessage(), c.message) << c.name;
        Core::ErrorCode setError;
        EXPECT_FALSE(dictionary.d->SetValue(c.key, c.value, setError.GetAddressOf())) << c.name;
        EXPECT_EQ(setError.GetMessage(), c.message) << c.name;
    }
    EXPECT_EQ(dictionary.d->GetCount(), 1u);
    EXPECT_EQ(dictionary.Get(Variant(std::int32_t{1})).ToInt32(), 1);
}

TEST(VariantDictionary, GetKeysChecksItsOutParameter) {
    Dictionary dictionary;
    dictionary.Set(Variant(std::int32_t{1}), Variant(std::int32_t{1}));
    IVariantList* list = nullptr;
    ASSERT_TRUE(Data_CreateVariantList(&list));
    IVariantList* occupied = list;
    Core::ErrorCode error;
    EXPECT_FALSE(dictionary.d->GetKeys(&occupied, error.GetAddressOf()));
    EXPECT_EQ(occupied, list);
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_EQ(error.GetMessage(),
              "Pointer of struct Data::Interfaces::IVariantList must be null in order to avoid memory leaks!");
    list->Release();
}

TEST(VariantDictionary, ObjectKeysAndEmptyReferencesAreFoundByIdentity) {
    auto first = Core::MakeObject<CountedObject>();
    auto second = Core::MakeObject<CountedObject>();
    Core::Ptr<Data::Interfaces::IArray> array;
    ASSERT_TRUE(Data_CreateArray(array.GetAddressOf()));
    Variant arrayKey(array);
    Variant emptyString = Variant(Core::Ptr<Data::Interfaces::IString>());

    Dictionary dictionary;
    dictionary.Set(Object(first), Variant(std::int32_t{1}));
    dictionary.Set(Object(second), Variant(std::int32_t{2}));
    dictionary.Set(arrayKey, Variant(std::int32_t{3}));
    dictionary.Set(emptyString, Variant(std::int32_t{4}));
    dictionary.Set(Variant::FromString("a reference string key"), Variant(std::int32_t{5}));
    EXPECT_EQ(dictionary.d->GetCount(), 5u);
    EXPECT_EQ(dictionary.Get(Object(first)).ToInt32(), 1);
    EXPECT_EQ(dictionary.Get(Object(second)).ToInt32(), 2);
    EXPECT_EQ(dictionary.Get(arrayKey).ToInt32(), 3);
    EXPECT_EQ(dictionary.Get(emptyString).ToInt32(), 4);
    EXPECT_EQ(dictionary.Get(Variant::FromString("A REFERENCE STRING KEY")).ToInt32(), 5);
}

TEST(VariantDictionary, StoredKeysAndValuesOwnTheirReferences) {
    auto keyObject = Core::MakeObject<CountedObject>();
    auto valueObject = Core::MakeObject<CountedObject>();
    const std::int32_t keyBase = keyObject->GetReferenceCount();
    const std::int32_t valueBase = valueObject->GetReferenceCount();
    {
        Dictionary dictionary;
        dictionary.Set(Object(keyObject), Object(valueObject));
        EXPECT_EQ(keyObject->GetReferenceCount(), keyBase + 1);
        EXPECT_EQ(valueObject->GetReferenceCount(), valueBase + 1);
        // Replacing under the same key releases the old value and adds no key reference.
        dictionary.Set(Object(keyObject), Variant(std::int32_t{0}));
        EXPECT_EQ(keyObject->GetReferenceCount(), keyBase + 1);
        EXPECT_EQ(valueObject->GetReferenceCount(), valueBase);
        // Add over a present key drops its copies.
        dictionary.Add(Object(keyObject), Object(valueObject));
        EXPECT_EQ(valueObject->GetReferenceCount(), valueBase);

        Variant key = Object(keyObject);
        Core::ErrorCode error;
        dictionary.d->Remove(&key, error.GetAddressOf());
        EXPECT_EQ(keyObject->GetReferenceCount(), keyBase + 1); // only `key` holds one now

        dictionary.Set(Object(keyObject), Object(valueObject));
        dictionary.d->Clear();
        EXPECT_EQ(valueObject->GetReferenceCount(), valueBase);

        dictionary.Set(Object(valueObject), Object(valueObject));
        EXPECT_EQ(valueObject->GetReferenceCount(), valueBase + 2);
    }
    EXPECT_EQ(keyObject->GetReferenceCount(), keyBase);
    EXPECT_EQ(valueObject->GetReferenceCount(), valueBase);
}

TEST(VariantDictionary, FindsEveryKeyAfterGrowing) {
    Dictionary dictionary;
    for (std::int32_t i = 0; i < 2000; ++i)
        dictionary.Set(Variant(i), Variant(i * 2));
    ASSERT_EQ(dictionary.d->GetCount(), 2000u);
    for (std::int64_t i = 0; i < 2000; ++i)
        ASSERT_EQ(dictionary.Get(Variant(i)).ToInt32(), i * 2);

    std::set<std::int32_t> seen;
    for (const auto& key : dictionary.Keys())
        seen.insert(key.ToInt32());
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 1999);
}
