// The bare identity store, the caller's side of a provider and turning object lists into
// users, over a provider of the test's own.

#include "Modules/Authorization/IdentityProviderBaseImpl.h"
#include "Modules/Authorization/UserImpl.h"
#include "TarselFakes.h"

#include <Core/ErrorCode.h>
#include <Data/ObjectList.h>
#include <Tarsel/IdentityProvider.h>
#include <Tarsel/Modules/Authorization/IdentityStore.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace Authorization = Tarsel::Modules::Authorization;
using Tarsel::IdentityProviderType;

Core::Ptr<Tarsel::IUser> MakeUser(const std::string& login) {
    return Authorization::impl::CreateUser("id-" + login, login, "Full " + login, login + "@example.org",
                                           login + "@example.org", Tarsel::UserRole::View, Tarsel::UserType::User,
                                           "Test", IdentityProviderType::Internal);
}

// Reads the count through an unchecked cast to the implementation type, so the pointer must hold a
// user that CreateUser made, as MakeUser's do.
std::int32_t Count(const Core::Ptr<Tarsel::IUser>& user) {
    return static_cast<Authorization::impl::UserImpl*>(user.GetRaw())->GetReferenceCount();
}

// A provider whose answers the test sets from outside. The base class gets the name, the type and
// the module instance, so only the user operations are written here.
class ProviderFake final : public Authorization::impl::IdentityProviderBaseImpl {
public:
    ProviderFake(Core::Ptr<Tarsel::IModuleInstance> instance)
        : IdentityProviderBaseImpl("Preskusni ponudnik ščž", IdentityProviderType::ActiveDirectory,
                                   std::move(instance)) {}

    // GetUsers returns this list as it stands, and Authenticate answers with its first element.
    std::vector<Core::Ptr<Tarsel::IUser>> Users;
    std::string Failure; // raised by every plain operation when set
    std::vector<std::string> Calls;

    std::vector<Core::Ptr<Tarsel::IUser>> GetUsers() override {
        // The call is noted before Fail can throw, so a failing call leaves its entry in Calls as
        // well.
        Calls.push_back("GetUsers");
        Fail();
        return Users;
    }
    // The three finders answer with an empty pointer. They neither note a call nor look at
    // Failure, so a lookup through them leaves no trace in Calls.
    Core::Ptr<Tarsel::IUser> FindUserById(const std::string&) override { return {}; }
    Core::Ptr<Tarsel::IUser> FindUserByLoginName(const std::string&) override { return {}; }
    Core::Ptr<Tarsel::IUser> FindUserByUserPrincipalName(const std::string&) override { return {}; }
    Core::Ptr<Tarsel::IUser> Authenticate(const std::string& userName, const std::string& password) override {
        Calls.push_back("Authenticate " + userName + " " + password);
        Fail();
        // Name and password are not compared with anything: the first user is the answer to every
        // login, and an empty list gives an empty pointer.
        return Users.empty() ? Core::Ptr<Tarsel::IUser>() : Users.front();
    }

private:
    void Fail() {
        if (!Failure.empty())
            throw std::runtime_error(Failure);
    }
};

TEST(TarselIdentityStoreCreation, ABareStoreHoldsTheContextAndNoProvider) {
    const auto instance = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    // The count is read before any store exists, so the checks below compare differences and do
    // not depend on how many references the fake itself begins with.
    const std::int32_t before = instance->GetReferenceCount();
    {
        // The store lives in this inner block. Its release at the closing brace is what the last
        // check of the test measures.
        const auto store = Authorization::CreateIdentityStoreImpl(instance);
        EXPECT_EQ(store->GetReferenceCount(), 1);
        EXPECT_EQ(instance->GetReferenceCount(), before + 1);
        EXPECT_TRUE(store->GetProviders().empty());

        Core::Ptr<Data::Interfaces::IObjectList> users;
        Core::Ptr<Core::IErrorCode> error;
        // With no provider, listing users succeeds with an empty list, while authenticating fails
        // with an error. The two operations treat the same state differently.
        ASSERT_TRUE(store->_abi_GetUsers(users.GetAddressOf(), error.GetAddressOf()));
        EXPECT_EQ(users->GetCount(), 0u);
        Core::Ptr<Tarsel::IUser> user;
        EXPECT_FALSE(store->_abi_Authenticate("ana", "geslo", user.GetAddressOf(), error.GetAddressOf()));
        // This must stop the test when it fails, because the next check reads the message through
        // the pointer.
        ASSERT_FALSE(error.IsEmpty());
        EXPECT_STREQ(
            error->GetMessage(),
            "No identity providers are registered in the identity store! Cannot authenticate user credentials");
        EXPECT_TRUE(user.IsEmpty());
    }
    EXPECT_EQ(instance->GetReferenceCount(), before);
}

TEST(TarselIdentityStoreCreation, TheCompleteStoreFailsWithTheContextsErrorAndReleasesTheStore) {
    // Arborist's context answers the provider document with "Not implemented!".
    const auto instance = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    const std::int32_t before = instance->GetReferenceCount();
    ZR_EXPECT_THROW_MESSAGE(Authorization::CreateIdentityStore(instance), "Not implemented!");
    // An unchanged count after the exception shows that the half-made store and its reference to
    // the instance are both gone.
    EXPECT_EQ(instance->GetReferenceCount(), before);
    // The same instance still serves for a bare store, so the failure above comes from reading the
    // provider document and not from the instance as such.
    EXPECT_FALSE(Authorization::CreateIdentityStoreImpl(instance).IsEmpty());
}

TEST(TarselIdentityStoreCreation, ToUsersKeepsTheOrderOrFailsWhole) {
    Data::ObjectList list;
    EXPECT_TRUE(Authorization::ToUsers(list).empty());
    const auto ana = MakeUser("ana"), bor = MakeUser("bor");
    list.GetInterface()->Add(ana.GetRaw());
    list.GetInterface()->Add(bor.GetRaw());
    const auto users = Authorization::ToUsers(list);
    ASSERT_EQ(users.size(), 2u);
    // Raw pointers are compared, so the vector must hold the very objects that were added and not
    // equal copies.
    EXPECT_EQ(users[0].GetRaw(), ana.GetRaw());
    EXPECT_EQ(users[1].GetRaw(), bor.GetRaw());

    // A second element that is no user: the first, already converted, is released again.
    Data::ObjectList mixed;
    const auto shape = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    mixed.GetInterface()->Add(ana.GetRaw());
    mixed.GetInterface()->Add(shape.GetRaw());
    // Read after the user was added to both lists, so their references are part of the baseline
    // and only what ToUsers itself takes can change the number.
    const std::int32_t anaCount = Count(ana);
    ZR_EXPECT_THROW_MESSAGE(Authorization::ToUsers(mixed),
                            "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: "
                            "struct Tarsel::IUser");
    EXPECT_EQ(Count(ana), anaCount);
}

TEST(TarselIdentityProviderCalls, EachOperationCallsTheProviderOnce) {
    const auto instance = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    const auto fake = Core::MakeObject<ProviderFake>(instance);
    fake->Users = {MakeUser("ana"), MakeUser("bor")};
    // The wrapper shares the fake with the test, which can therefore go on changing Users and
    // Failure and reading Calls behind it.
    const Tarsel::IdentityProvider provider{Core::Ptr<Tarsel::IIdentityProvider>(fake)};
    EXPECT_EQ(provider.GetName(), "Preskusni ponudnik ščž");
    EXPECT_EQ(provider.GetType(), static_cast<std::int32_t>(IdentityProviderType::ActiveDirectory));
    const auto users = provider.GetUsers();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].GetRaw(), fake->Users[1].GetRaw());
    EXPECT_EQ(provider.Authenticate("ana", "geslo ž").GetRaw(), fake->Users[0].GetRaw());
    // The whole list is compared, so a repeated call would fail here too. GetName and GetType
    // leave no entry, since the fake does not override them.
    EXPECT_EQ(fake->Calls, (std::vector<std::string>{"GetUsers", "Authenticate ana geslo ž"}));

    fake->Failure = "Directory is not reachable";
    // The exception thrown inside the provider must come out of the wrapper with its text
    // unchanged.
    ZR_EXPECT_THROW_MESSAGE(provider.GetUsers(), "Directory is not reachable");
    ZR_EXPECT_THROW_MESSAGE(provider.Authenticate("ana", "x"), "Directory is not reachable");
}

TEST(TarselIdentityProviderCalls, AnEmptyProviderFailsBeforeAnyCall) {
    // A default-made wrapper holds no interface. Each of the four operations must report that with
    // the same text instead of reaching through the null pointer.
    const Tarsel::IdentityProvider empty;
    const std::string message = "Null pointer exception! Interface is not accessible: struct Tarsel::IIdentityProvider";
    ZR_EXPECT_THROW_MESSAGE(empty.GetName(), message);
    ZR_EXPECT_THROW_MESSAGE(empty.GetType(), message);
    ZR_EXPECT_THROW_MESSAGE(empty.GetUsers(), message);
    ZR_EXPECT_THROW_MESSAGE(empty.Authenticate("a", "b"), message);
}

} // namespace
