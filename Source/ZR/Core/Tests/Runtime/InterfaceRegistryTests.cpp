/*
 * Tests how ZRCore_QueryInterface turns an interface id and an object into a pointer to that
 * interface. There are three outcomes: a found interface, a successful call that leaves the output
 * empty and explains itself in the error, and a failed call for bad arguments. An extension
 * context serves as the object in most tests, and a small class with two interfaces shows that the
 * pointer moves to the right base. Ids come from InterfaceIdOf by name, so few are spelled out.
 */
#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Data/Uuid.h>
#include <Platform/Interfaces/ICliApp.h>
#include <ZR/Core/Exports.h>
#include <ZR/Core/InterfaceIds.h>
#include <ZR/Interfaces/Ext/ISpatioTemporalReplicator.h>

#include <gtest/gtest.h>

// The sanitizers' allocation hooks (every malloc and operator new); absent without them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

#include <atomic>
#include <cstddef>

namespace {

using ZR::Registry::InterfaceIdOf;

// Uses EXPECT because ASSERT returns without a value, which a function with a result can't do.
Core::Ptr<ZR::Interfaces::IExtensionContext> NewContext() {
    Core::Ptr<ZR::Interfaces::IExtensionContext> context;
    EXPECT_TRUE(ZRCore_CreateExtensionContext(context.GetAddressOf(), nullptr));
    return context;
}

Data::Structures::_UUID Shifted(Data::Structures::_UUID id, int delta) {
    // One below or above in the table's order: the last Data4 byte moves, with carry.
    for (int i = 7; i >= 0; --i) {
        // Handles both directions: 0xFF plus 1 gives 256, stores 0x00 and carries on to the byte
        // before, while 0x00 minus 1 stores 0xFF and borrows. Any other value stays within 0 to
        // 255 and ends the loop at once.
        const int value = id.Data4[i] + delta;
        id.Data4[i] = static_cast<std::uint8_t>(value & 0xFF);
        if (value >= 0 && value <= 0xFF)
            break;
    }
    return id;
}

std::atomic<int> g_allocations{0};
// Must not allocate, or it would call itself again as an allocation hook.
void CountAllocation(const volatile void*, std::size_t) { g_allocations.fetch_add(1); }

} // namespace

TEST(InterfaceRegistry, IdsOutsideTheTableAreNotRegistered) {
    const Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
    // These two names have to be the lowest and highest ids of the table. If an id is added beyond
    // either end, they must change with it, or the shifted ids may no longer lie outside.
    const auto first = InterfaceIdOf("ZR::Interfaces::IStorageServices1");
    const auto last = InterfaceIdOf("Platform::Interfaces::IFileEvents");
    auto changed = InterfaceIdOf("Core::IObject");
    // Flips a single bit in the middle of a registered id, so a lookup that compared only the
    // start or end of an id would be caught.
    changed.Data4[3] ^= 0x01;
    for (const auto& id : {Shifted(first, -1), Shifted(last, +1), changed}) {
        Core::ErrorCode error;
        Core::Ptr<Core::IObject> out;
        // An unknown id is not a failed call: it returns true with an empty output, and only the
        // error text, with code 0, tells why.
        EXPECT_TRUE(ZRCore_QueryInterface(&id, context.GetRaw(), out.GetAddressOf(), error.GetAddressOf()));
        EXPECT_TRUE(out.IsEmpty());
        EXPECT_EQ(error.GetCode(), 0);
        EXPECT_EQ(error.GetMessage(),
                  "Interface with id " + Data::Uuid(id).ToString() + " is not registered within current application");
    }
}

TEST(InterfaceRegistry, CastsToImplementedInterfacesOnly) {
    const Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
    const auto objectId = InterfaceIdOf("Core::IObject");
    Core::Ptr<Core::IObject> same;
    Core::IErrorCode* sameError = nullptr;
    ASSERT_TRUE(ZRCore_QueryInterface(&objectId, context.GetRaw(), same.GetAddressOf(), &sameError));
    EXPECT_EQ(same.GetRaw(), static_cast<Core::IObject*>(context.GetRaw()));
    const auto contextId = InterfaceIdOf("ZR::Interfaces::IExtensionContext");
    Core::Ptr<Core::IObject> asContext;
    Core::ErrorCode none;
    ASSERT_TRUE(ZRCore_QueryInterface(&contextId, context.GetRaw(), asContext.GetAddressOf(), none.GetAddressOf()));
    EXPECT_TRUE(none.IsEmpty());
    // The output is typed as Core::IObject but holds the address of the requested interface, so
    // the addresses are compared without any adjusting cast.
    EXPECT_EQ(reinterpret_cast<void*>(asContext.GetRaw()), static_cast<void*>(context.GetRaw()));

    const auto engineId = InterfaceIdOf("ZR::Interfaces::INodeEngine");
    Core::ErrorCode error;
    Core::Ptr<Core::IObject> asEngine;
    // A registered interface that the object lacks gives the same outcome as an unknown id, true
    // with an empty output, but a different message. Callers therefore have to test the pointer,
    // not just the return value.
    ASSERT_TRUE(ZRCore_QueryInterface(&engineId, context.GetRaw(), asEngine.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(asEngine.IsEmpty());
    EXPECT_EQ(error.GetCode(), 0);
    EXPECT_EQ(error.GetMessage(), "Object struct ZR::Extensions::impl::ExtensionContextImpl does not implement "
                                  "interface ZR::Interfaces::INodeEngine with id f7ad4430-aee4-5833-9c2c-55b223ca7033");
}

// An object of two interfaces side by side, as another library would make it.
class ReplicatorResult final : public Core::impl::ObjectImpl<Platform::Interfaces::IInputResult,
                                                             ZR::Interfaces::Ext::ISpatioTemporalReplicator> {
public:
    std::int32_t _abi_GetExitCode() override { return 3; }
    bool _abi_Succeeded() override { return false; }
    const char* _abi_GetErrorMessage() override { return ""; }
    bool GetProperties(Data::Interfaces::IProperties**, Core::IErrorCode**) override { return false; }
    // Counts its calls, so the test can tell that a call through the found pointer reached this
    // object.
    bool Run(Data::Interfaces::IProperties*, Core::IErrorCode**) override { return ++Runs > 0; }
    int Runs = 0;
};

TEST(InterfaceRegistry, FindsTheSecondInterfaceOfAnObjectFromItsFirst) {
    Core::Ptr<ReplicatorResult> object = Core::Ptr<ReplicatorResult>::Adopt(new ReplicatorResult());
    auto* asResult = static_cast<Platform::Interfaces::IInputResult*>(object.GetRaw());
    auto* asReplicator = static_cast<ZR::Interfaces::Ext::ISpatioTemporalReplicator*>(object.GetRaw());
    const auto replicatorId = InterfaceIdOf("ZR::Interfaces::Ext::ISpatioTemporalReplicator");
    Core::Ptr<Core::IObject> found;
    Core::ErrorCode none;
    ASSERT_TRUE(ZRCore_QueryInterface(&replicatorId, asResult, found.GetAddressOf(), none.GetAddressOf()));
    EXPECT_TRUE(none.IsEmpty());
    ASSERT_EQ(reinterpret_cast<void*>(found.GetRaw()), static_cast<void*>(asReplicator));
    // Guards the test itself: if both bases shared an address, the check above would prove
    // nothing.
    EXPECT_NE(reinterpret_cast<void*>(found.GetRaw()), static_cast<void*>(asResult));
    // The pointer already has the replicator's address, so it is reinterpreted rather than
    // converted; a call through it must land in Run.
    EXPECT_TRUE(
        reinterpret_cast<ZR::Interfaces::Ext::ISpatioTemporalReplicator*>(found.GetRaw())->Run(nullptr, nullptr));
    EXPECT_EQ(object->Runs, 1);

    const auto resultId = InterfaceIdOf("Platform::Interfaces::IInputResult");
    Core::Ptr<Core::IObject> back;
    Core::ErrorCode backError;
    // The way back starts from the second interface and must return to the address of the first.
    ASSERT_TRUE(ZRCore_QueryInterface(&resultId, found.GetRaw(), back.GetAddressOf(), backError.GetAddressOf()));
    EXPECT_EQ(reinterpret_cast<void*>(back.GetRaw()), static_cast<void*>(asResult));

    const auto safeId = InterfaceIdOf("ZR::Interfaces::ISafe");
    Core::Ptr<Core::IObject> safe;
    Core::ErrorCode error;
    ASSERT_TRUE(ZRCore_QueryInterface(&safeId, asResult, safe.GetAddressOf(), error.GetAddressOf()));
    EXPECT_TRUE(safe.IsEmpty());
    // Only the end is compared, leaving out the part that names the object's class.
    EXPECT_TRUE(error.GetMessage().ends_with(
        " does not implement interface ZR::Interfaces::ISafe with id af8115f8-e235-5874-a8fc-2d6a14ec58cb"))
        << error.GetMessage();
}

// Bad arguments make the call return false, unlike an id that is merely unknown or not
// implemented.
TEST(InterfaceRegistry, ArgumentsAreCheckedBeforeLookup) {
    const Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
    const auto id = InterfaceIdOf("Core::IObject");
    Core::IObject* occupied = context.GetRaw();
    Core::ErrorCode error;
    // The output must be null on entry, since overwriting a held pointer would lose its reference.
    // The old value must still be there afterwards. It is borrowed from the context here, so it is
    // not released.
    EXPECT_FALSE(ZRCore_QueryInterface(&id, context.GetRaw(), &occupied, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "Pointer of struct Core::IObject must be null in order to avoid memory leaks!");
    EXPECT_EQ(occupied, context.GetRaw());
    Core::ErrorCode nullId;
    Core::Ptr<Core::IObject> out;
    EXPECT_FALSE(ZRCore_QueryInterface(nullptr, context.GetRaw(), out.GetAddressOf(), nullId.GetAddressOf()));
    EXPECT_EQ(nullId.GetMessage(), "Pointer of struct Data::Structures::_UUID must not be null!");
    Core::Ptr<Core::IObject> noError;
    // The error address is required as well: without it the call fails although the other
    // arguments are good.
    EXPECT_FALSE(ZRCore_QueryInterface(&id, context.GetRaw(), noError.GetAddressOf(), nullptr));
}

TEST(InterfaceRegistry, SuccessPathAllocatesNothing) {
    const Core::Ptr<ZR::Interfaces::IExtensionContext> context = NewContext();
    const auto id = InterfaceIdOf("ZR::Interfaces::IExtensionContext");
    // Raw pointers are used here, so the reference returned has to be released by hand at the end.
    Core::IObject* out = nullptr;
    Core::IErrorCode* error = nullptr;
    // The hook function is declared weak, so its address is null in a build without a sanitizer,
    // and calling it there would crash.
    if (__sanitizer_install_malloc_and_free_hooks == nullptr)
        GTEST_SKIP() << "needs the sanitizers' allocation hooks";
    __sanitizer_install_malloc_and_free_hooks(&CountAllocation, nullptr);
    const bool ok = ZRCore_QueryInterface(&id, context.GetRaw(), &out, &error);
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    ASSERT_TRUE(ok);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(g_allocations.load(), 0);
    out->Release();
}
