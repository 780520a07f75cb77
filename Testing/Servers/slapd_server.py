"""A throwaway OpenLDAP slapd shaped like an Active Directory domain, for the directory tests.

    slapd_server.py start STATE_FILE [KDC_STATE_FILE] [--bare]
    slapd_server.py stop STATE_FILE

"start" makes dc=test,dc=lan in a new temporary folder: a test CA and a server certificate
for localhost and 127.0.0.1, a schema with the class user and the attributes of AD that the
tests read, a root DSE with defaultNamingContext, the memberOf overlay, the groups planners
and others, 1,500 users (alice with password "alicepw" and two fax numbers, bob, "x*(y)", user0004...) and the
service account cn=svc,ou=service,dc=test,dc=lan. As AD does it allows unauthenticated binds
(bind_anon_dn) and limits unpaged results to 1,000 entries. slapd listens on 127.0.0.1 with
LDAPS and with LDAP (StartTLS). When the KDC fixture's state file is given and readable, the
principal ldap/localhost goes into a keytab of slapd and GSSAPI binds map alice's principal to
her entry. "--bare" makes a small directory on plain LDAP only (no TLS) without a
defaultNamingContext. The state file (mode 0600) has one "KEY=value" a line: LDAPS_URI,
LDAP_URI, CA, BASE, ADMIN_DN, ADMIN_PASSWORD, SERVICE_DN, SERVICE_PASSWORD, ALICE_DN,
ALICE_PASSWORD, ALICE_SID, BOB_ID, USERS, GSSAPI, PID, FOLDER. "stop" ends the server the
state file names and removes its folder and the state file. Nothing is installed here:
scripts/install-deps installs slapd and ldap-utils.
"""
import base64
import os
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import uuid

SLAPD = "/usr/sbin/slapd"
SLAPADD = "/usr/sbin/slapadd"
BASE = "dc=test,dc=lan"
USERS = 1500
ALICE_GUID = bytes(range(0x10, 0x20))
# Bytes that a filter must escape, and one below 0x10.
BOB_GUID = bytes([0x05, 0x2A, 0x28, 0x29, 0x5C, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A])
DOMAIN_SID = (21, 1004336348, 1177238915, 682003330)

SCHEMA = """
attributetype ( 1.3.6.1.4.1.55555.1.1 NAME 'sAMAccountName' EQUALITY caseIgnoreMatch
    SUBSTR caseIgnoreSubstringsMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.2 NAME 'userPrincipalName' EQUALITY caseIgnoreMatch
    SUBSTR caseIgnoreSubstringsMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.3 NAME 'objectGUID' EQUALITY octetStringMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.4 NAME 'objectSid' EQUALITY octetStringMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.5 NAME 'objectCategory' EQUALITY caseIgnoreMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.6 NAME 'accountExpires' EQUALITY integerMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.7 NAME 'pwdLastSet' EQUALITY integerMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.8 NAME 'lastLogon' EQUALITY integerMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.9 NAME 'whenCreated' EQUALITY generalizedTimeMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.24 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.10 NAME 'badPwdCount' EQUALITY integerMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.13 NAME 'lockoutTime' EQUALITY caseIgnoreMatch
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.55555.1.11 NAME 'defaultNamingContext'
    SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 SINGLE-VALUE )
objectclass ( 1.3.6.1.4.1.55555.2.1 NAME 'user' SUP organizationalPerson STRUCTURAL
    MAY ( sAMAccountName $ userPrincipalName $ mail $ objectGUID $ objectSid $ objectCategory $
          accountExpires $ pwdLastSet $ lastLogon $ whenCreated $ badPwdCount $ name $ lockoutTime ) )
"""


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
    folder = state.get("FOLDER", "")
    if folder.startswith(tempfile.gettempdir()) and os.path.isdir(folder):
        shutil.rmtree(folder, ignore_errors=True)
    os.remove(state_file)
    return 0


def sid_bytes(rid):
    authority, subs = 5, DOMAIN_SID + (rid,)
    return bytes([1, len(subs)]) + authority.to_bytes(6, "big") + b"".join(struct.pack("<I", s) for s in subs)


def sid_text(data):
    # The standard text form: revision, the 48-bit authority, the little-endian sub-authorities.
    count = data[1]
    authority = int.from_bytes(data[2:8], "big")
    subs = struct.unpack("<%dI" % count, data[8:8 + 4 * count])
    shown = str(authority) if authority < 2 ** 32 else "0x%012X" % authority
    return "S-%d-%s" % (data[0], shown) + "".join("-%d" % s for s in subs)


def b64(data):
    return base64.b64encode(data).decode("ascii")


def user_entry(cn, account, guid, rid, password=None, mail=True, expires="9223372036854775807", extra=()):
    lines = ["dn: cn=%s,ou=users,%s" % (cn, BASE), "objectClass: top", "objectClass: person",
             "objectClass: organizationalPerson", "objectClass: user", "cn: %s" % cn, "sn: %s" % cn,
             "name: %s" % ("%s Example" % account.capitalize() if account.isalpha() else account),
             "sAMAccountName: %s" % account, "userPrincipalName: %s@test.lan" % account,
             "objectCategory: person", "objectGUID:: %s" % b64(guid), "objectSid:: %s" % b64(sid_bytes(rid)),
             "accountExpires: %s" % expires, "pwdLastSet: 0", "lastLogon: -1",
             "whenCreated: 20240102030405.0Z"]
    if mail:
        lines.append("mail: %s@test.lan" % account)
    if password:
        lines.append("userPassword: %s" % password)
    lines.extend(extra)
    return "\n".join(lines) + "\n\n"


def make_certificates(folder):
    def run(*command):
        subprocess.run(command, check=True, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=Test Directory CA")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=localhost")
    with open(os.path.join(folder, "server.ext"), "w") as out:
        # libldap checks a "localhost" server against the machine's own name.
        names = sorted({"localhost", socket.gethostname(), socket.getfqdn()})
        out.write("subjectAltName=%s,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n" %
                  ",".join("DNS:" + name for name in names))
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    os.chmod(os.path.join(folder, "server.key"), 0o644)


def make_keytab(folder, kdc_state_file):
    if not kdc_state_file or not os.path.exists(kdc_state_file):
        return None
    kdc = read_state(kdc_state_file)
    environment = dict(os.environ, KRB5_CONFIG=kdc["KRB5_CONFIG"], KRB5_KDC_PROFILE=kdc["KRB5_KDC_PROFILE"])
    kadmin = ["/usr/sbin/kadmin.local", "-r", kdc["REALM"], "-q"]
    subprocess.run(kadmin + ["addprinc -randkey ldap/localhost"], env=environment, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    keytab = os.path.join(folder, "ldap.keytab")
    subprocess.run(kadmin + ["ktadd -k %s -norandkey ldap/localhost" % keytab], env=environment, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.chmod(keytab, 0o644)
    return kdc


def start(state_file, kdc_state_file, bare):
    for tool in (SLAPD, SLAPADD, "/usr/bin/ldapadd"):
        if not os.access(tool, os.X_OK):
            print("slapd and ldap-utils are not installed (run scripts/install-deps)", file=sys.stderr)
            return 1
    stop(state_file)
    folder = tempfile.mkdtemp(prefix="zr-slapd-")
    os.chmod(folder, 0o755)
    os.makedirs(os.path.join(folder, "db"))
    admin_password = secrets.token_hex(12)
    service_password = secrets.token_hex(12)
    with open(os.path.join(folder, "ad.schema"), "w") as out:
        out.write(SCHEMA)
    with open(os.path.join(folder, "rootdse.ldif"), "w") as out:
        out.write("dn:\n" + ("" if bare else "defaultNamingContext: %s\n" % BASE))
    tls = ""
    if not bare:
        make_certificates(folder)
        tls = ("TLSCACertificateFile {0}/ca.pem\nTLSCertificateFile {0}/server.pem\n"
               "TLSCertificateKeyFile {0}/server.key\n").format(folder)
    kdc = make_keytab(folder, kdc_state_file)
    sasl = ""
    if kdc:
        sasl = ('sasl-realm {0}\nsasl-host localhost\n'
                'authz-regexp "uid=([^,]*),cn={1},cn=gssapi,cn=auth" "cn=$1,ou=users,{2}"\n').format(
                    kdc["REALM"], kdc["REALM"].lower(), BASE)
    with open(os.path.join(folder, "slapd.conf"), "w") as out:
        out.write("""include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
include {folder}/ad.schema
modulepath /usr/lib/ldap
moduleload back_mdb
moduleload memberof
pidfile {folder}/slapd.pid
rootDSE {folder}/rootdse.ldif
allow bind_anon_dn
{tls}{sasl}
database mdb
suffix "{base}"
rootdn "cn=admin,{base}"
rootpw {admin}
directory {folder}/db
maxsize 268435456
limits * size.soft=1000 size.hard=1000 size.prtotal=unlimited
overlay memberof
access to attrs=userPassword by anonymous auth by self write by * none
access to * by users read by * none
""".format(folder=folder, tls=tls, sasl=sasl, base=BASE, admin=admin_password))
    entries = ["dn: {0}\nobjectClass: dcObject\nobjectClass: organization\ndc: test\no: Test\n\n".format(BASE)]
    for unit in ("users", "groups", "service"):
        entries.append("dn: ou={0},{1}\nobjectClass: organizationalUnit\nou: {0}\n\n".format(unit, BASE))
    entries.append("dn: cn=svc,ou=service,{0}\nobjectClass: person\ncn: svc\nsn: svc\nuserPassword: {1}\n\n".format(
        BASE, service_password))
    count = 20 if bare else USERS
    entries.append(user_entry("alice", "alice", ALICE_GUID, 1104, password="alicepw",
                              extra=["facsimileTelephoneNumber: +386 1 234 5678$fineResolution$twoDimensional",
                                     "facsimileTelephoneNumber: +386 1 765 4321"]))
    entries.append(user_entry("bob", "bob", BOB_GUID, 1105, mail=False, expires="-1"))
    # A time attribute whose value is no number: the one column that cannot be read.
    entries.append(user_entry("xstar", "x*(y)", uuid.uuid5(uuid.NAMESPACE_DNS, "xstar").bytes_le, 1106,
                              expires="0", extra=["lockoutTime: never"]))
    for i in range(4, count + 1):
        name = "user%04d" % i
        entries.append(user_entry(name, name, uuid.uuid5(uuid.NAMESPACE_DNS, name).bytes_le, 2000 + i))
    with open(os.path.join(folder, "data.ldif"), "w") as out:
        out.write("".join(entries))
    configuration = os.path.join(folder, "slapd.conf")
    added = subprocess.run([SLAPADD, "-q", "-f", configuration, "-l", os.path.join(folder, "data.ldif")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if added.returncode != 0:
        sys.stderr.write(added.stdout)
        shutil.rmtree(folder, ignore_errors=True)
        return 1
    ldaps_port, ldap_port = free_port(), free_port()
    listeners = "ldap://127.0.0.1:%d/" % ldap_port
    if not bare:
        listeners = "ldaps://127.0.0.1:%d/ " % ldaps_port + listeners
    environment = dict(os.environ)
    if kdc:
        # The replay cache lives in the server's folder, not in the shared temporary folder.
        environment.update(KRB5_CONFIG=kdc["KRB5_CONFIG"], KRB5_KTNAME="FILE:" + os.path.join(folder, "ldap.keytab"),
                           KRB5RCACHEDIR=folder)
    log = open(os.path.join(folder, "slapd.out"), "w")
    server = subprocess.Popen([SLAPD, "-d", "0", "-h", listeners, "-f", configuration], env=environment,
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    ready = False
    for _ in range(200):
        if server.poll() is not None:
            break
        try:
            with socket.create_connection(("127.0.0.1", ldap_port), timeout=0.2):
                ready = True
                break
        except OSError:
            time.sleep(0.05)
    if not ready:
        with open(os.path.join(folder, "slapd.out"), errors="replace") as source:
            sys.stderr.write(source.read())
        if server.poll() is None:
            server.kill()
        shutil.rmtree(folder, ignore_errors=True)
        return 1
    # Groups go in online, so that the overlay writes memberOf on their members.
    planners = ["cn=alice,ou=users,%s" % BASE, "cn=bob,ou=users,%s" % BASE] + [
        "cn=user%04d,ou=users,%s" % (i, BASE) for i in range(4, 14)]
    groups = "dn: cn=planners,ou=groups,{0}\nobjectClass: groupOfNames\ncn: planners\n".format(BASE)
    groups += "".join("member: %s\n" % member for member in planners) + "\n"
    groups += "dn: cn=others,ou=groups,{0}\nobjectClass: groupOfNames\ncn: others\nmember: cn=user0020,ou=users,{0}\n".format(
        BASE)
    tool_environment = dict(os.environ, LDAPTLS_CACERT=os.path.join(folder, "ca.pem"))
    uri = "ldap://127.0.0.1:%d" % ldap_port
    grouped = subprocess.run(["ldapadd", "-x", "-H", uri, "-D", "cn=admin," + BASE, "-w", admin_password],
                             input=groups, env=tool_environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             universal_newlines=True)
    if grouped.returncode != 0:
        sys.stderr.write(grouped.stdout)
        server.kill()
        shutil.rmtree(folder, ignore_errors=True)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(state_file)), exist_ok=True)
    descriptor = os.open(state_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as out:
        values = {
            "LDAPS_URI": "" if bare else "ldaps://127.0.0.1:%d" % ldaps_port,
            "LDAP_URI": uri,
            "CA": "" if bare else os.path.join(folder, "ca.pem"),
            "BASE": BASE,
            "ADMIN_DN": "cn=admin," + BASE,
            "ADMIN_PASSWORD": admin_password,
            "SERVICE_DN": "cn=svc,ou=service," + BASE,
            "SERVICE_PASSWORD": service_password,
            "ALICE_DN": "cn=alice,ou=users," + BASE,
            "ALICE_PASSWORD": "alicepw",
            "ALICE_SID": sid_text(sid_bytes(1104)),
            "BOB_ID": str(uuid.UUID(bytes_le=BOB_GUID)),
            "USERS": str(count),
            "GSSAPI": "1" if kdc else "0",
            "PID": str(server.pid),
            "FOLDER": folder,
        }
        out.write("".join("%s=%s\n" % item for item in values.items()))
    print("slapd of {0} started on 127.0.0.1 (LDAPS {1}, LDAP {2}) in {3}".format(BASE, ldaps_port, ldap_port, folder))
    return 0


def main():
    arguments = [a for a in sys.argv[1:] if a != "--bare"]
    bare = "--bare" in sys.argv[1:]
    if len(arguments) not in (2, 3) or arguments[0] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    if arguments[0] == "stop":
        return stop(arguments[1])
    return start(arguments[1], arguments[2] if len(arguments) == 3 else None, bare)


if __name__ == "__main__":
    sys.exit(main())
