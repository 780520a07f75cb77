/*
 * Settles dark or light by asking one source after another, each answering an optional: an empty
 * one means "no opinion" and hands the question on, while false is a real answer that stops the
 * search. Reads open a short-lived bus connection and block the caller. Apart from that, the
 * process keeps at most one watch, a connection with a thread of its own, which reports that the
 * portal's scheme changed but not what it changed to, so the receiver has to read again.
 */
#include "ColorScheme.h"

#include <Core/StringFunctions.h>
#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace Outside::UxTheme {

namespace {

// Limits each method call, not the opening of the connection; a portal read makes up to two calls,
// so it can wait about two seconds.
constexpr int PortalTimeoutMs = 1000;

// Folds ASCII capitals only, whatever the locale: "Adwaita-Dark" matches, while plain "dark" is
// shorter than the suffix and does not.
bool EndsWithDark(std::string_view name) {
    constexpr std::string_view suffix = "-dark";
    if (name.size() < suffix.size())
        return false;
    name.remove_prefix(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// The value inside any number of variant wrappers ("Read" wraps it twice).
GVariant* Unwrap(GVariant* value) {
    // Takes over the caller's reference and hands one back. Each inner value comes with its own
    // reference, so the wrapper can be released first.
    while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    return value;
}

// Empty both when the call fails and when the portal states no preference; the caller treats the
// two alike.
std::optional<bool> ReadSetting(GDBusConnection* connection, const char* method) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", method, g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, PortalTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // The child holds a reference of its own, so it outlives the reply released next.
    GVariant* value = Unwrap(g_variant_get_child_value(reply, 0));
    g_variant_unref(reply);
    std::optional<bool> dark;
    // 1 is dark and 2 is light; 0 or any other number leaves the answer empty, so that GTK's
    // settings decide.
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        const guint32 scheme = g_variant_get_uint32(value);
        if (scheme == 1)
            dark = true;
        else if (scheme == 2)
            dark = false;
    }
    if (value != nullptr)
        g_variant_unref(value);
    return dark;
}

// A file that cannot be opened counts the same as one that has neither key.
std::optional<bool> SettingsFile(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return SettingsPreferDark(text.str());
}

// The bus connection of a watch and the thread that runs its main loop.
struct Watch {
    std::string Address;
    // Private to the watch, so signals arrive on its thread even in a program that runs no GLib
    // main loop.
    GMainContext* Context = nullptr;
    GMainLoop* Loop = nullptr;
    GDBusConnection* Connection = nullptr;
    guint Subscription = 0;
    // Called on the watch's thread. It must not call WatchPortal, which may hold the mutex while
    // it waits for this very thread to end.
    void (*Changed)() = nullptr;
    std::thread Thread;
};

// Held through the whole of WatchPortal, so two callers cannot both replace the watch.
std::mutex g_watchMutex;
Watch* g_watch = nullptr; // kept to the process's end: its thread may still run then

void SettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer data) {
    const gchar* nameSpace = nullptr;
    const gchar* key = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    // "&s" borrows the text from the parameters: nothing to free, and valid only during this call.
    g_variant_get_child(parameters, 0, "&s", &nameSpace);
    g_variant_get_child(parameters, 1, "&s", &key);
    if (std::strcmp(nameSpace, "org.freedesktop.appearance") == 0 && std::strcmp(key, "color-scheme") == 0)
        static_cast<Watch*>(data)->Changed();
}

// The order matters: the thread is joined before anything it uses is released, since a signal
// being handled still reads the watch.
void EndWatch(Watch* watch) {
    // Quit from inside the loop, which may not have started yet.
    GSource* quit = g_idle_source_new();
    // A direct quit before the loop runs would be lost, because running marks the loop as active
    // again, and the join would then never return. The idle source waits in the context until the
    // loop picks it up.
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        watch->Loop, nullptr);
    g_source_attach(quit, watch->Context);
    g_source_unref(quit);
    if (watch->Thread.joinable())
        watch->Thread.join();
    g_dbus_connection_signal_unsubscribe(watch->Connection, watch->Subscription);
    g_dbus_connection_close_sync(watch->Connection, nullptr, nullptr);
    g_object_unref(watch->Connection);
    g_main_loop_unref(watch->Loop);
    g_main_context_unref(watch->Context);
    delete watch;
}

} // namespace

// Repeating a call with the same bus address and callback changes nothing. A different pair
// replaces the watch, and a null callback or an unset address just ends it.
void WatchPortal(void (*changed)()) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string wanted = address != nullptr ? address : "";
    std::lock_guard lock(g_watchMutex);
    if (g_watch != nullptr && g_watch->Address == wanted && g_watch->Changed == changed)
        return;
    if (g_watch != nullptr) {
        EndWatch(g_watch);
        g_watch = nullptr;
    }
    if (wanted.empty() || changed == nullptr)
        return;
    auto* watch = new Watch;
    watch->Address = wanted;
    watch->Changed = changed;
    watch->Context = g_main_context_new();
    watch->Loop = g_main_loop_new(watch->Context, FALSE);
    // The signal is delivered in the context that is the thread's default when subscribing.
    g_main_context_push_thread_default(watch->Context);
    GError* error = nullptr;
    watch->Connection = g_dbus_connection_new_for_address_sync(
        wanted.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (watch->Connection != nullptr)
        watch->Subscription = g_dbus_connection_signal_subscribe(
            watch->Connection, nullptr, "org.freedesktop.portal.Settings", "SettingChanged",
            "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE, SettingChanged,
            watch, nullptr);
    // This thread never runs the context; the watch's own thread makes it its default below.
    g_main_context_pop_thread_default(watch->Context);
    if (watch->Connection != nullptr) {
        // The bus answers in order: once it has answered this, it holds the signal's match rule.
        GVariant* reply = g_dbus_connection_call_sync(
            watch->Connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
            nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, PortalTimeoutMs, nullptr, nullptr);
        if (reply != nullptr)
            g_variant_unref(reply);
    }
    // g_watch is still null here, so a later call tries to connect again.
    if (watch->Connection == nullptr) {
        g_clear_error(&error);
        g_main_loop_unref(watch->Loop);
        g_main_context_unref(watch->Context);
        delete watch;
        return;
    }
    // A bus that goes away ends the watch's messages, not the process.
    g_dbus_connection_set_exit_on_close(watch->Connection, FALSE);
    // The thread reads only the context and the loop, both set before it starts, so it need not
    // wait for the assignment to Thread.
    watch->Thread = std::thread([watch] {
        g_main_context_push_thread_default(watch->Context);
        g_main_loop_run(watch->Loop);
        g_main_context_pop_thread_default(watch->Context);
    });
    g_watch = watch;
}

std::optional<bool> PortalPrefersDark() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == 0)
        return std::nullopt;
    GError* error = nullptr;
    // A connection of its own: the process's shared session bus may belong to someone else.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    // Portals without "ReadOne" still answer "Read". The second call is also made when the first
    // succeeds but states no preference.
    std::optional<bool> dark = ReadSetting(connection, "ReadOne");
    if (!dark)
        dark = ReadSetting(connection, "Read");
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return dark;
}

// Within [Settings] the last entry of a key wins; keys under other headers, or before the first
// one, are ignored.
std::optional<bool> SettingsPreferDark(std::string_view text) {
    std::optional<bool> preferDark, themeDark;
    bool inSettings = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = Core::TrimView(text.substr(0, end), " \t\r");
        // Without a final newline the rest becomes empty, which ends the loop after this line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            inSettings = line == "[Settings]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSettings || equals == std::string_view::npos)
            continue;
        const std::string_view key = Core::TrimView(line.substr(0, equals), " \t\r");
        const std::string_view value = Core::TrimView(line.substr(equals + 1), " \t\r");
        // Any other value, such as "0", is false but still counts as an answer.
        if (key == "gtk-application-prefer-dark-theme")
            preferDark = value == "1" || value == "true" || value == "TRUE" || value == "True";
        else if (key == "gtk-theme-name")
            themeDark = EndsWithDark(value);
    }
    // Either key is enough for dark: a preference of 0 with the theme "Adwaita-dark" gives true.
    if (preferDark.value_or(false) || themeDark.value_or(false))
        return true;
    // A key was present but none asked for dark: a firm "light", unlike the empty answer below.
    if (preferDark || themeDark)
        return false;
    return std::nullopt;
}

std::optional<bool> GtkPrefersDark() {
    if (const char* theme = std::getenv("GTK_THEME"); theme != nullptr && *theme != 0) {
        const std::string_view value(theme);
        // A variant after the colon decides alone: "Adwaita:dark" is dark, "Adwaita-dark:light" is
        // not.
        const std::size_t colon = value.find(':');
        if (colon != std::string_view::npos)
            return value.substr(colon + 1) == "dark";
        return EndsWithDark(value);
    }
    std::string config;
    // A relative path is passed over, as if the variable were unset.
    if (const char* home = std::getenv("XDG_CONFIG_HOME"); home != nullptr && *home == '/')
        config = home;
    else if (const char* user = std::getenv("HOME"); user != nullptr && *user == '/')
        config = std::string(user) + "/.config";
    else
        return std::nullopt;
    // The first file with either key decides; the GTK 3 file is read only when the GTK 4 one gives
    // no answer.
    for (const char* folder : {"/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini"})
        if (std::optional<bool> dark = SettingsFile(config + folder))
            return dark;
    return std::nullopt;
}

// With no answer from any source the desktop counts as light.
bool DesktopPrefersDark() {
    if (std::optional<bool> dark = PortalPrefersDark())
        return *dark;
    return GtkPrefersDark().value_or(false);
}

} // namespace Outside::UxTheme
