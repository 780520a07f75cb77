/*
 * Answers the credential, security package and module instance interfaces from fixed values,
 * constructor arguments and public fields that a test fills beforehand. The credentials fake hands
 * out a package fake of its own making, while the module instance shares no state with either. Its
 * getters read the fields at the time of the call, so a test may change one between two calls. A
 * member with neither a field nor a fixed value throws, so code that reaches it gets an exception
 * and not an invented answer.
 */
#pragma once

// Stand-ins for the module instance and Windows credentials in the tests of Tarsel.Shared:
// what a test sets is answered, everything else fails with "Not implemented".

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Tarsel/ICredentials.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/PipelineConfiguration.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TarselTests {

// The noreturn attribute lets a method with a return type consist of this call alone, with no
// return statement after it. Code under test that catches std::exception will also catch this one.
[[noreturn]] inline void NotImplemented() { throw std::runtime_error("Not implemented"); }

class SecurityPackageFake final : public Core::impl::ObjectImpl<Tarsel::ISecurityPackage> {
public:
    // Without an argument the name equals the default of ModuleInstanceFake::SecurityPackage, so
    // the two agree until a test changes one of them.
    explicit SecurityPackageFake(std::string name = "Negotiate") : m_name(std::move(name)) {}
    std::uint32_t GetCapabilities() override { return 0; }
    std::uint16_t GetVersion() override { return 1; }
    std::uint16_t GetRpcId() override { return 9; }
    std::uint32_t GetMaxToken() override { return 48256; }
    std::string GetName() override { return m_name; }
    std::string GetComment() override { return "test package"; }

private:
    std::string m_name;
};

class CredentialsFake final : public Core::impl::ObjectImpl<Tarsel::ICredentials> {
public:
    explicit CredentialsFake(Tarsel::CredentialUse use = Tarsel::CredentialUse::Outbound,
                             std::string principal = "alice@TEST.LAN")
        : m_use(use), m_principal(std::move(principal)) {}
    // An empty pointer, so a caller has to check it before use.
    Core::Ptr<Data::Interfaces::IDateTime> GetExpiry() override { return {}; }
    std::string GetPrincipalName() override { return m_principal; }
    // Every call makes another package with the default name: two results agree in content but are
    // different objects, and the name does not follow ModuleInstanceFake::SecurityPackage.
    Core::Ptr<Tarsel::ISecurityPackage> GetSecurityPackage() override {
        return Core::MakeObject<SecurityPackageFake>();
    }
    Core::Ptr<Tarsel::IUser> GetUser(Tarsel::IModuleInstance*) override { NotImplemented(); }
    Tarsel::CredentialUse GetCredentialUse() override { return m_use; }

private:
    Tarsel::CredentialUse m_use;
    std::string m_principal;
};

// A module instance whose answers are public fields; folders end with "/".
class ModuleInstanceFake final : public Core::impl::ObjectImpl<Tarsel::IModuleInstance> {
public:
    // Carries no slash at its end because the path getters append one: the default makes
    // GetRasterPath return /tmp/arborist-test/Data/Raster/. A slash here would be doubled. The
    // getters just join text and create no folder, so a test that writes there has to make the
    // folders itself.
    std::string Root = "/tmp/arborist-test";
    std::string ApplicationName = "arborist";
    std::string SecurityPackage = "Negotiate";
    std::int32_t DeploymentTier = 1;
    bool BasicAuthentication = true;
    bool NegotiateAuthentication = true;
    // Value-initialised like SecondInstanceId, so the two are equal until a test sets one; code
    // that must tell them apart needs distinct values.
    Data::Structures::_UUID InstanceId{};
    Data::Structures::_UUID SecondInstanceId{};
    std::string DatabaseConnectionString;
    Core::Ptr<Tarsel::ITarselServices> Services;
    std::int32_t DataAccessMode = 0;
    std::int32_t ProxyKind = 0;
    std::string UserId;
    std::vector<std::string> ProgressMessages;
    // Unpacks an archive into a folder and returns the folder; unset: not implemented.
    std::function<std::string(const std::string&)> Unzipper;
    Core::Ptr<ZR::Interfaces::ICrs> Crs;

    std::string GetSystemPath() override { NotImplemented(); }
    std::string GetApplicationPath() override { return Root + "/"; }
    std::string GetSqlPath() override { NotImplemented(); }
    std::string GetModulePath() override { return Root + "/"; }
    std::string GetLogPath() override { return Root + "/Log/"; }
    // Names a file in the folder of GetLogPath, hence no slash at the end.
    std::string GetLogFile() override { return Root + "/Log/test.log"; }
    std::string GetDataPath() override { return Root + "/Data/"; }
    std::string GetRasterPath() override { return Root + "/Data/Raster/"; }
    std::string GetShapePath() override { return Root + "/Data/Shape/"; }
    std::string GetFileStoragePath() override { return Root + "/Data/FileStorage/"; }
    std::string GetLidarMetadataPath() override { return Root + "/Data/Lidar-metadata/"; }
    std::string GetTempPath() override { return Root + "/Temp/"; }
    std::string GetApplicationName() override { return ApplicationName; }
    std::string GetSecurityPackage() override { return SecurityPackage; }
    // Counts up before use, so the first call gives \VEGETATION\1 and the second \VEGETATION\2.
    // Names are unique within one fake; a second fake starts at 1 again.
    std::string NewUniqueName() override { return "\\VEGETATION\\" + std::to_string(++m_uniqueNames); }
    std::int32_t GetDeploymentTier() override { return DeploymentTier; }
    bool IsBasicAuthentication() override { return BasicAuthentication; }
    bool IsNegotiateAuthentication() override { return NegotiateAuthentication; }
    bool GetReservedFlag() override { return false; }
    Data::Structures::_UUID GetSecondInstanceId() override { return SecondInstanceId; }
    std::optional<Data::Structures::_UUID> GetOptionalId() override { return std::nullopt; }
    Data::Structures::_UUID GetInstanceId() override { return InstanceId; }
    std::string GetDatabaseConnectionString() override { return DatabaseConnectionString; }
    Core::Ptr<Platform::Interfaces::IConsole> GetHostConsole() override { NotImplemented(); }
    // Returns a reference to the member, so what a caller changes in it is still there at the next
    // call.
    Tarsel::CommandLineContext& GetCommandLine() override { return m_commandLine; }
    Core::Ptr<Platform::Interfaces::IAppLogger> GetLogger() override { NotImplemented(); }
    Core::Ptr<Platform::Interfaces::IInstance> GetApplicationInstance() override { NotImplemented(); }
    // Appends without dropping repeats, so a test can check the number and order of messages as
    // well as their text.
    void SetProgressMessage(const std::string& message) override { ProgressMessages.push_back(message); }
    Core::Ptr<ZR::Interfaces::ICrs> GetCrs() override {
        // Checked here so that an unset field fails at this call and not later, when the caller
        // uses an empty pointer.
        if (Crs.IsEmpty())
            NotImplemented();
        return Crs;
    }
    std::string Unzip(const std::string& archive) override {
        // Calling an empty std::function would throw std::bad_function_call; this test turns that
        // into the same error as the other unset members.
        if (!Unzipper)
            NotImplemented();
        return Unzipper(archive);
    }
    // The operator database; unset: not implemented.
    Core::Ptr<Tarsel::ITarselDatabase> Database;
    Core::Ptr<Tarsel::ITarselDatabase> GetDatabase() override {
        if (Database.IsEmpty())
            NotImplemented();
        return Database;
    }
    // Unlike GetCrs and GetDatabase this does not throw when unset: the caller receives the empty
    // pointer.
    Core::Ptr<Tarsel::ITarselServices> GetServices() override { return Services; }
    // The processing parameters; empty unless a test fills them.
    Tarsel::PipelineConfiguration Parameters;
    Tarsel::PipelineConfiguration& GetParameters() override { return Parameters; }
    std::int32_t GetDataAccessMode() override { return DataAccessMode; }
    // The identity-provider document; without one the program's answer "Not implemented!".
    std::optional<std::string> IdentityProvidersJson;
    Core::Ptr<Data::Interfaces::IJsonDocument> GetIdentityProvidersJson() override {
        // Asks whether a value was set, not whether it has text: an empty string counts as set and
        // goes on to the parser. The message differs from that of NotImplemented() by its
        // exclamation mark, which matters to a test that compares it.
        if (!IdentityProvidersJson)
            throw std::runtime_error("Not implemented!");
        Core::Ptr<Data::Interfaces::IJsonDocument> document;
        // Text goes in as pointer and length, and the document comes back through the address of
        // the pointer. Each call builds a new document, so changes to one result do not reach the
        // next.
        Data_CreateJsonDocument1(IdentityProvidersJson->data(), IdentityProvidersJson->size(), true,
                                 document.GetAddressOf(), nullptr);
        return document;
    }
    std::string GetUserId() override { return UserId; }
    std::int32_t GetReservedValue() override { return 0; }
    std::string GetReservedText() override { return {}; }
    std::int32_t GetReservedValue2() override { return 0; }
    std::int32_t GetReservedValue3() override { return 0; }
    std::int32_t GetProxyKind() override { return ProxyKind; }
    std::vector<Tarsel::LidarDataSource> GetLidarDataSources() override { NotImplemented(); }

private:
    Tarsel::CommandLineContext m_commandLine;
    int m_uniqueNames = 0;
};

} // namespace TarselTests
