// The launch window's remembered accounts in a Secret Service of the suite's own (checked with
// secret-tool), its remember-me file and the version in its title.
#include <Arb/LaunchSupport.h>

#include <Core/Utf.h>
#include <Outside/Credentials/WinCred.h>
#include <Platform/Logger.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/SessionKeyring.h>
#include <ZrTesting/TempFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An account is stored under this address, a colon and the user name, which is the target the
// tests look up.
constexpr const char* Url = "https://tarsel.test.lan/api/";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private session bus with an unlocked keyring: the Secret Service of the suite.
class ArboristCredentialsTest : public ::testing::Test {
protected:
    // The keyring is started once and shared by all tests of the suite, so they never touch the
    // keyring of the user's own session.
    static void SetUpTestSuite() {
        Platform::Logger::InstallLogFrontEnd();
        s_keyring.Start();
    }
    static void TearDownTestSuite() { s_keyring.Stop(); }
    // What the test before left in the shared keyring is deleted first, so counts start from
    // nothing. The fatal failure also keeps the test body from running without a keyring.
    void SetUp() override {
        if (!s_keyring.IsRunning())
            GTEST_FAIL() << "no session bus with a keyring";
        for (const std::string& target : Arb::impl::FindCredentialTargets(""))
            Arb::impl::DeleteCredentials(target);
    }
    // secret-tool's answer for the attributes.
    static std::string SecretTool(const std::vector<std::string>& arguments) {
        // Asks the store through a separate program, so an error made alike in writing and reading
        // would still be seen.
        std::vector<std::string> command{"secret-tool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return ZrTesting::RunCommand(command, true).output;
    }

    static inline ZrTesting::SessionKeyring s_keyring;
};

TEST_F(ArboristCredentialsTest, ARememberedAccountIsOneItemOfTheStore) {
    Arb::impl::SaveCredentials("ana", Data::SecureString("geslo1"), Url);
    const std::string search = SecretTool({"search", "--all", "target", std::string(Url) + ":ana"});
    EXPECT_THAT(search, HasSubstr("attribute.user = ana"));
    EXPECT_THAT(search, HasSubstr("secret = geslo1"));
    EXPECT_EQ(SecretTool({"lookup", "target", std::string(Url) + ":ana"}), "geslo1");

    const Arb::impl::StoredCredential read = Arb::impl::ReadCredentials(std::string(Url) + ":ana");
    EXPECT_EQ(read.UserName, "ana");
    EXPECT_EQ(read.Password.GetText(), "geslo1");

    // Writing again replaces it.
    Arb::impl::SaveCredentials("ana", Data::SecureString("geslo2"), Url);
    // One target after two writes shows that the second replaced the item and did not add another.
    EXPECT_EQ(Arb::impl::FindCredentialTargets(Url).size(), 1u);
    EXPECT_EQ(Arb::impl::ReadCredentials(std::string(Url) + ":ana").Password.GetText(), "geslo2");
}

// Finding names goes by the start of the target, while remembered accounts need the exact target
// of address, colon and name. Of the four accounts saved, the first search finds ana, bor and eve;
// the second drops eve, whose target has an "x" before the colon.
TEST_F(ArboristCredentialsTest, TwoAccountsOfOneServerAndTheirRemoval) {
    Arb::impl::SaveCredentials("ana", Data::SecureString("geslo1"), Url);
    Arb::impl::SaveCredentials("bor", Data::SecureString("geslo2"), Url);
    // Another server's account, and one whose target only begins with this server's address.
    Arb::impl::SaveCredentials("cene", Data::SecureString("x"), "https://other.test.lan/api/");
    Arb::impl::SaveCredentials("eve", Data::SecureString("stolen"), std::string(Url) + "x");

    const std::vector<std::string> stored = Arb::impl::FindCredentialUserNames(Url);
    ASSERT_EQ(stored.size(), 3u);
    const Arb::impl::RememberedAccounts accounts = Arb::impl::FindRememberedAccounts(Url);
    // The loop below indexes both lists by this count, so a wrong count must stop the test here.
    ASSERT_EQ(accounts.UserNames.size(), 2u);
    // The store's order, index-aligned.
    for (std::size_t i = 0; i < accounts.UserNames.size(); ++i)
        EXPECT_EQ(accounts.Targets[i], std::string(Url) + ":" + accounts.UserNames[i]);
    EXPECT_THAT(accounts.UserNames, ::testing::UnorderedElementsAre("ana", "bor"));

    Arb::impl::DeleteCredentials(std::string(Url) + ":ana");
    EXPECT_THAT(Arb::impl::FindRememberedAccounts(Url).UserNames, ElementsAre("bor"));
    EXPECT_EQ(SecretTool({"lookup", "target", std::string(Url) + ":ana"}), "");
    EXPECT_THAT(Arb::impl::FindCredentialTargets("https://none.test.lan/"), ::testing::IsEmpty());
}

TEST_F(ArboristCredentialsTest, RefusalsNameTheirCause) {
    ZR_EXPECT_THROW_MESSAGE(Arb::impl::SaveCredentials("", Data::SecureString("x"), Url),
                            "SaveCredentials error: Username is blank!");
    // 1168 is the Windows code for an element that is not found; the message must hold both the
    // number and its words.
    const std::string missing = ZrTesting::ErrorOf([] { Arb::impl::ReadCredentials("https://none/:x"); });
    EXPECT_THAT(missing, HasSubstr("1168"));
    EXPECT_THAT(missing, HasSubstr("Element not found."));
    EXPECT_THAT(ZrTesting::ErrorOf([] { Arb::impl::DeleteCredentials("https://none/:x"); }),
                HasSubstr("Element not found."));

    // An item without a user name.
    CREDENTIALW nameless{};
    // The credential holds only a pointer to this text, so the string must live until the write is
    // done.
    std::u16string namelessTarget = Core::Utf::ToUtf16(std::string(Url) + ":");
    nameless.Type = CRED_TYPE_GENERIC;
    nameless.TargetName = namelessTarget.data();
    ASSERT_EQ(CredWriteW(&nameless, 0), 1);
    ZR_EXPECT_THROW_MESSAGE(Arb::impl::ReadCredentials(std::string(Url) + ":"),
                            "ReadCredentials error: Username not found!");
    // The nameless item matches the address but is left out of the names, without an error.
    EXPECT_THAT(Arb::impl::FindCredentialUserNames(Url), ::testing::IsEmpty());

    // The layer's own refusals.
    CREDENTIALW withNul{};
    std::u16string target = u"t:x";
    // The zero byte sits in the middle and the size of 3 counts it. Such a secret is refused with
    // 87, the code for an invalid parameter, and is not cut to "a".
    std::uint8_t blob[] = {'a', 0, 'b'};
    withNul.Type = CRED_TYPE_GENERIC;
    withNul.TargetName = target.data();
    withNul.CredentialBlob = blob;
    withNul.CredentialBlobSize = 3;
    EXPECT_EQ(CredWriteW(&withNul, 0), 0);
    EXPECT_EQ(ZRCred_GetLastError(), 87u);
    PCREDENTIALW none = nullptr;
    // The refused write must have stored nothing: the read finds no item and leaves the pointer
    // null.
    EXPECT_EQ(CredReadW(u"t:x", CRED_TYPE_GENERIC, 0, &none), 0);
    EXPECT_EQ(ZRCred_GetLastError(), 1168u);
    EXPECT_EQ(none, nullptr);
    // Starts at 7 so that the zero below can only come from the call.
    std::uint32_t count = 7;
    PCREDENTIALW* list = nullptr;
    EXPECT_EQ(CredEnumerateW(u"t:*", 0, &count, &list), 0);
    EXPECT_EQ(count, 0u);
    CredFree(nullptr);
}

// The passed state is what gets written when no file exists. Once a file is there its content
// decides, and a file without the key reads as false even when true is passed.
TEST(ArboristRememberMe, TheFileHoldsTheBoxState) {
    ZrTesting::TempFolder folder;
    const std::string path = Arb::impl::RememberMeFile(folder.Path().string() + "/");
    EXPECT_EQ(std::filesystem::path(path).filename(), "Arborist.RememberMe.json");
    // A first start writes the box's state, and logs no read error for the file it lacked.
    {
        ZrTesting::LogCapture log;
        EXPECT_FALSE(Arb::impl::ReadRememberMe(path, false));
        EXPECT_EQ(log.All(), "");
    }
    // Compared byte for byte, so the file holds this one key without white space.
    EXPECT_EQ(ReadFile(path), R"({"rememberMe":false})");
    Arb::impl::WriteRememberMe(path, true);
    EXPECT_EQ(ReadFile(path), R"({"rememberMe":true})");
    EXPECT_TRUE(Arb::impl::ReadRememberMe(path, false));
    std::ofstream(path, std::ios::binary) << R"({"other": 1})";
    EXPECT_FALSE(Arb::impl::ReadRememberMe(path, true));

    // Text that is not JSON is refused and left as it was.
    std::ofstream(path, std::ios::binary) << "not json";
    ZR_EXPECT_THROW_MESSAGE(Arb::impl::ReadRememberMe(path, true), "Json content is not valid!");
    EXPECT_EQ(ReadFile(path), "not json");
    EXPECT_FALSE(Arb::impl::ReadRememberMe("", true));
    // Without a path there is nowhere to keep the state, and the call must return without
    // throwing.
    Arb::impl::WriteRememberMe("", true);

    // A file that is there but cannot be read is still an error of the log.
    const std::string folderPath = folder.Path().string() + "/folder.json";
    // A folder under the file's name exists but cannot be read as text. Unlike a missing file this
    // is logged, and the answer is false although true was passed.
    std::filesystem::create_directory(folderPath);
    ZrTesting::LogCapture log;
    EXPECT_FALSE(Arb::impl::ReadRememberMe(folderPath, true));
    EXPECT_THAT(log.All(), ::testing::HasSubstr("Failed to read from file: " + folderPath));
}

TEST(ArboristLaunchTitle, WithoutAPackageTheVersionIsTheUtcHour) {
    // 2026-01-05 09:40 UTC.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1767606000));
    const Arb::impl::Version version = Arb::impl::GetProgramVersion(false, at);
    EXPECT_EQ(version.ToString(), "2026.1.5.9");
    EXPECT_EQ(Arb::impl::LaunchWindowTitle(version), "Brambor for power systems - (Različica 2026.1.5.9)");
    EXPECT_EQ(Arb::impl::LaunchWindowTitle({2026, 12, 16, 15}),
              "Brambor for power systems - (Različica 2026.12.16.15)");
}

} // namespace
