#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Structures/Uuid.h>
#include <Platform/Interfaces/IAppLogger.h>
#include <Platform/Interfaces/IConsole.h>
#include <Tarsel/ITarselServices.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Platform::Interfaces {
struct IInstance;
} // namespace Platform::Interfaces

namespace Tarsel {

struct ITarselDatabase;
struct PipelineConfiguration;
struct LidarDataSource;

// The command-line context a module instance hands to the modules it runs.
struct CommandLineContext {
    std::unordered_map<std::string, std::string> Arguments;
    Core::Ptr<Platform::Interfaces::IConsole> Console;
};

// The application context: what the running program knows, handed to every component and
// module. Folder texts end with a separator. The slots keep their order.
struct ZR_INTERFACE IModuleInstance : Core::IObject {
    virtual std::string GetSystemPath() = 0;                                         // 1
    virtual std::string GetApplicationPath() = 0;                                    // 2
    virtual std::string GetSqlPath() = 0;                                            // 3
    virtual std::string GetModulePath() = 0;                                         // 4
    virtual std::string GetLogPath() = 0;                                            // 5
    virtual std::string GetLogFile() = 0;                                            // 6
    virtual std::string GetDataPath() = 0;                                           // 7
    virtual std::string GetRasterPath() = 0;                                         // 8
    virtual std::string GetShapePath() = 0;                                          // 9
    virtual std::string GetFileStoragePath() = 0;                                    // 10
    virtual std::string GetLidarMetadataPath() = 0;                                  // 11
    virtual std::string GetTempPath() = 0;                                           // 12
    virtual std::string GetApplicationName() = 0;                                    // 13
    virtual std::string GetSecurityPackage() = 0;                                    // 14
    virtual std::string NewUniqueName() = 0;                                         // 15
    virtual std::int32_t GetDeploymentTier() = 0;                                    // 16
    virtual bool IsBasicAuthentication() = 0;                                        // 17
    virtual bool IsNegotiateAuthentication() = 0;                                    // 18
    virtual bool GetReservedFlag() = 0;                                              // 19
    virtual Data::Structures::_UUID GetSecondInstanceId() = 0;                       // 20
    virtual std::optional<Data::Structures::_UUID> GetOptionalId() = 0;              // 21
    virtual Data::Structures::_UUID GetInstanceId() = 0;                             // 22
    virtual std::string GetDatabaseConnectionString() = 0;                           // 23
    virtual Core::Ptr<Platform::Interfaces::IConsole> GetHostConsole() = 0;          // 24
    virtual CommandLineContext& GetCommandLine() = 0;                                // 25
    virtual Core::Ptr<Platform::Interfaces::IAppLogger> GetLogger() = 0;             // 26
    virtual Core::Ptr<Platform::Interfaces::IInstance> GetApplicationInstance() = 0; // 27
    virtual void SetProgressMessage(const std::string& message) = 0;                 // 28
    virtual Core::Ptr<ZR::Interfaces::ICrs> GetCrs() = 0;                            // 29
    virtual std::string Unzip(const std::string& archivePath) = 0;                   // 30
    virtual Core::Ptr<ITarselDatabase> GetDatabase() = 0;                            // 31
    virtual Core::Ptr<ITarselServices> GetServices() = 0;                            // 32
    virtual PipelineConfiguration& GetParameters() = 0;                              // 33
    // 1: the product folders and the database are read directly; any other value: through
    // the server.
    virtual std::int32_t GetDataAccessMode() = 0;                                      // 34
    virtual Core::Ptr<Data::Interfaces::IJsonDocument> GetIdentityProvidersJson() = 0; // 35
    virtual std::string GetUserId() = 0;                                               // 36
    virtual std::int32_t GetReservedValue() = 0;                                       // 37
    virtual std::string GetReservedText() = 0;                                         // 38
    virtual std::int32_t GetReservedValue2() = 0;                                      // 39
    virtual std::int32_t GetReservedValue3() = 0;                                      // 40
    virtual std::vector<LidarDataSource> GetLidarDataSources() = 0;                    // 41
    // The proxy kind of new HTTP sessions: 0 none, 1 the system's proxy, 2 a named proxy.
    virtual std::int32_t GetProxyKind() = 0; // 42
};

} // namespace Tarsel
