/*
 * Tests an object that runs a callback with stored user data when its last reference is released.
 * Data_BindLifetime creates it with one reference already held by the caller. The recording
 * callbacks write to a Calls record whose address travels as the integer user data, so the record
 * must outlive the lifetime object. If creation is refused, the callback still runs once, inside
 * the failing call.
 */
#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsContainers.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using Data::Interfaces::ILifetimeObject;

namespace {

// Records every call of the callback: the user data points at one of these.
struct Calls {
    std::vector<std::uintptr_t> seen;
};

void Record(std::uintptr_t userData) {
    reinterpret_cast<Calls*>(userData)->seen.push_back(userData);
}

void RecordAndThrow(std::uintptr_t userData) {
    // Recorded before the throw, so the test can tell that the callback ran although its exception
    // goes no further.
    Record(userData);
    throw std::runtime_error("cleanup failed");
}

std::uintptr_t UserData(Calls& calls) {
    return reinterpret_cast<std::uintptr_t>(&calls);
}

} // namespace

TEST(Lifetime, LastReleaseCallsTheCallbackOnceWithTheUserData) {
    Calls calls;
    ILifetimeObject* raw = nullptr;
    Core::ErrorCode error;
    ASSERT_TRUE(Data_BindLifetime(UserData(calls), &Record, &raw, error.GetAddressOf()));
    ASSERT_TRUE(error.IsEmpty());
    EXPECT_EQ(raw->GetUserData(), UserData(calls));

    raw->AddReference();
    // Takes the count from two back to one, so nothing may fire yet.
    raw->Release();
    EXPECT_TRUE(calls.seen.empty());

    raw->Release();
    EXPECT_EQ(calls.seen, std::vector<std::uintptr_t>{UserData(calls)});
}

TEST(Lifetime, NullCallbackIsAllowed) {
    Core::Ptr<ILifetimeObject> lifetime;
    Core::ErrorCode error;
    // 42 is no address: without a callback the user data is just stored and handed back.
    ASSERT_TRUE(Data_BindLifetime(42, nullptr, lifetime.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(lifetime->GetUserData(), 42u);
    lifetime.Reset();
}

TEST(Lifetime, ThrowingCallbackDoesNotStopTheRelease) {
    Calls calls;
    ILifetimeObject* raw = nullptr;
    ASSERT_TRUE(Data_BindLifetime(UserData(calls), &RecordAndThrow, &raw, nullptr));
    EXPECT_NO_THROW(raw->Release());
    EXPECT_EQ(calls.seen.size(), 1u);
}

TEST(Lifetime, RefusedOutParameterRunsTheCallbackDuringTheCall) {
    const std::string type = "struct Data::Interfaces::ILifetimeObject";
    {
        Calls calls;
        Core::ErrorCode error;
        // The cleanup runs even though no object was handed out, so a caller must not clean up
        // again after this failure.
        EXPECT_FALSE(Data_BindLifetime(UserData(calls), &Record, nullptr, error.GetAddressOf()));
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(),
                  "Pointer to a pointer of " + type + " must not be null! Address of return must be specified!");
        EXPECT_EQ(calls.seen.size(), 1u);
    }
    {
        Calls occupant;
        Core::Ptr<ILifetimeObject> held;
        ASSERT_TRUE(Data_BindLifetime(UserData(occupant), &Record, held.GetAddressOf(), nullptr));
        ILifetimeObject* out = held.GetRaw();

        Calls calls;
        Core::ErrorCode error;
        EXPECT_FALSE(Data_BindLifetime(UserData(calls), &Record, &out, error.GetAddressOf()));
        EXPECT_EQ(error.GetCode(), 2);
        EXPECT_EQ(error.GetMessage(), "Pointer of " + type + " must be null in order to avoid memory leaks!");
        // The occupied pointer is neither overwritten nor released; its own callback waits for the
        // Reset below.
        EXPECT_EQ(out, held.GetRaw());
        EXPECT_EQ(calls.seen.size(), 1u);
        EXPECT_TRUE(occupant.seen.empty());

        held.Reset();
        EXPECT_EQ(occupant.seen.size(), 1u);
    }
}
