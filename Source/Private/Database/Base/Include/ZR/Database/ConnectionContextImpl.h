#pragma once

#include <ZR/Interfaces/IConnection.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

namespace ZR::Database::impl {

// Keeps a connection connected while a refresh needs it: connects it when it is not
// connected (waiting, with posted functions running meanwhile) and disconnects, when
// it goes, only what it connected itself.
class ConnectionContextImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    explicit ConnectionContextImpl(Core::Ptr<ZR::Interfaces::IConnection> connection);

    ZR::Interfaces::IConnection* GetConnection() const noexcept { return m_connection.GetRaw(); }

private:
    ~ConnectionContextImpl() override;

    Core::Ptr<ZR::Interfaces::IConnection> m_connection;
    bool m_connectedHere = false;
};

} // namespace ZR::Database::impl
