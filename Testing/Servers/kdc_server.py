"""A throwaway MIT Kerberos KDC for the sign-in tests.

    kdc_server.py start STATE_FILE
    kdc_server.py stop STATE_FILE

"start" makes the realm TEST.LAN in a new temporary folder (a random master key), with the
principals alice (a random password, also in alice.keytab) and HTTP/localhost (in
http.keytab), starts krb5kdc -n on 127.0.0.1 and a free port (UDP and TCP) and writes
STATE_FILE (mode 0600), one "KEY=value" a line: KRB5_CONFIG, KRB5_KDC_PROFILE, REALM,
PORT, ALICE_PASSWORD, ALICE_KEYTAB, HTTP_KEYTAB, PID, FOLDER. Host names are taken as
they are (no DNS). "stop" ends the KDC the state file names and removes its folder and the
state file; stopping what is not running succeeds. Nothing is installed here:
scripts/install-deps installs krb5-kdc, krb5-admin-server and krb5-user.
"""
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

REALM = "TEST.LAN"
ATTEMPTS = 5
SBIN = "/usr/sbin"


def free_port():
    # Both UDP and TCP must be free on the port.
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                udp.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue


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
    pid = int(state.get("PID", "0") or "0")
    if pid > 0:
        try:
            os.kill(pid, signal.SIGTERM)
            for _ in range(100):
                os.kill(pid, 0)
                time.sleep(0.05)
            os.kill(pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        except ChildProcessError:
            pass
    folder = state.get("FOLDER", "")
    if folder.startswith(tempfile.gettempdir()) and os.path.isdir(folder):
        shutil.rmtree(folder, ignore_errors=True)
    os.remove(state_file)
    return 0


def write_configuration(folder, port):
    krb5_conf = os.path.join(folder, "krb5.conf")
    with open(krb5_conf, "w") as out:
        out.write("""[libdefaults]
    default_realm = {realm}
    dns_lookup_kdc = false
    dns_lookup_realm = false
    dns_canonicalize_hostname = false
    rdns = false
    forwardable = true
    ticket_lifetime = 10h
    udp_preference_limit = 1

[realms]
    {realm} = {{
        kdc = 127.0.0.1:{port}
    }}

[domain_realm]
    localhost = {realm}
    .localhost = {realm}
""".format(realm=REALM, port=port))
    kdc_conf = os.path.join(folder, "kdc.conf")
    with open(kdc_conf, "w") as out:
        out.write("""[kdcdefaults]
    kdc_listen = 127.0.0.1:{port}
    kdc_tcp_listen = 127.0.0.1:{port}

[realms]
    {realm} = {{
        database_name = {folder}/principal
        key_stash_file = {folder}/stash
        acl_file = {folder}/kadm5.acl
        max_life = 10h
        max_renewable_life = 7d
        supported_enctypes = aes256-cts-hmac-sha1-96:normal aes128-cts-hmac-sha1-96:normal
    }}

[logging]
    kdc = FILE:{folder}/kdc.log
""".format(realm=REALM, port=port, folder=folder))
    with open(os.path.join(folder, "kadm5.acl"), "w") as out:
        out.write("")
    return krb5_conf, kdc_conf


def run(command, environment, text_input=None):
    return subprocess.run(command, env=environment, input=text_input, check=True, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, universal_newlines=True)


def start(state_file):
    for tool in ("krb5kdc", "kdb5_util", "kadmin.local"):
        if not os.access(os.path.join(SBIN, tool), os.X_OK):
            print("MIT Kerberos KDC is not installed (run scripts/install-deps)", file=sys.stderr)
            return 1
    stop(state_file)
    folder = tempfile.mkdtemp(prefix="zr-kdc-")
    os.chmod(folder, 0o755)
    password = secrets.token_hex(16)
    for _ in range(ATTEMPTS):
        port = free_port()
        krb5_conf, kdc_conf = write_configuration(folder, port)
        environment = dict(os.environ, KRB5_CONFIG=krb5_conf, KRB5_KDC_PROFILE=kdc_conf)
        try:
            if not os.path.exists(os.path.join(folder, "principal")):
                run([os.path.join(SBIN, "kdb5_util"), "create", "-s", "-r", REALM, "-P", secrets.token_hex(16)],
                    environment)
                kadmin = [os.path.join(SBIN, "kadmin.local"), "-r", REALM, "-q"]
                run(kadmin + ["addprinc -pw %s alice" % password], environment)
                run(kadmin + ["ktadd -k %s/alice.keytab -norandkey alice" % folder], environment)
                run(kadmin + ["addprinc -randkey HTTP/localhost"], environment)
                run(kadmin + ["ktadd -k %s/http.keytab HTTP/localhost" % folder], environment)
                for keytab in ("alice.keytab", "http.keytab"):
                    os.chmod(os.path.join(folder, keytab), 0o644)
        except subprocess.CalledProcessError as error:
            sys.stderr.write(error.stderr or "")
            shutil.rmtree(folder, ignore_errors=True)
            return 1
        log = open(os.path.join(folder, "krb5kdc.out"), "w")
        kdc = subprocess.Popen([os.path.join(SBIN, "krb5kdc"), "-n", "-P", os.path.join(folder, "kdc.pid")],
                               env=environment, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True)
        # Ready once it answers on TCP.
        ready = False
        for _ in range(100):
            if kdc.poll() is not None:
                break
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                    ready = True
                    break
            except OSError:
                time.sleep(0.05)
        if ready:
            break
        if kdc.poll() is None:
            kdc.kill()
    else:
        with open(os.path.join(folder, "krb5kdc.out"), errors="replace") as source:
            sys.stderr.write(source.read())
        shutil.rmtree(folder, ignore_errors=True)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(state_file)), exist_ok=True)
    descriptor = os.open(state_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as out:
        out.write("KRB5_CONFIG={0}\nKRB5_KDC_PROFILE={1}\nREALM={2}\nPORT={3}\nALICE_PASSWORD={4}\n"
                  "ALICE_KEYTAB={5}/alice.keytab\nHTTP_KEYTAB={5}/http.keytab\nPID={6}\nFOLDER={5}\n".format(
                      krb5_conf, kdc_conf, REALM, port, password, folder, kdc.pid))
    print("KDC of {0} started on 127.0.0.1:{1} in {2}".format(REALM, port, folder))
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    return start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
