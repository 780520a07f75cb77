#pragma once

#include <Outside/Odbc/Odbc.h>

#include <memory>

namespace nanodbc::detail {

// A connection of the driver manager, opened from the connection string.
std::shared_ptr<connection_source> open_driver_connection(const string& connection_string, long timeout);

} // namespace nanodbc::detail
