// Users, their enumerations and the interface operations every identity provider shares.

#include "TarselFakes.h"

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IObjectList.h>
#include <Modules/Authorization/IdentityProviderBaseImpl.h>
#include <Modules/Authorization/UserImpl.h>
#include <Tarsel/UserEnums.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Tarsel::IdentityProviderType;
using Tarsel::UserRole;
using Tarsel::UserType;
using Tarsel::Modules::Authorization::impl::CreateUser;

Core::Ptr<Tarsel::IUser> Alice() {
    return CreateUser("id-1", "alice", "Alice Novak", "alice@example.si", "alice@EXAMPLE.SI", UserRole::Modify,
                      UserType::User, "Internal users", IdentityProviderType::Internal);
}

// A provider over a fixed list; "boom" raises a runtime error, "foreign" anything else.
class ListProvider final : public Tarsel::Modules::Authorization::impl::IdentityProviderBaseImpl {
public:
    ListProvider() : IdentityProviderBaseImpl("Internal users", IdentityProviderType::Internal, nullptr) {}

    std::vector<Core::Ptr<Tarsel::IUser>> Users{Alice()};
    int Calls = 0;

    std::vector<Core::Ptr<Tarsel::IUser>> GetUsers() override {
        ++Calls;
        return Users;
    }
    Core::Ptr<Tarsel::IUser> FindUserById(const std::string& id) override { return Find(id, &Tarsel::IUser::GetId); }
    Core::Ptr<Tarsel::IUser> FindUserByLoginName(const std::string& name) override {
        return Find(name, &Tarsel::IUser::GetLoginName);
    }
    Core::Ptr<Tarsel::IUser> FindUserByUserPrincipalName(const std::string& name) override {
        return Find(name, &Tarsel::IUser::GetUserPrincipalName);
    }
    Core::Ptr<Tarsel::IUser> Authenticate(const std::string& userName, const std::string& password) override {
        ++Calls;
        if (userName == "foreign")
            throw 42;
        if (password != "secret")
            throw std::runtime_error("Wrong user name or password");
        if (userName == "nobody")
            return nullptr;
        return FindUserByLoginName(userName);
    }

private:
    Core::Ptr<Tarsel::IUser> Find(const std::string& text, std::string (Tarsel::IUser::*field)()) {
        ++Calls;
        if (text == "boom")
            throw std::runtime_error("Directory is not reachable");
        if (text == "foreign")
            throw 42;
        for (const auto& user : Users)
            if (user && (user.GetRaw()->*field)() == text)
                return user;
        return nullptr;
    }
};

struct Outcome {
    bool result = false;
    Core::Ptr<Tarsel::IUser> user;
    Core::Ptr<Core::IErrorCode> error;
};

template <class Body>
Outcome Call(Body call) {
    Outcome outcome;
    outcome.result = call(outcome.user.GetAddressOf(), outcome.error.GetAddressOf());
    return outcome;
}

TEST(UserTest, AUserKeepsWhatItWasMadeWith) {
    const Core::Ptr<Tarsel::IUser> user = Alice();
    EXPECT_EQ(user->GetId(), "id-1");
    EXPECT_EQ(user->GetLoginName(), "alice");
    EXPECT_EQ(user->GetFullName(), "Alice Novak");
    EXPECT_EQ(user->GetEmail(), "alice@example.si");
    EXPECT_EQ(user->GetUserPrincipalName(), "alice@EXAMPLE.SI");
    EXPECT_EQ(user->GetIdentityProviderName(), "Internal users");
    EXPECT_EQ(user->GetIdentityProviderType(), IdentityProviderType::Internal);
    EXPECT_EQ(user->GetRole(), UserRole::Modify);
    EXPECT_EQ(user->GetType(), UserType::User);
    EXPECT_FALSE(user->GetReservedFlag());
}

TEST(UserTest, EnumerationNamesAreTheirTextForms) {
    EXPECT_EQ(Tarsel::ToString(UserRole::Admin), "Admin");
    EXPECT_EQ(Tarsel::ToString(static_cast<UserRole>(100)), "Admin");
    EXPECT_EQ(Tarsel::ToString(static_cast<UserRole>(3)), "");
    EXPECT_EQ(Tarsel::ToString(UserType::Application), "Application");
    EXPECT_EQ(Tarsel::ToString(static_cast<UserType>(4)), "");
    EXPECT_EQ(Tarsel::ToString(IdentityProviderType::AzureAD), "AzureAD");
    EXPECT_EQ(Tarsel::ToString(IdentityProviderType::Windows), "Windows");
    EXPECT_EQ(Tarsel::ToString(static_cast<IdentityProviderType>(-1)), "");

    EXPECT_EQ(Tarsel::UserRoleFromString("Admin"), UserRole::Admin);
    EXPECT_EQ(Tarsel::UserRoleFromString("admin"), std::nullopt);
    EXPECT_EQ(Tarsel::UserRoleFromString(""), std::nullopt);
    EXPECT_EQ(Tarsel::UserTypeFromString("Service"), UserType::Service);
    EXPECT_EQ(Tarsel::IdentityProviderTypeFromString("ActiveDirectory"), IdentityProviderType::ActiveDirectory);
    EXPECT_EQ(Tarsel::IdentityProviderTypeFromString("Ldap"), IdentityProviderType::Ldap);
    EXPECT_EQ(Tarsel::IdentityProviderTypeFromString("LDAP"), std::nullopt);
}

TEST(IdentityProviderTest, FindsGiveTheUserOrFalseWithoutAnError) {
    auto provider = Core::MakeObject<ListProvider>();
    Outcome found = Call([&](auto out, auto error) { return provider->_abi_FindUserByLoginName("alice", out, error); });
    EXPECT_TRUE(found.result);
    ASSERT_TRUE(found.user);
    EXPECT_EQ(found.user->GetId(), "id-1");
    EXPECT_FALSE(found.error);

    for (const auto& find :
         {&Tarsel::IIdentityProvider::_abi_FindUserById, &Tarsel::IIdentityProvider::_abi_FindUserByLoginName,
          &Tarsel::IIdentityProvider::_abi_FindUserByUserPrincipalName}) {
        Outcome missed = Call([&](auto out, auto error) { return (provider.GetRaw()->*find)("carol", out, error); });
        EXPECT_FALSE(missed.result);
        EXPECT_FALSE(missed.user);
        EXPECT_FALSE(missed.error);
    }
    Outcome byPrincipal = Call([&](auto out, auto error) {
        return provider->_abi_FindUserByUserPrincipalName("alice@EXAMPLE.SI", out, error);
    });
    EXPECT_TRUE(byPrincipal.result);
}

TEST(IdentityProviderTest, ArgumentsAreCheckedBeforeTheProviderIsAsked) {
    auto provider = Core::MakeObject<ListProvider>();
    Core::Ptr<Tarsel::IUser> held = Alice();
    Tarsel::IUser* occupied = held.GetRaw();
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(provider->_abi_FindUserById("id-1", &occupied, error.GetAddressOf()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetCode(), 2);
    EXPECT_EQ(std::string(error->GetMessage()),
              "Pointer of struct Tarsel::IUser must be null in order to avoid memory leaks!");

    error.Reset();
    EXPECT_FALSE(provider->_abi_FindUserByLoginName("alice", nullptr, error.GetAddressOf()));
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->GetMessage()),
              "Pointer to a pointer of struct Tarsel::IUser must not be null! Address of return must be specified!");

    for (auto call : {+[](Tarsel::IIdentityProvider*p, Tarsel::IUser**out, Core::IErrorCode**e) {
                          return p->_abi_Authenticate(nullptr, "secret", out, e);
                      },
                      +[](Tarsel::IIdentityProvider*p, Tarsel::IUser**out, Core::IErrorCode**e) {
                          return p->_abi_Authenticate("alice", nullptr, out, e);
                      },
                      +[](Tarsel::IIdentityProvider*p, Tarsel::IUser**out, Core::IErrorCode**e) {
                          return p->_abi_FindUserById(nullptr, out, e);
                      }}) {
        Outcome refused = Call([&](auto out, auto e) { return call(provider.GetRaw(), out, e); });
        EXPECT_FALSE(refused.result);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->GetCode(), 2);
        EXPECT_EQ(std::string(refused.error->GetMessage()), "Pointer of char must not be null!");
    }
    EXPECT_EQ(provider->Calls, 0);

    Data::Interfaces::IObjectList* list = nullptr;
    error.Reset();
    auto listed = Core::MakeObject<ListProvider>();
    Core::Ptr<Data::Interfaces::IObjectList> someList;
    Data_CreateObjectList(someList.GetAddressOf());
    list = someList.GetRaw();
    EXPECT_FALSE(listed->_abi_GetUsers(&list, error.GetAddressOf()));
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->GetMessage()),
              "Pointer of struct Data::Interfaces::IObjectList must be null in order to avoid memory leaks!");
}

TEST(IdentityProviderTest, FailuresOfTheProviderBecomeErrorObjects) {
    auto provider = Core::MakeObject<ListProvider>();
    Outcome raised = Call([&](auto out, auto error) { return provider->_abi_FindUserById("boom", out, error); });
    EXPECT_FALSE(raised.result);
    ASSERT_TRUE(raised.error);
    EXPECT_EQ(raised.error->GetCode(), 2);
    EXPECT_EQ(std::string(raised.error->GetMessage()), "Directory is not reachable");

    Outcome foreign = Call([&](auto out, auto error) { return provider->_abi_FindUserById("foreign", out, error); });
    EXPECT_FALSE(foreign.result);
    ASSERT_TRUE(foreign.error);
    EXPECT_EQ(foreign.error->GetCode(), 1);
    EXPECT_EQ(std::string(foreign.error->GetMessage()), "Uncaught exception");

    Outcome wrong =
        Call([&](auto out, auto error) { return provider->_abi_Authenticate("alice", "guess", out, error); });
    EXPECT_FALSE(wrong.result);
    EXPECT_FALSE(wrong.user);
    ASSERT_TRUE(wrong.error);
    EXPECT_EQ(std::string(wrong.error->GetMessage()), "Wrong user name or password");

    Outcome signedIn =
        Call([&](auto out, auto error) { return provider->_abi_Authenticate("alice", "secret", out, error); });
    EXPECT_TRUE(signedIn.result);
    ASSERT_TRUE(signedIn.user);
    EXPECT_EQ(signedIn.user->GetLoginName(), "alice");

    // No user and no error from the provider is no sign-in.
    Outcome nobody =
        Call([&](auto out, auto error) { return provider->_abi_Authenticate("nobody", "secret", out, error); });
    EXPECT_FALSE(nobody.result);
    ASSERT_TRUE(nobody.error);
    EXPECT_EQ(std::string(nobody.error->GetMessage()),
              "Null pointer exception! Interface is not accessible: struct Tarsel::IUser");

    // An error object that is already there is kept.
    Core::Ptr<Core::IErrorCode> earlier = Core::MakeError(5, "earlier");
    Core::IErrorCode* kept = earlier.GetRaw();
    Core::Ptr<Tarsel::IUser> none;
    EXPECT_FALSE(provider->_abi_FindUserById("boom", none.GetAddressOf(), &kept));
    EXPECT_EQ(std::string(kept->GetMessage()), "earlier");
}

TEST(IdentityProviderTest, UsersAreListedInTheProvidersOrder) {
    auto provider = Core::MakeObject<ListProvider>();
    provider->Users.push_back(CreateUser("id-2", "bob", "Bob", "", "bob@EXAMPLE.SI", UserRole::Admin, UserType::Service,
                                         "Internal users", IdentityProviderType::Internal));
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(provider->_abi_GetUsers(list.GetAddressOf(), error.GetAddressOf()));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(Core::Ptr<Core::IObject>(list->GetAt(1)).Cast<Tarsel::IUser>()->GetLoginName(), "bob");

    provider->Users.push_back(nullptr);
    list.Reset();
    EXPECT_FALSE(provider->_abi_GetUsers(list.GetAddressOf(), error.GetAddressOf()));
    EXPECT_FALSE(list);
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->GetMessage()),
              "Null pointer exception! Interface is not accessible: struct Tarsel::IUser");
}

TEST(IdentityProviderTest, NameAndTypeAreTheProvidersOwn) {
    auto provider = Core::MakeObject<ListProvider>();
    EXPECT_EQ(provider->_abi_GetType(), IdentityProviderType::Internal);
    Core::Ptr<Data::Interfaces::IString> name;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(provider->_abi_GetName(name.GetAddressOf(), error.GetAddressOf()));
    ASSERT_TRUE(name);
    EXPECT_STREQ(name->GetUtf8(), "Internal users");
    Data::Interfaces::IString* occupied = name.GetRaw();
    EXPECT_FALSE(provider->_abi_GetName(&occupied, error.GetAddressOf()));
    EXPECT_TRUE(error);
}

TEST(IdentityProviderTest, AProviderHoldsItsModuleInstance) {
    auto instance = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    class Holder final : public Tarsel::Modules::Authorization::impl::IdentityProviderBaseImpl {
    public:
        explicit Holder(Core::Ptr<Tarsel::IModuleInstance> instance)
            : IdentityProviderBaseImpl("Windows", IdentityProviderType::Windows, std::move(instance)) {}
        std::vector<Core::Ptr<Tarsel::IUser>> GetUsers() override { return {}; }
        Core::Ptr<Tarsel::IUser> FindUserById(const std::string&) override { return {}; }
        Core::Ptr<Tarsel::IUser> FindUserByLoginName(const std::string&) override { return {}; }
        Core::Ptr<Tarsel::IUser> FindUserByUserPrincipalName(const std::string&) override { return {}; }
        Core::Ptr<Tarsel::IUser> Authenticate(const std::string&, const std::string&) override { return {}; }
        Tarsel::IModuleInstance* Instance() const { return GetModuleInstance().GetRaw(); }
    };
    auto provider = Core::MakeObject<Holder>(instance);
    EXPECT_EQ(provider->Instance(), instance.GetRaw());
    EXPECT_EQ(provider->_abi_GetType(), IdentityProviderType::Windows);
}

} // namespace
