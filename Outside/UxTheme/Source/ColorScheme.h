#pragma once

#include <optional>
#include <string_view>

namespace Outside::UxTheme {

// The portal's "color-scheme": true for "prefer dark", false for "prefer light", nothing for
// "no preference" or when no portal answers on the session bus within a second.
std::optional<bool> PortalPrefersDark();
// GTK_THEME ("Name" or "Name:variant") when set, else settings.ini of GTK 4, then GTK 3.
std::optional<bool> GtkPrefersDark();
// The settings.ini text's answer, nothing when it says nothing about dark themes.
std::optional<bool> SettingsPreferDark(std::string_view text);
// The portal first, then GTK; light when neither says.
bool DesktopPrefersDark();
// Watches the portal of the session bus that DBUS_SESSION_BUS_ADDRESS names for changes of
// "color-scheme" ("SettingChanged"), calling `changed` on a thread of its own at each; a
// watch of another bus before is ended. Nothing is watched without a session bus; GTK's
// settings are read only when asked.
void WatchPortal(void (*changed)());

} // namespace Outside::UxTheme
