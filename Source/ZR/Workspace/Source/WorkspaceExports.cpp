/*
 * Opens a workspace in memory or from a file and hands it out as a manager object, through plain
 * exported functions. The calls that can fail run their checks and their work inside
 * Core::CallBoundary, with the caller's error slot. A file workspace has no secret until
 * ZRWorkspace_GenerateDefaultSecret is called on its manager, so that call belongs before work
 * with data sources that have values to seal.
 */
#include <ZR/Workspace/Exports.h>

#include "WorkspaceManagerImpl.h"
#include "WorkspaceSecret.h"
#include "WorkspaceStore.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>

#include <filesystem>
#include <stdexcept>
#include <string>

using ZR::Workspace::WorkspaceStore;
using ZR::Workspace::impl::WorkspaceManagerImpl;

ZR_EXPORT bool ZRWorkspace_CreateInMemory(const ::Data::Structures::_UUID* id, ZR::Interfaces::IWorkspaceManager** out,
                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(id);
        Core::CheckOutPointer(out);
        Core::MakeObject<WorkspaceManagerImpl>(WorkspaceStore::CreateInMemory(*id)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRWorkspace_CreateOnFilesystem(const ::Data::Structures::_UUID* id, const char* path, std::int32_t mode,
                                              ZR::Interfaces::IWorkspaceManager** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(id);
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        // Checked before the path is used: a mode such as 2 fails without a file being opened or
        // created.
        if (mode != ZRWorkspace_ModeRead && mode != ZRWorkspace_ModeReadWrite)
            throw std::runtime_error("Unknown workspace mode " + std::to_string(mode) +
                                     "! Use 0 to read a workspace or 1 to read and write it.");
        const std::filesystem::path file = std::filesystem::u8path(std::string(path));
        Core::MakeObject<WorkspaceManagerImpl>(WorkspaceStore::OpenFile(*id, file, mode == ZRWorkspace_ModeReadWrite))
            .MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRWorkspace_GenerateDefaultSecret(ZR::Interfaces::IWorkspaceManager* manager, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(manager);
        // Only the implementation class can take a secret. The cast comes before the secret is
        // fetched, so a manager of another class fails without an installation secret being
        // created for it.
        auto* workspace = dynamic_cast<WorkspaceManagerImpl*>(manager);
        if (workspace == nullptr)
            Core::detail::ThrowCast(Core::TypeName<ZR::Interfaces::IWorkspaceManager>(),
                                    " Implementation: ", Core::TypeName<WorkspaceManagerImpl>());
        workspace->InstallDefaultSecret(ZR::Workspace::LoadOrCreateInstallationSecret());
        return true;
    });
}

ZR_EXPORT void ZRWorkspace_SetLogger(void*) {}
