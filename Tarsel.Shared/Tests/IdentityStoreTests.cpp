// The identity store and its providers: internal accounts and the provider configuration on
// their own; users, roles and the users table over the fixture's PostgreSQL server; the
// directory provider against the fixture's slapd, shaped like an Active Directory domain.

#include "Modules/Authorization/ActiveDirectoryImpl.h"
#include "TarselFakes.h"
#include "TarselServicesImpl.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Platform/Logger.h>
#include <Tarsel/Modules/Authorization/IdentityStore.h>
#include <Tarsel/Modules/Authorization/Internal.h>
#include <Tarsel/Modules/Authorization/Windows.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/KdcServer.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresSuite.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/SlapdServer.h>
#include <ZrTesting/TempFolder.h>

#include <argon2.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace Authorization = Tarsel::Modules::Authorization;
namespace Internal = Tarsel::Modules::Authorization::Internal;
namespace Windows = Tarsel::Modules::Authorization::Windows;
namespace Ad = Tarsel::Modules::Authorization::ActiveDirectory::impl;
using Tarsel::IdentityProviderType;
using Tarsel::UserRole;
using Tarsel::UserType;
using ::testing::HasSubstr;

// Each digest byte becomes two hex digits, so the 32 bytes give 64 characters. The case can be
// chosen because one test stores an upper-case digest to show that it matches as well.
std::string Sha256Hex(const std::string& text, bool upper = false) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string hex;
    // Room for two digits and the terminating NUL that snprintf writes.
    char pair[3];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", byte);
        hex += pair;
    }
    return hex;
}

// Makes an encoded hash with 2 passes, 1 << 12 = 4096 KiB of memory, one lane and a 32-byte
// result, which keeps the tests quick. The encoded text carries these parameters and the salt, so
// a verifier needs only this string and the password. The fixed salt makes the result the same on
// every run.
std::string Argon2id(const std::string& password) {
    const std::string salt = "salt-of-16-bytes";
    char encoded[256];
    EXPECT_EQ(argon2id_hash_encoded(2, 1 << 12, 1, password.data(), password.size(), salt.data(), salt.size(), 32,
                                    encoded, sizeof encoded),
              ARGON2_OK);
    return encoded;
}

// Parses the text and records a test failure that shows it when it is not valid JSON. The test
// goes on in that case, with whatever the parser left in the pointer.
Core::Ptr<Data::Interfaces::IJsonDocument> Document(const std::string& text) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(Data_CreateJsonDocument1(text.data(), text.size(), true, document.GetAddressOf(), error.GetAddressOf()))
        << text;
    return document;
}

std::string Account(const std::string& uid, const std::string& login, const std::string& password,
                    const std::string& role = "Modify", const std::string& type = "User") {
    return R"({"uid": ")" + uid + R"(", "loginName": ")" + login + R"(", "fullName": "Full )" + login +
           R"(", "email": ")" + login + R"(@example.com", "passwordSha256": ")" + Sha256Hex(password) +
           R"(", "userRole": ")" + role + R"(", "userType": ")" + type + R"("})";
}

// Wraps ready-made account objects in a document. A comma goes before each one but the first, and
// an empty vector gives {"accounts": []}, which is still a valid document. The entries are not
// checked, so a test can put in hand-written ones.
std::string Accounts(const std::vector<std::string>& accounts) {
    std::string text = R"({"accounts": [)";
    for (std::size_t i = 0; i < accounts.size(); ++i)
        text += (i > 0 ? "," : "") + accounts[i];
    return text + "]}";
}

// Accepts a missing name as an empty text. The error argument is null here, so a failure shows
// only as a false result.
std::string NameOf(Tarsel::IIdentityProvider& provider) {
    Core::Ptr<Data::Interfaces::IString> name;
    EXPECT_TRUE(provider._abi_GetName(name.GetAddressOf(), nullptr));
    return name.IsEmpty() ? "" : name->GetUtf8();
}

// Reads the names in the store's own order, which the callers compare, through the object list of
// the interface. Each element must be a provider for the cast to give something to read.
std::vector<std::string> ProviderNames(Authorization::IdentityStoreImpl& store) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    EXPECT_TRUE(store._abi_GetIdentityProviders(list.GetAddressOf(), nullptr));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        names.push_back(NameOf(*dynamic_cast<Tarsel::IIdentityProvider*>(list->GetAt(i))));
    return names;
}

// Picks the captured lines whose level equals the given one exactly. Warnings do not turn up among
// errors, so a test can demand an exact list for one level.
std::vector<std::string> MessagesAt(std::int32_t level) {
    std::vector<std::string> messages;
    for (const ZrTesting::LogLine& line : ZrTesting::LogCapture::Lines())
        if (line.Level == level)
            messages.push_back(line.Message);
    return messages;
}

// Authenticate through the interface: the user, or the error's text.
struct Outcome {
    // Stays empty when authentication fails, so tests check it before they read from it.
    Core::Ptr<Tarsel::IUser> user;
    // Empty on success. A failure that brings no error object gives "<no error>" instead, so it
    // cannot be taken for a success.
    std::string error;
};
// The store and the single providers share the signature of _abi_Authenticate, so one template
// serves both and the tests can compare their answers directly.
template <class Owner>
Outcome AuthenticateThrough(Owner& owner, const std::string& name, const std::string& password) {
    Outcome outcome;
    Core::Ptr<Core::IErrorCode> error;
    if (!owner._abi_Authenticate(name.c_str(), password.c_str(), outcome.user.GetAddressOf(), error.GetAddressOf()))
        outcome.error = error.IsEmpty() ? "<no error>" : error->GetMessage();
    return outcome;
}

// Written in lower case with hyphens and without braces, the form in which GetId returns ids and
// in which the users table keeps them.
constexpr const char* AliceUid = "6f1c2a3e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
constexpr const char* BobUid = "7a2d3b4f-9e5c-4d6b-8f80-1b2c3d4e5f60";

// ---- Accounts documents and the provider configuration, without a database -------------

TEST(TarselInternalAccounts, DocumentsReadOrFailWithTheirKey) {
    const std::string good = Account(AliceUid, "alice", "pw");
    struct Case {
        std::string document;
        std::string error;
    };
    // The cases break one thing each: the accounts are an object, the key is absent, an account
    // lacks its email, the role is "admin" instead of "Admin", no password key is given, or the
    // uid is a number. In the last one a good account comes first, which shows that a single bad
    // account fails the whole document.
    const std::vector<Case> cases{
        {R"({"accounts": {"a": 1}})", "Json object must be array!"},
        {R"({"other": []})", "Key accounts does not exist!"},
        {R"({"accounts": [{"uid": "6f1c2a3e-8d4b-4c5a-9e7f-0a1b2c3d4e5f", "loginName": "a", "fullName": "A",
            "passwordSha256": "00", "userRole": "View", "userType": "User"}]})",
         "Key email does not exist!"},
        {R"({"accounts": [{"uid": "6f1c2a3e-8d4b-4c5a-9e7f-0a1b2c3d4e5f", "loginName": "a", "fullName": "A",
            "email": "", "passwordSha256": "00", "userRole": "admin", "userType": "User"}]})",
         "bad optional access"},
        {R"({"accounts": [{"uid": "6f1c2a3e-8d4b-4c5a-9e7f-0a1b2c3d4e5f", "loginName": "a", "fullName": "A",
            "email": "", "userRole": "View", "userType": "User"}]})",
         "Key passwordSha256 does not exist!"},
        {R"({"accounts": [)" + good + R"(, {"uid": 5, "loginName": "a", "fullName": "A", "email": "",
            "passwordSha256": "00", "userRole": "View", "userType": "User"}]})",
         "<any>"},
    };
    for (const Case& c : cases) {
        try {
            Internal::GetLogins(Document(c.document));
            ADD_FAILURE() << "read: " << c.document;
        } catch (const std::exception& e) {
            // For "<any>" it is enough that something is thrown; the text is left open.
            if (c.error != "<any>") {
                EXPECT_EQ(std::string(e.what()), c.error) << c.document;
            }
        }
    }
    // The second account writes its uid in upper case with braces and has an Argon2id hash as its
    // only password, so both must be accepted next to the plain form of the first.
    const auto logins = Internal::GetLogins(Document(
        Accounts({good, R"({"uid": "{7A2D3B4F-9E5C-4D6B-8F80-1B2C3D4E5F60}", "loginName": "bob", "fullName": "Bob",
           "email": "", "passwordArgon2id": ")" +
                            Argon2id("x") + R"(", "userRole": "Admin", "userType": "Service"})"})));
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].loginName, "alice");
    // The role names become numbers: "Modify" is 2 and "Admin" is 100. The type "Service" is also
    // 2, on a scale of its own.
    EXPECT_EQ(logins[0].userRole, 2);
    EXPECT_EQ(logins[1].userRole, 100);
    EXPECT_EQ(logins[1].userType, 2);
    // An absent SHA-256 digest is no error as long as the Argon2id hash is there; the field just
    // stays empty.
    EXPECT_TRUE(logins[1].passwordSha256.empty());
    // Data1 is the first group of the uid, 7A2D3B4F, so the braces were skipped and the digits
    // were read as hexadecimal.
    EXPECT_EQ(logins[1].uid.Data1, 0x7a2d3b4fu);
}

TEST(TarselIdentityProviderList, EntriesAreBuiltSkippedOrEndTheList) {
    Platform::Logger::InstallLogFrontEnd();
    const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    const std::string internal = R"({"name": "Mine", "type": "Internal", "enabled": true,
        "internalIdentityProvider": )" +
                                 Accounts({Account(AliceUid, "alice", "pw")}) + "}";
    // The provider is expected in the list although its search base names port 1 and the made-up
    // domain dc=x, so building an entry must not wait for a working directory.
    const std::string directory = R"({"name": "Domain", "type": "ActiveDirectory", "enabled": true,
        "activeDirectoryIdentityProvider": {"searchBase": "LDAP://127.0.0.1:1/dc=x", "searchFilter": null,
        "serviceUser": "", "servicePassword": "secret-word"}})";
    struct Case {
        std::string entries;
        std::vector<std::string> built;
        std::vector<std::string> errors;
    };
    // Each case gives the entries, the names of the providers built and the errors logged. The
    // type of a disabled entry is not looked at, so even "nonsense" passes without a message. An
    // enabled entry that is unsupported or badly configured is logged and skipped, and the ones
    // after it are still built: "Bad" fails while "Mine" and "Domain" follow.
    const std::vector<Case> cases{
        {R"({"name": "Off", "type": "Internal", "enabled": false})", {}, {}},
        {R"({"name": "Off", "type": "nonsense", "enabled": false})", {}, {}},
        {R"({"name": "Win", "type": "Windows", "enabled": true})",
         {},
         {"Invalid identity provider: [Win] of type [Windows]"}},
        {R"({"name": "Az", "type": "AzureAD", "enabled": true}, {"name": "L", "type": "Ldap", "enabled": true})",
         {},
         {"Identity provider [Az] of type [AzureAD] is not supported",
          "Identity provider [L] of type [Ldap] is not supported"}},
        {R"({"name": "Bad", "type": "Internal", "enabled": true,
            "internalIdentityProvider": {"accounts": {"a": 1}}}, )" +
             internal + "," + directory,
         {"Mine", "Domain"},
         {"Identity provider [Bad] of type [Internal] is not parsable: Json object must be array!"}},
        {R"({"name": "Bare", "type": "Internal", "enabled": true})",
         {},
         {"Missing internalIdentityProvider key in json for Internal IdentityProviderType (tarsel.config.json)",
          "Identity provider [Bare] of type [Internal] is not configured correctly"}},
        {R"({"name": "Bare", "type": "ActiveDirectory", "enabled": true})",
         {},
         {"Missing activeDirectoryIdentityProvider key in json for ActiveDirectory IdentityProviderType "
          "(tarsel.config.json)",
          "Identity provider [Bare] of type [ActiveDirectory] is not configured correctly"}},
        {R"({"name": "NoPw", "type": "ActiveDirectory", "enabled": true, "activeDirectoryIdentityProvider":
            {"searchBase": "", "searchFilter": "", "serviceUser": ""}})",
         {},
         {"Identity provider [NoPw] of type [ActiveDirectory] is not parsable: Key servicePassword does not exist!"}},
        {R"({"name": "Num", "type": "ActiveDirectory", "enabled": true, "activeDirectoryIdentityProvider":
            {"searchBase": 5, "searchFilter": "", "serviceUser": "", "servicePassword": ""}})",
         {},
         {"Identity provider [Num] of type [ActiveDirectory] is not parsable: Variant is neither null nor value "
          "type string nor reference type string!"}},
    };
    for (const Case& c : cases) {
        module->IdentityProvidersJson = "[" + c.entries + "]";
        // A new capture for each case, so that the errors of one case are not counted in the next.
        ZrTesting::LogCapture log;
        std::vector<std::string> built;
        for (const auto& provider : Authorization::GetIdentityProviders(module))
            built.push_back(NameOf(*provider));
        EXPECT_EQ(built, c.built) << c.entries;
        // The whole list is compared, so one message too many fails the case just as a missing one
        // does.
        EXPECT_EQ(MessagesAt(Platform::Logger::LevelError), c.errors) << c.entries;
    }
    // The secret of the directory settings is never written to the log.
    module->IdentityProvidersJson = "[" + directory + "]";
    ZrTesting::LogCapture log;
    // The provider must really have been built; otherwise the search for the secret would look
    // through a log in which it had no chance to appear.
    ASSERT_EQ(Authorization::GetIdentityProviders(module).size(), 1u);
    for (const std::string& message : log.Messages())
        EXPECT_THAT(message, ::testing::Not(HasSubstr("secret-word")));

    // Faults that end the whole list.
    const std::vector<std::pair<std::string, std::string>> fatal{
        {R"({"a": 1})", "Json object must be array!"},
        {R"([{"type": "Internal", "enabled": true}])", "Key name does not exist!"},
        {R"([{"name": "n", "enabled": true}])", "Key type does not exist!"},
        {R"([{"name": "n", "type": "Internal"}])", "Key enabled does not exist!"},
        {R"([{"name": "n", "type": "internal", "enabled": true}])", "bad optional access"},
    };
    // These faults throw instead of being skipped: a document that is no array, an entry without
    // name, type or enabled, and an unknown type in an enabled entry. Creating a store over the
    // same document must let the same error through, not begin with fewer providers.
    for (const auto& [document, error] : fatal) {
        module->IdentityProvidersJson = document;
        ZR_EXPECT_THROW_MESSAGE(Authorization::GetIdentityProviders(module), error);
        ZR_EXPECT_THROW_MESSAGE(Authorization::CreateIdentityStore(module), error);
    }
    // The program's module instance has no provider document.
    module->IdentityProvidersJson.reset();
    ZR_EXPECT_THROW_MESSAGE(Authorization::CreateIdentityStore(module), "Not implemented!");
}

TEST(TarselIdentityProviderList, TheStoreOrdersItsProvidersAndNeedsOne) {
    const auto module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    // An accounts list without any account is a valid configuration, so the entry still becomes a
    // provider.
    module->IdentityProvidersJson = R"([{"name": "Mine", "type": "Internal", "enabled": true,
        "internalIdentityProvider": )" +
                                    Accounts({}) + "}]";
    const auto store = Authorization::CreateIdentityStore(module);
    // The built-in application provider comes first, the configured ones follow and the Windows
    // provider is last. The order matters because the store asks the first provider that knows a
    // name.
    EXPECT_EQ(ProviderNames(*store), (std::vector<std::string>{"Aplikacija Brambor", "Mine", "Lokalni uporabniki"}));
    EXPECT_EQ(store->GetProviders().front()->_abi_GetType(), IdentityProviderType::Internal);
    EXPECT_EQ(store->GetProviders().back()->_abi_GetType(), IdentityProviderType::Windows);

    // Made directly and not through CreateIdentityStore, the store is given no providers.
    const auto empty = Core::MakeObject<Authorization::IdentityStoreImpl>(module);
    EXPECT_EQ(AuthenticateThrough(*empty, "a", "b").error,
              "No identity providers are registered in the identity store! Cannot authenticate user credentials");
    Core::Ptr<Tarsel::IUser> user;
    Core::Ptr<Core::IErrorCode> error;
    // The null name is refused before the lack of providers is noticed, or the message would be
    // the one above. Only the end of the text is checked.
    EXPECT_FALSE(empty->_abi_Authenticate(nullptr, "b", user.GetAddressOf(), error.GetAddressOf()));
    EXPECT_THAT(error->GetMessage(), ::testing::EndsWith(" must not be null!"));
}

TEST(TarselDirectoryValues, FilterValuesAndSecurityIdentifiers) {
    // The NUL is appended separately, since one inside the literal would end the text early. Each
    // special character becomes a backslash and its two hex digits, so "*" gives \2a and "(" gives
    // \28, while ordinary letters stay as they are.
    EXPECT_EQ(Ad::EscapeFilterValue(std::string("a*(b)\\c") + '\0'), "a\\2a\\28b\\29\\5cc\\00");
    EXPECT_EQ(Ad::EscapeFilterValue("alice"), "alice");
    // The length is given explicitly because the value contains NUL bytes. A security identifier
    // has an 8-byte head and 4 bytes for each sub-authority, so the four numbers after "S-1-5" in
    // the expected text take 8 + 4 * 4 = 24 bytes.
    const std::string sid("\x01\x04\x00\x00\x00\x00\x00\x05\x15\x00\x00\x00\xdc\xf4\xdc\x3b\x83\x3d\x2b\x46\x82\x8b"
                          "\xa6\x28",
                          24);
    EXPECT_EQ(Ad::SidText(sid), "S-1-5-21-1004336348-1177238915-682003330");
    // Two bytes are too few even for the head. The answer is an empty text, not an exception.
    EXPECT_EQ(Ad::SidText("\x01\x02"), "");
    Ad::ADUser entry;
    // A property without values still takes its name, so the second one of that name is refused.
    entry.AddProperty("mail", {});
    ZrTesting::LogCapture log;
    ZR_EXPECT_THROW_MESSAGE(entry.AddProperty("mail", {}), "Property mail already exists");
    ZR_EXPECT_THROW_MESSAGE(Ad::FindUsers(nullptr, "a=b", {}), "Container is nullptr");
}

TEST(TarselDirectoryValues, StructuredTypesGiveTheTextOfTheirFirstMember) {
    // The directory structures hold plain pointers into these arrays, so the arrays must live as
    // long as the cases that use them.
    char16_t volume[] = u"Datenträger", file[] = u"/a/b", object[] = u"cn=x", number[] = u"+386 1 234 5678";
    ADS_PATH path{volume, file, 1};
    ADS_PATH noVolume{nullptr, file, 1};
    ADS_TYPEDNAME typed{object, 3, 60};
    BYTE bits[] = {0x80};
    ADS_FAXNUMBER fax{number, 1, bits};
    struct Case {
        ADSVALUE value;
        bool converted;
        std::string text;
    };
    // The value starts out zeroed and gets its type first; the setter then fills the one pointer
    // that belongs to that type.
    auto make = [](ADSTYPE type, auto set) {
        ADSVALUE value{};
        value.dwType = type;
        set(value);
        return value;
    };
    // Three values convert and give their first member: the volume, the object name and the
    // number, not the file or the level beside them. The other four have a null first member or no
    // structure at all, and must be refused without the null being followed.
    const std::vector<Case> cases{
        {make(ADSTYPE_PATH, [&](ADSVALUE& v) { v.pPath = &path; }), true, "Datenträger"},
        {make(ADSTYPE_TYPEDNAME, [&](ADSVALUE& v) { v.pTypedName = &typed; }), true, "cn=x"},
        {make(ADSTYPE_FAXNUMBER, [&](ADSVALUE& v) { v.pFaxNumber = &fax; }), true, "+386 1 234 5678"},
        {make(ADSTYPE_PATH, [&](ADSVALUE& v) { v.pPath = &noVolume; }), false, ""},
        {make(ADSTYPE_PATH, [](ADSVALUE& v) { v.pPath = nullptr; }), false, ""},
        {make(ADSTYPE_TYPEDNAME, [](ADSVALUE& v) { v.pTypedName = nullptr; }), false, ""},
        {make(ADSTYPE_FAXNUMBER, [](ADSVALUE& v) { v.pFaxNumber = nullptr; }), false, ""},
    };
    for (const Case& c : cases) {
        Data::Variant out;
        // Every case uses the same property name, so the result can depend only on the type and
        // content of the value.
        ASSERT_EQ(Ad::ConvertValue("facsimileTelephoneNumber", c.value, out), c.converted) << c.value.dwType;
        if (c.converted) {
            EXPECT_EQ(out.GetType(), Data::Structures::ValueType::String) << c.value.dwType;
            EXPECT_EQ(out.GetString(), c.text);
        }
    }
}

// ---- Providers and the store over the users table ----------------------------------------

class TarselIdentityPostgres : public ZrTesting::PostgresSuite<> {
protected:
    // Runs once for the suite and creates the users table that all its tests share. When no
    // database can be opened it stops early, so nothing below may rely on Server in that case.
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        if (!OpenDatabase("zr_tarsel_identity"))
            return;
        ZrTesting::OdbcDrivers::Install();
        Server->Query("CREATE SCHEMA dbo; CREATE TABLE dbo.\"Users\" (\"UserId\" text, \"UserRole\" text, "
                      "\"UserType\" text);");
    }
    // Every test begins with an empty table and a new module instance, so neither roles nor a
    // provider document carry over. The environment variable is cleared here too, because the test
    // that sets it can stop at a failed ASSERT before its own cleanup.
    void SetUpWithDatabase() override {
        Server->Query("DELETE FROM dbo.\"Users\";");
        Module = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        const ZrTesting::PostgresServer& server = Server->Server();
        // The braces around the password are the quoting of ODBC connection strings: characters
        // such as ";" inside them do not end the value.
        Module->DatabaseConnectionString = "Driver={PostgreSQL Unicode};Server=" + server.Host +
                                           ";Port=" + server.Port + ";Database=" + Server->Name() +
                                           ";Uid=" + server.User + ";Pwd={" + server.Password + "}";
        ::unsetenv("TARSEL_LOCAL_DEVELOPMENT");
    }
    // Builds one internal provider directly from account objects, without a provider list or a
    // store.
    Core::Ptr<Tarsel::IIdentityProvider> Provider(const std::vector<std::string>& accounts,
                                                  const std::string& name = "Mine") {
        return Internal::CreateInternalIdentityProvider(Module, name, Document(Accounts(accounts)));
    }
    // Tells "not found" from "failed": an unknown name must give false, no user and no error. An
    // error is recorded as a test failure, so tests that expect one call the interface themselves.
    static Core::Ptr<Tarsel::IUser> Find(Tarsel::IIdentityProvider& provider, const std::string& login) {
        Core::Ptr<Tarsel::IUser> user;
        Core::Ptr<Core::IErrorCode> error;
        const bool found = provider._abi_FindUserByLoginName(login.c_str(), user.GetAddressOf(), error.GetAddressOf());
        EXPECT_TRUE(error.IsEmpty()) << error->GetMessage();
        EXPECT_EQ(found, !user.IsEmpty());
        return user;
    }

    Core::Ptr<TarselTests::ModuleInstanceFake> Module;
};

TEST_F(TarselIdentityPostgres, InternalAccountsFindAndAuthenticateAsTheirRulesSay) {
    // Two accounts share the login "alice" but differ in id and password. The third has a urn uid
    // and an upper-case digest.
    const auto provider = Provider({Account(AliceUid, "alice", "first"), Account(BobUid, "alice", "second"),
                                    R"({"uid": "urn:uuid:00000000-0000-0000-0000-000000000001", "loginName": "up",
                                        "fullName": "Up", "email": "", "passwordSha256": ")" +
                                        Sha256Hex("upper", true) + R"(", "userRole": "View", "userType": "Service"})"});
    // Login names are found ignoring case, but authenticate only as written.
    const auto found = Find(*provider, "ALICE");
    ASSERT_FALSE(found.IsEmpty());
    // Both accounts match the name, and the lookup gives the first in document order.
    EXPECT_EQ(found->GetId(), AliceUid);
    // Internal accounts have no principal name of their own, so the login name stands in for it.
    EXPECT_EQ(found->GetUserPrincipalName(), "alice");
    EXPECT_EQ(found->GetIdentityProviderType(), IdentityProviderType::Internal);
    EXPECT_EQ(found->GetIdentityProviderName(), "Mine");
    EXPECT_EQ(found->GetEmail(), "alice@example.com");
    EXPECT_EQ(AuthenticateThrough(*provider, "ALICE", "first").error, "Invalid username or password!");
    EXPECT_TRUE(Find(*provider, "nobody").IsEmpty());

    // Either password of two accounts of one name; the first matching account wins.
    ZrTesting::LogCapture log;
    // "first" fits the first account. "second" does not, so the search must go on to the next
    // account of that name and not stop at the first mismatch.
    EXPECT_EQ(AuthenticateThrough(*provider, "alice", "first").user->GetId(), AliceUid);
    EXPECT_EQ(AuthenticateThrough(*provider, "alice", "second").user->GetId(), BobUid);
    EXPECT_THAT(log.Messages(), ::testing::Contains("User authentication succeeded: " + std::string(AliceUid) +
                                                    " (IdentityProvider: Mine)"));
    EXPECT_EQ(AuthenticateThrough(*provider, "alice", "third").error, "Invalid username or password!");
    // Only the upper-case form of the digest is stored, so the comparison has to ignore the case
    // of the hex digits.
    EXPECT_EQ(AuthenticateThrough(*provider, "up", "upper").user->GetType(), UserType::Service);
    EXPECT_EQ(AuthenticateThrough(*provider, "up", "").error, "Invalid username or password!");

    // Ids with braces or a urn prefix; a row of the table overrides the defaults.
    Server->Query(std::string("INSERT INTO dbo.\"Users\" VALUES ('") + AliceUid + "', 'Admin', 'Service');");
    Core::Ptr<Tarsel::IUser> byId;
    // The row is keyed by the lower-case id without braces, while this id has braces and capitals.
    // It must be brought to the plain form before both the account and its row can be found; the
    // row then turns Modify and User into Admin and Service.
    EXPECT_TRUE(provider->_abi_FindUserById("{6F1C2A3E-8D4B-4C5A-9E7F-0A1B2C3D4E5F}", byId.GetAddressOf(), nullptr));
    EXPECT_EQ(byId->GetRole(), UserRole::Admin);
    EXPECT_EQ(byId->GetType(), UserType::Service);
    // Emptied so that the next checks cannot pass on the user of the previous lookup.
    byId.Reset();
    EXPECT_TRUE(provider->_abi_FindUserById((std::string("urn:uuid:") + BobUid).c_str(), byId.GetAddressOf(), nullptr));
    // This account has no row in the table, so the role of its document stays in force.
    EXPECT_EQ(byId->GetRole(), UserRole::Modify);
    // Accounts are listed one by one, so the two with the same login both count.
    EXPECT_EQ(provider->GetUsers().size(), 3u);
}

TEST_F(TarselIdentityPostgres, Argon2idIsPreferredAndDigestsWarnOncePerProvider) {
    // One account with both kinds of password, each made from a different word, so that the word
    // accepted tells which of the two was checked.
    const std::string hashed = R"({"uid": ")" + std::string(AliceUid) +
                               R"(", "loginName": "carol", "fullName": "C", "email": "", "passwordArgon2id": ")" +
                               Argon2id("salted") + R"(", "passwordSha256": ")" + Sha256Hex("digest") +
                               R"(", "userRole": "View", "userType": "User"})";
    // The capture must begin before the provider is made, because the warning is expected from its
    // creation and not from a login.
    ZrTesting::LogCapture log;
    const auto salted = Provider({hashed}, "Salted");
    // The account carries a SHA-256 digest too, but as it also has an Argon2id hash there is
    // nothing to warn about.
    EXPECT_TRUE(MessagesAt(Platform::Logger::LevelWarn).empty());
    EXPECT_FALSE(AuthenticateThrough(*salted, "carol", "salted").user.IsEmpty());
    EXPECT_EQ(AuthenticateThrough(*salted, "carol", "digest").error, "Invalid username or password!");

    // Two accounts with digests alone still give a single warning, which names the provider and
    // not the accounts.
    const auto digests = Provider({Account(AliceUid, "a", "1"), Account(BobUid, "b", "2")}, "Digests");
    EXPECT_EQ(MessagesAt(Platform::Logger::LevelWarn),
              (std::vector<std::string>{"Identity provider [Digests] keeps unsalted SHA-256 password digests; give "
                                        "its accounts passwordArgon2id"}));
    // The warning changes nothing for the accounts: a digest still authenticates.
    EXPECT_FALSE(AuthenticateThrough(*digests, "b", "2").user.IsEmpty());
}

TEST_F(TarselIdentityPostgres, TheApplicationAccount) {
    const auto provider = Internal::CreateApplicationIdentityProvider(
        Module, "Aplikacija Brambor", Tarsel::impl::MakeSecureString("Abcdefghij0123456789"));
    // The account is named "Tarsel"; it is found here because lookups ignore case.
    const auto user = Find(*provider, "tarsel");
    ASSERT_FALSE(user.IsEmpty());
    // The id is fixed, and the synchronisation test expects a row under the same one.
    EXPECT_EQ(user->GetId(), "2c6c21f0-fcd7-407d-a8dd-92e157d33771");
    EXPECT_EQ(user->GetLoginName(), "Tarsel");
    EXPECT_EQ(user->GetFullName(), "Aplikacija Brambor");
    EXPECT_EQ(user->GetRole(), UserRole::None);
    EXPECT_EQ(user->GetType(), UserType::Application);
    EXPECT_FALSE(AuthenticateThrough(*provider, "Tarsel", "Abcdefghij0123456789").user.IsEmpty());
    // The password differs from the right one in the case of its first letter alone.
    EXPECT_EQ(AuthenticateThrough(*provider, "Tarsel", "abcdefghij0123456789").error, "Invalid username or password!");
    // Without a configured service password the account authenticates nobody, not the empty text.
    const auto unset = Internal::CreateApplicationIdentityProvider(Module, "Aplikacija Brambor");
    EXPECT_EQ(AuthenticateThrough(*unset, "Tarsel", "").error, "Invalid username or password!");
}

TEST_F(TarselIdentityPostgres, TheStoreAsksTheFirstProviderThatKnowsTheName) {
    // The document has an account with the same login as the built-in application account, to show
    // which of the two the store reaches.
    Module->IdentityProvidersJson = R"([{"name": "Mine", "type": "Internal", "enabled": true,
        "internalIdentityProvider": )" +
                                    Accounts({Account(AliceUid, "Tarsel", "mine"), Account(BobUid, "bob", "bobpw")}) +
                                    "}]";
    const auto store = Authorization::CreateIdentityStore(Module);
    // The built-in provider knows "Tarsel" first, and its password is not this one.
    EXPECT_EQ(AuthenticateThrough(*store, "Tarsel", "mine").error, "Invalid username or password!");
    // The application provider does not know "bob", so the store moves on to the configured one.
    const Outcome bob = AuthenticateThrough(*store, "bob", "bobpw");
    ASSERT_FALSE(bob.user.IsEmpty()) << bob.error;
    EXPECT_EQ(bob.user->GetIdentityProviderName(), "Mine");
    EXPECT_EQ(AuthenticateThrough(*store, "nobody", "x").error, "Invalid username or password!");
    // The Windows provider knows the user the process runs as, so it is the one asked, and it
    // refuses with a message of its own. That differs from the answer to an unknown name.
    EXPECT_EQ(AuthenticateThrough(*store, Windows::GetPlainUserName(), "any").error,
              "User authentication by username and password is not supported by this identity provider: Lokalni "
              "uporabniki");

    Core::Ptr<Data::Interfaces::IObjectList> users;
    ASSERT_TRUE(store->_abi_GetUsers(users.GetAddressOf(), nullptr));
    // One application account, two configured ones and the Windows user make four. The two named
    // "Tarsel" have different ids and are not merged.
    EXPECT_EQ(users->GetCount(), 4u);
}

TEST_F(TarselIdentityPostgres, SynchronisingOnlyInsertsAndNeverStoresTheTiersAdmin) {
    // Alice has no row yet and must be inserted with the role and type of the document. Bob gets a
    // row beforehand that contradicts the document, so that an overwrite would show.
    Module->IdentityProvidersJson =
        R"([{"name": "Mine", "type": "Internal", "enabled": true,
        "internalIdentityProvider": )" +
        Accounts({Account(AliceUid, "alice", "a", "Modify", "Service"), Account(BobUid, "bob", "b", "View", "User")}) +
        "}]";
    Server->Query(std::string("INSERT INTO dbo.\"Users\" VALUES ('") + BobUid + "', 'Admin', 'Application');");
    // The local tier lends the Windows account Admin while it works; the table does not keep it.
    ::setenv("TARSEL_LOCAL_DEVELOPMENT", "1", 1);
    Module->DeploymentTier = 1;
    const auto store = Authorization::CreateIdentityStore(Module);
    // Shows that the lent role is in force before the synchronisation. Only then does the View
    // expected in the table below mean that it was left out.
    EXPECT_EQ(Windows::GetCurrentWindowsUser(Module.GetRaw())->GetRole(), UserRole::Admin);
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(store->_abi_SynchronizeUsers(error.GetAddressOf())) << error->GetMessage();
    const std::string windowsId = Windows::GetCurrentUserId();
    // Bob's row keeps Admin and Application although the document says View and User. The other
    // three rows are new and hold the defaults of their accounts.
    std::vector<std::string> rows{"2c6c21f0-fcd7-407d-a8dd-92e157d33771|None|Application",
                                  std::string(AliceUid) + "|Modify|Service", std::string(BobUid) + "|Admin|Application",
                                  windowsId + "|View|User"};
    // The Windows user's id depends on who runs the test, so its place among the rows is not known
    // beforehand. Each row begins with its id, and sorting brings the list into the order of the
    // query.
    std::sort(rows.begin(), rows.end());
    std::string expected;
    for (const std::string& row : rows)
        expected += row + "\n";
    EXPECT_EQ(Server->Query("SELECT \"UserId\", \"UserRole\", \"UserType\" FROM dbo.\"Users\" ORDER BY 1;"), expected);
    ::unsetenv("TARSEL_LOCAL_DEVELOPMENT");

    // The setters take the numbers: role 100 is stored as "Admin" and type 1 as "User". The error
    // argument may be null.
    ASSERT_TRUE(store->_abi_SetUserRole(AliceUid, 100, nullptr));
    ASSERT_TRUE(store->_abi_SetUserType(AliceUid, 1, nullptr));
    EXPECT_EQ(Server->Query(std::string("SELECT \"UserRole\", \"UserType\" FROM dbo.\"Users\" WHERE \"UserId\" = '") +
                            AliceUid + "';"),
              "Admin|User\n");
    // 3 is no role, so the call fails.
    EXPECT_FALSE(store->_abi_SetUserRole(AliceUid, 3, nullptr));
}

// ---- The directory provider against slapd ------------------------------------------------

class TarselDirectoryTest : public TarselIdentityPostgres {
protected:
    // Prepares the database first, then looks for the directory and the KDC of the test run.
    // Either may be missing: without the directory SetUp skips every test, while without the KDC
    // only the ticket test is skipped.
    static void SetUpTestSuite() {
        TarselIdentityPostgres::SetUpTestSuite();
        Directory = ZrTesting::SlapdServer::Find();
        Kdc = ZrTesting::KdcServer::Find();
        if (!Directory)
            return;
        Directory->UseCa();
        // libldap reads its default server once, before its first use.
        ::setenv("LDAPURI", DefaultUri().c_str(), 1);
        // The folder is handed to the KDC fixture, so it has to stay until the suite is torn down.
        Cache = std::make_unique<ZrTesting::TempFolder>();
        if (Kdc)
            Kdc->Use(Cache->Path());
    }
    static void TearDownTestSuite() {
        TarselIdentityPostgres::TearDownTestSuite();
        Cache.reset();
    }
    // The check comes before the base set-up, and the helpers below read Directory without
    // looking, so no test may get past this point without it.
    void SetUp() override {
        if (!Directory)
            GTEST_SKIP() << "runs in the CTest fixture Slapd";
        TarselIdentityPostgres::SetUp();
    }
    static std::string DefaultUri() { return "ldaps://localhost:" + Directory->HostPort("LDAPS_URI").substr(10); }
    // The scheme is LDAP whichever entry is asked for; only the port changes, so the same call
    // serves the TLS port and the plain one.
    std::string Base(const std::string& uri = "LDAPS_URI") const {
        return "LDAP://" + Directory->HostPort(uri) + "/dc=test,dc=lan";
    }
    // Makes the provider through the provider document, as the program would. An empty base means
    // the usual one, "-" an empty setting, and anything else is taken as written; without service
    // both the account and its password are empty.
    Core::Ptr<Tarsel::IIdentityProvider> Directory_(const std::string& filter, const std::string& base = {},
                                                    bool service = true) {
        // The document stays in Module after the call, so a store created later in the same test
        // gets this directory provider as well.
        Module->IdentityProvidersJson =
            R"([{"name": "Domena", "type": "ActiveDirectory", "enabled": true, "activeDirectoryIdentityProvider":
                {"searchBase": ")" +
            (base.empty()  ? Base()
             : base == "-" ? std::string()
                           : base) +
            R"(", "searchFilter": ")" + filter + R"(", "serviceUser": ")" +
            (service ? (*Directory)["SERVICE_DN"] : "") + R"(", "servicePassword": ")" +
            (service ? (*Directory)["SERVICE_PASSWORD"] : "") + R"("}}])";
        const auto providers = Authorization::GetIdentityProviders(Module);
        EXPECT_EQ(providers.size(), 1u);
        return providers.empty() ? Core::Ptr<Tarsel::IIdentityProvider>() : providers.front();
    }
    // ldapsearch as the service account: the DNs of the entries, all pages.
    std::vector<std::string> Search(const std::string& filter, bool paged = true) const {
        // Asks the directory with the command-line tool and not with the code under test, so the
        // results can serve as the expected values.
        std::vector<std::string> arguments{"ldapsearch",
                                           "-LLL",
                                           "-x",
                                           "-H",
                                           (*Directory)["LDAPS_URI"],
                                           "-D",
                                           (*Directory)["SERVICE_DN"],
                                           "-w",
                                           (*Directory)["SERVICE_PASSWORD"],
                                           "-b",
                                           "dc=test,dc=lan"};
        // Asks for pages of 500 entries without a prompt between them. Without paging the server
        // stops at its size limit.
        if (paged)
            arguments.insert(arguments.end(), {"-E", "pr=500/noprompt"});
        // "1.1" asks for no attributes, so the output holds little more than the lines with the
        // names.
        arguments.insert(arguments.end(), {filter, "1.1"});
        const ZrTesting::CommandResult result = ZrTesting::RunCommand(arguments, false);
        std::vector<std::string> dns;
        std::size_t start = 0;
        // Each name runs from behind "dn: " to the end of its line. For "dn: cn=alice" at 0 the
        // line ends at 12, which gives 12 - 0 - 4 = 8 characters from position 4, "cn=alice". The
        // search then goes on from that line end.
        while ((start = result.output.find("dn: ", start)) != std::string::npos) {
            const std::size_t end = result.output.find('\n', start);
            dns.push_back(result.output.substr(start + 4, end - start - 4));
            start = end;
        }
        return dns;
    }

    // Empty when the fixture is not running. The value is found once for the suite and shared by
    // its tests.
    static inline std::optional<ZrTesting::SlapdServer> Directory;
    static inline std::optional<ZrTesting::KdcServer> Kdc;
    static inline std::unique_ptr<ZrTesting::TempFolder> Cache;
};

TEST_F(TarselDirectoryTest, FindsUsersByIdLoginAndPrincipalNameLiterally) {
    const auto provider = Directory_("");
    const auto alice = Find(*provider, "alice");
    ASSERT_FALSE(alice.IsEmpty());
    // Python's uuid.UUID(bytes_le=bytes(range(0x10, 0x20))).
    EXPECT_EQ(alice->GetId(), "13121110-1514-1716-1819-1a1b1c1d1e1f");
    EXPECT_EQ(alice->GetLoginName(), "alice");
    EXPECT_EQ(alice->GetFullName(), "Alice Example");
    EXPECT_EQ(alice->GetEmail(), "alice@test.lan");
    EXPECT_EQ(alice->GetUserPrincipalName(), "alice@test.lan");
    EXPECT_EQ(alice->GetIdentityProviderName(), "Domena");
    EXPECT_EQ(alice->GetIdentityProviderType(), IdentityProviderType::ActiveDirectory);
    // No row exists for this user, and the directory supplies no role, so View and User are the
    // defaults.
    EXPECT_EQ(alice->GetRole(), UserRole::View);
    EXPECT_EQ(alice->GetType(), UserType::User);

    // Bob's GUID starts with 0x05 and holds "*", "(", ")", "\" and NUL.
    Core::Ptr<Tarsel::IUser> bob;
    ASSERT_TRUE(provider->_abi_FindUserById((*Directory)["BOB_ID"].c_str(), bob.GetAddressOf(), nullptr));
    EXPECT_EQ(bob->GetLoginName(), "bob");
    // The entry has no mail attribute, which gives an empty text and not an error.
    EXPECT_EQ(bob->GetEmail(), "");
    Server->Query("INSERT INTO dbo.\"Users\" VALUES ('" + (*Directory)["BOB_ID"] + "', 'Modify', 'Service');");
    bob.Reset();
    // The principal name is matched ignoring case, and the row inserted above now decides role and
    // type.
    ASSERT_TRUE(provider->_abi_FindUserByUserPrincipalName("BOB@test.lan", bob.GetAddressOf(), nullptr));
    EXPECT_EQ(bob->GetRole(), UserRole::Modify);
    EXPECT_EQ(bob->GetType(), UserType::Service);

    // A pattern in a login name is a literal text: the directory itself would match it.
    EXPECT_EQ(Search("(sAMAccountName=al*)"), (std::vector<std::string>{"cn=alice,ou=users,dc=test,dc=lan"}));
    EXPECT_TRUE(Find(*provider, "al*").IsEmpty());
    EXPECT_TRUE(Find(*provider, "a(b)").IsEmpty());
    // An entry whose login really contains these characters is still found, so they are escaped
    // and not removed or refused.
    EXPECT_EQ(Find(*provider, "x*(y)")->GetLoginName(), "x*(y)");
    EXPECT_TRUE(Find(*provider, "*").IsEmpty());
}

TEST_F(TarselDirectoryTest, ListsEveryPageAndTheGroupsFilter) {
    // The unpaged search proves that the limit is in force: it gives 1000 of the 1500 entries. The
    // provider's own list can therefore be complete only if it reads further pages.
    const std::vector<std::string> unpaged = Search("(&(objectClass=user)(objectCategory=person))", false);
    EXPECT_EQ(unpaged.size(), 1000u) << "the server's size limit";
    const std::vector<std::string> all = Search("(&(objectClass=user)(objectCategory=person))");
    EXPECT_EQ(all.size(), 1500u);
    EXPECT_EQ(Directory_("")->GetUsers().size(), all.size());

    const std::string group = "(memberOf=cn=planners,ou=groups,dc=test,dc=lan)";
    std::set<std::string> expected;
    // Takes the cn out of each name: in "cn=alice,ou=users" the comma is at 8, so 8 - 3 = 5
    // characters from position 3 give "alice". Comparing this with login names needs group members
    // whose cn and login agree.
    for (const std::string& dn : Search(group))
        expected.insert(dn.substr(3, dn.find(',') - 3));
    std::set<std::string> listed;
    for (const auto& user : Directory_(group)->GetUsers())
        listed.insert(user->GetLoginName());
    // The fixed count keeps the comparison below from passing on two empty sets.
    EXPECT_EQ(listed.size(), 12u);
    EXPECT_EQ(listed, expected);
}

TEST_F(TarselDirectoryTest, AuthenticatesWithTheEntrysDnAndRefusesEmptyPasswords) {
    const auto provider = Directory_("");
    const Outcome alice = AuthenticateThrough(*provider, "alice", "alicepw");
    ASSERT_FALSE(alice.user.IsEmpty()) << alice.error;
    EXPECT_EQ(alice.user->GetId(), "13121110-1514-1716-1819-1a1b1c1d1e1f");
    // The principal name is accepted in place of the login name and leads to the same entry.
    EXPECT_EQ(AuthenticateThrough(*provider, "alice@test.lan", "alicepw").user->GetLoginName(), "alice");
    ZrTesting::LogCapture log;
    // A wrong password, an unknown name and a pattern all get the same text, so the caller cannot
    // tell which it was. It ends without the exclamation mark of the internal accounts' message.
    EXPECT_EQ(AuthenticateThrough(*provider, "alice", "wrong").error, "Invalid username or password");
    EXPECT_EQ(AuthenticateThrough(*provider, "nobody", "alicepw").error, "Invalid username or password");
    EXPECT_EQ(AuthenticateThrough(*provider, "al*", "alicepw").error, "Invalid username or password");
    // The directory lets a bind with an empty password succeed, unauthenticated.
    const ZrTesting::CommandResult whoami = ZrTesting::RunCommand(
        {"ldapwhoami", "-x", "-H", (*Directory)["LDAPS_URI"], "-D", (*Directory)["ALICE_DN"], "-w", ""}, true);
    // Confirms that the server itself accepts such a bind. That gives the next check its weight:
    // the refusal has to come from the provider, since the directory would not give one.
    EXPECT_EQ(whoami.status, 0) << whoami.output;
    EXPECT_THAT(whoami.output, HasSubstr("anonymous"));
    EXPECT_EQ(AuthenticateThrough(*provider, "alice", "").error, "Invalid username or password");
    EXPECT_EQ(AuthenticateThrough(*provider, "", "alicepw").error, "Invalid username or password");
    for (const std::string& message : log.Messages())
        EXPECT_THAT(message, ::testing::Not(HasSubstr((*Directory)["SERVICE_PASSWORD"])));

    // Through the store, which finds the name first; over StartTLS on the plain port too.
    const auto store = Authorization::CreateIdentityStore(Module);
    // The store is built from the document that Directory_ left in Module at the start of the
    // test.
    EXPECT_FALSE(AuthenticateThrough(*store, "alice", "alicepw").user.IsEmpty());
    const auto startTls = Directory_("", Base("LDAP_URI"));
    EXPECT_FALSE(AuthenticateThrough(*startTls, "alice", "alicepw").user.IsEmpty());
    // A service account the directory refuses fails the search with the directory's text.
    Module->IdentityProvidersJson =
        R"([{"name": "D", "type": "ActiveDirectory", "enabled": true, "activeDirectoryIdentityProvider":
            {"searchBase": ")" +
        Base() + R"(", "searchFilter": "", "serviceUser": "cn=svc,ou=service,dc=test,dc=lan", "servicePassword":
            "wrong"}}])";
    // The entry is built without complaint although its password is wrong; the fault shows only at
    // the first search.
    const auto refused = Authorization::GetIdentityProviders(Module).front();
    Core::Ptr<Tarsel::IUser> none;
    Core::Ptr<Core::IErrorCode> error;
    // A refused bind must not look like an unknown user. Both give false, but this one brings an
    // error.
    EXPECT_FALSE(refused->_abi_FindUserByLoginName("alice", none.GetAddressOf(), error.GetAddressOf()));
    ASSERT_FALSE(error.IsEmpty());
    EXPECT_THAT(error->GetMessage(), HasSubstr("Invalid credentials"));
}

TEST_F(TarselDirectoryTest, ValuesOfTheDirectoryTypes) {
    const auto search = Ad::OpenDirectorySearch(Base(), (*Directory)["SERVICE_DN"], (*Directory)["SERVICE_PASSWORD"]);
    ZrTesting::LogCapture log;
    // The filter is an "or" of three entries, written without its outer parentheses. OBJECTSID is
    // asked for in capitals and read back below under the same spelling.
    const auto entries = Ad::FindUsers(
        search.Get(), "|(cn=alice)(cn=bob)(cn=xstar)",
        {"sAMAccountName", "accountExpires", "OBJECTSID", "whenCreated", "pwdLastSet", "mail", "lockoutTime"});
    ASSERT_EQ(entries.size(), 3u);
    // xstar's lockoutTime "never" is no large integer: that column is lost, the search goes on.
    EXPECT_EQ(MessagesAt(Platform::Logger::LevelError),
              (std::vector<std::string>{"-2147463156: The directory datatype cannot be converted to/from a native DS "
                                        "datatype"}));
    // The entries are told apart by login name, so their order does not matter.
    for (const Ad::ADUser& entry : entries) {
        const std::string login = entry.First("sAMAccountName")->GetString();
        const Data::Variant* expires = entry.First("accountExpires");
        // An absent property gives a null pointer, whereas an account that does not expire has the
        // property with a Null value. The two must not be mixed up.
        ASSERT_NE(expires, nullptr) << login;
        if (login == "x*(y)") {
            EXPECT_EQ(entry.Properties().count("lockoutTime"), 0u);
            // 1601-01-01 is where directory times begin counting. It stays a date here, unlike the
            // values of the other two entries, which stand for no date at all.
            ASSERT_TRUE(expires->IsDateTime());
            EXPECT_THAT(expires->ToString(), ::testing::StartsWith("1601-01-01T00:00:00"));
        } else {
            // alice: 0x7FFFFFFFFFFFFFFF, bob: -1.
            EXPECT_EQ(expires->GetType(), Data::Structures::ValueType::Null) << login;
        }
        EXPECT_TRUE(entry.First("pwdLastSet")->IsDateTime());
        ASSERT_TRUE(entry.First("whenCreated")->IsDateTime());
        EXPECT_THAT(entry.First("whenCreated")->ToString(), ::testing::StartsWith("2024-01-02T03:04:05"));
        if (login == "alice") {
            EXPECT_EQ(entry.First("OBJECTSID")->GetString(), (*Directory)["ALICE_SID"]);
        }
        if (login == "bob") {
            // A requested attribute the entry lacks is left out, not added with an empty value.
            EXPECT_EQ(entry.First("mail"), nullptr);
        }
    }
}

TEST_F(TarselDirectoryTest, FaxNumbersAreReadAsTheirNumbers) {
    const auto search = Ad::OpenDirectorySearch(Base(), (*Directory)["SERVICE_DN"], (*Directory)["SERVICE_PASSWORD"]);
    ZrTesting::LogCapture log;
    const auto entries =
        Ad::FindUsers(search.Get(), "|(cn=alice)(cn=bob)", {"sAMAccountName", "facsimileTelephoneNumber"});
    ASSERT_EQ(entries.size(), 2u);
    for (const Ad::ADUser& entry : entries) {
        const std::string login = entry.First("sAMAccountName")->GetString();
        if (login == "bob") {
            EXPECT_EQ(entry.First("facsimileTelephoneNumber"), nullptr);
            continue;
        }
        // Both numbers belong to one property, which holds a list of values.
        ASSERT_EQ(entry.Properties().count("facsimileTelephoneNumber"), 1u);
        std::vector<std::string> numbers;
        for (const Data::Variant& value : entry.Properties().at("facsimileTelephoneNumber"))
            numbers.push_back(value.GetString());
        // A directory does not promise the order of an attribute's values, so any order is
        // accepted.
        EXPECT_THAT(numbers, ::testing::UnorderedElementsAre("+386 1 234 5678", "+386 1 765 4321"));
    }
    EXPECT_TRUE(MessagesAt(Platform::Logger::LevelDebug).empty());
}

TEST_F(TarselDirectoryTest, TheProcesssTicketBindsWithoutAServiceAccount) {
    if (!Kdc || (*Directory)["GSSAPI"] != "1")
        GTEST_SKIP() << "needs the KDC fixture";
    ASSERT_EQ(Kdc->SignInAlice().status, 0);
    const std::string uri = DefaultUri();
    // Tries the ticket with the command-line tool first, so that a fault of the fixture shows here
    // and not as a failure of the provider.
    const ZrTesting::CommandResult whoami =
        ZrTesting::RunCommand({"ldapwhoami", "-N", "-Q", "-Y", "GSSAPI", "-H", uri}, true);
    EXPECT_EQ(whoami.status, 0) << whoami.output;
    EXPECT_THAT(whoami.output, HasSubstr("dn:cn=alice,ou=users,dc=test,dc=lan"));

    // The search base of an empty setting is the default naming context of libldap's server.
    const auto provider = Directory_("", "-", false);
    // Bob is found while Alice is signed in and no service account is set, so the search runs
    // under the credentials of the process and is not limited to her own entry.
    const auto bob = Find(*provider, "bob");
    ASSERT_FALSE(bob.IsEmpty());
    EXPECT_EQ(Ad::GetDefaultNamingContext(), "dc=test,dc=lan");

    // The user of the process's credentials is the directory's entry of its principal name.
    const auto store = Authorization::CreateIdentityStore(Module);
    // The credentials are those of the process, which holds Alice's ticket, and so the user they
    // lead to has to be hers.
    const auto credentials =
        Windows::CreateCredentials(Windows::FindSecurityPackage("Kerberos"), Tarsel::CredentialUse::Outbound);
    const auto user = credentials->GetUser(Module.GetRaw());
    EXPECT_EQ(user->GetIdentityProviderType(), IdentityProviderType::ActiveDirectory);
    EXPECT_EQ(user->GetLoginName(), "alice");

    // Without a ticket the process's credentials reach nothing.
    Kdc->SignOut();
    Core::Ptr<Tarsel::IUser> none;
    Core::Ptr<Core::IErrorCode> error;
    // This is the same provider that found Bob a moment ago, so it must not go on answering from
    // an earlier bind. The missing ticket counts as an error, not as an unknown user.
    EXPECT_FALSE(provider->_abi_FindUserByLoginName("bob", none.GetAddressOf(), error.GetAddressOf()));
    EXPECT_FALSE(error.IsEmpty());
}

} // namespace

namespace {

// A directory whose root DSE names no defaultNamingContext, reached as libldap's default
// server over plain LDAP on this machine, with the process's ticket.
class TarselDirectoryBareTest : public TarselIdentityPostgres {
protected:
    // Starts a second directory of its own instead of using the fixture's. LDAPURI must be set
    // before libldap is first used, so the suite needs a process in which no other server was
    // chosen earlier.
    static void SetUpTestSuite() {
        TarselIdentityPostgres::SetUpTestSuite();
        Kdc = ZrTesting::KdcServer::Find();
        if (!Kdc)
            return;
        Folder = std::make_unique<ZrTesting::TempFolder>();
        Kdc->Use(Folder->Path().string());
        // Set before the server is started, so that the teardown also calls stop after a failed
        // start.
        State = (Folder->Path() / "bare.env").string();
        const ZrTesting::CommandResult started = ZrTesting::RunCommand(
            {"/usr/bin/python3", ZR_SLAPD_SERVER_SCRIPT, "start", State, std::getenv("ZR_KDC_STATE"), "--bare"}, true);
        if (started.status != 0) {
            // Kept for SetUp, which then fails each test with the script's output.
            Failure = started.output;
            return;
        }
        Directory = ZrTesting::SlapdServer::FromFile(State);
        ::setenv("LDAPURI", ("ldap://localhost:" + Directory->HostPort("LDAP_URI").substr(10)).c_str(), 1);
    }
    static void TearDownTestSuite() {
        TarselIdentityPostgres::TearDownTestSuite();
        // The server must be stopped before the folder goes, because its state file lies in there.
        // An empty State means that no start was tried.
        if (!State.empty())
            ZrTesting::RunCommand({"/usr/bin/python3", ZR_SLAPD_SERVER_SCRIPT, "stop", State}, true);
        Folder.reset();
    }
    void SetUp() override {
        if (!Kdc)
            GTEST_SKIP() << "runs in the CTest fixture Kdc";
        // A missing KDC skips the test above, but a directory that did not start is a failure.
        ASSERT_TRUE(Directory) << Failure;
        TarselIdentityPostgres::SetUp();
    }
    static inline std::optional<ZrTesting::KdcServer> Kdc;
    static inline std::unique_ptr<ZrTesting::TempFolder> Folder;
    static inline std::string State;
    static inline std::string Failure;
    static inline std::optional<ZrTesting::SlapdServer> Directory;
};

TEST_F(TarselDirectoryBareTest, AnEmptySearchBaseTakesTheFirstNamingContext) {
    ASSERT_EQ(Kdc->SignInAlice().status, 0);
    // The root entry names no default context here, so the answer has to come from its list of
    // naming contexts. It equals the one of the full directory.
    EXPECT_EQ(Ad::GetDefaultNamingContext(), "dc=test,dc=lan");
    Module->IdentityProvidersJson = R"([{"name": "D", "type": "ActiveDirectory", "enabled": true,
        "activeDirectoryIdentityProvider": {"searchBase": "", "searchFilter": "", "serviceUser": null,
        "servicePassword": null}}])";
    // The account and its password are null in this document, which must work like the empty texts
    // elsewhere: the provider binds with the ticket.
    const auto provider = Authorization::GetIdentityProviders(Module).front();
    const auto alice = Find(*provider, "alice");
    ASSERT_FALSE(alice.IsEmpty());
    EXPECT_EQ(alice->GetId(), "13121110-1514-1716-1819-1a1b1c1d1e1f");
    EXPECT_EQ(provider->GetUsers().size(), 20u);
}

} // namespace
