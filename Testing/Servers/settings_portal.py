#!/usr/bin/python3
"""A desktop settings portal on a session bus, for tests of colour-scheme readers.

Serves org.freedesktop.portal.Settings on org.freedesktop.portal.Desktop. The answer to
("org.freedesktop.appearance", "color-scheme") is the number in the file given as the first
argument, read at every call; "none" in the file answers "not found". With --read-only the
portal is an old one: "ReadOne" is unknown and "Read" wraps the value twice. A new number
written to the file is announced with "SettingChanged" within 50 ms.
Prints "ready" once the name is owned.
"""

import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
  </interface>
</node>
"""

value_file = sys.argv[1]
read_only = "--read-only" in sys.argv[2:]


def handle(connection, sender, path, interface, method, parameters, invocation):
    namespace, key = parameters.unpack()
    if method == "ReadOne" and read_only:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", "No such method")
        return
    with open(value_file) as f:
        text = f.read().strip()
    if (namespace, key) != ("org.freedesktop.appearance", "color-scheme") or text == "none":
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return
    value = GLib.Variant("u", int(text))
    if method == "Read":
        value = GLib.Variant("v", value)
    invocation.return_value(GLib.Variant("(v)", (value,)))


def current():
    with open(value_file) as f:
        return f.read().strip()


last = None


def announce(connection):
    global last
    text = current()
    if text != "none" and not text.isdigit():
        return True  # caught between the file's truncation and its new number
    if last is not None and text != last and text != "none":
        connection.emit_signal(None, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                               "SettingChanged",
                               GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                      GLib.Variant("u", int(text)))))
    last = text
    return True


def acquired(connection, name):
    announce(connection)
    GLib.timeout_add(50, announce, connection)
    print("ready", flush=True)


def bus_acquired(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object("/org/freedesktop/portal/desktop", info, handle, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 bus_acquired, acquired, lambda *a: sys.exit(1))
GLib.MainLoop().run()
