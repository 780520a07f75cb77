"""Runs the zrcli launcher against the working test kit: the command tree, invoking each
implementation kind, results stored in files, over HTTP and on the console, property input
at the console (also under a terminal) and the node commands."""
import csv
import fcntl
import http.server
import io
import json
import os
import re
import select
import signal
import sqlite3
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

from osgeo import gdal, ogr

ZRCLI, STANDINS, WORKS = sys.argv[1], sys.argv[2], sys.argv[3]
PROCESSOR = "c2000000-0000-4000-8000-000000000001"
RENAMER = "c2000000-0000-4000-8000-000000000002"
MONITOR = "c2000000-0000-4000-8000-000000000003"
HTTP = "c2000000-0000-4000-8000-000000000004"
REPLICATOR = "c2000000-0000-4000-8000-000000000005"
UUID = r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"
GENERIC_INPUTS = "86e1a1e0-2ad2-4096-a707-0ed6302b9bac"
GENERIC_OUTPUTS = "e036c9af-ae18-4b4c-bd6d-c4b77691ba33"
LAYER = {"ValueType": 17, "ClassName": "struct ZR::Api::Spatial::Shape::ShapeLayer",
         "InterfaceType": "struct ZR::Interfaces::IShapeLayer"}
gdal.UseExceptions()

STATE = {}


class Recorder(http.server.BaseHTTPRequestHandler):
    """Answers POST /status/N with N (200 otherwise) and records each request."""

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        STATE["requests"].append({"path": self.path, "headers": dict(self.headers), "body": body})
        match = re.match(r"^/status/(\d+)", self.path)
        status = int(match.group(1)) if match else 200
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def setUpModule():
    # A private session bus with an unlocked keyring: the credential store of the tests.
    STATE["home"] = tempfile.TemporaryDirectory()
    home = STATE["home"].name
    os.environ["XDG_RUNTIME_DIR"] = home
    with open(os.path.join(home, "addr"), "w+") as addr, open(os.path.join(home, "pid"), "w+") as pid:
        subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=%d" % addr.fileno(),
                        "--print-pid=%d" % pid.fileno()], pass_fds=(addr.fileno(), pid.fileno()), check=True)
        addr.seek(0)
        pid.seek(0)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = addr.read().strip()
        STATE["pid"] = int(pid.read().strip())
    env = dict(os.environ, HOME=home)
    subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"test", env=env,
                   capture_output=True, timeout=30, check=True)
    STATE["requests"] = []
    STATE["server"] = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=STATE["server"].serve_forever, daemon=True).start()


def tearDownModule():
    STATE["server"].shutdown()
    subprocess.run(["pkill", "-P", str(STATE["pid"])], check=False)
    os.kill(STATE["pid"], 15)
    STATE["home"].cleanup()


class Cli(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.dir = self.home.name
        self.data = os.path.join(self.dir, "data")
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        # The spatial libraries are the real ones beside the program.
        self.env = dict(os.environ, HOME=self.dir, XDG_DATA_HOME=self.data,
                        LSAN_OPTIONS="suppressions=" + suppressions)
        self.env.pop("LD_LIBRARY_PATH", None)
        self.configure({"path": [WORKS]})
        STATE["requests"].clear()

    def tearDown(self):
        self.home.cleanup()

    def configure(self, config):
        folder = os.path.join(self.data, "zrcli")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "config.json"), "w") as f:
            json.dump(config, f)

    def run_cli(self, *args, stdin=b""):
        done = subprocess.run([ZRCLI, *args], input=stdin, capture_output=True, env=self.env, cwd=self.dir,
                              timeout=120)
        self.last_out = done.stdout.decode("utf-8", "replace")
        return done.returncode, done.stderr.decode("utf-8", "replace")

    def run_full(self, *args, stdin=b""):
        done = subprocess.run([ZRCLI, *args], input=stdin, capture_output=True, env=self.env, cwd=self.dir,
                              timeout=120)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    def path(self, name):
        return os.path.join(self.dir, name)

    def invoke(self, *args):
        return self.run_cli("processors", PROCESSOR, "invoke", *args)

    def invoke_full(self, *args):
        return self.run_full("processors", PROCESSOR, "invoke", *args)


class CommandTree(Cli):
    def sql(self, query):
        done = subprocess.run(["sqlite3", "-batch", "-bail", self.path("TaskScheduler.db"), query],
                              capture_output=True, text=True, check=True)
        return [line.split("|") for line in done.stdout.splitlines()]

    def test_commands_with_only_sub_commands_print_their_usage(self):
        for args in (["scheduler"], ["processors", PROCESSOR], ["processors", PROCESSOR, "cli"],
                     ["processors", PROCESSOR, "schedule", "add"], ["node", "ls"]):
            with self.subTest(args=args):
                code, err = self.run_cli(*args)
                self.assertEqual(code, 2, err)
                self.assertIn("Usage: ", err)
        code, err = self.run_cli("processors")
        self.assertIn("  list", err)
        self.assertRegex(err, r"  %s\s+Works Processor  About Works Processor " % PROCESSOR)
        self.assertRegex(err, r"  %s\s+Works Renamer    About Works Renamer " % RENAMER)

    def test_schedule_defaults(self):
        answers = b"\n" * 40
        code, err = self.run_cli("processors", PROCESSOR, "schedule", "add", "basic", stdin=answers)
        self.assertEqual(code, 0, err)
        code, err = self.run_cli("processors", PROCESSOR, "schedule", "add", "realtime", "from-minutes", "-n", "x",
                                 "-w", "3", stdin=answers)
        self.assertEqual(code, 0, err)
        for unit, kind in [("from-milliseconds", -3), ("from-seconds", -2), ("from-hours", 0), ("from-days", 1),
                           ("from-months", 3), ("from-years", 4)]:
            with self.subTest(unit=unit):
                code, err = self.run_cli("processors", PROCESSOR, "schedule", "add", "realtime", unit, "--day", "5",
                                         stdin=answers)
                self.assertEqual(code, 0, err)
        tasks = self.sql('SELECT "Name", "Description", "RunPeriodMinutes", "Enabled", lower("TagId"), '
                         'lower("ImplementationId") FROM "ScheduledTasks" ORDER BY "ScheduledTaskId"')
        self.assertEqual([t[:4] for t in tasks[:3]], [["unnamed", "", "60", "1"], ["x", "Real Time Task", "1", "1"],
                                                      ["unnamed", "Real Time Task", "1", "1"]])
        for task in tasks:
            self.assertRegex(task[4], UUID)
            self.assertEqual(task[5], PROCESSOR)
        self.assertEqual(len({t[4] for t in tasks}), len(tasks))
        recurrences = self.sql('SELECT "RecurrencePattern", "RecurrenceAmount", "RecurrenceRepetitions", '
                               '"RecurrenceBitField" FROM "RealTimeTasks" ORDER BY "ScheduledTaskId"')
        self.assertEqual(recurrences, [["-1", "1", "0", "3"]] +
                         [[str(kind), "1", "0", str(5 << 7)] for kind in (-3, -2, 0, 1, 3, 4)])

    def test_scheduler_commands(self):
        self.assertEqual(self.run_cli("scheduler", "run", "--once", "-n", "-p", "5")[0], 0)
        # Ids that no task has: each command finishes without a word, but exec refuses the id.
        for args in (["scheduler", "configure", "4x"],
                     ["scheduler", "set", "basic", "-s", "-r", "15", "3"],
                     ["scheduler", "set", "realtime", "-t", "Hours", "--tagid", "T", "-p", "2", "3"],
                     ["processors", PROCESSOR, "schedule", "clear"]):
            with self.subTest(args=args):
                code, err = self.run_cli(*args)
                self.assertEqual(code, 0, err)
                self.assertNotIn("[OK]", err)
        for args in (["scheduler", "list"], ["processors", PROCESSOR, "schedule", "list"]):
            with self.subTest(args=args):
                code, err = self.run_cli(*args)
                self.assertEqual(code, 0, err)
                self.assertIn("Id   Name            TagId", self.last_out)
        code, err = self.run_cli("scheduler", "exec", "99")
        self.assertEqual(code, 1, err)
        self.assertIn("Task failed with exception: No scheduled task has the id 99", err)
        self.assertNotIn("succeeded", err)
        # Positional words count after the last option; an id is the whole number.
        for args, text in ((["scheduler", "properties", "-r", "7x"], "7x"), (["scheduler", "exec", "12abc"], "12abc"),
                           (["scheduler", "exec", "abc"], "abc"), (["scheduler", "exec", " 1"], " 1"),
                           (["scheduler", "properties", "x"], "x")):
            with self.subTest(args=args):
                code, err = self.run_cli(*args)
                self.assertEqual(code, 2, err)
                self.assertIn('Task failed with exception: Value "%s" of argument ScheduledTaskId is not a whole '
                              'number' % text, err)
        code, err = self.run_cli("scheduler", "exec")
        self.assertEqual(code, 2, err)
        self.assertIn("Task failed with exception: argument ScheduledTaskId is required", err)

    def test_simple_mode_names_implementations(self):
        self.configure({"path": [WORKS], "simplecli": True})
        code, err = self.run_cli("help")
        names = re.findall(r"^\t(\S+)$", self.last_out, re.M)
        for name in ("works-processor", "works-renamer", "works-http", "works-monitor", "works-replicator"):
            self.assertIn(name, names)
        code, out, err = self.run_full("works-processor", "--Text", "simple", "--Echo", "stdout:///")
        self.assertEqual(code, 0, err)
        self.assertIn("simple/2/nokey", out)
        self.assertIn("Description: About Works Processor", self.run_full("works-processor", "--help")[1])


class Invoke(Cli):
    def test_outputs_go_to_their_targets(self):
        code, out, err = self.invoke_full("--Text", "hi there", "--Count", "3", "--Items", "a", "b c", "d",
                                          "--Echo", "stdout:///", "--Lines", "stdout:///", "--Json", "stdout:///",
                                          "--Shape", "stdout:///", "--Layer", self.path("layer.gpkg"),
                                          "--Table", self.path("rows.csv"), "--Bytes", self.path("bytes.bin"),
                                          "--Image", self.path("image.tif"))
        self.assertEqual(code, 0, err)
        self.assertIn("hi there/3/nokey", out)
        self.assertIn("a\nb c\nd\n", out)
        self.assertIn('{"count":3}', out)
        self.assertRegex(out, r"SRID=4326;POINT ?\(10.5 20.25\)")
        for text in ("hi there/3/nokey", '{"count":3}', "SRID=4326"):
            self.assertNotIn(text, err)
        self.assertNotIn("Result successfully", out)
        self.assertIn("Result successfully stored into stdout:/// as content type of text/plain", err)
        self.assertIn("as content type of application/json", err)
        self.assertIn("Result successfully stored into file://%s file" % self.path("layer.gpkg"), err)
        source = ogr.Open(self.path("layer.gpkg"))
        layer = source.GetLayer(0)
        self.assertEqual(layer.GetFeatureCount(), 3)
        self.assertEqual([f.GetField("name") for f in layer], ["p0", "p1", "p2"])
        with open(self.path("rows.csv"), newline="") as f:
            self.assertEqual(list(csv.reader(f)), [["name", "value"], ['row "0"', "0"], ['row "1"', "10"],
                                                   ['row "2"', "20"]])
        with open(self.path("bytes.bin"), "rb") as f:
            self.assertEqual(f.read(), b"\xff\x00\x41")
        image = gdal.Open(self.path("image.tif"))
        self.assertEqual((image.RasterXSize, image.RasterYSize), (3, 2))

    def test_layer_files_by_extension(self):
        for name in ("l.shp", "l.geojson", "l.json", "l.csv"):
            with self.subTest(name=name):
                code, err = self.invoke("--Count", "2", "--Layer", self.path(name))
                self.assertEqual(code, 0, err)
                if name.endswith(".csv"):
                    with open(self.path(name), newline="") as f:
                        rows = list(csv.reader(f))
                    self.assertEqual(rows[0], ["name", "rank", "EWkt"])
                    self.assertEqual(len(rows), 3)
                    self.assertTrue(rows[1][2].startswith("SRID=4326;POINT"), rows[1])
                else:
                    source = ogr.Open(self.path(name))  # the layer lives only as long as its source
                    self.assertEqual(source.GetLayer(0).GetFeatureCount(), 2)
        for name in ("l.GPKG", "noextension", ".gpkg"):
            with self.subTest(name=name):
                code, err = self.invoke("--Layer", self.path(name))
                self.assertEqual(code, 2, err)
                self.assertIn("File is not supported! " + self.path(name), err)
                self.assertFalse(os.path.exists(self.path(name)))

    def test_table_to_a_db_file_is_an_sqlite_database(self):
        target = self.path('it\'s "a".db')
        code, err = self.invoke("--Count", "2", "--Table", target)
        self.assertEqual(code, 0, err)
        self.assertIn("as content type of text/octet-stream", err)
        with sqlite3.connect(target) as db:
            self.assertEqual(db.execute("SELECT name FROM sqlite_master").fetchall(), [('it\'s "a"',)])
            self.assertEqual(db.execute('SELECT * FROM "it\'s ""a"""').fetchall(), [('row "0"', 0), ('row "1"', 10)])

    def test_existing_file_is_replaced_whole(self):
        target = self.path("echo.txt")
        with open(target, "w") as f:
            f.write("an older and much longer content")
        code, err = self.invoke("--Text", "new", "--Echo", target)
        self.assertEqual(code, 0, err)
        with open(target) as f:
            self.assertEqual(f.read(), "new/2/nokey")
        self.assertEqual(sorted(os.listdir(self.dir)), ["data", "echo.txt"])

    def test_outputs_without_options_are_printed(self):
        code, out, err = self.invoke_full("--Text", "plain")
        self.assertEqual(code, 0, err)
        self.assertIn("Option --Echo was not set. Result will not be stored for key Echo! Result will be printed "
                      "into the stdout depending on the supported text type", err)
        self.assertIn("plain/2/nokey", out)
        # Results that are no text (the image's TIFF bytes, the byte array) are not printed.
        self.assertNotIn("II*\x00", out)
        self.assertNotIn("as content type of image/tif", err)
        self.assertIn("Result Image is not printed: it is not text. Name a target with --Image", err)

    def test_bad_values_and_failures(self):
        code, err = self.invoke("--Count", "x1")
        self.assertEqual(code, 2)
        self.assertIn('Value "x1" of option --Count is not a whole number', err)
        # A run that fails exits 1, a usage mistake 2.
        code, err = self.invoke("--Fail", "--Echo", "stdout:///")
        self.assertEqual(code, 1)
        self.assertIn("Works failed on purpose", err)
        code, err = self.invoke("--Echo", "FILE:///tmp/x")
        self.assertEqual(code, 2)
        self.assertIn("Url schema for", err)
        self.assertIn("is not supported by the current implementation. Update host application!", err)

    def test_results_posted_to_a_web_service(self):
        port = STATE["server"].server_address[1]
        base = "http://127.0.0.1:%d" % port
        code, err = self.invoke("--Text", "web", "--Echo", base + "/results/echo?run=1#part",
                                "--Table", base + "/results/table")
        self.assertEqual(code, 0, err)
        requests = {r["path"]: r for r in STATE["requests"]}
        self.assertEqual(sorted(requests), ["/results/echo?run=1", "/results/table"])
        echo = requests["/results/echo?run=1"]
        self.assertEqual(echo["body"], b"web/2/nokey")
        self.assertEqual(echo["headers"]["Content-Type"], "text/plain")
        self.assertEqual(echo["headers"]["User-Agent"], "HttpClient/1.0")
        self.assertEqual(requests["/results/table"]["headers"]["Content-Type"], "text/csv")
        # A 3xx answer that is not followed is no success either.
        for status, stored in ((204, True), (300, False), (404, False), (500, False)):
            with self.subTest(status=status):
                code, err = self.invoke("--Echo", "%s/status/%d" % (base, status))
                self.assertEqual(code == 0, stored, err)
                if not stored:
                    self.assertIn("Failed to POST http request to the %s/status/%d. Error was: " % (base, status),
                                  err)
                    self.assertIn("Request failed with status code %d" % status, err)

    def test_replicator_and_monitor_are_dispatched(self):
        target = self.path("replicated.txt")
        code, err = self.run_cli("replicators", REPLICATOR, "invoke", "--Target", target)
        self.assertEqual(code, 0, err)
        with open(target) as f:
            self.assertEqual(f.read(), "replicated")
        code, err = self.run_cli("monitors", MONITOR, "invoke", "--Sources.Source-Text", "x")
        self.assertEqual(code, 1)
        self.assertIn("Property MonitoringLayer does not have its value set which is required!", err)


class HttpProcessor(Cli):
    def test_request_headers_status_and_body(self):
        code, err = self.run_cli("controllers", HTTP, "invoke", "--Path", "/weather", "--Method", "PUT",
                                 "--Headers", "Host: a:8080", "NoColon", " X-Pad :  v  ", "--Verbose",
                                 "--InputState.Reply", "sunny", "--InputState.Type", "text/x-weather")
        self.assertEqual(code, 0, err)
        out = self.last_out
        self.assertIn("200 <HTTP code to string mapping not implemented!>\nX-Method: PUT\nX-Path: /weather\n"
                      "X-Base: http://localhost\nX-Echo-Host: a:8080\nX-Echo-X-Pad: v\nContent-Type: text/x-weather"
                      "\n\n", out)
        self.assertNotIn("NoColon", out.split("Content-Type")[0])
        self.assertIn("Http controller responded with 200", err)
        self.assertIn("sunny", out)
        self.assertIn("Result successfully stored into stdout:/// as content type of text/x-weather", err)

    def test_octet_stream_by_default_and_output_file(self):
        target = self.path("answer.bin")
        code, err = self.run_cli("controllers", HTTP, "invoke", "--Path", "/p", "--InputState.Reply", "raw",
                                 "--Output", target)
        self.assertEqual(code, 0, err)
        self.assertIn("as content type of application/octet-stream", err)
        self.assertNotIn("<HTTP code", err)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"raw")

    def test_status_above_299_stores_nothing(self):
        target = self.path("answer.bin")
        code, err = self.run_cli("controllers", HTTP, "invoke", "--Path", "/p", "--InputState.Status", "404",
                                 "--Verbose", "--Output", target)
        self.assertEqual(code, 1, err)
        self.assertIn("404 <HTTP code to string mapping not implemented!>\n", self.last_out)
        self.assertIn("Http controller responded with 404. Error: Works answered 404", err)
        self.assertFalse(os.path.exists(target))


class ConsoleInput(Cli):
    def stored(self):
        done = subprocess.run(["secret-tool", "lookup", "target", PROCESSOR], capture_output=True, timeout=30)
        return json.loads(done.stdout) if done.stdout else None

    def tearDown(self):
        subprocess.run(["secret-tool", "clear", "target", PROCESSOR], timeout=30)
        subprocess.run(["secret-tool", "clear", "target", PROCESSOR + "_output"], timeout=30)
        super().tearDown()

    def test_answers_are_converted_by_type(self):
        # Text, Count, Key, Items, Fail, then the outputs.
        answers = b"typed\n12abc\nsecret-value\none \"two three\" four\nTRUE\n" + b"\n" * 8
        code, err = self.run_cli("processors", PROCESSOR, "configure", stdin=answers)
        self.assertEqual(code, 0, err)
        self.assertIn("Text: Count: Key: Items: Fail: Echo: Layer: ", err)
        stored = self.stored()
        self.assertEqual(stored["Text"], "typed")
        self.assertEqual(stored["Count"], 12)
        self.assertEqual(stored["Items"], ["one", "two three", "four"])
        self.assertEqual(stored["Fail"], True)
        self.assertNotIn("secret-value", err)
        # Current values show in brackets; an empty line keeps them; secrets stay masked.
        code, err = self.run_cli("processors", PROCESSOR, "configure", stdin=b"\n\n\n\n2\n" + b"\n" * 8)
        self.assertEqual(code, 0, err)
        self.assertIn("Text [typed]: Count [12]: Key [**********]: ", err)
        self.assertNotIn("secret-value", err)
        stored = self.stored()
        self.assertEqual((stored["Text"], stored["Count"], stored["Fail"]), ("typed", 12, True))
        code, err = self.run_cli("processors", PROCESSOR, "configure", stdin=b"\n\n\n\nFalse\n" + b"\n" * 8)
        self.assertIn("Fail [true]: ", err)
        self.assertEqual(self.stored()["Fail"], False)
        self.assertIn("typed/12/key", self.invoke_full("--Echo", "stdout:///")[1])

    def test_configured_output_is_the_default_target(self):
        target = self.path("configured.txt")
        # Inputs Text, Count, Key, Items, Fail; then the output Echo.
        answers = b"stored\n\n\n\n\n" + target.encode() + b"\n" + b"\n" * 7
        code, err = self.run_cli("processors", PROCESSOR, "configure", stdin=answers)
        self.assertEqual(code, 0, err)
        code, err = self.invoke()
        self.assertEqual(code, 0, err)
        self.assertNotIn("Option --Echo was not set", err)
        with open(target) as f:
            self.assertEqual(f.read(), "stored/2/nokey")
        code, out, err = self.invoke_full("--Echo", "stdout:///")
        self.assertIn("stored/2/nokey", out)

    def test_unparsable_answers_fail(self):
        for answers in (b"\nabc\n", b"\n 5\n", b"\n\n\n\nyes\n"):
            with self.subTest(answers=answers):
                code, err = self.run_cli("processors", PROCESSOR, "configure", stdin=answers + b"\n" * 8)
                self.assertEqual(code, 2, err)
                self.assertIn("Parsing failed!", err)

    def test_secure_prompt_under_a_terminal_echoes_nothing(self):
        code, err = self.run_cli("processors", PROCESSOR, "configure", stdin=b"\n\nold-secret\n" + b"\n" * 10)
        self.assertEqual(code, 0, err)
        master, slave = os.openpty()
        try:
            process = subprocess.Popen([ZRCLI, "processors", PROCESSOR, "configure"], stdin=slave, stdout=slave,
                                       stderr=slave, env=self.env, cwd=self.dir, start_new_session=True)
        finally:
            os.close(slave)
        output = b""
        # The prompts in order; Bytes is not asked for.
        prompts = ["Text", "Count", "Key", "Items", "Fail", "Echo", "Layer", "Table", "Lines", "Json", "Image", "Shape"]
        position = 0
        deadline = time.monotonic() + 60
        try:
            while True:
                ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
                if not ready:
                    process.kill()
                    self.fail("the launcher did not end: %r" % output)
                try:
                    data = os.read(master, 4096)
                except OSError:
                    break
                if not data:
                    break
                output += data
                while prompts:
                    found = re.compile(rb"%s(?: \[[^\]]*\])?: " % prompts[0].encode()).search(output, position)
                    if found is None:
                        break
                    position = found.end()
                    os.write(master, b"typed-secret\n" if prompts[0] == "Key" else b"\n")
                    prompts.pop(0)
            self.assertEqual(process.wait(timeout=60), 0, output)
        finally:
            os.close(master)
        self.assertIn(b"Key [**********]: ", output)
        self.assertNotIn(b"typed-secret", output)
        self.assertNotIn(b"old-secret", output)
        code, out, err = self.invoke_full("--Echo", "stdout:///")
        self.assertIn("hello/2/key", out)

    def test_ctrl_c_at_the_secure_prompt_turns_echo_back_on(self):
        # The terminal as a shell's job has it: controlling, cooked, echoing.
        master, slave = os.openpty()
        before = termios.tcgetattr(slave)

        def child():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        process = subprocess.Popen([ZRCLI, "processors", PROCESSOR, "configure"], stdin=slave, stdout=slave,
                                   stderr=slave, env=self.env, cwd=self.dir, start_new_session=True, preexec_fn=child)
        output = b""
        deadline = time.monotonic() + 60
        try:
            for prompt in (b"Text: ", b"Count: "):
                while prompt not in output:
                    self.assertLess(time.monotonic(), deadline, output)
                    if select.select([master], [], [], 0.05)[0]:
                        output += os.read(master, 4096)
                os.write(master, b"\n")
            # The Key prompt reads with echo off; Ctrl+C ends the launcher there.
            while b"Key" not in output or termios.tcgetattr(slave)[3] & termios.ECHO:
                self.assertLess(time.monotonic(), deadline, output)
                if select.select([master], [], [], 0.05)[0]:
                    output += os.read(master, 4096)
            os.write(master, b"\x03")
            self.assertEqual(process.wait(timeout=60), -signal.SIGINT)
            self.assertEqual(termios.tcgetattr(slave), before)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            os.close(master)
            os.close(slave)


class NodeCommands(Cli):
    def graph(self, extra_outputs=None):
        outputs = {"Renamed": LAYER}
        outputs.update(extra_outputs or {})
        graph = {"Nodes": {
            "in": {"NodeBase": GENERIC_INPUTS, "Metadata": {"Properties": {"Count": "Int32"}}},
            "proc": {"NodeBase": PROCESSOR},
            "ren": {"NodeBase": RENAMER},
            "out": {"NodeBase": GENERIC_OUTPUTS, "Metadata": {"Properties": outputs}}},
            "Edges": {"a": {"U": "in", "V": "proc", "UT": "Count", "VT": "Count"},
                      "b": {"U": "proc", "V": "ren", "UT": "Layer", "VT": "Layer"},
                      "c": {"U": "ren", "V": "out", "UT": "Renamed", "VT": "Renamed"}}}
        if extra_outputs:
            graph["Edges"]["d"] = {"U": "proc", "V": "out", "UT": "Echo", "VT": "Echo"}
        path = self.path("graph.json")
        with open(path, "w") as f:
            json.dump(graph, f)
        return path

    def test_graph_from_a_file_writes_a_geopackage(self):
        graph = self.graph()
        inputs = self.path("inputs.json")
        with open(inputs, "w") as f:
            json.dump({"0.Count": 4, "2.Name": "corridor"}, f)
        targets = self.path("targets.json")
        result = self.path("result.gpkg")
        with open(targets, "w") as f:
            json.dump({"Renamed": result}, f)
        report = self.path("report.json")
        code, err = self.run_cli("node", "execute", "-g", graph, "-i", inputs, "-o", targets, "-r", report,
                                 "--verbose-report", "-v", "3")
        self.assertEqual(code, 0, err)
        info = subprocess.run(["ogrinfo", "-so", "-al", result], capture_output=True, text=True, check=True)
        self.assertIn("Layer name: corridor", info.stdout)
        self.assertIn("Feature Count: 4", info.stdout)
        with open(report) as f:
            text = f.read()
        self.assertEqual(json.loads(text)["Misc"], {"Graph": graph, "Inputs": inputs, "Outputs": targets,
                                                    "Report": report})
        self.assertIn('\n    "Misc": {\n        "Graph"', text)

    def test_new_output_file_and_inline_texts(self):
        graph = self.graph({"Echo": "String"})
        out = self.path("new.json")
        code, err = self.run_cli("node", "execute", "-g", graph, "-I", '{"0.Count": 1}', "-o", out)
        self.assertEqual(code, 0, err)
        with open(out) as f:
            text = f.read()
        self.assertIn('\n    "Echo": "hello/1/nokey"', text)
        # An inline object given to -o names targets; it is never taken as a file name.
        code, out, err = self.run_full("node", "execute", "-g", graph, "-I", '{"0.Count": 2}', "-o",
                                       '{"Echo": "stdout:///"}')
        self.assertEqual(code, 0, err)
        self.assertIn("hello/2/nokey", out)
        self.assertEqual(sorted(os.listdir(self.dir)), ["data", "graph.json", "new.json"])

    def test_checked_conditions(self):
        graph = self.graph()
        cases = [
            ([], "No Graph filepath was given. Exiting..."),
            (["-g", graph], "No Input filepath or file was given. Exiting..."),
            (["-g", graph, "-I", "{}"], "No Output filepath or file was given. Exiting..."),
            (["-g", graph, "-I", "{not json", "-O", "{}"], "Input JSON document is not valid!"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, err = self.run_cli("node", "execute", *args)
                # A missing option and a document that is no JSON are usage mistakes.
                self.assertEqual(code, 2, err)
                self.assertIn(message, err)
        # A node that fails leaves the outputs asked for empty: the run fails and stores nothing.
        code, err = self.run_cli("node", "execute", "-g", graph, "-I", '{"1.Fail": true}', "-O",
                                 '{"Renamed": "stdout:///"}')
        self.assertEqual(code, 1, err)
        self.assertIn("Error while executing Node Graph. Error: [NODE ENGINE] Node Graph executed with status 5 "
                      "(Some node crashed internally.). [NODE GRAPH] Node Works Processor failed. Error: Works "
                      "failed on purpose.", err)
        self.assertNotIn("Storing result", err)
        code, err = self.run_cli("node", "execute", "-g", graph, "-i", "{}", "-I", "{}", "-O", "{}",
                                 "--output-names-type", "Both")
        self.assertEqual(code, 2, err)
        self.assertIn("Two different inputs were provided. The inline option will be used.", err)
        self.assertIn("Option --output-names-type: takes both, short or long, not Both", err)
        for option, text in (("-v", "x3"), ("-t", "abc"), ("-t", "2.5"), ("--jit", "1x")):
            with self.subTest(option=option, text=text):
                code, err = self.run_cli("node", "execute", "-g", graph, "-I", "{}", "-O", "{}", option, text)
                self.assertEqual(code, 2, err)
                self.assertRegex(err, r'Task failed with exception: Value "%s" of option --\w+ is not a whole number'
                                 % re.escape(text))

    def test_listings(self):
        graph = self.graph()
        code, out, err = self.run_full("node", "ls", "inputs", "-g", graph)
        self.assertEqual(code, 0, err)
        self.assertIn("0.Count         - Int32\n", out)
        self.assertIn("2.Name          - struct Data::String\n", out)
        code, out, err = self.run_full("node", "ls", "inputs", "-g", graph, "--json")
        template = json.loads(re.search(r'\{"0\.Count".*?\}', out).group(0))
        self.assertEqual(template["0.Count"], "")
        self.assertIn("2.Name", template)
        code, out, err = self.run_full("node", "ls", "outputs", "-g", graph)
        self.assertIn("3.Renamed       - struct ZR::Api::Spatial::Shape::ShapeLayer\n", out)
        with open(graph) as f:
            inline = f.read()
        code, out, err = self.run_full("node", "ls", "nodes", "-g", inline)
        self.assertEqual(code, 0, err)
        self.assertIn("0: Generic Inputs\n1: Works Processor\n2: Works Renamer\n3: Generic Outputs\n", out)
        code, err = self.run_cli("node", "ls", "nodes")
        self.assertEqual(code, 1)
        self.assertIn("No Graph Filepath was given. Exiting...", err)


def write_graph(path, extra_outputs=None):
    """A graph: inputs -> processor -> renamer -> outputs, with the processor's Echo as an output too."""
    outputs = {"Renamed": LAYER}
    outputs.update(extra_outputs or {})
    graph = {"Nodes": {
        "in": {"NodeBase": GENERIC_INPUTS, "Metadata": {"Properties": {"Count": "Int32"}}},
        "proc": {"NodeBase": PROCESSOR},
        "ren": {"NodeBase": RENAMER},
        "out": {"NodeBase": GENERIC_OUTPUTS, "Metadata": {"Properties": outputs}}},
        "Edges": {"a": {"U": "in", "V": "proc", "UT": "Count", "VT": "Count"},
                  "b": {"U": "proc", "V": "ren", "UT": "Layer", "VT": "Layer"},
                  "c": {"U": "ren", "V": "out", "UT": "Renamed", "VT": "Renamed"}}}
    if extra_outputs:
        graph["Edges"]["d"] = {"U": "proc", "V": "out", "UT": "Echo", "VT": "Echo"}
    with open(path, "w") as f:
        json.dump(graph, f)
    return path


class Scripting(Cli):
    """The command line as scripts use it: typed values, refused words, exit codes, the file written."""

    INVOKE = ["processors", PROCESSOR, "invoke"]
    OPTIONS = "Options are: --Bytes --Count --Echo --Fail --Image --Items --Json --Layer --Lines --Shape " \
              "--Table --Text"

    def check(self, args, code, err_has=(), err_lacks=(), out_has=(), written=None, absent=(), stdin=b""):
        got, out, err = self.run_full(*args, stdin=stdin)
        self.assertEqual(got, code, err)
        for text in err_has:
            self.assertIn(text, err)
        for text in err_lacks:
            self.assertNotIn(text, err)
        for text in out_has:
            self.assertIn(text, out)
        for name, content in (written or {}).items():
            with open(self.path(name)) as f:
                self.assertEqual(f.read(), content)
        for name in absent:
            self.assertFalse(os.path.exists(self.path(name)), name)
        return err

    def test_bool_options(self):
        failed = "Works failed on purpose"
        cases = [
            (["--Fail", "false"], 0, "hello/2/nokey"),
            (["--Fail", "0"], 0, "hello/2/nokey"),
            (["--Fail", "no"], 0, "hello/2/nokey"),
            (["--Fail", "FALSE"], 0, "hello/2/nokey"),
            (["--Fail", "No", "--Text", "after"], 0, "after/2/nokey"),
            (["--Fail", "true"], 1, failed),
            (["--Fail", "1"], 1, failed),
            (["--Fail", "YES"], 1, failed),
            (["--Fail"], 1, failed),
            (["--Fail", "--Text", "x"], 1, failed),
            (["--Fail", "maybe"], 2, "Option --Fail takes true, false, 1, 0, yes or no, not maybe"),
            (["--Fail", "2"], 2, "Option --Fail takes true, false, 1, 0, yes or no, not 2"),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                target = self.path("echo.txt")
                if os.path.exists(target):
                    os.remove(target)
                self.check(self.INVOKE + args + ["--Echo", target], code, err_has=[message] if code else [],
                           written={"echo.txt": message} if code == 0 else None,
                           absent=[] if code == 0 else ["echo.txt"])

    def test_integers_out_of_range_name_the_option(self):
        for text in ("4294967298", "2147483648", "-2147483649"):
            with self.subTest(text=text):
                self.check(self.INVOKE + ["--Count", text, "--Echo", self.path("echo.txt")], 2,
                           err_has=["Value %s of option --Count is out of range (-2147483648 to 2147483647)" % text],
                           absent=["echo.txt"])
        self.check(self.INVOKE + ["--Count", "3", "--Echo", self.path("echo.txt")], 0,
                   written={"echo.txt": "hello/3/nokey"})

    def test_values_are_whole_and_refused_before_anything_runs(self):
        graph = write_graph(self.path("graph.json"), {"Echo": "String"})
        count32 = "is out of range (-2147483648 to 2147483647)"
        cases = [
            (self.INVOKE + ["--Count", "1.5"], 'Value "1.5" of option --Count is not a whole number'),
            (self.INVOKE + ["--Count", "5x"], 'Value "5x" of option --Count is not a whole number'),
            (self.INVOKE + ["--Count", "0x10"], 'Value "0x10" of option --Count is not a whole number'),
            (self.INVOKE + ["--Count", ""], 'Value "" of option --Count is not a whole number'),
            (self.INVOKE + ["--Count", "4294967298"], "Value 4294967298 of option --Count " + count32),
            (self.INVOKE + ["--Echo", self.path("echo.txt"), "--Count"], "option --Count requires a value"),
            (self.INVOKE + ["--Count", "--Echo", self.path("echo.txt")], "option --Count requires a value"),
            (self.INVOKE + ["--Echo", "stdout:///", "--Layer", "out.txt"],
             "File is not supported! %s (the target of Layer)" % self.path("out.txt")),
            (self.INVOKE + ["--Echo", "stdout:///", "--Layer", "l.GPKG"],
             "File is not supported! %s (the target of Layer)" % self.path("l.GPKG")),
            # The graph's inputs take the same conversion.
            (["node", "execute", "-g", graph, "-I", '{"0.Count": 4294967298}', "-O", '{"Echo": "stdout:///"}'],
             "Value 4294967298 of 0.Count " + count32),
            (["node", "execute", "-g", graph, "-I", '{"0.Count": 1.5}', "-O", '{"Echo": "stdout:///"}'],
             "Value 1.5 of 0.Count is not a whole number"),
            (["node", "execute", "-g", graph, "-I", '{"0.Count": "4"}', "-O", '{"Echo": "stdout:///"}'],
             'Value "4" of 0.Count is not a whole number'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                got, out, err = self.run_full(*args)
                self.assertEqual(got, 2, err)
                self.assertIn("Task failed with exception: " + message, err)
                # Nothing ran: no echo on the console, no file written.
                self.assertEqual(out, "")
                self.assertEqual(sorted(os.listdir(self.dir)), ["data", "graph.json"])

    def test_results_on_the_console_each_end_with_a_line(self):
        # Without targets every text result is printed, each on lines of its own.
        code, out, err = self.run_full(*self.INVOKE, "--Count", "3")
        self.assertEqual(code, 0, err)
        self.assertTrue(out.endswith("\n"), repr(out[-80:]))
        lines = out.split("\n")
        self.assertIn("hello/3/nokey", lines)
        self.assertIn("SRID=4326;POINT(10.5 20.25)", lines)
        collections = [line for line in lines if line.startswith('{"type":"FeatureCollection"')]
        self.assertEqual(len(collections), 1, out)
        self.assertEqual(len(json.loads(collections[0])["features"]), 3)
        # Once one result has a target, only the results with targets are given.
        self.check(self.INVOKE + ["--Echo", "stdout:///"], 0)
        self.assertEqual(self.run_full(*self.INVOKE, "--Echo", "stdout:///")[1], "hello/2/nokey\n")
        code, out, err = self.run_full(*self.INVOKE, "--Echo", "stdout:///", "--Shape", "stdout:///")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split("\n"), ["hello/2/nokey", "SRID=4326;POINT(10.5 20.25)", ""])

    def test_a_layer_read_from_any_file_kind_is_stored(self):
        for source in ("points.gpkg", "points.shp", "points.geojson"):
            self.check(self.INVOKE + ["--Count", "3", "--Layer", source], 0)
            for target in ("r.gpkg", "r.shp", "r.geojson", "r.csv"):
                with self.subTest(source=source, target=target):
                    self.check(["processors", RENAMER, "invoke", "--Layer", source, "--Renamed", target], 0)
                    if target.endswith(".csv"):
                        with open(self.path(target), newline="") as f:
                            self.assertEqual(len(list(csv.reader(f))), 4)
                    else:
                        # The layer, feature and geometry live only as long as what holds them.
                        opened = ogr.Open(self.path(target))
                        layer = opened.GetLayer(0)
                        self.assertEqual(layer.GetFeatureCount(), 3)
                        feature = layer.GetNextFeature()
                        self.assertEqual(feature.GetGeometryRef().ExportToWkt(), "POINT (10.5 20.25)")
                        del feature, layer, opened
            code, out, err = self.run_full("processors", RENAMER, "invoke", "--Layer", source, "--Renamed",
                                           "stdout:///")
            self.assertEqual(code, 0, err)
            self.assertEqual(len(json.loads(out)["features"]), 3)

    def test_unknown_options_and_stray_words(self):
        cases = [
            (self.INVOKE + ["--Cuont", "5"], "Option --Cuont is not defined on the command invoke. " + self.OPTIONS),
            (self.INVOKE + ["junk"], "Unexpected word junk for the command invoke. " + self.OPTIONS),
            (self.INVOKE + ["--Count", "5", "junk", "--Echo", self.path("echo.txt")],
             "Unexpected word junk for the command invoke."),
            (["node", "execute", "-x"], "Option -x is not defined on the command execute. Options are: "),
            (["scheduler", "exec", "1", "2"], "Unexpected word 2 for the command exec. Options are: none. "
                                              "Arguments are: ScheduledTaskId"),
            (["frobnicate", "--now"], "Unknown command frobnicate. Commands are: configure, controllers, help, "
                                      "modules, monitors, node, processors, replicators, scheduler"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.check(args, 2, err_has=["Task failed with exception: " + message],
                           err_lacks=["succeeded"], absent=["echo.txt", "TaskScheduler.db"])

    def test_exit_codes(self):
        self.check(["--help"], 0, out_has=["Help for [zrcli]", "\tprocessors\n"])
        self.check(self.INVOKE + ["--help"], 0, out_has=["Usage: invoke [options]", "--Fail"])
        self.check(["processors", "--help"], 0, out_has=["Usage: processors"])
        # Without a command the usage is a refusal.
        self.check(["processors", PROCESSOR], 2, err_has=["Usage: "],
                   err_lacks=["Instance execution succeeded"])
        config = os.path.join(self.data, "zrcli", "config.json")
        with open(config) as f:
            before = f.read()
        for args, message in (
                (["configure", "set", "-p", self.path("missing")],
                 "Extension folder %s does not exist" % self.path("missing")),
                (["configure", "set", "-p", WORKS, "relative/folder"],
                 "Extension folder relative/folder is not an absolute path"),
                (["configure", "add", self.path("missing")],
                 "Extension folder %s does not exist" % self.path("missing")),
                (["configure", "add", "-p", self.dir, "relative/folder"],
                 "Extension folder relative/folder is not an absolute path")):
            with self.subTest(args=args):
                self.check(args, 2, err_has=[message])
                with open(config) as f:
                    self.assertEqual(f.read(), before)
        self.check(["configure", "add"], 2, err_has=["No extension folder given: configure add FOLDER, or -p FOLDER..."])
        self.check(["configure", "add", self.dir], 0)
        with open(config) as f:
            self.assertEqual(json.load(f)["path"], [WORKS, self.dir])
        # add takes its folders as set does, too.
        other = self.path("other")
        os.mkdir(other)
        self.check(["configure", "add", "-p", other, self.data], 0)
        with open(config) as f:
            self.assertEqual(json.load(f)["path"], [WORKS, self.dir, other, self.data])

    def test_failing_scheduled_task(self):
        code, out, err = self.run_full("replicators", REPLICATOR, "schedule", "add", "basic", stdin=b"\n\n")
        self.assertEqual(code, 0, err)
        self.check(["scheduler", "exec", "1"], 1,
                   err_has=["due error: Works Replicator needs a target",
                            "Instance execution failed with return code 1"],
                   err_lacks=["succeeded"])
        # A task that runs well still exits 0.
        target = self.path("out.txt")
        code, out, err = self.run_full("replicators", REPLICATOR, "schedule", "add", "basic",
                                       stdin=(target + "\n\n").encode())
        self.assertEqual(code, 0, err)
        self.check(["scheduler", "exec", "2"], 0, written={"out.txt": "replicated"},
                   err_lacks=["failed with return code"])

    def test_crashed_node_fails_the_run(self):
        graph = write_graph(self.path("graph.json"), {"Echo": "String"})
        message = ("Error while executing Node Graph. Error: [NODE ENGINE] Node Graph executed with status 5 "
                   "(Some node crashed internally.). [NODE GRAPH] Node Works Processor failed. Error: Works failed "
                   "on purpose.")
        for outputs in (["-o", self.path("new.json")], ["-O", '{"Echo": "%s"}' % self.path("echo.txt")]):
            with self.subTest(outputs=outputs):
                self.check(["node", "execute", "-g", graph, "-I", '{"1.Fail": true}'] + outputs, 1,
                           err_has=[message], err_lacks=["has no value", "Storing result"],
                           absent=["new.json", "echo.txt"])
        self.check(["node", "execute", "-g", graph, "-I", '{"0.Count": 2, "1.Fail": false}', "-o",
                    self.path("new.json")], 0)
        with open(self.path("new.json")) as f:
            self.assertEqual(json.load(f)["Echo"], "hello/2/nokey")


class Streams(Scripting):
    """Results on standard output; logs, progress, prompts and refusals on standard error."""

    def full(self, args, env=None):
        done = subprocess.run([ZRCLI, *args], input=b"", capture_output=True, env=env or self.env, cwd=self.dir,
                              timeout=120)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    def test_results_and_messages_take_their_streams(self):
        cases = [
            (["help"], 0, ["Help for [zrcli]", "\tprocessors\n"], [], ["Help for"]),
            (["processors", "list"], 0, [PROCESSOR + " Works Processor"], [], []),
            (["configure", "show"], 0, ['"path"'], [], ['"path"']),
            (self.INVOKE + ["--Echo", "stdout:///"], 0, ["hello/2/nokey"],
             ["Result successfully stored into stdout:/// as content type of text/plain"], ["hello/2/nokey"]),
            (["processors", PROCESSOR], 2, [], ["Usage: "], []),
            (["xyz"], 2, [], ["Task failed with exception: Unknown command xyz"], []),
            (self.INVOKE + ["--Cuont", "1"], 2, [], ["Option --Cuont is not defined"], []),
        ]
        for args, code, out_has, err_has, err_lacks in cases:
            with self.subTest(args=args):
                got, out, err = self.full(args)
                self.assertEqual(got, code, err)
                for text in out_has:
                    self.assertIn(text, out)
                for text in err_has:
                    self.assertIn(text, err)
                    self.assertNotIn(text, out)
                for text in err_lacks:
                    self.assertNotIn(text, err)
                if not out_has:
                    self.assertEqual(out, "")
                # Plain line ends, and no colours where no terminal reads them.
                self.assertNotIn("\r", out + err)
                self.assertNotIn("\x1b[", out + err)

    def on_terminal(self, args, env):
        """Runs with standard output and error on one pseudo-terminal; gives the exit code and the text."""
        master, slave = os.openpty()
        try:
            process = subprocess.Popen([ZRCLI, *args], stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env,
                                       cwd=self.dir, start_new_session=True)
        finally:
            os.close(slave)
        output = b""
        try:
            while True:
                ready, _, _ = select.select([master], [], [], 60)
                if not ready:
                    process.kill()
                    self.fail("the launcher did not end: %r" % output)
                try:
                    data = os.read(master, 4096)
                except OSError:
                    break
                if not data:
                    break
                output += data
            return process.wait(timeout=60), output.decode("utf-8", "replace")
        finally:
            os.close(master)

    def test_colour_only_on_a_terminal_and_never_under_no_color(self):
        env = dict(self.env)
        env.pop("NO_COLOR", None)
        for no_color, coloured in ((None, True), ("1", False), ("", True)):
            with self.subTest(no_color=no_color):
                run_env = dict(env) if no_color is None else dict(env, NO_COLOR=no_color)
                code, text = self.on_terminal(["xyz"], run_env)
                self.assertEqual(code, 2, text)
                self.assertIn("Task failed with exception: Unknown command xyz", text)
                self.assertEqual("\x1b[38;2;" in text, coloured, repr(text))

    def test_stored_format_follows_the_extension(self):
        refused = [
            (["--Table", "t.gpkg"], "t.gpkg"), (["--Table", "t.json"], "t.json"), (["--Image", "x.png"], "x.png"),
            (["--Image", "x.txt"], "x.txt"), (["--Echo", "e.tif"], "e.tif"), (["--Lines", "l.db"], "l.db"),
            # Refused before the run: the processor's failure is never reached.
            (["--Fail", "--Json", "j.gpkg"], "j.gpkg"),
        ]
        for args, name in refused:
            with self.subTest(args=args):
                args = [self.path(a) if a == name else a for a in args]
                self.check(self.INVOKE + args, 2, err_has=["File is not supported! " + self.path(name)],
                           err_lacks=["Works failed on purpose", "successfully stored"], absent=[name])
        code, out, err = self.run_full(*self.INVOKE, "--Table", self.path("t.CSV"), "--Image", self.path("x.TIFF"),
                                       "--Echo", self.path("e.wkt"))
        self.assertEqual(code, 0, err)
        with open(self.path("t.CSV"), newline="") as f:
            self.assertEqual(next(csv.reader(f)), ["name", "value"])
        self.assertEqual(gdal.Open(self.path("x.TIFF")).GetDriver().ShortName, "GTiff")
        # A relative target is a file in the current folder.
        self.check(self.INVOKE + ["--Echo", "relative.txt"], 0, written={"relative.txt": "hello/2/nokey"})

    def test_secret_service_is_needed_only_for_secure_properties(self):
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + self.path("no-bus"))
        warning = "Stored configuration is not read: Credential store is not available: "
        # Without secure properties no credential store is needed and none is named.
        for args in (["processors", RENAMER, "info"], ["help"], ["processors", "list"]):
            with self.subTest(args=args):
                code, out, err = self.full(args, env)
                self.assertEqual(code, 0, err)
                self.assertNotIn(warning, err)
        # The example processor runs without its secure Key: its stored value is missed, said once.
        for args, shown in ((["processors", PROCESSOR, "info"], "Name: Works Processor"),
                            (self.INVOKE + ["--Echo", "stdout:///"], "hello/2/nokey\n")):
            with self.subTest(args=args):
                code, out, err = self.full(args, env)
                self.assertEqual(code, 0, err)
                self.assertIn(shown, out)
                self.assertEqual(err.count(warning), 1, err)
                self.assertIn("Stored secure properties need a running Secret Service (a D-Bus session).", err)
        code, out, err = self.full(["processors", PROCESSOR, "info"], env)
        self.assertIn("Output Properties (", out)


class GraphChecks(Scripting):
    def broken(self, change):
        graph = {"Nodes": {
            "in": {"NodeBase": GENERIC_INPUTS, "Metadata": {"Properties": {"Count": "Int32"}}},
            "proc": {"NodeBase": PROCESSOR},
            "out": {"NodeBase": GENERIC_OUTPUTS, "Metadata": {"Properties": {"Echo": "String"}}}},
            "Edges": {"a": {"U": "in", "V": "proc", "UT": "Count", "VT": "Count"},
                      "b": {"U": "proc", "V": "out", "UT": "Echo", "VT": "Echo"}}}
        change(graph)
        path = self.path("graph.json")
        with open(path, "w") as f:
            json.dump(graph, f)
        return path

    def test_graph_mistakes_fail_with_the_reason(self):
        def unknown_base(g):
            g["Nodes"]["proc"]["NodeBase"] = "c2000000-0000-4000-8000-0000000000ff"

        def misspelt_output(g):
            g["Edges"]["b"]["UT"] = "Ecoh"

        def misspelt_input(g):
            g["Edges"]["a"]["VT"] = "Cuont"

        def missing_node(g):
            g["Edges"]["b"]["V"] = "output"

        def no_output(g):
            del g["Nodes"]["out"]
            del g["Edges"]["b"]

        invalid = "The Node Graph %s is not valid. Error: " % self.path("graph.json")
        cases = [
            (unknown_base, ["-I", "{}"], invalid + "[NODE ENGINE] Couldn't import the JSON. Error: [NODE GRAPH] "
             "[IMPORT JSON] Node proc has an unknown NodeBase \"c2000000-0000-4000-8000-0000000000ff\"."),
            (misspelt_output, ["-I", "{}"], "Invalid edge b. Node proc has no output terminal \"Ecoh\". Its outputs "
                                            "are: "),
            (misspelt_input, ["-I", "{}"], "Invalid edge a. Node proc has no input terminal \"Cuont\". Its inputs "
                                           "are: "),
            (missing_node, ["-I", "{}"], "Invalid edge b. Node \"output\" does not exist."),
            (no_output, ["-I", "{}"], "has no output node (Generic Outputs). Exiting..."),
            (lambda g: None, ["-I", '{"1.Cuont": 2}'], "Input 1.Cuont is not an input of the Node Graph. Inputs are: "),
        ]
        for change, inputs, message in cases:
            with self.subTest(message=message):
                graph = self.broken(change)
                targets = [["-O", '{"Echo": "%s"}' % self.path("echo.txt")], ["-o", self.path("new.json")]]
                # Named targets run the nodes that give them; a new output file runs the output nodes.
                for outputs in targets[1:] if change is no_output else targets:
                    code = 2 if "Cuont" in inputs[1] else 1
                    self.check(["node", "execute", "-g", graph] + inputs + outputs, code, err_has=[message],
                               err_lacks=["Storing result", "Done."], absent=["echo.txt", "new.json"])
        self.check(["node", "execute", "-g", self.broken(no_output), "-I", "{}", "-O", '{"Echo": "stdout:///"}',
                    "--execute", "outputs"], 1, err_has=["has no output node (Generic Outputs). Exiting..."])
        graph = self.broken(lambda g: None)
        self.check(["node", "execute", "-g", graph, "-I", "{}", "-O", '{"Nope": "stdout:///"}'], 2,
                   err_has=["Output Nope is not an output of the Node Graph. Outputs are: "])
        # The node engine's own lines reach the host's console.
        self.check(["node", "execute", "-g", self.broken(unknown_base), "-I", "{}", "-o", self.path("new.json")], 1,
                   err_has=["[NODE ENGINE] Couldn't import the JSON. Error: [NODE GRAPH]"])
        # A cycle names the nodes it runs through.
        def cycle(g):
            g["Nodes"]["ren"] = {"NodeBase": RENAMER}
            g["Nodes"]["ren2"] = {"NodeBase": RENAMER}
            g["Edges"]["c"] = {"U": "ren", "V": "ren2", "UT": "Renamed", "VT": "Layer"}
            g["Edges"]["d"] = {"U": "ren2", "V": "ren", "UT": "Renamed", "VT": "Layer"}

        self.check(["node", "execute", "-g", self.broken(cycle), "-I", "{}", "-o", self.path("new.json")], 1,
                   err_has=["Call Node 3 (Name = Works Renamer).", "Call Node 4 (Name = Works Renamer).",
                            "executed with status 16 (Cyclic dependency!). Cyclic Dependency through the nodes "
                            "3 (Works Renamer), 4 (Works Renamer)\n"], absent=["new.json"])
        for listing in ("inputs", "outputs", "nodes"):
            with self.subTest(listing=listing):
                self.check(["node", "ls", listing, "-g", self.broken(misspelt_output)], 1,
                           err_has=["Invalid edge b. Node proc has no output terminal \"Ecoh\"."])

    def test_missing_graph_file_threads_and_report(self):
        missing = self.path("no-such-graph.json")
        for args in (["node", "execute", "-g", missing, "-I", "{}", "-O", "{}"], ["node", "ls", "nodes", "-g", missing]):
            with self.subTest(args=args):
                self.check(args, 1, err_has=["File %s does not exist. Exiting..." % missing],
                           err_lacks=["is not valid"])
        graph = self.broken(lambda g: None)
        report = self.path("report.json")
        self.check(["node", "execute", "-g", graph, "-I", '{"0.Count": 2}', "-O", '{"Echo": "stdout:///"}', "-t",
                    "100000", "-r", report, "--benchmark"], 0,
                   err_has=["[NODE CLI] The thread count 100000 is more than the %d cores; %d threads are used."
                            % (os.cpu_count(), os.cpu_count())], out_has=["hello/2/nokey"])
        with open(report) as f:
            tables = json.load(f)
        self.assertIsInstance(tables["PerformanceTable"], list)
        self.assertIsInstance(tables["StopwatchTable"], list)
        self.assertTrue(tables["PerformanceTable"], tables)
        self.assertIsInstance(tables["PerformanceTable"][0], dict)
        self.check(["node", "execute", "-g", graph, "-I", "{}", "-O", "{}", "-t", "0"], 2,
                   err_has=["[NODE CLI] The thread count must be at least 1, not 0."])


def tests_of(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from tests_of(test)
        else:
            yield test


if __name__ == "__main__":
    # An optional fourth argument "K/N" runs every N-th check from the K-th on (K from 0),
    # so that CTest runs the checks in N parts side by side; none is left out.
    part, parts = (int(n) for n in sys.argv[4].split("/")) if len(sys.argv) > 4 else (0, 1)
    everything = sorted(tests_of(unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])),
                        key=lambda test: test.id())
    chosen = unittest.TestSuite(test for i, test in enumerate(everything) if i % parts == part)
    result = unittest.TextTestRunner(verbosity=2).run(chosen)
    sys.exit(0 if result.wasSuccessful() and chosen.countTestCases() > 0 else 1)
