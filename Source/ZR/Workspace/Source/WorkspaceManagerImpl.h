/*
 * Declares the workspace manager handed to callers, a thin layer over one shared WorkspaceStore.
 * It holds no state of its own besides that pointer, so write mode and secret belong to the store
 * and affect the data sources created from it too.
 */
#pragma once

#include "WorkspaceSecret.h"
#include "WorkspaceStore.h"

#include <ZR/Interfaces/IWorkspaceManager.h>

#include <Core/ObjectImpl.h>

#include <memory>

namespace ZR::Workspace::impl {

class WorkspaceManagerImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IWorkspaceManager> {
public:
    explicit WorkspaceManagerImpl(std::shared_ptr<WorkspaceStore> store) : m_store(std::move(store)) {}

    bool GetName(::Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    bool GetFolder(::Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    bool CreateDataSource(const ::Data::Structures::_UUID* id, const char* name, std::int32_t type,
                          ::Data::Interfaces::IProperties* properties, ZR::Interfaces::IWorkspaceDataSource** out,
                          Core::IErrorCode** error) override;
    bool GetDataSource(const ::Data::Structures::_UUID* id, ZR::Interfaces::IWorkspaceDataSource** out,
                       Core::IErrorCode** error) override;
    void SetImmediateWrite(bool immediateWrite) override;

    // Not part of the interface: callers that hold only an IWorkspaceManager must cast to this
    // class to reach it.
    void InstallDefaultSecret(WorkspaceSecret secret);

private:
    std::shared_ptr<WorkspaceStore> m_store;
};

} // namespace ZR::Workspace::impl
