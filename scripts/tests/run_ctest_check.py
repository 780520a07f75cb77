#!/usr/bin/python3
"""scripts/run-ctest on a small CTest project of its own: a test that passes only on its retry is
listed after the run, one that fails both runs is not (CTest names it), and the exit code stays
CTest's (0 with only the flake, non-zero once a test fails both runs).

    run_ctest_check.py SOURCE_FOLDER
"""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(sys.argv[1], "scripts", "run-ctest")

PROJECT = """cmake_minimum_required(VERSION 3.20)
project(Fake NONE)
enable_testing()
add_test(NAME Steady COMMAND sh -c "exit 0")
# Fails on its first run only; the second prints a line shaped as the log's own.
add_test(NAME Flaky.First COMMAND sh -c "if [ -e first ]; then echo 'Test Failed.'; exit 0; fi; touch first; exit 1")
# Times out on its first run only, after printing what a passed record ends with.
add_test(NAME Flaky.Hangs COMMAND sh -c "if [ -e hangs ]; then exit 0; fi; touch hangs; echo '<end of output>'; echo 'Test Passed.'; sleep 30")
set_tests_properties(Flaky.Hangs PROPERTIES TIMEOUT 2)
add_test(NAME Skipper COMMAND sh -c "exit 77")
set_tests_properties(Skipper PROPERTIES SKIP_RETURN_CODE 77)
{broken}
"""


def run(broken):
    with tempfile.TemporaryDirectory(prefix="run-ctest-check-") as folder:
        source = os.path.join(folder, "src")
        build = os.path.join(folder, "build")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT.format(broken='add_test(NAME Broken COMMAND sh -c "exit 1")' if broken else ""))
        subprocess.run(["cmake", "-S", source, "-B", build], check=True, stdout=subprocess.DEVNULL)
        done = subprocess.run([SCRIPT, build, "-j", "4"], cwd=build, capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = []
    for broken in (False, True):
        rc, output = run(broken)
        listing = output[output.rfind("Passed only on a retry"):] if "Passed only on a retry" in output else ""
        listed = sorted(line.split()[0] for line in listing.splitlines()[1:] if line.startswith("  "))
        if listed != ["Flaky.First", "Flaky.Hangs"]:
            failures.append(f"broken={broken}: listed {listed}, output:\n{output}")
        if (rc != 0) != broken:
            failures.append(f"broken={broken}: exit code {rc}")
    # A run with no flake says so.
    with tempfile.TemporaryDirectory(prefix="run-ctest-check-") as folder:
        os.makedirs(os.path.join(folder, "src"))
        with open(os.path.join(folder, "src", "CMakeLists.txt"), "w") as f:
            f.write('cmake_minimum_required(VERSION 3.20)\nproject(Fake NONE)\nenable_testing()\n'
                    'add_test(NAME Steady COMMAND sh -c "exit 0")\n')
        subprocess.run(["cmake", "-S", os.path.join(folder, "src"), "-B", os.path.join(folder, "b")], check=True,
                       stdout=subprocess.DEVNULL)
        done = subprocess.run([SCRIPT, os.path.join(folder, "b")], capture_output=True, text=True)
        if done.returncode != 0 or "Every test that passed did so on its first run." not in done.stdout:
            failures.append(f"no flake: exit code {done.returncode}, output:\n{done.stdout}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
