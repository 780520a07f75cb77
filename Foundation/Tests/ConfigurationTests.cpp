/*
 * Tests the configuration store, a map from exact text keys to variants, through its exported
 * factory and its interface. The factory reports failure by a false return and an error object,
 * while the methods throw, which ErrorOf turns into the message text. The tests cover key listing
 * and overwriting, refused input that must leave the store unchanged, and the reference counts of
 * stored objects.
 */
#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IConfiguration.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <ZrTesting/Errors.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

using Data::Variant;
using Data::Interfaces::IConfiguration;
using Data::Structures::_VARIANT;

namespace {

// Adds nothing to the base implementation; it exists so that a test can read the reference count
// of an object it put into a variant.
class CountedObject final : public Core::impl::ObjectImpl<Core::IObject> {};

Core::Ptr<IConfiguration> NewConfiguration() {
    Core::Ptr<IConfiguration> configuration;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateConfiguration(configuration.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    return configuration;
}

using ZrTesting::ErrorOf;

} // namespace

TEST(ConfigurationFactory, RefusesAnOccupiedOutParameter) {
    auto existing = NewConfiguration();
    // A borrowed copy of a pointer that existing owns. The factory must refuse it and leave it as
    // it was, so nothing has to be released here.
    IConfiguration* occupied = existing.GetRaw();
    Core::ErrorCode error;
    EXPECT_FALSE(Data_CreateConfiguration(&occupied, error.GetAddressOf()));
    EXPECT_EQ(occupied, existing.GetRaw());
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(),
              "Pointer of struct Data::Interfaces::IConfiguration must be null in order to avoid memory leaks!");

    Core::ErrorCode nullError;
    // A missing out parameter gets the same error code as an occupied one.
    EXPECT_FALSE(Data_CreateConfiguration(nullptr, nullError.GetAddressOf()));
    EXPECT_EQ(nullError.GetCode(), 2);
}

TEST(Configuration, KeysAreExactAndListedOnce) {
    auto configuration = NewConfiguration();
    EXPECT_EQ(configuration->GetKeyCount(), 0u);
    EXPECT_FALSE(configuration->Contains("Anything"));

    Variant one(std::int32_t{1}), two(std::int32_t{2}), three(std::int32_t{3});
    configuration->SetValue("Alpha", &one);
    configuration->SetValue("Beta", &two);
    configuration->SetValue("Gamma", &three);
    // Setting an existing key replaces its value without adding a key: four calls leave three
    // keys, and Beta reads 3 below.
    configuration->SetValue("Beta", &three);
    EXPECT_TRUE(configuration->Contains("Alpha"));
    EXPECT_FALSE(configuration->Contains("alpha"));
    EXPECT_FALSE(configuration->Contains(nullptr));

    ASSERT_EQ(configuration->GetKeyCount(), 3u);
    // A set makes the check independent of the order in which GetKeyAt lists the keys, which this
    // test leaves open.
    std::set<std::string> keys;
    for (std::size_t i = 0; i < 3; ++i)
        keys.insert(configuration->GetKeyAt(i));
    EXPECT_EQ(keys, (std::set<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(ErrorOf([&] { configuration->GetKeyAt(3); }), "Index out of bounds!");

    Variant out;
    ASSERT_TRUE(configuration->TryGetValue("Beta", &out));
    EXPECT_EQ(out.ToInt32(), 3);
}

TEST(Configuration, MissingKeysAndRefusedValues) {
    auto configuration = NewConfiguration();
    // Holds a recognisable value, so that a failed lookup that still wrote to its target would
    // show.
    Variant untouched(std::int32_t{42});
    EXPECT_FALSE(configuration->TryGetValue("Missing", &untouched));
    EXPECT_EQ(untouched.ToInt32(), 42);

    EXPECT_EQ(ErrorOf([&] { configuration->SetValue("Key", nullptr); }), "Cannot be nullptr!");
    _VARIANT undefined{};
    // A type number the store does not know. The value must be refused before the key is entered,
    // or Contains would find a key without a usable value.
    undefined.TypeAndKind = 99;
    EXPECT_EQ(ErrorOf([&] { configuration->SetValue("Key", &undefined); }),
              "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!");
    EXPECT_FALSE(configuration->Contains("Key"));
    EXPECT_EQ(configuration->GetKeyCount(), 0u);

    Variant value(std::int32_t{1});
    configuration->SetValue("Key", &value);
    EXPECT_EQ(ErrorOf([&] { configuration->TryGetValue("Key", nullptr); }), "Cannot be nullptr!");
    EXPECT_EQ(ErrorOf([&] { configuration->SetValue(nullptr, &value); }), "Cannot be nullptr!");
    // Null keys are treated differently: reading reports the key as not found, writing throws. A
    // null target for the value throws in both directions.
    EXPECT_FALSE(configuration->TryGetValue(nullptr, &untouched));
}

TEST(Configuration, StoredValuesOwnTheirReferences) {
    auto object = Core::MakeObject<CountedObject>();
    Variant held = Variant::FromObject(Core::Ptr<Core::IObject>(object.GetRaw()));
    // Counts the references of object and held, so the differences below come from the
    // configuration and from out alone.
    const std::int32_t base = object->GetReferenceCount();
    Variant plain(std::int32_t{0});
    {
        auto configuration = NewConfiguration();
        configuration->SetValue("A", &held);
        configuration->SetValue("B", &held);
        // One reference per key, although both keys hold the same object.
        EXPECT_EQ(object->GetReferenceCount(), base + 2);
        configuration->SetValue("A", &plain);
        // Replacing A must release the object the old value held; B keeps its own reference.
        EXPECT_EQ(object->GetReferenceCount(), base + 1);
        {
            Variant out;
            configuration->TryGetValue("B", &out);
            // The value read out owns a reference of its own, which goes when out leaves its
            // scope.
            EXPECT_EQ(object->GetReferenceCount(), base + 2);
        }
    }
    // Destroying the configuration releases what B still held.
    EXPECT_EQ(object->GetReferenceCount(), base);
}

TEST(Configuration, KeyListFollowsGrowth) {
    auto configuration = NewConfiguration();
    Variant value(std::int32_t{0});
    for (int i = 0; i < 100; ++i)
        configuration->SetValue(("key" + std::to_string(i)).c_str(), &value);
    ASSERT_EQ(configuration->GetKeyCount(), 100u);
    std::set<std::string> keys;
    for (std::size_t i = 0; i < 100; ++i)
        keys.insert(configuration->GetKeyAt(i));
    // A hundred distinct keys show that none was lost or listed twice while the store grew.
    EXPECT_EQ(keys.size(), 100u);
    EXPECT_TRUE(keys.count("key0") && keys.count("key99"));
}
