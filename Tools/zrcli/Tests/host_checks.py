"""Runs the zrcli launcher as a process: help, exit codes, configuration, logs, module
discovery and listing, the redirected console and the line editor under a terminal."""
import fcntl
import json
import os
import re
import resource
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

ZRCLI, STANDINS, EXTENSIONS = sys.argv[1], sys.argv[2], sys.argv[3]
KIT = os.path.join(EXTENSIONS, "CliKit")
PROCESSOR = "c1000000-0000-4000-8000-000000000002"


KEYRING = {}


def setUpModule():
    # A private session bus with an unlocked keyring: the credential store of the tests.
    KEYRING["home"] = tempfile.TemporaryDirectory()
    home = KEYRING["home"].name
    os.environ["XDG_RUNTIME_DIR"] = home
    with open(os.path.join(home, "addr"), "w+") as addr, open(os.path.join(home, "pid"), "w+") as pid:
        subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=%d" % addr.fileno(),
                        "--print-pid=%d" % pid.fileno()], pass_fds=(addr.fileno(), pid.fileno()), check=True)
        addr.seek(0)
        pid.seek(0)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = addr.read().strip()
        KEYRING["pid"] = int(pid.read().strip())
    env = dict(os.environ, HOME=home)
    subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"test", env=env,
                   capture_output=True, timeout=30, check=True)


def tearDownModule():
    subprocess.run(["pkill", "-P", str(KEYRING["pid"])], check=False)
    os.kill(KEYRING["pid"], 15)
    KEYRING["home"].cleanup()


class Host(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.home.name, "data")
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        self.env = dict(os.environ, HOME=self.home.name, XDG_DATA_HOME=self.data,
                        LSAN_OPTIONS="suppressions=" + suppressions)
        self.env.pop("LD_LIBRARY_PATH", None)
        self.app = os.path.join(self.data, "zrcli")

    def tearDown(self):
        self.home.cleanup()

    def run_cli(self, *args, stdin=b"", env=None):
        done = subprocess.run([ZRCLI, *args], input=stdin, capture_output=True, env=env or self.env,
                              cwd=self.home.name, timeout=60)
        return done.returncode, done.stderr.decode("utf-8", "replace")

    def run_out(self, *args, stdin=b""):
        """The exit code and standard output: where results and listings go."""
        done = subprocess.run([ZRCLI, *args], input=stdin, capture_output=True, env=self.env, cwd=self.home.name,
                              timeout=60)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def write_config(self, config):
        os.makedirs(self.app, exist_ok=True)
        with open(os.path.join(self.app, "config.json"), "w") as f:
            json.dump(config, f)

    def read_config(self):
        with open(os.path.join(self.app, "config.json")) as f:
            return json.load(f)

    def logs(self):
        folder = os.path.join(self.app, "Logs")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_missing_spatial_library_stops_creation(self):
        # A copy of the program in a folder of its own, where the database library that
        # cannot be loaded stands in for the real one, as it does first on the library
        # path (the program's own libraries follow there): the real map library loads,
        # the database library in neither place does.
        folder = os.path.join(self.home.name, "program")
        os.mkdir(folder)
        program = os.path.join(folder, os.path.basename(ZRCLI))
        shutil.copy2(ZRCLI, program)
        shutil.copy2(os.path.join(STANDINS, "libZR.Spatial.Database.so"), folder)
        env = dict(self.env, LD_LIBRARY_PATH=STANDINS + os.pathsep + os.path.dirname(ZRCLI))
        done = subprocess.run([program, "help"], capture_output=True, env=env, cwd=self.home.name, timeout=60)
        code, err = done.returncode, done.stderr.decode("utf-8", "replace")
        self.assertEqual(code, 1)
        self.assertNotIn("ZR.Spatial.Maps.dll", err)
        self.assertIn("ZR.Spatial.Database.dll", err)

    def test_help_lists_root_commands_sorted(self):
        code, err = self.run_out("help")
        self.assertEqual(code, 0)
        self.assertTrue(err.startswith("Help for [zrcli]\n\nUsage: zrcli.exe [MODULE][OPTIONS][ARGUMENTS]\n"), err)
        names = re.findall(r"^\t(\S+)$", err, re.M)
        self.assertEqual(names, ["configure", "controllers", "help", "modules", "monitors", "node", "processors",
                                 "replicators", "scheduler"])
        self.assertIn("Type 'zrcli.exe [MODULE] --help' to see the module usage", err)

    def test_empty_line_shows_help_and_end_of_input_returns(self):
        code, err = self.run_out(stdin=b"\n")
        self.assertEqual(code, 0)
        self.assertIn("Help for [zrcli]", err)

    def test_exit_codes(self):
        cases = [
            # A usage mistake exits 2, a run that fails 1.
            (["xyz"], 2),                              # no such root command
            (["configure"], 2),                        # usage of a command with only sub-commands
            (["configure", "xyz"], 2),                 # no such sub-command
            (["configure", "add"], 2),                 # no folder given
            (["configure", "set", "-l", "abc"], 2),    # a value that is no number
            (["configure", "set", "-l"], 2),           # an option without its value
            (["scheduler", "exec", "99"], 1),          # no such task: the run fails
            (["configure", "show"], 0),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_cli(*args)[0], expected)

    def test_failed_run_logs_to_a_stamped_file(self):
        code, err = self.run_cli("xyz")
        self.assertEqual(code, 2)
        logs = self.logs()
        self.assertEqual(len(logs), 1)
        self.assertRegex(logs[0], r"^zrcli_\d{8}T\d{6}Z\.log$")
        path = os.path.join(self.app, "Logs", logs[0])
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path, encoding="utf-8") as f:
            self.assertIn("Task failed with exception: ", f.read())

    def folder(self, name):
        path = os.path.join(self.home.name, name)
        os.makedirs(path, exist_ok=True)
        return path

    def test_configuration_set_show_add_reset(self):
        a, c, x = self.folder("a b"), self.folder("c"), self.folder("x")
        self.assertEqual(self.run_cli("configure", "set", "-p", a, c, "-l", "6")[0], 0)
        self.assertEqual(self.read_config(), {"path": [a, c], "log-level": 6})
        self.assertEqual(stat.S_IMODE(os.stat(self.app).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.app, "config.json")).st_mode), 0o600)
        self.assertEqual(self.run_cli("configure", "set", "-v")[0], 0)
        self.assertEqual(self.read_config(), {"verbose": True})
        code, out = self.run_out("configure", "show")
        self.assertEqual(json.loads(out), {"verbose": True})
        self.assertEqual(self.run_cli("configure", "add", x)[0], 0)
        folder = os.path.dirname(os.path.realpath(ZRCLI)) + "/Extensions/"
        self.assertEqual(self.read_config(), {"path": [folder, x], "verbose": True})
        self.assertEqual(self.run_cli("configure", "reset")[0], 0)
        self.assertFalse(os.path.exists(os.path.join(self.app, "config.json")))

    def test_invalid_configuration_stops_creation(self):
        for text, message in [("{", "Json document is not valid!"),
                              ('{"log-level": "6"}', "String cannot be converted to the primitive type!"),
                              ('{"path": 5}', "Config 'path' is not a valid type.")]:
            with self.subTest(text=text):
                os.makedirs(self.app, exist_ok=True)
                with open(os.path.join(self.app, "config.json"), "w") as f:
                    f.write(text)
                code, err = self.run_cli("help")
                self.assertNotEqual(code, 0)
                self.assertIn(message, err)

    def test_modules_lists_extension_libraries_of_each_folder(self):
        self.write_config({"path": ["/no/such/folder", EXTENSIONS]})
        code, err = self.run_out("modules")
        self.assertEqual(code, 0)
        self.assertIn("Extensions not found: Folder /no/such/folder does not exists\n", err)
        self.assertIn("Extensions at path '%s':\n\tCliKit.so\n" % EXTENSIONS, err)

    def test_modules_skips_libraries_others_can_write(self):
        folder = os.path.join(self.home.name, "ext")
        os.makedirs(os.path.join(folder, "Kit"))
        target = os.path.join(folder, "Kit", "Kit.so")
        with open(os.path.join(KIT, "CliKit.so"), "rb") as src, open(target, "wb") as dst:
            dst.write(src.read())
        os.chmod(target, 0o666)
        self.write_config({"path": [folder]})
        code, err = self.run_out("modules")
        self.assertEqual(code, 0)
        self.assertNotIn("\tKit.so", err)
        # Each command says once on the console what it skipped.
        for args in (["modules"], ["processors", "list"]):
            with self.subTest(args=args):
                code, err = self.run_cli(*args)
                self.assertEqual(code, 0, err)
                warning = "WARN: Extension %s skipped: %s is writable by group or others\n" % (target, target)
                self.assertEqual(err.count(warning), 1, err)
        os.chmod(target, 0o644)
        self.assertIn("\tKit.so", self.run_out("modules")[1])
        self.assertNotIn("WARN", self.run_cli("modules")[1])

    def test_relative_extension_folders_are_skipped(self):
        self.write_config({"path": ["relative/ext"]})
        code, err = self.run_cli("modules")
        self.assertEqual(code, 0)
        self.assertNotIn("relative/ext", err)

    def test_kinds_list_their_implementations(self):
        self.write_config({"path": [EXTENSIONS]})
        cases = [("replicators", ["Cli Replicator"]), ("processors", ["Cli Processor", "Cli Workspace Processor"]),
                 ("monitors", ["Cli Monitor"]), ("controllers", ["Cli Controller"])]
        for kind, names in cases:
            with self.subTest(kind=kind):
                code, err = self.run_out(kind, "list")
                self.assertEqual(code, 0)
                found = re.findall(r"^(\S+) (.+) \((.+)\)$", err, re.M)
                self.assertEqual([n for _, n, _ in found], names)
                self.assertTrue(all(p.endswith("CliKit.so") for _, _, p in found))

    def test_info_of_an_implementation(self):
        self.write_config({"path": [EXTENSIONS]})
        code, err = self.run_out("processors", PROCESSOR, "info")
        self.assertEqual(code, 0, err)
        self.assertIn("Implementation id: %s\nName: Cli Processor\nDescription: About Cli Processor\n\n"
                      % PROCESSOR, err)
        self.assertRegex(err, r"Module name: /.*CliKit\.so\n")
        self.assertIn("Input Properties (0):", err)
        self.assertNotIn("Output Properties", err)

    def test_configure_stores_and_clear_removes(self):
        self.write_config({"path": [EXTENSIONS]})
        code, err = self.run_cli("processors", PROCESSOR, "configure")
        self.assertEqual(code, 0, err)
        stored = subprocess.run(["secret-tool", "lookup", "target", PROCESSOR], capture_output=True, timeout=30)
        self.assertEqual(stored.stdout, b"{}")
        self.assertEqual(self.run_cli("processors", PROCESSOR, "info")[0], 0)
        code, err = self.run_cli("processors", PROCESSOR, "configure", "clear")
        self.assertEqual(code, 0, err)
        stored = subprocess.run(["secret-tool", "lookup", "target", PROCESSOR], capture_output=True, timeout=30)
        self.assertEqual(stored.stdout, b"")

    def test_invalid_stored_configuration_is_reported(self):
        self.write_config({"path": [EXTENSIONS]})
        subprocess.run(["secret-tool", "store", "--label=x", "target", PROCESSOR, "user", ""], input=b"{not json",
                       check=True, timeout=30)
        self.run_cli("processors", PROCESSOR, "info")
        code, err = self.run_out("processors", PROCESSOR, "info")
        self.assertEqual(code, 0, err)
        self.assertIn("Input Properties (0):", err)
        subprocess.run(["secret-tool", "clear", "target", PROCESSOR], check=True, timeout=30)

    def test_redirected_console_writes_bytes(self):
        self.assertEqual(self.run_cli("configure", "set", "-p", self.folder("é"))[0], 0)
        done = subprocess.run([ZRCLI, "configure", "show"], capture_output=True, env=self.env, timeout=60)
        self.assertIn(b"/\xc3\xa9", done.stdout)
        done = subprocess.run([ZRCLI, "configure", "set", "-l", "x"], capture_output=True, env=self.env, timeout=60)
        self.assertEqual(done.returncode, 2)

    def type_in_terminal(self, keys):
        """Runs the launcher without arguments on a pseudo-terminal in raw mode, types the keys
        and then Ctrl+D; gives the exit code and everything the launcher wrote."""
        master, slave = os.openpty()
        tty.setraw(slave)  # keys typed ahead of the line editor stay as they are
        try:
            process = subprocess.Popen([ZRCLI], stdin=slave, stdout=slave, stderr=slave, env=self.env,
                                       cwd=self.home.name, start_new_session=True)
        finally:
            os.close(slave)
        os.write(master, keys + b"\x04")
        output = b""
        deadline = time.monotonic() + 60
        try:
            while True:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    process.kill()
                    self.fail("the launcher did not end: %r" % output)
                ready, _, _ = select.select([master], [], [], remaining)
                if not ready:
                    continue
                try:
                    data = os.read(master, 4096)
                except OSError:  # the launcher closed the terminal
                    break
                if not data:
                    break
                output += data
            return process.wait(timeout=max(1, deadline - time.monotonic())), output
        finally:
            os.close(master)
            if process.poll() is None:
                process.kill()
                process.wait()

    def test_line_editor_runs_the_typed_lines(self):
        # Tab completes nothing here and is typed; Ctrl+Backspace drops " foo"; Home, End
        # and Left move the cursor; Ctrl+D on the empty line ends the launcher.
        folder = self.folder("x\ty")
        keys = b"onfigure set -p " + folder.encode() + b" foo\x08\x1b[Hc\x1b[F -l 56\x1b[D\x7f\r"
        code, out = self.type_in_terminal(keys)
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read_config(), {"path": [folder], "log-level": 6})
        self.assertTrue(out.startswith(b"> "), out)

    def test_tab_completes_command_names(self):
        code, out = self.type_in_terminal(b"hel\t\r")
        self.assertEqual(code, 0, out)
        self.assertIn(b"Help for [zrcli]", out)
        code, out = self.type_in_terminal(b"nod\t ls\r")
        self.assertEqual(code, 2, out)
        self.assertIn(b"Description: Commands for listing properties of a graph.", out)
        code, out = self.type_in_terminal(b"configure se\t -v\r")
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read_config(), {"verbose": True})

    def test_bad_memory_share_is_refused_at_start(self):
        for value in ["abc", "0", "-5", "100.5", "nan", "", "50%", " 20"]:
            with self.subTest(value=value):
                done = subprocess.run([ZRCLI, "help"], capture_output=True, cwd=self.home.name, timeout=60,
                                      env=dict(self.env, ZR_MEMORY_BOUND_PERCENT=value))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode(), "The environment variable ZR_MEMORY_BOUND_PERCENT must be a "
                                 "number above 0 and at most 100, not \"%s\"\n" % value)
        for value in ["100", "0.01", "50"]:
            with self.subTest(value=value):
                done = subprocess.run([ZRCLI, "help"], capture_output=True, cwd=self.home.name, timeout=60,
                                      env=dict(self.env, ZR_MEMORY_BOUND_PERCENT=value))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(b"Help for [zrcli]", done.stdout)

    def end_prompt(self, end):
        """Runs the launcher at its prompt on a pseudo-terminal in the terminal's usual (cooked)
        settings, its controlling terminal as a shell's job has one; once the line editor has
        the keys, ends it by `end` (keys typed, or a signal sent). Gives the exit code and the
        terminal's settings (termios and `stty -a`) before and after."""
        master, slave = os.openpty()

        def settings():
            shown = subprocess.run(["stty", "-a"], stdin=slave, capture_output=True, timeout=30, check=True)
            return termios.tcgetattr(slave), shown.stdout.decode()

        def child():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        before = settings()
        output = b""
        process = subprocess.Popen([ZRCLI], stdin=slave, stdout=slave, stderr=slave, env=self.env,
                                   cwd=self.home.name, start_new_session=True, preexec_fn=child)
        deadline = time.monotonic() + 60
        try:
            # The prompt is written, then the keys are read raw.
            while b"> " not in output or termios.tcgetattr(slave)[3] & termios.ICANON:
                self.assertLess(time.monotonic(), deadline, "no prompt: %r" % output)
                if select.select([master], [], [], 0.05)[0]:
                    output += os.read(master, 4096)
            if isinstance(end, bytes):
                os.write(master, end)
            else:
                process.send_signal(end)
            while process.poll() is None:
                self.assertLess(time.monotonic(), deadline, "the launcher did not end: %r" % output)
                if select.select([master], [], [], 0.05)[0]:
                    output += os.read(master, 4096)
            return process.returncode, before, settings()
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            os.close(master)
            os.close(slave)

    def test_every_end_of_the_prompt_restores_the_terminal(self):
        # Ctrl+D, Ctrl+C and Ctrl+\ typed; SIGTERM, a closed terminal, and the abort of an
        # exception that nothing catches.
        cases = [(b"\x04", 0), (b"\x03", -signal.SIGINT), (b"\x1c", -signal.SIGQUIT),
                 (signal.SIGTERM, -signal.SIGTERM), (signal.SIGHUP, -signal.SIGHUP),
                 (signal.SIGABRT, -signal.SIGABRT)]
        for end, code in cases:
            with self.subTest(end=end):
                got, (termios_before, stty_before), (termios_after, stty_after) = self.end_prompt(end)
                self.assertEqual(got, code)
                self.assertIn(" icanon ", " " + stty_before.replace("\n", " ") + " ")
                self.assertEqual(stty_after, stty_before)
                self.assertEqual(termios_after, termios_before)

    def test_end_of_input_gives_the_last_exit_code(self):
        code, out = self.type_in_terminal(b"xyz\r")
        self.assertEqual(code, 2, out)
        code, out = self.type_in_terminal(b"")
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
