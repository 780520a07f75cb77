#pragma once

// The texts of the main window's tool commands, computed without a window.

#include <chrono>
#include <string>

namespace Arb {

// "zajem_<year>-<month>-<day>_<hour>-<minute>-<second>.png" of the UTC time, no leading zeros.
std::string CaptureFileName(std::chrono::system_clock::time_point time);

// The service pages of a service address: its last path segment "api" becomes "docs"; any other
// address is kept.
std::string ServicePagesUrl(const std::string& serviceUrl);

// Whether an address may go to the desktop: https to a host, or http to this machine
// (127.0.0.1, localhost, [::1]) without user information. The host is cut as the network
// library cuts it: an IP literal followed by anything but a port names none.
bool IsOpenableAddress(const std::string& address);

} // namespace Arb
