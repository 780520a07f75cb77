#pragma once

// Interfaces of subsystems that are not built yet, declared only so far as the interface
// registry needs them: the class and its bases, no operations. A run-time type-checked
// cast finds the real class by its name, so an object of a later library that implements
// the full interface is recognised. Each subsystem replaces its lines here with an
// include of its real header when it is built.

#include <Core/IObject.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Interfaces/ICliApp.h>
#include <Platform/Interfaces/IConsole.h>
#include <Platform/Interfaces/IConsole2.h>
#include <Platform/Interfaces/IObjectStorage.h>
#include <ZR/Interfaces/Ext/IDataMonitor.h>
#include <ZR/Interfaces/Ext/IDataProcessor.h>
#include <ZR/Interfaces/Ext/IHttpProcessor.h>
#include <ZR/Interfaces/Ext/ISpatioTemporalReplicator.h>
#include <ZR/Interfaces/Ext/IWorkspaceDataProcessor.h>
#include <ZR/Interfaces/H5/IDataset.h>
#include <ZR/Interfaces/H5/IFile.h>
#include <ZR/Interfaces/H5/INode.h>
#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDataSourceMetadata.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IDatabaseConnectionInfo.h>
#include <ZR/Interfaces/IDatabaseObject.h>
#include <ZR/Interfaces/IExpressionSolver.h>
#include <ZR/Interfaces/IImageMosaic.h>
#include <ZR/Interfaces/IIndicatorDatabase.h>
#include <ZR/Interfaces/ILasContainer.h>
#include <ZR/Interfaces/ILasObject.h>
#include <ZR/Interfaces/IMapService.h>
#include <ZR/Interfaces/INetCdf.h>
#include <ZR/Interfaces/INetCdfContainer.h>
#include <ZR/Interfaces/IQuestionnairesDatabase.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Interfaces/ISafe.h>
#include <ZR/Interfaces/ISafeContainer.h>
#include <ZR/Interfaces/ISentinel5Container.h>
#include <ZR/Interfaces/ISpatioTemporalDatabase.h>
#include <ZR/Interfaces/IStorage.h>
#include <ZR/Interfaces/IStorageServices.h>
#include <ZR/Interfaces/ITaskScheduler.h>
#include <ZR/Interfaces/ITileRequest.h>
#include <ZR/Interfaces/IWorkspaceManager.h>

namespace Core {
struct ZR_INTERFACE IDispatch : IObject {};
struct ZR_INTERFACE IDispatcher : IObject {};
} // namespace Core

namespace Platform::Interfaces {
struct ZR_INTERFACE IInstance : Core::IObject {};
struct ZR_INTERFACE IIpc : Core::IObject {};
struct ZR_INTERFACE ILibraryLoader : Core::IObject {};
struct ZR_INTERFACE INamedEvent : Core::IObject {};
struct ZR_INTERFACE INamedMutex : Core::IObject {};
struct ZR_INTERFACE IProcessInstance : Core::IObject {};
} // namespace Platform::Interfaces

namespace ZR::Interfaces {
struct ZR_INTERFACE ISerializeConfig : Core::IObject {};
struct ZR_INTERFACE IWorkspaceDataset : IWorkspaceObject {};
struct ZR_INTERFACE IWorkspaceManager1 : IWorkspaceManager {};
struct ZR_INTERFACE IWorkspaceManager2 : IWorkspaceManager1 {};
struct ZR_INTERFACE IWorkspaceRootServices : Core::IObject {};
struct ZR_INTERFACE IWorkspaceServices : Core::IObject {};
} // namespace ZR::Interfaces

namespace ZR::Interfaces::Ext {
struct ZR_INTERFACE IDataSchemas : Core::IObject {};
} // namespace ZR::Interfaces::Ext

namespace ZR::Interfaces::H5 {
struct ZR_INTERFACE IHandle : Core::IObject {};
} // namespace ZR::Interfaces::H5

namespace Pixmill {
struct ZR_INTERFACE IData : Core::IObject {};
struct ZR_INTERFACE ITransform2 : ITransform {};
} // namespace Pixmill
