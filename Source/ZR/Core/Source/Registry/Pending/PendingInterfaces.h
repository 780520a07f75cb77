#pragma once

// Interfaces of subsystems that are not built yet, declared only so far as the interface
// registry needs them: the class and its bases, no operations. A run-time type-checked
// cast finds the real class by its name, so an object of a later library that implements
// the full interface is recognised. Each subsystem replaces its lines here with an
// include of its real header when it is built.

#include <Core/IObject.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Interfaces/IConsole.h>
#include <Platform/Interfaces/IObjectStorage.h>
#include <ZR/Interfaces/Ext/IDataProcessor.h>
#include <ZR/Interfaces/ISpatioTemporalDatabase.h>
#include <ZR/Interfaces/ITaskScheduler.h>
#include <ZR/Interfaces/IWorkspaceManager.h>

namespace Core {
struct ZR_INTERFACE IDispatch : IObject {};
struct ZR_INTERFACE IDispatcher : IObject {};
} // namespace Core

namespace Platform::Interfaces {
struct ZR_INTERFACE ICliApp : Core::IObject {};
struct ZR_INTERFACE IConsole2 : IConsole {};
struct ZR_INTERFACE IInputResult : Core::IObject {};
struct ZR_INTERFACE IInstance : Core::IObject {};
struct ZR_INTERFACE IIpc : Core::IObject {};
struct ZR_INTERFACE ILibraryLoader : Core::IObject {};
struct ZR_INTERFACE INamedEvent : Core::IObject {};
struct ZR_INTERFACE INamedMutex : Core::IObject {};
struct ZR_INTERFACE IProcessInstance : Core::IObject {};
} // namespace Platform::Interfaces

namespace ZR::Interfaces {
struct ZR_INTERFACE IConnection : Core::IObject {};
struct ZR_INTERFACE IConnection1 : IConnection {};
struct ZR_INTERFACE IConnection2 : IConnection1 {};
struct ZR_INTERFACE IDatabase : Core::IObject {};
struct ZR_INTERFACE IDatabaseConnectionInfo : Core::IObject {};
struct ZR_INTERFACE IDatabaseObject : Core::IObject {};
struct ZR_INTERFACE IDataSourceMetadata : Core::IObject {};
struct ZR_INTERFACE IExpressionSolver : Core::IObject {};
struct ZR_INTERFACE IImageMosaic : Core::IObject {};
struct ZR_INTERFACE IIndicatorDatabase : Core::IObject {};
struct ZR_INTERFACE ILasContainer : Core::IObject {};
struct ZR_INTERFACE ILasObject : Core::IObject {};
struct ZR_INTERFACE IMapService : Core::IObject {};
struct ZR_INTERFACE INetCdf : Core::IObject {};
struct ZR_INTERFACE INetCdfContainer : Core::IObject {};
struct ZR_INTERFACE IOgcMapService : Core::IObject {};
struct ZR_INTERFACE IPathInfo : Core::IObject {};
struct ZR_INTERFACE IQuestionnairesDatabase : Core::IObject {};
struct ZR_INTERFACE IQuestionnairesDatabase1 : IQuestionnairesDatabase {};
struct ZR_INTERFACE IRasterLayer : Core::IObject {};
struct ZR_INTERFACE IRasterObject : Core::IObject {};
struct ZR_INTERFACE ISafe : Core::IObject {};
struct ZR_INTERFACE ISafeContainer : Core::IObject {};
struct ZR_INTERFACE ISentinel5Container : Core::IObject {};
struct ZR_INTERFACE ISerializeConfig : Core::IObject {};
struct ZR_INTERFACE IStorage : Core::IObject {};
struct ZR_INTERFACE IStorageServices : Core::IObject {};
struct ZR_INTERFACE IStorageServices1 : IStorageServices {};
struct ZR_INTERFACE IStorageServices2 : IStorageServices1 {};
struct ZR_INTERFACE ITileRequest : Core::IObject {};
struct ZR_INTERFACE ITileResponse : Core::IObject {};
struct ZR_INTERFACE ITileResponse1 : ITileResponse {};
struct ZR_INTERFACE IWorkspaceDataset : IWorkspaceObject {};
struct ZR_INTERFACE IWorkspaceManager1 : IWorkspaceManager {};
struct ZR_INTERFACE IWorkspaceManager2 : IWorkspaceManager1 {};
struct ZR_INTERFACE IWorkspaceRootServices : Core::IObject {};
struct ZR_INTERFACE IWorkspaceServices : Core::IObject {};
} // namespace ZR::Interfaces

namespace ZR::Interfaces::Ext {
struct ZR_INTERFACE IDataMonitor : Core::IObject {};
struct ZR_INTERFACE IDataSchemas : Core::IObject {};
struct ZR_INTERFACE IHttpProcessor : Core::IObject {};
struct ZR_INTERFACE ISpatioTemporalReplicator : Core::IObject {};
struct ZR_INTERFACE IWorkspaceDataProcessor : Core::IObject {};
} // namespace ZR::Interfaces::Ext

namespace ZR::Interfaces::H5 {
struct ZR_INTERFACE IDataset : Core::IObject {};
struct ZR_INTERFACE IFile : Core::IObject {};
struct ZR_INTERFACE IHandle : Core::IObject {};
struct ZR_INTERFACE INode : Core::IObject {};
} // namespace ZR::Interfaces::H5

namespace Pixmill {
struct ZR_INTERFACE IData : Core::IObject {};
struct ZR_INTERFACE ITransform2 : ITransform {};
} // namespace Pixmill
