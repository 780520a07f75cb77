#!/usr/bin/python3
"""A suite run as one CTest entry ends with ZR_SKIPPED_EXIT_CODE when it skipped a test and
failed none, with GoogleTest's own code otherwise, and without the variable as GoogleTest does.

    suite_skips_check.py PROGRAM CODE
"""
import os
import subprocess
import sys

program, code = sys.argv[1], int(sys.argv[2])
cases = [
    ({}, 0),
    ({"ZR_CHECK_SKIP": "1"}, code),
    ({"ZR_CHECK_SKIP": "1", "ZR_CHECK_FAIL": "1"}, 1),
    ({"ZR_CHECK_FAIL": "1"}, 1),
]
failures = []
for extra, expected in cases:
    for exported in (True, False):
        environment = {k: v for k, v in os.environ.items() if k != "ZR_SKIPPED_EXIT_CODE"}
        environment.update(extra)
        if exported:
            environment["ZR_SKIPPED_EXIT_CODE"] = str(code)
        want = expected if exported else (1 if "ZR_CHECK_FAIL" in extra else 0)
        done = subprocess.run([program], env=environment, capture_output=True, text=True)
        if done.returncode != want:
            failures.append(f"{extra} exported={exported}: exit {done.returncode}, expected {want}\n{done.stdout}")
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
