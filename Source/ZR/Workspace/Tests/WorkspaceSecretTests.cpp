/*
 * Checks the life of the default secret: how its file is made and guarded, and how secret property
 * values are sealed with it and read back. The secret is found through XDG_CONFIG_HOME, so
 * pointing that variable at another folder plays the part of another installation. A manager can
 * use the secret only after ZRWorkspace_GenerateDefaultSecret has been called on it, which makes
 * the file if needed and otherwise takes the key from it. The tests leave that call out where they
 * need a workspace without a secret.
 */
#include "WorkspaceTestSupport.h"

#include <filesystem>
#include <sys/stat.h>

namespace WorkspaceTests {
namespace {

constexpr const char* FirstId = "cccccccc-0000-4000-8000-000000000001";

// lstat looks at a link itself and not at its target. The mask drops the file type bits, so a
// regular file of mode 0100600 gives 0600.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

TEST_F(WorkspaceTest, DefaultSecretIsMadeOncePerInstallationAndNeverShown) {
    Manager manager = InMemory();
    // The capture starts before the key is made, so that the search of the log further down covers
    // that moment too.
    LogCapture log;
    ASSERT_TRUE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), nullptr));
    const std::string file = SecretFile();
    const std::string secret = FileBytes(file);
    // The file is 64 hexadecimal digits and one closing character, 65 bytes. The first character
    // that is no such digit is therefore at index 64, the last one.
    ASSERT_EQ(secret.size(), 65u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), 64u);
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(m_config / "Zerith"), 0700u);

    // Later workspaces get the same secret; the file stays as it is.
    Manager other = Open(m_folder / "w.zrdb", 1);
    // A success must leave the error slot empty, which a null slot could not show.
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(ZRWorkspace_GenerateDefaultSecret(other.GetRaw(), error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(FileBytes(file), secret);
    // One entry in the folder means that no temporary file is left beside the secret.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(m_config / "Zerith"), std::filesystem::directory_iterator()),
        1);
    // Neither the key nor any part of it reaches the log.
    EXPECT_EQ(log.All().find(secret.substr(0, 16)), std::string::npos) << log.All();

    // Another installation makes another secret.
    ZrTesting::TempFolder otherConfig;
    ::setenv("XDG_CONFIG_HOME", otherConfig.Path().c_str(), 1);
    // The same manager asks again and gets a file in the new folder, so the location must be
    // looked up on each call and not remembered.
    ASSERT_TRUE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), nullptr));
    EXPECT_NE(FileBytes(otherConfig / "Zerith/WorkspaceSecret"), secret);
}

TEST_F(WorkspaceTest, UnsafeOrDamagedSecretFilesAreRefused) {
    Manager manager = InMemory();
    // The test writes the secret file itself, so it has to make the folder that the first call
    // would otherwise create.
    std::filesystem::create_directories(m_config / "Zerith");
    const std::string file = SecretFile();
    // A well-formed key, so that the first refusal can only be due to the file's mode.
    const std::string key(64, 'a');
    std::ofstream(file) << key << "\n";
    ::chmod(file.c_str(), 0644);
    const std::string unsafe = "The workspace secret file " + file +
                               " must be a regular file of the current user that no one else can read or write!";
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { EXPECT_FALSE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), e)); }),
              unsafe);
    ::chmod(file.c_str(), 0600);
    // Same content, stricter mode: the call now succeeds, which shows that 0644 was the only
    // objection.
    EXPECT_TRUE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), nullptr));

    // A damaged file is reported and kept: secrets stored under it may still be recovered.
    std::ofstream(file, std::ios::trunc) << "0123";
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { EXPECT_FALSE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), e)); }),
              "The workspace secret file " + file +
                  " is damaged: it does not hold one key. Secrets stored under it cannot be read without it.");
    // The four characters are still there, so the call did not put a new key over the damaged
    // file.
    EXPECT_EQ(FileBytes(file), "0123");

    // A link in place of the file is not followed.
    std::filesystem::remove(file);
    // The target has a valid key and mode 0600, so it would pass by itself; only the link in front
    // of it can cause the refusal.
    std::ofstream(m_folder / "elsewhere") << key << "\n";
    ::chmod((m_folder / "elsewhere").c_str(), 0600);
    std::filesystem::create_symlink(m_folder / "elsewhere", file);
    // With position 0, rfind gives npos unless the message starts with this text, so the system's
    // reason after it stays open.
    EXPECT_NE(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  EXPECT_FALSE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), e));
              }).rfind("Cannot open the workspace secret file " + file, 0),
              std::string::npos);
}

TEST_F(WorkspaceTest, SecretValuesAreStoredSealedUnderTheDefaultSecret) {
    const std::string path = m_folder / "keys.zrdb";
    const std::string apiKey = "dda-key-7f3e9a1c55d0";
    ::Data::Properties properties;
    properties.RegisterProperty("Url", "Service url", ValueType::String, "class Data::String",
                                "struct Data::Interfaces::IString", true);
    properties.SetValue("Url", ::Data::Variant::FromString("https://example.org/dda"));
    AddSecret(properties, "ApiKey", apiKey);
    {
        Manager manager = Open(path, 1);
        // Without the default secret a secret value is not stored at all.
        DataSource refused;
        // The Create with the same identifier below succeeds, so this refused attempt must leave
        // no data source behind.
        EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                      EXPECT_FALSE(manager->CreateDataSource(
                          IdOf(FirstId), "Web", 14, properties.GetInterface().GetRaw(), refused.GetAddressOf(), e));
                  }),
                  "The workspace has no default secret: the secret value of property ApiKey cannot be stored!");
        ASSERT_TRUE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), nullptr));
        Create(manager, FirstId, "Web", 14, properties);
    }
    // The whole file is searched, not just the cell, so a plain copy in any other page would be
    // found too.
    EXPECT_EQ(FileBytes(path).find(apiKey), std::string::npos);
    // The comparison prints 1 when it holds: the stored cell is longer than the 20 characters of
    // the plain text.
    EXPECT_EQ(Sqlite(path, "SELECT length(PropertyValue) > 28 FROM DataSourceProperties WHERE PropertyName = "
                           "'ApiKey'"),
              "1\n");

    {
        Manager manager = Open(path, 0);
        ASSERT_TRUE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), nullptr));
        EXPECT_EQ(Reveal(PropertiesOf(Find(manager, FirstId)), "ApiKey"), apiKey);
    }
    {
        // Without the secret the value is not read, and a change of another property
        // keeps the sealed value as it was.
        LogCapture log;
        // No secret is installed on this manager, although the key file exists: opening a
        // workspace does not fetch it.
        Manager manager = Open(path, 1);
        ::Data::Properties unread = PropertiesOf(Find(manager, FirstId));
        EXPECT_EQ(Reveal(unread, "ApiKey"), "<none>");
        EXPECT_NE(log.All().find("The value of property ApiKey of data source cccccccc-0000-4000-8000-000000000001 "
                                 "is not read: the workspace's default secret is not installed."),
                  std::string::npos)
            << log.All();
        // Writing replaces all property rows of the data source, so the sealed bytes of ApiKey
        // have to be carried along although this manager could not read them.
        unread.SetValue("Url", ::Data::Variant::FromString("https://example.org/dda2"));
        EXPECT_EQ(log.All().find(apiKey), std::string::npos);
    }
    {
        Manager manager = Open(path, 0);
        ASSERT_TRUE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), nullptr));
        ::Data::Properties back = PropertiesOf(Find(manager, FirstId));
        EXPECT_EQ(TextValue(back, "Url"), "https://example.org/dda2");
        // Reading the old key again shows that the write without the secret did not replace it
        // with an empty value.
        EXPECT_EQ(Reveal(back, "ApiKey"), apiKey);
    }
    // Another installation's secret does not open the value.
    ZrTesting::TempFolder otherConfig;
    ::setenv("XDG_CONFIG_HOME", otherConfig.Path().c_str(), 1);
    // The new configuration folder has no key yet, so the call below makes a different one. A
    // value that does not open is left out, and the lookup itself still succeeds.
    Manager manager = Open(path, 0);
    ASSERT_TRUE(ZRWorkspace_GenerateDefaultSecret(manager.GetRaw(), nullptr));
    EXPECT_EQ(Reveal(PropertiesOf(Find(manager, FirstId)), "ApiKey"), "<none>");
}

} // namespace
} // namespace WorkspaceTests
