"""Runs the zrcli launcher's schedule commands, listings and scheduler loop against the
working test kit, and reads the task-scheduler database back with sqlite3."""
import calendar
import datetime
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

import invoke_checks
from invoke_checks import PROCESSOR, REPLICATOR, UUID, Cli, setUpModule, tearDownModule  # noqa: F401

ZRCLI = invoke_checks.ZRCLI
MISSING = "c2000000-0000-4000-8000-0000000000ff"


class Scheduled(Cli):
    def setUp(self):
        super().setUp()
        self.db = self.path("TaskScheduler.db")
        self.env["ZRCLI_SCHEDULER_DATABASE"] = self.db

    def read(self, name):
        with open(name) as f:
            return f.read()

    def sql(self, query):
        done = subprocess.run(["sqlite3", "-batch", "-bail", self.db, query], capture_output=True, text=True,
                              check=True)
        return [line.split("|") for line in done.stdout.splitlines()]

    def add_replicator(self, *args, target="", log=""):
        answers = ("%s\n%s\n" % (target, log)).encode()
        code, err = self.run_cli("replicators", REPLICATOR, "schedule", "add", *args, stdin=answers)
        self.assertEqual(code, 0, err)
        return int(re.search(r"Task with id (\d+) inserted successfully", err).group(1)), err

    def tasks(self):
        return self.sql('SELECT "ScheduledTaskId", "Name", "Description", "RunPeriodMinutes", "Enabled" '
                        'FROM "ScheduledTasks" ORDER BY 1')

    def recurrence(self, task):
        return self.sql('SELECT "RecurrencePattern", "RecurrenceAmount", "RecurrenceRepetitions", '
                        '"RecurrenceBitField" FROM "RealTimeTasks" WHERE "ScheduledTaskId" = %d' % task)

    def results(self, task):
        return self.sql('SELECT "ErrorCode", "ErrorMessage" FROM "ScheduledTaskExecutionResults" '
                        'WHERE "ScheduledTaskId" = %d ORDER BY 1' % task)


class Commands(Scheduled):
    def test_add_basic_defaults_and_parsing(self):
        task, err = self.add_replicator("basic")
        self.assertEqual(task, 1)
        self.assertEqual(self.tasks(), [["1", "unnamed", "", "60", "1"]])
        tag = self.sql('SELECT lower("TagId") FROM "ScheduledTasks"')[0][0]
        self.assertRegex(tag, UUID)
        self.assertIn("Created new scheduled task with ID: 1 and TAG_ID: ", err)
        self.add_replicator("basic", "-r", "15abc", "-n", "b", "-d", "about b",
                            "-t", "{11111111-2222-3333-4444-555555555555}")
        self.add_replicator("basic", "-t", "urn:uuid:11111111-2222-3333-4444-555555555555")
        self.assertEqual(self.tasks()[1], ["2", "b", "about b", "15", "1"])
        self.assertEqual(self.sql('SELECT count(DISTINCT "TagId") FROM "ScheduledTasks" WHERE "ScheduledTaskId" > 1'),
                         [["1"]])
        for args in (["-r", "-5"], ["-r", "x1"], ["-r", "4294967296"], ["-r", "4294967306"], ["-t", "nope"]):
            with self.subTest(args=args):
                code, err = self.run_cli("replicators", REPLICATOR, "schedule", "add", "basic", *args,
                                         stdin=b"\n\n")
                self.assertEqual(code, 2, err)
                self.assertIn("Task failed with exception: Parsing failed!", err)
        self.assertEqual(len(self.tasks()), 3)

    def test_add_realtime_bit_fields(self):
        task, err = self.add_replicator("realtime", "from-hours", "-p", "2", "-w", "65")
        self.assertEqual(self.recurrence(task), [["0", "2", "0", "65"]])
        self.assertEqual(self.tasks()[0][2:], ["Real Time Task", "1", "1"])
        self.assertRegex(err, r"Task with id 1 inserted successfully\. Next execution will be at "
                              r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")
        task, _ = self.add_replicator("realtime", "from-days", "-w", "1", "--day", "15", "--month", "6", "-r", "3")
        self.assertEqual(self.recurrence(task), [["1", "1", "3", str(1 | 15 << 7 | 6 << 12)]])
        # Only the day bits change; the weekday and month bits stay.
        code, err = self.run_cli("scheduler", "set", "realtime", "--day", "3", "-t", "HOURS", str(task))
        self.assertEqual(code, 0, err)
        self.assertIn("Task with id %d modified successfully" % task, err)
        self.assertEqual(self.recurrence(task), [["0", "1", "3", str(1 | 3 << 7 | 6 << 12)]])
        for args, text in ((["-t", "fortnights"], "Unknown period type fortnights"),
                           (["-p", "0"], "Period 0 is not possible: it must be at least 1"),
                           (["-p", "4294967306"], "Parsing failed!")):
            with self.subTest(args=args):
                code, err = self.run_cli("scheduler", "set", "realtime", *args, str(task))
                self.assertEqual(code, 2, err)
                self.assertIn(text, err)
        self.assertEqual(self.recurrence(task), [["0", "1", "3", str(1 | 3 << 7 | 6 << 12)]])

    def test_monthly_and_yearly_tasks_run_on_their_start_day(self):
        # dateutil's rule: without a day a monthly rule repeats the start's day, a yearly one its day and month.
        monthly, _ = self.add_replicator("realtime", "from-months", "-s", "2027-03-15T08:00:00Z")
        yearly, _ = self.add_replicator("realtime", "from-years", "-s", "2027-03-15T08:00:00Z")
        given, _ = self.add_replicator("realtime", "from-months", "--day", "3", "-s", "2027-03-15T08:00:00Z")
        self.assertEqual(self.recurrence(monthly), [["3", "1", "0", str(15 << 7)]])
        self.assertEqual(self.recurrence(yearly), [["4", "1", "0", str(15 << 7 | 3 << 12)]])
        self.assertEqual(self.recurrence(given), [["3", "1", "0", str(3 << 7)]])
        today = time.gmtime()
        task, _ = self.add_replicator("realtime", "from-years")
        self.assertEqual(self.recurrence(task), [["4", "1", "0", str(today.tm_mday << 7 | today.tm_mon << 12)]])
        code, err = self.run_cli("scheduler", "plan")
        self.assertEqual(code, 0, err)
        self.assertRegex(self.last_out, r"\[%d\] \(%s\) will be at 2027-03-15T08:00:00" % (monthly, UUID))
        self.assertRegex(self.last_out, r"\[%d\] \(%s\) will be at 2027-04-03T08:00:00" % (given, UUID))

    def test_tasks_without_a_start_run_on_whole_multiples_from_midnight(self):
        # As dateutil's rule from 00:00:00Z of the day: whenever the task is added or planned,
        # its runs fall on the grid of its interval, never in the phase of that moment.
        from dateutil.rrule import DAILY, HOURLY, MINUTELY, SECONDLY, rrule
        cases = [("from-seconds", 7, SECONDLY), ("from-seconds", 45, SECONDLY), ("from-minutes", 1, MINUTELY),
                 ("from-minutes", 13, MINUTELY), ("from-hours", 5, HOURLY), ("from-days", 1, DAILY)]
        before = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
        tasks = {}
        for unit, period, frequency in cases:
            task, err = self.add_replicator("realtime", unit, "-p", str(period))
            tasks[task] = (period, frequency, err)
        code, err = self.run_cli("scheduler", "plan")
        self.assertEqual(code, 0, err)
        after = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
        midnight = before.replace(hour=0, minute=0, second=0, microsecond=0)
        for task, (period, frequency, added) in tasks.items():
            with self.subTest(period=period, frequency=frequency):
                rule = rrule(frequency, interval=period, dtstart=midnight)
                grid = set(rule.between(before, after + datetime.timedelta(days=2), inc=True))
                for text, pattern in ((added, r"Next execution will be at (\S+)"),
                                      (self.last_out, r"\[%d\] \(%s\) will be at (\S+)" % (task, UUID))):
                    shown = re.search(pattern, text).group(1)
                    self.assertRegex(shown, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.0+)?Z$")
                    when = datetime.datetime.strptime(shown[:19], "%Y-%m-%dT%H:%M:%S")
                    self.assertIn(when, grid, text)
                    self.assertLessEqual(when, rule.after(after, inc=True))

    def test_calendar_fields_out_of_range_are_refused(self):
        task, _ = self.add_replicator("realtime", "from-days", "--day", "31", "--month", "12", "-w", "127")
        self.assertEqual(self.recurrence(task), [["1", "1", "0", str(127 | 31 << 7 | 12 << 12)]])
        for args, text in ((["--day", "32"], "The option --day takes a value from 0 to 31, not 32"),
                           (["-w", "128"], "The option --weekdays takes a value from 0 to 127, not 128"),
                           (["--month", "13"], "The option --month takes a value from 0 to 12, not 13"),
                           (["--day", "-1"], "The option --day takes a value from 0 to 31, not -1")):
            with self.subTest(args=args):
                code, err = self.run_cli("replicators", REPLICATOR, "schedule", "add", "realtime", "from-months",
                                         *args, stdin=b"\n\n")
                self.assertEqual(code, 2, err)
                self.assertIn(text, err)
                code, err = self.run_cli("scheduler", "set", "realtime", *args, str(task))
                self.assertEqual(code, 2, err)
                self.assertIn(text, err)
        self.assertEqual(len(self.tasks()), 1)
        self.assertEqual(self.recurrence(task), [["1", "1", "0", str(127 | 31 << 7 | 12 << 12)]])

    def test_refused_realtime_task_is_not_stored(self):
        code, err = self.run_cli("replicators", REPLICATOR, "schedule", "add", "realtime", "from-seconds", "-p", "-2",
                                 stdin=b"\n\n")
        self.assertEqual(code, 2, err)
        self.assertIn("Period -2 is not possible: it must be at least 1", err)
        self.assertEqual(self.run_cli("scheduler", "list")[0], 0)
        self.assertNotIn("\n1 ", self.last_out)

    def test_secrets_are_not_stored_in_the_clear(self):
        # Text, Count, Key, Items, Fail, then the output targets.
        answers = b"hi\n\ns3cret-value\n\n\nstdout:///\n" + b"\n" * 20
        code, err = self.run_cli("processors", PROCESSOR, "schedule", "add", "basic", stdin=answers)
        self.assertEqual(code, 0, err)
        with open(self.db, "rb") as f:
            stored = f.read()
        if os.path.exists(self.db + "-wal"):
            with open(self.db + "-wal", "rb") as f:
                stored += f.read()
        self.assertNotIn(b"s3cret-value", stored)
        code, err = self.run_cli("scheduler", "exec", "1")
        self.assertEqual(code, 0, err)
        self.assertIn("hi/2/key", self.last_out)
        self.assertNotIn("s3cret-value", err + self.last_out)

    def test_set_basic_converts_and_schedules_now(self):
        task, _ = self.add_replicator("realtime", "from-days", "-p", "2")
        code, err = self.run_cli("scheduler", "set", "basic", "-n", "renamed", str(task))
        self.assertEqual(code, 0, err)
        self.assertIn("Converting realtime recurrence amount to minutes: 2880", err)
        self.assertEqual(self.tasks()[0][:4], [str(task), "renamed", "Real Time Task", "2880"])
        self.assertEqual(self.recurrence(task), [])
        # A task that never ran keeps no next run; one that ran is due at once. The run
        # fails (the replicator has no target), and so does the command.
        code, err = self.run_cli("scheduler", "exec", str(task))
        self.assertEqual(code, 1, err)
        self.assertEqual(self.run_cli("scheduler", "set", "basic", "-s", str(task))[0], 0)
        next_run = self.sql('SELECT "NextScheduledRun" FROM "ScheduledTaskExecutionResults"')[0][0]
        self.assertLess(next_run, time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(time.time() + 60)))
        code, err = self.run_cli("scheduler", "set", "basic", "-r", "5", "99")
        self.assertEqual((code, "modified" in err), (0, False), err)

    def test_clear_and_configure(self):
        self.add_replicator("basic", "-n", "one")
        self.add_replicator("basic", "-n", "two")
        code, err = self.run_cli("scheduler", "configure", "2", stdin=b"/tmp/other\n\n")
        self.assertEqual(code, 0, err)
        self.assertIn("Task with id 2 modified successfully", err)
        for args in (["2"], ["-r", "2"]):
            code, err = self.run_cli("scheduler", "properties", *args)
            self.assertEqual(code, 0, err)
            self.assertIn("/tmp/other", self.last_out)
        code, err = self.run_cli("replicators", REPLICATOR, "schedule", "clear")
        self.assertEqual(code, 0, err)
        self.assertIn("Task one with id 1 will be removed", err)
        self.assertIn("Task two with id 2 will be removed", err)
        self.assertEqual(self.tasks(), [])
        self.assertEqual(self.sql('SELECT count(*) FROM "ScheduledTaskProperties2"'), [["0"]])


class Listings(Scheduled):
    def test_empty_database(self):
        header = "Id   Name            TagId                                Period   Enabled  NextRun" \
                 "              Description\n"
        errors = "Id   Name            Time                 Error\n"
        # A folder without a database lists no tasks, and the listings create none.
        for args, listing in ((["list"], header), (["errors"], errors), (["plan"], "")):
            with self.subTest(args=args):
                code, err = self.run_cli("scheduler", *args)
                self.assertEqual((code, self.last_out), (0, listing), err)
                self.assertFalse(os.path.exists(self.db))
        # The loop creates the database it runs on.
        self.assertEqual(self.run_cli("scheduler", "run", "-n", "-o")[0], 0)
        for args, listing in ((["list"], header), (["errors"], errors), (["plan"], "")):
            with self.subTest(args=args):
                code, err = self.run_cli("scheduler", *args)
                self.assertEqual((code, self.last_out), (0, listing), err)

    def test_list_errors_and_plan(self):
        self.add_replicator("basic", "-n", "a-name-longer-than-fifteen", "-d", "fails")
        self.add_replicator("basic", "-n", "never", "-t", "11111111-2222-3333-4444-555555555555")
        self.run_cli("scheduler", "list")
        self.assertRegex(self.last_out, r"1    a-name-longer-than-fifteen %s 60       true     ASAP                 "
                                        r"fails\n" % UUID)
        code, err = self.run_cli("scheduler", "exec", "1")
        self.assertEqual(code, 1, err)
        self.assertIn("due error: Works Replicator needs a target", err)
        self.run_cli("scheduler", "errors")
        self.assertRegex(self.last_out, r"1    a-name-longer-than-fifteen \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d  "
                                        r"Works Replicator needs a target\n")
        self.assertNotIn("never", self.last_out)
        self.run_cli("scheduler", "list")
        self.assertRegex(self.last_out, r"1    a-name-longer-than-fifteen %s 60       true     "
                                        r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d  fails\n" % UUID)
        code, err = self.run_cli("scheduler", "plan")
        self.assertEqual(code, 0, err)
        err = self.last_out
        self.assertRegex(err, r"Next scheduled run for a-name-longer-than-fifteen \[1\] \(%s\) will be at "
                              r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z" % UUID)
        self.assertRegex(err, r"Previous scheduled run for 1 \[a-name-longer-than-fifteen\] \(%s\) failed with "
                              r"error: Works Replicator needs a target" % UUID)
        self.assertIn("First scheduled run for never [2] (11111111-2222-3333-4444-555555555555) will be ASAP", err)
        code, err = self.run_cli("scheduler", "properties", "7")
        self.assertEqual(code, 1, err)
        self.assertIn("Task failed with exception: No scheduled task has the id 7", err)


class Loop(Scheduled):
    def test_exec_records_and_missing_module(self):
        target = self.path("out.txt")
        task, _ = self.add_replicator("basic", "-r", "30", target=target)
        missing, _ = self.add_replicator("basic", "-n", "gone")
        self.sql('UPDATE "ScheduledTasks" SET "ImplementationId" = upper(\'%s\') WHERE "ScheduledTaskId" = %d'
                 % (MISSING, missing))
        # exec runs a task that is not due, and a disabled one.
        self.sql('UPDATE "ScheduledTasks" SET "Enabled" = 0 WHERE "ScheduledTaskId" = %d' % task)
        for _ in range(2):
            code, err = self.run_cli("scheduler", "exec", str(task))
            self.assertEqual(code, 0, err)
        self.assertEqual(self.results(task), [["0", ""], ["0", ""]])
        code, err = self.run_cli("scheduler", "run", "--now", "--once")
        self.assertEqual(code, 0, err)
        self.assertNotIn("Starting realtime task executors", err)
        self.assertEqual(len(self.results(task)), 2)
        self.assertEqual(self.results(missing)[0][1],
                         "Module not found for implementation %s for task with id %d, tagid %s and name gone"
                         % (MISSING, missing, self.sql('SELECT lower("TagId") FROM "ScheduledTasks" WHERE '
                                                       '"ScheduledTaskId" = %d' % missing)[0][0]))
        for args in (["scheduler", "run", "-p", "-1"], ["scheduler", "run", "-p", "4294967306"]):
            with self.subTest(args=args):
                code, err = self.run_cli(*args)
                self.assertEqual(code, 2, err)

    def test_host_keeps_its_extensions_after_the_loop(self):
        target = self.path("after.txt")
        lines = "scheduler run -n -o\nreplicators %s invoke --Target %s\n" % (REPLICATOR, target)
        done = subprocess.run([ZRCLI], input=lines.encode(), capture_output=True, env=self.env, cwd=self.dir,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertEqual(self.read(target), "replicated")

    def test_pass_refuses_a_library_that_others_may_change(self):
        folder = os.path.join(self.dir, "ext", "CliWorks")
        os.makedirs(folder)
        library = os.path.join(folder, "CliWorks.so")
        shutil.copy(os.path.join(invoke_checks.WORKS, "CliWorks", "CliWorks.so"), library)
        os.chmod(library, 0o755)
        self.configure({"path": [os.path.join(self.dir, "ext")]})
        target = self.path("out.txt")
        task, _ = self.add_replicator("basic", target=target)
        os.chmod(library, 0o775)
        code, err = self.run_cli("scheduler", "exec", str(task))
        self.assertEqual(code, 1, err)
        self.assertFalse(os.path.exists(target))
        self.assertIn("Module not found for implementation %s" % REPLICATOR, self.results(task)[0][1])
        os.chmod(library, 0o755)
        self.assertEqual(self.run_cli("scheduler", "exec", str(task))[0], 0)
        self.assertEqual(self.read(target), "replicated")

    def start(self, *args):
        process = subprocess.Popen([ZRCLI, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=self.env, cwd=self.dir)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(l.decode("utf-8", "replace") for l in process.stderr),
                                  daemon=True)
        reader.start()
        return process, lines, reader

    def wait_until(self, done, process, lines, seconds=60):
        """Polls done() while the loop runs; a loop that exits or stalls fails the test and is killed."""
        deadline = time.monotonic() + seconds
        while not done():
            if process.poll() is not None or time.monotonic() > deadline:
                process.kill()
                process.wait()
                self.fail("scheduler loop %s:\n%s" % ("exited" if process.returncode != -signal.SIGKILL
                                                       else "stalled", "".join(lines)))
            time.sleep(0.05)

    def stop(self, process, reader):
        process.send_signal(signal.SIGTERM)
        try:
            code = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            code = process.wait()
        self.assertEqual(code, 0)
        reader.join()
        process.stderr.close()

    def test_loop_runs_each_planned_run_once(self):
        basic_log = self.path("basic.log")
        timed_log = self.path("timed.log")
        basic, _ = self.add_replicator("basic", "-r", "1", target=self.path("b.txt"), log=basic_log)
        midnight = time.strftime("%Y-%m-%dT00:00:00Z", time.gmtime())
        timed, _ = self.add_replicator("realtime", "from-seconds", "-s", midnight, target=self.path("t.txt"),
                                       log=timed_log)
        process, lines, reader = self.start("scheduler", "run", "--now", "-p", "1")
        # About ten seconds of planned runs.
        self.wait_until(lambda: os.path.exists(timed_log) and len(self.read(timed_log).split()) >= 10, process, lines)
        self.stop(process, reader)
        err = "".join(lines)
        self.assertIn("Scheduler stopped", err)
        runs = [int(t) // 1000 for t in self.read(timed_log).split()]
        # Planned on whole seconds: every second once, none twice.
        self.assertEqual(runs, list(range(runs[0], runs[0] + len(runs))), err)
        self.assertEqual(len(self.read(basic_log).split()), 1)
        self.assertEqual(self.results(basic), [["0", ""]])
        self.assertEqual(self.results(timed), [])

    def test_a_thread_that_cannot_start_leaves_the_task_due(self):
        """The executor's first three thread starts fail with EAGAIN (a preloaded pthread_create;
        RLIMIT_NPROC does not bind root): each is logged and the task runs at its next times."""
        timed_log = self.path("timed.log")
        midnight = time.strftime("%Y-%m-%dT00:00:00Z", time.gmtime())
        self.add_replicator("realtime", "from-seconds", "-n", "every", "-s", midnight, target=self.path("t.txt"),
                            log=timed_log)
        self.env["LD_PRELOAD"] = os.path.join(invoke_checks.STANDINS, "FailingThreadStarts.so")
        # The shim comes before the sanitizer runtime, which would otherwise refuse to start.
        self.env["ASAN_OPTIONS"] = ":".join(filter(None, [self.env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        process, lines, reader = self.start("scheduler", "run", "--now", "-p", "1")
        self.wait_until(lambda: os.path.exists(timed_log) and len(self.read(timed_log).split()) >= 3, process, lines)
        self.stop(process, reader)
        err = "".join(lines)
        refused = re.findall(r"Task every cannot start its thread: (.*)", err)
        self.assertEqual(len(refused), 3, err)
        self.assertIn("Resource temporarily unavailable", refused[0])
        # Runs only after the refused starts, one a second.
        runs = [int(t) // 1000 for t in self.read(timed_log).split()]
        self.assertEqual(runs, list(range(runs[0], runs[0] + len(runs))), err)

    def test_first_pass_is_announced_when_it_runs(self):
        self.add_replicator("basic", "-n", "due", "-r", "1", target=self.path("b.txt"))
        started = time.time()
        process, lines, reader = self.start("scheduler", "run", "-p", "10")
        self.wait_until(lambda: any("Next scheduled run for due" in line for line in lines), process, lines)
        self.stop(process, reader)
        err = "".join(lines)
        # The task is due now, but the first pass comes after the period: both say so.
        first = re.search(r"Next scheduled run will be at (\S+)", err).group(1)
        task = re.search(r"Next scheduled run for due \(%s\) will be at (\S+)" % UUID, err).group(1)
        self.assertEqual(task, first, err)
        self.assertGreaterEqual(calendar.timegm(time.strptime(first[:19], "%Y-%m-%dT%H:%M:%S")), started + 9 * 60)
        self.assertFalse(os.path.exists(self.path("b.txt")))

    def test_idle_loop_sleeps(self):
        self.add_replicator("basic", "-r", "10", target=self.path("b.txt"))
        process, lines, reader = self.start("scheduler", "run", "--now", "-p", "10")
        self.wait_until(lambda: any("Next scheduled run for unnamed" in line for line in lines), process, lines)

        def ticks():
            with open("/proc/%d/stat" % process.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])

        before = ticks()
        time.sleep(2)
        self.assertLessEqual(ticks() - before, 1)
        self.stop(process, reader)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
