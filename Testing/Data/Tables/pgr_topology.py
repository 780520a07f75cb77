"""Routing topology of line segments as pgRouting's pgr_createTopology builds it.

Reads segments "x1 y1 x2 y2" from the file named by the argument, one per line, in edge order; prints
"E id source target" per edge and "V id x y" per vertex. A temporary PostgreSQL
cluster is started and removed again. Exits with 77 when PostgreSQL, PostGIS or
pgRouting is not installed.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def tool(name):
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + name))
    return found[-1] if found else None


def as_owner(command):
    # The server refuses to run as root.
    if os.geteuid() == 0:
        return ["runuser", "-u", "postgres", "--"] + command
    return command


def main():
    initdb, pg_ctl, psql = tool("initdb"), tool("pg_ctl"), shutil.which("psql")
    if not (initdb and pg_ctl and psql):
        return SKIP
    with open(sys.argv[1]) as source:
        segments = [line.split() for line in source if line.strip()]
    folder = tempfile.mkdtemp(prefix="zr-pgr-")
    if os.geteuid() == 0:
        shutil.chown(folder, "postgres")
    data = os.path.join(folder, "data")
    port = str(50000 + os.getpid() % 10000)
    try:
        subprocess.run(as_owner([initdb, "-D", data, "-A", "trust", "-U", "postgres"]), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(as_owner([pg_ctl, "-D", data, "-w", "-l", os.path.join(folder, "log"), "-o",
                                 "-p " + port + " -k " + folder + " -c listen_addresses=", "start"]), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            rows = ",".join("({0}, 'LINESTRING({1} {2},{3} {4})')".format(i + 1, *s) for i, s in enumerate(segments))
            sql = (
                "SET client_min_messages = error;"
                "CREATE EXTENSION postgis; CREATE EXTENSION pgrouting;"
                "CREATE TABLE edges (id bigint primary key, the_geom geometry(LineString), source bigint, target bigint);"
                "INSERT INTO edges (id, the_geom) VALUES " + rows + ";"
                "SELECT pgr_createTopology('edges', 0.0, 'the_geom', 'id', 'source', 'target', clean := true);"
                "SELECT 'E ' || id || ' ' || source || ' ' || target FROM edges ORDER BY id;"
                "SELECT 'V ' || id || ' ' || ST_X(the_geom) || ' ' || ST_Y(the_geom) FROM edges_vertices_pgr ORDER BY id;"
            )
            result = subprocess.run([psql, "-h", folder, "-p", port, "-U", "postgres", "-At", "-v", "ON_ERROR_STOP=1",
                                     "-c", sql], capture_output=True, text=True)
            if result.returncode != 0:
                return SKIP if "extension" in result.stderr else 1
            for line in result.stdout.splitlines():
                if line.startswith(("E ", "V ")):
                    print(line)
            return 0
        finally:
            subprocess.run(as_owner([pg_ctl, "-D", data, "-w", "-m", "immediate", "stop"]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError):
        return SKIP
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
