/*
 * Runs a Python script that starts a D-Bus daemon and a keyring daemon in a fresh folder under
 * /tmp, then takes the bus address and process id from its first two output lines. Start keeps
 * folder, address and id in fields and puts the address in the process environment, where child
 * programs such as the one SecretTool runs inherit it. Stop works from the same fields and has to
 * be called explicitly.
 */
#pragma once

// A private session bus with an unlocked keyring: the Secret Service of a suite. Start sets
// DBUS_SESSION_BUS_ADDRESS once the login collection answers; Stop ends the bus and removes
// the keyring's folder.

#include <ZrTesting/RunCommand.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace ZrTesting {

class SessionKeyring {
public:
    // False when no bus with a keyring could be started.
    bool Start() {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array,
        // not a pointer to a literal.
        char pattern[] = "/tmp/zr-keyring-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return false;
        m_home = pattern;
        // RunPython returns only when every copy of the script's output pipe is closed. The
        // daemons outlive the script, so they write to daemons.log; one that kept the pipe would
        // block this call.
        const auto started = ZrTesting::RunPython(R"(
import os, subprocess, sys, time
home = sys.argv[1]
log = open(os.path.join(home, "daemons.log"), "w")
with open(os.path.join(home, "addr"), "w+") as addr, open(os.path.join(home, "pid"), "w+") as pid:
    subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=%d" % addr.fileno(),
                    "--print-pid=%d" % pid.fileno()], pass_fds=(addr.fileno(), pid.fileno()),
                   stdin=subprocess.DEVNULL, stdout=log, stderr=log, check=True)
    addr.seek(0)
    pid.seek(0)
    address = addr.read().strip()
    number = pid.read().strip()
env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home, DBUS_SESSION_BUS_ADDRESS=address)
subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"test", env=env,
               stdout=log, stderr=log, timeout=30, check=True)
# Until the daemon owns its name, a call to the name would start a second daemon through the
# bus, one with a locked keyring whose prompter nobody answers: the name is asked of the bus.
for attempt in range(200):
    owner = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.freedesktop.secrets"],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if owner.returncode == 0 and "boolean true" in owner.stdout:
        break
    time.sleep(0.05)
# The daemon answers before its login collection exists and unlocked; writes before then fail.
for attempt in range(200):
    probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                            "/org/freedesktop/secrets/collection/login", "org.freedesktop.DBus.Properties.Get",
                            "string:org.freedesktop.Secret.Collection", "string:Locked"],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if probe.returncode == 0 and "boolean false" in probe.stdout:
        break
    time.sleep(0.05)
print(address)
print(number)
)",
                                                  {m_home});
        // For "addr\n1234\n" the newline is at 4: the address is characters 0 to 3 and atoi reads
        // from 5, stopping at the next newline.
        const auto newline = started.output.find('\n');
        if (started.status != 0 || newline == std::string::npos)
            return false;
        m_address = started.output.substr(0, newline);
        m_pid = std::atoi(started.output.c_str() + newline + 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        return true;
    }

    // Can be called twice, or after a failed Start, whose folder it still removes. The guard
    // matters because kill with pid 0 would signal the test's own process group.
    void Stop() {
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
        m_pid = 0;
        m_address.clear();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!m_home.empty()) {
            std::error_code ignored;
            // The daemons may still be ending, so a failed removal is ignored rather than thrown.
            std::filesystem::remove_all(m_home, ignored);
        }
        m_home.clear();
    }

    bool IsRunning() const { return !m_address.empty(); }

    // secret-tool's answer for the arguments.
    static std::string SecretTool(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"secret-tool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Error messages are part of the answer, and the exit status is dropped.
        return ZrTesting::RunCommand(command, true).output;
    }

private:
    std::string m_home;
    std::string m_address;
    pid_t m_pid = 0;
};

} // namespace ZrTesting
