#pragma once

#include <ZR/Interfaces/IConnection.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>

namespace ZR::Database::impl {

// Keeps a connection connected for as long as it lives: connects it when needed,
// waiting alertably for the connect ("Failed to connect to the database!" when it
// stays disconnected), and disconnects on destruction what it connected.
class ConnectionContextImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    explicit ConnectionContextImpl(Core::Ptr<ZR::Interfaces::IConnection> connection);

    const Core::Ptr<ZR::Interfaces::IConnection>& GetConnection() const noexcept { return m_connection; }

private:
    ~ConnectionContextImpl() override;

    Core::Ptr<ZR::Interfaces::IConnection> m_connection;
    bool m_connectedHere = false;
};

} // namespace ZR::Database::impl
