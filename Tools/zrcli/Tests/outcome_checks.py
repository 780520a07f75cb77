"""What a zrcli run leaves behind and how it tells its mistakes, as a script sees them: the
folder after SIGINT, SIGTERM, SIGHUP or SIGQUIT, results sent to a standard output that cannot take them,
configurations after a failed prompt, node execute's refused options and the targets and files
a failed run names."""
import csv
import json
import os
import resource
import signal
import sqlite3
import subprocess
import sys
import time
import unittest

from osgeo import ogr
from shapely import wkb, wkt
from shapely.geometry import GeometryCollection

import invoke_checks
from invoke_checks import PROCESSOR, RENAMER, Cli, setUpModule, tearDownModule, write_graph  # noqa: F401

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Testing", "Servers"))
from real_data import real_data  # noqa: E402

ZRCLI = invoke_checks.ZRCLI
SUMMER = "c2000000-0000-4000-8000-000000000006"
LAYER_TARGETS = ("r.geojson", "r.shp", "r.gpkg", "r.csv")


def canonical(geometry):
    """The parts of a geometry in GEOS's normal form, single or multi alike: the same rings,
    lines or points give the same value whatever their order, orientation or collection."""
    parts = list(geometry.geoms) if hasattr(geometry, "geoms") else [geometry]
    return GeometryCollection(parts).normalize()


def ogr_geometries(path):
    """Every feature's geometry as ogr reads it, in file order."""
    opened = ogr.Open(path)
    layer = opened.GetLayer(0)
    geometries = []
    for feature in layer:
        geometry = feature.GetGeometryRef()
        if geometry is None:
            geometries.append(None)
            continue
        # Measures, which shapes do not keep, are left out of the comparison.
        geometry = geometry.Clone()
        geometry.SetMeasured(False)
        geometries.append(canonical(wkb.loads(bytes(geometry.ExportToIsoWkb()))))
    del layer, opened
    return geometries


def csv_geometries(path):
    """The geometries of a layer saved as CSV: the EWkt column, its SRID prefix dropped."""
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return [canonical(wkt.loads(row["EWkt"].split(";", 1)[1])) if row["EWkt"] else None for row in rows]


class Outcome(Cli):
    """The scripting checks' helpers, without their tests."""
    INVOKE = invoke_checks.Scripting.INVOKE
    check = invoke_checks.Scripting.check


class Interrupted(Outcome):
    """A signal while a large output is written leaves the folder as it was before the run."""

    def hidden(self):
        return sorted(name for name in os.listdir(self.dir) if name.startswith(".big"))

    def interrupt(self, option, target, sig, delay):
        # SIGQUIT dumps no core into the folder.
        process = subprocess.Popen([ZRCLI, *self.INVOKE, "--Count", "100000", option, target], env=self.env,
                                   cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        seen = []
        deadline = time.monotonic() + 300
        while process.poll() is None and not seen and time.monotonic() < deadline:
            seen = self.hidden()
            time.sleep(0.002)
        time.sleep(delay)
        process.send_signal(sig)
        process.communicate(timeout=120)
        return process.returncode, seen

    def test_a_signal_removes_what_the_run_was_writing(self):
        cases = [("--Layer", "big.gpkg", signal.SIGINT, 0), ("--Layer", "big.gpkg", signal.SIGTERM, 0.05),
                 ("--Layer", "big.geojson", signal.SIGINT, 0.05), ("--Layer", "big.shp", signal.SIGTERM, 0),
                 ("--Layer", "big.csv", signal.SIGINT, 0), ("--Table", "big.db", signal.SIGINT, 0),
                 ("--Table", "big.db", signal.SIGTERM, 0), ("--Table", "big.csv", signal.SIGTERM, 0),
                 # The terminal closed, or quit from the keyboard.
                 ("--Layer", "big.gpkg", signal.SIGHUP, 0), ("--Layer", "big.geojson", signal.SIGHUP, 0.05),
                 ("--Layer", "big.shp", signal.SIGHUP, 0), ("--Table", "big.db", signal.SIGHUP, 0),
                 ("--Layer", "big.gpkg", signal.SIGQUIT, 0.05), ("--Layer", "big.geojson", signal.SIGQUIT, 0),
                 ("--Layer", "big.shp", signal.SIGQUIT, 0.05), ("--Layer", "big.csv", signal.SIGQUIT, 0)]
        for index, (option, target, sig, delay) in enumerate(cases):
            with self.subTest(target=target, signal=sig.name):
                # Every other run has an old target, which keeps its bytes.
                old = index % 2 == 0
                code, seen = self.prepare_and_interrupt(option, target, sig, delay, old)
                self.assertTrue(seen, "the run wrote nothing hidden")
                # Ended by the signal, as the signal ends a process that does not handle it.
                self.assertEqual(code, -sig)
                self.assertEqual(self.hidden(), [])
                # The target is the old one (or none), or the whole new one when the signal came
                # after it was stored.
                path = self.path(target)
                if os.path.exists(path) and (not old or os.path.getsize(path) != len(b"old bytes")):
                    self.assertEqual(self.rows(path), 100000)
                elif old:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), b"old bytes")
                else:
                    self.assertFalse([n for n in os.listdir(self.dir) if n.startswith("big.")])

    def prepare_and_interrupt(self, option, target, sig, delay, old):
        for _ in range(8):
            for name in os.listdir(self.dir):
                if name.startswith("big."):
                    os.remove(self.path(name))
            if old:
                with open(self.path(target), "wb") as f:
                    f.write(b"old bytes")
            code, seen = self.interrupt(option, target, sig, delay)
            if seen and code == -sig:
                return code, seen
            # The signal missed the run's few milliseconds of writing (a table or CSV file is
            # written at once after seconds of work): the run must have ended as usual with its
            # whole target, and it is made again.
            self.assertEqual(code, 0, "a run the signal did not meet ends as usual")
            self.assertEqual(self.hidden(), [])
            self.assertEqual(self.rows(self.path(target)), 100000)
        self.fail("the signal never met the run while it wrote")

    def rows(self, path):
        if path.endswith(".db"):
            with sqlite3.connect(path) as db:
                table = db.execute("SELECT name FROM sqlite_master WHERE type = 'table'").fetchone()[0]
                return db.execute('SELECT count(*) FROM "%s"' % table.replace('"', '""')).fetchone()[0]
        if path.endswith(".csv"):
            with open(path, newline="") as f:
                return len(list(csv.reader(f))) - 1
        opened = ogr.Open(path)
        count = opened.GetLayer(0).GetFeatureCount()
        del opened
        return count

    def test_a_run_the_signal_does_not_meet_ends_as_before(self):
        code, out, err = self.run_full(*self.INVOKE, "--Count", "3", "--Layer", "small.gpkg", "--Table", "small.db")
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if "small" in n), ["small.db", "small.gpkg"])


class UnwritableOutput(Outcome):
    """A result or listing that standard output cannot take fails the command."""

    def run_to(self, args, how):
        if how == "full":
            with open("/dev/full", "wb") as full:
                done = subprocess.run([ZRCLI, *args], stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                                      env=self.env, cwd=self.dir, timeout=120)
        else:
            done = subprocess.run(["/bin/sh", "-c", 'exec "$@" >&-', "sh", ZRCLI, *args], stdin=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, env=self.env, cwd=self.dir, timeout=120)
        return done.returncode, done.stderr.decode("utf-8", "replace")

    def test_unwritable_standard_output_fails(self):
        graph = write_graph(self.path("graph.json"), {"Echo": "String"})
        reasons = {"full": "No space left on device", "closed": "Bad file descriptor"}
        result = "Task failed with exception: Cannot write the result to stdout:///: "
        listing = "Task failed with exception: Cannot write to standard output: "
        cases = [(self.INVOKE + ["--Echo", "stdout:///"], result),
                 (self.INVOKE + ["--Bytes", "stdout:///"], result),
                 (["node", "execute", "-g", graph, "-I", "{}", "-O", '{"Echo": "stdout:///"}'], result),
                 (["processors", "list"], listing), (["help"], listing)]
        for args, message in cases:
            for how, reason in reasons.items():
                with self.subTest(args=args, stdout=how):
                    code, err = self.run_to(args, how)
                    self.assertEqual(code, 1, err)
                    self.assertIn(message + reason, err)
                    self.assertNotIn("successfully stored", err)
                    self.assertNotIn("succeeded", err)
        # Nothing is written into a file that took the closed descriptor's number.
        self.assertEqual(sorted(os.listdir(self.dir)), ["data", "graph.json"])
        self.assertEqual(self.run_full(*self.INVOKE, "--Echo", "stdout:///")[1], "hello/2/nokey\n")


class Configuration(Outcome):
    """A configuration is stored whole when the command succeeds, or not at all."""

    def setUp(self):
        super().setUp()
        self.clear()

    def tearDown(self):
        self.clear()
        super().tearDown()

    def clear(self):
        for target in (PROCESSOR, PROCESSOR + "_output"):
            subprocess.run(["secret-tool", "clear", "target", target], timeout=30)

    def echo(self):
        code, out, err = self.run_full(*self.INVOKE, "--Echo", "stdout:///")
        self.assertEqual(code, 0, err)
        return out

    def test_a_failed_configure_stores_nothing(self):
        # Inputs Text, Count, Key, Items, Fail; the outputs' prompts then meet the end of input.
        short = b"five\n5\nK5\n\n\n"
        self.check(["processors", PROCESSOR, "configure"], 1, stdin=short, err_has=["End of input"])
        self.assertEqual(self.echo(), "hello/2/nokey\n")
        self.check(["processors", PROCESSOR, "configure"], 0, stdin=b"one\n1\nK1\n\n\n" + b"\n" * 8)
        self.assertEqual(self.echo(), "one/1/key\n")
        # A failed answer or the end of input keeps the stored configuration as it was.
        for answers, code in ((short, 1), (b"six\nsix\n" + b"\n" * 11, 2)):
            with self.subTest(answers=answers):
                self.check(["processors", PROCESSOR, "configure"], code, stdin=answers)
                self.assertEqual(self.echo(), "one/1/key\n")


class NodeMistakes(Outcome):
    """node execute: a value an option does not take exits 2 naming the option and the value."""

    def test_refused_option_values(self):
        graph = write_graph(self.path("graph.json"), {"Echo": "String"})
        base = ["node", "execute", "-g", graph]
        echo = ["-O", '{"Echo": "%s"}' % self.path("echo.txt")]
        cases = [
            (["-I", "not json"] + echo,
             "Option --inputs-inline: Input JSON document is not valid! A JSON object is needed, not the text not "
             "json"),
            (["-I", "[1, 2]"] + echo, "Option --inputs-inline: Input JSON document is not valid!"),
            (["-i", '{"0.Count": 2'] + echo, "Option --inputs: Input JSON document is not valid!"),
            (["-I", '{"9.Nope": 1}'] + echo, "Option --inputs-inline: Input 9.Nope is not an input of the Node "
                                             "Graph. Inputs are: 0.Count, "),
            (["-I", "{}", "-O", '{"Nope": "stdout:///"}'],
             "Option --outputs-inline: Output Nope is not an output of the Node Graph. Outputs are: "),
            (["-I", "{}", "-O", "not json"], "Option --outputs-inline: Output JSON document is not valid!"),
            (["-I", "{}", "--execute", "bogus"] + echo,
             "Option --execute: takes required, outputs, all or node ids separated by commas, not bogus. The nodes "
             "are: 0 (Generic Inputs), 1 (Works Processor), 2 (Works Renamer), 3 (Generic Outputs)"),
            (["-I", "{}", "--execute", "99"] + echo, "Option --execute: the Node Graph has no node 99."),
            (["-I", "{}", "--execute", "1,99"] + echo, "Option --execute: the Node Graph has no node 99."),
            (["-I", "{}", "--execute", "1,"] + echo, "Option --execute: takes required, outputs, all or node ids"),
            (["-I", "{}", "--output-names-type", "bogus"] + echo,
             "Option --output-names-type: takes both, short or long, not bogus"),
            (["-I", "{}", "--output-names-type", "Both"] + echo,
             "Option --output-names-type: takes both, short or long, not Both"),
            (["-I", "{}", "-j", "5"] + echo, "Option --jit: takes the JIT optimization level 0 or 1, not 5"),
            (["-I", "{}", "-j", "-1"] + echo, "Option --jit: takes the JIT optimization level 0 or 1, not -1"),
            # Numbers beyond 64 bits are named as typed.
            (["-I", '{"0.Count": -9223372036854775809}'] + echo,
             "Value -9223372036854775809 of 0.Count is out of range"),
            (["-I", '{"0.Count": 18446744073709551616}'] + echo,
             "Value 18446744073709551616 of 0.Count is out of range"),
            (["-I", '{"0.Count": 18446744073709551615}'] + echo,
             "Value 18446744073709551615 of 0.Count is out of range"),
            (["-I", '{"0.Count": 99999999999999999999999}'] + echo,
             "Value 99999999999999999999999 of 0.Count is out of range"),
            (["-I", '{"0.Count": 1e19}'] + echo, "Value 1e19 of 0.Count is out of range"),
            (["-I", '{"0.Count": -1.0E19}'] + echo, "Value -1.0E19 of 0.Count is out of range"),
            (["-I", '{"0.Count": 9223372036854775808}'] + echo,
             "Value 9223372036854775808 of 0.Count is out of range"),
            (["-I", '{"0.Count": -2147483649}'] + echo,
             "Value -2147483649 of 0.Count is out of range (-2147483648 to 2147483647)"),
            (["-I", '{"0.Count": 2.5}'] + echo, "Value 2.5 of 0.Count is not a whole number"),
            # Every target is checked before the graph runs.
            (["-I", "{}", "-O", '{"Echo": "stdout:///", "Renamed": "r.txt"}'],
             "File is not supported! %s (the target of Renamed)" % self.path("r.txt")),
            (["-I", "{}", "-O", '{"Echo": "stdout:///", "Renamed": "r\\u007f.gpkg"}'],
             "The target r\\x7f.gpkg of Renamed is refused: Invalid URL: control characters are not allowed"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                got, out, err = self.run_full(*base, *args)
                self.assertEqual(got, 2, err)
                self.assertIn("Task failed with exception: " + message, err)
                self.assertEqual(out, "")
                self.assertNotIn("Executing the Node Graph", err)
                self.assertEqual(sorted(os.listdir(self.dir)), ["data", "graph.json"])
        # Their neighbours run.
        for args in (["--execute", "1,2"], ["--execute", "1, 02"], ["--execute", "all"], ["--output-names-type", "short"], ["-j", "0"],
                     ["-I", '{"0.Count": -2147483648}', "--execute", "required"]):
            with self.subTest(args=args):
                args = args if "-I" in args else ["-I", '{"0.Count": 2}'] + args
                self.check(base + args + ["-O", '{"Echo": "stdout:///"}'], 0, out_has=["/nokey\n"])


class NamedFailures(Outcome):
    """A failed run names the file or target it failed on."""

    def test_failures_name_their_file_and_target(self):
        with open(self.path("garbage.gpkg"), "w") as f:
            f.write("this is a text file\n")
        self.check(["processors", RENAMER, "invoke", "--Layer", "garbage.gpkg", "--Renamed", "r.gpkg"], 1,
                   err_has=["Task failed with exception: ", "database %s, reading" % self.path("garbage.gpkg"),
                            "file is not a database"], absent=["r.gpkg"])
        self.check(self.INVOKE + ["--Echo", "e\x7f.txt"], 2,
                   err_has=["Task failed with exception: The target e\\x7f.txt of Echo is refused: Invalid URL: "
                            "control characters are not allowed"], absent=["e\x7f.txt"])
        # A path the layer readers refuse themselves is named once.
        self.check(["processors", RENAMER, "invoke", "--Layer", "missing.gpkg", "--Renamed", "r.gpkg"], 1,
                   err_has=["missing.gpkg"])


class UnspecifiedKind(Outcome):
    """A GeoPackage whose geometry column is declared GEOMETRY (ogr2ogr -nlt GEOMETRY, as from
    a CSV or a PostGIS geometry column) is saved by every writer, each shape as it is."""

    def test_every_writer_keeps_each_shape(self):
        for real in ("sf/shape/nc.shp", "spData/shapes/world.gpkg", "sf/gpkg/nc.gpkg"):
            source = self.path("generic.gpkg")
            subprocess.run(["ogr2ogr", "-f", "GPKG", "-nlt", "GEOMETRY", source, str(real_data(real))], check=True,
                           capture_output=True, timeout=120)
            expected = ogr_geometries(source)
            self.assertTrue(expected and all(g is not None for g in expected), real)
            for target in LAYER_TARGETS:
                with self.subTest(real=real, target=target):
                    self.check(["processors", RENAMER, "invoke", "--Layer", "generic.gpkg", "--Renamed", target], 0,
                               err_lacks=["Failed", "ERROR"])
                    got = csv_geometries(self.path(target)) if target.endswith(".csv") else \
                        ogr_geometries(self.path(target))
                    self.assertEqual(len(got), len(expected))
                    for index, (a, b) in enumerate(zip(expected, got)):
                        # The same coordinates, in the single or the multi form.
                        self.assertTrue(a.equals_exact(b, 0), "%s feature %d: %s" % (target, index, b.wkt[:80]))
            code, out, err = self.run_full("processors", RENAMER, "invoke", "--Layer", "generic.gpkg", "--Renamed",
                                           "stdout:///")
            self.assertEqual(code, 0, err)
            self.assertEqual(len(json.loads(out)["features"]), len(expected))
            for name in os.listdir(self.dir):
                if name.startswith(("r.", "generic.")):
                    os.remove(self.path(name))


class FullDisk(Outcome):
    """A save that meets a full disk fails naming the user's target and the system's reason,
    and leaves the old target and nothing else."""

    def test_a_full_disk_names_the_target_and_the_reason(self):
        layer = self.path("nc.gpkg")
        subprocess.run(["ogr2ogr", "-f", "GPKG", layer, str(real_data("sf/shape/nc.shp"))], check=True,
                       capture_output=True, timeout=120)
        mount = self.path("small")
        os.mkdir(mount)
        # A 64 KiB file system of this process alone: gone with it.
        unshare = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-rm"]
        script = ('mount -t tmpfs -o size=64k tmpfs "$1" && cd "$1" && printf "old bytes" > "$2" || exit 99\n'
                  'shift 2; "$@"; code=$?; ls -A > ../left.txt; cat "$OLD" > ../old.txt; exit $code')
        for target in ("full.geojson", "full.shp", "full.gpkg", "full.csv"):
            with self.subTest(target=target):
                done = subprocess.run([*unshare, "sh", "-c", script, "sh", mount, target, ZRCLI, "processors", RENAMER,
                                       "invoke", "--Layer", layer, "--Renamed", target], capture_output=True,
                                      env=dict(self.env, OLD=target), cwd=self.dir, timeout=120)
                err = done.stderr.decode("utf-8", "replace")
                self.assertEqual(done.returncode, 1, err)
                # The failure names the target and the reason (the writer's own log lines
                # above it name the file it wrote).
                failure = [line for line in err.splitlines() if "Task failed with exception: " in line]
                self.assertEqual(len(failure), 1, err)
                self.assertIn(os.path.join(mount, target), failure[0])
                self.assertIn("No space left on device", failure[0])
                self.assertNotIn(".tmp", failure[0])
                self.assertNotIn("successfully stored", err)
                with open(self.path("left.txt")) as f:
                    self.assertEqual(f.read().split(), [target])
                with open(self.path("old.txt")) as f:
                    self.assertEqual(f.read(), "old bytes")


class OddNames(Outcome):
    """A target's name is the characters typed, as ogr2ogr takes them: a backslash is no
    separator, "?", "#" and "%" no parts of a URL."""

    NAMES = ("back\\slash.gpkg", "q?x.gpkg", "h#x.geojson", "p%41.csv", "sp ace.shp", "back\\e.shp")

    def test_a_target_name_is_kept_as_typed(self):
        source = str(real_data("sf/shape/nc.shp"))
        peer = self.path("peer")
        os.makedirs(os.path.join(peer, "back"))
        os.mkdir(self.path("back"))
        driver = {".gpkg": "GPKG", ".geojson": "GeoJSON", ".csv": "CSV", ".shp": "ESRI Shapefile"}
        for name in self.NAMES:
            with self.subTest(name=name):
                self.check(["processors", RENAMER, "invoke", "--Layer", source, "--Renamed", name], 0)
                # GDAL's shapefile driver alone splits a name at a backslash.
                if not (name.endswith(".shp") and "\\" in name):
                    subprocess.run(["ogr2ogr", "-f", driver[os.path.splitext(name)[1]], name, source], cwd=peer,
                                   check=True, capture_output=True, timeout=120)
                if not name.endswith(".csv"):
                    self.assertEqual(len(ogr_geometries(self.path(name))), 100)
        # The files the peer wrote (ours add a code page file to a shapefile), and the set of
        # a shapefile named with a backslash; nothing in the folder named back.
        self.assertEqual(os.listdir(self.path("back")), [])
        ours = sorted(n for n in os.listdir(self.dir) if n not in ("data", "peer", "back") and not n.endswith(".cpg"))
        expected = [n for n in os.listdir(peer) if n != "back"] + ["back\\e" + e for e in (".dbf", ".prj", ".shp",
                                                                                       ".shx")]
        self.assertEqual(ours, sorted(expected))


class Measures(Outcome):
    """Measures are dropped with the README's WARN, from every reader that meets them."""

    def test_dropped_measures_are_warned(self):
        # The shapefile's measured lines, and the same as a GeoPackage's LINESTRINGM column.
        storms = str(real_data("sf/shape/storms_xyzm.shp"))
        subprocess.run(["ogr2ogr", "-f", "GPKG", self.path("storms.gpkg"), storms], check=True, capture_output=True,
                       timeout=120)
        expected = ogr_geometries(storms)
        for source in (storms, "storms.gpkg"):
            for target in ("r.gpkg", "r.geojson", "r.shp"):
                with self.subTest(source=source, target=target):
                    err = self.check(["processors", RENAMER, "invoke", "--Layer", source, "--Renamed", target], 0)
                    self.assertIn("WARN: [storms_xyzm] The measures (M values) of the shapes are not kept: shapes "
                                  "hold x, y and z", err)
                    opened = ogr.Open(self.path(target))
                    layer = opened.GetLayer(0)
                    # x and y kept; no measures and, where the file holds none, no heights.
                    self.assertFalse(ogr.GT_HasM(layer.GetGeomType()))
                    del layer, opened
                    got = ogr_geometries(self.path(target))
                    self.assertEqual(len(got), 71)
                    # The same lines (a point repeated at once is read once).
                    for a, b in zip(expected, got):
                        self.assertTrue(a.equals(b))
        # A layer without measures warns of none.
        self.assertNotIn("measures", self.check(["processors", RENAMER, "invoke", "--Layer",
                                                 str(real_data("sf/shape/nc.shp")), "--Renamed", "nc.gpkg"], 0))


class StandardInput(Outcome):
    """An input is read from a file: a pipe named as the input is a usage mistake."""

    def test_a_pipe_as_an_input_is_refused(self):
        layer = str(real_data("sf/gpkg/nc.gpkg"))
        args = [ZRCLI, "processors", RENAMER, "invoke", "--Layer", "/dev/stdin", "--Renamed", "r.gpkg"]
        with open(layer, "rb") as f:
            done = subprocess.run(["/bin/sh", "-c", 'cat | "$@"', "sh", *args], stdin=f, capture_output=True,
                                  env=self.env, cwd=self.dir, timeout=120)
        err = done.stderr.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 2, err)
        self.assertIn("Task failed with exception: The input /dev/stdin is not a file or folder (a pipe, terminal, "
                      "device or socket): inputs are read from files", err)
        self.assertEqual(done.stdout, b"")
        self.assertEqual(sorted(os.listdir(self.dir)), ["data"])
        # Standard input from a file names that file.
        with open(layer, "rb") as f:
            done = subprocess.run(args, stdin=f, capture_output=True, env=self.env, cwd=self.dir, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(ogr_geometries(self.path("r.gpkg"))), 100)


class ScheduledOutputs(Outcome):
    """A scheduled task's output prompt takes a target for every output type."""

    def test_an_integer_output_takes_a_target(self):
        self.env["ZRCLI_SCHEDULER_DATABASE"] = self.path("TaskScheduler.db")
        target = self.path("sum.txt")
        for answers in (b"4\n" + target.encode() + b"\n", b"5\nstdout:///\n"):
            with self.subTest(answers=answers):
                self.check(["processors", SUMMER, "schedule", "add", "basic"], 0, stdin=answers,
                           err_lacks=["Parsing failed!"])
        self.check(["scheduler", "exec", "1"], 0, written={"sum.txt": "10"})
        self.check(["scheduler", "exec", "2"], 0, out_has=["15\n"])
        code, out, err = self.run_full("scheduler", "properties", "1")
        self.assertEqual(code, 0, err)
        self.assertIn("CurrentValue:  " + target, out)
        # The invoke command's option takes the same target.
        self.check(["processors", SUMMER, "invoke", "--Count", "6", "--Sum", "stdout:///"], 0, out_has=["21\n"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
