#pragma once

#include "PropertyModel.h"

#include <Data/Interfaces/ISecureString.h>
#include <Platform/Http/Url.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/INetCdfContainer.h>

#include <string>
#include <tuple>

// Resolvers of objects kept in files or behind services: survey databases,
// workspaces, spatio-temporal databases, satellite-product containers and SQLite
// databases.
namespace ZR::Api::Extensions::Internal {

bool ResolveQuestionnairesDatabaseProperty(Data::Properties& properties, const std::string& key,
                                           const Data::Variant& value, const ResolvePropertiesOptions& options);
bool ResolveIndicatorDatabaseProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                      const ResolvePropertiesOptions& options);
bool ResolveWorkspaceManagerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                     const ResolvePropertiesOptions& options);
bool ResolveWorkspaceDataSourceProperty(Data::Properties& properties, const std::string& key,
                                        const Data::Variant& value, const ResolvePropertiesOptions& options);

bool ResolveSpatioTemporalDatabaseProperty(Data::Properties& properties, const std::string& key,
                                           const Data::Variant& value, const ResolvePropertiesOptions& options);
void OpenRemoteSpatioTemporalDatabaseFromUrl(Data::Properties& properties, const std::string& key,
                                             const Platform::Network::Url& url,
                                             const Core::Ptr<Data::Interfaces::ISecureString>& apiKey);

// SQLite databases from files only.
bool ResolveDatabaseProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                             const ResolvePropertiesOptions& options);
Core::Ptr<ZR::Interfaces::IDatabase> OpenSqliteDatabase(const std::string& name, const std::string& path,
                                                        bool readOnly);

bool ResolveSafeContainerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                  const ResolvePropertiesOptions& options);
bool ResolveNetCdfContainerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                    const ResolvePropertiesOptions& options);
bool ResolveSentinel5ContainerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                       const ResolvePropertiesOptions& options);
bool AddNetCdfFile(ZR::Interfaces::INetCdfContainer& container, const std::string& path);

} // namespace ZR::Api::Extensions::Internal
