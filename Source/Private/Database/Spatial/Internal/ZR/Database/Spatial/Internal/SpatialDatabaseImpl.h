/*
 * Three database classes that differ from their bases in one step: NewConnection returns the
 * spatial connection of the same kind. Construction is inherited unchanged.
 */
#pragma once

#include <ZR/Database/Internal/OdbcDatabaseImpl.h>
#include <ZR/Database/Internal/PgDatabaseImpl.h>
#include <ZR/Database/Internal/RemoteDatabaseImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialConnectionImpl.h>

namespace ZR::Database::impl {

// The databases the spatial library's exports create: their connections are the
// spatial ones.
class SpatialPgDatabaseImpl final : public PgDatabaseImpl {
public:
    using PgDatabaseImpl::PgDatabaseImpl;

protected:
    // The return type stays the base connection, as the override requires; callers reach the
    // spatial operations through virtual calls.
    Core::Ptr<PgConnectionImpl> NewConnection() override;

private:
    // A private destructor keeps outside code from deleting the object directly or placing it on
    // the stack.
    ~SpatialPgDatabaseImpl() override = default;
};

class SpatialOdbcDatabaseImpl final : public OdbcDatabaseImpl {
public:
    using OdbcDatabaseImpl::OdbcDatabaseImpl;

protected:
    Core::Ptr<OdbcConnectionImpl> NewConnection() override;

private:
    ~SpatialOdbcDatabaseImpl() override = default;
};

class SpatialRemoteDatabaseImpl final : public RemoteDatabaseImpl {
public:
    using RemoteDatabaseImpl::RemoteDatabaseImpl;

protected:
    Core::Ptr<RemoteConnectionImpl> NewConnection() override;

private:
    ~SpatialRemoteDatabaseImpl() override = default;
};

} // namespace ZR::Database::impl
