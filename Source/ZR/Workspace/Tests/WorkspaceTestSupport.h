/*
 * Gives the workspace tests a fixture with two temporary folders and helpers that turn the
 * reference-counted interfaces and error slots into plain strings. A test usually goes from Open
 * or InMemory to Create or Find, then through PropertiesOf to TextValue or Reveal. The helpers
 * check success themselves, so a test calls the interface directly where it expects a failure, or
 * OpenError when the open should fail. Sqlite and FileBytes look at the file from outside the
 * workspace code.
 */
#pragma once

#include <ZR/Workspace/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/Properties.h>
#include <Data/String.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace WorkspaceTests {

using Manager = Core::Ptr<ZR::Interfaces::IWorkspaceManager>;
using DataSource = Core::Ptr<ZR::Interfaces::IWorkspaceDataSource>;
using ::Data::Structures::ValueType;

inline ::Data::Structures::_UUID Id(const char* text) { return ::Data::Uuid::FromString(text).GetValue(); }

// The identifier of a text, kept for the test program's lifetime.
inline const ::Data::Structures::_UUID* IdOf(const char* text) {
    // Map entries stay where they are when others are added, so the returned pointers remain
    // valid. Asking for the same text again gives the same pointer.
    static std::map<std::string, ::Data::Structures::_UUID> ids;
    return &ids.emplace(text, Id(text)).first->second;
}

// A null pointer gets its own text, so that it cannot pass for an empty string.
inline std::string Text(const Core::Ptr<::Data::Interfaces::IString>& text) {
    return text ? ::Data::String::ToStdString(text.GetRaw()) : std::string("<null>");
}

// Every test gets its own configuration folder, so that it makes its own secret.
class WorkspaceTest : public ::testing::Test {
protected:
    // Runs before each test body and replaces the value that the test before it may have set, so a
    // test can point the variable elsewhere without putting it back.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", (m_config.Path()).c_str(), 1); }

    // The default identifier is the same for each call, so a file is opened again under the
    // identifier it was made with. On failure the check reports the error text and the caller gets
    // an empty pointer.
    Manager Open(const std::string& path, std::int32_t mode, const char* id = "11111111-2222-4333-8444-555555555555") {
        Manager manager;
        const auto uuid = Id(id);
        const std::string error = ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
            EXPECT_TRUE(ZRWorkspace_CreateOnFilesystem(&uuid, path.c_str(), mode, manager.GetAddressOf(), e));
        });
        EXPECT_EQ(error, "");
        return manager;
    }

    // Expects failure: the call must return false and leave the manager empty, and its message is
    // handed back for comparison.
    std::string OpenError(const std::string& path, std::int32_t mode) {
        Manager manager;
        const auto uuid = Id("11111111-2222-4333-8444-555555555555");
        return ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
            EXPECT_FALSE(ZRWorkspace_CreateOnFilesystem(&uuid, path.c_str(), mode, manager.GetAddressOf(), e));
            EXPECT_TRUE(manager.IsEmpty());
        });
    }

    static Manager InMemory() {
        Manager manager;
        const auto uuid = Id("00000000-0000-0000-0000-000000000000");
        EXPECT_TRUE(ZRWorkspace_CreateInMemory(&uuid, manager.GetAddressOf(), nullptr));
        return manager;
    }

    static DataSource Create(const Manager& manager, const char* id, const char* name, std::int32_t type,
                             const ::Data::Properties& properties) {
        DataSource dataSource;
        const std::string error = ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
            EXPECT_TRUE(manager->CreateDataSource(IdOf(id), name, type, properties.GetInterface().GetRaw(),
                                                  dataSource.GetAddressOf(), e));
        });
        EXPECT_EQ(error, "");
        return dataSource;
    }

    // Only the error text is checked and not the returned flag, so a test that looks for a missing
    // data source calls GetDataSource itself.
    static DataSource Find(const Manager& manager, const char* id) {
        DataSource dataSource;
        const std::string error = ZrTesting::ErrorCodeOf(
            [&](Core::IErrorCode** e) { manager->GetDataSource(IdOf(id), dataSource.GetAddressOf(), e); });
        EXPECT_EQ(error, "");
        return dataSource;
    }

    // Needs a data source that was found, since the pointer is used without a test.
    static ::Data::Properties PropertiesOf(const DataSource& dataSource) {
        Core::Ptr<::Data::Interfaces::IProperties> properties;
        EXPECT_TRUE(dataSource->GetProperties(properties.GetAddressOf(), nullptr));
        return ::Data::Properties(properties);
    }

    static std::string TextValue(const ::Data::Properties& properties, const char* name) {
        const ::Data::Variant value = properties.GetValue(name);
        return ::Data::Structures::IsNullOrEmpty(value) ? std::string("<none>") : value.ToString();
    }

    // A property set as the file descriptor of the node engine makes it.
    static ::Data::Properties FileProperties(const std::string& path) {
        ::Data::Properties properties;
        // The property is registered with its type before it gets a value.
        properties.RegisterProperty("FilePath", "Path to the file on the filesystem", ValueType::String,
                                    "class Data::String", "struct Data::Interfaces::IString", true);
        properties.SetValue("FilePath", ::Data::Variant::FromString(path));
        return properties;
    }

    static ::Data::Variant Secret(const std::string& text) {
        ::Data::String plain(text);
        Core::Ptr<::Data::Interfaces::ISecureString> secure;
        EXPECT_TRUE(Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), nullptr));
        // The secure string travels as an object inside the variant, which is why AddSecret
        // registers its property as IObject and Reveal has to cast it back.
        return ::Data::Variant::FromObject(Core::Ptr<Core::IObject>(secure));
    }

    static void AddSecret(::Data::Properties& properties, const char* name, const std::string& text) {
        properties.RegisterProperty(name, "A secret", ValueType::IObject, "class Data::SecureString",
                                    "struct Data::Interfaces::ISecureString", false);
        properties.SetValue(name, Secret(text));
    }

    static std::string Reveal(const ::Data::Properties& properties, const char* name) {
        const ::Data::Variant value = properties.GetValue(name);
        auto* secure = dynamic_cast<::Data::Interfaces::ISecureString*>(value.GetObject());
        if (secure == nullptr)
            return "<none>";
        Core::Ptr<::Data::Interfaces::IString> plain;
        EXPECT_TRUE(secure->GetText(plain.GetAddressOf(), nullptr));
        return Text(plain);
    }

    // Runs in a process of its own with its own connection, so it sees only what is committed. The
    // tool stops at the first error because of -bail, and each row it prints ends in a newline, as
    // in "a\n".
    static std::string Sqlite(const std::string& path, const std::string& sql) {
        const ZrTesting::CommandResult result = ZrTesting::RunCommand({"sqlite3", "-bail", path, sql});
        EXPECT_EQ(result.status, 0) << sql;
        return result.output;
    }

    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string
    // and no error.
    static std::string FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Must match the place where the workspace code puts the secret below XDG_CONFIG_HOME.
    std::string SecretFile() const { return m_config / "Zerith/WorkspaceSecret"; }

    // GoogleTest makes a new fixture object for each test, so both folders are new each time. They
    // are separate, so that workspace files never lie among the configuration files.
    ZrTesting::TempFolder m_folder;
    ZrTesting::TempFolder m_config;
};

using ZrTesting::LogCapture;

} // namespace WorkspaceTests
