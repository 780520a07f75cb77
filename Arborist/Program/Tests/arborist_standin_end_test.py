#!/usr/bin/env python3
"""scripts/arborist-standin ended by a signal, as a desktop's session end or `kill` ends it: the
script stops everything it started (the program, the Tarsel stand-in, PostgreSQL, the private
bus and keyring), removes its folder and session description, and ends by that signal. Each
case signals the script at one moment: while its servers start, or while the program runs.

    arborist_standin_end_test.py BUILD_FOLDER
"""
import glob
import json
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from arborist_standin_test import SOURCE, program_environment, start_desktop, wait_for

# (signal, when it is sent)
CASES = [
    (signal.SIGTERM, "starting"),
    (signal.SIGTERM, "running"),
    (signal.SIGHUP, "running"),
]
MARK = "ZR_STANDIN_END_TEST"


def marked_processes(token):
    """The processes, with their names, whose environment holds the run's mark: everything the
    script started, however it was started (forked daemons and the server's own children too)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if ("%s=%s" % (MARK, token)).encode() not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/comm" % entry) as f:
                found[int(entry)] = f.read().strip()
        except OSError:
            pass
    return found


def database_folders(temporary):
    """The PostgreSQL folders the script's state files name now."""
    found = set()
    for state in glob.glob(os.path.join(temporary, "arborist-standin-*", "postgres.state")):
        try:
            with open(state) as f:
                found.update(line[len("FOLDER="):].strip() for line in f if line.startswith("FOLDER="))
        except OSError:
            pass
    return found


def database_servers(folders):
    """The processes of the PostgreSQL servers of these folders (a server writes its title over
    its environment, so these go by their command lines)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().decode(errors="replace")
        except OSError:
            continue
        if any(folder and folder in command for folder in folders):
            found[int(entry)] = "postgres"
    return found


def run_case(build, environment, folder, number, moment):
    failures = []
    name = "%s %s" % (signal.Signals(number).name, moment)
    token = secrets.token_hex(8)
    # Short paths: the program's channel lies in the script's folder, within a socket path's length.
    temporary = tempfile.mkdtemp(prefix="se-", dir="/tmp")
    runtime = os.path.join(temporary, "run")
    os.makedirs(runtime, mode=0o700)
    environment = dict(environment, TMPDIR=temporary, XDG_RUNTIME_DIR=runtime, **{MARK: token})
    session_file = os.path.join(runtime, "arborist-standin", "session.json")
    with open(os.path.join(folder, "output-%s.txt" % token), "w+") as output:
        databases = set()
        script = subprocess.Popen([os.path.join(SOURCE, "scripts", "arborist-standin"), "--no-build", build],
                                  env=environment, stdout=output, stderr=subprocess.STDOUT)
        try:
            if moment == "starting":
                # The database is up and being filled: the script has more to start.
                ready = wait_for(lambda: databases.update(database_folders(temporary)) or databases, 120)
            else:
                ready = wait_for(lambda: os.path.exists(session_file) and json.load(open(session_file)) and
                                 "arborist" in marked_processes(token).values() and
                                 subprocess.run(["xdotool", "search", "--name", "Brambor for power systems"],
                                                env=environment, capture_output=True, text=True).stdout, 240)
            if not ready:
                output.seek(0)
                return ["%s: the run never reached that moment: %s" % (name, output.read()[-2000:])]
            databases.update(database_folders(temporary))
            running = {**marked_processes(token), **database_servers(databases)}
            script.send_signal(number)
            end = time.monotonic() + 90
            while script.poll() is None and time.monotonic() < end:
                databases.update(database_folders(temporary))
                time.sleep(0.05)
            if script.poll() is None:
                failures.append("%s: the script did not end within 90 s" % name)
            if script.returncode is not None and script.returncode != -number:
                failures.append("%s: the script ended with %d, not by its signal" % (name, script.returncode))
            databases.update(database_folders(temporary))
            wait_for(lambda: not marked_processes(token) and not database_servers(databases), 10)
            left = {**marked_processes(token), **database_servers(databases)}
            if left:
                failures.append("%s: left running %s (of %s)" % (name, sorted(left.values()), sorted(running.values())))
            if sorted(os.listdir(temporary)) != ["run"]:
                failures.append("%s: left in its temporary folder %s" % (name, os.listdir(temporary)))
            if os.path.exists(session_file):
                failures.append("%s: the session description outlived its run" % name)
        finally:
            if script.poll() is None:
                script.kill()
                script.wait()
            for pid in {**marked_processes(token), **database_servers(databases)}:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            shutil.rmtree(temporary, ignore_errors=True)
    return failures


def main(build):
    failures = []
    with tempfile.TemporaryDirectory(prefix="standin-end-test-") as folder:
        environment = program_environment("")
        del environment["XDG_RUNTIME_DIR"]
        xvfb, manager, failure = start_desktop(folder, "1400x800x24", environment)
        if failure:
            return [failure]
        try:
            for number, moment in CASES:
                failures += run_case(build, environment, folder, number, moment)
        finally:
            manager.terminate()
            manager.wait()
            xvfb.terminate()
            xvfb.wait()
    return failures


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: arborist_standin_end_test.py BUILD_FOLDER")
    found = main(os.path.abspath(sys.argv[1]))
    for failure in found:
        print("FAILED: " + failure)
    sys.exit(1 if found else 0)
