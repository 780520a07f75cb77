"""The local PostgreSQL 15 server with PostGIS that the database tests share.

    postgres_server.py start STATE_FILE
    postgres_server.py stop STATE_FILE
    postgres_server.py pause STATE_FILE
    postgres_server.py resume STATE_FILE

"start" makes a cluster in a new temporary folder, starts it on 127.0.0.1 and a free
port and writes STATE_FILE (mode 0600), one "KEY=value" a line: PGHOST, PGPORT, PGUSER,
PGPASSWORD, FOLDER. The superuser signs in with a random password (scram-sha-256);
the Unix socket stays inside the private folder. Under root the server runs as the
user "postgres" (it refuses root). "stop" stops the server the state file names and
removes its folder and the state file; stopping what is not running succeeds. "pause"
stops the server as an administrator would (fast: its sessions end) and keeps its folder;
"resume" starts it again on the same port, with the same data.
Nothing is installed here: scripts/install-deps installs postgresql-15 and
postgresql-15-postgis-3.
"""
import os
import pwd
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile

BIN = "/usr/lib/postgresql/15/bin"
SUPERUSER = "zerith"
OWNER = "postgres"
ATTEMPTS = 5


def as_owner(command):
    if os.geteuid() == 0:
        return ["runuser", "-u", OWNER, "--"] + command
    return command


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def read_state(path):
    state = {}
    with open(path) as source:
        for line in source:
            key, _, value = line.rstrip("\n").partition("=")
            state[key] = value
    return state


def stop(state_file):
    if not os.path.exists(state_file):
        return 0
    state = read_state(state_file)
    folder = state.get("FOLDER", "")
    data = os.path.join(folder, "data")
    if folder and os.path.isdir(data):
        subprocess.run(as_owner([os.path.join(BIN, "pg_ctl"), "-D", data, "-w", "-m", "fast", "stop"]),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if folder.startswith(tempfile.gettempdir()) or folder.startswith("/tmp/zr-postgres-"):
        shutil.rmtree(folder, ignore_errors=True)
    os.remove(state_file)
    return 0


def server_options(port, folder):
    return ("-c listen_addresses=127.0.0.1 -p {0} -k {1} -c fsync=off -c synchronous_commit=off "
            "-c full_page_writes=off -c max_connections=200 -c log_line_prefix=db=%d/").format(port, folder)


def pause(state_file):
    state = read_state(state_file)
    data = os.path.join(state["FOLDER"], "data")
    return subprocess.run(as_owner([os.path.join(BIN, "pg_ctl"), "-D", data, "-w", "-m", "fast", "stop"]),
                          stdout=subprocess.DEVNULL).returncode


def resume(state_file):
    state = read_state(state_file)
    folder = state["FOLDER"]
    return subprocess.run(as_owner([os.path.join(BIN, "pg_ctl"), "-D", os.path.join(folder, "data"), "-w", "-t", "60",
                                    "-l", os.path.join(folder, "server.log"), "-o",
                                    server_options(state["PGPORT"], folder), "start"]),
                          stdout=subprocess.DEVNULL).returncode


def start(state_file):
    for tool in ("initdb", "pg_ctl", "postgres"):
        if not os.access(os.path.join(BIN, tool), os.X_OK):
            print("PostgreSQL 15 is not installed (run scripts/install-deps)", file=sys.stderr)
            return 1
    if not os.path.exists("/usr/share/postgresql/15/extension/postgis.control"):
        print("PostGIS 3 for PostgreSQL 15 is not installed (run scripts/install-deps)", file=sys.stderr)
        return 1
    # A server left behind by an interrupted run goes first.
    stop(state_file)
    # Run as root, the server's owner must reach its folder: a private TMPDIR (a benchmark's
    # folder inside a checkout under a 0700 directory) may not let it, /tmp always does.
    folder = tempfile.mkdtemp(prefix="zr-postgres-", dir="/tmp" if os.geteuid() == 0 else None)
    if os.geteuid() == 0:
        owner = pwd.getpwnam(OWNER)
        os.chown(folder, owner.pw_uid, owner.pw_gid)
    data = os.path.join(folder, "data")
    password = secrets.token_hex(16)
    password_file = os.path.join(folder, "password")
    with open(password_file, "w") as out:
        out.write(password + "\n")
    if os.geteuid() == 0:
        os.chown(password_file, owner.pw_uid, owner.pw_gid)
    os.chmod(password_file, 0o600)
    log = os.path.join(folder, "server.log")
    try:
        subprocess.run(as_owner([os.path.join(BIN, "initdb"), "-D", data, "-U", SUPERUSER, "--pwfile", password_file,
                                 "-A", "scram-sha-256", "-E", "UTF8", "--locale", "C", "--no-sync"]),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except subprocess.CalledProcessError as error:
        sys.stderr.write(error.stderr.decode(errors="replace"))
        shutil.rmtree(folder, ignore_errors=True)
        return 1
    os.remove(password_file)
    # Each log line starts with "db=<database>/", so a test reads only its own database's lines.
    # The port is free when probed; another program may take it before the server
    # binds it, so a refused start is tried again on a new port.
    for _ in range(ATTEMPTS):
        port = free_port()
        options = server_options(port, folder)
        started = subprocess.run(as_owner([os.path.join(BIN, "pg_ctl"), "-D", data, "-w", "-t", "60", "-l", log,
                                           "-o", options, "start"]),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if started.returncode == 0:
            break
    else:
        with open(log, errors="replace") as source:
            sys.stderr.write(source.read())
        shutil.rmtree(folder, ignore_errors=True)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(state_file)), exist_ok=True)
    descriptor = os.open(state_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as out:
        out.write("PGHOST=127.0.0.1\nPGPORT={0}\nPGUSER={1}\nPGPASSWORD={2}\nFOLDER={3}\n".format(
            port, SUPERUSER, password, folder))
    print("PostgreSQL started on 127.0.0.1:{0} in {1}".format(port, folder))
    return 0


def main():
    commands = {"start": start, "stop": stop, "pause": pause, "resume": resume}
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    return commands[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
