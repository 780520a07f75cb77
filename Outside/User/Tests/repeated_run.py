"""A repeated run of X suites (--gtest_repeat) runs every test once a repetition and ends."""
import os
import re
import signal
import subprocess
import sys

binary, suites = sys.argv[1], sys.argv[2]


def run(*extra):
    # The binary runs the rest of a repetition in a process of its own; a chain of them that
    # never ends is what this guards against, so the run is bounded and its group killed.
    process = subprocess.Popen([binary, "--gtest_filter=" + suites, *extra], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        out, _ = process.communicate(timeout=240)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, _ = process.communicate()
        sys.exit("the run did not end within 240 s; its last lines:\n" + "\n".join(out.splitlines()[-20:]))
    passed = re.findall(r"^\[       OK \] (\S+)", out, re.M)
    if process.returncode != 0:
        sys.exit(f"exit {process.returncode}; its last lines:\n" + "\n".join(out.splitlines()[-20:]))
    return passed


once = run()
if len(set(once)) < 2 or len(once) != len(set(once)):
    sys.exit(f"the filter should name two or more tests, each run once: {once}")
thrice = run("--gtest_repeat=3")
for test in set(once):
    if thrice.count(test) != 3:
        sys.exit(f"{test} ran {thrice.count(test)} times in three repetitions")
if len(thrice) != 3 * len(once):
    sys.exit(f"{len(thrice)} passed tests in three repetitions of {len(once)}")
print(f"{len(once)} tests, three repetitions: each ran three times")
